#!/usr/bin/env node
/* global process, window, document, getComputedStyle */
// Browser test of the print pages against the local service: a quiz with and without its key (a
// quiz stored without one printing the name box and no key), a test's subtitle, a deck, notes
// with their sources, a chat whose deck link prints in bold, an unknown kind; print=1 opening
// the print dialog once; in print media the bar hidden and the light palette in the dark theme.
// With QUARN_SHOTS=<folder> it saves screenshots in both themes, wide and at 480 px.

import { SHOTS, THEMES, check, checkAxe, control, eventually, firstRunSeen, openWebHost, runPageTest, shot, shown, signInByPassword } from "../../../e2e/browser-test.mjs";

const text = (page, selector) => page.locator(selector).first().innerText();

/** Counts window.print() calls instead of opening the dialog. */
const countPrints = (context) =>
  context.addInitScript(() => {
    window.__prints = 0;
    window.print = () => {
      window.__prints += 1;
    };
  });

async function quizzes(page, base, service) {
  const made = await control(service, "edu", { seed: true });
  await page.goto(`${base}/app/learn/print/quiz/${made.quiz}`);
  check("a quiz prints with its name box", await shown(page, "[data-testid=print-view] [data-testid=name-box]"));
  check("titled with the quiz's title", (await text(page, "[data-testid=print-view] h1")) === "Cell biology check");
  check("the subtitle counts questions and points", (await text(page, "[data-testid=print-view] article > p:nth-of-type(2)")) === "5 questions · 5 points", await text(page, "[data-testid=print-view] article > p:nth-of-type(2)"));
  check("the document is titled too", (await page.title()) === "Cell biology check", await page.title());
  check("without the key nothing is marked", (await page.locator("[data-correct]").count()) === 0 && (await page.locator("[data-testid=print-key]").count()) === 0);
  check("a fill-in question gets one line", (await page.locator("[data-question=q4] [data-answer-lines]").getAttribute("data-answer-lines")) === "1");
  check("each question says its points and kind", (await text(page, "[data-question=q2]")).includes("1 pt · True or false"));
  await checkAxe(page, "the quiz's print page");

  await page.locator("[data-testid=print-with-key]").click();
  check("With answer key asks for the key", await shown(page, "[data-testid=print-questions][data-key=shown]"));
  check("titled as the answer key", (await text(page, "[data-testid=print-view] h1")) === "Cell biology check (answer key)");
  check("and without the name box", (await page.locator("[data-testid=name-box]").count()) === 0);
  check("the right choice is filled", (await page.locator("[data-question=q1] [data-correct]").innerText()) === "A");
  check("true or false fills the expected one", (await page.locator("[data-question=q2] [data-correct]").count()) === 1);
  check("a fill-in shows its answer", (await text(page, "[data-question=q4] [data-testid=print-key]")) === "Answer:ATP" || (await text(page, "[data-question=q4] [data-testid=print-key]")).replace(/\s/g, "") === "Answer:ATP");

  const keyless = await control(service, "edu", { seed: true, keyless: true });
  await page.goto(`${base}/app/learn/print/quiz/${keyless.quiz}?key=1`);
  check("key=1 on a quiz without a key prints the name box", await shown(page, "[data-testid=name-box]"));
  check("and no key", (await page.locator("[data-testid=print-questions]").getAttribute("data-key")) === "hidden" && (await page.locator("[data-correct]").count()) === 0);
  check("titled as itself", (await text(page, "[data-testid=print-view] h1")) === "Cell biology check");

  await page.goto(`${base}/app/learn/print/test/${made.test}?key=1`);
  await shown(page, "[data-testid=print-questions][data-key=shown]");
  check("a test's subtitle has its points, minutes and format", (await text(page, "[data-testid=print-view] article > p:nth-of-type(2)")) === "8 questions · 10 points · 30 minutes · GCSE");
  check("order boxes hold positions with the key", (await page.locator("[data-question=t8] li span").allInnerTexts()).join(",") === "1,2,3");
  check("multi choices are square and both right ones filled", (await page.locator("[data-question=t2] [data-correct]").count()) === 2);
  return made;
}

async function deckAndNotes(page, base, made) {
  await page.goto(`${base}/app/learn/print/deck/${made.deck}`);
  check("a deck prints as a table", await shown(page, "[data-testid=print-deck]"));
  check("with its card count", (await text(page, "[data-testid=print-view] article > p:nth-of-type(2)")) === "4 cards");
  const cloze = await page.locator("[data-testid=print-deck] tbody tr").nth(1).innerText();
  check("both faces of a cloze card", cloze.includes("The […] holds the DNA.") && cloze.includes("nucleus"), cloze);

  await page.goto(`${base}/app/learn/print/notes/${made.notes}`);
  check("notes print with their sources", await shown(page, "[data-testid=print-sources]"));
  check("subtitled with the set", (await text(page, "[data-testid=print-view] article > p:nth-of-type(2)")) === "Cell biology");
  const first = await page.locator("[data-testid=print-sources] li").first().innerText();
  check("a source by title, page and quote", first === "Chapter 4: The cell, p. 3 — “The nucleus holds the cell's DNA.”", first);

  await page.goto(`${base}/app/learn/print/plan/${made.plan}`);
  check("another kind can't be printed yet", await shown(page, '[data-testid=print-unsupported]:has-text("This can\'t be printed yet.")'));
}

async function chat(page, base, service, made) {
  const { chats } = await control(service, "chats", {
    chats: [{ title: "Cells revision", messages: ["Make me flashcards\nfor the cell", `Here you go: [](ferolt-deck:${made.deck}) and [Cell quiz](ferolt-quiz:${made.quiz}).`] }],
  });
  const id = chats[0].id;
  await page.goto(`${base}/app/learn/print/chat/${id}`);
  check("a chat prints its messages", await shown(page, "[data-testid=print-chat] [data-role=assistant]"));
  check("titled with the chat's title", (await text(page, "[data-testid=print-view] h1")) === "Cells revision");
  check("subtitled as a conversation with its date", (await text(page, "[data-testid=print-view] article > p:nth-of-type(2)")).startsWith("Conversation with Quarn · "));
  check("the user's line breaks are kept", (await text(page, "[data-role=user] p:nth-of-type(2)")) === "Make me flashcards\nfor the cell");
  const bold = await page.locator("[data-role=assistant] strong").allInnerTexts();
  check("a deck link with no text prints bold as its kind", bold.includes("Flashcards: deck") && bold.includes("Quiz: Cell quiz"), bold.join(" | "));
  check("and is no link", (await page.locator("[data-role=assistant] a").count()) === 0);
  check("back goes to the chat", (await page.locator("[data-testid=print-back]").getAttribute("href")) === `/app?s=${id}`);

  const { chats: empty } = await control(service, "chats", { chats: [{ title: "Nothing yet" }] });
  await page.goto(`${base}/app/learn/print/chat/${empty[0].id}`);
  check("an empty chat says so", await shown(page, '[data-testid=print-chat-empty]:has-text("This chat has no messages yet.")'));
  return id;
}

async function autoPrint(browser, base, service, made, chatId) {
  const { context, page } = await openWebHost(browser, service, { theme: "dark" });
  await countPrints(context);
  await signInByPassword(page, base);
  await page.goto(`${base}/app/learn/print/quiz/${made.quiz}?print=1`);
  await shown(page, "[data-testid=print-questions]");
  check("print=1 opens the print dialog", await eventually(async () => (await page.evaluate(() => window.__prints)) === 1));
  check("once", await page.waitForTimeout(800).then(() => page.evaluate(() => window.__prints === 1)));
  await page.locator("[data-testid=print-now]").click();
  check("Print / PDF opens it again", (await page.evaluate(() => window.__prints)) === 2);
  await page.goto(`${base}/app/learn/print/chat/${chatId}?print=1`);
  await shown(page, "[data-testid=print-chat]");
  check("a chat with print=1 prints once loaded", await eventually(async () => (await page.evaluate(() => window.__prints)) === 1));

  await page.goto(`${base}/app/learn/print/quiz/${made.quiz}`);
  await shown(page, "[data-testid=print-questions]");
  const screenBg = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  await page.emulateMedia({ media: "print" });
  const paper = await page.evaluate(() => ({ bg: getComputedStyle(document.body).backgroundColor, text: getComputedStyle(document.querySelector("h1")).color, bar: getComputedStyle(document.querySelector("[data-no-print]")).display }));
  check("the dark theme is dark on screen", screenBg === "rgb(17, 17, 20)", screenBg);
  check("and light on paper", paper.bg === "rgb(255, 255, 255)" && paper.text === "rgb(28, 28, 33)", JSON.stringify(paper));
  check("without the bar", paper.bar === "none");
  await shot(page, "print-quiz-paper-dark", { fullPage: true });
  await context.close();
}

async function shots(browser, base, service, made, chatId, theme) {
  const { context, page } = await openWebHost(browser, service, { theme });
  await signInByPassword(page, base);
  const pages = [
    ["quiz", `/app/learn/print/quiz/${made.quiz}`, "[data-testid=print-questions]"],
    ["key", `/app/learn/print/test/${made.test}?key=1`, "[data-testid=print-questions]"],
    ["deck", `/app/learn/print/deck/${made.deck}`, "[data-testid=print-deck]"],
    ["notes", `/app/learn/print/notes/${made.notes}`, "[data-testid=print-sources]"],
    ["chat", `/app/learn/print/chat/${chatId}`, "[data-testid=print-chat]"],
  ];
  for (const [name, path, ready] of pages) {
    await page.setViewportSize({ width: 1100, height: 900 });
    await page.goto(base + path);
    await shown(page, ready);
    await shot(page, `print-${name}-${theme}`);
    await page.setViewportSize({ width: 480, height: 900 });
    await shot(page, `print-${name}-narrow-${theme}`);
  }
  await context.close();
}

async function run(base, browser, service) {
  await firstRunSeen(service);
  const { context, page } = await openWebHost(browser, service);
  check("signed in", await signInByPassword(page, base));
  const made = await quizzes(page, base, service);
  await deckAndNotes(page, base, made);
  const chatId = await chat(page, base, service, made);
  await context.close();
  await autoPrint(browser, base, service, made, chatId);
  if (SHOTS) for (const theme of THEMES) await shots(browser, base, service, made, chatId, theme);
}

process.exitCode = await runPageTest({ name: "print", page: "conversation/chat/e2e/chat.html", spa: true, service: true, run });
