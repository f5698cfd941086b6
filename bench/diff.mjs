#!/usr/bin/env node
/* global console, window, setTimeout, PerformanceObserver */
// Benchmark of the diff engine and its worker (web/content/diff) in headless Chromium, on diffs
// of 1, 10 and 50 MB of TypeScript changes (about 100 bytes a line: 10 MB is about 100,000
// lines), each side beside the plain way of handling the same text in the same page and run: the
// text cut into lines and each line escaped.
//   engine   parse, the unified and split rows, and highlighting, on the page's thread
//   worker   the worker's round trip: posting the text, parsing and highlighting there, and
//            cloning the highlighted files back into the page
//   screen   the diff view shown: its first screen painted highlighted against the same rows
//            painted as plain text (they show first), and a scroll to places across the diff
//            until the rows there are painted highlighted (only the hunks near the view are)
// While the worker works, the page's longest task is reported (from the browser's long-task
// entries, 0 when none went over 50 ms): the page stays free to scroll and type.
// Usage: node bench/diff.mjs [--rounds N] [--quick]   (needs web/node_modules: cd web && npm ci)
// The 10 MB diff runs at most 3 rounds and the 50 MB one a single round: highlighting goes at
// about a megabyte a second on each side.
// --quick (from bench/run in make test): one round of a 100 KB diff, only to show it still runs.

import { loadavg } from "node:os";
import { QUICK, ROUNDS, median, withBuiltPage } from "./web/page.mjs";

const MB = 1 << 20;
const SIZES = QUICK ? [100 * 1024] : [1 * MB, 10 * MB, 50 * MB];
const roundsFor = (bytes) => (bytes >= 50 * MB ? 1 : bytes >= 10 * MB ? Math.min(ROUNDS, 3) : ROUNDS);

/**
 * Runs in the page: makes a Git diff of about `bytes` bytes as window.__diff and answers its line
 * count. Files of three hunks each, with context runs long enough to fold; `seed` varies the text.
 */
function makeDiff([bytes, seed]) {
  const out = [];
  let size = 0;
  let lines = 0;
  const push = (line) => {
    out.push(line);
    size += line.length + 1;
    lines++;
  };
  const code = (i, tag) => `    const value${i} = compute(input${i}, { limit: ${(i * 7 + seed) % 1000}, label: "item ${i} ${tag}" }); // step ${i}`;
  for (let f = 0; size < bytes; f++) {
    const path = `src/module${seed}_${f}/file${f}.ts`;
    push(`diff --git a/${path} b/${path}`);
    push(`index ${(f * 7919).toString(16).padStart(7, "0")}..${(f * 104729).toString(16).padStart(7, "0")} 100644`);
    push(`--- a/${path}`);
    push(`+++ b/${path}`);
    for (let h = 0, at = 10; h < 3; h++, at += 100) {
      push(`@@ -${at},46 +${at},47 @@ export function section${h}() {`);
      for (let i = 0; i < 3; i++) push(" " + code(at + i, "same"));
      push("-  /* the old way:");
      push("-     one pass over the input */");
      for (let i = 3; i < 6; i++) push("-" + code(at + i, "old"));
      push("+  /* the new way:");
      push("+     two passes, the second only when needed */");
      for (let i = 3; i < 7; i++) push("+" + code(at + i, "new"));
      for (let i = 7; i < 41; i++) push(" " + code(at + i, "same"));
      push(`-  return "${"x".repeat(h * 10)}";`);
      push(`+  return \`${"y".repeat(h * 10)}\`;`);
      for (let i = 41; i < 44; i++) push(" " + code(at + i, "tail"));
    }
  }
  window.__diff = out.join("\n") + "\n";
  return lines;
}

/** Runs in the page: the worker's round trip on window.__diff, and the page's longest task meanwhile. */
async function workerRound() {
  let longest = 0;
  const observer = new PerformanceObserver((list) => {
    for (const e of list.getEntries()) longest = Math.max(longest, e.duration);
  });
  observer.observe({ type: "longtask" });
  const ms = await window.diffE2e.worker(window.__diff);
  // Entries arrive after the task that they describe.
  await new Promise((ok) => setTimeout(ok, 0));
  for (const e of observer.takeRecords()) longest = Math.max(longest, e.duration);
  observer.disconnect();
  return { ms, longest };
}

/** Places across the diff scrolled to, each far from the one before. */
const PLACES = [0.5, 0.9, 0.25, 0.75, 0.1, 0.6];

await withBuiltPage({ html: "content/diff/e2e/diff.html", ready: () => window.diffE2e }, async (page) => {
  // Warm-up: starts the worker, loads the page's highlighter and lets the engine compile its paths.
  await page.evaluate(makeDiff, [256 * 1024, 0]);
  await page.evaluate(() => window.diffE2e.engine(window.__diff));
  await page.evaluate(workerRound);
  await page.evaluate(() => window.diffE2e.plain(window.__diff));
  await page.evaluate(() => window.diffE2e.firstScreen(window.__diff));

  console.log(`load average at start: ${loadavg().map((v) => v.toFixed(2)).join(" ")}`);
  let seed = 1;
  for (const bytes of SIZES) {
    const label = bytes >= MB ? `${bytes / MB} MB` : `${Math.round(bytes / 1024)} KB`;
    const engine = { parse: [], rows: [], highlight: [], total: [] };
    const worker = [];
    const longest = [];
    const plain = [];
    const screen = { plain: [], highlighted: [], scroll: [] };
    let lines = 0;
    // Alternating sides within each round, so drift in the machine's load falls on all of them.
    for (let r = 0; r < roundsFor(bytes); r++) {
      lines = await page.evaluate(makeDiff, [bytes, seed++]);
      const first = await page.evaluate(() => window.diffE2e.firstScreen(window.__diff));
      screen.plain.push(first.plain);
      screen.highlighted.push(first.highlighted);
      for (const at of QUICK ? PLACES.slice(0, 2) : PLACES) screen.scroll.push(await page.evaluate((f) => window.diffE2e.scrollTo(f), at));
      const e = await page.evaluate(() => window.diffE2e.engine(window.__diff));
      for (const k of ["parse", "rows", "highlight"]) engine[k].push(e[k]);
      engine.total.push(e.parse + e.rows + e.highlight);
      const w = await page.evaluate(workerRound);
      worker.push(w.ms);
      longest.push(w.longest);
      plain.push(await page.evaluate(() => window.diffE2e.plain(window.__diff)));
      await page.evaluate(() => (window.__diff = ""));
    }
    const p = median(plain);
    const m = (xs) => median(xs).toFixed(0);
    console.log(`${label} diff, ${lines.toLocaleString("en")} lines, ${roundsFor(bytes)} rounds`);
    console.log(`  engine ${m(engine.total)} ms (parse ${m(engine.parse)}, rows ${m(engine.rows)}, highlight ${m(engine.highlight)})   worker round trip ${m(worker)} ms, the page's longest task meanwhile ${m(longest)} ms   plain lines ${p.toFixed(0)} ms`);
    console.log(`  first screen: plain rows ${m(screen.plain)} ms, highlighted ${m(screen.highlighted)} ms; a scroll highlighted in ${m(screen.scroll)} ms (the slowest of ${screen.scroll.length} ${Math.max(...screen.scroll).toFixed(0)} ms)`);
    console.log(`  ratio first screen highlighted / plain rows (${label}): ${(median(screen.highlighted) / Math.max(median(screen.plain), 0.1)).toFixed(2)}`);
    console.log(`  ratio engine / plain lines (${label}): ${(median(engine.total) / Math.max(p, 0.1)).toFixed(1)}`);
    console.log(`  ratio worker / plain lines (${label}): ${(median(worker) / Math.max(p, 0.1)).toFixed(1)}`);
  }
});
