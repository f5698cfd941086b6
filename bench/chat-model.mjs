#!/usr/bin/env node
// The chat model against a plain array append of the same items, measured in one run:
//   stream:     applyChatEvent over 50,000 text deltas  vs  pushing the 50,000 delta texts
//   transcript: buildTranscript of a 2,000-turn history  vs  pushing one row per stored message
// Each side runs in alternating rounds; the medians and their ratio are printed.
//
//   node bench/chat-model.mjs [--rounds N]      (needs web/node_modules: `cd web && npm ci`)
//
// The model's TypeScript is bundled for Node with the front end's own bundler first.
/* global process, console */

import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { loadavg, tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { performance } from "node:perf_hooks";
import { setFlagsFromString } from "node:v8";
import { runInNewContext } from "node:vm";

// Each measurement starts on a collected heap, so one side's garbage is not billed to the other.
setFlagsFromString("--expose-gc");
const collect = runInNewContext("gc");

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const WEB = join(ROOT, "web");
const DELTAS = 50_000;
const TURNS = 2_000;
const roundsArg = process.argv.indexOf("--rounds");
// --quick (from bench/run in make test): the fewest rounds, only to show it still runs.
const ROUNDS = process.argv.includes("--quick") ? 3 : roundsArg > 0 ? Math.max(3, Number(process.argv[roundsArg + 1]) || 15) : 15;

async function loadModel() {
  const require = createRequire(join(WEB, "package.json"));
  let rolldown;
  try {
    ({ rolldown } = await import(pathToFileURL(require.resolve("rolldown")).href));
  } catch {
    console.error("chat-model bench: web/node_modules is missing (run `cd web && npm ci`)");
    process.exit(1);
  }
  const out = mkdtempSync(join(tmpdir(), "chat-model-bench-"));
  try {
    // The message catalogues are built by the front end's own plugin; English defaults suffice here.
    const noCatalogues = {
      name: "no-catalogues",
      resolveId: (id) => (id.startsWith("virtual:") ? `\0${id}` : null),
      load: (id) => (id.startsWith("\0virtual:") ? "export const loaders = {};" : null),
    };
    const bundle = await rolldown({ input: join(WEB, "conversation/chat-model/index.ts"), platform: "node", logLevel: "silent", plugins: [noCatalogues] });
    await bundle.write({ dir: out, format: "esm", entryFileNames: "model.mjs" });
    await bundle.close();
    return await import(pathToFileURL(join(out, "model.mjs")).href);
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
}

// ---- inputs --------------------------------------------------------------------------------

const WORDS = ["the ", "answer ", "streams ", "in ", "small ", "pieces, ", "a ", "few ", "words ", "each. "];

function deltaEvents() {
  const events = [];
  for (let i = 0; i < DELTAS; i++) {
    const delta = WORDS[i % WORDS.length];
    events.push({ type: "assistant.delta", raw: { run_id: "r1", delta }, delta });
  }
  return events;
}

function history() {
  const T = 1_760_000_000_000;
  const messages = [];
  const runs = [];
  for (let t = 0; t < TURNS; t++) {
    const at = T + t * 60_000;
    const text = `Question number ${t}: what is in folder ${t}?`;
    messages.push({ id: `u${t}`, role: "user", content: text, timestamp: at });
    messages.push({
      id: `a${t}`,
      role: "assistant",
      content: "Let me look.",
      reasoning: "A listing answers this.",
      tool_calls: [{ id: `c${t}`, function: { name: "terminal", arguments: JSON.stringify({ command: `ls /data/${t}` }) } }],
      timestamp: at + 1_000,
    });
    messages.push({ id: `t${t}`, role: "tool", tool_call_id: `c${t}`, content: JSON.stringify({ stdout: "a.txt\nb.txt", exit_code: 0 }), timestamp: at + 2_000 });
    messages.push({ id: `b${t}`, role: "assistant", content: `Folder ${t} holds a.txt and b.txt.`, finish_reason: "stop", timestamp: at + 3_000 });
    runs.push({ id: `r${t}`, state: "completed", userText: text, startedAt: at + 200 });
  }
  return { messages, runs };
}

// ---- sides ---------------------------------------------------------------------------------

function streamModel(model, events) {
  let row = { id: "a1", role: "assistant", content: "", tools: [], status: "streaming" };
  for (let i = 0; i < events.length; i++) row = model.applyChatEvent(row, events[i], i);
  return row.content.length;
}

function streamBaseline(events) {
  const parts = [];
  for (let i = 0; i < events.length; i++) parts.push(events[i].delta);
  return parts.length;
}

function transcriptModel(model, h) {
  return model.buildTranscript(h.messages, h.runs).length;
}

function transcriptBaseline(h) {
  const rows = [];
  for (const m of h.messages) rows.push({ id: m.id, role: m.role, content: m.content });
  return rows.length;
}

function measure(fn) {
  collect();
  const start = performance.now();
  const result = fn();
  return { ms: performance.now() - start, result };
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const mid = s.length >> 1;
  return s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
};

function compare(title, model, baseline) {
  const a = [];
  const b = [];
  // Warm-up so both sides run optimised code.
  for (let i = 0; i < 3; i++) {
    model();
    baseline();
  }
  for (let i = 0; i < ROUNDS; i++) {
    a.push(measure(model).ms);
    b.push(measure(baseline).ms);
  }
  console.log(`chat-model: ${title} (median of ${ROUNDS} rounds)`);
  console.log(`  ${"".padEnd(36)} ${"median".padStart(10)} ${"min".padStart(10)} ${"max".padStart(10)}`);
  const line = (name, xs) =>
    console.log(`  ${name.padEnd(36)} ${median(xs).toFixed(2).padStart(7)} ms ${Math.min(...xs).toFixed(2).padStart(7)} ms ${Math.max(...xs).toFixed(2).padStart(7)} ms`);
  line("chat model", a);
  line("plain array append", b);
  console.log(`  ratio chat model / append: ${(median(a) / Math.max(median(b), 1e-6)).toFixed(1)}`);
}

const model = await loadModel();
const events = deltaEvents();
const h = history();
const rows = transcriptModel(model, h);
if (rows !== TURNS * 2) {
  console.error(`chat-model bench: expected ${TURNS * 2} rows, built ${rows}`);
  process.exit(1);
}
console.log(`load average at start: ${loadavg().map((x) => x.toFixed(2)).join(" ")}`);
compare(`applyChatEvent over ${DELTAS.toLocaleString("en")} deltas vs pushing the delta texts`, () => streamModel(model, events), () => streamBaseline(events));
console.log();
compare(`buildTranscript of a ${TURNS.toLocaleString("en")}-turn history vs pushing one row per message`, () => transcriptModel(model, h), () => transcriptBaseline(h));
