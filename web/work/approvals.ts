// The approvals page's pure parts: which approvals wait and which are decided, and the argument
// rows a card shows. Arguments come from a teammate's tool call, so every value is checked, bounded
// (depth, list length, characters) and shown as text only.

import { isPlainObject } from "../core/guards";

type Rec = Record<string, unknown>;

/** How long an approval someone decided stays among the waiting ones, so the approver sees it go. */
export const RECENTLY_DECIDED_MS = 60_000;
export const MAX_ARG_ROWS = 6;
export const MAX_VALUE_CHARS = 160;
const MAX_DEPTH = 2;
const MAX_LIST = 4;
const MAX_PAIRS = 3;

const TARGET_KEYS = ["to", "recipient", "recipients", "customer", "payee", "vendor", "company", "account", "channel", "workspace", "contact", "email"];
const NAME_KEYS = ["name", "displayName", "title", "label", "subject"];

/** A key compared without "_", "-", spaces and case. */
const plain = (key: string): string => key.replace(/[_\-\s]/g, "").toLowerCase();

const str = (v: unknown): string => (typeof v === "string" ? v : "");
const ms = (v: unknown): number => (typeof v === "string" || typeof v === "number" ? new Date(v).getTime() : NaN);

/** Splits approvals into those still waiting (pending, or decided by someone in the last minute) and the decided. */
export function splitApprovals<T extends Rec>(list: readonly T[], now: number): { waiting: T[]; decided: T[] } {
  const waiting: T[] = [];
  const decided: T[] = [];
  for (const a of list) {
    const at = ms(a.decidedAt);
    const recent = a.status !== "pending" && a.status !== "expired" && Number.isFinite(at) && now - at < RECENTLY_DECIDED_MS;
    (a.status === "pending" || recent ? waiting : decided).push(a);
  }
  return { waiting, decided };
}

/** When the next approval leaves the waiting tab, in ms from now; null when none will. */
export function nextMoveIn(list: readonly Rec[], now: number): number | null {
  let soonest: number | null = null;
  for (const a of list) {
    if (a.status === "pending" || a.status === "expired") continue;
    const left = ms(a.decidedAt) + RECENTLY_DECIDED_MS - now;
    if (Number.isFinite(left) && left > 0 && (soonest === null || left < soonest)) soonest = left;
  }
  return soonest;
}

/** "amountMinor" → "Amount minor", "pay_ee" → "Pay ee". */
export function argLabel(key: string): string {
  const words = key
    .replace(/([a-z0-9])([A-Z])/g, "$1 $2")
    .replace(/[_-]+/g, " ")
    .replace(/\s+/g, " ")
    .trim()
    .toLowerCase();
  return words ? words[0]!.toUpperCase() + words.slice(1) : "";
}

const cut = (text: string): string => {
  const chars = Array.from(text);
  return chars.length > MAX_VALUE_CHARS ? `${chars.slice(0, MAX_VALUE_CHARS - 1).join("")}…` : text;
};

export interface ValueTexts {
  yes: string;
  no: string;
  /** "+{count} more" of a long list. */
  more: (count: number) => string;
}

/** One argument value as text, or null when nothing of it can be shown (too deep, empty). */
export function argValue(value: unknown, texts: ValueTexts, depth = 0): string | null {
  if (depth > MAX_DEPTH) return null;
  if (typeof value === "string") {
    const text = value.replace(/\s+/g, " ").trim();
    return text ? cut(text) : null;
  }
  if (typeof value === "boolean") return value ? texts.yes : texts.no;
  if (typeof value === "number") return Number.isFinite(value) ? String(value) : null;
  if (Array.isArray(value)) {
    const shown = value.length > MAX_LIST ? value.slice(0, MAX_LIST - 1) : value;
    const items = shown.map((v) => argValue(v, texts, depth + 1)).filter((v): v is string => v !== null);
    if (value.length > MAX_LIST) items.push(texts.more(value.length - shown.length));
    return items.length ? cut(items.join(", ")) : null;
  }
  if (!isPlainObject(value)) return null;
  const first = (keys: readonly string[]) => keys.map((k) => str(value[k]).replace(/\s+/g, " ").trim()).find(Boolean) ?? "";
  const name = first(NAME_KEYS);
  const email = first(["email"]);
  if (name) return cut(email && email !== name ? `${name} <${email}>` : name);
  const handle = email || first(["address", "id"]);
  if (handle) return cut(handle);
  const pairs: string[] = [];
  for (const [k, v] of Object.entries(value)) {
    if (pairs.length === MAX_PAIRS) break;
    const text = argValue(v, texts, depth + 1);
    if (text !== null) pairs.push(`${k.replace(/[_-]/g, " ")}: ${text}`);
  }
  return pairs.length ? cut(pairs.join(", ")) : null;
}

export interface ArgRows {
  /** The request's target: the first of to, recipient, … email. */
  target: string | null;
  rows: { label: string; value: string }[];
  /** Rows left out past the sixth. */
  hidden: number;
}

/** Keys that are plumbing rather than what the approver decides on. */
const hiddenKey = (key: string): boolean => key.startsWith("_") || key === "idempotencyKey" || key.startsWith("execution") || key === "id";

/** The target and rows of an approval's arguments. */
export function argRows(args: unknown, texts: ValueTexts): ArgRows {
  if (!isPlainObject(args)) return { target: null, rows: [], hidden: 0 };
  const entries = Object.entries(args);
  let targetKey: string | null = null;
  for (const want of TARGET_KEYS) {
    const hit = entries.find(([k, v]) => plain(k) === want && argValue(v, texts) !== null);
    if (hit) {
      targetKey = hit[0];
      break;
    }
  }
  const rows: ArgRows["rows"] = [];
  for (const [k, v] of entries) {
    if (k === targetKey || hiddenKey(k)) continue;
    const value = argValue(v, texts);
    if (value !== null) rows.push({ label: argLabel(k), value });
  }
  return {
    target: targetKey === null ? null : argValue(args[targetKey], texts),
    rows: rows.slice(0, MAX_ARG_ROWS),
    hidden: Math.max(0, rows.length - MAX_ARG_ROWS),
  };
}

/** What an approval's card reads its arguments from. */
export const approvalArgs = (a: Rec): Rec => (isPlainObject(a.argsPreview) ? a.argsPreview : isPlainObject(a.args) ? a.args : {});
