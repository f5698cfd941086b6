// What the connections page reads from a connection record, and the pure rules that sort, group
// and search them; kept apart from the components so the tests drive them directly.

import { isPlainObject } from "../../core/guards";
import { connectorById } from "../../core/schemas/connectors";

export type ConnectKind = "oauth" | "telegram_bot" | "device_code" | "paste_token" | "secret" | "qr_link" | "node_pair" | "extension" | "shop_install" | "device_only" | "site_account";
export type ConnState = "connected" | "needs_attention" | "connecting" | "not_connected";

export interface AccessItem {
  id: string;
  write: boolean;
  on: boolean;
}

export interface BrowserRecord {
  id: string;
  name: string;
  online: boolean;
  lastSeenAt: string | null;
}

export interface Connection {
  id: string;
  name: string;
  icon: string;
  kind: string;
  state: ConnState | string;
  account: string | null;
  unlocks: string[];
  category: string | null;
  configured: boolean;
  needsReconnect: boolean;
  /** Scopes a reconnect would grant. */
  missingScopes: string[];
  limited: boolean;
  access: AccessItem[];
  /** An extension's browsers. */
  browsers: BrowserRecord[];
  /** A credential's fields ({label, …}), as the service sent them. */
  fields: Record<string, unknown>[];
  /** The first run's interests this connection serves. */
  interests: string[];
  /** English name and unlock texts, kept for search. */
  nameEn: string;
  unlocksEn: string[];
}

const str = (v: unknown): string | null => (typeof v === "string" ? v : null);

/** One record as the page uses it, or null when it has no usable id. */
export function readConnection(raw: unknown): Connection | null {
  if (!isPlainObject(raw)) return null;
  const id = str(raw.id);
  if (!id || !/^[a-z0-9_-]{1,40}$/.test(id)) return null;
  const name = str(raw.name) || id;
  const unlocks = Array.isArray(raw.unlocks) ? raw.unlocks.filter((u): u is string => typeof u === "string") : [];
  const access = Array.isArray(raw.access)
    ? raw.access.filter(isPlainObject).flatMap((a) => (typeof a.id === "string" ? [{ id: a.id, write: a.write === true, on: a.on === true }] : []))
    : [];
  // Older answers say `connected` rather than `state`.
  const state = str(raw.state) ?? (raw.connected === true ? "connected" : "not_connected");
  return {
    id,
    name,
    icon: str(raw.icon) ?? id,
    kind: str(raw.kind) ?? "oauth",
    state,
    account: str(raw.account) || null,
    unlocks,
    category: str(raw.category),
    configured: raw.configured !== false,
    needsReconnect: raw.needsReconnect === true,
    missingScopes: Array.isArray(raw.missingScopes) ? raw.missingScopes.filter((x): x is string => typeof x === "string") : [],
    limited: raw.limited === true,
    access,
    browsers: Array.isArray(raw.browsers)
      ? raw.browsers.filter(isPlainObject).flatMap((b) => (typeof b.id === "string" ? [{ id: b.id, name: str(b.name) || b.id, online: b.online === true, lastSeenAt: str(b.lastSeenAt) }] : []))
      : [],
    fields: Array.isArray(raw.fields) ? raw.fields.filter(isPlainObject) : [],
    interests: Array.isArray(raw.interests) ? raw.interests.filter((i): i is string => typeof i === "string") : [],
    nameEn: name,
    unlocksEn: unlocks,
  };
}

// Connectors whose built-in texts have messages of their own; the service sends English.
const LOCALISED = new Set(["computers", "payment_methods", "site_logins", "custom_api", "telegram_account", "stripe"]);

/**
 * A record in the reader's language: where the service sent the built-in catalogue's own name or
 * unlock text, the message for it; anything the service wrote itself stays. The English texts are
 * kept for search.
 */
export function localiseConnector(c: Connection, tr: (key: string) => string | null): Connection {
  const known = LOCALISED.has(c.id) ? connectorById(c.id) : undefined;
  if (!known) return c;
  const key = `app.lib.proto.connections.${c.id}`;
  const name = c.name === known.name ? (tr(`${key}.name`) ?? c.name) : c.name;
  const unlocks = c.unlocks.map((u, i) => (u === known.unlocks?.[i] ? (tr(`${key}.unlocks.${i}`) ?? u) : u));
  return { ...c, name, unlocks, nameEn: c.nameEn, unlocksEn: c.unlocksEn };
}

/** The records of a `connections()` answer (a list, or {connections: list}). */
export function readConnections(answer: unknown): Connection[] {
  const list = Array.isArray(answer) ? answer : isPlainObject(answer) && Array.isArray(answer.connections) ? answer.connections : [];
  return list.map(readConnection).filter((c): c is Connection => c !== null);
}

export const CATEGORIES = ["work", "messaging", "coding", "shopping", "social", "life", "devices"] as const;
export type Category = (typeof CATEGORIES)[number];

const BY_ID: Record<string, Category> = Object.assign(Object.create(null) as Record<string, Category>, {
  telegram: "messaging",
  whatsapp: "messaging",
  telegram_account: "messaging",
  signal: "messaging",
  discord: "messaging",
  github: "coding",
  gitlab: "coding",
  claude_code: "coding",
  codex: "coding",
  custom_api: "coding",
  reddit: "social",
  x: "social",
  youtube: "social",
  spotify: "life",
  strava: "life",
  oura: "life",
  home_assistant: "life",
  readwise: "life",
  duffel: "shopping",
  computers: "devices",
  chrome: "devices",
  safari: "devices",
  payment_methods: "devices",
  site_logins: "devices",
});

export function categoryOf(c: Pick<Connection, "id" | "kind" | "category">): Category {
  if (c.category === "shopping" || c.category === "social") return c.category;
  return BY_ID[c.id] ?? (c.kind === "site_account" ? "shopping" : "work");
}

export type Group = "connected" | "available" | "shopping" | "later";
export const GROUPS: readonly Group[] = ["connected", "available", "shopping", "later"];

/** Where a connector shows; `notConfigured` holds the ids whose start said the server lacks them. */
export function groupOf(c: Connection, notConfigured: ReadonlySet<string> | Readonly<Record<string, string>>): Group {
  const lacking = notConfigured instanceof Set ? notConfigured.has(c.id) : Object.prototype.hasOwnProperty.call(notConfigured, c.id);
  if (!c.configured || lacking) return "later";
  if (c.state === "connected" || c.state === "needs_attention") return "connected";
  return categoryOf(c) === "shopping" ? "shopping" : "available";
}

/** Text as search compares it: lower case, compatibility-decomposed, marks and symbols as spaces. */
export function searchText(text: string): string {
  return text
    .toLowerCase()
    .normalize("NFKD")
    .replace(/[^\p{L}\p{N} ]/gu, " ");
}

export function searchTerms(query: string): string[] {
  return searchText(query).split(/\s+/).filter(Boolean);
}

/** Whether every term occurs in the connector's names, unlock texts or account. */
export function matchesSearch(c: Connection, terms: readonly string[]): boolean {
  if (terms.length === 0) return true;
  const hay = searchText([c.name, c.nameEn, ...c.unlocks, ...c.unlocksEn, c.account ?? ""].join(" "));
  return terms.every((t) => hay.includes(t));
}

/** Chips in their fixed order: all, then each category present (coding always). */
export function chipsFor(list: readonly Connection[]): ("all" | Category)[] {
  const present = new Set<Category>(list.map(categoryOf));
  present.add("coding");
  return ["all", ...CATEGORIES.filter((c) => present.has(c))];
}

/** A service name as connector requests are compared: trimmed, lower case, single spaces. */
export function normaliseService(name: string): string {
  return name.trim().toLowerCase().replace(/\s+/g, " ");
}

/** The device-code poll period in ms: the interval in seconds, at least 1 s (2 s when none). */
export function deviceCodePeriod(interval: unknown): number {
  const seconds = typeof interval === "number" && Number.isFinite(interval) && interval > 0 ? interval : 2;
  return Math.max(100, Math.max(1, seconds) * 1000);
}

const SHOP_SUFFIX = ".myshopify.com";

/** A Shopify store as typed (a name, a domain or an admin address) to its domain, or null. */
export function normaliseShop(input: string): string | null {
  let text = input.trim().toLowerCase();
  if (!text) return null;
  if (/^[a-z][a-z0-9+.-]*:\/\//.test(text)) {
    try {
      text = new URL(text).host;
    } catch {
      return null;
    }
  }
  text = text.split(/[/?#]/)[0] ?? "";
  if (!text.includes(".")) text += SHOP_SUFFIX;
  if (!text.endsWith(SHOP_SUFFIX)) return null;
  const name = text.slice(0, -SHOP_SUFFIX.length);
  return /^[a-z0-9][a-z0-9-]{0,60}$/.test(name) ? text : null;
}

/** The label of a pasted token's field: the connector's first field's, without backquotes. */
export function tokenLabel(c: Pick<Connection, "fields">): string | null {
  const label = c.fields[0]?.label;
  return typeof label === "string" && label.replace(/`/g, "").trim() ? label.replace(/`/g, "").trim() : null;
}

/** What a pasted token looks like, where the form is known. */
export const TOKEN_FORMS: Readonly<Record<string, string>> = Object.assign(Object.create(null) as Record<string, string>, { claude_code: "sk-ant-oat01-…" });

/** Shopify's admin page where a store's own apps (and their Admin API tokens) are made. */
export function shopAdminAppsUrl(shop: string): string {
  return `https://admin.shopify.com/store/${encodeURIComponent(shop.slice(0, -SHOP_SUFFIX.length))}/settings/apps/development`;
}

/** Whether a pasted text has the form of an Admin API token (it may still be sent when not). */
export function shopifyTokenLooksRight(token: string): boolean {
  return /^shpat_[A-Za-z0-9]{16,}$/.test(token);
}

/** Providers a site may be signed in with, whose logo a saved login shows. */
export const SOCIAL_PROVIDERS = ["google", "apple", "facebook", "microsoft"] as const;
export type SocialProvider = (typeof SOCIAL_PROVIDERS)[number];

export function isSocialProvider(method: string): method is SocialProvider {
  return (SOCIAL_PROVIDERS as readonly string[]).includes(method);
}

export interface SiteLogin {
  id: string;
  site: string;
  /** "password", a social provider, or another way of signing in in the browser. */
  method: string;
}

/** The saved logins of a `siteLogins()` answer (a list, or {logins: list}). */
export function readSiteLogins(answer: unknown): SiteLogin[] {
  const list = Array.isArray(answer) ? answer : isPlainObject(answer) && Array.isArray(answer.logins) ? answer.logins : [];
  return list.filter(isPlainObject).flatMap((l) => (typeof l.id === "string" && typeof l.site === "string" && l.site ? [{ id: l.id, site: l.site, method: typeof l.method === "string" ? l.method : "" }] : []));
}

/** The letter a site shows without a logo: its name's first, past a leading web-host prefix. */
export function siteInitial(site: string): string {
  const name = site.trim().replace(/^[a-z][a-z0-9+.-]*:\/\//i, "").replace(/^(www\d*|web|m)\./i, "");
  return [...name][0]?.toUpperCase() ?? "?";
}

/** The `connect` and `access` values of the address: 1 to 40 of a-z, 0-9 and "_", else ignored. */
export function connectQuery(query: URLSearchParams): { connect: string; access: string | null } | null {
  const form = /^[a-z0-9_]{1,40}$/;
  const connect = query.get("connect") ?? "";
  if (!form.test(connect)) return null;
  const access = query.get("access");
  return { connect, access: access !== null && form.test(access) ? access : null };
}

export interface BrowserState {
  browsers: BrowserRecord[];
  /** No browser is online. */
  stale: boolean;
  /** The browser seen most recently. */
  latest: BrowserRecord | null;
}

const seenAt = (b: BrowserRecord) => (b.lastSeenAt ? Date.parse(b.lastSeenAt) || 0 : 0);

/**
 * The browsers of a connected extension, each online as the devices store knows it (else as the
 * record says); null for anything else.
 */
export function connectionsOnline(c: Pick<Connection, "kind" | "state" | "browsers">, onlineOf: (id: string) => boolean | undefined): BrowserState | null {
  if (c.kind !== "extension" || c.state !== "connected" || c.browsers.length === 0) return null;
  const browsers = c.browsers.map((b) => ({ ...b, online: onlineOf(b.id) ?? b.online }));
  const latest = browsers.reduce<BrowserRecord | null>((best, b) => (!best || seenAt(b) > seenAt(best) ? b : best), null);
  return { browsers, stale: !browsers.some((b) => b.online), latest };
}
