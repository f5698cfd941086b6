#!/usr/bin/env node
/* global process, console, Buffer */
// The front end's size budgets, checked on a build of the project's Vite config (kept in memory,
// web/dist is not touched):
//  - the first paint's scripts (the entry chunk and every chunk it imports statically, each
//    Brotli-compressed as the program embeds it) stay within FIRST_PAINT_BUDGET;
//  - the heavy libraries (mermaid, KaTeX, highlight.js, pdf.js) are never in the first paint,
//    and no lazy chunk the first paint loads (a page of the router, a catalogue) pulls one in
//    statically unless SHOWS lists that page for it: a page that merely may show a diagram or
//    a formula loads the library when it first needs it.
//  - no script of the build names a development-only header: the local service echoes e-mailed
//    codes to requests carrying it, and the embedded build must never send it.
// Also prints the stripped size of the executable given with --exe (not judged).
// Usage: node scripts/check-budgets.mjs [--exe <path>]

import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { brotliCompressSync, constants } from "node:zlib";

const WEB_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "..");

export const FIRST_PAINT_BUDGET = 160 * 1024;

/** The heavy libraries, by the module ids their code comes from. */
export const HEAVY = [
  { name: "mermaid", test: (id) => /[\\/]node_modules[\\/](mermaid|@mermaid-js)[\\/]/.test(id) },
  { name: "KaTeX", test: (id) => /[\\/]node_modules[\\/]katex[\\/]/.test(id) },
  { name: "highlight.js", test: (id) => /[\\/]node_modules[\\/](highlight\.js|lowlight)[\\/]/.test(id) },
  { name: "pdf.js", test: (id) => /[\\/]node_modules[\\/]pdfjs-dist[\\/]/.test(id) },
];

/**
 * Pages that show a heavy library themselves and may carry it in their own chunk: the page's
 * module (relative to web/) -> the libraries' names. Empty while no page does.
 */
export const SHOWS = {};

/** Names that only development builds may contain. */
export const DEV_ONLY = ["x-ambrel-dev-key"];

/** What the embedded table holds of a script: Brotli at the build tool's settings. */
export function brotliSize(code) {
  const bytes = Buffer.from(code);
  return brotliCompressSync(bytes, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: bytes.length > 1 << 20 ? 9 : 11,
      [constants.BROTLI_PARAM_LGWIN]: 22,
      [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
    },
  }).length;
}

/** The chunks reached from `roots` through static imports, roots included. */
function staticClosure(roots, byFile) {
  const seen = new Set();
  const todo = [...roots];
  while (todo.length) {
    const file = todo.pop();
    if (seen.has(file) || !byFile.has(file)) continue;
    seen.add(file);
    todo.push(...byFile.get(file).imports);
  }
  return seen;
}

function heavyIn(files, byFile) {
  const found = new Set();
  for (const file of files)
    for (const id of byFile.get(file).moduleIds)
      for (const lib of HEAVY) if (lib.test(id)) found.add(lib.name);
  return [...found].sort();
}

/**
 * Judges a build's chunks ({fileName, code, isEntry, facadeModuleId, imports, dynamicImports,
 * moduleIds}); `shows` maps a page's module path (relative to webDir) to what it may carry.
 */
export function analyse(chunks, { webDir = WEB_DIR, shows = SHOWS, budget = FIRST_PAINT_BUDGET, size = brotliSize } = {}) {
  const byFile = new Map(chunks.map((c) => [c.fileName, c]));
  const problems = [];
  const first = staticClosure(
    chunks.filter((c) => c.isEntry).map((c) => c.fileName),
    byFile,
  );
  const files = [...first].sort().map((file) => ({ file, raw: Buffer.byteLength(byFile.get(file).code), brotli: size(byFile.get(file).code) }));
  const brotli = files.reduce((n, f) => n + f.brotli, 0);
  if (brotli > budget) problems.push(`the first paint's scripts are ${kb(brotli)} Brotli, over the budget of ${kb(budget)}`);
  for (const lib of heavyIn(first, byFile)) problems.push(`the first paint pulls ${lib}; load it when it is first needed`);

  // The lazy chunks the first paint may load; the heavy libraries' own chunks are the point.
  const lazy = new Set();
  for (const file of first) for (const d of byFile.get(file).dynamicImports) if (!first.has(d)) lazy.add(d);
  const pages = [];
  for (const file of [...lazy].sort()) {
    const chunk = byFile.get(file);
    if (!chunk) continue;
    const facade = chunk.facadeModuleId ?? "";
    if (HEAVY.some((lib) => lib.test(facade))) continue;
    const page = facade.startsWith(webDir + sep) ? relative(webDir, facade).split(sep).join("/") : facade || file;
    const closure = [...staticClosure([file], byFile)].filter((f) => !first.has(f));
    const pulls = heavyIn(closure, byFile);
    const allowed = shows[page] ?? [];
    for (const lib of pulls)
      if (!allowed.includes(lib)) problems.push(`${page} (${file}) pulls ${lib} into its chunk; load it when it is first needed`);
    pages.push({ page, file, pulls });
  }
  for (const c of chunks)
    for (const name of DEV_ONLY)
      if (c.code.toLowerCase().includes(name)) problems.push(`${c.fileName} contains the development-only header "${name}"`);
  return { firstPaint: { files, brotli, budget }, pages, problems };
}

const kb = (n) => `${(n / 1024).toFixed(1)} KB`;

/** The chunks of a build of the project's config, in memory. */
export async function buildChunks(webDir = WEB_DIR) {
  const { build } = await import("vite");
  const out = mkdtempSync(join(tmpdir(), "quarn-budgets-"));
  try {
    const result = await build({
      root: webDir,
      configFile: join(webDir, "vite.config.ts"),
      logLevel: "warn",
      build: { write: false, outDir: out, emptyOutDir: false },
    });
    const outputs = (Array.isArray(result) ? result : [result]).flatMap((r) => r.output);
    return outputs.filter((o) => o.type === "chunk");
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
}

function strippedSize(exe) {
  const tmp = mkdtempSync(join(tmpdir(), "quarn-strip-"));
  try {
    const copy = join(tmp, "exe");
    execFileSync("strip", ["-o", copy, exe]);
    return statSync(copy).size;
  } finally {
    rmSync(tmp, { recursive: true, force: true });
  }
}

export async function main(argv = process.argv.slice(2)) {
  const exe = argv.includes("--exe") ? argv[argv.indexOf("--exe") + 1] : null;
  const { firstPaint, pages, problems } = analyse(await buildChunks());
  console.log(`budgets: first paint scripts ${kb(firstPaint.brotli)} Brotli of ${kb(firstPaint.budget)} allowed`);
  for (const f of firstPaint.files) console.log(`  ${f.file.padEnd(44)} ${kb(f.raw).padStart(10)} ${kb(f.brotli).padStart(10)} Brotli`);
  const carrying = pages.filter((p) => p.pulls.length);
  console.log(
    `  lazy chunks the first paint loads: ${pages.length}, ${carrying.length ? carrying.map((p) => `${p.page} carries ${p.pulls.join(", ")}`).join("; ") : "none carries mermaid, KaTeX, highlight.js or pdf.js"}`,
  );
  if (exe) {
    const mb = (n) => `${(n / (1 << 20)).toFixed(2)} MB`;
    console.log(`  executable ${exe}: ${mb(strippedSize(exe))} stripped (${mb(statSync(exe).size)} as built)`);
  }
  console.log(`  ratio first paint / budget: ${(firstPaint.brotli / firstPaint.budget).toFixed(2)}`);
  for (const p of problems) console.error(`error: ${p}`);
  return problems.length ? 1 : 0;
}

if (process.argv[1] && import.meta.url === pathToFileURL(resolve(process.argv[1])).href) {
  process.exitCode = await main();
}
