#!/usr/bin/env node
/* global process, console */
// The app mirrors for right-to-left languages only where its styles say "start" and "end":
// `margin-left`, `right: 0` or `text-align: left` stay put when the page turns. This finds
// physical left/right in the style sheets and in inline styles of the components. A place that
// must stay physical (centring with left: 50%, a point on a screenshot, a chart's axis) says so
// with a `physical:` comment on the same line, giving the reason.
// Usage: node scripts/check-direction.mjs [dir]

import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const WEB_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const SKIP_DIRS = new Set(["node_modules", "dist", ".vite", "e2e"]);

const CSS_RULES = [
  { re: /(?<![-\w])(left|right)\s*:/, say: (m) => `${m[1]}: → inset-inline-${m[1] === "left" ? "start" : "end"}` },
  { re: /(?<![-\w])(margin|padding|border|scroll-margin|scroll-padding)-(left|right)\b/, say: (m) => `${m[0]} → ${m[1]}-inline-${m[2] === "left" ? "start" : "end"}` },
  { re: /\bborder-(top|bottom)-(left|right)-radius\b/, say: (m) => `${m[0]} → border-${m[1] === "top" ? "start" : "end"}-${m[2] === "left" ? "start" : "end"}-radius` },
  { re: /\b(text-align|float|clear)\s*:\s*(left|right)\b/, say: (m) => `${m[1]}: ${m[2]} → ${m[2] === "left" ? "start" : "end"}` },
  { re: /\btransform-origin\s*:\s*(left|right)\b/, say: () => "transform-origin: left → var(--inline-start)" },
  // Four sides whose right and left differ: "padding: 0 8px 0 4px".
  { re: /(?<![-\w])(margin|padding|inset)\s*:\s*([^;]+)/, test: (m) => sides(m[2]), say: (m) => `${m[1]} with a different right and left → ${m[1]}-block and ${m[1]}-inline` },
];

/** Whether a four-value shorthand gives right and left different values. */
function sides(value) {
  const parts = [];
  let depth = 0;
  let word = "";
  for (const ch of value.replace(/!important/, "").trim()) {
    if (ch === "(") depth++;
    if (ch === ")") depth--;
    if (/\s/.test(ch) && depth === 0) {
      if (word) parts.push(word);
      word = "";
    } else word += ch;
  }
  if (word) parts.push(word);
  return parts.length === 4 && parts[1] !== parts[3];
}
// React's inline styles: the same properties in camel case.
const TSX_RULES = [
  { re: /(?<![\w.])(left|right|marginLeft|marginRight|paddingLeft|paddingRight|borderLeft|borderRight)\s*:\s*[^,}]/, say: (m) => `${m[1]} in a style → its inline-start/end form` },
  { re: /textAlign\s*:\s*["'](left|right)["']/, say: (m) => `textAlign "${m[1]}" → "${m[1] === "left" ? "start" : "end"}"` },
];

/** Physical left/right in one file's text: `{ line, text, say }` for each. */
export function findPhysical(text, kind) {
  const rules = kind === "css" ? CSS_RULES : TSX_RULES;
  const found = [];
  text.split("\n").forEach((line, i) => {
    if (/physical:/.test(line)) return;
    // Inline styles are only looked for inside `style={{ … }}` on the same line.
    const scope = kind === "css" ? line.replace(/\/\*.*?\*\//g, "") : (/style=\{\{(.*)/.exec(line)?.[1] ?? "");
    for (const rule of rules) {
      const m = rule.re.exec(scope);
      if (m && (!rule.test || rule.test(m))) found.push({ line: i + 1, text: line.trim(), say: rule.say(m) });
    }
  });
  return found;
}

function* sources(dir) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    if (entry.isDirectory()) {
      if (!SKIP_DIRS.has(entry.name)) yield* sources(join(dir, entry.name));
    } else if (/\.css$/.test(entry.name)) yield { path: join(dir, entry.name), kind: "css" };
    else if (/\.tsx$/.test(entry.name) && !/\.test\.tsx$/.test(entry.name)) yield { path: join(dir, entry.name), kind: "tsx" };
  }
}

export function main(argv = process.argv.slice(2)) {
  const root = resolve(argv[0] ?? WEB_DIR);
  let count = 0;
  for (const { path, kind } of sources(root)) {
    for (const f of findPhysical(readFileSync(path, "utf8"), kind)) {
      console.error(`${relative(root, path)}:${f.line}: ${f.say}\n    ${f.text}`);
      count++;
    }
  }
  if (count) console.error(`${count} physical left/right found: write the logical property, or say why it stays with a "physical:" comment`);
  else console.log("styles use start/end throughout");
  return count ? 1 : 0;
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href) process.exitCode = main();
