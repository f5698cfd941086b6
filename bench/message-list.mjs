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

import { loadavg } from "node:os";
import { QUICK, ROUNDS, median, withBuiltPage } from "./web/page.mjs";

const TURNS = QUICK ? 200 : 2_000;
const DELTAS = QUICK ? 500 : 5_000;

/** A reply of a few sentences, code and a list, cut into `count` deltas. */
function deltas(count) {
  const words = "The answer grows word by word while the agent writes, with `code`, **bold** words and a list.\n\n- one\n- two\n\n".split(/(?<=\s)/);
  return Array.from({ length: count }, (_, i) => words[i % words.length]);
}

await withBuiltPage({ html: "e2e/messages.html", query: "?bench=1", ready: () => window.messagesBench }, async (page) => {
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
});
