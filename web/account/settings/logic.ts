// The settings page's pure parts: sections and anchors, search, the spending form's checks and
// units, keep awake, export sizes, the route list's drag and the deletion proof.

import { currencyDecimals, minorToDecimal, toMinorUnits } from "../../core/schemas/payments";

export const SECTION_IDS = ["appearance", "account", "approvals", "spending", "usage", "notifications", "calendar", "privacy", "agents", "connections", "server", "danger"] as const;
export type SectionId = (typeof SECTION_IDS)[number];

/** Each section's icon in the list. */
export const SECTION_ICONS = {
  appearance: "sun",
  account: "user",
  approvals: "shield",
  spending: "card",
  usage: "receipt",
  notifications: "bell",
  calendar: "calendar",
  privacy: "lock",
  agents: "code",
  connections: "plug",
  server: "globe",
  danger: "alert",
} as const satisfies Record<SectionId, string>;

/** Anchors inside sections, and the section each opens. */
export const ANCHORS: Readonly<Record<string, SectionId>> = Object.freeze(Object.assign(Object.create(null) as Record<string, SectionId>, {
  password: "account",
  data: "account",
  work: "account",
  school: "account",
  "keep-awake": "account",
  review: "approvals",
  "auto-mode": "approvals",
  spend: "spending",
  "payment-routes": "spending",
  costs: "usage",
  language: "appearance",
  coding: "connections",
  vault: "connections",
  devices: "privacy",
  "report-problem": "privacy",
}));

/** Which section an address hash shows (without one: none, the caller's default). */
export function sectionOfHash(hash: string, available: readonly SectionId[]): { section: SectionId | null; anchor: string | null } {
  const id = decodeURIComponent(hash.replace(/^#/, "")).trim();
  if (!id) return { section: null, anchor: null };
  if ((available as readonly string[]).includes(id)) return { section: id as SectionId, anchor: null };
  const mapped = ANCHORS[id];
  if (mapped && available.includes(mapped)) return { section: mapped, anchor: id };
  return { section: null, anchor: null };
}

export interface SearchEntry {
  id: SectionId;
  title: string;
  labels: readonly string[];
}

export interface SearchHit {
  id: SectionId;
  /** Up to 3 matching labels. */
  matches: string[];
}

/** The sections whose title or labels contain the text (trimmed, lower-cased in the locale). */
export function searchSections(entries: readonly SearchEntry[], query: string, locale?: string): SearchHit[] | null {
  const q = query.trim().toLocaleLowerCase(locale);
  if (!q) return null;
  const has = (s: string) => s.toLocaleLowerCase(locale).includes(q);
  return entries.flatMap((e) => {
    const matches = e.labels.filter(has);
    return has(e.title) || matches.length ? [{ id: e.id, matches: matches.slice(0, 3) }] : [];
  });
}

// ---- spending ------------------------------------------------------------------------------

export type LimitError = "negative" | "order";
export interface LimitErrors {
  perPurchase?: LimitError;
  perMonth?: LimitError;
}

/** A typed amount in major units, or NaN when it is empty or no number. */
const typedAmount = (text: string): number => (text.trim() === "" ? NaN : Number(text));

/** The form's errors in the order they are checked; empty when valid. */
export function limitErrors(perPurchase: string, perMonth: string): LimitErrors {
  const per = typedAmount(perPurchase);
  const month = typedAmount(perMonth);
  if (!Number.isFinite(per) || per < 0) return { perPurchase: "negative" };
  if (!Number.isFinite(month) || month < 0) return { perMonth: "negative" };
  if (per > month) return { perPurchase: "order" };
  return {};
}

/** A cap in minor units as the form shows it, in major units ("500", "12.5"). */
export function majorText(minor: number, currency: string): string {
  return String(Number(minorToDecimal(minor, currency)));
}

/** A typed major amount in minor units, rounded to what the currency carries; null when invalid. */
export function minorOf(text: string, currency: string): number | null {
  const n = typedAmount(text);
  if (!Number.isFinite(n) || n < 0) return null;
  const digits = currencyDecimals(currency);
  try {
    return toMinorUnits(n.toFixed(digits), currency);
  } catch {
    return null;
  }
}

// ---- keep awake ----------------------------------------------------------------------------

export const KEEP_AWAKE_HOURS = [1, 8, 24] as const;
export type KeepAwake = 0 | (typeof KEEP_AWAKE_HOURS)[number];

/** The choice shown for a `keepAwakeUntil`: off when none or past, else the smallest that covers it. */
export function keepAwakeChoice(until: unknown, now: number): KeepAwake {
  const at = typeof until === "string" ? Date.parse(until) : NaN;
  if (!Number.isFinite(at) || at <= now) return 0;
  const left = at - now;
  if (left > 8 * 3600_000) return 24;
  if (left > 3600_000) return 8;
  return 1;
}

export const keepAwakeUntil = (hours: KeepAwake, now: number): string | null => (hours === 0 ? null : new Date(now + hours * 3600_000).toISOString());

// ---- data export ---------------------------------------------------------------------------

/** KB below 1 MiB (rounded, at least 1), MB with one decimal below 10 MiB, whole MB above. */
export function exportSize(bytes: number): { unit: "KB" | "MB"; value: string } {
  if (bytes < 1_048_576) return { unit: "KB", value: String(Math.max(1, Math.round(bytes / 1024))) };
  const mb = bytes / 1_048_576;
  return { unit: "MB", value: bytes < 10_485_760 ? mb.toFixed(1) : String(Math.round(mb)) };
}

export type ExportState =
  | { status: "none" }
  | { status: "preparing" }
  | { status: "failed" }
  | { status: "ready"; id: string; size: number; expiresAt: string | null };

export function parseExport(answer: unknown): ExportState {
  const a = (answer && typeof answer === "object" ? answer : {}) as Record<string, unknown>;
  if (a.status === "preparing" || a.status === "failed") return { status: a.status };
  if (a.status === "ready" && typeof a.id === "string") {
    return { status: "ready", id: a.id, size: typeof a.size === "number" && a.size >= 0 ? a.size : 0, expiresAt: typeof a.expiresAt === "string" ? a.expiresAt : null };
  }
  return { status: "none" };
}

// ---- payment routes ------------------------------------------------------------------------

/** Where a dragged row lands: its start plus the rows it was moved across, within the list. */
export function dragIndex(start: number, dy: number, rowHeight: number, count: number): number {
  const moved = rowHeight > 0 ? Math.round(dy / rowHeight) : 0;
  return Math.min(count - 1, Math.max(0, start + moved));
}

export function moved<T>(list: readonly T[], from: number, to: number): T[] {
  const next = [...list];
  const [item] = next.splice(from, 1);
  next.splice(to, 0, item as T);
  return next;
}

// ---- deleting the account ------------------------------------------------------------------

/** The proof sent: a code only after one was sent and when six digits were typed. */
export function deleteProof(proof: string, codeSent: boolean): { code: string } | { password: string } {
  const p = proof.trim();
  return codeSent && /^\d{6}$/.test(p) ? { code: p } : { password: proof };
}

export const sameEmail = (typed: string, account: string) => typed.trim().toLowerCase() === account.trim().toLowerCase() && account.trim() !== "";

/** Statuses meaning this service cannot delete an account from the app. */
export const DELETE_UNSUPPORTED = new Set([404, 405, 501]);

// ---- notifications -------------------------------------------------------------------------

/** A clock time as quiet hours keep it: two-digit hours and minutes. */
export const isClockTime = (text: string): boolean => /^([01]\d|2[0-3]):[0-5]\d$/.test(text);

export interface QuietHours {
  on: boolean;
  start: string;
  end: string;
  tz: string | null;
}

/** Quiet hours after one change; unset hours start from the default times, switched off. */
export function quietWith(current: QuietHours | null, fallback: QuietHours, change: { on: boolean } | { start: string } | { end: string }): QuietHours {
  const base = current ?? { ...fallback, on: false };
  return { ...base, ...change };
}

/** The catalogue key of a failed device switch's text. */
export function setupFailureKey(code: string, web: boolean): "deniedWeb" | "deniedApp" | "failed" | "unavailable" {
  if (code === "denied") return web ? "deniedWeb" : "deniedApp";
  return code === "failed" ? "failed" : "unavailable";
}

/** Whether some workspace, project or chat has a switch of its own. */
export function hasOwnScopes(prefs: { workspaces: object; projects: object; chats: object } | null): boolean {
  return prefs !== null && [prefs.workspaces, prefs.projects, prefs.chats].some((m) => Object.keys(m).length > 0);
}
