// The light half of highlighting a diff: which language a path is, escaping, and cutting
// highlighted markup into one balanced piece per line.

import { lookupTable } from "../../core/guards";
import type { DiffLine, Hunk } from "./parse";

// Paths come from the agent: no prototype to find "constructor" on.
const LANGUAGES: Readonly<Record<string, string>> = lookupTable({
  ts: "typescript",
  tsx: "typescript",
  js: "javascript",
  jsx: "javascript",
  mjs: "javascript",
  py: "python",
  rs: "rust",
  go: "go",
  rb: "ruby",
  java: "java",
  kt: "kotlin",
  swift: "swift",
  c: "c",
  h: "c",
  cc: "cpp",
  cpp: "cpp",
  cs: "csharp",
  css: "css",
  scss: "scss",
  html: "xml",
  xml: "xml",
  json: "json",
  yml: "yaml",
  yaml: "yaml",
  toml: "ini",
  md: "markdown",
  sh: "bash",
  zsh: "bash",
  sql: "sql",
  php: "php",
});

/** The highlight.js language of a file, by its extension; null for none. */
export function languageOf(path: string): string | null {
  const name = path.slice(path.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  if (dot <= 0) return null;
  return LANGUAGES[name.slice(dot + 1).toLowerCase()] ?? null;
}

const ESCAPES: Readonly<Record<string, string>> = { "&": "&amp;", "<": "&lt;", ">": "&gt;" };

/** Text as markup between tags. Quotes stay as they are: never use this for an attribute value. */
export const escapeHtml = (text: string): string => text.replace(/[&<>]/g, (c) => ESCAPES[c]!);

const TOKEN = /<(\/?)([a-zA-Z][\w-]*)[^>]*>|\n/g;

/**
 * Markup of several lines cut into one string per line: the elements open at a line's end are
 * closed there and opened again at the start of the next, so every line stands on its own.
 */
export function splitHighlighted(html: string): string[] {
  const lines: string[] = [];
  const open: { tag: string; name: string }[] = [];
  let line = "";
  let from = 0;
  TOKEN.lastIndex = 0;
  for (let m = TOKEN.exec(html); m; m = TOKEN.exec(html)) {
    line += html.slice(from, m.index);
    from = TOKEN.lastIndex;
    if (m[0] === "\n") {
      for (let k = open.length - 1; k >= 0; k--) line += `</${open[k]!.name}>`;
      lines.push(line);
      line = open.map((o) => o.tag).join("");
    } else {
      line += m[0];
      if (m[1]) open.pop();
      else if (!m[0].endsWith("/>")) open.push({ tag: m[0], name: m[2]! });
    }
  }
  lines.push(line + html.slice(from));
  return lines;
}

/** One side of a hunk to highlight: its lines joined by new lines, in the file's language. */
export interface HighlightSide {
  lang: string | null;
  text: string;
}

/** The two sides of a hunk: the old one (context and deleted lines) and the new one (context and added lines). */
export function hunkSides(hunk: Hunk): { olds: DiffLine[]; news: DiffLine[] } {
  return { olds: hunk.lines.filter((l) => l.kind !== "add"), news: hunk.lines.filter((l) => l.kind !== "del") };
}

/** The side's text as highlighting takes it. */
export const sideOf = (lang: string | null, lines: readonly DiffLine[]): HighlightSide => ({ lang, text: lines.map((l) => l.text).join("\n") });

/** Sets the markup of the sides on their lines; context lines take the new side's. */
export function applyMarkup(hunk: Hunk, olds: readonly string[], news: readonly string[]): void {
  const sides = hunkSides(hunk);
  sides.olds.forEach((l, i) => (l.html = olds[i]));
  sides.news.forEach((l, i) => (l.html = news[i]));
}

