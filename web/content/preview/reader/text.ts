// A PDF's text as lines: runs on one baseline joined (with a space where the gap is wide), and
// searching that text with case and accents ignored.

export const MAX_TEXT_PAGES = 400;
export const MAX_HITS = 500;
export const HIT_BEFORE = 32;
export const HIT_AFTER = 48;
export const MAX_OUTLINE = 200;

/** One run of text as the PDF places it: its start, baseline (PDF y, upwards) and font size. */
export interface TextRun {
  str: string;
  x: number;
  y: number;
  width: number;
  size: number;
}

export interface TextLine {
  text: string;
  size: number;
  /** Baseline from the page's bottom, and the left edge. */
  y: number;
  x: number;
  page: number;
}

/** Groups a page's runs into lines, top to bottom. */
export function groupLines(runs: TextRun[], page: number): TextLine[] {
  const sorted = runs.filter((r) => r.str.length > 0).sort((a, b) => b.y - a.y || a.x - b.x);
  const lines: { runs: TextRun[]; y: number; size: number }[] = [];
  for (const r of sorted) {
    const line = lines.find((l) => Math.abs(l.y - r.y) <= Math.max(2, 0.35 * Math.max(l.size, r.size)));
    if (line) {
      line.runs.push(r);
      line.size = Math.max(line.size, r.size);
    } else lines.push({ runs: [r], y: r.y, size: r.size });
  }
  return lines
    .sort((a, b) => b.y - a.y)
    .map((l) => {
      const runs = l.runs.sort((a, b) => a.x - b.x);
      let text = "";
      let end = -Infinity;
      for (const r of runs) {
        if (text && r.x - end > 0.15 * r.size && !text.endsWith(" ") && !r.str.startsWith(" ")) text += " ";
        text += r.str;
        end = r.x + r.width;
      }
      return { text: text.replace(/\s+/g, " ").trim(), size: Math.round(l.size * 10) / 10, y: l.y, x: runs[0]!.x, page };
    })
    .filter((l) => l.text !== "");
}

/** Folds case and accents away; one character in, one out, so offsets hold. */
export function fold(text: string): string {
  let out = "";
  for (const ch of text) {
    const base = ch.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();
    out += base.length === ch.length ? base : ch.toLowerCase().length === ch.length ? ch.toLowerCase() : ch;
  }
  return out;
}

export interface Hit {
  page: number;
  before: string;
  match: string;
  after: string;
}

/** Matches of `query` (at least 2 characters) in the pages' text, at most MAX_HITS. */
export function searchPages(pages: readonly string[], query: string): { hits: Hit[]; more: boolean } {
  const q = fold(query.trim());
  const hits: Hit[] = [];
  if (q.length < 2) return { hits, more: false };
  for (let i = 0; i < pages.length; i++) {
    const text = pages[i] ?? "";
    const folded = fold(text);
    for (let at = folded.indexOf(q); at >= 0; at = folded.indexOf(q, at + q.length)) {
      if (hits.length === MAX_HITS) return { hits, more: true };
      hits.push({ page: i + 1, before: text.slice(Math.max(0, at - HIT_BEFORE), at), match: text.slice(at, at + q.length), after: text.slice(at + q.length, at + q.length + HIT_AFTER) });
    }
  }
  return { hits, more: false };
}

export interface OutlineNode {
  title: string;
  dest: unknown;
  items?: OutlineNode[];
}

export interface OutlineEntry {
  title: string;
  dest: unknown;
  depth: number;
}

/** The outline depth first, at most MAX_OUTLINE entries. */
export function flattenOutline(nodes: readonly OutlineNode[] | null | undefined): OutlineEntry[] {
  const out: OutlineEntry[] = [];
  const walk = (list: readonly OutlineNode[], depth: number) => {
    for (const n of list) {
      if (out.length >= MAX_OUTLINE) return;
      out.push({ title: n.title.trim(), dest: n.dest, depth });
      if (n.items?.length) walk(n.items, depth + 1);
    }
  };
  walk(nodes ?? [], 0);
  return out;
}
