/* global process, console, setTimeout, clearTimeout, URL, URLSearchParams */
// What every browser test shares: Debian's Chromium and its flags, a tally of checks, and the
// run itself — the test page built with the project's Vite config into a temporary folder,
// served on 127.0.0.1 and opened in headless Chromium through playwright-core.

import { createServer } from "node:http";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { chromium } from "playwright-core";

export const WEB_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "..");

export const CHROMIUM = process.env.CHROMIUM_PATH || "/usr/bin/chromium";
export const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--disable-background-networking",
  "--disable-component-update",
  "--no-first-run",
  "--disable-sync",
];

const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".css": "text/css" };

let failures = 0;

/** Prints one check's outcome and counts the failures. */
export function check(what, ok, detail = "") {
  if (ok) console.log(`ok   ${what}`);
  else {
    failures++;
    console.log(`FAIL ${what}${detail ? `: ${detail}` : ""}`);
  }
}

/** Counts a failure that is no check (an exception, a time-out). */
export function fail() {
  failures++;
}

export const failureCount = () => failures;

/** Serves a folder on 127.0.0.1 at a free port; answers the listening server. */
export function serve(dir) {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
    const file = normalize(join(dir, path));
    if (!file.startsWith(dir + sep) || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream", "cache-control": "no-store" });
    res.end(readFileSync(file));
  });
  return new Promise((ok) => server.listen(0, "127.0.0.1", () => ok(server)));
}

/**
 * Builds `page` (an HTML file, relative to web/), serves it and runs `run(url, browser, extra)`
 * within `limitMs`; `setUp` may start more (answering {query, stop}). Prints the summary and
 * answers the exit code.
 */
export async function runPageTest({ name, page, limitMs, setUp, run }) {
  if (!existsSync(CHROMIUM)) {
    console.error(`${name} e2e: ${CHROMIUM} is missing (apt-get install chromium)`);
    return 1;
  }
  const out = mkdtempSync(join(tmpdir(), `quarn-${name}-e2e-`));
  let server;
  let browser;
  let extra;
  const cleanUp = async () => {
    await browser?.close();
    await extra?.stop?.();
    await new Promise((ok) => (server ? server.close(ok) : ok()));
    rmSync(out, { recursive: true, force: true });
  };
  const limit = setTimeout(() => {
    console.error(`${name} e2e: timed out`);
    void cleanUp().finally(() => process.exit(1));
  }, limitMs);
  try {
    extra = setUp ? await setUp() : {};
    await build({
      root: WEB_DIR,
      configFile: join(WEB_DIR, "vite.config.ts"),
      logLevel: "warn",
      build: { outDir: out, emptyOutDir: true, rolldownOptions: { input: join(WEB_DIR, page) } },
    });
    server = await serve(out);
    const { port } = server.address();
    browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
    const query = extra.query ? `?${new URLSearchParams(extra.query)}` : "";
    await run(`http://127.0.0.1:${port}/${page}${query}`, browser, extra);
  } catch (err) {
    fail();
    console.error(err);
  } finally {
    clearTimeout(limit);
    await cleanUp();
  }
  console.log(failures ? `${name} e2e: ${failures} failed` : `${name} e2e: all passed`);
  return failures ? 1 : 0;
}
