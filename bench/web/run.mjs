#!/usr/bin/env node
/* global process, console, setTimeout, clearTimeout, window */
// Runs one front-end benchmark in headless Chromium: bundles <name>.bench.ts with the project's
// own Vite config (so front-end modules build as they do for the program), loads it into a page
// and lets harness.ts time its cases' subject and baseline in alternating batches. Prints each
// case's medians and their ratio. --quick: one batch of one iteration, to show that it works.
//
// A bench file's default export is one case or a list of them (see BenchCase in harness.ts):
//   export default { what, subject: { label, run }, baseline: { label, run }, sameAnswer? };
// Bare imports in a bench file resolve from web/ like the front end's own.
//
// Usage: node bench/web/run.mjs <name>.bench.ts [--quick]

import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { basename, dirname, extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const HERE = dirname(fileURLToPath(import.meta.url));
const WEB_DIR = resolve(HERE, "../../web");
const ORIGIN = "http://bench.localhost";
const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".css": "text/css" };
const FULL = { quick: false, batches: 15, batchMs: 40, warmupMs: 300 };
const QUICK = { quick: true, batches: 1, batchMs: 0, warmupMs: 0 };

// The front end's packages, wherever this file sits.
const webRequire = createRequire(join(WEB_DIR, "package.json"));
const importFromWeb = (name) => import(pathToFileURL(webRequire.resolve(name)).href);
// The same browser and flags as the browser tests.
const { CHROMIUM, CHROMIUM_ARGS: ARGS } = await import(pathToFileURL(join(WEB_DIR, "e2e/browser-test.mjs")).href);

/** Builds the page's script: the harness running the bench file's cases, as window.__bench. */
async function bundle(benchFile, outDir) {
  const { build } = await importFromWeb("vite");
  const ENTRY = "\0bench-entry";
  const entryPlugin = {
    name: "bench-entry",
    enforce: "pre",
    async resolveId(id, importer) {
      if (id === "bench-entry") return ENTRY;
      const bare = !/^[./\0]/.test(id) && !id.includes(":");
      if (bare && importer && !importer.startsWith("\0") && !importer.startsWith(WEB_DIR + sep))
        return this.resolve(id, join(WEB_DIR, "index.html"), { skipSelf: true });
      return null;
    },
    load(id) {
      if (id !== ENTRY) return null;
      return [
        `import cases from ${JSON.stringify(benchFile)};`,
        `import { runCases } from ${JSON.stringify(join(HERE, "harness.ts"))};`,
        `window.__bench = (o) => runCases([cases].flat(), o);`,
      ].join("\n");
    },
  };
  const result = await build({
    root: WEB_DIR,
    configFile: join(WEB_DIR, "vite.config.ts"),
    logLevel: "warn",
    plugins: [entryPlugin],
    build: { outDir, emptyOutDir: true, rolldownOptions: { input: { bench: "bench-entry" } } },
  });
  const outputs = (Array.isArray(result) ? result : [result]).flatMap((r) => r.output);
  return outputs.find((o) => o.type === "chunk" && o.isEntry).fileName;
}

const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  const n = s.length;
  return n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
};
const us = (x) => (x >= 1000 ? `${(x / 1000).toFixed(2)} ms` : `${x.toFixed(2)} us`).padStart(10);

function report(name, results, quick) {
  for (const r of results) {
    console.log(`${name}: ${r.what}`);
    console.log(
      `  (${quick ? "quick run, figures not judged" : `median of ${r.subjectUs.length} batches of ${r.iterations}`}; headless Chromium)`,
    );
    console.log(`  ${"".padEnd(48)} ${"median".padStart(10)} ${"min".padStart(10)} ${"max".padStart(10)}`);
    for (const [label, v] of [
      [r.subject, r.subjectUs],
      [r.baseline, r.baselineUs],
    ])
      console.log(`  ${label.padEnd(48)} ${us(median(v))} ${us(Math.min(...v))} ${us(Math.max(...v))}`);
    const base = median(r.baselineUs);
    console.log(`  ratio subject / baseline: ${base > 0 ? (median(r.subjectUs) / base).toFixed(2) : "n/a"}`);
  }
}

async function main(argv) {
  const quick = argv.includes("--quick");
  const file = argv.find((a) => !a.startsWith("--"));
  if (!file || !existsSync(file)) {
    console.error("usage: node bench/web/run.mjs <name>.bench.ts [--quick]");
    return 2;
  }
  if (!existsSync(CHROMIUM)) {
    console.error(`${file}: ${CHROMIUM} is missing (apt-get install chromium)`);
    return 1;
  }
  const name = basename(file).replace(/\.bench\.[cm]?[jt]sx?$/, "");
  const out = mkdtempSync(join(tmpdir(), "quarn-bench-web-"));
  let browser;
  const limit = setTimeout(() => {
    console.error(`${name}: timed out`);
    void browser?.close();
    rmSync(out, { recursive: true, force: true });
    process.exit(1);
  }, quick ? 90_000 : 600_000);
  try {
    const entry = await bundle(resolve(file), out);
    const { chromium } = webRequire("playwright-core");
    browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ARGS });
    const page = await (await browser.newContext()).newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    await page.route(`${ORIGIN}/**`, (route) => {
      const path = new URL(route.request().url()).pathname;
      if (path === "/") return route.fulfill({ contentType: TYPES[".html"], body: `<!doctype html><script type="module" src="/${entry}"></script>` });
      const target = normalize(join(out, decodeURIComponent(path)));
      if (!target.startsWith(out + sep) || !existsSync(target)) return route.fulfill({ status: 404 });
      return route.fulfill({ contentType: TYPES[extname(target)] ?? "application/octet-stream", body: readFileSync(target) });
    });
    await page.goto(`${ORIGIN}/`);
    await page.waitForFunction(() => typeof window.__bench === "function", null, { timeout: 30_000 }).catch(() => {
      throw new Error(`the bench page did not start${errors.length ? `: ${errors.join("; ")}` : ""}`);
    });
    const results = await page.evaluate((o) => window.__bench(o), quick ? QUICK : FULL);
    if (errors.length) throw new Error(errors.join("; "));
    report(name, results, quick);
    return 0;
  } catch (err) {
    console.error(`${name}: ${err instanceof Error ? err.message : String(err)}`);
    return 1;
  } finally {
    clearTimeout(limit);
    await browser?.close();
    rmSync(out, { recursive: true, force: true });
  }
}

process.exitCode = await main(process.argv.slice(2));
