// The built-in catalogue of what the agent can be connected to. The service decides which of these
// it offers; this list gives names, icons and how each one signs in.

export type ConnectorAuth =
  | "oauth"
  | "site_account"
  | "secret"
  | "qr_link"
  | "extension"
  | "shop_install"
  | "telegram_bot"
  | "paste_token"
  | "device_code"
  | "device_only"
  | "node_pair";

export interface AccessRule {
  m: string[];
  h: string;
  p: string;
}

export interface AccessLevel {
  id: string;
  scopes: string[];
  write: boolean;
  rules: AccessRule[];
}

export interface ConnectorField {
  name: string;
  label: string;
  secret: boolean;
}

export interface Connector {
  id: string;
  name: string;
  icon: string;
  auth: ConnectorAuth;
  scopes: string[];
  access?: AccessLevel[];
  implies?: Record<string, string[]>;
  unlocks?: string[];
  requires?: string;
  fields?: ConnectorField[];
  sites?: string[];
  help?: string;
  category?: "shopping" | "social";
}

const G = "https://www.googleapis.com/auth/";

const GOOGLE_ACCESS: AccessLevel[] = [
  { id: "gmail_read", scopes: [`${G}gmail.readonly`], write: false, rules: [{ m: ["GET"], h: "gmail.googleapis.com", p: "/gmail/v1/*" }] },
  { id: "calendar_read", scopes: [`${G}calendar.readonly`], write: false, rules: [{ m: ["GET"], h: "www.googleapis.com", p: "/calendar/v3/*" }] },
  { id: "drive_read", scopes: [`${G}drive.readonly`], write: false, rules: [{ m: ["GET"], h: "www.googleapis.com", p: "/drive/v3/*" }] },
  { id: "gmail_send", scopes: [`${G}gmail.send`], write: true, rules: [{ m: ["POST"], h: "gmail.googleapis.com", p: "/gmail/v1/users/me/messages/send" }] },
  {
    id: "gmail_organize",
    scopes: [`${G}gmail.modify`],
    write: true,
    rules: [{ m: ["POST", "PATCH", "PUT", "DELETE"], h: "gmail.googleapis.com", p: "/gmail/v1/users/me/*" }],
  },
  { id: "calendar_edit", scopes: [`${G}calendar.events`], write: true, rules: [{ m: ["POST", "PATCH", "PUT", "DELETE"], h: "www.googleapis.com", p: "/calendar/v3/*" }] },
  { id: "tasks_edit", scopes: [`${G}tasks`], write: true, rules: [{ m: ["GET", "POST", "PATCH", "PUT", "DELETE"], h: "tasks.googleapis.com", p: "/tasks/v1/*" }] },
];

function oauth(id: string, name: string, extra: Partial<Connector> = {}): Connector {
  return { id, name, icon: id, auth: "oauth", scopes: [], ...extra };
}
function secret(id: string, name: string, fields: ConnectorField[], extra: Partial<Connector> = {}): Connector {
  return { id, name, icon: id, auth: "secret", scopes: [], fields, ...extra };
}
function site(id: string, name: string, sites: string[], category?: "shopping" | "social"): Connector {
  return { id, name, icon: id, auth: "site_account", scopes: [], sites, ...(category ? { category } : {}) };
}
const key = (label = "API key"): ConnectorField[] => [{ name: "api_key", label, secret: true }];

export const CONNECTORS: readonly Connector[] = [
  oauth("google", "Google", {
    scopes: GOOGLE_ACCESS.flatMap((a) => a.scopes),
    access: GOOGLE_ACCESS,
    implies: { [`${G}gmail.modify`]: [`${G}gmail.readonly`], [`${G}calendar.events`]: [`${G}calendar.readonly`] },
    unlocks: ["Gmail", "Calendar", "Drive"],
  }),
  oauth("google_classroom", "Google Classroom"),
  oauth("microsoft", "Microsoft", { unlocks: ["Outlook", "Calendar", "OneDrive"] }),
  oauth("slack", "Slack"),
  oauth("spotify", "Spotify"),
  oauth("github", "GitHub"),
  oauth("youtube", "YouTube"),
  oauth("notion", "Notion"),
  oauth("discord", "Discord", { category: "social" }),
  oauth("dropbox", "Dropbox"),
  oauth("linear", "Linear"),
  oauth("todoist", "Todoist"),
  oauth("zoom", "Zoom"),
  oauth("atlassian", "Atlassian"),
  oauth("gitlab", "GitLab"),
  oauth("figma", "Figma"),
  oauth("strava", "Strava"),
  oauth("reddit", "Reddit", { category: "social" }),
  oauth("box", "Box"),
  oauth("asana", "Asana"),
  oauth("x", "X", { category: "social" }),
  secret("airtable", "Airtable", key("Personal access token")),
  oauth("calendly", "Calendly"),
  oauth("hubspot", "HubSpot"),
  oauth("oura", "Oura"),
  oauth("miro", "Miro"),
  oauth("canva", "Canva"),
  secret("home_assistant", "Home Assistant", [
    { name: "url", label: "Server address", secret: false },
    { name: "token", label: "Long-lived access token", secret: true },
  ]),
  secret("trello", "Trello", [
    { name: "api_key", label: "API key", secret: false },
    { name: "token", label: "Token", secret: true },
  ]),
  secret("readwise", "Readwise", key("Access token")),
  oauth("salesforce", "Salesforce"),
  oauth("quickbooks", "QuickBooks"),
  oauth("xero", "Xero"),
  oauth("pipedrive", "Pipedrive"),
  oauth("mailchimp", "Mailchimp"),
  oauth("intercom", "Intercom"),
  oauth("monday", "monday.com"),
  oauth("clickup", "ClickUp"),
  oauth("docusign", "DocuSign"),
  oauth("typeform", "Typeform"),
  secret("sendgrid", "SendGrid", key()),
  secret("stripe", "Stripe", key("Restricted API key")),
  { id: "shopify", name: "Shopify", icon: "shopify", auth: "shop_install", scopes: [] },
  oauth("zendesk", "Zendesk"),
  secret("twilio", "Twilio", [
    { name: "account_sid", label: "Account SID", secret: false },
    { name: "auth_token", label: "Auth token", secret: true },
  ]),
  { id: "telegram", name: "Telegram", icon: "telegram", auth: "telegram_bot", scopes: [] },
  { id: "whatsapp", name: "WhatsApp", icon: "whatsapp", auth: "qr_link", scopes: [] },
  { id: "telegram_account", name: "Telegram account", icon: "telegram", auth: "qr_link", scopes: [] },
  { id: "signal", name: "Signal", icon: "signal", auth: "qr_link", scopes: [] },
  secret("canvas", "Canvas", [
    { name: "url", label: "School address", secret: false },
    { name: "token", label: "Access token", secret: true },
  ]),
  secret("duffel", "Duffel", key("Access token")),
  site("amazon", "Amazon", ["amazon.com", "amazon.ca"], "shopping"),
  site("walmart", "Walmart", ["walmart.com", "walmart.ca"], "shopping"),
  site("costco", "Costco", ["costco.com", "costco.ca"], "shopping"),
  site("bestbuy", "Best Buy", ["bestbuy.com", "bestbuy.ca"], "shopping"),
  site("target", "Target", ["target.com"], "shopping"),
  site("ebay", "eBay", ["ebay.com", "ebay.ca"], "shopping"),
  site("etsy", "Etsy", ["etsy.com"], "shopping"),
  site("aliexpress", "AliExpress", ["aliexpress.com"], "shopping"),
  site("temu", "Temu", ["temu.com"], "shopping"),
  site("ikea", "IKEA", ["ikea.com"], "shopping"),
  site("homedepot", "The Home Depot", ["homedepot.com", "homedepot.ca"], "shopping"),
  site("canadian_tire", "Canadian Tire", ["canadiantire.ca"], "shopping"),
  site("newegg", "Newegg", ["newegg.com", "newegg.ca"], "shopping"),
  site("wayfair", "Wayfair", ["wayfair.com", "wayfair.ca"], "shopping"),
  site("instacart", "Instacart", ["instacart.com", "instacart.ca"], "shopping"),
  site("ubereats", "Uber Eats", ["ubereats.com"], "shopping"),
  site("uber", "Uber", ["uber.com"]),
  site("lyft", "Lyft", ["lyft.com"]),
  site("doordash", "DoorDash", ["doordash.com"], "shopping"),
  site("skipthedishes", "SkipTheDishes", ["skipthedishes.com"], "shopping"),
  site("grubhub", "Grubhub", ["grubhub.com"], "shopping"),
  site("linkedin", "LinkedIn", ["linkedin.com"], "social"),
  site("instagram", "Instagram", ["instagram.com"], "social"),
  site("facebook_marketplace", "Facebook Marketplace", ["facebook.com"], "shopping"),
  site("kijiji", "Kijiji", ["kijiji.ca"], "shopping"),
  site("craigslist", "Craigslist", ["craigslist.org"], "shopping"),
  site("offerup", "OfferUp", ["offerup.com"], "shopping"),
  site("autotrader", "AutoTrader", ["autotrader.ca", "autotrader.com"], "shopping"),
  site("zillow", "Zillow", ["zillow.com"]),
  site("realtor_ca", "Realtor.ca", ["realtor.ca"]),
  site("airbnb", "Airbnb", ["airbnb.com", "airbnb.ca"]),
  site("booking", "Booking.com", ["booking.com"]),
  site("expedia", "Expedia", ["expedia.com", "expedia.ca"]),
  {
    id: "claude_code",
    name: "Claude Code",
    icon: "claude_code",
    auth: "paste_token",
    scopes: [],
    fields: [{ name: "token", label: "Token from `claude setup-token` or an Anthropic API key", secret: true }],
  },
  { id: "codex", name: "Codex", icon: "codex", auth: "device_code", scopes: [] },
  secret("site_logins", "Site logins", [
    { name: "site", label: "Website", secret: false },
    { name: "username", label: "Username or email", secret: false },
    { name: "password", label: "Password", secret: true },
  ]),
  secret("custom_api", "Custom API", [
    { name: "base_url", label: "Base address", secret: false },
    { name: "api_key", label: "API key", secret: true },
  ]),
  { id: "payment_methods", name: "Payment methods", icon: "card", auth: "device_only", scopes: [], unlocks: ["Pay with approval"] },
  { id: "computers", name: "Computers", icon: "laptop", auth: "node_pair", scopes: [], unlocks: ["Run tasks on your Mac or PC"] },
  { id: "chrome", name: "Chrome", icon: "chrome", auth: "extension", scopes: [] },
  { id: "safari", name: "Safari", icon: "safari", auth: "extension", scopes: [] },
];

const BY_ID = new Map(CONNECTORS.map((c) => [c.id, c]));

export function connectorById(id: string): Connector | undefined {
  return BY_ID.get(id);
}
