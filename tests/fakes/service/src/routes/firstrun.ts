// What a new user meets first: the starter suggestions of an empty chat and the outside services
// the user may connect (the first-run answer is the settings' `onboarding`, kept with the account).

import { auditFor } from "../audit/index";
import { randomBytes } from "node:crypto";
import { credentialed, HttpError, notFound } from "../http";
import { hubFor } from "../live/hub";
import type { State } from "../state";
import { deferToGeneric } from "../generic/store";
import { accountSettings } from "./reauth";
import { nonEmpty, route, type Route } from "./types";

type Doc = Record<string, unknown>;

interface Flow {
  userId: string;
  id: string;
  access?: string;
  /** The account the sign-in connects (a Shopify store), else the user's email. */
  account?: string;
  cancelled?: boolean;
  /** A Telegram bot flow: its mode, whether its link expired, and an own bot's name once its token came. */
  telegram?: { mode: "managed" | "own"; expired?: boolean; bot?: string };
}

type Kind = "oauth" | "device_code" | "paste_token" | "secret" | "shop_install" | "site_account" | "device_only" | "telegram_bot" | "qr_link" | "node_pair" | "extension";
interface Catalogued {
  id: string;
  name: string;
  interests: readonly string[];
  kind: Kind;
  icon?: string;
  unlocks?: readonly string[];
  category?: "shopping" | "social";
  /** False: this server does not offer it (its start answers 501 "not_configured"). */
  configured?: boolean;
  /** Access items of the account; the read ones are on from the start. */
  access?: readonly { id: string; write: boolean }[];
}

/** Outside services a user can connect, with the interests they serve and how each signs in. */
export const CONNECTION_CATALOGUE: readonly Catalogued[] = [
  // One Google account for mail and calendar (and the Drive that knowledge sources read); its
  // access items say what of it the agent may use.
  {
    id: "google",
    name: "Google",
    interests: ["email", "work"],
    kind: "oauth",
    unlocks: ["Email", "Calendar", "Drive"],
    access: [
      { id: "gmail_read", write: false },
      { id: "calendar_read", write: false },
      { id: "gmail_send", write: true },
      { id: "calendar_edit", write: true },
    ],
  },
  { id: "slack", name: "Slack", interests: ["work"], kind: "oauth", unlocks: ["Read channels", "Send messages"] },
  { id: "github", name: "GitHub", interests: ["coding"], kind: "oauth", unlocks: ["Review pull requests", "Open issues"] },
  { id: "notion", name: "Notion", interests: ["writing", "work", "school"], kind: "oauth", unlocks: ["Read and write pages"] },
  { id: "google-drive", name: "Google Drive", interests: ["files", "school"], kind: "oauth", unlocks: ["Find and read files"] },
  { id: "spotify", name: "Spotify", interests: ["home"], kind: "oauth", unlocks: ["Play music"] },
  { id: "codex", name: "Codex", interests: [], kind: "device_code", unlocks: ["Use your ChatGPT plan for coding"] },
  { id: "claude_code", name: "Claude Code", interests: [], kind: "paste_token", unlocks: ["Use your Claude plan for coding"] },
  { id: "openrouter", name: "OpenRouter", interests: [], kind: "secret", icon: "key", unlocks: ["Use your own model keys"] },
  { id: "shopify", name: "Shopify", interests: [], kind: "shop_install", unlocks: ["Manage your store"] },
  { id: "site_logins", name: "Site logins", interests: [], kind: "site_account", icon: "key", unlocks: ["Sign in to websites for you"] },
  { id: "telegram", name: "Telegram", interests: [], kind: "telegram_bot", unlocks: ["Chat with Quarn in Telegram"] },
  { id: "telegram_account", name: "Telegram account", interests: [], kind: "qr_link", icon: "telegram", unlocks: ["Read and send your Telegram messages"] },
  { id: "whatsapp", name: "WhatsApp", interests: [], kind: "qr_link", unlocks: ["Read and send WhatsApp messages"] },
  { id: "computers", name: "Computers", interests: [], kind: "node_pair", icon: "laptop", unlocks: ["Run tasks on your computers"] },
  { id: "chrome", name: "Chrome", interests: [], kind: "extension", icon: "chrome", unlocks: ["See and use your browser tabs"] },
  { id: "payment_methods", name: "Payment methods", interests: [], kind: "device_only", icon: "card", unlocks: ["Pay with your cards"] },
  { id: "amazon", name: "Amazon", interests: [], kind: "site_account", category: "shopping", unlocks: ["Order for you"] },
  { id: "instacart", name: "Instacart", interests: [], kind: "site_account", category: "shopping", unlocks: ["Groceries"] },
  // Two this server does not offer (other pages treat a service missing from the list as not offered).
  { id: "trello", name: "Trello", interests: [], kind: "oauth", unlocks: ["Move cards"], configured: false },
  { id: "asana", name: "Asana", interests: [], kind: "oauth", unlocks: ["Track tasks"], configured: false },
];

/** A Shopify store's own domain. */
const SHOP = /^[a-z0-9][a-z0-9-]{0,60}\.myshopify\.com$/;
const readShop = (v: unknown): string => {
  if (typeof v !== "string" || !SHOP.test(v)) throw new HttpError(400, "invalid", "That isn't a Shopify store address.");
  return v;
};

const TELEGRAM_BOTFATHER = "https://t.me/BotFather";
/** A bot token as Telegram hands it out: the bot's number, a colon, 35 letters, digits, "_" or "-". */
const BOT_TOKEN = /^\d{5,12}:[A-Za-z0-9_-]{30,50}$/;

/** Starters the service offers for each interest; keys of the built-in texts. */
const STARTERS_BY_INTEREST: Record<string, string[]> = {
  email: ["email", "calendar"],
  work: ["slack", "summarize"],
  travel: ["trip", "flight"],
  research: ["research", "news"],
  writing: ["write", "explain"],
  files: ["sheet", "summarize"],
  coding: ["prs", "script"],
  school: ["explain", "research"],
  home: ["meals", "trip"],
};
const CONNECTS: Record<string, { id: string; name: string }> = {
  email: { id: "google", name: "Google" },
  calendar: { id: "google", name: "Google" },
  slack: { id: "slack", name: "Slack" },
  prs: { id: "github", name: "GitHub" },
};

export class FirstRunStore {
  /** Connection id → account, by user id. */
  readonly connected = new Map<string, Map<string, string>>();
  readonly flows = new Map<string, Flow>();
  /** How the next Telegram bot flow starts (control action "firstrun" {telegram: {mode}}). */
  telegramMode: "managed" | "own" = "managed";
  /** Write access granted beyond reading, by user id and connection id. */
  readonly grants = new Map<string, Set<string>>();
  /** Websites saved for signing in, by user id. */
  readonly siteLogins = new Map<string, { id: string; site: string; method: string }[]>();
  /** Services asked for from the connections page, by user id. */
  readonly requests = new Map<string, { service: string; reason: string }[]>();
  /** The next starters answers say they are still being refreshed. */
  refreshing = 0;
  /** Replaces the computed starters when set. */
  starters: Doc[] | null = null;
  starterReads = 0;

  constructor(private readonly state: State) {}

  /** The account's settings, kept with the account (see reauth). */
  settingsOf(userId: string): Doc {
    return accountSettings(this.state, userId);
  }

  connectionsOf(userId: string): Map<string, string> {
    let m = this.connected.get(userId);
    if (!m) this.connected.set(userId, (m = new Map()));
    return m;
  }

  connect(userId: string, id: string, account: string, access?: string): void {
    this.connectionsOf(userId).set(id, account);
    if (access) this.grantsOf(userId, id).add(access);
    auditFor(this.state).record(userId, "connection.connect", { target: CONNECTION_CATALOGUE.find((c) => c.id === id)?.name ?? id, meta: { account } });
    hubFor(this.state).sockets.publishTo(userId, "connection", { id, state: "connected", status: "connected", account });
  }

  disconnect(userId: string, id: string): void {
    this.connectionsOf(userId).delete(id);
    this.grants.delete(`${userId} ${id}`);
    hubFor(this.state).sockets.publishTo(userId, "connection", { id, state: "not_connected", status: "not_connected" });
  }

  grantsOf(userId: string, id: string): Set<string> {
    const key = `${userId} ${id}`;
    let g = this.grants.get(key);
    if (!g) this.grants.set(key, (g = new Set()));
    return g;
  }

  /** A connection as the connections list answers it. */
  record(userId: string, c: Catalogued): Doc {
    const connected = this.connectionsOf(userId);
    const mine = [...this.state.devices.values()].filter((d) => d.userId === userId && !d.revoked);
    // Computers and browsers are connected while the account has one paired.
    const computers = mine.filter((d) => d.platform === "node");
    const browsers = mine.filter((d) => d.platform === "browser" && (d.os ?? "chrome") === c.id);
    if (c.kind === "node_pair") {
      if (computers.length > 0) connected.set(c.id, computers.map((d) => d.name).join(", "));
      else connected.delete(c.id);
    }
    if (c.kind === "extension") {
      if (browsers.length > 0) connected.set(c.id, connected.get(c.id) ?? browsers[0]!.name);
      else connected.delete(c.id);
    }
    // Site logins are connected while any site is saved.
    if (c.id === "site_logins") {
      const sites = this.siteLogins.get(userId) ?? [];
      if (sites.length > 0) connected.set(c.id, sites.length === 1 ? "1 site" : `${sites.length} sites`);
      else connected.delete(c.id);
    }
    const isOn = connected.has(c.id);
    const granted = this.grantsOf(userId, c.id);
    return {
      id: c.id,
      name: c.name,
      icon: c.icon ?? c.id,
      kind: c.kind,
      state: isOn ? "connected" : "not_connected",
      account: connected.get(c.id) ?? null,
      unlocks: c.unlocks ?? [],
      ...(c.category ? { category: c.category } : {}),
      configured: c.configured !== false,
      interests: c.interests,
      connected: isOn,
      ...(c.kind === "extension"
        ? { browsers: browsers.map((d) => ({ id: d.id, name: d.name, online: d.online ?? false, lastSeenAt: d.lastSeenAt ? new Date(d.lastSeenAt).toISOString() : null })) }
        : {}),
      ...(c.access ? { access: c.access.map((a) => ({ id: a.id, write: a.write, on: isOn && (!a.write || granted.has(a.id)) })) } : {}),
    };
  }
}

const stores = new WeakMap<State, FirstRunStore>();

export function firstRunFor(state: State): FirstRunStore {
  let store = stores.get(state);
  if (!store) stores.set(state, (store = new FirstRunStore(state)));
  return store;
}

function startersFor(store: FirstRunStore, userId: string): Doc[] {
  if (store.starters) return store.starters;
  const onboarding = store.settingsOf(userId).onboarding as Doc | undefined;
  const interests = Array.isArray(onboarding?.interests) ? (onboarding.interests as string[]) : [];
  // The interests' starters first, then general ones to fill a grid of six.
  const keys = [...new Set([...interests.flatMap((i) => STARTERS_BY_INTEREST[i] ?? []), "research", "trip", "write", "news", "sheet", "meals"])].slice(0, 6);
  const connected = store.connectionsOf(userId);
  return keys.map((key) => {
    const connect = CONNECTS[key];
    return { key, i18n: `app.chat.empty.starters.${key}`, ...(connect && !connected.has(connect.id) ? { connect } : {}) };
  });
}

/**
 * The control action "firstrun": any of `settings` (merged into the account's), `starters` (a
 * list that replaces the computed one; null restores it), `refreshing` (how many answers say they
 * are being refreshed), `connect` {id, account} (the sign-in finished), `disconnect` (an id: that
 * connection ends). Answers the settings, the connections and how often starters were read.
 * `siteLogins` [{site, method}] replaces the saved
 * site logins (ids sl_1, sl_2, …). `telegram` {mode ("managed" | "own"), expire (the
 * open Telegram bot links expire)} steers the Telegram bot flows.
 */
export function firstRunControlAction(state: State, body: Doc | null): unknown {
  const store = firstRunFor(state);
  const email = nonEmpty(body?.email) ? body.email.toLowerCase() : "ada@example.com";
  const user = state.userByEmail(email);
  if (!user) throw notFound("No such account");
  if (body?.settings && typeof body.settings === "object") Object.assign(store.settingsOf(user.id), body.settings);
  if (body && "starters" in body) store.starters = Array.isArray(body.starters) ? (body.starters as Doc[]) : null;
  if (typeof body?.refreshing === "number") store.refreshing = body.refreshing;
  const telegram = body?.telegram as Doc | undefined;
  if (telegram?.mode === "managed" || telegram?.mode === "own") store.telegramMode = telegram.mode;
  if (telegram?.expire === true) for (const f of store.flows.values()) if (f.telegram && f.userId === user.id) f.telegram.expired = true;
  if (Array.isArray(body?.siteLogins)) {
    store.siteLogins.set(
      user.id,
      (body.siteLogins as Doc[]).map((l, i) => ({ id: `sl_${i + 1}`, site: String(l.site ?? ""), method: String(l.method ?? "password") })),
    );
    const account = store.record(user.id, CONNECTION_CATALOGUE.find((c) => c.id === "site_logins")!).account;
    hubFor(state).sockets.publishTo(user.id, "connection", account ? { id: "site_logins", state: "connected", status: "connected", account } : { id: "site_logins", state: "not_connected", status: "not_connected" });
  }
  const connect = body?.connect as Doc | undefined;
  if (connect && nonEmpty(connect.id)) store.connect(user.id, connect.id, nonEmpty(connect.account) ? connect.account : email);
  if (nonEmpty(body?.disconnect)) store.disconnect(user.id, body.disconnect);
  return { settings: store.settingsOf(user.id), connected: Object.fromEntries(store.connectionsOf(user.id)), starterReads: store.starterReads };
}

export const firstRunRoutes: Route[] = deferToGeneric([
  route("api", "GET", "/v1/starters", true, (_ctx, { state }, who) => {
    const store = firstRunFor(state);
    store.starterReads++;
    const refreshing = store.refreshing > 0;
    if (refreshing) store.refreshing--;
    return { json: { starters: startersFor(store, who!.user.id), refreshing } };
  }),

  route("api", "GET", "/v1/connections", true, (_ctx, { state }, who) => {
    const store = firstRunFor(state);
    return { json: { connections: CONNECTION_CATALOGUE.map((c) => store.record(who!.user.id, c)) } };
  }),

  // Each kind's start answers what its flow needs; the sign-in page of an OAuth service is this
  // service's own page: opening it connects (or, with `error=`, cancels as a provider would).
  route("api", "POST", "/v1/connections/:id/start", true, async (ctx, { state, apiUrl }, who) => {
    const c = CONNECTION_CATALOGUE.find((x) => x.id === ctx.params.id);
    if (!c) throw notFound("No such connection");
    if (c.configured === false) throw new HttpError(501, "not_configured", `${c.name} isn't set up on this server yet.`);
    const store = firstRunFor(state);
    const userId = who!.user.id;
    const body = ((await ctx.json()) ?? {}) as Doc;
    const access = typeof body.access === "string" && c.access?.some((a) => a.id === body.access) ? body.access : undefined;
    const flowId = randomBytes(9).toString("base64url");
    const json = (() => {
      switch (c.kind) {
        case "oauth":
          store.flows.set(flowId, { userId, id: c.id, ...(access ? { access } : {}) });
          return { flowId, url: `${apiUrl}/v1/connections/${c.id}/authorize?flow=${flowId}`, upgrade: Boolean(access) && store.connectionsOf(userId).has(c.id) };
        case "device_code":
          store.flows.set(flowId, { userId, id: c.id });
          return { flowId, userCode: "WDJB-MJHT", verificationUri: `${apiUrl}/v1/connections/${c.id}/authorize?flow=${flowId}`, expiresIn: 900, interval: 0.05 };
        case "paste_token":
          store.flows.set(flowId, { userId, id: c.id });
          return { flowId, authorizeUrl: "https://claude.ai/oauth/authorize" };
        case "secret":
          return { requestId: `cr_${flowId}`, fields: [{ name: "api_key", label: "API key", secret: true }] };
        case "shop_install":
          return { oauthConfigured: true };
        case "telegram_bot": {
          const mode = store.telegramMode;
          store.flows.set(flowId, { userId, id: c.id, telegram: { mode } });
          const link = `${apiUrl}/v1/connections/telegram/open?flow=${flowId}`;
          return mode === "managed" ? { mode, flowId, link, claimLink: `${link}&claim=1`, botFatherUrl: TELEGRAM_BOTFATHER } : { mode, flowId, link: null, claimLink: null, botFatherUrl: TELEGRAM_BOTFATHER };
        }
        case "qr_link":
          return { via: "edge", message: `${c.name} links from your Quarn.` };
        case "node_pair":
          return { message: "Open the Quarn AI app on the computer and connect it." };
        case "extension":
          return { browser: c.id === "safari" ? "safari" : "chrome" };
        default:
          return { message: `${c.name} is set up from a chat: ask Quarn to sign in for you.` };
      }
    })();
    return { headers: credentialed(ctx), json: { kind: c.kind, ...json } };
  }),

  route("api", "GET", "/v1/connections/:id/authorize", false, (ctx, { state }) => {
    const store = firstRunFor(state);
    const flowId = ctx.url.searchParams.get("flow") ?? "";
    const flow = store.flows.get(flowId);
    if (!flow || flow.id !== ctx.params.id) throw notFound("No such sign-in");
    const page = (text: string) => ({ headers: { "content-type": "text/html; charset=utf-8" }, body: `<!doctype html><title>${text}</title><p>${text} You can close this window.</p>` });
    if (ctx.url.searchParams.has("error")) {
      flow.cancelled = true;
      return page("Cancelled.");
    }
    store.flows.delete(flowId);
    const user = state.users.get(flow.userId);
    store.connect(flow.userId, flow.id, flow.account ?? user?.email ?? "", flow.access);
    return page("Connected.");
  }),

  // An own bot's token gives the link the user opens to start it.
  route("api", "POST", "/v1/connections/telegram/token", true, async (ctx, { state, apiUrl }, who) => {
    const store = firstRunFor(state);
    const body = ((await ctx.json()) ?? {}) as Doc;
    const flow = typeof body.flowId === "string" ? store.flows.get(body.flowId) : undefined;
    if (!flow?.telegram || flow.userId !== who!.user.id) throw notFound("No such Telegram flow");
    if (typeof body.token !== "string" || !BOT_TOKEN.test(body.token.trim())) throw new HttpError(400, "invalid", "That doesn't look like a bot token. Copy the whole token BotFather sent.");
    flow.telegram.bot = "AdaOwnBot";
    return { json: { startLink: `${apiUrl}/v1/connections/telegram/open?flow=${body.flowId}` } };
  }),

  // Opening the bot's link (the user tapping Create or Start in Telegram) connects it.
  route("api", "GET", "/v1/connections/telegram/open", false, (ctx, { state }) => {
    const store = firstRunFor(state);
    const flowId = ctx.url.searchParams.get("flow") ?? "";
    const flow = store.flows.get(flowId);
    if (!flow?.telegram || flow.telegram.expired || (flow.telegram.mode === "own" && !flow.telegram.bot)) throw notFound("This link expired");
    store.flows.delete(flowId);
    store.connect(flow.userId, "telegram", `@${flow.telegram.bot ?? "QuarnAdaBot"}`);
    return { headers: { "content-type": "text/html; charset=utf-8" }, body: "<!doctype html><title>Telegram</title><p>Opened in Telegram.</p>" };
  }),

  route("api", "POST", "/v1/connections/:id/poll", true, async (ctx, { state }, who) => {
    const store = firstRunFor(state);
    const body = ((await ctx.json()) ?? {}) as Doc;
    const flow = typeof body.flowId === "string" ? store.flows.get(body.flowId) : undefined;
    if (flow?.telegram?.expired && flow.userId === who!.user.id) {
      store.flows.delete(body.flowId as string);
      return { json: { state: "not_connected", status: "not_connected" } };
    }
    if (flow?.cancelled && flow.userId === who!.user.id) {
      store.flows.delete(body.flowId as string);
      return { json: { state: "not_connected", status: "not_connected", error: "cancelled" } };
    }
    const account = store.connectionsOf(who!.user.id).get(ctx.params.id as string);
    const done = account !== undefined && !flow;
    return { json: { state: done ? "connected" : "connecting", status: done ? "connected" : "pending", account: account ?? null } };
  }),

  route("api", "POST", "/v1/connections/:id/cancel", true, async (ctx, { state }, who) => {
    const store = firstRunFor(state);
    const body = ((await ctx.json()) ?? {}) as Doc;
    const flow = typeof body.flowId === "string" ? store.flows.get(body.flowId) : undefined;
    if (flow && flow.userId === who!.user.id) store.flows.delete(body.flowId as string);
    return { json: { ok: true } };
  }),

  // A pasted token (or a secret's values) finishes the flow; what was sent is kept, never answered.
  route("api", "POST", "/v1/connections/:id/complete", true, async (ctx, { state }, who) => {
    const c = CONNECTION_CATALOGUE.find((x) => x.id === ctx.params.id);
    if (!c) throw notFound("No such connection");
    const body = ((await ctx.json()) ?? {}) as Doc;
    const given = nonEmpty(body.token) || (body.values !== null && typeof body.values === "object" && Object.keys(body.values).length > 0);
    if (!given) throw new HttpError(400, "invalid", "Paste the token to connect.");
    const store = firstRunFor(state);
    if (typeof body.flowId === "string") store.flows.delete(body.flowId);
    const user = state.users.get(who!.user.id);
    store.connect(who!.user.id, c.id, user?.email ?? "");
    return { json: { id: c.id, state: "connected", account: user?.email ?? "" } };
  }),

  route("api", "DELETE", "/v1/connections/:id", true, (ctx, { state }, who) => {
    const c = CONNECTION_CATALOGUE.find((x) => x.id === ctx.params.id);
    if (!c) throw notFound("No such connection");
    // A browser or computer connection is its paired devices: disconnecting signs them out.
    if (c.kind === "extension" || c.kind === "node_pair")
      for (const d of state.devices.values())
        if (d.userId === who!.user.id && !d.revoked && (c.kind === "node_pair" ? d.platform === "node" : d.platform === "browser" && d.os === c.id)) d.revoked = true;
    firstRunFor(state).disconnect(who!.user.id, c.id);
    return { json: { ok: true } };
  }),

  // One-tap Shopify: the approval page is this service's sign-in page, connecting the store.
  route("api", "POST", "/v1/shopify/connect/start", true, async (ctx, { state, apiUrl }, who) => {
    const body = ((await ctx.json()) ?? {}) as Doc;
    const shop = readShop(body.shop);
    const flowId = randomBytes(9).toString("base64url");
    firstRunFor(state).flows.set(flowId, { userId: who!.user.id, id: "shopify", account: shop });
    return { json: { url: `${apiUrl}/v1/connections/shopify/authorize?flow=${flowId}` } };
  }),

  // A store's Admin API token: kept, never answered back; the store is answered by its name.
  route("api", "POST", "/v1/shopify/connect/token", true, async (ctx, { state }, who) => {
    const body = ((await ctx.json()) ?? {}) as Doc;
    const shop = readShop(body.shop);
    if (typeof body.token !== "string" || !body.token.startsWith("shpat_")) throw new HttpError(400, "invalid_token", "Shopify didn't accept that token. Copy the Admin API access token again.");
    firstRunFor(state).connect(who!.user.id, "shopify", shop);
    const name = shop.slice(0, shop.indexOf("."));
    return { json: { name: `${name[0]!.toUpperCase()}${name.slice(1)} store`, shop } };
  }),

  route("api", "GET", "/v1/site-logins", true, (_ctx, { state }, who) => {
    return { json: { logins: firstRunFor(state).siteLogins.get(who!.user.id) ?? [] } };
  }),

  route("api", "DELETE", "/v1/site-logins/:id", true, (ctx, { state }, who) => {
    const store = firstRunFor(state);
    const userId = who!.user.id;
    const sites = store.siteLogins.get(userId) ?? [];
    if (!sites.some((l) => l.id === ctx.params.id)) throw notFound("No such site login");
    const left = sites.filter((l) => l.id !== ctx.params.id);
    store.siteLogins.set(userId, left);
    const account = left.length === 1 ? "1 site" : `${left.length} sites`;
    hubFor(state).sockets.publishTo(userId, "connection", left.length > 0 ? { id: "site_logins", state: "connected", status: "connected", account } : { id: "site_logins", state: "not_connected", status: "not_connected" });
    return { json: { ok: true } };
  }),

  route("api", "GET", "/v1/connector-requests", true, (_ctx, { state }, who) => {
    return { json: { requests: (firstRunFor(state).requests.get(who!.user.id) ?? []).map((r) => ({ service: r.service })) } };
  }),

  route("api", "POST", "/v1/connector-requests", true, async (ctx, { state }, who) => {
    const body = ((await ctx.json()) ?? {}) as Doc;
    if (!nonEmpty(body.service)) throw new HttpError(400, "invalid", "Name the service to ask for.");
    const store = firstRunFor(state);
    const list = store.requests.get(who!.user.id) ?? [];
    list.push({ service: body.service.slice(0, 80), reason: nonEmpty(body.reason) ? body.reason.slice(0, 200) : "" });
    store.requests.set(who!.user.id, list);
    return { json: { ok: true } };
  }),
]);
