#!/usr/bin/env node
/* global process, console, window */
// Benchmark of the message list (web/conversation/messages) in headless Chromium, beside the same
// chat drawn as plain text rows in the same page and run; prints both medians and their ratio.
//   open    a chat of 2,000 turns mounted: time until its first frame is drawn
//   stream  5,000 deltas streamed into its last reply, each in a task of its own: the time until
//           the last shows, and the frames that came late (over 25 ms apart) while it streamed
// Usage: node bench/message-list.mjs [--rounds N] [--quick]   (needs web/node_modules: cd web && npm ci)
// --quick (from bench/run in make test): one round of 200 turns and 500 deltas, only to show it
// still runs.

import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { loadavg, tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const WEB = join(ROOT, "web");
const args = process.argv.slice(2);
const QUICK = args.includes("--quick");
const ROUNDS = QUICK ? 1 : Number(args[args.indexOf("--rounds") + 1]) || 5;
const TURNS = QUICK ? 200 : 2_000;
const DELTAS = QUICK ? 500 : 5_000;

const require = createRequire(join(WEB, "package.json"));
const { build } = await import(pathToFileURL(require.resolve("vite")).href);
const playwright = await import(pathToFileURL(require.resolve("playwright-core")).href);
const chromium = playwright.chromium ?? playwright.default.chromium;
const { serve, CHROMIUM, CHROMIUM_ARGS } = await import(pathToFileURL(join(WEB, "e2e/browser-test.mjs")).href);

/** A reply of a few sentences, code and a list, cut into `count` deltas. */
function deltas(count) {
  const words = "The answer grows word by word while the agent writes, with `code`, **bold** words and a list.\n\n- one\n- two\n\n".split(/(?<=\s)/);
  return Array.from({ length: count }, (_, i) => words[i % words.length]);
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const out = mkdtempSync(join(tmpdir(), "quarn-message-list-bench-"));
let server;
let browser;
try {
  await build({
    root: WEB,
    configFile: join(WEB, "vite.config.ts"),
    logLevel: "error",
    build: { outDir: out, emptyOutDir: true, rolldownOptions: { input: join(WEB, "e2e/messages.html") } },
  });
  server = await serve(out);
  browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
  const page = await browser.newPage({ viewport: { width: 1000, height: 900 } });
  await page.goto(`http://127.0.0.1:${server.address().port}/e2e/messages.html?bench=1`);
  await page.waitForFunction(() => window.messagesBench);
  const open = (kind) => page.evaluate(([k, n]) => window.messagesBench.open(k, n), [kind, TURNS]);
  const stream = () => page.evaluate((d) => window.messagesBench.stream(d), deltas(DELTAS));

  // Warm-up: loads the lazy libraries and lets the engine compile the hot paths.
  await open("rows");
  await stream();
  await open("plain");

  console.log(`load average at start: ${loadavg().map((v) => v.toFixed(2)).join(" ")}`);
  console.log(`${TURNS} turns, ${DELTAS} deltas, ${ROUNDS} rounds`);
  const r = { open: [], stream: [], dropped: [] };
  const p = { open: [], stream: [], dropped: [] };
  // Alternating rounds, so drift in the machine's load falls on both sides.
  for (let i = 0; i < ROUNDS; i++) {
    for (const [kind, into] of [["rows", r], ["plain", p]]) {
      into.open.push(await open(kind));
      const s = await stream();
      into.stream.push(s.ms);
      into.dropped.push(s.dropped);
    }
  }
  const line = (name, a, b, unit) =>
    console.log(`${name.padEnd(8)} rows ${a.toFixed(0)}${unit}   plain text rows ${b.toFixed(0)}${unit}   ratio ${(a / Math.max(b, 1)).toFixed(2)}`);
  line("open", median(r.open), median(p.open), " ms");
  line("stream", median(r.stream), median(p.stream), " ms");
  // Late frames are often none on the plain side, so their ratio is taken against at least one.
  line("dropped", median(r.dropped), median(p.dropped), " frames");
} finally {
  await browser?.close();
  await new Promise((ok) => (server ? server.close(ok) : ok()));
  rmSync(out, { recursive: true, force: true });
}
