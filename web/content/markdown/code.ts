// Fenced code: what the info string says (language, file title, highlighted lines), the
// language's display name, and the kinds of lines of a diff.

import { lookupTable } from "../../core/guards";

export interface CodeMeta {
  title: string | null;
  /** Line numbers (1-based) to highlight. */
  highlight: ReadonlySet<number>;
}

const MAX_TITLE = 200;
const MAX_RANGE = 500;
const TITLE = /\b(?:title|file|path)=(?:"([^"]*)"|'([^']*)'|(\S+))/;
const HIGHLIGHT = /\{([\d\s,-]+)\}/;

/** Reads the rest of a fence's info string after the language. */
export function parseCodeMeta(meta: string | null | undefined): CodeMeta {
  const text = meta ?? "";
  const t = TITLE.exec(text);
  const raw = t ? (t[1] ?? t[2] ?? t[3] ?? "").trim() : "";
  const highlight = new Set<number>();
  const h = HIGHLIGHT.exec(text);
  if (h) {
    for (const part of (h[1] as string).split(",")) {
      const m = /^\s*(\d+)\s*(?:-\s*(\d+)\s*)?$/.exec(part);
      if (!m) continue;
      const from = Number(m[1]);
      const to = m[2] === undefined ? from : Math.min(Number(m[2]), from + MAX_RANGE - 1);
      for (let n = from; n <= to; n++) if (n >= 1) highlight.add(n);
    }
  }
  return { title: raw === "" ? null : raw.slice(0, MAX_TITLE), highlight };
}

const NAMES: Readonly<Record<string, string>> = lookupTable({
  sh: "Shell",
  shell: "Shell",
  bash: "Shell",
  zsh: "Shell",
  console: "Console",
  json: "JSON",
  jsonc: "JSON",
  json5: "JSON",
  html: "HTML",
  xml: "XML",
  svg: "SVG",
  css: "CSS",
  scss: "SCSS",
  js: "JavaScript",
  javascript: "JavaScript",
  mjs: "JavaScript",
  jsx: "JSX",
  ts: "TypeScript",
  typescript: "TypeScript",
  tsx: "TSX",
  py: "Python",
  python: "Python",
  rb: "Ruby",
  ruby: "Ruby",
  go: "Go",
  rs: "Rust",
  rust: "Rust",
  java: "Java",
  kt: "Kotlin",
  kotlin: "Kotlin",
  swift: "Swift",
  c: "C",
  h: "C",
  cpp: "C++",
  "c++": "C++",
  cc: "C++",
  hpp: "C++",
  cs: "C#",
  csharp: "C#",
  php: "PHP",
  sql: "SQL",
  yaml: "YAML",
  yml: "YAML",
  toml: "TOML",
  ini: "INI",
  md: "Markdown",
  markdown: "Markdown",
  diff: "Diff",
  patch: "Diff",
  dockerfile: "Dockerfile",
  makefile: "Makefile",
  powershell: "PowerShell",
  ps1: "PowerShell",
  tex: "LaTeX",
  latex: "LaTeX",
  r: "R",
  lua: "Lua",
  scala: "Scala",
  dart: "Dart",
  graphql: "GraphQL",
  vue: "Vue",
  csv: "CSV",
  mermaid: "Mermaid",
});

/** The display name of a fence's language; the given word when the table has none. */
export const languageName = (lang: string) => NAMES[lang.toLowerCase()] ?? lang;

export type DiffLineKind = "hunk" | "meta" | "add" | "del" | "context";

export const isDiffLang = (lang: string) => lang === "diff" || lang === "patch";

export function diffLineKind(line: string): DiffLineKind {
  if (line.startsWith("@@")) return "hunk";
  if (line.startsWith("+++") || line.startsWith("---") || line.startsWith("diff ") || line.startsWith("index ")) return "meta";
  if (line.startsWith("+")) return "add";
  if (line.startsWith("-")) return "del";
  return "context";
}

/** Blocks longer than this fold to their first lines. */
export const COLLAPSE_AFTER_LINES = 28;
/** Line numbers show from this many lines on. */
export const NUMBER_FROM_LINES = 4;
