// What the files area knows of a file: its record as the instance sends it, its kind and the
// words a search finds it by, the library's filters and sorts, and the day groups of the list.

import { FILE_ID_SOURCE, fileIdsInText, fileKind, type FileKind } from "../core/files";
import { formatBytes } from "../core/format";
import { parseFileRef } from "../content/markdown/refs";

export { parseFileRef, fileIdsInText };
/** A file's size as the client shows it ("512 B", "1.5 KB", "12 MB"). */
export const formatSize = formatBytes;

export const FILE_KINDS: readonly FileKind[] = [
  "image",
  "pdf",
  "document",
  "spreadsheet",
  "presentation",
  "audio",
  "video",
  "archive",
  "model3d",
  "text",
  "code",
  "data",
  "font",
  "other",
];

/** English words a search finds each kind by, beside its label. */
const KIND_WORDS: Readonly<Record<FileKind, string>> = {
  image: "image photo picture",
  pdf: "pdf",
  document: "document doc",
  spreadsheet: "spreadsheet sheet table",
  presentation: "presentation slides deck",
  audio: "audio sound music",
  video: "video movie",
  archive: "archive zip",
  model3d: "3d model",
  text: "text",
  code: "code",
  data: "data",
  font: "font",
  other: "file",
};

export interface FileRecord {
  id: string;
  name: string;
  mime: string | null;
  size: number | null;
  kind: FileKind;
  direction: "in" | "out";
  createdAt: string;
  /** Milliseconds of `createdAt` (NaN when unreadable). */
  at: number;
  sessionId: string | null;
  restorableUntil: string | null;
}

const KIND_SET = new Set<string>(FILE_KINDS);

/** The file's kind: the one the instance names, else by extension and media type. */
export function kindOfFile(name: string, mime: string | null, given?: unknown): FileKind {
  return typeof given === "string" && KIND_SET.has(given) ? (given as FileKind) : fileKind(name, mime);
}

/** A file record from the instance's answer; null when it has no usable id or name. */
export function parseFileRecord(raw: unknown): FileRecord | null {
  if (!raw || typeof raw !== "object") return null;
  const r = raw as Record<string, unknown>;
  if (typeof r.id !== "string" || r.id === "" || typeof r.name !== "string") return null;
  const mime = typeof r.mime === "string" && r.mime !== "" ? r.mime : null;
  const createdAt = typeof r.createdAt === "string" ? r.createdAt : "";
  return {
    id: r.id,
    name: r.name,
    mime,
    size: typeof r.size === "number" && Number.isFinite(r.size) ? r.size : null,
    kind: kindOfFile(r.name, mime, r.kind),
    direction: r.direction === "out" ? "out" : "in",
    createdAt,
    at: Date.parse(createdAt),
    sessionId: typeof r.sessionId === "string" && r.sessionId !== "" ? r.sessionId : null,
    restorableUntil: typeof r.restorableUntil === "string" ? r.restorableUntil : null,
  };
}

// ---- references in text -----------------------------------------------------------------------


// ---- search -------------------------------------------------------------------------------------

export const QUERY_MAX = 200;

/** Lower case without accents; "ß" as "ss" and a final sigma as sigma. */
export function foldText(text: string): string {
  return text.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase().replace(/ß/g, "ss").replace(/ς/g, "σ");
}

/** The words of a query (its first 200 characters), folded. */
export function fileQueryWords(query: string): string[] {
  return foldText([...query].slice(0, QUERY_MAX).join("")).split(/\s+/).filter(Boolean);
}

/** Whether every word occurs in the file's name, or in its kind's words or label. */
export function matchesFileQuery(file: { name: string; kind: FileKind }, words: readonly string[], kindLabel = ""): boolean {
  if (words.length === 0) return true;
  const hay = foldText(`${file.name}\n${KIND_WORDS[file.kind]}\n${kindLabel}`);
  return words.every((w) => hay.includes(w));
}

// ---- filters and sorts -------------------------------------------------------------------------

export const LIBRARY_FILTERS = ["all", "images", "documents", "quarn", "uploaded"] as const;
export type LibraryFilter = (typeof LIBRARY_FILTERS)[number];
export const TYPE_FILTERS = ["all", "image", "pdf", "document", "spreadsheet", "presentation", "media", "other"] as const;
export type TypeFilter = (typeof TYPE_FILTERS)[number];
export const SORTS = ["newest", "oldest", "name", "size"] as const;
export type FileSort = (typeof SORTS)[number];

const DOCS: readonly FileKind[] = ["pdf", "document", "spreadsheet", "presentation", "text"];
const NAMED: readonly FileKind[] = ["image", "pdf", "document", "spreadsheet", "presentation", "audio", "video"];

export interface FilterQuery {
  /** The kinds asked for; null for any. */
  kinds: FileKind[] | null;
  direction: "in" | "out" | null;
}

/** What the chip and the type choice ask of the list: kinds (intersected) and a direction. */
export function filterQuery(chip: LibraryFilter, type: TypeFilter): FilterQuery {
  const byChip: FileKind[] | null = chip === "images" ? ["image"] : chip === "documents" ? [...DOCS] : null;
  const byType: FileKind[] | null =
    type === "all" ? null : type === "media" ? ["audio", "video"] : type === "other" ? FILE_KINDS.filter((k) => !NAMED.includes(k)) : [type];
  const kinds = byChip && byType ? byChip.filter((k) => byType.includes(k)) : (byChip ?? byType);
  return { kinds, direction: chip === "quarn" ? "out" : chip === "uploaded" ? "in" : null };
}

/** The key of a filter combination, each with its own paging cursor. */
export function cursorKey(q: FilterQuery, words: readonly string[]): string {
  return `${q.direction ?? "*"}|${q.kinds ? [...q.kinds].sort().join(",") : "*"}|${words.join(" ")}`;
}

/** Whether a file passes the combination (the local filtering shown before the fetch lands). */
export function passes(file: FileRecord, q: FilterQuery, words: readonly string[], label = ""): boolean {
  if (q.direction && file.direction !== q.direction) return false;
  if (q.kinds && !q.kinds.includes(file.kind)) return false;
  return matchesFileQuery(file, words, label);
}

/** Files merged by id (the later copy wins), newest first. */
export function mergeFiles(known: readonly FileRecord[], more: readonly FileRecord[]): FileRecord[] {
  const byId = new Map(known.map((f) => [f.id, f]));
  for (const f of more) byId.set(f.id, f);
  return sortFiles([...byId.values()], "newest");
}

/**
 * A combination's first page read afresh: the known files it covers (they pass the combination
 * and sort no later than its last file, or every one when the page was the whole list) and no
 * longer holds were deleted meanwhile and go; the rest merge as usual.
 */
export function refreshFiles(known: readonly FileRecord[], got: readonly FileRecord[], q: FilterQuery, words: readonly string[], whole: boolean): FileRecord[] {
  const last = got[got.length - 1];
  const held = new Set(got.map((f) => f.id));
  const covered = (f: FileRecord) => passes(f, q, words) && (whole || (last !== undefined && byDate(f, last) <= 0));
  return mergeFiles(
    known.filter((f) => held.has(f.id) || !covered(f)),
    got,
  );
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });
const byDate = (a: FileRecord, b: FileRecord) => (b.at || 0) - (a.at || 0) || (a.id < b.id ? 1 : a.id > b.id ? -1 : 0);

export function sortFiles(files: readonly FileRecord[], sort: FileSort): FileRecord[] {
  const list = [...files];
  if (sort === "name") return list.sort((a, b) => collator.compare(a.name, b.name) || byDate(a, b));
  if (sort === "size") return list.sort((a, b) => (b.size ?? -1) - (a.size ?? -1) || byDate(a, b));
  list.sort(byDate);
  return sort === "oldest" ? list.reverse() : list;
}

// ---- day groups ----------------------------------------------------------------------------------

export type DayGroup = { kind: "today" | "yesterday" | "week" } | { kind: "month"; year: number; month: number };

const dayFormats = new Map<string, Intl.DateTimeFormat>();

/** The calendar day (as a day number) of an instant in a time zone. */
function dayNumber(ms: number, timeZone: string): number {
  let format = dayFormats.get(timeZone);
  if (!format) dayFormats.set(timeZone, (format = new Intl.DateTimeFormat("en-CA", { timeZone, year: "numeric", month: "2-digit", day: "2-digit" })));
  const parts = format.formatToParts(ms);
  const get = (t: string) => Number(parts.find((p) => p.type === t)?.value);
  return Date.UTC(get("year"), get("month") - 1, get("day")) / 86_400_000;
}

/** Where a file made at `ms` falls relative to `now`, days counted in the user's time zone. */
export function dayGroup(ms: number, now: number, timeZone: string): DayGroup {
  const days = dayNumber(now, timeZone) - dayNumber(ms, timeZone);
  if (days <= 0) return { kind: "today" };
  if (days === 1) return { kind: "yesterday" };
  if (days <= 7) return { kind: "week" };
  const d = new Date(dayNumber(ms, timeZone) * 86_400_000);
  return { kind: "month", year: d.getUTCFullYear(), month: d.getUTCMonth() };
}

const groupKey = (g: DayGroup) => (g.kind === "month" ? `m${g.year}-${g.month}` : g.kind);

/** Files (sorted newest first) in their day groups; for "oldest" the groups and items reversed. */
export function groupByDay(files: readonly FileRecord[], now: number, timeZone: string, oldest = false): { key: string; group: DayGroup; files: FileRecord[] }[] {
  const groups: { key: string; group: DayGroup; files: FileRecord[] }[] = [];
  for (const f of sortFiles(files, "newest")) {
    const group = dayGroup(Number.isNaN(f.at) ? now : f.at, now, timeZone);
    const key = groupKey(group);
    const last = groups[groups.length - 1];
    if (last?.key === key) last.files.push(f);
    else groups.push({ key, group, files: [f] });
  }
  if (!oldest) return groups;
  return groups.reverse().map((g) => ({ ...g, files: g.files.reverse() }));
}

// ---- the tray under a message -----------------------------------------------------------------------

export const TRAY_MAX = 24;

// Linear in the text: a name holds no "[" (so a run of "[" is scanned once, not once per "["),
// and the spaces between links belong to one place only (two there would backtrack exponentially).
const LINKED = new RegExp(`\\[([^[\\]\\n]*)\\]\\(\\s*<?ambrel-file:(${FILE_ID_SOURCE})[^)\\n]*\\)`, "g");
const ONLY_LINKS = new RegExp(`^\\s*(?:\\[[^[\\]\\n]*\\]\\(\\s*<?ambrel-file:${FILE_ID_SOURCE}[^)\\n]*\\)\\s*)+$`);

/** The names a text gives its file links ("[report.pdf](ambrel-file:…)"). */
export function linkedNames(text: string): Map<string, string> {
  const names = new Map<string, string>();
  for (const m of text.matchAll(LINKED)) if (m[1]!.trim() && !names.has(m[2]!)) names.set(m[2]!, m[1]!.trim());
  return names;
}

/**
 * The files the tray under a message lists (at most 24): none when the text names only one, or
 * when every one is already a link on a line of nothing but file links (shown as cards).
 */
export function trayFiles(text: string | null | undefined): string[] {
  const ids = fileIdsInText(text);
  if (ids.length < 2) return [];
  const carded = new Set<string>();
  // A line (or list item) of nothing but file links already shows them as cards.
  for (const line of (text ?? "").split("\n")) {
    const bare = line.replace(/^\s*(?:[-*+]|\d{1,3}[.)])\s+/, "");
    if (ONLY_LINKS.test(bare)) for (const id of fileIdsInText(bare)) carded.add(id);
  }
  if (ids.every((id) => carded.has(id))) return [];
  return ids.slice(0, TRAY_MAX);
}
