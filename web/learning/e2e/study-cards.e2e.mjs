#!/usr/bin/env node
/* global process */
// Browser test of the study cards in the real chat page against the local service: a "study"
// reply draws a card for each item (set, notes, deck, quiz, test, plan); the quiz plays in its
// card to "See score" (4 of 5: 80 % in the accent colour, "Nicely done.") and Retry starts it
// again; the same reply shown again loads nothing again (the service's counters); the deck's
// cards flip; a plan the service answers 404 says "Not available"; a quiz graded later says
// "Handed in". With QUARN_SHOTS=<folder> it saves screenshots in both themes, wide and at 480 px.

import { SHOTS, THEMES, chatIdle, check, checkIdle, control, eventually, firstRunSeen, openWebHost, runPageTest, settled, shot, shown, signInByPassword } from "../../e2e/browser-test.mjs";

const KINDS = ["set", "notes", "deck", "quiz", "test", "plan"];
const readyCards = (page, kind) => page.locator(`[data-study-card="${kind}"][data-state=ready]`);
const counters = (service) => control(service, "counters");

async function ask(page, text) {
  const replies = await page.locator("[data-testid=assistant-row]").count();
  await page.fill("[data-composer] textarea", text);
  await page.press("[data-composer] textarea", "Enter");
  await eventually(async () => (await page.locator("[data-testid=assistant-row]").count()) > replies);
  return chatIdle(page);
}

async function draws(page, service) {
  await control(service, "reset-counters");
  check("the study reply ends", await ask(page, "study"));
  for (const kind of KINDS) check(`the reply draws a ${kind} card`, await shown(page, `[data-study-card="${kind}"][data-state=ready]`));
  check("the set card names its parts", await shown(page, `[data-study-card=set]:has-text("1 source · 1 note · 1 deck · 2 quizzes")`));
  check("the notes card shows its depth and citations", await shown(page, `[data-study-card=notes]:has-text("Standard notes · 2 source citations")`));
  check("the deck counts the cards due", await shown(page, `[data-study-card=deck] [data-testid=deck-study]:has-text("Study now · 3 due")`));
  check("the test card says its limit and what it covers", await shown(page, `[data-study-card=test]:has-text("30 min · GCSE"):has-text("30:00 on the clock")`));
  check("the plan card shows progress and what is next", await shown(page, `[data-study-card=plan]:has-text("1/3"):has-text("Flashcards: cell parts")`));
  const counts = await counters(service);
  check("the quiz and the test load once each", counts["GET /v1/edu/quizzes/:id"] === 2, JSON.stringify(counts));
}

async function quiz(page, service) {
  const quizCard = page.locator("[data-study-card=quiz]").first();
  const choose = async (text) => {
    await quizCard.locator(`[data-choice]:has-text("${text}")`).click();
    check(`"${text}" is checked`, await eventually(async () => (await quizCard.locator("[data-testid=question-feedback]").count()) === 1));
  };
  const next = async (label = "Next") => quizCard.getByRole("button", { name: label, exact: true }).click();
  // The attempt fails to start once: the answer says so and stays open, and the next try starts one.
  await control(service, "force", { method: "POST", path: "/v1/edu/quizzes/:id/attempts", status: 503, code: "unavailable", message: "Try again shortly", times: 1 });
  await quizCard.locator(`[data-choice]:has-text("Nucleus")`).click();
  check("a failed start shows its text", await shown(page, `[data-study-card=quiz] [role=alert]:has-text("Try again shortly")`));
  check("and leaves the question open", (await quizCard.locator("[data-testid=question-feedback]").count()) === 0);
  await choose("Nucleus");
  check("a right answer says so", await shown(page, `[data-study-card=quiz] [data-testid=question-feedback]:has-text("Correct")`));
  check("the progress counts it", await shown(page, `[data-study-card=quiz]:has-text("1 / 5")`));
  await next();
  await quizCard.locator("[data-side=true]").click();
  await eventually(async () => (await quizCard.locator("[data-testid=question-feedback]").count()) === 1);
  await next();
  await choose("Lets some molecules through");
  await next();
  await quizCard.locator("input[type=text]").fill("ATP");
  await quizCard.locator("input[type=text]").press("Enter");
  check("a typed answer is checked with Enter", await shown(page, `[data-study-card=quiz] [data-testid=question-feedback]:has-text("Correct")`));
  await next();
  await choose("Nucleus");
  check("a wrong pick says so and marks the right one", await shown(page, `[data-study-card=quiz] [data-testid=question-feedback]:has-text("Not quite")`) && (await quizCard.locator("[data-state=missed]:has-text(\"Glucose\")").count()) === 1);
  await next("See score");
  check("the score shows", await shown(page, `[data-study-card=quiz] [data-testid=quiz-done]:has-text("80%")`));
  const done = quizCard.locator("[data-testid=quiz-done]");
  check("4 of 5 correct, nicely done", (await done.textContent()).includes("4 of 5 correct") && (await done.textContent()).includes("4 / 5 points. Nicely done."), await done.textContent());
  check("in the accent colour", (await done.locator("[data-tone]").getAttribute("data-tone")) === "accent");
  const counts = await counters(service);
  check("one attempt for the whole quiz after the failed start", counts["POST /v1/edu/quizzes/:id/attempts"] === 2 && counts["POST /v1/edu/attempts/:id/answers"] === 5, JSON.stringify(counts));
  await quizCard.getByRole("button", { name: "Retry", exact: true }).click();
  check("Retry starts again at the first question", await shown(page, `[data-study-card=quiz] [data-question=q1]`) && (await quizCard.locator("[data-state=correct]").count()) === 0);

  // Two of five: the warning colour and another go suggested.
  await choose("Membrane");
  await next();
  await quizCard.locator("[data-side=false]").click();
  await eventually(async () => (await quizCard.locator("[data-testid=question-feedback]").count()) === 1);
  await next();
  await choose("Holds DNA");
  await next();
  await quizCard.locator("input[type=text]").fill("atp");
  await quizCard.locator("input[type=text]").press("Enter");
  await quizCard.locator("[data-testid=question-feedback]").waitFor();
  await next();
  await choose("Glucose");
  await next("See score");
  check("2 of 5 shows 40 %", await shown(page, `[data-study-card=quiz] [data-testid=quiz-done]:has-text("40%")`));
  check("in the warning colour, with another go suggested", (await done.locator("[data-tone]").getAttribute("data-tone")) === "warn" && (await done.textContent()).includes("2 / 5 points. Try again to lock it in."), await done.textContent());
  const attempts = (await counters(service))["POST /v1/edu/quizzes/:id/attempts"];
  check("Retry made a new attempt", attempts === 3, String(attempts));
  await quizCard.getByRole("button", { name: "Retry", exact: true }).click();
}

async function again(page, service) {
  await control(service, "reset-counters");
  check("a second study reply ends", await ask(page, "study again"));
  check("its cards draw", await eventually(async () => (await readyCards(page, "quiz").count()) === 2 && (await readyCards(page, "deck").count()) === 2));
  const counts = await counters(service);
  check("cards shown again load nothing again", !counts["GET /v1/edu/quizzes/:id"] && !counts["GET /v1/edu/decks/:id"], JSON.stringify(counts));
}

async function flip(page) {
  const deck = page.locator("[data-study-card=deck]").first();
  const cards = deck.locator("[data-card]");
  check("the deck shows its first three cards", (await cards.count()) === 3);
  check("the cloze card hides its answer", (await cards.nth(1).textContent()).includes("The […] holds the DNA."));
  await cards.nth(1).click();
  check("a tap flips it to its answer", await eventually(async () => (await cards.nth(1).getAttribute("data-flipped")) === "true" && (await cards.nth(1).textContent()).includes("nucleus")));
  check("its label now shows the front", (await cards.nth(1).getAttribute("aria-label")) === "Show the front");
  check("the others stay as they were", (await cards.nth(0).getAttribute("data-flipped")) === null);
  await cards.nth(1).click();
  check("and back", await eventually(async () => (await cards.nth(1).getAttribute("data-flipped")) === null));
}

async function missingAndHandedIn(page, service) {
  const made = await control(service, "edu", { gradedLater: true });
  await control(service, "force", { method: "GET", path: `/v1/edu/plans/${made.plan}`, status: 404, code: "not_found", message: "Not found", times: 50 });
  check("a third study reply ends", await ask(page, "study the new set"));
  const plan = page.locator("[data-study-card=plan]").last();
  check("a plan answered 404 says it is not available", await eventually(async () => ((await plan.locator("p").first().textContent()) ?? "").startsWith("Not available")));
  await control(service, "clear-forced");
  const quizCard = page.locator("[data-study-card=quiz]").last();
  await quizCard.locator(`[data-choice]:has-text("Nucleus")`).first().waitFor();
  for (const step of [
    () => quizCard.locator(`[data-choice]:has-text("Nucleus")`).click(),
    () => quizCard.locator("[data-side=true]").click(),
    () => quizCard.locator(`[data-choice]:has-text("Lets some molecules through")`).click(),
    async () => {
      await quizCard.locator("input[type=text]").fill("ATP");
      await quizCard.locator("input[type=text]").press("Enter");
    },
    () => quizCard.locator(`[data-choice]:has-text("Glucose")`).click(),
  ]) {
    await step();
    await quizCard.locator("[data-testid=question-feedback]").waitFor();
    const button = quizCard.getByRole("button", { name: /^(Next|See score)$/ });
    await button.click();
  }
  check("a quiz graded later is handed in", await shown(page, `[data-study-card=quiz] [data-testid=quiz-done][data-submitted=true]:has-text("Handed in")`));
  check("with no score", !((await quizCard.textContent()) ?? "").includes("%"));
}

async function shots(browser, base, service, theme) {
  const { context, page } = await openWebHost(browser, service, { theme });
  await signInByPassword(page, base);
  await shown(page, "[data-chat-page] [data-composer]");
  // A new set, its quiz scored (the run above left a quiz graded later as the newest).
  await control(service, "edu", { seed: true });
  await ask(page, "study");
  await shown(page, `[data-study-card=plan][data-state=ready]`);
  await page.locator("[data-study-card=set]").last().scrollIntoViewIfNeeded();
  await shot(page, `study-cards-set-${theme}`);
  const deck = page.locator("[data-study-card=deck]").last();
  await deck.locator("[data-card]").first().click();
  await deck.scrollIntoViewIfNeeded();
  await shot(page, `study-cards-deck-${theme}`);
  const quizCard = page.locator("[data-study-card=quiz]").last();
  await quizCard.locator(`[data-choice]:has-text("Membrane")`).click();
  await quizCard.locator("[data-testid=question-feedback]").waitFor();
  await quizCard.scrollIntoViewIfNeeded();
  await shot(page, `study-cards-quiz-${theme}`);
  for (const pick of ["[data-side=true]", `[data-choice]:has-text("Lets some molecules through")`, null, `[data-choice]:has-text("Glucose")`]) {
    await quizCard.getByRole("button", { name: "Next", exact: true }).click();
    if (pick) await quizCard.locator(pick).click();
    else {
      await quizCard.locator("input[type=text]").fill("ATP");
      await quizCard.locator("input[type=text]").press("Enter");
    }
    await quizCard.locator("[data-testid=question-feedback]").waitFor();
  }
  await quizCard.getByRole("button", { name: "See score", exact: true }).click();
  await quizCard.locator("[data-testid=quiz-done]").waitFor();
  await quizCard.scrollIntoViewIfNeeded();
  await shot(page, `study-cards-score-${theme}`);
  await page.setViewportSize({ width: 480, height: 900 });
  await page.locator("[data-study-card=test]").last().scrollIntoViewIfNeeded();
  await shot(page, `study-cards-narrow-${theme}`);
  await context.close();
}

async function run(base, browser, service) {
  // The demo account has answered its first run, which would otherwise ask as a dialog when the composer takes the focus.
  await firstRunSeen(service);
  const { context, page } = await openWebHost(browser, service);
  check("signed in", await signInByPassword(page, base));
  check("the chat page shows", await shown(page, "[data-chat-page] [data-composer]"));
  await draws(page, service);
  await quiz(page, service);
  await flip(page);
  await again(page, service);
  await missingAndHandedIn(page, service);
  await settled(page);
  await checkIdle(context, page, "a chat with study cards");
  await context.close();
  if (SHOTS) for (const theme of THEMES) await shots(browser, base, service, theme);
}

process.exitCode = await runPageTest({ name: "study-cards", page: "conversation/chat/e2e/chat.html", spa: true, service: true, run });
