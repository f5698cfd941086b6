#!/usr/bin/env node
/* global process, window, URL */
// Browser test of the diff view and its worker in headless Chromium: a diff highlighted in the
// worker (and two at once, each answered by its own id), folds that open, a long diff drawn a
// window of rows at a time and highlighted around the rows in view; then the page's own highlighting when the worker fails to load and
// when the page cannot make workers at all.

import { check, runPageTest } from "../../../e2e/browser-test.mjs";

const WORKER = "/assets/diff-worker-CKIPUC1E.js";

const ts = (path, n, extra = "") =>
  [
    `diff --git a/${path} b/${path}`,
    `--- a/${path}`,
    `+++ b/${path}`,
    `@@ -1,${n + 2} +1,${n + 2} @@`,
    "-const old = 1;",
    "+const now = 2;",
    ...Array.from({ length: n }, (_, i) => ` export function f${i}() { return ${i}; }`),
    `-/* ${extra}`,
    "+/* done */",
    "",
  ].join("\n");

async function open(browser, url, { init } = {}) {
  const context = await browser.newContext({ locale: "en-US", viewport: { width: 900, height: 700 } });
  if (init) await context.addInitScript(init);
  const page = await context.newPage();
  const errors = [];
  const scripts = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("request", (r) => scripts.push(new URL(r.url()).pathname));
  await page.goto(url);
  await page.waitForFunction(() => window.diffE2e);
  return { context, page, errors, scripts };
}

const view = (page) => page.getByRole("region", { name: "Changes" });
const settled = (page) => page.waitForSelector('[role="region"]:not([aria-busy])');

async function inWorker(url, browser) {
  const { context, page, errors, scripts } = await open(browser, url);
  await page.evaluate((t) => window.diffE2e.show(t), ts("src/a.ts", 10, "x"));
  await settled(page);
  const region = view(page);
  check("worker: the diff is highlighted in the worker", (await page.evaluate(() => window.diffE2e.highlightedIn())) === "worker" && (await region.locator(".hljs-keyword").count()) > 0);
  check("worker: the page did not load the highlighter itself", !scripts.some((p) => /\/(render|highlight-plugins)-/.test(p)), scripts.join(" "));
  check("worker: ten unchanged lines fold to 3 + 4 + 3", (await region.getByRole("button", { name: "Show 4 unchanged lines" }).count()) === 1);
  await region.getByRole("button", { name: "Show 4 unchanged lines" }).click();
  check("worker: an opened fold shows its lines", (await region.getByText("export function f5()").count()) === 1 && (await region.getByRole("button", { name: /unchanged/ }).count()) === 0);

  // Two diffs at once: each answer goes to its own request.
  const answers = await page.evaluate((texts) => window.diffE2e.highlight(texts), [ts("one.ts", 1), ts("two.py", 30)]);
  check(
    "worker: two diffs at once come back to their own requests",
    answers[0].paths.join() === "one.ts" && answers[0].lines === 5 && answers[1].paths.join() === "two.py" && answers[1].lines === 34 && answers.every((a) => a.highlighted > 0),
    JSON.stringify(answers),
  );
  check("worker: one worker serves them all", scripts.filter((p) => p === WORKER).length === 1, scripts.join(" "));

  // A long diff: only the rows in view are in the page, and the end is reached by scrolling.
  await page.evaluate((t) => window.diffE2e.show(t), ts("long.ts", 5_000, "end"));
  await settled(page);
  const drawn = await region.locator("[data-row]").count();
  await region.evaluate((el) => (el.scrollTop = el.scrollHeight));
  await page.getByText("/* done */").waitFor();
  check("worker: a 5,000-line diff keeps a window of rows in the page", drawn > 10 && drawn < 100, String(drawn));

  // Many hunks: the first screen shows highlighted, and so do the rows a scroll comes to.
  const many = Array.from({ length: 400 }, (_, i) => ts(`src/m${i}.ts`, 8, String(i))).join("");
  await page.evaluate((t) => window.diffE2e.show(t), many);
  await settled(page);
  check("worker: a diff of 400 files shows its first screen highlighted", (await region.locator(".hljs-keyword").count()) > 0 && (await region.getAttribute("data-highlight-ms")) !== null);
  await region.evaluate((el) => (el.scrollTop = el.scrollHeight * 0.6));
  await page.getByText("src/m240.ts").waitFor();
  await settled(page);
  check("worker: the rows a scroll comes to show highlighted", (await region.locator('[data-row="line"]:has(.hljs-keyword)').count()) > 5);
  await page.evaluate((t) => window.diffE2e.show(t, "split"), ts("src/a.ts", 1, "x"));
  await settled(page);
  check("worker: split rows pair a deletion with its addition", (await region.locator('[data-row="pair"]').first().locator('[data-kind="del"] + [data-kind="add"]').count()) === 1);
  check("worker: no page errors", errors.length === 0, errors.join(" | "));
  await context.close();
}

async function fallback(url, browser) {
  // The worker's file fails to load (its address answers 404): its diffs are highlighted in the
  // page, and it is not asked again.
  {
    const missing = () => {
      const Real = window.Worker;
      window.Worker = class extends Real {
        constructor(_url, options) {
          super("/assets/no-such-worker.js", options);
        }
      };
    };
    const { context, page, errors, scripts } = await open(browser, url, { init: missing });
    await page.evaluate((t) => window.diffE2e.show(t), ts("a.ts", 2, "x"));
    await settled(page);
    const first = await page.evaluate(() => window.diffE2e.highlightedIn());
    const again = await page.evaluate((texts) => window.diffE2e.highlight(texts), [ts("b.rs", 2)]);
    check("no worker file: the page highlights instead", first === "page" && (await view(page).locator(".hljs-keyword").count()) > 0 && again[0].highlighted > 0);
    check("no worker file: the failed worker is not tried again", scripts.filter((p) => p === "/assets/no-such-worker.js").length === 1, scripts.join(" "));
    check("no worker file: no page errors", errors.length === 0, errors.join(" | "));
    await context.close();
  }
  // A page that cannot make workers.
  {
    const { context, page, errors, scripts } = await open(browser, url, { init: () => delete window.Worker });
    await page.evaluate((t) => window.diffE2e.show(t), ts("a.go", 2, "x"));
    await settled(page);
    check("no workers: the page highlights", (await page.evaluate(() => window.diffE2e.highlightedIn())) === "page" && (await view(page).locator(".hljs-keyword").count()) > 0);
    check("no workers: nothing asked for the worker", !scripts.includes(WORKER) && errors.length === 0, errors.join(" | "));
    await context.close();
  }
}

process.exitCode = await runPageTest({
  name: "diff",
  page: "content/diff/e2e/diff.html",
  run: async (url, browser) => {
    await inWorker(url, browser);
    await fallback(url, browser);
  },
});
