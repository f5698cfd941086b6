// What the activity page lists: today's chats, today's memory and the account's lines as one list,
// newest first; identical account lines in a row merged into one row; the filters on offer and
// the search over what each item says.

import type { AccountLine, Area } from "./log";
import { AREAS } from "./log";
import type { ChatWork, MemoryCounts } from "./work";

export type Filter = "all" | "work" | Area;

export type Item =
  | { kind: "chat"; key: string; at: number; chat: ChatWork; summary: string }
  | { kind: "memory"; key: string; at: number; counts: MemoryCounts; text: string }
  | { kind: "line"; key: string; at: number; line: AccountLine; times: number[]; count: number };

const sameRow = (a: AccountLine, b: AccountLine): boolean =>
  !a.checkDevices &&
  !b.checkDevices &&
  a.area === b.area &&
  a.text === b.text &&
  a.flag === b.flag &&
  a.byQuarn === b.byQuarn &&
  a.sub.length === b.sub.length &&
  a.sub.every((s, i) => s === b.sub[i]);

/** Account lines as rows: a run of identical lines (none offering the device check) is one row. */
export function mergeLines(lines: readonly AccountLine[]): Extract<Item, { kind: "line" }>[] {
  const rows: Extract<Item, { kind: "line" }>[] = [];
  for (const line of lines) {
    const last = rows[rows.length - 1];
    if (last && sameRow(last.line, line)) {
      last.times.push(line.at);
      last.count++;
    } else rows.push({ kind: "line", key: line.key, at: line.at, line, times: [line.at], count: 1 });
  }
  return rows;
}

/** The filters shown: all, the assistant's work when there is some, and each area with lines. */
export function filtersFor(items: readonly Item[]): Filter[] {
  const out: Filter[] = ["all"];
  if (items.some((i) => i.kind !== "line")) out.push("work");
  for (const area of AREAS) if (items.some((i) => i.kind === "line" && i.line.area === area)) out.push(area);
  return out;
}

export const SEARCH_FROM = 8;

export function itemText(item: Item): string {
  if (item.kind === "chat") return `${item.chat.title ?? ""} ${item.summary}`;
  if (item.kind === "memory") return item.text;
  return [item.line.text, ...item.line.sub].join(" ");
}

export function visibleItems(items: readonly Item[], filter: Filter, query: string, locale: string): Item[] {
  const q = query.trim().toLocaleLowerCase(locale);
  return items.filter((item) => {
    if (filter === "work" && item.kind === "line") return false;
    if (filter !== "all" && filter !== "work" && (item.kind !== "line" || item.line.area !== filter)) return false;
    return q === "" || itemText(item).toLocaleLowerCase(locale).includes(q);
  });
}

/** The first two distinct verbs, the rest counted: "Read a file, searched the web +2 more". */
export function verbSummary(verbs: readonly string[], locale: string): { shown: string; more: number } {
  const distinct = [...new Set(verbs)];
  const lower = locale.toLowerCase().startsWith("en");
  const shown = distinct.slice(0, 2).map((v, i) => (i > 0 && lower ? v.charAt(0).toLocaleLowerCase(locale) + v.slice(1) : v));
  return { shown: shown.join(", "), more: Math.max(0, distinct.length - 2) };
}
