/* global process */
// What the benchmarks that time a built test page in headless Chromium share: the round count
// from the command line, the page built with the project's own Vite config (or taken from the
// pages the build made ahead) and served, the browser, and the median. Each benchmark keeps only
// its inputs and what it compares.

import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const WEB = resolve(dirname(fileURLToPath(import.meta.url)), "../../web");
const require = createRequire(join(WEB, "package.json"));
const importFromWeb = (name) => import(pathToFileURL(require.resolve(name)).href);

const args = process.argv.slice(2);
/** --quick (from bench/run in make test): one small round, only to show the benchmark still runs. */
export const QUICK = args.includes("--quick");
export const ROUNDS = QUICK ? 1 : Number(args[args.indexOf("--rounds") + 1]) || 5;

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/**
 * Builds `html` (a path under web/; see builtPage in web/e2e/browser-test.mjs), serves it, opens
 * it in a fresh Chromium page with `query`, waits for `ready` (a page function) and hands the page
 * to `run`; everything is torn down after.
 */
export async function withBuiltPage({ html, query = "", ready }, run) {
  const playwright = await importFromWeb("playwright-core");
  const chromium = playwright.chromium ?? playwright.default.chromium;
  const { builtPage, serve, CHROMIUM, CHROMIUM_ARGS } = await import(pathToFileURL(join(WEB, "e2e/browser-test.mjs")).href);

  let built;
  let server;
  let browser;
  try {
    built = await builtPage(html, "production", "page-bench");
    server = await serve(built.dir);
    browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
    const page = await browser.newPage({ viewport: { width: 1000, height: 900 } });
    await page.goto(`http://127.0.0.1:${server.address().port}/${html}${query}`);
    await page.waitForFunction(ready);
    return await run(page);
  } finally {
    await browser?.close();
    await new Promise((ok) => (server ? server.close(ok) : ok()));
    built?.remove();
  }
}
