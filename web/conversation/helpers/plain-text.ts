// Plain text from Markdown for one-line previews, snippets and search hits.

const LINE_MARK = /^\s*(?:#{1,6}\s+|>\s?|[-*+]\s+|\d+[.)]\s+)/;
const CODE_SPAN = /`([^`\n]+)`/g;
const HOLE = /\uE000(\d+)\uE000/g;

/** Markdown as plain text: link and image texts, no line marks or emphasis, whitespace collapsed. */
export function markdownToPlain(text: string): string {
  // Code spans keep their content as written, so they are set aside first.
  const spans: string[] = [];
  let s = text.replace(CODE_SPAN, (_, inner: string) => `\uE000${spans.push(inner) - 1}\uE000`);
  s = s.replace(/!\[([^\]]*)\]\([^)]*\)/g, "$1").replace(/\[([^\]]*)\]\([^)]*\)/g, "$1");
  s = s
    .split(/\r?\n/)
    .map((line) => {
      let prev: string;
      do {
        prev = line;
        line = line.replace(LINE_MARK, "");
      } while (line !== prev);
      return line;
    })
    .join("\n");
  s = s.replace(/~~(?=\S)([\s\S]*?\S)~~/g, "$1");
  s = s.replace(/(\*{1,3})(?=[^\s*])([\s\S]*?[^\s*])\1/g, "$2");
  // Underscores inside words (snake_case) stay.
  s = s.replace(/(^|[^\p{L}\p{N}_])(_{1,3})(?=[^\s_])([\s\S]*?[^\s_])\2(?![\p{L}\p{N}_])/gu, "$1$3");
  s = s.replace(HOLE, (_, i: string) => spans[Number(i)] ?? "");
  return s.replace(/\s+/g, " ").trim();
}

const FENCE = /^\s*(```|~~~)/;

/** Cut to `max` characters at a word boundary when that keeps more than half, with "…". */
function cutAtWord(text: string, max: number): string {
  const chars = [...text];
  if (chars.length <= max) return text;
  let head = chars.slice(0, Math.max(0, max - 1)).join("");
  const space = head.lastIndexOf(" ");
  if (space > max / 2) head = head.slice(0, space);
  return head.trimEnd() + "…";
}

/** The first line with words (code fences skipped) as plain text, at most `max` characters. */
export function firstLinePreview(markdown: string, max = 70): string {
  const line = markdown.split(/\r?\n/).find((l) => l.trim() !== "" && !FENCE.test(l));
  if (line === undefined) return "";
  return cutAtWord(markdownToPlain(line), max);
}

const FENCED_BLOCK = /^\s*(```|~~~)[^\n]*\n[\s\S]*?(?:^\s*\1[^\n]*$|(?![\s\S]))/gm;
const DISPLAY_MATH = /\$\$[\s\S]*?\$\$|\\\[[\s\S]*?\\\]/g;
const INLINE_MATH = /\\\([\s\S]*?\\\)|\$(?=\S)[^$\n]*?\S\$/g;
const HEADING = /^\s*#{1,6}\s/;
const RULE = /^\s*([-*_])(?:\s*\1){2,}\s*$/;
const TABLE_SEPARATOR = /^\s*\|?\s*:?-+:?\s*(?:\|\s*:?-+:?\s*)*\|?\s*$/;
const CITATION = /\[\d+(?:,[^\]]*)?\]/g;

/** A short plain snippet of an answer: no code, math, headings, rules or citation marks. */
export function plainSnippet(markdown: string, max = 160): string {
  const body = markdown.replace(FENCED_BLOCK, "\n").replace(DISPLAY_MATH, " ").replace(INLINE_MATH, " ");
  const text = body
    .split(/\r?\n/)
    .filter((line) => !HEADING.test(line) && !RULE.test(line) && !TABLE_SEPARATOR.test(line))
    .map(markdownToPlain)
    .join(" ")
    .replace(CITATION, "")
    .replace(/\s+/g, " ")
    .replace(/ +([.,;:!?])/g, "$1")
    .trim();
  if ([...text].length <= max) return text;
  let head = [...text].slice(0, Math.max(0, max - 1)).join("");
  const space = head.lastIndexOf(" ");
  if (space > 0) head = head.slice(0, space);
  return head.trimEnd() + "…";
}

/** Search-hit text split at ">>>" and "<<<": every second segment is a hit. */
export function highlightSegments(text: string): { text: string; hit: boolean }[] {
  return text
    .replace(/\s+/g, " ")
    .split(/>>>|<<</)
    .map((segment, i) => ({ text: segment, hit: i % 2 === 1 }))
    .filter((segment) => segment.text !== "");
}
