#!/usr/bin/env node
/* global process, URL, document, window, console */
// Browser test of flash card review over the real chat page against the local service: a deck
// opened by "?study=deck:<id>" reviewed by keys (the buttons' intervals previewed, an "Again"
// card back three cards on, a refused review toasted, the session's end), a review by swipes on a touch page, a review
// link in a reply opened and closed by Escape with the focus back on the link; a deck's page
// with its badges, a Quizlet paste imported (a refused import kept in its dialog), the Anki export downloaded and the cards edited. With
// QUARN_SHOTS=<folder> it saves screenshots in both themes, wide and at 480 px.

import { SHOTS, THEMES, chatIdle, check, control, eventually, firstRunSeen, gone, openWebHost, runPageTest, shot, shown, signInByPassword } from "../../e2e/browser-test.mjs";

const progress = (page) => page.locator("[data-testid=review-progress]").textContent();
const cardId = (page) => page.locator("[data-study-overlay] [data-card]").getAttribute("data-card");
const flipped = (page) => shown(page, "[data-study-overlay] [data-card][data-flipped]");

async function openDeck(page, base, deck) {
  await page.goto(`${base}/app?study=deck:${deck}`);
  return shown(page, "[data-study-overlay=deck] [data-testid=review-session]");
}

async function byKeys(page, base, service) {
  const made = await control(service, "edu", { seed: true });
  check("a deck opens over the chat", await openDeck(page, base, made.deck));
  check("titled with the deck's title", await shown(page, '[data-study-overlay] h2:has-text("Cell parts")'));
  check("three cards due", (await progress(page)) === "1 of 3", await progress(page));
  check("the hint says how to flip", await shown(page, '[data-study-overlay] [data-card]:has-text("Tap or press Space to flip")'));
  const first = await cardId(page);
  await page.keyboard.press("Space");
  check("Space flips", await flipped(page));
  const labels = await page.locator("[data-testid=rating-interval]").allTextContents();
  check("a new card's answers preview 1m, 6m and 10m, Easy in days", labels[0] === "1m" && labels[1] === "6m" && labels[2] === "10m" && /^\d+d$/.test(labels[3] ?? ""), labels.join(" "));
  // A review the service refuses says so and leaves the card where it was.
  await control(service, "force", { method: "POST", path: "/v1/edu/review", status: 503, code: "unavailable", message: "Try again shortly", times: 1 });
  await page.keyboard.press("1");
  check("a failed review toasts", await shown(page, 'text="Try again shortly"'));
  check("and keeps the card", (await progress(page)) === "1 of 3" && (await cardId(page)) === first);
  await page.keyboard.press("1");
  check("Again puts the card back: 2 of 4", await eventually(async () => (await progress(page)) === "2 of 4"));
  check("the next card shows unflipped", (await cardId(page)) !== first && (await page.locator("[data-study-overlay] [data-card][data-flipped]").count()) === 0);
  await page.keyboard.press("Enter");
  await flipped(page);
  await page.keyboard.press("4");
  await eventually(async () => (await progress(page)) === "3 of 4");
  await page.locator("[data-testid=review-show]").click();
  await flipped(page);
  await page.locator("[data-rating='4']").click();
  check("the Again card comes back after the others", await eventually(async () => (await progress(page)) === "4 of 4") && (await cardId(page)) === first);
  await page.keyboard.press("Space");
  await flipped(page);
  check("still learning, Again previews the first step", (await page.locator("[data-rating='1'] [data-testid=rating-interval]").textContent()) === "1m");
  await page.keyboard.press("4");
  check("the session ends", await shown(page, '[data-testid=review-end][data-state=done]:has-text("Session done")'));
  check("counting the cards and the one to see again", await shown(page, '[data-testid=review-end]:has-text("You reviewed 4 cards, 1 to see again soon.")'));
  await page.locator("[data-testid=review-back]").click();
  check("Back to chat closes the overlay", await gone(page, "[data-study-overlay]"));
  check("and takes the target out of the address", !new URL(page.url()).searchParams.has("study"));
  await page.goto(`${base}/app?study=deck:${made.deck}`);
  check("a deck reviewed has nothing due", await shown(page, '[data-testid=review-end][data-state=empty]:has-text("Nothing due right now")'));
  const fresh = await control(service, "edu", { seed: true });
  await page.goto(`${base}/app?study=set:${fresh.set}:review`);
  check("a set's review takes the cards of its decks", await shown(page, '[data-study-overlay=set] h2:has-text("Cell biology")') && (await eventually(async () => (await progress(page)) === "1 of 3")));
  await page.goto(`${base}/app?study=review`);
  check("all due cards are titled Review, due today", await shown(page, '[data-study-overlay=review] h2:has-text("Review")') && (await shown(page, '[data-study-overlay] h3:has-text("Due today")')));
  check("from every deck", await eventually(async () => /^1 of \d+$/.test(await progress(page)) && Number((await progress(page)).split(" of ")[1]) >= 3));
  await page.goto(`${base}/app?study=quiz:nope:bad:parts`);
  await page.locator("[data-chat-page] [data-composer]").waitFor();
  check("a target that is not one shows nothing", (await page.locator("[data-study-overlay]").count()) === 0);
}

async function escape(page, service) {
  await control(service, "edu", { seed: true });
  await page.fill("[data-composer] textarea", "study");
  await page.press("[data-composer] textarea", "Enter");
  await chatIdle(page);
  const link = page.locator("[data-study-card=deck] [data-testid=deck-study]").last();
  await link.waitFor();
  await link.focus();
  await page.keyboard.press("Enter");
  check("the reply's link opens the review", await shown(page, "[data-study-overlay=deck] [data-testid=review-session]"));
  check("the sheet takes the focus", await eventually(() => page.evaluate(() => document.activeElement?.closest("[role=dialog]") !== null)));
  for (let i = 0; i < 8; i++) await page.keyboard.press("Tab");
  check("Tab stays in the sheet", await page.evaluate(() => document.activeElement?.closest("[role=dialog]") !== null));
  await page.keyboard.press("Escape");
  check("Escape closes", await gone(page, "[data-study-overlay]"));
  check("the focus is back on the link", await eventually(() => page.evaluate(() => document.activeElement?.getAttribute("data-testid") === "deck-study")));
}

async function deckPage(page, base, service) {
  const made = await control(service, "edu", { seed: true });
  await page.goto(`${base}/app?study=deck:${made.deck}:cards`);
  check("deck:<id>:cards opens the deck page", await shown(page, "[data-study-overlay=deck] [data-testid=deck-cards]"));
  check("its subtitle counts cards and the due ones", await shown(page, '[data-study-overlay] header p:has-text("4 cards · 3 due now · The organelles and what they do")'));
  check("the cards carry their badges", (await page.locator("[data-deck-card] [data-tone=accent]").count()) === 3 && (await page.locator('[data-deck-card]:has-text("in 7d")').count()) === 1);
  check("studying is offered", (await page.locator("[data-testid=deck-study-now]").textContent()) === "Study now · 3");

  // A Quizlet paste, previewed as it is typed, then imported.
  await page.getByRole("button", { name: "More for this deck" }).click();
  await page.getByRole("menuitem", { name: "Import cards" }).click();
  await page.locator("[data-testid=import-text]").fill("Chloroplast\tWhere photosynthesis happens\nRibosome\tMakes proteins\nno definition here");
  check("the preview counts what it found and skipped", await shown(page, '[data-testid=import-preview]:has-text("2 cards found · 1 skipped · Skipped 1 line without a term and definition.")'));
  await control(service, "force", { method: "POST", path: "/v1/edu/decks/:id/import", status: 503, code: "unavailable", message: "Try again shortly", times: 1 });
  await page.locator("[data-testid=import-submit]").click();
  check("a failed import stays in the dialog with its text", await shown(page, 'dialog[open] [role=alert]:has-text("Try again shortly")') && (await page.locator("[data-testid=import-text]").inputValue()).startsWith("Chloroplast"));
  await page.locator("[data-testid=import-submit]").click();
  check("the import closes its dialog", await gone(page, "dialog[open]"));
  check("and the deck shows the new cards", await eventually(async () => (await page.locator("[data-deck-card]").count()) === 6) && (await shown(page, '[data-deck-card]:has-text("Where photosynthesis happens")')));
  check("the sheet stays open when the dialog closes", (await page.locator("[data-study-overlay]").count()) === 1);

  // Escape in the dialog closes only the dialog.
  await page.getByRole("button", { name: "More for this deck" }).click();
  await page.getByRole("menuitem", { name: "Import cards" }).click();
  await shown(page, "dialog[open]");
  await page.keyboard.press("Escape");
  check("Escape in the import dialog closes only the dialog", (await gone(page, "dialog[open]")) && (await page.locator("[data-study-overlay]").count()) === 1);

  // The Anki export downloads under the deck's title.
  await page.getByRole("button", { name: "More for this deck" }).click();
  const [download] = await Promise.all([page.waitForEvent("download"), page.getByRole("menuitem", { name: "Export for Anki" }).click()]);
  check("the Anki export is named after the deck", download.suggestedFilename() === "Cell parts (Anki).txt", download.suggestedFilename());
  const { readFile } = await import("node:fs/promises");
  const text = await readFile(await download.path(), "utf8");
  check("and holds the cards, tab-separated", text.startsWith("#separator:tab") && text.includes("Chloroplast\tWhere photosynthesis happens"), text.slice(0, 200));

  // Edited in place: a card changed, one deleted, saved.
  await page.getByRole("button", { name: "More for this deck" }).click();
  await page.getByRole("menuitem", { name: "Edit cards" }).click();
  await page.getByLabel("Back of card 5").fill("Where light becomes sugar");
  await page.getByLabel("Delete card 6").click();
  await page.locator("[data-testid=deck-save]").click();
  check("saving says so", await shown(page, 'text="Deck saved"'));
  check("and the deck shows the edit", await eventually(async () => (await page.locator("[data-deck-card]").count()) === 5) && (await shown(page, '[data-deck-card]:has-text("Where light becomes sugar")')));
  await page.keyboard.press("Escape");
  check("Escape closes the deck page", await gone(page, "[data-study-overlay]"));
}

async function swipe(cdp, page, dx) {
  const box = await page.locator("[data-study-overlay] [data-card]").boundingBox();
  const y = box.y + box.height / 2;
  const x0 = box.x + box.width / 2 - dx / 2;
  await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [{ x: x0, y }] });
  for (let i = 1; i <= 6; i++) await cdp.send("Input.dispatchTouchEvent", { type: "touchMove", touchPoints: [{ x: x0 + (dx * i) / 6, y: y + i }] });
  await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
}

async function touch(browser, base, service) {
  const context = await browser.newContext({ viewport: { width: 420, height: 860 }, hasTouch: true, isMobile: true });
  await context.addInitScript((config) => {
    window.__e2eConfig = config;
  }, { apiUrl: service.apiUrl, edgeUrl: service.edgeUrl });
  const page = await context.newPage();
  page.on("pageerror", (err) => console.log(`page error: ${err.message}`));
  await signInByPassword(page, base);
  const made = await control(service, "edu", { seed: true });
  check("a deck opens on a touch page", await openDeck(page, base, made.deck));
  const cdp = await context.newCDPSession(page);
  const first = await cardId(page);
  await swipe(cdp, page, 30);
  check("a short swipe does nothing", (await page.locator("[data-study-overlay] [data-card][data-flipped]").count()) === 0);
  await swipe(cdp, page, 120);
  check("a swipe flips", await flipped(page));
  await swipe(cdp, page, -120);
  check("a swipe back rates Again: the card goes three on", await eventually(async () => (await progress(page)) === "2 of 4") && (await cardId(page)) !== first);
  await swipe(cdp, page, 120);
  await flipped(page);
  await swipe(cdp, page, 120);
  check("a swipe towards the end rates Good", await eventually(async () => (await progress(page)) === "3 of 5"));
  await context.close();
}

async function shots(browser, base, service, theme) {
  const { context, page } = await openWebHost(browser, service, { theme });
  await signInByPassword(page, base);
  const made = await control(service, "edu", { seed: true });
  await openDeck(page, base, made.deck);
  await shot(page, `flashcards-front-${theme}`);
  await page.keyboard.press("Space");
  await flipped(page);
  await shot(page, `flashcards-back-${theme}`);
  await page.setViewportSize({ width: 480, height: 900 });
  await shot(page, `flashcards-narrow-${theme}`);
  await page.setViewportSize({ width: 1100, height: 760 });
  await page.goto(`${base}/app?study=deck:${made.deck}:cards`);
  await shown(page, "[data-testid=deck-cards]");
  await shot(page, `flashcards-deck-${theme}`);
  await page.getByRole("button", { name: "More for this deck" }).click();
  await page.getByRole("menuitem", { name: "Import cards" }).click();
  await page.locator("[data-testid=import-text]").fill("#separator:semicolon\n#html:true\n<b>Nucleus</b>;Holds the DNA\nonly one");
  await page.locator("[data-testid=import-anki]").click();
  await shot(page, `flashcards-import-${theme}`);
  await page.keyboard.press("Escape");
  await page.getByRole("button", { name: "More for this deck" }).click();
  await page.getByRole("menuitem", { name: "Edit cards" }).click();
  await page.setViewportSize({ width: 480, height: 900 });
  await shot(page, `flashcards-editor-narrow-${theme}`);
  await context.close();
}

async function run(base, browser, service) {
  await firstRunSeen(service);
  const { context, page } = await openWebHost(browser, service);
  check("signed in", await signInByPassword(page, base));
  await byKeys(page, base, service);
  await escape(page, service);
  await deckPage(page, base, service);
  await context.close();
  await touch(browser, base, service);
  if (SHOTS) for (const theme of THEMES) await shots(browser, base, service, theme);
}

process.exitCode = await runPageTest({ name: "flashcards", page: "conversation/chat/e2e/chat.html", spa: true, service: true, run });
