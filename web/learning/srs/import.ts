// Cards from text other tools export: Quizlet's copy of a set, Anki's text export and CSV. The
// result is plain text for Markdown faces: Anki's HTML is read as a string, never parsed into the
// page, and its entities are decoded once, last, so markup written as text stays text.

export interface ImportedCard {
  kind: "basic";
  front_md: string;
  back_md: string;
  tags?: string[];
}

/** Lines skipped, and what they lacked: Quizlet lines, Anki notes or CSV rows. */
export interface ImportWarning {
  unit: "line" | "note" | "row";
  count: number;
}

export interface ImportResult {
  cards: ImportedCard[];
  skipped: number;
  warnings: ImportWarning[];
}

export type ImportFormat = "quizlet" | "anki" | "csv";
export const IMPORT_FORMATS: readonly ImportFormat[] = ["quizlet", "anki", "csv"];

/** Rows of fields; quoted fields may hold the separator, line breaks and "" for a quote. */
export function parseDelimited(text: string, separator: string): string[][] {
  const src = text.startsWith("\uFEFF") ? text.slice(1) : text;
  const sep = separator || ",";
  const rows: string[][] = [];
  let row: string[] = [];
  let field = "";
  let i = 0;
  let fieldStart = true;
  const endField = () => {
    row.push(field);
    field = "";
    fieldStart = true;
  };
  const endRow = () => {
    endField();
    rows.push(row);
    row = [];
  };
  while (i < src.length) {
    const c = src[i]!;
    if (fieldStart && c === '"') {
      i++;
      fieldStart = false;
      for (;;) {
        if (i >= src.length) break;
        if (src[i] === '"') {
          if (src[i + 1] === '"') {
            field += '"';
            i += 2;
            continue;
          }
          i++;
          break;
        }
        field += src[i++];
      }
      continue;
    }
    fieldStart = false;
    if (src.startsWith(sep, i)) {
      endField();
      i += sep.length;
    } else if (c === "\r" || c === "\n") {
      endRow();
      i += c === "\r" && src[i + 1] === "\n" ? 2 : 1;
    } else {
      field += c;
      i++;
    }
  }
  if (field !== "" || row.length > 0) endRow();
  return rows;
}

const ENTITIES: Record<string, string> = { nbsp: " ", amp: "&", lt: "<", gt: ">", quot: '"', apos: "'" };

function decodeEntity(whole: string, name: string): string {
  if (name[0] === "#") {
    const code = name[1] === "x" || name[1] === "X" ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
    return Number.isInteger(code) && code > 0 && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff) ? String.fromCodePoint(code) : whole;
  }
  return ENTITIES[name] ?? whole;
}

/** Anki field HTML as text: breaks kept as line breaks, tags dropped, entities decoded once. */
export function htmlToText(html: string): string {
  return html
    .replace(/<br\s*\/?>|<\/(?:div|p|li)\s*>/gi, "\n")
    .replace(/<[^>]*>/g, "")
    .replace(/&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[a-zA-Z]+);/g, decodeEntity)
    .replace(/\r\n?/g, "\n")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
}

const NAMED: Record<string, string> = { tab: "\t", comma: ",", newline: "\n", semicolon: ";", space: " ", pipe: "|", colon: ":" };

/** A separator given by name or as a literal with \t and \n escapes. */
export function separatorOf(given: string | undefined | null, names: readonly string[] = Object.keys(NAMED)): string | null {
  if (given === undefined || given === null || given === "") return null;
  const key = given.trim().toLowerCase();
  if (names.includes(key)) return NAMED[key]!;
  return given.replace(/\\t/g, "\t").replace(/\\n/g, "\n");
}

const card = (front: string, back: string, tags?: string[]): ImportedCard => (tags && tags.length ? { kind: "basic", front_md: front, back_md: back, tags } : { kind: "basic", front_md: front, back_md: back });
const warn = (unit: ImportWarning["unit"], count: number): ImportWarning[] => (count > 0 ? [{ unit, count }] : []);

/** Quizlet's export: a term and its definition per line (or per ";" on one line). */
export function parseQuizlet(text: string, cardSeparator?: string, termSeparator?: string): ImportResult {
  const src = text.replace(/\r\n?/g, "\n").trim();
  const cardSep = separatorOf(cardSeparator, ["tab", "comma", "newline", "semicolon"]) ?? (!src.includes("\n") && src.includes(";") ? ";" : "\n");
  const parts = src.split(cardSep).filter((p) => p.trim() !== "");
  const termSep = separatorOf(termSeparator, ["tab", "comma", "newline", "semicolon"]) ?? (src.includes("\t") ? "\t" : parts.length > 0 && parts.every((p) => p.includes(" - ")) ? " - " : ",");
  const cards: ImportedCard[] = [];
  let skipped = 0;
  for (const part of parts) {
    const at = part.indexOf(termSep);
    const term = at > 0 ? part.slice(0, at).trim() : "";
    const definition = at > 0 ? part.slice(at + termSep.length).trim() : "";
    if (!term || !definition) skipped++;
    else cards.push(card(term, definition));
  }
  return { cards, skipped, warnings: warn("line", skipped) };
}

/** Anki's text export: "#key:value" header lines, then a note per row. */
export function parseAnki(text: string): ImportResult {
  const lines = text.replace(/^\uFEFF/, "").split(/\r\n|\r|\n/);
  let separator = "\t";
  let tagsColumn = 0;
  let html = true;
  let at = 0;
  for (; at < lines.length; at++) {
    const m = /^#([^:]+):(.*)$/.exec(lines[at]!);
    if (!m) break;
    const key = m[1]!.trim().toLowerCase();
    const value = m[2]!.trim();
    if (key === "separator") separator = separatorOf(value, ["tab", "comma", "semicolon", "space", "pipe", "colon"]) ?? "\t";
    else if (key === "tags column") tagsColumn = Math.max(0, Math.floor(Number(value)) || 0);
    else if (key === "html") html = value.toLowerCase() !== "false";
  }
  const rows = parseDelimited(lines.slice(at).join("\n"), separator);
  const clean = (s: string) => (html ? htmlToText(s) : s.trim());
  const cards: ImportedCard[] = [];
  let skipped = 0;
  for (const row of rows) {
    if (row.length < 2 || row[0]!.trim() === "") {
      if (row.some((f) => f.trim() !== "")) skipped++;
      continue;
    }
    const tags = tagsColumn > 0 && row[tagsColumn - 1] !== undefined ? row[tagsColumn - 1]!.split(/\s+/).filter(Boolean) : [];
    const fields = row.filter((_f, i) => i !== tagsColumn - 1);
    cards.push(card(clean(fields[0] ?? ""), clean(fields[1] ?? ""), tags));
  }
  return { cards, skipped, warnings: warn("note", skipped) };
}

const FRONT = ["front", "term", "question", "q"];
const BACK = ["back", "definition", "answer", "a"];

/** CSV with a front and back column, found by a header row or else the first two. */
export function cardsFromCsv(text: string, separator = ","): ImportResult {
  const rows = parseDelimited(text, separator).filter((r) => r.some((f) => f.trim() !== ""));
  const head = (rows[0] ?? []).map((f) => f.trim().toLowerCase());
  let front = head.findIndex((h) => FRONT.includes(h));
  let back = head.findIndex((h) => BACK.includes(h));
  let tags = -1;
  let body = rows;
  if (front >= 0 && back >= 0) {
    tags = head.indexOf("tags");
    body = rows.slice(1);
  } else [front, back] = [0, 1];
  const cards: ImportedCard[] = [];
  let skipped = 0;
  for (const row of body) {
    const f = (row[front] ?? "").trim();
    const b = (row[back] ?? "").trim();
    if (!f || !b) skipped++;
    else cards.push(card(f, b, tags >= 0 ? (row[tags] ?? "").split(/[\s,]+/).filter(Boolean) : undefined));
  }
  return { cards, skipped, warnings: warn("row", skipped) };
}

export function importCards(format: string, text: string, separator?: string): ImportResult {
  if (format === "anki") return parseAnki(text);
  if (format === "csv") return cardsFromCsv(text, separatorOf(separator) ?? ",");
  return parseQuizlet(text, separator);
}
