#!/usr/bin/env node
/* global process, console, window */
// Benchmark of the Markdown renderer (web/content/markdown) in headless Chromium, each side beside
// the same text rendered as plain paragraphs in the same page and run; prints both medians and
// their ratio.
//   first    the same reply mounted at the page's top until its first screen is painted (the
//            blocks past it wait as plain text and are drawn as they near the view or on idle)
//   render   a 200 KB reply with code, math, lists and a table, mounted whole, until every block
//            is drawn
//   stream   the same reply appended as 5,000 deltas, each a render of its own, then finished
// The libraries that load on first need (KaTeX, highlight.js) are loaded by a warm-up round.
// Usage: node bench/markdown.mjs [--rounds N] [--quick]   (needs web/node_modules: cd web && npm ci)
// --quick (from bench/run in make test): one round of a 20 KB reply in 500 deltas, only to show
// it still runs (bench_quick's time limit covers every benchmark).

import { loadavg } from "node:os";
import { QUICK, ROUNDS, median, withBuiltPage } from "./web/page.mjs";

const SIZE = QUICK ? 20_000 : 200_000;
const DELTAS = QUICK ? 500 : 5_000;
const MARKER = "End of the reply.";

/**
 * About 200 KB of a typical long answer: prose with inline math, formulas, code, lists, tables.
 * Each seed gives other formulas, so no round finds them already drawn.
 */
function reply(seed) {
  let text = "";
  for (let k = 1; text.length < SIZE; k++) {
    const n = k + seed * 1000;
    text += `## Step ${n}: the rate of change\n\n`;
    text += `For $f(x) = x^${(n % 4) + 2}$ the derivative is $f'(x) = ${(n % 4) + 2}x^${(n % 4) + 1}$, so at $x = ${n}$ the slope is **steep** and the *tangent* line follows. `;
    text += "We keep the constants apart and compare the result with the table below, which lists the first values.\n\n";
    text += `$$\n\\int_0^{${n}} x^2\\,dx = \\frac{${n}^3}{3}\n$$\n\n`;
    text += `- value at ${n}: ${n * n}\n- value at ${n + 1}: ${(n + 1) * (n + 1)}\n- difference: ${2 * n + 1}\n\n`;
    text += "```python\n" + `def f(x):\n    return x ** ${(n % 4) + 2}\n\n` + `for i in range(${n}):\n    print(i, f(i))  # step ${n}\n` + "```\n\n";
    if (n % 3 === 0) text += `| x | f(x) | f'(x) |\n| ---: | ---: | ---: |\n| ${n} | ${n ** 2} | ${2 * n} |\n| ${n + 1} | ${(n + 1) ** 2} | ${2 * n + 2} |\n\n`;
  }
  return `${text}${MARKER}\n`;
}

/** The text cut into exactly `count` deltas of near-equal length. */
function deltas(text, count) {
  const out = [];
  for (let i = 0; i < count; i++) out.push(text.slice(Math.floor((i * text.length) / count), Math.floor(((i + 1) * text.length) / count)));
  return out;
}

await withBuiltPage({ html: "e2e/markdown-bench.html", ready: () => window.__bench }, async (page) => {
  const run = (method, kind, input) =>
    page.evaluate(async ([m, k, i, marker]) => {
      await window.__bench.clear();
      return window.__bench[m](k, i, marker);
    }, [method, kind, input, MARKER]);

  // Warm-up: loads the lazy libraries and lets the engine compile the hot paths.
  await run("render", "markdown", reply(0));
  await run("render", "plain", reply(0));

  console.log(`load average at start: ${loadavg().map((v) => v.toFixed(2)).join(" ")}`);
  console.log(`reply ${Math.round(reply(1).length / 1024)} KB, ${deltas(reply(1), DELTAS).length} deltas, ${ROUNDS} rounds`);
  let seed = 1;
  for (const [name, method, input] of [
    ["first", "firstScreen", (text) => text],
    ["render", "render", (text) => text],
    ["stream", "stream", (text) => deltas(text, DELTAS)],
  ]) {
    const md = [];
    const plain = [];
    // Alternating rounds, so drift in the machine's load falls on both sides.
    for (let r = 0; r < ROUNDS; r++) {
      const text = reply(seed++);
      md.push(await run(method, "markdown", input(text)));
      plain.push(await run(method, "plain", input(text)));
    }
    const a = median(md);
    const b = median(plain);
    console.log(`${name.padEnd(7)} markdown ${a.toFixed(0)} ms   plain paragraphs ${b.toFixed(0)} ms`);
    console.log(`  ratio ${name} markdown / plain paragraphs: ${(a / b).toFixed(2)}`);
  }
});
