#!/usr/bin/env node
/* global document, process, window, performance */
// Browser test of the document readers in the app as it mounts its pages (the chat page against
// the local service): a 300-page PDF read in ranges shows its first page long before the file is
// read (bytes counted at the service), with at most two drawing jobs and sharp canvases within
// their pixel budget while scrolling; a zoom to 1.04 snaps to 100 %; a locked PDF asks for its
// password; an EPUB's script never runs and its links turn chapters; a deflate bomb is refused;
// "Read here" opens a PDF under its card, where search ignores accents, and under its item on the
// files page. With QUARN_SHOTS=<folder> it saves each reader, light and dark, and 480 px wide.

import { SHOTS, THEMES, check, checkIdle, control, eventually, openWebHost, runPageTest, shot, signInByPassword, shown } from "../../../e2e/browser-test.mjs";

const viewer = "dialog[data-preview]";

const body = (text) => ({ text, size: 10 });
/** A research paper's pages: title, authors, abstract, numbered sections, a figure, a table, references. */
const PAPER = [
  [
    { text: "arXiv preprint, under review", size: 8 },
    { text: "Learning to Read Long Documents", size: 20 },
    { text: "with Small Models", size: 20 },
    { text: "Ada Lovelace, Grace Hopper and Alan Turing", size: 11 },
    { text: "Department of Computing, University of Examples", size: 10 },
    { text: "ada@example.com", size: 10 },
    { text: "Abstract", size: 11 },
    body("We study how small models read long documents page by page. A reader that"),
    body("groups runs into lines and recognises headings finds the parts of a paper with-"),
    body("out any training, and we show that it holds across many layouts and sizes of"),
    body("text. We report accuracy on a set of documents and discuss the limits found."),
    { text: "1 Introduction", size: 12 },
    ...Array.from({ length: 8 }, (_, i) => body(`Reading is the first step of understanding, and line ${i + 1} says a little more about it.`)),
  ],
  [
    { text: "2 Method", size: 12 },
    ...Array.from({ length: 6 }, (_, i) => body(`The method groups runs of text on one baseline into lines, step ${i + 1} of the pipeline.`)),
    { text: "Figure 1: The reading pipeline from pages to lines.", size: 9 },
    { text: "3 Results", size: 12 },
    ...Array.from({ length: 4 }, (_, i) => body(`The results hold for every document we tried, as row ${i + 1} of the table shows.`)),
    { text: "Table 1: Accuracy on the test set.", size: 9 },
    { text: "4 Conclusion", size: 12 },
    body("Small readers go a long way."),
  ],
  [
    { text: "References", size: 12 },
    ...Array.from({ length: 5 }, (_, i) => ({ text: `[${i + 1}] A. Author and B. Writer. A study of reading, part ${i + 1}. Journal of Tests, 201${i}.`, size: 9 })),
  ],
];
/** 60 pages of ten accented lines: 600 matches of "cafe". */
const ACCENTED = Array.from({ length: 60 }, (_, p) => Array.from({ length: 10 }, (_, l) => body(`Le résumé du café, page ${p + 1}, ligne ${l + 1}.`)));

async function seed(service) {
  const files = [
    { name: "Long report.pdf", mime: "application/pdf", pdf: { pages: 300, filler: 6_000 } },
    { name: "Locked.pdf", mime: "application/pdf", pdf: { pages: 2, password: "open sesame" } },
    { name: "Story.epub", mime: "application/epub+zip", epub: { script: true, image: true } },
    { name: "Bomb.epub", mime: "application/epub+zip", epub: { bomb: 80_000_000 } },
    { name: "Paper.pdf", mime: "application/pdf", pdf: { lines: PAPER } },
    { name: "Notes.pdf", mime: "application/pdf", pdf: { lines: ACCENTED } },
  ];
  const { files: made } = await control(service, "files", { files });
  const byName = Object.fromEntries(made.map((f) => [f.name, f]));
  const reply = `Here they are.\n\n${made.map((f) => `- [${f.name}](ambrel-file:${f.id})`).join("\n")}\n`;
  const paper = `Here is the paper:\n\n[Paper.pdf](ambrel-file:${byName["Paper.pdf"].id})\n\nFigure 1 shows the pipeline; Table 1 has the numbers.\n`;
  const notes = `Your notes:\n\n[Notes.pdf](ambrel-file:${byName["Notes.pdf"].id})\n`;
  const { chats } = await control(service, "chats", {
    chats: [
      { title: "Documents", messages: ["Show me the documents", reply] },
      { title: "A paper", messages: ["Find me a paper", paper] },
      { title: "Notes", messages: ["My notes?", notes] },
    ],
  });
  return { chat: chats[0].id, paperChat: chats[1].id, notesChat: chats[2].id, byName };
}

async function openChip(page, name) {
  await page.click(`[data-testid=assistant-row] button:is([title="Open ${name}"], [aria-label="Open ${name}"])`);
  return shown(page, `${viewer} [data-preview-item]`);
}

async function close(page) {
  await page.keyboard.press("Escape");
  await page.waitForSelector(viewer, { state: "detached" });
}

const stats = (page) => page.evaluate(() => document.querySelector("[data-pdf-scroller]")?.pdfStats?.() ?? null);

async function longPdf(page, context, service, file, theme) {
  await control(service, "file-served", { id: file.id, reset: true });
  await openChip(page, file.name);
  check("the first page of a 300-page PDF is drawn", await shown(page, `${viewer} [data-pdf-page-box="1"][data-pdf-drawn]`));
  const served = await control(service, "file-served", { id: file.id });
  check(`before the whole file is read (${served.bytes} of ${file.size} bytes)`, served.bytes < file.size / 2, JSON.stringify(served));
  check("the bar counts the pages", (await page.locator(`${viewer} [data-pdf-bar]`).innerText()).includes("of 300"));
  await page.waitForSelector(`${viewer} [data-pdf-page-box="1"] canvas[data-pdf-low]`, { state: "attached" });
  const low = await page.$eval(`${viewer} [data-pdf-page-box="1"] canvas[data-pdf-low]`, (c) => ({ shown: c.getBoundingClientRect().width, own: c.width }));
  check("its quick draw is shown at its own size, not stretched", low.shown === low.own, JSON.stringify(low));
  check("the first page turns sharp", await shown(page, `${viewer} [data-pdf-page-box="1"] canvas[data-pdf-sharp]`));
  check("and gets its text layer", await shown(page, `${viewer} [data-pdf-page-box="1"] [data-pdf-text] span`));
  await shot(page, `readers-pdf-${theme}`);
  if (theme !== "light") return close(page);

  // Scroll a long way in steps, watching the painter.
  let peakPixels = 0;
  let budget = 0;
  for (let i = 0; i < 30; i++) {
    await page.evaluate(() => document.querySelector("[data-pdf-scroller]").scrollBy(0, 700));
    await page.waitForTimeout(60);
    const s = await stats(page);
    peakPixels = Math.max(peakPixels, s.pixels);
    budget = s.budget;
  }
  const s = await stats(page);
  check("at most two pages are drawn at once", s.peak > 0 && s.peak <= 2, JSON.stringify(s));
  check("sharp canvases stay within their pixel budget while scrolling", peakPixels <= budget && s.peakPixels <= budget, JSON.stringify({ peakPixels, ...s }));
  const mounted = await page.locator(`${viewer} [data-pdf-page-box]`).count();
  check("only the pages near the view are mounted", mounted > 0 && mounted < 20, String(mounted));
  const at = Number(await page.getAttribute(`${viewer} [data-pdf-view]`, "data-pdf-page"));
  check("the page shown follows the scrolling", at > 10, String(at));

  // Ctrl + wheel: a small zoom in commits after a moment and snaps back to 100 %.
  const box = await page.locator(`${viewer} [data-pdf-scroller]`).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.keyboard.down("Control");
  await page.mouse.wheel(0, -8); // e^(8/200) = 1.04
  await page.keyboard.up("Control");
  await page.waitForTimeout(400);
  check("a zoom to 1.04 snaps to 100 %", (await page.getAttribute(`${viewer} [data-pdf-view]`, "data-pdf-zoom")) === "1");
  await page.click(`${viewer} [data-pdf-zoom-in]`);
  check("zoom in makes it 125 %", await eventually(async () => (await page.getAttribute(`${viewer} [data-pdf-view]`, "data-pdf-zoom")) === "1.25"));
  await page.click(`${viewer} [data-pdf-zoom-fit]`);
  await shown(page, `${viewer} [data-pdf-page-box] [data-pdf-text]`);
  await page.waitForTimeout(1_000);
  await checkIdle(context, page, "PDF viewer");
  await close(page);

  await openChip(page, file.name);
  check("reopened, it shows where it was left", await eventually(async () => Number(await page.getAttribute(`${viewer} [data-pdf-view]`, "data-pdf-page")) >= at - 1, 20_000));
  await close(page);
}

async function lockedPdf(page, file, theme) {
  await openChip(page, file.name);
  check("a locked PDF asks for its password", await shown(page, `${viewer} [data-pdf-locked]:has-text('This PDF is password-protected.')`));
  await shot(page, `readers-pdf-locked-${theme}`);
  await page.fill(`${viewer} [data-pdf-locked] input`, "wrong");
  await page.click(`${viewer} [data-pdf-locked] button[type=submit]`);
  check("a wrong password says so", await shown(page, `${viewer} [data-pdf-locked] [role=alert]`));
  await page.fill(`${viewer} [data-pdf-locked] input`, "open sesame");
  await page.click(`${viewer} [data-pdf-locked] button[type=submit]`);
  check("the right one opens it", await shown(page, `${viewer} [data-pdf-page-box="1"] canvas[data-pdf-sharp]`));
  await close(page);
}

async function books(page, theme) {
  await page.evaluate(() => (window.__epubScriptRan = false));
  await openChip(page, "Story.epub");
  check("an EPUB opens at its first chapter", await shown(page, `${viewer} [data-preview-body=epub][data-epub-chapter="0"] iframe[data-epub-frame]`));
  const frame = page.frameLocator(`${viewer} iframe[data-epub-frame]`);
  const head = page.locator(`${viewer} [data-epub-head] > span`);
  check("the book's title and author show above it", JSON.stringify(await head.allInnerTexts()) === JSON.stringify(["A Small Book", "Ada Writer"]), JSON.stringify(await head.allInnerTexts()));
  check("the chapter is drawn", (await frame.locator("h1").innerText()) === "The Beginning");
  check("with its picture inlined", ((await frame.locator("img").getAttribute("src")) ?? "").startsWith("data:image/png;base64,"));
  await frame.locator("p:has-text('Tap')").click();
  await page.waitForTimeout(300);
  check("its script and handlers never run", (await page.evaluate(() => window.__epubScriptRan)) === false && (await frame.locator("body").getAttribute("data-ran")) === null);
  check("in a frame that allows no scripts", (await page.getAttribute(`${viewer} iframe[data-epub-frame]`, "sandbox")) === "allow-same-origin");
  await shot(page, `readers-epub-${theme}`);
  await frame.locator("a:has-text('Skip to the end')").click();
  check("a link to another chapter turns to it", await shown(page, `${viewer} [data-preview-body=epub][data-epub-chapter="1"]`));
  check("and shows it", (await page.frameLocator(`${viewer} iframe[data-epub-frame]`).locator("h1").innerText()) === "The End");
  await page.frameLocator(`${viewer} iframe[data-epub-frame]`).locator("a:has-text('Back to the start')").click();
  check("and back", await shown(page, `${viewer} [data-preview-body=epub][data-epub-chapter="0"]`));
  await page.focus(`${viewer} [data-epub-next]`);
  await page.keyboard.press("ArrowRight");
  check("the right arrow turns a chapter", await shown(page, `${viewer} [data-preview-body=epub][data-epub-chapter="1"]`));
  await close(page);
  await openChip(page, "Story.epub");
  check("reopened, the book shows the chapter it was left at", await shown(page, `${viewer} [data-preview-body=epub][data-epub-chapter="1"]`));
  await close(page);

  await openChip(page, "Bomb.epub");
  check("a book whose chapter swells past its limit is refused", await shown(page, `${viewer} [data-preview-fallback=noPreview]`));
  const memory = await page.evaluate(() => performance.memory?.usedJSHeapSize ?? 0);
  check("without filling the page's memory", memory < 200_000_000, String(memory));
  await close(page);
}

async function inline(page, context, base, seeded, theme) {
  await page.goto(`${base}/app?s=${encodeURIComponent(seeded.paperChat)}`);
  check("a reply's one PDF shows its paper card", await shown(page, "[data-paper-card] h3:has-text('Learning to Read Long Documents with Small Models')"));
  const card = await page.locator("[data-paper-card]").innerText();
  check("with its authors, the figures the reply mentions and its length", card.includes("Ada Lovelace, Grace Hopper, Alan Turing") && card.includes("Figure 1") && card.includes("Table 1") && card.includes("3 pages"), card);
  check("and its abstract with the split word mended", card.includes("headings finds the parts of a paper without any training"), card);
  await shot(page, `readers-paper-card-${theme}`);
  await page.click("[data-paper-card] button:has-text('Table 1')");
  check("a figure opens the reader under the card at its page", await shown(page, "[data-inline-reader] [data-pdf-view][data-pdf-page='2']"));
  check("which offers the Paper view", await shown(page, "[data-inline-reader] [data-reader-paper-tab]"));
  await page.click("[data-inline-reader] [data-reader-paper-tab]");
  const paper = await page.locator("[data-reader-paper]").innerText();
  check("listing its sections and references", ["1 Introduction", "2 Method", "3 Results", "4 Conclusion"].every((h) => paper.includes(h)) && paper.includes("References (5)"), paper);
  await shot(page, `readers-paper-view-${theme}`);

  await page.goto(`${base}/app?s=${encodeURIComponent(seeded.notesChat)}`);
  // The row may be drawn again as the chat settles and take a click with it: pressed again while
  // it is not open (never while the reader loads: the button toggles).
  await eventually(async () => {
    if (!(await page.isVisible("[data-inline-reader]"))) await page.click('[data-testid=assistant-row] [data-read-here][aria-expanded="false"]', { timeout: 10_000 }).catch(() => {});
    return page.waitForSelector("[data-inline-reader]", { timeout: 10_000 }).then(() => true, () => false);
  }, 90_000);
  check("Read here opens the PDF under its card", await shown(page, "[data-inline-reader] [data-pdf-page-box='1'] canvas[data-pdf-sharp]"));
  check("with page thumbnails", await shown(page, "[data-inline-reader] [data-reader-thumbs] canvas"));
  await page.click("[data-inline-reader] [data-reader-search]");
  await page.fill("[data-inline-reader] [data-reader-query]", "resume du cafe");
  check("search ignores accents and stops at 500 matches", await eventually(async () => (await page.getAttribute("[data-inline-reader] [data-reader-hits]", "data-reader-hits")) === "500", 30_000));
  check("saying there are more", (await page.locator("[data-inline-reader] [data-reader-hits]").innerText()).includes("500+"));
  check("showing the match in its words", (await page.locator("[data-inline-reader] [data-reader-snippet] mark").innerText()) === "résumé du café");
  for (let i = 0; i < 10; i++) await page.press("[data-inline-reader] [data-reader-query]", "Enter");
  check("Enter moves to the next match and shows its page", await eventually(async () => (await page.getAttribute("[data-inline-reader] [data-pdf-view]", "data-pdf-page")) === "2"));
  check("where it is marked", await shown(page, "[data-inline-reader] [data-pdf-page-box='2'] [data-pdf-text] span.highlight"));
  await page.press("[data-inline-reader] [data-reader-query]", "Shift+Enter");
  check("Shift+Enter moves back", await eventually(async () => (await page.getAttribute("[data-inline-reader] [data-pdf-view]", "data-pdf-page")) === "1"));
  await shot(page, `readers-inline-${theme}`);
  if (theme === "light") {
    await page.waitForTimeout(1_000);
    await checkIdle(context, page, "inline reader");
  }
}

/** The files page reads a PDF in a row under its item, with the same reader as the chat. */
async function filesPage(page, base, theme) {
  await page.goto(`${base}/app/files`);
  const item = '[data-file="Paper.pdf"]';
  check("the files page lists the PDFs", await shown(page, `${item} [data-read-here]`));
  check("only PDFs offer to be read here", !(await page.isVisible('[data-file="Story.epub"] [data-read-here]')));
  // The list may be drawn again as it settles: pressed again while it is not open.
  await eventually(async () => {
    if (!(await page.isVisible("[data-reader-for] [data-inline-reader]"))) await page.click(`${item} [data-read-here][aria-expanded="false"]`, { timeout: 10_000 }).catch(() => {});
    return page.waitForSelector("[data-reader-for] [data-inline-reader]", { timeout: 10_000 }).then(() => true, () => false);
  }, 90_000);
  check("Read here opens the reader under the file", await shown(page, "[data-reader-for] [data-inline-reader] [data-pdf-page-box='1'] canvas[data-pdf-sharp]"));
  check("with the Paper view of a paper", await shown(page, "[data-reader-for] [data-reader-paper-tab]"));
  await shot(page, `readers-files-${theme}`);
  if (SHOTS) {
    await page.setViewportSize({ width: 480, height: 760 });
    await page.locator("[data-reader-for]").scrollIntoViewIfNeeded();
    await shot(page, `readers-files-narrow-${theme}`);
    await page.setViewportSize({ width: 1100, height: 760 });
  }
  await page.click(`${item} [data-read-here]`);
  check("pressed again, it closes", await page.waitForSelector("[data-reader-for]", { state: "detached", timeout: 20_000 }).then(() => true, () => false));
}

async function run(base, browser, service) {
  let seeded;
  for (const theme of THEMES) {
    const { context, page } = await openWebHost(browser, service, { theme });
    check(`signed in (${theme})`, await signInByPassword(page, base));
    seeded ??= await seed(service);
    await page.goto(`${base}/app?s=${encodeURIComponent(seeded.chat)}`);
    check("the chat with the documents shows", await shown(page, `[data-testid=assistant-row] button:is([title="Open Story.epub"], [aria-label="Open Story.epub"])`));
    await longPdf(page, context, service, seeded.byName["Long report.pdf"], theme);
    await lockedPdf(page, seeded.byName["Locked.pdf"], theme);
    await books(page, theme);
    await inline(page, context, base, seeded, theme);
    await filesPage(page, base, theme);
    if (SHOTS) {
      await page.setViewportSize({ width: 480, height: 760 });
      await shot(page, `readers-inline-narrow-${theme}`);
      await page.goto(`${base}/app?s=${encodeURIComponent(seeded.chat)}`);
      await openChip(page, "Long report.pdf");
      await shown(page, `${viewer} [data-pdf-page-box="1"] canvas[data-pdf-sharp]`);
      await shot(page, `readers-pdf-narrow-${theme}`);
      await close(page);
      await page.setViewportSize({ width: 1100, height: 760 });
    }
    await context.close();
  }
}

process.exitCode = await runPageTest({ name: "readers", page: "conversation/chat/e2e/chat.html", spa: true, service: true, run });
