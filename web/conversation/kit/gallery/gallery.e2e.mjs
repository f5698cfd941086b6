#!/usr/bin/env node
/* global process, console, document, localStorage, window, URL */
// Browser test of the page kit's gallery: builds the gallery page, serves it on 127.0.0.1 and
// drives Debian's Chromium. It checks the theme choice (kept over a reload, a stored value that
// is not a theme means the system's, a change of the system's colours followed at once), the
// dialog and confirm on the Escape key, and runs axe-core on the gallery in both themes: no
// serious or critical violations. With QUARN_SHOTS=<folder> it saves screenshots, light and
// dark, narrow and wide.

import { createServer } from "node:http";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { chromium } from "playwright-core";

const WEB_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
const PAGE = "conversation/kit/gallery/gallery.html";
const CHROMIUM = process.env.CHROMIUM_PATH || "/usr/bin/chromium";
const SHOTS = process.env.QUARN_SHOTS || "";
const ARGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--disable-background-networking", "--disable-component-update", "--no-first-run", "--disable-sync"];
const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".css": "text/css" };
const AXE = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

let failures = 0;
function check(what, ok, detail = "") {
  if (ok) console.log(`ok   ${what}`);
  else {
    failures++;
    console.log(`FAIL ${what}${detail ? `: ${detail}` : ""}`);
  }
}

function serve(dir) {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
    let file = normalize(join(dir, path));
    if (!file.startsWith(dir + sep) || !existsSync(file) || !statSync(file).isFile()) file = join(dir, PAGE);
    res.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream", "cache-control": "no-store" });
    res.end(readFileSync(file));
  });
  return new Promise((ok) => server.listen(0, "127.0.0.1", () => ok(server)));
}

const theme = (page) => page.evaluate(() => document.documentElement.dataset.theme);
const metaOf = (page) => page.evaluate(() => [document.querySelector('meta[name="color-scheme"]')?.content, document.querySelector('meta[name="theme-color"]')?.content].join(" "));

async function themes(browser, url) {
  const context = await browser.newContext({ colorScheme: "light", reducedMotion: "reduce" });
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForSelector("[data-icon]");
  check("with nothing stored the system's light theme applies", (await theme(page)) === "light");
  await page.getByRole("radio", { name: "Dark" }).check();
  check("choosing Dark applies and stores it", (await theme(page)) === "dark" && (await page.evaluate(() => localStorage.getItem("ambrel:theme"))) === "dark");
  check("the meta tags follow", (await metaOf(page)) === "dark #000000", await metaOf(page));
  await page.reload();
  await page.waitForSelector("[data-icon]");
  check("the choice is kept over a reload", (await theme(page)) === "dark" && (await page.getByRole("radio", { name: "Dark" }).isChecked()));
  await page.getByRole("radio", { name: "System" }).check();
  check("System removes the stored choice", (await page.evaluate(() => localStorage.getItem("ambrel:theme"))) === null && (await theme(page)) === "light");
  await page.emulateMedia({ colorScheme: "dark" });
  await page.waitForFunction(() => document.documentElement.dataset.theme === "dark", null, { timeout: 2000 }).catch(() => undefined);
  check("a change of the system's colours is followed at once", (await theme(page)) === "dark");
  await page.evaluate(() => localStorage.setItem("ambrel:theme", "sepia"));
  await page.reload();
  await page.waitForSelector("[data-icon]");
  check("a stored value that is not a theme means the system's", (await theme(page)) === "dark");
  await page.evaluate(() => (document.documentElement.dataset.theme = "light"));
  await page.waitForFunction(() => document.documentElement.dataset.theme === "dark", null, { timeout: 2000 }).catch(() => undefined);
  check("a stray rewrite of data-theme is put right", (await theme(page)) === "dark");
  await context.close();
}

async function dialogs(browser, url) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(url);
  const opener = page.getByRole("button", { name: "Open a dialog" });
  await opener.click();
  const dialog = page.getByRole("dialog", { name: "Rename chat" });
  check("the dialog opens with its only text field focused", await page.evaluate(() => document.activeElement?.id === "g-rename"));
  await page.keyboard.press("Tab");
  await page.keyboard.press("Tab");
  await page.keyboard.press("Tab");
  await page.keyboard.press("Tab");
  check("Tab stays inside the dialog", await page.evaluate(() => !!document.activeElement?.closest("dialog")));
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached", timeout: 2000 }).catch(() => undefined);
  check("Escape closes it and the focus goes back to its opener", (await dialog.count()) === 0 && (await opener.evaluate((b) => b === document.activeElement)));
  await page.getByRole("button", { name: "Ask to confirm" }).click();
  check("a dangerous confirm focuses Cancel", await page.evaluate(() => document.activeElement?.textContent === "Cancel"));
  await page.getByRole("dialog").getByRole("button", { name: "Delete" }).click();
  await page.waitForSelector("[data-answer]");
  check("confirming answers true", (await page.textContent("[data-answer]")) === "Answer: true");
  await context.close();
}

async function axeAndShots(browser, url) {
  for (const scheme of ["light", "dark"]) {
    for (const [size, viewport] of [["narrow", { width: 420, height: 860 }], ["wide", { width: 1280, height: 900 }]]) {
      const context = await browser.newContext({ viewport, colorScheme: scheme, reducedMotion: "reduce" });
      const page = await context.newPage();
      await page.goto(url);
      await page.waitForSelector("[data-icon]");
      if (size === "wide") {
        await page.addScriptTag({ content: AXE });
        const found = await page.evaluate(async () => {
          const result = await window.axe.run(document, { resultTypes: ["violations"] });
          return result.violations.filter((v) => v.impact === "serious" || v.impact === "critical").map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).slice(0, 3).join(", ")}`);
        });
        check(`axe finds no serious violations in the ${scheme} theme`, found.length === 0, found.join("; "));
      }
      if (SHOTS) {
        mkdirSync(SHOTS, { recursive: true });
        await page.screenshot({ path: join(SHOTS, `gallery-${scheme}-${size}.png`) });
        if (size === "wide") {
          await page.getByRole("button", { name: "Open a dialog" }).click();
          await page.waitForTimeout(300);
          await page.screenshot({ path: join(SHOTS, `gallery-dialog-${scheme}.png`) });
        }
      }
      await context.close();
    }
  }
}

async function main() {
  const out = mkdtempSync(join(tmpdir(), "quarn-gallery-"));
  let server;
  let browser;
  try {
    await build({ root: WEB_DIR, mode: "test", logLevel: "error", build: { outDir: out, emptyOutDir: true, rolldownOptions: { input: join(WEB_DIR, PAGE) } } });
    server = await serve(out);
    const url = `http://127.0.0.1:${server.address().port}/${PAGE}`;
    browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ARGS });
    await themes(browser, url);
    await dialogs(browser, url);
    await axeAndShots(browser, url);
  } catch (err) {
    failures++;
    console.log(`FAIL ${err?.stack ?? err}`);
  } finally {
    await browser?.close();
    server?.close();
    rmSync(out, { recursive: true, force: true });
  }
  console.log(failures ? `${failures} failed` : "all passed");
  process.exit(failures ? 1 : 0);
}

main();
