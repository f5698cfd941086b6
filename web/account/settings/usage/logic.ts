// The usage section's pure parts: the summary and lines as the service sends them, money and
// counts, the change against the previous period, the cost-per-day chart's geometry, the item
// labels, and the CSV export (paging, cap, rows, file name).

import { csvRow } from "../../../core/csv";
import { isPlainObject } from "../../../core/guards";

export const USAGE_RANGES = ["period", "7d", "30d", "90d", "this_month", "last_month"] as const;
export type UsageRange = (typeof USAGE_RANGES)[number];
export const USAGE_CATEGORIES = ["chat", "helpers", "automations", "browser", "tools", "files", "voice", "images", "other"] as const;
/** Kinds of work the service does not meter yet. */
export const USAGE_KINDS = ["browser", "tools", "voice"] as const;
export const USAGE_TIERS = ["smart", "fast", "image", "embed", "other"] as const;

type Doc = Record<string, unknown>;

const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const str = (v: unknown): string => (typeof v === "string" ? v : "");
const docs = (v: unknown): Doc[] => (Array.isArray(v) ? v.filter(isPlainObject) : []);

export interface UsageTotals {
  cost: number;
  requests: number;
  inputTokens: number;
  outputTokens: number;
  cacheReadTokens: number;
  cacheWriteTokens: number;
  units: number;
}
export interface Share {
  key: string;
  cost: number;
  share: number;
}
export interface TopItem {
  kind: string;
  id: string;
  title: string;
  requests: number;
  cost: number;
}
export interface UsageMember {
  userId: string;
  name: string;
  email: string;
  kind: string;
  role: string;
  cost: number;
  share: number;
}
export interface UsageSummary {
  currency: string;
  range: { key: string; from: string; to: string };
  totals: UsageTotals;
  previous: { cost: number };
  daily: { date: string; cost: number; requests: number }[];
  byCategory: Share[];
  byTier: Share[];
  top: { chats: TopItem[]; automations: TopItem[] };
  unmetered: string[];
  syncedAt: string | null;
  members: UsageMember[] | null;
}

const totalsOf = (t: Doc): UsageTotals => ({
  cost: num(t.cost),
  requests: num(t.requests),
  inputTokens: num(t.inputTokens),
  outputTokens: num(t.outputTokens),
  cacheReadTokens: num(t.cacheReadTokens),
  cacheWriteTokens: num(t.cacheWriteTokens),
  units: num(t.units),
});
const shares = (v: unknown): Share[] => docs(v).map((s) => ({ key: str(s.key) || "other", cost: num(s.cost), share: num(s.share) }));
const tops = (v: unknown): TopItem[] => docs(v).map((x) => ({ kind: str(x.kind), id: str(x.id), title: str(x.title), requests: num(x.requests), cost: num(x.cost) }));

export function parseSummary(answer: unknown): UsageSummary {
  const a = isPlainObject(answer) ? answer : {};
  const range = isPlainObject(a.range) ? a.range : {};
  const top = isPlainObject(a.top) ? a.top : {};
  return {
    currency: str(a.currency) || "CAD",
    range: { key: str(range.key), from: str(range.from), to: str(range.to) },
    totals: totalsOf(isPlainObject(a.totals) ? a.totals : {}),
    previous: { cost: num(isPlainObject(a.previous) ? a.previous.cost : 0) },
    daily: docs(a.daily).map((d) => ({ date: str(d.date), cost: num(d.cost), requests: num(d.requests) })),
    byCategory: shares(a.byCategory),
    byTier: shares(a.byTier),
    top: { chats: tops(top.chats), automations: tops(top.automations) },
    unmetered: Array.isArray(a.unmetered) ? a.unmetered.filter((k): k is string => typeof k === "string") : [],
    syncedAt: str(a.syncedAt) || null,
    members: Array.isArray(a.members)
      ? docs(a.members).map((m) => ({ userId: str(m.userId), name: str(m.name), email: str(m.email), kind: str(m.kind), role: str(m.role), cost: num(m.cost), share: num(m.share) }))
      : null,
  };
}

export interface UsageLine {
  date: string;
  userId: string;
  category: string;
  tier: string;
  ref: { kind: string; title: string } | null;
  requests: number;
  inputTokens: number;
  outputTokens: number;
  cacheReadTokens: number;
  cacheWriteTokens: number;
  units: number;
  cost: number;
}
export interface LinePage {
  items: UsageLine[];
  currency: string;
  nextCursor: string | null;
}

export function parseLines(answer: unknown): LinePage {
  const a = isPlainObject(answer) ? answer : {};
  return {
    items: docs(a.items).map((l) => ({
      date: str(l.date),
      userId: str(l.userId),
      category: str(l.category) || "other",
      tier: str(l.tier) || "other",
      ref: isPlainObject(l.ref) ? { kind: str(l.ref.kind), title: str(l.ref.title) } : null,
      requests: num(l.requests),
      inputTokens: num(l.inputTokens),
      outputTokens: num(l.outputTokens),
      cacheReadTokens: num(l.cacheReadTokens),
      cacheWriteTokens: num(l.cacheWriteTokens),
      units: num(l.units),
      cost: num(l.cost),
    })),
    currency: str(a.currency) || "CAD",
    nextCursor: str(a.nextCursor) || null,
  };
}

/** The input side counts cached reads and writes; all tokens add the output. */
export function usageTotals(t: Partial<Pick<UsageTotals, "inputTokens" | "outputTokens" | "cacheReadTokens" | "cacheWriteTokens">>) {
  const input = num(t.inputTokens) + num(t.cacheReadTokens) + num(t.cacheWriteTokens);
  return { input, all: input + num(t.outputTokens) };
}

// ---- numbers -------------------------------------------------------------------------------

/** Two decimals, or up to three for amounts strictly between 0 and 1. */
export function formatCost(amount: number, currency: string, locale?: string): string {
  const small = amount > 0 && amount < 1;
  const digits = { minimumFractionDigits: 2, maximumFractionDigits: small ? 3 : 2 };
  try {
    return new Intl.NumberFormat(locale, { style: "currency", currency, ...digits }).format(amount);
  } catch {
    const fixed = amount.toFixed(small ? 3 : 2).replace(/(\.\d\d)0$/, "$1");
    return `${fixed} ${currency}`;
  }
}

export function formatCount(n: number, locale?: string): string {
  try {
    return new Intl.NumberFormat(locale, { notation: "compact", maximumFractionDigits: 1 }).format(n);
  } catch {
    return String(n);
  }
}

export type Change = { kind: "none" } | { kind: "up" | "down"; pct: number } | { kind: "same" };

export function costChange(cost: number, previous: number): Change {
  if (!(previous > 0)) return { kind: "none" };
  const pct = Math.round(((cost - previous) / previous) * 100);
  if (pct === 0) return { kind: "same" };
  return { kind: pct > 0 ? "up" : "down", pct: Math.abs(pct) };
}

// ---- the cost-per-day chart ----------------------------------------------------------------

export const CHART_W = 640;
export const CHART_H = 133;
export const BASELINE = 132;
export const BAR_MAX = 114;
export const MID_LINE = 66;

/** The smallest of 1, 2, 2.5, 5 and 10 times the power of ten at or below `max` that reaches it. */
export function scaleTop(max: number): number {
  if (!(max > 0)) return 1;
  let power = 10 ** Math.floor(Math.log10(max));
  if (power * 10 <= max) power *= 10;
  for (const m of [1, 2, 2.5, 5, 10]) {
    const top = Number((m * power).toPrecision(12));
    if (top >= max) return top;
  }
  return Number((10 * power).toPrecision(12));
}

export const barGap = (days: number): number => (days > 60 ? 1 : 2);

export interface Bar {
  index: number;
  x: number;
  width: number;
  /** Absent for a day without cost. */
  height: number | null;
  radius: number;
  slotX: number;
  slotWidth: number;
}

export function chartBars(daily: readonly { cost: number }[], top: number): Bar[] {
  const days = daily.length;
  if (!days) return [];
  const gap = barGap(days);
  const slot = Math.max(1, (CHART_W - gap * (days - 1)) / days);
  const width = Math.min(slot, 20);
  return daily.map((d, i) => {
    const slotX = i * (slot + gap);
    const height = d.cost > 0 ? Math.max(3, (d.cost / top) * BAR_MAX) : null;
    return { index: i, slotX, slotWidth: slot, x: slotX + (slot - width) / 2, width, height, radius: height === null ? 0 : Math.min(4, width / 2, height / 2) };
  });
}

/** A bar standing on the baseline with rounded top corners. */
export function barPath(b: Bar): string {
  if (b.height === null) return "";
  const { x, width: w, height: h, radius: r } = b;
  const y = BASELINE - h;
  return `M${x},${BASELINE}V${y + r}Q${x},${y} ${x + r},${y}H${x + w - r}Q${x + w},${y} ${x + w},${y + r}V${BASELINE}Z`;
}

/** A day as a short month and day, read in UTC at noon so no time zone moves it. */
export function dayText(date: string, locale?: string): string {
  const at = new Date(`${date}T12:00:00Z`);
  if (Number.isNaN(at.getTime())) return date;
  return new Intl.DateTimeFormat(locale, { month: "short", day: "numeric", timeZone: "UTC" }).format(at);
}

// ---- lines, table and CSV -----------------------------------------------------------------

export interface ItemWords {
  helpersIn: (title: string) => string;
  helpers: string;
  untitledChat: string;
  automation: string;
}

/** What a line's "Chat or automation" column says. */
export function itemLabel(line: Pick<UsageLine, "ref">, w: ItemWords): string {
  const ref = line.ref;
  if (!ref) return "—";
  const title = ref.title.trim();
  if (ref.kind === "helpers") return title ? w.helpersIn(title) : w.helpers;
  if (ref.kind === "chat") return title || w.untitledChat;
  if (ref.kind === "automation") return title || w.automation;
  return "—";
}

export const PAGE_LINES = 100;
export const EXPORT_PAGE = 1_000;
export const EXPORT_CAP = 20_000;

/**
 * Every line by cursor, in pages of 1,000, stopping once 20,000 were collected; `capped` says
 * lines were left behind, so a cut file is never taken for the whole.
 */
export async function collectLines(fetchPage: (cursor: string | null, limit: number) => Promise<LinePage>): Promise<{ lines: UsageLine[]; currency: string; capped: boolean }> {
  const lines: UsageLine[] = [];
  let cursor: string | null = null;
  let currency = "CAD";
  for (;;) {
    const page = await fetchPage(cursor, EXPORT_PAGE);
    currency = page.currency;
    lines.push(...page.items);
    cursor = page.nextCursor;
    if (!cursor) return { lines, currency, capped: false };
    if (lines.length >= EXPORT_CAP) return { lines: lines.slice(0, EXPORT_CAP), currency, capped: true };
  }
}

export interface CsvWords extends ItemWords {
  head: { date: string; person: string; kind: string; item: string; model: string; requests: string; input: string; output: string; cacheRead: string; cacheWrite: string; images: string; cost: string };
  category: (key: string) => string;
  tier: (key: string) => string;
  person: (userId: string) => string;
}

/** The file's text, starting with a byte-order mark, rows ended by CR LF. */
export function usageCsv(lines: readonly UsageLine[], currency: string, withPerson: boolean, w: CsvWords): string {
  const h = w.head;
  const head = [h.date, ...(withPerson ? [h.person] : []), h.kind, h.item, h.model, h.requests, h.input, h.output, h.cacheRead, h.cacheWrite, h.images, `${h.cost} (${currency})`];
  const rows = lines.map((l) => [
    l.date,
    ...(withPerson ? [w.person(l.userId)] : []),
    w.category(l.category),
    itemLabel(l, w),
    w.tier(l.tier),
    l.requests,
    l.inputTokens,
    l.outputTokens,
    l.cacheReadTokens,
    l.cacheWriteTokens,
    l.units,
    l.cost.toFixed(4),
  ]);
  return "\uFEFF" + [head, ...rows].map(csvRow).join("\r\n") + "\r\n";
}

export function usageFileName(range: string, scope: { member?: string | null; organisation?: boolean }): string {
  const who = scope.member
    ? "-" + scope.member.replace(/[^\p{L}\p{N}]+/gu, "-").toLowerCase()
    : scope.organisation
      ? "-organization"
      : "";
  return `quarn-usage${who}-${range}.csv`;
}
