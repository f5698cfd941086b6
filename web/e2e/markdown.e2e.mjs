#!/usr/bin/env node
/* global process, document, window, getComputedStyle, URL, performance, Buffer */
// Browser test of the Markdown renderer: builds the test page (markdown.html) with the project's
// Vite config, serves it on 127.0.0.1 and drives Debian's Chromium through playwright-core.
// It checks what each kind of Markdown renders to, that hostile text stays inert (no script
// runs, nothing navigates), that KaTeX, highlight.js and mermaid load only when needed, a
// streaming reply (unfinished fence, formula, table and diagram), and that a 1 MB reply and a
// 10,000-row table render a page at a time.
// With SCREENSHOT_DIR set it saves the rich reply, narrow and wide, in both themes.

import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { check, clickUntil, runPageTest } from "./browser-test.mjs";

const SHOTS = process.env.SCREENSHOT_DIR;
const LAZY = /\/(katex|rich-plugins|highlight-plugins|mermaid[^/]*|purify[^/]*)-[^/]*\.js$/;

const PIXEL_PNG = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

async function open(browser, url, query, { width = 1000, theme = "light" } = {}) {
  const context = await browser.newContext({ locale: "en-US", viewport: { width, height: 900 }, reducedMotion: "reduce" });
  const page = await context.newPage();
  const errors = [];
  const lazy = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => {
    // The browser asks for a favicon the test page does not have.
    if (m.type() === "error" && !(m.location().url ?? "").endsWith("/favicon.ico")) errors.push(m.text());
  });
  page.on("request", (r) => {
    const m = LAZY.exec(new URL(r.url()).pathname);
    if (m) lazy.push(m[1]);
  });
  // The picture a reply names by a relative path, beside the page as a document's figures are.
  await page.route("**/figures/pixel.png", (route) => route.fulfill({ contentType: "image/png", body: Buffer.from(PIXEL_PNG, "base64") }));
  await page.goto(`${url}?case=${query}&theme=${theme}`);
  await page.waitForSelector(".frl-md", { state: "attached" });
  return { context, page, errors, lazy };
}

const section = (page, name) => page.locator(`section[data-case="${name}"]`);

async function shapes(url, browser) {
  const { context, page, errors } = await open(browser, url, "shapes");
  await page.waitForSelector(".hljs-keyword");
  await page.waitForSelector(".katex-display");
  await page.waitForSelector("section[data-case=mermaid] figure svg");
  await page.waitForSelector("section[data-case=chart] figure svg[role=img]");

  const table = section(page, "table");
  check("GFM table: two body rows, the price column numeric", (await table.locator("tbody tr").count()) === 2 && (await table.locator("th[data-numeric]").count()) === 1);
  check("table tools", (await table.getByRole("button", { name: "Copy table" }).innerText()) === "Copy table" && (await table.getByRole("button", { name: "Download CSV" }).count()) === 1);
  await table.getByRole("button", { name: /Price/ }).click();
  await table.getByRole("button", { name: /Price/ }).click();
  check("sorting a numeric column descending", (await table.locator("tbody tr td").first().textContent()) === "Cake" && (await table.locator("th").nth(1).getAttribute("aria-sort")) === "descending");

  const boxes = section(page, "tasks").locator("input[type=checkbox]");
  check("task list: read-only boxes", (await boxes.count()) === 2 && (await boxes.first().isChecked()) && (await boxes.first().isDisabled()) && !(await boxes.nth(1).isChecked()));

  const code = section(page, "code");
  const head = await code.locator("[data-lang=python]").innerText();
  check("code: language name and file title", head.includes("Python") && head.includes("hello.py"), head);
  check("code: highlighted, numbered, line 2 marked", (await code.locator(".hljs-keyword").count()) > 0 && (await code.locator("[data-numbered]").count()) === 1 && (await code.locator(".frl-hl").getAttribute("data-line")) === "2");

  const inline = section(page, "inlineMath");
  const sentence = await inline.innerText();
  check("inline math renders; prices stay text", (await inline.locator(".katex").count()) === 1 && sentence.includes("not $5 or $6."), sentence);
  const copyLatex = section(page, "blockMath").getByRole("button", { name: "Copy LaTeX" });
  check("block math with Copy LaTeX in view", (await section(page, "blockMath").locator(".katex-display").count()) === 1 && (await copyLatex.innerText()) === "Copy LaTeX" && (await copyLatex.evaluate((b) => getComputedStyle(b).opacity)) === "1");
  const chem = section(page, "chemistry");
  check(
    "chemistry and units written inline become display math in their list item",
    (await chem.locator("li .katex-display").count()) === 2 && (await chem.locator(".katex-error").count()) === 0 && (await chem.locator("li").count()) === 1,
    await chem.innerText(),
  );
  const relative = section(page, "relativeImage").locator("img");
  check("a relative image path loads as the app's own", (await relative.count()) === 1 && (await relative.getAttribute("src")) === "figures/pixel.png", await section(page, "relativeImage").innerText());

  const diagram = await section(page, "mermaid").locator("figure svg").textContent();
  check("mermaid block draws a diagram", diagram.includes("Ask") && diagram.includes("Clear?"), diagram);
  // Reduced motion (as this context asks) must not make the library measure nodes mid-move.
  const outside = await section(page, "mermaid").locator("figure svg").evaluate((svg) => {
    const box = svg.getBoundingClientRect();
    return [...svg.querySelectorAll("g.node")].filter((n) => {
      const r = n.getBoundingClientRect();
      return r.left < box.left - 1 || r.right > box.right + 1 || r.top < box.top - 1 || r.bottom > box.bottom + 1;
    }).length;
  });
  check("every diagram node lies inside the drawing", outside === 0, String(outside));
  check("chart block draws a chart", (await section(page, "chart").locator("figure svg[role=img] path[fill]").count()) === 3);

  const ref = section(page, "fileRef");
  check("file reference: chip and page citation", (await ref.getByRole("button", { name: "report.pdf" }).count()) === 1 && (await ref.getByRole("button", { name: "p. 3" }).getAttribute("title")) === "Open report.pdf at page 3");
  check("a paragraph of file links is a row of cards", (await section(page, "fileRow").locator("div > button").count()) === 2);

  const callout = section(page, "callout").locator("details");
  check("folded warning callout", (await callout.count()) === 1 && !(await callout.evaluate((d) => d.open)) && (await callout.locator("summary").innerText()) === "Mind the gap" && (await callout.getAttribute("data-kind")) === "warning");
  check("study link opens the study item", ((await section(page, "study").locator("a").getAttribute("href")) ?? "").startsWith("/app?study=quiz:0c6f3a52"));
  check("definition list", (await section(page, "deflist").locator("dl dt").innerText()) === "Latency" && (await section(page, "deflist").locator("dl dd").count()) === 1);

  const note = section(page, "footnote");
  const refHref = await note.locator("sup a").getAttribute("href");
  check("footnote: numbered reference to the one list", (await note.locator("sup a").innerText()) === "1" && (await note.locator(`[id="${refHref.slice(1)}"]`).count()) === 1);

  const diff = section(page, "diff");
  check("diff lines", (await diff.locator(".frl-diff-hunk").count()) === 1 && (await diff.locator(".frl-diff-add").count()) === 1 && (await diff.locator(".frl-diff-del").count()) === 1 && (await diff.locator(".frl-diff-context").count()) === 1);

  const long = section(page, "longCode");
  const unfold = long.getByRole("button", { name: "Show all 40 lines" });
  const foldedLines = await long.locator(".frl-line").count();
  await unfold.click();
  check("a long block folds and opens", foldedLines < 40 && (await long.locator(".frl-line").count()) === 40 && (await long.getByRole("button", { name: "Show less" }).count()) === 1, String(foldedLines));

  const raw = section(page, "raw");
  check("raw HTML shows as text", (await raw.innerText()).includes("<b>bold</b>") && (await raw.locator("b").count()) === 0);
  check("shapes: no errors", errors.length === 0, errors.join(" | "));
  await context.close();
}

async function lazyLoading(url, browser) {
  const { context, page, lazy } = await open(browser, url, "plain");
  // The page's own record of what it fetched before its first contentful paint: the idle-time
  // load that follows may come before this script gets here on a busy machine.
  await page.waitForFunction(() => performance.getEntriesByName("first-contentful-paint").length > 0, null, { timeout: 60_000 });
  const atFirstPaint = await page.evaluate((source) => {
    const paint = performance.getEntriesByName("first-contentful-paint")[0].startTime;
    const pattern = new RegExp(source);
    return performance
      .getEntriesByType("resource")
      .filter((e) => e.startTime < paint)
      .map((e) => pattern.exec(new URL(e.name).pathname)?.[1])
      .filter(Boolean);
  }, LAZY.source);
  await page.waitForTimeout(1500);
  check("plain text: no math, code or diagram library in the first paint", atFirstPaint.length === 0, atFirstPaint.join());
  check("plain text: mermaid never loads", !lazy.some((n) => n.startsWith("mermaid") || n.startsWith("purify")), lazy.join());
  await context.close();
}

async function hostile(url, browser) {
  const { context, page, errors } = await open(browser, url, "hostile");
  const popups = [];
  const dialogs = [];
  context.on("page", (p) => popups.push(p.url()));
  page.on("dialog", (d) => {
    dialogs.push(d.message());
    void d.dismiss();
  });
  const start = page.url();
  await page.waitForFunction(() => document.querySelectorAll(".frl-md figure svg").length === 2, null, { timeout: 60_000 });
  await page.waitForTimeout(500);

  const audit = () =>
    page.evaluate(() => {
      const root = document.querySelector(".frl-md");
      const bad = [...root.querySelectorAll("script, iframe, object, embed, foreignObject, form, base, meta, link, style:not(svg style)")].map((e) => e.tagName);
      const handlers = [...root.querySelectorAll("*")].flatMap((e) => [...e.attributes].filter((a) => /^on/i.test(a.name)).map((a) => `${e.tagName}[${a.name}]`));
      const hrefs = [...root.querySelectorAll("[href], [xlink\\:href]")].map((e) => e.getAttribute("href") ?? e.getAttribute("xlink:href"));
      const badHrefs = hrefs.filter((h) => !/^(https?:|mailto:|#|\/(?!\/))/.test(h));
      const srcs = [...root.querySelectorAll("img")].map((i) => i.getAttribute("src")).filter((s) => !/^(data:image\/(png|svg\+xml);base64,|https?:)/.test(s));
      return { bad, handlers, badHrefs, srcs, pwned: window.__pwned };
    });
  const before = await audit();
  check("hostile: no script, frame or embed elements", before.bad.length === 0, before.bad.join());
  check("hostile: no event-handler attributes", before.handlers.length === 0, before.handlers.join());
  check("hostile: links only to web, mail, anchors or app paths", before.badHrefs.length === 0, before.badHrefs.join());
  check("hostile: images only from safe sources", before.srcs.length === 0, before.srcs.join());

  // Use everything: hover the diagrams' nodes, click every link and every node.
  for (const node of await page.locator(".frl-md figure svg g.node").all()) {
    await node.hover({ force: true });
    await node.click({ force: true });
  }
  for (const link of await page.locator(".frl-md a").all()) await link.click({ force: true, noWaitAfter: true });
  await page.waitForTimeout(500);
  const after = await audit();
  check("hostile: no script ran", after.pwned === false && dialogs.length === 0, `${after.pwned} ${dialogs.join()}`);
  check("hostile: nothing navigated or opened", page.url() === start && popups.length === 0, `${page.url()} ${popups.join()}`);
  check("hostile: emphasis and bracket bombs render as text", (await page.locator(".frl-md").innerText()).includes("*a ***a ***a"));
  check("hostile: no errors", errors.length === 0, errors.join(" | "));
  await context.close();
}

async function streaming(url, browser) {
  const { context, page, errors } = await open(browser, url, "stream");
  await page.waitForFunction(() => window.__stream);
  const append = (text) => page.evaluate((t) => window.__stream.append(t), text);
  await append("First paragraph stays put.\n\nHere is code:\n\n```python\nprint(1)\n");
  await page.waitForSelector(".frl-md pre .frl-line");
  const first = await page.locator(".frl-md p").first().elementHandle();
  const shown = await page.locator(".frl-md").innerText();
  check("an unfinished fence renders as a closed code block", (await page.locator(".frl-md pre").innerText()).includes("print(1)") && !shown.includes("```"), shown);

  await append("print(2)\n```\n\n| a | b |");
  await page.waitForSelector(".frl-md table");
  check("a table header streams in as a table", (await page.locator(".frl-md table th").count()) === 2);
  await append("\n| --- | --- |\n| 1 | 2 |\n\n$$\nx^2 +");
  await page.waitForSelector(".frl-md .katex-display");
  check("an unfinished formula renders", (await page.locator(".frl-md .katex-display").count()) === 1);
  await append(" 1\n$$\n\n```mermaid\nflowchart LR\n  A --> B\n");
  await page.waitForSelector(".frl-md [role=status][aria-label='Drawing the diagram…']");
  check("a streaming diagram shows its skeleton", true);
  await append("```\n\nDone.");
  await page.evaluate(() => window.__stream.finish());
  await page.waitForSelector(".frl-md figure svg");
  check("earlier blocks are kept, not rebuilt", await first.evaluate((p) => p.isConnected && p.textContent === "First paragraph stays put."));
  check("the finished code block holds both lines", (await page.locator(".frl-md pre").first().innerText()).includes("print(2)"));
  check("streaming: no errors", errors.length === 0, errors.join(" | "));
  await context.close();
}

async function bounded(url, browser) {
  const huge = await open(browser, url, "huge");
  // Past the first screen, blocks wait as their text: the page's search finds it all the same.
  const waiting = (await (await huge.page.waitForSelector(".frl-md [data-md-waiting]:has-text('Paragraph')", { state: "attached", timeout: 120_000 })).textContent()) ?? "";
  const phrase = /Paragraph \d+ with/.exec(waiting)?.[0] ?? "";
  check("the text of a block not drawn yet can be found in the page", phrase !== "" && (await huge.page.evaluate((p) => window.find(p), phrase)), waiting.slice(0, 80));
  await huge.page.waitForSelector(".frl-md button:has-text('Show more')", { timeout: 120_000 });
  // The whole text is drawn in the background after its beginning; the press comes once it is.
  await huge.page.waitForSelector(".frl-md:not([data-partial])", { timeout: 120_000 });
  const sections = () => huge.page.locator(".frl-md h2").count();
  const before = await sections();
  check("and then every block of it is drawn", (await huge.page.locator(".frl-md [data-md-waiting]").count()) === 0 && (await huge.page.locator(".frl-md p strong").count()) >= before, String(before));
  // Pressed again while nothing more shows: on loaded side-by-side runs a press now and then
  // showed nothing for two minutes (twice; the cause is not found yet).
  const more = await clickUntil(huge.page, ".frl-md button:has-text('Show more')", async () => (await sections()) > before, 120_000);
  check("a 1 MB reply shows a part and more on request", more && before > 10 && before < 2500, String(before));
  check("1 MB: no errors", huge.errors.length === 0, huge.errors.join(" | "));
  await huge.context.close();

  const table = await open(browser, url, "table");
  const rows = () => table.page.locator(".frl-md tbody tr").count();
  await table.page.waitForSelector(".frl-md tbody tr", { timeout: 60_000 });
  check("a 10,000-row table shows 200 rows", (await rows()) === 200 && (await table.page.locator(".frl-md").innerText()).includes("200 of 10,000 rows"));
  await table.page.getByRole("button", { name: "Show 200 more rows" }).click();
  await table.page.waitForFunction(() => document.querySelectorAll(".frl-md tbody tr").length === 400);
  await table.page.getByRole("button", { name: /^Value/ }).click();
  await table.page.waitForFunction(() => document.querySelector(".frl-md tbody tr td:last-child")?.textContent === "0");
  const firstRows = await table.page.locator(".frl-md tbody tr td:last-child").evaluateAll((cells) => cells.slice(0, 12).map((c) => Number(c.textContent)));
  // Each value occurs ten times among the 10,000 rows, most of them not shown before the sort.
  check("sorting reaches rows not yet shown", firstRows.slice(0, 10).every((v) => v === 0) && firstRows[10] === 1 && (await rows()) === 400, firstRows.join());
  check("table: no errors", table.errors.length === 0, table.errors.join(" | "));
  await table.context.close();
}

async function screenshots(url, browser) {
  mkdirSync(SHOTS, { recursive: true });
  for (const theme of ["light", "dark"]) {
    for (const width of [1000, 420]) {
      const { context, page, errors } = await open(browser, url, "rich", { width, theme });
      await page.waitForSelector(".frl-md figure svg");
      await page.waitForSelector(".katex");
      // Blocks off screen skip painting: the whole reply goes into view first.
      await page.setViewportSize({ width, height: await page.evaluate(() => document.documentElement.scrollHeight) });
      await page.waitForTimeout(300);
      await page.screenshot({ path: join(SHOTS, `markdown-${theme}-${width}.png`), fullPage: true });
      check(`rich reply (${theme}, ${width} px): no errors`, errors.length === 0, errors.join(" | "));
      const bg = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
      check(`rich reply (${theme}) follows the theme`, theme === "dark" ? bg !== "rgb(255, 255, 255)" : true, bg);
      await context.close();
    }
  }
}

process.exitCode = await runPageTest({
  name: "markdown",
  page: "e2e/markdown.html",
  run: async (url, browser) => {
    await shapes(url, browser);
    await lazyLoading(url, browser);
    await hostile(url, browser);
    await streaming(url, browser);
    await bounded(url, browser);
    if (SHOTS) await screenshots(url, browser);
  },
});
