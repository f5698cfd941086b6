#!/usr/bin/env node
/* global process, console */
// Benchmark of the front end's math engines (web/content/math), each beside a plain loop doing
// the same arithmetic in the same run; prints both medians and their ratio.
//   evaluate  a compiled formula at 2,000 points  vs  the same formula written in JavaScript
//   plot      buildGraph of that formula sampled over 2,000 base intervals (adaptive sampling,
//             clipping, the SVG path)  vs  2,000 evaluations mapped to the screen and joined
//             into a path
//   chart     buildChart of a 5,000-point line chart  vs  mapping 5,000 values to band centres
//             and joining them into a path
// Usage: node bench/math.mjs [--rounds N]   (needs web/node_modules: cd web && npm ci)

import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const WEB = join(ROOT, "web");
const args = process.argv.slice(2);
// --quick (from bench/run in make test): one round, only to show it still runs.
const ROUNDS = args.includes("--quick") ? 1 : Number(args[args.indexOf("--rounds") + 1]) || 15;

// The engines are TypeScript: Vite's module runner loads them as the tests do.
const vite = await import(pathToFileURL(createRequire(join(WEB, "package.json")).resolve("vite")).href);
const server = await vite.createServer({
  root: WEB,
  configFile: false,
  logLevel: "error",
  server: { middlewareMode: true, hmr: false, watch: null },
  appType: "custom",
  optimizeDeps: { noDiscovery: true, include: [] },
});
const math = await server.ssrLoadModule("/content/math/index.ts");

const FORMULA = "sin(x) x^2 / 3 + cos(3x) - sqrt(|x|)";
const plain = (x) => (Math.sin(x) * x ** 2) / 3 + Math.cos(3 * x) - Math.sqrt(Math.abs(x));
const N_POINTS = 2000;
const N_CHART = 5000;
const W = 5000; // one base interval per 2.5 pixels: 2,000 intervals over the view
const H = 400;

let sink = 0;

function time(fn, reps) {
  const t0 = process.hrtime.bigint();
  for (let i = 0; i < reps; i++) fn();
  return Number(process.hrtime.bigint() - t0) / 1e6 / reps;
}

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

// Alternating rounds, so drift in the machine's load falls on both sides.
function compare(name, engine, baseline, reps) {
  for (let i = 0; i < 3; i++) {
    engine();
    baseline();
  }
  const a = [];
  const b = [];
  for (let r = 0; r < ROUNDS; r++) {
    a.push(time(engine, reps));
    b.push(time(baseline, reps));
  }
  const ma = median(a);
  const mb = median(b);
  console.log(`${name.padEnd(9)} engine ${ma.toFixed(3)} ms   baseline ${mb.toFixed(3)} ms   ratio ${(ma / mb).toFixed(2)}`);
}

// ---- evaluate ---------------------------------------------------------------------------
const fn = math.compile(FORMULA, ["x"]);
const xs = Array.from({ length: N_POINTS }, (_, i) => -10 + (20 * i) / (N_POINTS - 1));
const scope = { x: 0 };
compare(
  "evaluate",
  () => {
    for (const x of xs) {
      scope.x = x;
      sink += fn(scope);
    }
  },
  () => {
    for (const x of xs) sink += plain(x);
  },
  200,
);

// ---- plot -------------------------------------------------------------------------------
const graphSpec = { version: 1, x: [-10, 10], y: [-40, 40], items: [{ kind: "fn", expr: FORMULA }] };
const view = { x: [-10, 10], y: [-40, 40] };
compare(
  "plot",
  () => {
    sink += math.buildGraph(graphSpec, { width: W, height: H, view }).items[0].d.length;
  },
  () => {
    let d = "";
    for (let i = 0; i <= N_POINTS; i++) {
      const x = -10 + (20 * i) / N_POINTS;
      const sx = ((x + 10) / 20) * W;
      const sy = H - ((plain(x) + 40) / 80) * H;
      d += `${i ? "L" : "M"}${Math.round(sx * 10) / 10} ${Math.round(sy * 10) / 10}`;
    }
    sink += d.length;
  },
  20,
);

// ---- chart ------------------------------------------------------------------------------
const values = Array.from({ length: N_CHART }, (_, i) => Math.round(500 + 300 * Math.sin(i / 40) + (i % 17)));
const chartSpec = { version: 1, type: "line", labels: values.map((_, i) => `d${i + 1}`), series: [{ name: "Daily", values }] };
const format = math.chartNumberFormat("en-US");
compare(
  "chart",
  () => {
    sink += math.buildChart(chartSpec, { width: 1200, height: 400, format }).lines[0].path.length;
  },
  () => {
    let lo = Infinity;
    let hi = -Infinity;
    for (const v of values) {
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
    const band = 1100 / N_CHART;
    let d = "M";
    for (let i = 0; i < N_CHART; i++) {
      const x = Math.round((80 + band * (i + 0.5)) * 100) / 100;
      const y = Math.round((12 + 350 - ((values[i] - lo) / (hi - lo)) * 350) * 100) / 100;
      d += `${i ? "L" : ""}${x} ${y}`;
    }
    sink += d.length;
  },
  20,
);

await server.close();
if (sink === 42) console.log("");
