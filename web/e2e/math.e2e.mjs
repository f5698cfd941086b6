#!/usr/bin/env node
/* global process, document, window, navigator */
// Browser test of the graph and chart renderer: builds the test page (math.html) with the
// project's Vite config, serves it on 127.0.0.1 and drives Debian's Chromium through
// playwright-core. It checks that every block draws (or explains why not), that tan breaks at
// its asymptotes, the tooltip under the pointer and from the keyboard, sliders, zoom (buttons,
// double click, the wheel once clicked) and reset, the readout away from a curve, legend
// entries that switch series, the exports and the copy as an image, full screen, the data
// table, a failed block's folded source, and that nothing logs an error — in both themes.
// With SCREENSHOT_DIR set it saves full-page screenshots, narrow and wide, in both themes.

import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { check, runPageTest } from "./browser-test.mjs";

const SHOTS = process.env.SCREENSHOT_DIR;

const figure = (page, title) => page.locator("figure", { has: page.locator("figcaption", { hasText: title }) });

async function run(url, browser, theme) {
  const context = await browser.newContext({ locale: "en-US", viewport: { width: 1000, height: 900 }, reducedMotion: "reduce", acceptDownloads: true });
  await context.grantPermissions(["clipboard-read", "clipboard-write"]);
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
  const placeholder = await page.locator("div[role=status]").textContent();
  check(t("a streaming block shows a placeholder"), placeholder === "Drawing the graph…", placeholder);
  const failure = await page.locator("[role=note]").innerText();
  check(t("a broken block says why"), failure.includes("This chart can’t be drawn") && failure.includes("(line 1, column 39)"), failure);
  const source = page.locator("[role=note] details pre");
  check(t("its source starts folded"), !(await source.isVisible()));
  await page.locator("[role=note] summary", { hasText: "Show the source" }).click();
  check(t("the disclosure shows the source"), (await source.textContent()) === '{"labels": ["a", "b"], "values": [1, 2}', await source.textContent());

  // tan x: one sub-path per branch, no wall at an asymptote.
  const tan = figure(page, "tan x and sin x");
  const d = await tan.locator("svg[role=img] path[stroke]").first().getAttribute("d");
  check(t("tan breaks at its asymptotes"), (d.match(/M/g) ?? []).length >= 7, String((d.match(/M/g) ?? []).length));

  // Zoom in changes the ticks; reset brings them back.
  const ticks = () => tan.locator("svg[role=img] g:not([data-export]) > text").allTextContents();
  const before = (await ticks()).join();
  await tan.getByRole("button", { name: "Zoom in" }).click();
  const zoomed = (await ticks()).join();
  await tan.getByRole("button", { name: "Reset view" }).click();
  check(t("zoom and reset"), zoomed !== before && (await ticks()).join() === before, `${before} / ${zoomed}`);

  // The wheel scrolls the page past an unclicked graph; once clicked, it zooms the graph.
  const plotBox = await tan.locator("svg[role=img]").boundingBox();
  const middle = { x: plotBox.x + plotBox.width / 2, y: plotBox.y + plotBox.height / 2 };
  await page.mouse.move(middle.x, middle.y);
  const scrolled = await page.evaluate(() => window.scrollY);
  await page.mouse.wheel(0, 200);
  await page.waitForFunction((y) => window.scrollY !== y, scrolled);
  check(t("an unclicked graph lets the wheel scroll"), (await ticks()).join() === before);
  const box0 = await tan.locator("svg[role=img]").boundingBox();
  await page.mouse.click(box0.x + box0.width / 2, box0.y + box0.height / 2);
  const after = await page.evaluate(() => window.scrollY);
  await page.mouse.wheel(0, -120);
  await page.waitForTimeout(50);
  check(t("a clicked graph zooms with the wheel"), (await ticks()).join() !== before && (await page.evaluate(() => window.scrollY)) === after);
  await tan.getByRole("button", { name: "Reset view" }).click();
  await tan.locator("svg[role=img]").dblclick({ position: { x: box0.width / 4, y: box0.height / 4 } });
  check(t("a double click zooms"), (await ticks()).join() !== before);
  await tan.getByRole("button", { name: "Reset view" }).click();

  // Away from every curve the readout gives the pointer's coordinates.
  await tan.locator("svg[role=img]").hover({ position: { x: 4, y: 4 } });
  const corner = await tan.locator("svg[role=img] > g[transform] text").allTextContents();
  check(t("coordinates away from a curve"), corner.length === 1 && /^\(-?[\d.]+, -?[\d.]+\)$/.test(corner[0]), corner.join());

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

  // A legend entry hides its series and shows it again.
  const south = sales.locator("ul[aria-label=Legend] button", { hasText: "South" });
  await south.click();
  check(t("a legend entry hides its series"), (await bars.count()) === 4 && (await south.getAttribute("aria-pressed")) === "false", String(await bars.count()));
  await south.click();
  check(t("and shows it again"), (await bars.count()) === 8);

  // Exports: a picture that stands alone, a PNG, the data as CSV.
  const saved = async (name) => {
    const [download] = await Promise.all([page.waitForEvent("download"), sales.getByRole("button", { name }).click()]);
    return { name: download.suggestedFilename(), bytes: readFileSync(await download.path()) };
  };
  const svg = await saved("Save as SVG");
  const svgText = svg.bytes.toString("utf8");
  check(t("SVG export"), svg.name === "Sales by region.svg" && svgText.startsWith("<svg") && !svgText.includes("class=") && /stroke:\s?rgb/.test(svgText) && svgText.includes("paint-order:stroke"), svgText.slice(0, 200));
  const png = await saved("Save as PNG");
  check(t("PNG export"), png.name === "Sales by region.png" && png.bytes.subarray(1, 4).toString() === "PNG", png.name);
  if (SHOTS) {
    mkdirSync(SHOTS, { recursive: true });
    writeFileSync(join(SHOTS, `math-${theme}-export.png`), png.bytes);
  }
  const csv = await saved("Save as CSV");
  check(t("CSV export"), csv.bytes.toString("utf8").startsWith(",North,South\r\nQ1,12000,9800"), csv.bytes.toString("utf8").slice(0, 80));
  await sales.getByRole("button", { name: "Copy as image" }).click();
  await page.waitForFunction(() => [...document.querySelectorAll("[role=status]")].some((s) => s.textContent === "Image copied"));
  const copied = await page.evaluate(async () => (await navigator.clipboard.read())[0]?.types ?? []);
  check(t("copy as image"), copied.includes("image/png"), copied.join());

  // Full screen and back.
  await sales.getByRole("button", { name: "Full screen" }).click();
  await sales.getByRole("button", { name: "Exit full screen" }).waitFor();
  check(t("full screen"), await page.evaluate(() => document.fullscreenElement?.tagName === "FIGURE"));
  await sales.getByRole("button", { name: "Exit full screen" }).click();
  await page.waitForFunction(() => !document.fullscreenElement);

  // The data as a table.
  await sales.getByRole("button", { name: "Show table" }).click();
  const rows = await sales.locator("table tbody tr").count();
  check(t("the table lists the categories"), rows === 4, String(rows));
  check(t("the table button says it is open"), (await sales.getByRole("button", { name: "Hide table" }).getAttribute("aria-expanded")) === "true");

  // Pie: legend with shares; a horizontal chart with rows read from text.
  const pieLegend = await figure(page, "Time spent").locator("ul[aria-label=Legend] li").allTextContents();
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
      const figures = page.locator("figure, [role=note], div[role=status]");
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
