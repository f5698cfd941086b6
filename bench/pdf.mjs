#!/usr/bin/env node
/* global process, console, window, Buffer */
// Benchmark of the PDF reader (web/content/preview/pdf) in headless Chromium, against loading the
// same file whole in the same page and run; prints both sides and their ratios.
//   first page   time and bytes fetched until page 1 is drawn, for 10, 300 and 1,000 pages: read
//                in ranges (the viewer's way) against fetched whole and then opened
//   scrolling    the most canvas pixels the page renderer holds while scrolling a long document,
//                against every page passed kept sharp (a renderer that keeps what it drew)
// The documents are made by the local service's document maker and served here with byte ranges.
// Usage: node bench/pdf.mjs [--rounds N] [--quick]   (needs web/node_modules and the local
// service's: scripts/bootstrap installs both)
// --quick (from bench/run in make test): one round of 10 and 300 pages, only to show it runs.

import { execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { mkdtempSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { QUICK, ROUNDS, median, withBuiltPage } from "./web/page.mjs";

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const SERVICE = join(ROOT, "tests/fakes/service");
const SIZES = QUICK ? [10, 300] : [10, 300, 1000];

// The service's maker, bundled for Node as the service itself is built.
const scratch = mkdtempSync(join(tmpdir(), "quarn-pdf-bench-"));
const maker = join(scratch, "documents.mjs");
execFileSync(join(SERVICE, "node_modules/.bin/esbuild"), [join(SERVICE, "src/files/documents.ts"), "--bundle", "--platform=node", "--format=esm", `--outfile=${maker}`, "--log-level=error"]);
const { makeDocPdf, numberedPages } = await import(pathToFileURL(maker).href);
rmSync(scratch, { recursive: true, force: true });

const files = new Map(SIZES.map((n) => [`/doc-${n}.pdf`, makeDocPdf({ pages: numberedPages(n), filler: 6_000 })]));
let served = 0;
const server = createServer((req, res) => {
  const cors = { "access-control-allow-origin": "*", "access-control-allow-headers": "range", "access-control-expose-headers": "content-range, content-length" };
  if (req.method === "OPTIONS") return void res.writeHead(204, cors).end();
  const bytes = files.get(new URL(req.url ?? "/", "http://x").pathname);
  if (!bytes) return void res.writeHead(404, cors).end();
  const m = /^bytes=(\d+)-(\d*)$/.exec(req.headers.range ?? "");
  if (!m) {
    served += bytes.length;
    return void res.writeHead(200, { ...cors, "content-type": "application/pdf", "content-length": bytes.length }).end(bytes);
  }
  const start = Number(m[1]);
  const end = Math.min(bytes.length - 1, m[2] ? Number(m[2]) : bytes.length - 1);
  const part = bytes.subarray(start, end + 1);
  served += part.length;
  res.writeHead(206, { ...cors, "content-type": "application/pdf", "content-length": part.length, "content-range": `bytes ${start}-${end}/${bytes.length}` }).end(part);
});
await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
const base = `http://127.0.0.1:${server.address().port}`;
const kb = (n) => `${Math.round(n / 1024)} KB`;

try {
  await withBuiltPage({ html: "content/preview/e2e/pdf-bench.html", ready: () => window.__bench }, async (page) => {
    const time = async (side, url) => {
      served = 0;
      const ms = await page.evaluate(([s, u]) => window.__bench[s](u), [side, url]);
      return { ms, bytes: served };
    };
    // Warm-up: loads the library and its worker and lets the engine compile the hot paths.
    await time("ranged", `${base}/doc-10.pdf`);
    await time("whole", `${base}/doc-10.pdf`);

    console.log(`load average at start: ${loadavg().map((v) => v.toFixed(2)).join(" ")}`);
    console.log(`${ROUNDS} rounds; files: ${SIZES.map((n) => `${n} pages ${kb(files.get(`/doc-${n}.pdf`).length)}`).join(", ")}`);
    for (const n of SIZES) {
      const url = `${base}/doc-${n}.pdf`;
      const ranged = [];
      const whole = [];
      for (let r = 0; r < ROUNDS; r++) {
        ranged.push(await time("ranged", url));
        whole.push(await time("whole", url));
      }
      const rt = median(ranged.map((x) => x.ms));
      const wt = median(whole.map((x) => x.ms));
      const rb = median(ranged.map((x) => x.bytes));
      const wb = median(whole.map((x) => x.bytes));
      console.log(`first page, ${n} pages: in ranges ${rt.toFixed(0)} ms, ${kb(rb)}   whole ${wt.toFixed(0)} ms, ${kb(wb)}`);
      console.log(`ratio first-page-time-${n} ${(rt / wt).toFixed(2)}`);
      console.log(`ratio first-page-bytes-${n} ${(rb / wb).toFixed(3)}`);
    }
    const long = SIZES[SIZES.length - 1];
    const steps = QUICK ? 20 : 120;
    const scrolls = [];
    for (let r = 0; r < ROUNDS; r++) scrolls.push(await page.evaluate(([u, s]) => window.__bench.scroll(u, s), [`${base}/doc-${long}.pdf`, steps]));
    const peak = median(scrolls.map((s) => s.peak));
    const naive = median(scrolls.map((s) => s.naive));
    console.log(`scrolling ${steps} steps of a ${long}-page file: ${(peak / 1e6).toFixed(1)} M canvas pixels held at most (at most ${Math.max(...scrolls.map((s) => s.peakJobs))} drawing jobs at once); every page passed kept sharp: ${(naive / 1e6).toFixed(1)} M`);
    console.log(`ratio scrolling-pixels ${(peak / naive).toFixed(3)}`);
  });
} finally {
  server.close();
}
