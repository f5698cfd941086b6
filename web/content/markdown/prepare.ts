// Text preparation before parsing: which lines are code or math, the math delimiters the
// parser does not know, dollar signs that are prices, page citations of a linked PDF, footnote
// and link definitions shared across blocks, and the cut into blocks that lets a streaming
// reply re-render only its last block (with an unfinished fence, formula or table closed for now).
import { findFences } from "../math";
import { baseName, mediaHref } from "./refs";

type Kind = "prose" | "fence" | "math";
interface Line {
  text: string;
  kind: Kind;
  /** Offset of the source line this came from. */
  at: number;
}

export interface PreparedBlock {
  /** The block's Markdown, with the shared definitions it uses appended. */
  text: string;
  /** Where the block starts in the prepared text. */
  at: number;
  /** Line (1-based, within `text`) of a fence closed only for now, while the reply streams. */
  openFenceLine: number | null;
  /** A code block too long to go through the Markdown parser: shown directly. */
  fence?: BigFence;
  /** A table too long to parse whole: its rows are parsed as they are shown. */
  table?: BigTable;
  /** Text built to stall the parser (thousands of unclosed delimiters or escapes): shown as plain text. */
  plain?: boolean;
  /** What drawing the block costs, in characters of plain text (see `lineCost`). */
  weight: number;
}

export interface BigFence {
  lang: string;
  meta: string;
  body: string;
  /** Still streaming: the fence has not closed yet. */
  open: boolean;
}

export interface BigTable {
  head: string;
  separator: string;
  rows: string[];
}

export interface Footnote {
  label: string;
  text: string;
  n: number;
}

export interface FigureMention {
  kind: "figure" | "table";
  n: number;
}

export interface Prepared {
  blocks: PreparedBlock[];
  /** Footnotes referenced in the text, in order of first reference. */
  footnotes: Footnote[];
  /** Footnote labels (lower case) → their numbers. */
  footnoteNumbers: ReadonlyMap<string, number>;
  /** What the text needs from the lazily loaded libraries. */
  needs: { code: boolean; math: boolean };
  /** Names of the platform files the reply links (link texts), by id. */
  fileNames: ReadonlyMap<string, string>;
  /** Something in the text reaches across blocks (link or footnote definitions, a cited PDF). */
  shared: boolean;
}

export interface PrepareOptions {
  streaming?: boolean;
  /** Documents: no product links are made (MEDIA lines, page citations). */
  document?: boolean;
  /** The whole reply this text belongs to (page citations look for its one PDF). */
  reply?: string | null;
}

// A link text holds no "[": a run of "[" is scanned once instead of once per "[".
const FILE_LINK_PDF = /\[([^[\]\n]*)\]\(\s*<?ambrel-file:(f_[a-z2-7]{20})[^)\n]*\)/g;

/** The link text of each platform file a reply links, by id (the first name wins). */
export function fileNames(reply: string): Map<string, string> {
  const names = new Map<string, string>();
  for (const m of reply.matchAll(FILE_LINK_PDF)) {
    const name = (m[1] as string).trim();
    if (name && !/^(?:pp?\.|pages?)\s/i.test(name) && !names.has(m[2] as string)) names.set(m[2] as string, name);
  }
  return names;
}

/** The one PDF a reply links (a link whose text ends in ".pdf"), else null. */
export function singlePdf(reply: string): string | null {
  const ids = new Set<string>();
  for (const m of reply.matchAll(FILE_LINK_PDF)) if (/\.pdf\s*$/i.test(m[1] as string)) ids.add(m[2] as string);
  return ids.size === 1 ? ([...ids][0] as string) : null;
}

const FIGURE = /\b(Figure|Fig\.?|Table)\s*(\d{1,4})\b/g;

/** Figure and table mentions of a reply, in order, each once. */
export function figureMentions(reply: string): FigureMention[] {
  const seen = new Set<string>();
  const out: FigureMention[] = [];
  for (const line of classify(reply)) {
    if (line.kind !== "prose") continue;
    for (const m of line.text.matchAll(FIGURE)) {
      const kind = m[1] === "Table" ? "table" : "figure";
      const n = Number(m[2]);
      if (!seen.has(`${kind}${n}`)) {
        seen.add(`${kind}${n}`);
        out.push({ kind, n });
      }
    }
  }
  return out;
}

// ---- lines ------------------------------------------------------------------------------------

function classify(text: string): Line[] {
  const fences = findFences(text);
  const lines: Line[] = [];
  let f = 0;
  let pos = 0;
  let inMath = false;
  for (const raw of text.split("\n")) {
    while (f < fences.length && fences[f]!.end <= pos && fences[f]!.complete) f++;
    const fence = fences[f];
    const inFence = fence !== undefined && pos >= fence.start && (pos < fence.end || !fence.complete);
    const t = raw.trim();
    const at = pos;
    if (inFence) lines.push({ text: raw, kind: "fence", at });
    else if (inMath) {
      if (t === "$$" || t === "\\]") {
        lines.push({ text: "$$", kind: "math", at });
        inMath = false;
      } else if (t.endsWith("$$") && !t.endsWith("\\$$")) {
        lines.push({ text: t.slice(0, -2), kind: "math", at }, { text: "$$", kind: "math", at });
        inMath = false;
      } else lines.push({ text: raw, kind: "math", at });
    } else if (t === "$$" || t === "\\[") {
      lines.push({ text: "$$", kind: "math", at });
      inMath = true;
    } else if (t.startsWith("$$") && t.indexOf("$$", 2) < 0) {
      // "$$ a = b" opening a formula that goes on below.
      lines.push({ text: "$$", kind: "math", at }, { text: t.slice(2), kind: "math", at });
      inMath = true;
    } else lines.push({ text: raw, kind: "prose", at });
    pos += raw.length + 1;
  }
  return lines;
}

// ---- math in prose ----------------------------------------------------------------------------

/** The end of a brace group opened at `open` (the index of "{"), or -1. */
function closeBrace(s: string, open: number): number {
  let depth = 0;
  for (let i = open; i < s.length; i++) {
    const c = s[i];
    if (c === "\\") i++;
    else if (c === "{") depth++;
    else if (c === "}" && --depth === 0) return i;
  }
  return -1;
}

/** Where a single "$" at `i` opens valid inline math, the index of its closing "$"; else -1. */
function inlineMathEnd(s: string, i: number): number {
  const next = s[i + 1];
  if (next === undefined || next === "$" || /[\s\d]/.test(next)) return -1;
  for (let j = i + 1; j < s.length; j++) {
    const c = s[j];
    if (c === "\\") {
      j++;
      continue;
    }
    if (c === "`") return -1;
    if (c === "$") return /\s/.test(s[j - 1] as string) || s[j + 1] === "$" ? -1 : j;
  }
  return -1;
}

/**
 * Math delimiters the parser knows: \( \) → $ $, \[ \] → $$ $$, \ce{} and \pu{} outside math
 * into display math (into `displays`, or inline where a line cannot be split); a lone "$" that
 * opens no valid inline math is escaped so prices stay text.
 * Answers the rewritten text and whether it holds math.
 */
function mathInSegment(s: string, guard: GuardState, displays: string[] | null): { text: string; math: boolean } {
  if (!s.includes("$") && !s.includes("\\")) return { text: guardInline(s, guard), math: false };
  let out = "";
  let math = false;
  // Text between formulas is guarded; formulas are left as written.
  const text = (t: string) => (out += guardInline(t, guard));
  let i = 0;
  const unclosed = new Set<string>();
  const special = /[$\\]/g;
  while (i < s.length) {
    special.lastIndex = i;
    const next = special.exec(s);
    if (!next) {
      text(s.slice(i));
      break;
    }
    text(s.slice(i, next.index));
    i = next.index;
    const two = s.slice(i, i + 2);
    if ((two === "\\(" && !unclosed.has("\\)")) || (two === "\\[" && !unclosed.has("\\]"))) {
      const closer = two === "\\(" ? "\\)" : "\\]";
      const end = s.indexOf(closer, i + 2);
      // None after here is none after any later opener either: a run of openers is searched once.
      if (end < 0) unclosed.add(closer);
      if (end > i + 2) {
        const body = s.slice(i + 2, end).trim();
        out += two === "\\(" ? `$${body}$` : `$$${body}$$`;
        math = true;
        i = end + 2;
        continue;
      }
    }
    if (two === "\\c" || two === "\\p") {
      const m = /^\\(ce|pu)\{/.exec(s.slice(i, i + 4));
      const end = m ? closeBrace(s, i + 3) : -1;
      if (end > 0) {
        const tex = s.slice(i, end + 1);
        // Chemistry stands as display math: a place-holder here, lines of its own in transform.
        out += displays ? `${SPLIT}${displays.push(tex) - 1}${SPLIT}` : `$${tex}$`;
        math = true;
        i = end + 1;
        continue;
      }
    }
    if (two[0] === "\\") {
      text(two);
      i += 2;
      continue;
    }
    if (two === "$$") {
      const end = s.indexOf("$$", i + 2);
      const stop = end < 0 ? s.length : end + 2;
      if (end > i + 2) out += s.slice(i, stop);
      else text(s.slice(i, stop));
      math ||= end > i + 2;
      i = stop;
      continue;
    }
    const end = inlineMathEnd(s, i);
    if (end > 0) {
      out += s.slice(i, end + 1);
      math = true;
      i = end + 1;
    } else {
      text("\\$");
      i++;
    }
  }
  return { text: out, math };
}

/** Splits a line into text outside code spans (even indices) and code spans (odd). */
function codeSpans(line: string): string[] {
  const parts: string[] = [];
  let at = 0;
  const re = /`+/g;
  let m: RegExpExecArray | null;
  while ((m = re.exec(line))) {
    const ticks = m[0];
    const close = line.indexOf(ticks, m.index + ticks.length);
    // A run must be closed by a run of the same length that is not part of a longer one.
    let end = close;
    while (end >= 0 && line[end + ticks.length] === "`") end = line.indexOf(ticks, end + ticks.length + 1);
    if (end < 0) continue;
    parts.push(line.slice(at, m.index), line.slice(m.index, end + ticks.length));
    at = end + ticks.length;
    re.lastIndex = at;
  }
  parts.push(line.slice(at));
  return parts;
}

const LINK_SPAN = /!?\[[^[\]\n]*\]\([^)\n]*\)|<[a-z][a-z0-9+.-]*:[^>\s]*>|https?:\/\/\S+/gi;
const PAGE_MENTION = /\b(pp?\.|pages?(?:\s+no\.)?)(\s*)(\d{1,4})\b/gi;

/** Page mentions outside links become citations of the reply's PDF. */
function citePages(s: string, pdf: string): string {
  let out = "";
  let at = 0;
  const cite = (t: string) =>
    t.replace(PAGE_MENTION, (all, _word: string, _space: string, n: string) => (Number(n) >= 1 ? `[${all}](ambrel-file:${pdf}#page=${Number(n)})` : all));
  for (const m of s.matchAll(LINK_SPAN)) {
    out += cite(s.slice(at, m.index)) + m[0];
    at = m.index + m[0].length;
  }
  return out + cite(s.slice(at));
}

const MEDIA_LINE = /^(\s*)MEDIA:\s*(\/\S(?:.*\S)?)\s*$/;
const ONE_FORMULA = /^\s*(?:\$\$(.+?)\$\$|\\\[(.+?)\\\])\s*$/;
const CHEM_LINE = /^\s*\\(?:ce|pu)\{.*\}\s*$/;
// Marks where a display formula was cut out of a line. NUL never reaches the parser as itself
// (it reads as U+FFFD), so the input's own NULs are turned into that first.
const SPLIT = "\u0000";
const SPLIT_AT = new RegExp(`${SPLIT}(\\d+)${SPLIT}`);
// Lines whose formulas stay inline: headings and table rows end at the line.
const NO_SPLIT = /^\s{0,3}(?:#{1,6}(?:\s|$)|\|)|\|/;
// A line's containers: quote markers and a list marker, whose width its continuation keeps.
const CONTAINER = /^((?:[ \t]*>[ \t]?)*)([ \t]*(?:(?:[-*+]|\d{1,9}[.)])[ \t]+)?)/;

/** A prose line with its display formulas on lines of their own, inside the same containers. */
function splitDisplays(line: Line, text: string, displays: string[]): Line[] {
  const m = CONTAINER.exec(text);
  const quote = m?.[1] ?? "";
  const lead = quote + (m?.[2] ?? "");
  const cont = quote + " ".repeat((m?.[2] ?? "").length);
  const parts = text.slice(lead.length).split(SPLIT_AT);
  const out: Line[] = [];
  let first = true;
  // Punctuation that followed a formula ends the formula, as in print, not the next line.
  for (let i = 2; i < parts.length; i += 2) {
    const mark = /^\s*([,.;:!?]+)/.exec(parts[i] as string);
    if (!mark) continue;
    parts[i] = (parts[i] as string).slice(mark[0].length);
    displays[Number(parts[i - 1])] += `\\text{${mark[1]}}`;
  }
  parts.forEach((part, i) => {
    if (i % 2 === 0) {
      if (part.trim() === "") return;
      out.push({ ...line, text: (first ? lead : cont) + part.trim() });
    } else {
      const tex = displays[Number(part)] ?? "";
      const open = first ? lead : cont;
      out.push({ text: `${open}$$`, kind: "math", at: line.at }, { text: `${cont}${tex}`, kind: "math", at: line.at }, { text: `${cont}$$`, kind: "math", at: line.at });
    }
    first = false;
  });
  return out;
}

/** The prose lines' math made explicit (see mathInSegment), the shared export of this step. */
export function normalizeMath(text: string): string {
  return transform(classify(text), { document: true, pdf: null }).lines.map((l) => l.text).join("\n");
}

/** A formula as a display block. */
export const displayMath = (tex: string) => `$$\n${tex.trim()}\n$$`;

function transform(lines: Line[], o: { document: boolean; pdf: string | null }): { lines: Line[]; math: boolean } {
  const out: Line[] = [];
  let math = false;
  const guard: GuardState = { depth: 0 };
  for (const line of lines) {
    if (line.kind !== "prose") {
      guard.depth = 0;
      if (line.kind === "math") math = true;
      out.push(line);
      continue;
    }
    const media = o.document ? null : MEDIA_LINE.exec(line.text);
    if (media) {
      const path = media[2] as string;
      out.push({ ...line, text: `${media[1]}[${baseName(path).replace(/[[\]\\]/g, "\\$&")}](${mediaHref(path)})` });
      continue;
    }
    const one = ONE_FORMULA.exec(line.text);
    const formula = one ? (one[1] ?? one[2] ?? "") : CHEM_LINE.test(line.text) ? line.text : null;
    if (formula !== null && formula.trim() !== "" && !formula.includes("$$")) {
      out.push({ text: "$$", kind: "math", at: line.at }, { text: formula.trim(), kind: "math", at: line.at }, { text: "$$", kind: "math", at: line.at });
      math = true;
      continue;
    }
    if (THEMATIC_BREAK.test(line.text)) {
      out.push(line);
      continue;
    }
    // Brackets may close on a later line of the same paragraph.
    if (line.text.trim() === "") guard.depth = 0;
    const parts = codeSpans(line.text.replaceAll(SPLIT, "\uFFFD"));
    const displays: string[] | null = NO_SPLIT.test(line.text) ? null : [];
    let text = "";
    parts.forEach((part, i) => {
      if (i % 2 === 1) {
        text += part;
        return;
      }
      const done = mathInSegment(o.pdf ? citePages(part, o.pdf) : part, guard, displays);
      math ||= done.math;
      text += done.text;
    });
    if (displays?.length) out.push(...splitDisplays(line, text, displays));
    else out.push({ ...line, text });
  }
  return { lines: out, math };
}


// ---- bounds for hostile text ------------------------------------------------------------------
// The parser's emphasis and bracket matching slow down badly on long delimiter runs, deeply
// nested brackets and thousands of unclosed openers; such text renders literally instead.

const THEMATIC_BREAK = /^ {0,3}([*_-])(?:[ \t]*\1){2,}[ \t]*$/;
const LONG_RUN = /([*_~])\1{3,}/g;
const MAX_BRACKET_DEPTH = 8;
const MAX_OPEN_DELIMITERS = 64;

/** Escapes delimiter runs longer than three, brackets nested deeper than eight and closing brackets that close nothing. */
interface GuardState {
  depth: number;
}

function guardInline(s: string, state: GuardState): string {
  const t = s.includes("***") || s.includes("___") || s.includes("~~~~") || /([*_~])\1{3}/.test(s) ? s.replace(LONG_RUN, (run) => run.replace(/./g, "\\$&")) : s;
  if (!t.includes("[") && !t.includes("]")) return t;
  let depth = state.depth;
  let out = "";
  for (let i = 0; i < t.length; i++) {
    const c = t[i] as string;
    if (c === "\\") {
      out += c + (t[i + 1] ?? "");
      i++;
    } else if (c === "[") {
      if (depth >= MAX_BRACKET_DEPTH) out += "\\[";
      else {
        depth++;
        out += c;
      }
    } else if (c === "]") {
      // A closer with no opener makes the parser search back through the whole paragraph.
      if (depth > 0) {
        depth--;
        out += c;
      } else out += "\\]";
    } else out += c;
  }
  state.depth = depth;
  return out;
}

const DELIMITER_RUN = /\\.|([*_~])\1*/g;

/** Whether emphasis in these lines leaves so many openers unclosed that parsing would crawl. */
function tooManyOpenDelimiters(lines: Line[]): boolean {
  const open: Record<string, number> = { "*": 0, _: 0, "~": 0 };
  for (const line of lines) {
    if (line.kind !== "prose") continue;
    const parts = codeSpans(line.text);
    for (let p = 0; p < parts.length; p += 2) {
      const seg = parts[p] as string;
      for (const m of seg.matchAll(DELIMITER_RUN)) {
        const c = m[1];
        if (!c) continue;
        const before = seg[m.index - 1] ?? " ";
        const after = seg[m.index + m[0].length] ?? " ";
        if (!/\s/.test(before) && open[c]! > 0) open[c]!--;
        else if (!/\s/.test(after) && ++open[c]! > MAX_OPEN_DELIMITERS) return true;
      }
    }
  }
  return false;
}

const MAX_ESCAPES = 1_500;

/** Backslash escapes in a block's prose (each is a token of its own for the parser). */
function escapeCount(lines: Line[]): number {
  let n = 0;
  for (const line of lines) if (line.kind === "prose") for (let i = line.text.indexOf("\\"); i >= 0; i = line.text.indexOf("\\", i + 2)) n++;
  return n;
}

/**
 * Blocks that would cost more than this are cut at line ends (or spaces), so no single parse runs
 * long. The cost counts characters, and more for what the parser and KaTeX work hardest on.
 */
const BLOCK_MAX_COST = 24_000;
/** Tables with more body rows are parsed a page of rows at a time. */
export const TABLE_PAGE_ROWS = 200;

// Measured: a run of emphasis delimiters costs the parser as much as a hundred characters of text
// or more, and a formula (parsed, then typeset) about three hundred (half on each "$").
const RUN_COST = 150;
const DOLLAR_COST = 150;

/**
 * What a line costs to draw, in characters of plain text; with `budget`, also where the cost
 * first goes over it (or -1). Only prose pays for delimiters and formulas.
 */
function lineCost(line: Line, budget = Number.POSITIVE_INFINITY): { cost: number; over: number } {
  const text = line.text;
  if (line.kind !== "prose") return { cost: text.length, over: text.length > budget ? budget : -1 };
  let cost = 0;
  let over = -1;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    cost += 1;
    if ((c === "*" || c === "_" || c === "~") && text[i - 1] !== c) cost += RUN_COST;
    else if (c === "$") cost += DOLLAR_COST;
    if (over < 0 && cost > budget) over = i;
  }
  return { cost, over };
}

/** What the characters of a prose line from `from` (up to `to`, or until the cost passes `budget`) cost; `end` where it stopped. */
function spanCost(text: string, from: number, to: number, budget = Number.POSITIVE_INFINITY): { cost: number; end: number } {
  let cost = 0;
  let i = from;
  for (; i < to && cost <= budget; i++) {
    const c = text[i];
    cost += 1;
    if ((c === "*" || c === "_" || c === "~") && text[i - 1] !== c) cost += RUN_COST;
    else if (c === "$") cost += DOLLAR_COST;
  }
  return { cost, end: i };
}

/** Where to cut a prose line piece from `from` that costs more than a block: at a space before the point it gets too dear, else there. */
function cutPoint(text: string, from: number, over: number): number {
  const space = text.lastIndexOf(" ", over);
  let at = space > from + (over - from) / 2 ? space : Math.max(from + 1, over);
  // Never between the halves of a surrogate pair.
  const code = text.charCodeAt(at - 1);
  if (code >= 0xd800 && code <= 0xdbff) at++;
  return at;
}

function cutLong(block: Line[]): Line[][] {
  const costs = block.map((l) => lineCost(l).cost);
  const size = costs.reduce((n, c) => n + c + 1, 0);
  // Code blocks and long tables have ways of their own to stay cheap.
  if (size <= BLOCK_MAX_COST || block.every((l) => l.kind === "fence") || bigTable(block)) return [block];
  const out: Line[][] = [];
  let current: Line[] = [];
  let spent = 0;
  for (let i = 0; i < block.length; i++) {
    let line = block[i]!;
    let cost = costs[i]!;
    const prev = current[current.length - 1];
    const inside = prev && prev.kind !== "prose" && prev.kind === line.kind;
    if (spent + cost > BLOCK_MAX_COST && current.length && !inside) {
      out.push(current);
      current = [];
      spent = 0;
    }
    // One prose line dearer than a block: cut at spaces, walking it once (a line of megabytes
    // measured again after every cut, or copied for every rest, took minutes).
    if (line.kind === "prose" && cost > BLOCK_MAX_COST) {
      const text = line.text;
      let from = 0;
      while (cost > BLOCK_MAX_COST) {
        const over = spanCost(text, from, text.length, BLOCK_MAX_COST).end - 1;
        const at = cutPoint(text, from, over);
        out.push([...current, { ...line, text: text.slice(from, at) }]);
        current = [];
        spent = 0;
        let next = at;
        while (next < text.length && /\s/.test(text[next] as string)) next++;
        cost -= spanCost(text, from, next).cost;
        from = next;
      }
      line = { ...line, text: text.slice(from) };
    }
    current.push(line);
    spent += cost + 1;
  }
  if (current.length) out.push(current);
  return out;
}

const blockCost = (lines: readonly Line[]) => lines.reduce((n, l) => n + lineCost(l).cost + 1, 0);

const SEPARATOR_CELL = /^:?-+:?$/;
/**
 * A table's separator row ("| :-- | --: |"), read cell by cell: one pattern over the whole row
 * backtracks over long runs of spaces, since the spaces could belong to either side of a pipe.
 */
function isSeparatorRow(text: string): boolean {
  let row = text.trim();
  if (row.startsWith("|")) row = row.slice(1);
  if (row.endsWith("|")) row = row.slice(0, -1);
  return row.split("|").every((cell) => SEPARATOR_CELL.test(cell.trim()));
}
const FENCE_OPEN = /^ {0,3}(`{3,}|~{3,})[ \t]*([^\s`]*)(.*)$/;

function bigTable(block: Line[]): BigTable | null {
  if (block.length < TABLE_PAGE_ROWS + 3) return null;
  const [head, sep] = block;
  if (!head || !sep || head.kind !== "prose" || !head.text.includes("|") || !isSeparatorRow(sep.text) || !sep.text.includes("-")) return null;
  const rows = block.slice(2);
  if (!rows.every((r) => r.kind === "prose" && r.text.includes("|"))) return null;
  return { head: head.text, separator: sep.text, rows: rows.map((r) => r.text) };
}

function bigFence(block: Line[], closedForNow: boolean): BigFence | null {
  if (!block.every((l) => l.kind === "fence")) return null;
  const size = block.reduce((n, l) => n + l.text.length + 1, 0);
  if (size <= BLOCK_MAX_COST) return null;
  const m = FENCE_OPEN.exec(block[0]!.text);
  if (!m) return null;
  const body = block.slice(1, closedForNow ? -1 : block.length - 1).map((l) => l.text);
  return { lang: (m[2] as string).toLowerCase(), meta: (m[3] as string).trim(), body: body.join("\n"), open: closedForNow };
}

// ---- definitions ------------------------------------------------------------------------------

const LINK_DEF = /^ {0,3}\[(?!\^)[^\]\n]+\]:\s*\S/;
const FOOTNOTE_DEF = /^ {0,3}\[\^([^\]\s]+)\]:[ \t]?(.*)$/;
const FOOTNOTE_REF = /\[\^([^\]\s]+)\](?!:)/g;

function gatherDefinitions(lines: Line[]): { lines: Line[]; links: string[]; footnotes: Map<string, { label: string; text: string }> } {
  const kept: Line[] = [];
  const links: string[] = [];
  const footnotes = new Map<string, { label: string; text: string }>();
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i]!;
    if (line.kind !== "prose") {
      kept.push(line);
      continue;
    }
    const fn = FOOTNOTE_DEF.exec(line.text);
    if (fn) {
      const body = [fn[2] as string];
      // Continuation: indented lines, also after blank lines.
      while (i + 1 < lines.length) {
        const next = lines[i + 1]!;
        if (next.kind === "prose" && /^(?: {4}|\t)/.test(next.text)) body.push(next.text.replace(/^(?: {4}|\t)/, ""));
        else if (next.kind === "prose" && next.text.trim() === "" && /^(?: {4}|\t)/.test(lines[i + 2]?.text ?? "")) body.push("");
        else break;
        i++;
      }
      const key = (fn[1] as string).toLowerCase();
      if (!footnotes.has(key)) footnotes.set(key, { label: fn[1] as string, text: body.join("\n").trim() });
      continue;
    }
    if (LINK_DEF.test(line.text)) links.push(line.text.trim());
    kept.push(line);
  }
  return { lines: kept, links, footnotes };
}

const normalizeLabel = (label: string) => label.trim().replace(/\s+/g, " ").toLowerCase();

// ---- blocks -----------------------------------------------------------------------------------

const LIST_ITEM = /^ {0,3}(?:[-*+]|\d{1,9}[.)])(?:[ \t]|$)/;
const TABLE_ROW = /^\s*\|/;
/** The start of a separator row: only spaces, colons, pipes and dashes, one dash at least (tested apart, to stay linear). */
const SEPARATOR_CHARS = /^[\s:|-]*$/;
const isPartialSeparator = (text: string): boolean => text.includes("-") && SEPARATOR_CHARS.test(text);
const MAX_TABLE_COLUMNS = 20;

function splitBlocks(lines: Line[]): Line[][] {
  const blocks: Line[][] = [];
  let current: Line[] = [];
  let inList = false;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i]!;
    if (line.kind === "prose" && line.text.trim() === "") {
      if (current.length === 0) continue;
      let j = i + 1;
      while (j < lines.length && lines[j]!.kind === "prose" && lines[j]!.text.trim() === "") j++;
      const next = lines[j];
      const staysInList = inList && next !== undefined && (/^[ \t]/.test(next.text) || LIST_ITEM.test(next.text));
      if (staysInList) {
        current.push(line);
        continue;
      }
      blocks.push(current);
      current = [];
      inList = false;
      i = j - 1;
      continue;
    }
    if (line.kind === "prose" && LIST_ITEM.test(line.text)) inList = true;
    current.push(line);
  }
  if (current.length) blocks.push(current);
  return blocks;
}

const cellCount = (row: string) => row.trim().replace(/^\|/, "").replace(/\|$/, "").split("|").length;

/** While streaming: a fence or formula still open is closed, a table header gets its separator row. */
function closeForNow(block: Line[], text: string): { lines: Line[]; openFenceLine: number | null } {
  const lines = [...block];
  let openFenceLine: number | null = null;
  const last = lines[lines.length - 1];
  if (!last) return { lines, openFenceLine };
  if (last.kind === "fence") {
    const open = findFences(text).pop();
    if (open && !open.complete) {
      const marker = /^ {0,3}(`{3,}|~{3,})/.exec(text.slice(open.start))?.[1] ?? "```";
      const opening = lines.findIndex((l) => l.at === open.start);
      openFenceLine = opening < 0 ? null : opening + 1;
      lines.push({ text: marker, kind: "fence", at: text.length });
    }
  } else if (last.kind === "math") {
    // Delimiters are "$$" lines of their own, so an odd count leaves a formula open.
    if (lines.filter((l) => l.kind === "math" && l.text === "$$").length % 2 === 1) lines.push({ text: "$$", kind: "math", at: text.length });
  } else if (last.kind === "prose") {
    const prev = lines[lines.length - 2];
    const header = (row: Line | undefined) => row?.kind === "prose" && TABLE_ROW.test(row.text) && !isPartialSeparator(row.text);
    const before = (n: number) => lines[lines.length - n];
    if (header(last) && !(prev && TABLE_ROW.test(prev.text))) {
      lines.push({ text: separator(cellCount(last.text)), kind: "prose", at: text.length });
    } else if (isPartialSeparator(last.text) && header(prev) && !(before(3) && TABLE_ROW.test(before(3)!.text))) {
      lines[lines.length - 1] = { ...last, text: separator(cellCount(prev!.text)) };
    }
  }
  return { lines, openFenceLine };
}

const separator = (columns: number) => `|${" --- |".repeat(Math.max(1, Math.min(MAX_TABLE_COLUMNS, columns)))}`;

/** Prepares a reply, note or document for rendering block by block. */
export function prepareMarkdown(source: string, options: PrepareOptions = {}): Prepared {
  const text = source.replace(/\r\n?/g, "\n");
  const document = options.document ?? false;
  const pdf = document ? null : singlePdf(options.reply ?? text);
  const transformed = transform(classify(text), { document, pdf });
  const { lines, links, footnotes } = gatherDefinitions(transformed.lines);

  const footnoteNumbers = new Map<string, number>();
  for (const line of lines) {
    if (line.kind !== "prose") continue;
    for (const m of line.text.matchAll(FOOTNOTE_REF)) {
      const key = (m[1] as string).toLowerCase();
      if (footnotes.has(key) && !footnoteNumbers.has(key)) footnoteNumbers.set(key, footnoteNumbers.size + 1);
    }
  }

  const linkDefs = new Map<string, string>();
  for (const def of links) {
    const label = normalizeLabel(/^\s*\[([^\]]+)\]/.exec(def)?.[1] ?? "");
    if (label && !linkDefs.has(label)) linkDefs.set(label, def);
  }

  const raw = splitBlocks(lines).flatMap(cutLong);
  const blocks: PreparedBlock[] = raw.map((source, i) => {
    const isLast = i === raw.length - 1;
    const at = source[0]?.at ?? 0;
    const weight = blockCost(source);
    if (tooManyOpenDelimiters(source) || escapeCount(source) > MAX_ESCAPES) {
      const text = source.map((l) => l.text.replace(/\\([\\`*_{}[\]()#+\-.!|~$<>])/g, "$1")).join("\n");
      return { text, at, openFenceLine: null, plain: true, weight: text.length };
    }
    const closed = isLast && options.streaming ? closeForNow(source, text) : { lines: source, openFenceLine: null };
    const fence = bigFence(closed.lines, closed.openFenceLine !== null);
    if (fence) return { text: "", at, openFenceLine: null, fence, weight: fence.body.length };
    const table = bigTable(closed.lines);
    let md = (table ? closed.lines.slice(0, TABLE_PAGE_ROWS + 2) : closed.lines).map((l) => l.text).join("\n");
    if (md.includes("[")) {
      const extra: string[] = [];
      const proseText = closed.lines.filter((l) => l.kind === "prose").map((l) => l.text).join("\n");
      const used = new Set<string>();
      for (const m of proseText.matchAll(/\[([^\]\n]+)\]/g)) {
        const def = linkDefs.get(normalizeLabel(m[1] as string));
        if (def && !used.has(def) && !proseText.includes(def)) {
          used.add(def);
          extra.push(def);
        }
      }
      for (const m of proseText.matchAll(FOOTNOTE_REF)) {
        const note = footnotes.get((m[1] as string).toLowerCase());
        if (note && !extra.some((e) => e.startsWith(`[^${note.label}]:`))) extra.push(`[^${note.label}]: ${note.text.split("\n")[0]}`);
      }
      if (extra.length) md += `\n\n${extra.join("\n\n")}`;
    }
    return table ? { text: md, at, openFenceLine: closed.openFenceLine, table, weight } : { text: md, at, openFenceLine: closed.openFenceLine, weight };
  });

  const notes: Footnote[] = [];
  for (const [key, n] of footnoteNumbers) {
    const note = footnotes.get(key)!;
    notes.push({ label: key, text: note.text, n });
  }
  return {
    blocks,
    footnotes: notes,
    footnoteNumbers,
    needs: { code: lines.some((l) => l.kind === "fence"), math: transformed.math },
    fileNames: pdf ? fileNames(options.reply ?? text) : new Map(),
    shared: pdf !== null || links.length > 0 || footnotes.size > 0,
  };
}

const DEFINITION_LINE = /^ {0,3}\[[^\]\n]+\]:/m;

/**
 * Prepares texts that grow by appending (a streaming reply) without going over the whole text
 * each time: the blocks before the last one stay, and only the text from the last block on is
 * prepared again. Anything that reaches across blocks (definitions, a cited PDF) prepares all.
 */
export class MarkdownPreparer {
  private last: { source: string; key: string; result: Prepared } | null = null;

  prepare(source: string, options: PrepareOptions = {}): Prepared {
    const text = source.replace(/\r\n?/g, "\n");
    // Streaming changes only the last block, which is prepared again anyway: the end of a stream
    // keeps the blocks before it (a reply of megabytes is not prepared again from its start).
    const key = options.document ? "document" : "reply";
    const replyOk = !options.reply || !options.reply.includes("ambrel-file:");
    const prev = this.last;
    let result: Prepared | null = null;
    if (prev && prev.key === key && replyOk && !prev.result.shared && text.startsWith(prev.source)) {
      const kept = prev.result.blocks.slice(0, -1);
      const cut = prev.result.blocks[prev.result.blocks.length - 1]?.at ?? 0;
      const tail = text.slice(cut);
      if (!DEFINITION_LINE.test(tail) && !tail.includes("ambrel-file:")) {
        const next = prepareMarkdown(tail, { ...options, reply: null });
        result = {
          ...next,
          blocks: [...kept, ...next.blocks.map((b) => ({ ...b, at: b.at + cut }))],
          needs: { code: prev.result.needs.code || next.needs.code, math: prev.result.needs.math || next.needs.math },
        };
      }
    }
    result ??= prepareMarkdown(text, options);
    this.last = { source: text, key, result };
    return result;
  }
}
