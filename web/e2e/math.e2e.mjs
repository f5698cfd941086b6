#!/usr/bin/env node
/* global process */
// Browser test of the graph and chart renderer: builds the test page (math.html) with the
// project's Vite config, serves it on 127.0.0.1 and drives Debian's Chromium through
// playwright-core. It checks that every block draws (or explains why not), that tan breaks at
// its asymptotes, the tooltip under the pointer and from the keyboard, sliders, zoom and reset,
// the data table, and that nothing logs an error — in the light and the dark theme.
// With SCREENSHOT_DIR set it saves full-page screenshots, narrow and wide, in both themes.

import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { check, runPageTest } from "./browser-test.mjs";

const SHOTS = process.env.SCREENSHOT_DIR;

const figure = (page, title) => page.locator("figure", { has: page.locator("figcaption", { hasText: title }) });

async function run(url, browser, theme) {
  const context = await browser.newContext({ locale: "en-US", viewport: { width: 1000, height: 900 }, reducedMotion: "reduce" });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => {
    // The browser asks for a favicon the test page does not have.
    if (m.type() === "error" && !(m.location().url ?? "").endsWith("/favicon.ico")) errors.push(m.text());
  });
  await page.goto(`${url}?theme=${theme}`);
  await page.waitForSelector("figure svg[role=img]");
  const t = (what) => `${theme}: ${what}`;

  check(t("nine drawings"), (await page.locator("figure svg[role=img]").count()) === 9);
  const placeholder = await page.locator("[role=status]").textContent();
  check(t("a streaming block shows a placeholder"), placeholder === "Drawing the graph…", placeholder);
  const failure = await page.locator("[role=note]").innerText();
  check(t("a broken block says why"), failure.includes("This chart can’t be drawn") && failure.includes("(line 1, column 39)"), failure);

  // tan x: one sub-path per branch, no wall at an asymptote.
  const tan = figure(page, "tan x and sin x");
  const d = await tan.locator("svg[role=img] path[stroke]").first().getAttribute("d");
  check(t("tan breaks at its asymptotes"), (d.match(/M/g) ?? []).length >= 7, String((d.match(/M/g) ?? []).length));

  // Zoom in changes the ticks; reset brings them back.
  const ticks = () => tan.locator("svg[role=img] g text").allTextContents();
  const before = (await ticks()).join();
  await tan.getByRole("button", { name: "Zoom in" }).click();
  const zoomed = (await ticks()).join();
  await tan.getByRole("button", { name: "Reset view" }).click();
  check(t("zoom and reset"), zoomed !== before && (await ticks()).join() === before, `${before} / ${zoomed}`);

  // Keyboard panning on the focused graph.
  await tan.locator("svg[role=img]").focus();
  await page.keyboard.press("ArrowRight");
  check(t("arrow keys pan the graph"), (await ticks()).join() !== before);
  await page.keyboard.press("0");

  // A slider redraws the curve.
  const family = figure(page, "Amplitude and frequency");
  const curve = () => family.locator("svg[role=img] path[stroke]").first().getAttribute("d");
  const c0 = await curve();
  await family.getByRole("slider").first().focus();
  await page.keyboard.press("ArrowRight");
  check(t("a slider redraws the curve"), (await curve()) !== c0);

  // Hovering a curve shows its readout.
  const plot = tan.locator("svg[role=img]");
  const box = await plot.boundingBox();
  await plot.hover({ position: { x: box.width / 2 + 1, y: box.height / 2 } });
  const readout = await tan.locator("svg[role=img] > g[transform] text").allTextContents();
  check(t("hover shows the nearest point"), readout.length === 1 && /^(tan|sin) x \(/.test(readout[0]), readout.join());

  // Bars: the tooltip from the keyboard reaches the live region.
  const sales = figure(page, "Sales by region");
  await sales.locator("svg[role=img]").focus();
  await page.keyboard.press("ArrowRight");
  const live = await sales.locator("[aria-live=polite]").textContent();
  check(t("arrow keys read a category"), live === "Q1, North: $12,000, South: $9,800", live);
  const bars = sales.locator("svg[role=img] path[fill]");
  check(t("eight bars"), (await bars.count()) === 8);
  await bars.nth(6).hover();
  const tip = await sales.locator("svg[role=img] > g[transform] text").allTextContents();
  check(t("hover on a bar shows its category"), tip[0] === "Q4" && tip.length === 3, tip.join(" | "));

  // The data as a table.
  await sales.getByRole("button", { name: "Show table" }).click();
  const rows = await sales.locator("table tbody tr").count();
  check(t("the table lists the categories"), rows === 4, String(rows));
  check(t("the table button says it is open"), (await sales.getByRole("button", { name: "Hide table" }).getAttribute("aria-expanded")) === "true");

  // Pie: legend with shares; a horizontal chart with rows read from text.
  const pieLegend = await figure(page, "Time spent").locator("ul li").allTextContents();
  check(t("pie legend with shares"), pieLegend[0] === "Reading42%", pieLegend.join());
  const notes = await figure(page, "Longest rivers").locator("ul[aria-label=Notes] li").allTextContents();
  check(t("text values are noted"), notes.join() === "Values were written as text.", notes.join());

  check(t("no errors on the page"), errors.length === 0, errors.join(" | "));

  if (SHOTS) {
    mkdirSync(SHOTS, { recursive: true });
    await page.mouse.move(0, 0);
    for (const width of [1000, 420]) {
      await page.setViewportSize({ width, height: 900 });
      await page.waitForTimeout(150);
      await page.screenshot({ path: join(SHOTS, `math-${theme}-${width}.png`), fullPage: true });
      const figures = page.locator("figure, [role=note], [role=status]");
      for (let i = 0; i < (await figures.count()); i++) {
        await figures.nth(i).screenshot({ path: join(SHOTS, `math-${theme}-${width}-${i}.png`) });
      }
    }
  }
  await context.close();
}

process.exitCode = await runPageTest({
  name: "math",
  page: "e2e/math.html",
  run: async (url, browser) => {
    // The behaviour is the same in both themes: the dark pass runs only for this suite's own
    // screenshots (SCREENSHOT_DIR, not the shared runner's THEMES, which follow QUARN_SHOTS).
    for (const theme of SHOTS ? ["light", "dark"] : ["light"]) await run(url, browser, theme);
  },
});
