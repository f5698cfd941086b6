// Recognising a research paper in a PDF's lines: title, authors, abstract, sections, figures and
// tables, references. A guess from the layout, offered only when enough of it is found.

import type { TextLine } from "./text";

export interface PaperSection {
  title: string;
  page: number;
  depth: number;
}

export interface PaperFigure {
  /** "Figure 3" or "Table 1". */
  label: string;
  caption: string;
  page: number;
}

export interface PaperReference {
  n: number;
  text: string;
  page: number;
}

export interface Paper {
  title: string;
  authors: string[];
  abstract: string;
  sections: PaperSection[];
  figures: PaperFigure[];
  references: PaperReference[];
  pages: number;
}

const TITLE_LINES = 18;
const AUTHOR_LINES = 13;
const MAX_AUTHORS = 30;
const ABSTRACT_MAX = 3_000;
const CAPTION_MAX = 260;
const REFERENCE_MAX = 400;
const REFERENCE_CUT = 220;
const MAX_REFERENCES = 400;

const NOTICE = /\b(preprint|under review|in review|submitted to|proceedings|conference on|workshop|copyright|all rights reserved|licen[cs]e|arxiv)\b|©/i;
const AFFILIATION = /\b(universit\w*|institut\w*|department|dept\.|laborator\w*|lab\b|school|college|faculty|inc\.|corp\w*|research|centre|center|academy|hospital|google|microsoft|meta)\b/i;
const HEADING_WORDS = /^(abstract|introduction|related work|background|methods?|methodology|experiments?|results|discussion|conclusions?|limitations|acknowledge?ments?|references|bibliography|appendix|appendices)$/i;
const NUMBERED = /^(\d{1,2})((?:\.\d{1,2}){0,2})\.?\s+(\S.*)$/;
const FIGURE = /^(Fig\.?|Figure|Table)\s*(\d{1,3})\s*[:.|—–-]\s*(.*)$/i;
const YEAR = /\b(?:19|20)\d{2}[a-z]?\b/;

/** The size that covers the most characters. */
export function bodySize(lines: readonly TextLine[]): number {
  const bySize = new Map<number, number>();
  for (const l of lines) bySize.set(l.size, (bySize.get(l.size) ?? 0) + l.text.length);
  let best = 0;
  let most = -1;
  for (const [size, chars] of bySize) if (chars > most) [best, most] = [size, chars];
  return best;
}

/** Joins lines, mending words split by a hyphen at a line's end. */
export function joinLines(lines: readonly string[]): string {
  let out = "";
  for (const l of lines) {
    if (/[A-Za-z\p{L}]-$/u.test(out) && /^\p{Ll}/u.test(l)) out = out.slice(0, -1) + l;
    else out += (out ? " " : "") + l;
  }
  return out.replace(/\s+/g, " ").trim();
}

const cut = (text: string, max: number) => (text.length > max ? text.slice(0, max - 1).trimEnd() + "…" : text);

function headingOf(line: TextLine, body: number): { title: string; depth: number } | null {
  if (line.size < body - 0.1 || line.text.length > 90) return null;
  const m = NUMBERED.exec(line.text);
  if (m) {
    const words = m[3]!;
    if (Number(m[1]) > 30 || !/^\p{Lu}/u.test(words) || /[.,;:]$/.test(words) || words.split(" ").length > 12) return null;
    return { title: line.text, depth: m[2] ? m[2].split(".").length - 1 : 0 };
  }
  const bare = line.text.replace(/^([IVX]+|[A-Z])\.?\s+/, "").replace(/[.:]$/, "");
  return HEADING_WORDS.test(bare) ? { title: line.text, depth: 0 } : null;
}

const isReferencesHeading = (text: string) => /^(\d{1,2}\.?\s+)?(references|bibliography)$/i.test(text.trim());
const isAppendixHeading = (text: string) => /^([A-Z]\.?\s+|\d{1,2}\.?\s+)?(appendix|appendices|supplementary material)\b/i.test(text.trim());

function splitNames(line: string): string[] {
  return line
    .replace(/[*†‡§¶∗]|\d+/g, " ")
    .split(/\s*(?:,|;|·|•|\band\b|&)\s*/)
    .map((n) => n.replace(/\s+/g, " ").trim())
    .filter((n) => {
      const words = n.split(" ");
      return words.length >= 2 && words.length <= 5 && words.every((w) => /^(\p{Lu}[\p{L}'’.-]*|van|von|de|der|da|di|del|la|le)$/u.test(w));
    });
}

/** The paper the pages' lines make, or null when there is too little of one. */
export function recognisePaper(pages: readonly (readonly TextLine[])[], options: { outline?: PaperSection[]; pageCount?: number } = {}): Paper | null {
  const all = pages.flat();
  const first = pages[0] ?? [];
  if (all.length === 0 || first.length === 0) return null;
  const body = bodySize(all);

  // Title: the largest line near the top of page 1, with the lines of its size close below it.
  const top = first.slice(0, TITLE_LINES).filter((l) => !NOTICE.test(l.text));
  const largest = Math.max(...top.map((l) => l.size));
  const start = top.findIndex((l) => l.size === largest);
  const titleLines: TextLine[] = [];
  if (start >= 0 && largest > body) {
    titleLines.push(top[start]!);
    for (let i = start + 1; i < top.length; i++) {
      const l = top[i]!;
      const prev = titleLines[titleLines.length - 1]!;
      if (Math.abs(l.size - largest) <= 0.6 && prev.y - l.y <= largest * 2) titleLines.push(l);
      else break;
    }
  }
  const title = joinLines(titleLines.map((l) => l.text));
  const afterTitle = titleLines.length ? first.indexOf(titleLines[titleLines.length - 1]!) + 1 : 0;

  const abstractAt = first.findIndex((l, i) => i >= afterTitle && /^abstract\b/i.test(l.text));
  const introAt = (from: number, lines: readonly TextLine[]) => lines.findIndex((l, i) => i >= from && /^(\d\.?\s*|I\.?\s+)?introduction\b/i.test(l.text));

  // Authors: names on the lines after the title, up to the abstract or the introduction.
  const authors: string[] = [];
  const stopAt = [abstractAt, introAt(afterTitle, first)].filter((i) => i >= 0);
  const authorsEnd = Math.min(afterTitle + AUTHOR_LINES, ...stopAt, first.length);
  if (title) {
    for (const l of first.slice(afterTitle, authorsEnd)) {
      if (l.text.includes("@") || AFFILIATION.test(l.text) || (l.text.match(/\d/g)?.length ?? 0) >= 3) continue;
      for (const name of splitNames(l.text)) if (authors.length < MAX_AUTHORS && !authors.includes(name)) authors.push(name);
    }
  }

  // Abstract: from its heading to the introduction, keywords, a smaller font or 3,000 characters.
  let abstract = "";
  const firstTwo = [...first, ...(pages[1] ?? [])];
  if (abstractAt >= 0) {
    const parts: string[] = [];
    const head = first[abstractAt]!;
    const rest = head.text.replace(/^abstract\s*[-—–:.]?\s*/i, "");
    if (rest) parts.push(rest);
    let length = rest.length;
    for (const l of firstTwo.slice(abstractAt + 1)) {
      if (/^(\d\.?\s*|I\.?\s+)?introduction\b/i.test(l.text) || /^(keywords|index terms|key words)\b/i.test(l.text) || l.size < Math.min(head.size, body) - 0.6) break;
      parts.push(l.text);
      length += l.text.length + 1;
      if (length >= ABSTRACT_MAX) break;
    }
    abstract = joinLines(parts).slice(0, ABSTRACT_MAX);
  }

  // Sections, figures and tables, references.
  let sections: PaperSection[] = [];
  const figures: PaperFigure[] = [];
  const seenFigures = new Set<string>();
  let referencesFrom: TextLine | null = null;
  for (const l of all) {
    const h = headingOf(l, body);
    if (h && l !== first[abstractAt]) sections.push({ title: h.title, page: l.page, depth: h.depth });
    if (isReferencesHeading(l.text)) referencesFrom = l;
  }
  if (options.outline?.length) sections = options.outline;
  pages.forEach((lines) =>
    lines.forEach((l, i) => {
      const m = FIGURE.exec(l.text);
      if (!m) return;
      const label = `${/^t/i.test(m[1]!) ? "Table" : "Figure"} ${Number(m[2])}`;
      if (seenFigures.has(label)) return;
      seenFigures.add(label);
      const more = lines.slice(i + 1, i + 3).filter((n) => !FIGURE.test(n.text) && !headingOf(n, body) && n.size <= l.size + 0.6);
      figures.push({ label, caption: cut(joinLines([m[3]!, ...more.map((n) => n.text)]), CAPTION_MAX), page: l.page });
    }),
  );

  const references: PaperReference[] = [];
  if (referencesFrom) {
    const from = all.indexOf(referencesFrom) + 1;
    const lines: TextLine[] = [];
    for (const l of all.slice(from)) {
      if (isAppendixHeading(l.text) && l.size >= body - 0.1) break;
      lines.push(l);
    }
    const numbered = lines.filter((l) => /^\[\d{1,3}\]/.test(l.text)).length > 3;
    const starts = (text: string) => (numbered ? /^\[\d{1,3}\]/.test(text) : /^(\p{Lu}[\p{L}'’-]+,\s*(\p{Lu}\.|\p{Lu}[\p{L}-]+)|\p{Lu}\.\s*(\p{Lu}\.\s*)?\p{Lu}[\p{L}'’-]+,)/u.test(text));
    let current: { lines: string[]; page: number } | null = null;
    const finish = () => {
      if (!current) return;
      let text = joinLines(current.lines).replace(/^\[\d{1,3}\]\s*/, "");
      if (text.length > REFERENCE_CUT) {
        const year = YEAR.exec(text);
        if (year) text = text.slice(0, year.index + year[0].length + (text[year.index + year[0].length] === "." ? 1 : 0));
      }
      if (text.length >= 20 && references.length < MAX_REFERENCES) references.push({ n: references.length + 1, text: cut(text, REFERENCE_MAX), page: current.page });
    };
    for (const l of lines) {
      if (starts(l.text)) {
        finish();
        current = { lines: [l.text], page: l.page };
      } else current?.lines.push(l.text);
    }
    finish();
  }

  return { title, authors, abstract, sections, figures, references, pages: options.pageCount ?? pages.length };
}

/** Whether the "Paper" view has enough to show. */
export const paperShown = (p: Paper | null): p is Paper => p !== null && p.title !== "" && p.abstract.length > 120 && (p.references.length >= 3 || p.sections.length >= 3);

/** The figures a message mentions (as "Figure 2", "Fig. 2", "Table 1"), in page order, at most 4. */
export function mentionedFigures(paper: Paper, mentions: readonly string[]): PaperFigure[] {
  const wanted = new Set(mentions.map((m) => m.replace(/^fig(?:ure)?\.?\s*/i, "Figure ").replace(/^(figure|table)\s*(\d+)$/i, (_, k: string, n: string) => `${k[0]!.toUpperCase()}${k.slice(1).toLowerCase()} ${Number(n)}`)));
  return paper.figures.filter((f) => wanted.has(f.label)).sort((a, b) => a.page - b.page).slice(0, 4);
}
