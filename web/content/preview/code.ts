// Short code files shown under their card: the language of a file name, which files qualify,
// and the fenced block they render as.

import { extensionOf } from "../../core/client/sniff";
import { lookupTable } from "../../core/guards";

export const INLINE_CODE_MAX = 65_536;

// Extension -> the fence language the Markdown renderer highlights (names come from the agent:
// no prototype to find "constructor" on).
const LANGUAGES: Readonly<Record<string, string>> = lookupTable({
  py: "python",
  pyi: "python",
  js: "javascript",
  mjs: "javascript",
  cjs: "javascript",
  ts: "typescript",
  mts: "typescript",
  cts: "typescript",
  tsx: "tsx",
  jsx: "jsx",
  json: "json",
  jsonc: "json",
  html: "html",
  htm: "html",
  xml: "xml",
  svg: "xml",
  css: "css",
  scss: "scss",
  less: "less",
  sh: "bash",
  bash: "bash",
  zsh: "bash",
  fish: "bash",
  ps1: "powershell",
  rs: "rust",
  go: "go",
  java: "java",
  kt: "kotlin",
  kts: "kotlin",
  swift: "swift",
  c: "c",
  h: "c",
  cc: "cpp",
  cpp: "cpp",
  cxx: "cpp",
  hpp: "cpp",
  cs: "csharp",
  php: "php",
  rb: "ruby",
  lua: "lua",
  r: "r",
  scala: "scala",
  dart: "dart",
  sql: "sql",
  yaml: "yaml",
  yml: "yaml",
  toml: "ini",
  ini: "ini",
  dockerfile: "dockerfile",
  makefile: "makefile",
  vue: "xml",
  svelte: "xml",
  graphql: "graphql",
  gql: "graphql",
  pl: "perl",
  ex: "elixir",
  exs: "elixir",
  erl: "erlang",
  hs: "haskell",
  clj: "clojure",
  m: "objectivec",
  tex: "latex",
  md: "markdown",
  markdown: "markdown",
  txt: "text",
  log: "text",
});

// Files known by their whole name.
const NAMED: Readonly<Record<string, string>> = lookupTable({ dockerfile: "dockerfile", makefile: "makefile" });

/** The language of a file name's extension (or whole name), or null. */
export function codeLang(name: string): string | null {
  const base = (name.split(/[\\/]/).pop() ?? name).toLowerCase();
  return NAMED[base] ?? LANGUAGES[extensionOf(base)] ?? null;
}

/** Whether a file shows as code under its card: a code language (not prose) and 1..65,536 bytes. */
export function showsCode(name: string, size: number | null | undefined): boolean {
  const lang = codeLang(name);
  if (!lang || lang === "markdown" || lang === "text") return false;
  return typeof size === "number" && size >= 1 && size <= INLINE_CODE_MAX;
}

/** The text as a fenced block whose fence is longer than any run of backticks inside it. */
export function codeFence(text: string, lang: string | null): string {
  let longest = 0;
  for (const run of text.match(/`+/g) ?? []) longest = Math.max(longest, run.length);
  const fence = "`".repeat(Math.max(3, longest + 1));
  return `${fence}${lang ?? ""}\n${text}${text.endsWith("\n") ? "" : "\n"}${fence}\n`;
}
