// The area's tables of names: roles, knowledge source providers and data classifications, each
// read through the work translator with its English default.

import { kitText, localisedTable, lookUp } from "./i18n";

export const ROLE_LABELS = localisedTable(
  {
    owner: "Owner",
    admin: "Admin",
    security_admin: "Security admin",
    billing_admin: "Billing admin",
    member: "Member",
    guest: "Guest",
    viewer: "Viewer",
    school_admin: "School admin",
    teacher: "Teacher",
    student: "Student",
    guardian: "Guardian",
  },
  (key, english) => kitText(`role.${key}`, english),
);

/** A role's label; an unknown role reads as a member. */
export const roleLabel = (role: unknown): string => lookUp(ROLE_LABELS, role) ?? ROLE_LABELS.member;

const TRANSLATED_PROVIDERS = new Set(["upload", "web", "meeting"]);
const PROVIDER_NAMES = {
  drive: "Google Drive",
  sharepoint: "SharePoint",
  slack: "Slack",
  notion: "Notion",
  confluence: "Confluence",
  jira: "Jira",
  linear: "Linear",
  github: "GitHub",
  gmail: "Gmail",
  upload: "Uploads",
  web: "Web pages",
  zendesk: "Zendesk",
  hubspot: "HubSpot",
  salesforce: "Salesforce",
  meeting: "Meeting notes",
  google: "Google",
  microsoft: "Microsoft",
};
const PROVIDER_GLYPHS: Readonly<Record<keyof typeof PROVIDER_NAMES, string>> = {
  drive: "folder",
  sharepoint: "folder",
  slack: "chat",
  notion: "file-text",
  confluence: "book",
  jira: "check-circle",
  linear: "check-circle",
  github: "code",
  gmail: "inbox",
  upload: "upload",
  web: "globe",
  zendesk: "chat",
  hubspot: "people",
  salesforce: "cloud",
  meeting: "clock",
  google: "globe",
  microsoft: "apps",
};

/** Knowledge source providers: their label (brand names as they are) and glyph. */
export const SOURCE_PROVIDERS = localisedTable(PROVIDER_NAMES, (key, english) => (TRANSLATED_PROVIDERS.has(key) ? kitText(`provider.${key}`, english) : english));
export const providerGlyph = (provider: unknown): string => lookUp(PROVIDER_GLYPHS, provider) ?? "database";

export const CLASSIFICATIONS = localisedTable(
  { public: "Public", internal: "Internal", confidential: "Confidential", restricted: "Restricted" },
  (key, english) => kitText(`classification.${key}`, english),
);
