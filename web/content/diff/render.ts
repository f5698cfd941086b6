// Diffs highlighted with highlight.js: the work the diff worker does, and the page itself when no
// worker can. Each side of a hunk is highlighted as one text, so that a comment or a string that
// spans lines colours correctly, then cut back into lines.
import type { ElementContent, RootContent } from "hast";
import { grammar, lowlight } from "../markdown/highlighter";
import { applyMarkup, escapeHtml, hunkSides, languageOf, sideOf, splitHighlighted, type HighlightSide } from "./markup";
import { parseDiff, type DiffFile } from "./parse";

/** Sides longer than this (in characters) stay plain: highlighting them would take seconds. */
export const HIGHLIGHT_MAX_CHARS = 400_000;

/** Whether the text has more than `max` characters (the second halves of surrogate pairs not counted). */
function longerThan(text: string, max: number): boolean {
  if (text.length <= max) return false;
  let n = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if ((c < 0xdc00 || c > 0xdfff) && ++n > max) return true;
  }
  return false;
}

// highlight.js's class names are words; anything else is dropped rather than escaped.
const CLASS_NAME = /^[\w-]+$/;

function toHtml(nodes: readonly (RootContent | ElementContent)[]): string {
  let out = "";
  for (const node of nodes) {
    if (node.type === "text") out += escapeHtml(node.value);
    else if (node.type === "element") {
      const names = node.properties.className;
      const safe = Array.isArray(names) ? names.filter((c): c is string => typeof c === "string" && CLASS_NAME.test(c)).join(" ") : "";
      out += `${safe ? `<span class="${safe}">` : "<span>"}${toHtml(node.children)}</span>`;
    }
  }
  return out;
}

/** One line of markup per line of the side: highlighted, or escaped text when that cannot be. */
export function sideMarkup({ lang, text }: HighlightSide): string[] {
  const name = lang && !longerThan(text, HIGHLIGHT_MAX_CHARS) ? grammar(lang) : null;
  const count = lineCount(text);
  if (name) {
    try {
      const html = splitHighlighted(toHtml(lowlight.highlight(name, text).children));
      if (html.length === count) return html;
    } catch {
      // A grammar that fails on this text: plain text below.
    }
  }
  return text.split("\n").map(escapeHtml);
}

const lineCount = (text: string) => {
  let n = 1;
  for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) n++;
  return n;
};

/** Sets `html` on every line of the files. */
export function highlightFiles(files: DiffFile[]): DiffFile[] {
  for (const file of files) {
    const lang = languageOf(file.path);
    for (const hunk of file.hunks) {
      const { olds, news } = hunkSides(hunk);
      applyMarkup(hunk, sideMarkup(sideOf(lang, olds)), sideMarkup(sideOf(lang, news)));
    }
  }
  return files;
}

/** A diff's files with `html` on every line. */
export const renderDiff = (text: string): DiffFile[] => highlightFiles(parseDiff(text));
