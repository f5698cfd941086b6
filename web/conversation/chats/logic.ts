// The chat list's rules without a view: date groups, local matching, search snippets, the view
// choice kept per user, the rename error texts and the transcript cache.

import type { ChatListEntry } from "../../core/client";
import { chatTitle } from "../helpers/chats";

export type DateGroup = "pinned" | "today" | "yesterday" | "week" | "older";
export const DATE_GROUPS: readonly DateGroup[] = ["pinned", "today", "yesterday", "week", "older"];

/** A time in milliseconds: above 1e12 it already is; a text is parsed as a date. */
export function toMs(value: unknown): number | null {
  if (typeof value === "number" && Number.isFinite(value)) return value > 1_000_000_000_000 ? value : value * 1000;
  if (typeof value === "string" && value.trim() !== "") {
    const n = Date.parse(value);
    return Number.isNaN(n) ? null : n;
  }
  return null;
}

export const isPinned = (e: ChatListEntry) => e.pinned === true || e.pinned === 1;

const chatTime = (e: ChatListEntry) => toMs(e.last_active) ?? toMs(e.started_at) ?? 0;

/** The date group of a time against local midnights. */
export function dateGroupOf(ms: number, now: number): Exclude<DateGroup, "pinned"> {
  const midnight = new Date(now);
  midnight.setHours(0, 0, 0, 0);
  const day = (back: number) => {
    const d = new Date(midnight);
    d.setDate(d.getDate() - back);
    return d.getTime();
  };
  if (ms >= day(0)) return "today";
  if (ms >= day(1)) return "yesterday";
  if (ms >= day(7)) return "week";
  return "older";
}

/** Pinned chats first, then the date groups newest first; ties keep the list's order. */
export function groupByDate(list: readonly ChatListEntry[], now: number): { group: DateGroup; chats: ChatListEntry[] }[] {
  const sorted = list.map((e, i) => ({ e, i })).sort((a, b) => chatTime(b.e) - chatTime(a.e) || a.i - b.i).map(({ e }) => e);
  const out = new Map<DateGroup, ChatListEntry[]>();
  for (const e of sorted) {
    const g = isPinned(e) ? "pinned" : dateGroupOf(chatTime(e), now);
    out.set(g, [...(out.get(g) ?? []), e]);
  }
  return DATE_GROUPS.filter((g) => out.has(g)).map((group) => ({ group, chats: out.get(group)! }));
}

/** Lower case without accents, so "Café" finds "cafe". */
export const fold = (s: string) => s.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();

/** Every word of the query occurs in the title or the preview. */
export function matchesLocally(e: ChatListEntry, query: string): boolean {
  const words = fold(query).split(/\s+/).filter(Boolean);
  const hay = fold(`${chatTitle(e)} ${typeof e.preview === "string" ? e.preview : ""}`);
  return words.every((w) => hay.includes(w));
}

/** A snippet split at its ">>>" and "<<<" markers; the marked parts are highlights. Text only, never markup. */
export function snippetParts(snippet: string): { text: string; hit: boolean }[] {
  const parts: { text: string; hit: boolean }[] = [];
  let rest = snippet;
  while (rest !== "") {
    const open = rest.indexOf(">>>");
    if (open < 0) break;
    const close = rest.indexOf("<<<", open + 3);
    if (close < 0) break;
    if (open > 0) parts.push({ text: rest.slice(0, open), hit: false });
    if (close > open + 3) parts.push({ text: rest.slice(open + 3, close), hit: true });
    rest = rest.slice(close + 3);
  }
  if (rest !== "") parts.push({ text: rest, hit: false });
  return parts;
}

// ---- the view choice, per user ------------------------------------------------------------

export interface ChatListView {
  filter: string;
  group: "date" | "device" | "workspace";
}

export const DEFAULT_VIEW: ChatListView = { filter: "all", group: "date" };
const viewKey = (userId: string) => "quarn:chats:view:" + userId;

export function readView(store: Storage | null, userId: string): ChatListView {
  try {
    const v = JSON.parse(store?.getItem(viewKey(userId)) ?? "null") as Partial<ChatListView> | null;
    if (!v || typeof v.filter !== "string" || v.filter === "" || !["date", "device", "workspace"].includes(v.group as string)) return { ...DEFAULT_VIEW };
    return { filter: v.filter, group: v.group as ChatListView["group"] };
  } catch {
    return { ...DEFAULT_VIEW };
  }
}

export function saveView(store: Storage | null, userId: string, view: ChatListView): void {
  try {
    store?.setItem(viewKey(userId), JSON.stringify(view));
  } catch {
    // A full or refused storage only forgets the choice.
  }
}

// ---- rename -------------------------------------------------------------------------------

export const TITLE_MAX = 100;
export type RenameErrorKind = "duplicate" | "tooLong" | "other";

/** Sorts a rename failure by its message's text. */
export function renameErrorKind(err: unknown): RenameErrorKind {
  const message = err instanceof Error ? err.message : typeof err === "string" ? err : "";
  if (/already in use|already exists|duplicate/i.test(message)) return "duplicate";
  if (/too long|max\D{0,20}\d+/i.test(message)) return "tooLong";
  return "other";
}

/** The title to save, or null when nothing should happen (blank or unchanged). */
export function renameTitle(typed: string, current: string): string | null {
  const title = [...typed.trim()].slice(0, TITLE_MAX).join("");
  return title === "" || title === current ? null : title;
}

// ---- the transcript cache -----------------------------------------------------------------

export const CACHE_MAX = 24;

/** The last rows built for recent chats, per user; the least recently used goes first. */
export class TranscriptCache<R> {
  private readonly map = new Map<string, R>();
  constructor(private readonly max = CACHE_MAX) {}
  private static key = (userId: string, chatId: string) => `${userId}\u0000${chatId}`;
  get(userId: string, chatId: string): R | undefined {
    const key = TranscriptCache.key(userId, chatId);
    const rows = this.map.get(key);
    if (rows === undefined) return undefined;
    this.map.delete(key);
    this.map.set(key, rows);
    return rows;
  }
  set(userId: string, chatId: string, rows: R): void {
    const key = TranscriptCache.key(userId, chatId);
    this.map.delete(key);
    this.map.set(key, rows);
    while (this.map.size > this.max) this.map.delete(this.map.keys().next().value as string);
  }
  drop(userId: string, chatId: string): void {
    this.map.delete(TranscriptCache.key(userId, chatId));
  }
  get size(): number {
    return this.map.size;
  }
}
