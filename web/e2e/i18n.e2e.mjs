#!/usr/bin/env node
/* global process, URL, document, localStorage */
// Browser test of messages and locales: builds the test page (i18n.html) with the project's
// Vite config, serves it on 127.0.0.1 and drives Debian's Chromium through playwright-core.
// It checks locale resolution from the browser's languages, texts changing with the locale,
// per-locale catalogue chunks loaded only when needed, right-to-left locales, the stored
// choice surviving a reload, and another window following a change.

import { readFileSync } from "node:fs";
import { join } from "node:path";
import { WEB_DIR, check, runPageTest } from "./browser-test.mjs";

/** A text of a locale's catalogue file (app/<file>.json), else English's: what the page shows. */
function shownText(code, file, path) {
  const read = (c) => {
    try {
      return path.split(".").reduce((o, k) => o?.[k], JSON.parse(readFileSync(join(WEB_DIR, "locales", c, "app", `${file}.json`), "utf8")));
    } catch {
      return undefined;
    }
  };
  return read(code) ?? read("en");
}
const offlineTitle = (code) => shownText(code, "desktop", "offline.title");


/** The catalogue chunks a page has requested, as "<code>/<kind>". */
function chunkLog(page) {
  const seen = [];
  page.on("request", (req) => {
    const m = /\/messages-(.+)-(app|site)-[^/]*\.js$/.exec(new URL(req.url()).pathname);
    if (m) seen.push(`${m[1]}/${m[2]}`);
  });
  return seen;
}

const text = (page, id) => page.locator(`[data-testid="${id}"]`).textContent();
const root = (page) =>
  page.evaluate(() => ({
    lang: document.documentElement.lang,
    dir: document.documentElement.dir,
    script: document.documentElement.dataset.script,
  }));
const waitTitle = (page, title) =>
  page.waitForFunction((t) => document.querySelector('[data-testid="title"]')?.textContent === t, title);

async function run(url, browser) {
  // Locale resolution from the browser's languages, with nothing stored.
  for (const [language, code] of [
    ["pt-PT", "pt-BR"],
    ["zh-Hant-HK", "zh-TW"],
    ["es-419", "es"],
    ["de-CH", "de"],
  ]) {
    const context = await browser.newContext({ locale: language });
    const page = await context.newPage();
    const chunks = chunkLog(page);
    await page.goto(url);
    await waitTitle(page, offlineTitle(code));
    check(`browser language ${language} chooses ${code}`, (await root(page)).lang === code, JSON.stringify(await root(page)));
    check(
      `${language}: only the English and ${code} catalogues are loaded`,
      [...new Set(chunks)].sort().join() === [`${code}/app`, `${code}/site`, "en/app", "en/site"].sort().join(),
      chunks.join(),
    );
    await context.close();
  }

  const context = await browser.newContext({ locale: "en-US" });
  const page = await context.newPage();
  const chunks = chunkLog(page);
  await page.goto(url);
  await waitTitle(page, "Can’t reach Quarn");
  check("English page", (await text(page, "images")) === "The assistant sees 12 images at once and opens the rest when asked.");
  check("English loads no other catalogue", chunks.every((c) => c.startsWith("en/")), chunks.join());

  await page.selectOption('[data-testid="picker"]', "fr");
  await waitTitle(page, offlineTitle("fr"));
  check("French texts after choosing French", (await text(page, "crash")) === shownText("fr", "crash", "titleApp"));
  check("French plural", (await text(page, "images")) === "L’assistant voit 12 images à la fois et ouvre les autres à la demande.");
  check("French catalogue loaded on demand", chunks.includes("fr/app") && !chunks.some((c) => c.startsWith("de/")), chunks.join());
  check("document language fr", (await root(page)).lang === "fr");

  await page.selectOption('[data-testid="picker"]', "de");
  await waitTitle(page, offlineTitle("de"));
  check("German texts after choosing German", (await text(page, "crash")) === shownText("de", "crash", "titleApp"));

  await page.selectOption('[data-testid="picker"]', "ar");
  await waitTitle(page, offlineTitle("ar"));
  const ar = await root(page);
  check("Arabic is right to left", ar.lang === "ar" && ar.dir === "rtl" && ar.script === "arabic", JSON.stringify(ar));
  check("Arabic plural", (await text(page, "images"))?.includes("صورة") === true);
  // (while Arabic has no text of its own for it)
  if (shownText("ar", "crash", "titleApp") === shownText("en", "crash", "titleApp"))
    check("a text the language lacks falls back to English", (await text(page, "crash")) === "Something went wrong");
  const stored = await page.evaluate(() => ({ local: localStorage.getItem("quarn:locale"), cookie: document.cookie }));
  check("choice stored in local storage and cookie", stored.local === "ar" && stored.cookie.includes("ferolt-locale=ar"), JSON.stringify(stored));

  await page.reload();
  await waitTitle(page, offlineTitle("ar"));
  check("stored choice survives a reload", (await root(page)).dir === "rtl");

  // A second window of the same site: starts in the stored locale; its change reaches the first.
  const other = await context.newPage();
  await other.goto(url);
  await waitTitle(other, offlineTitle("ar"));
  await other.selectOption('[data-testid="picker"]', "fr");
  await waitTitle(page, offlineTitle("fr"));
  const fr = await root(page);
  check("another window's change is followed", fr.lang === "fr" && fr.dir === "ltr", JSON.stringify(fr));
  await context.close();
}

process.exitCode = await runPageTest({ name: "i18n", page: "e2e/i18n.html", run });
