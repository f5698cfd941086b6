#!/usr/bin/env node
/* global process, console, URL, Buffer */
// Browser test of the study overlay's quiz, notes, plan and set pages over the real chat page
// against the local service: a practice quiz by keys to its results by topic, the missed ones
// again and a retake; a timed test with a flag and the review screen that runs out and goes in
// with the answers given, the open one's included; a set opened on a tab it lacks, given a link
// and a topic (each checked first), a file uploaded, a source removed; notes edited, a failed save
// keeping the text, then saved; a plan toggled (two quick toggles, the first refused) and its exam
// date set; the calendar page's connect message and the .ics download. With QUARN_SHOTS=<folder> it saves
// screenshots in both themes, wide and at 480 px.

import { SHOTS, THEMES, check, checkAxe, control, eventually, firstRunSeen, gone, openWebHost, runPageTest, shot, shown, signInByPassword } from "../../e2e/browser-test.mjs";

const text = (page, selector) => page.locator(selector).first().textContent();
const position = (page) => text(page, "[data-testid=quiz-position]");
const feedback = (page) => shown(page, "[data-study-overlay] [data-testid=question-feedback]");

async function atQuestion(page, n, total) {
  return eventually(async () => (await position(page)) === `Question ${n} of ${total}`);
}

async function practice(page, base, service) {
  const made = await control(service, "edu", { seed: true });
  await page.goto(`${base}/app?study=quiz:${made.quiz}`);
  check("a quiz opens on its first question at once", await shown(page, "[data-study-overlay=quiz] [data-testid=quiz-player][data-mode=practice]") && (await atQuestion(page, 1, 5)));
  check("titled with the quiz's title", await shown(page, '[data-study-overlay] h2:has-text("Cell biology check")'));
  const help = await page.locator("[data-testid=quiz-help]").getAttribute("href");
  check("each question offers a chat about it", new URL(help, base).searchParams.get("q")?.startsWith("Help me understand this question: Which part holds"), help);
  await page.keyboard.press("1");
  check("a key picks and checks the answer", await feedback(page));
  await page.keyboard.press("Enter");
  check("Enter moves on once checked", await atQuestion(page, 2, 5));
  await page.keyboard.press("Enter");
  check("but not before", (await position(page)) === "Question 2 of 5");
  await page.keyboard.press("f");
  await feedback(page);
  await page.keyboard.press("Enter");
  await atQuestion(page, 3, 5);
  await page.locator("[data-study-overlay] [data-choice=q3-0]").click();
  await feedback(page);
  await page.locator("[data-testid=quiz-next]").click();
  await atQuestion(page, 4, 5);
  await page.locator("[data-study-overlay] [data-question=q4] input").fill("ATP");
  await page.keyboard.press("Enter");
  check("a typed answer is checked by Enter", await feedback(page));
  await page.keyboard.press("Enter");
  await atQuestion(page, 5, 5);
  await page.keyboard.press("3");
  await feedback(page);
  await page.keyboard.press("Enter");
  check("the last one leads to the results", await shown(page, "[data-testid=quiz-results]"));
  check("scored", (await text(page, "[data-testid=quiz-score]")) === "3 of 5 correct · 3 / 5 points", await text(page, "[data-testid=quiz-score]"));
  const topics = await page.locator("[data-topic]").evaluateAll((rows) => rows.map((r) => `${r.getAttribute("data-topic")}:${r.getAttribute("data-status")}`));
  check("by topic, weakest first, with mastery", topics.join(" ") === "Membranes:needs Energy:needs Organelles:mastered", topics.join(" "));
  await checkAxe(page, "the results");
  check("the mastery reads as words", await shown(page, '[data-topic=Organelles]:has-text("2 / 2 points"):has-text("Mastered")'));
  const cards = await page.locator("[data-testid=quiz-make-cards]").getAttribute("href");
  check("Make cards asks for cards from the misses", new URL(cards, base).searchParams.get("q") === "Make flashcards from the questions I got wrong in “Cell biology check”.", cards);

  await page.locator("[data-testid=quiz-missed]", { hasText: "Try the missed ones again (2)" }).click();
  check("the missed round holds only the misses", await shown(page, "[data-testid=missed-round]") && (await atQuestion(page, 1, 2)));
  await page.keyboard.press("t");
  await feedback(page);
  await page.keyboard.press("Enter");
  await atQuestion(page, 2, 2);
  await page.keyboard.press("2");
  await feedback(page);
  await page.keyboard.press("Enter");
  check("the round is summed up here", await shown(page, '[data-testid=missed-results] [data-testid=quiz-score]:has-text("2 of 2 correct · 2 / 2 points")'));
  await page.locator("[data-testid=missed-done]").click();
  check("and goes back to the results", await shown(page, '[data-testid=quiz-results] [data-testid=quiz-score]:has-text("3 of 5 correct")'));

  await page.locator("[data-testid=quiz-retake]").click();
  check("a retake asks first", await shown(page, 'dialog[open]:has-text("Retake from the start?")'));
  await page.locator("dialog[open] button", { hasText: "Retake" }).click();
  check("and starts again from the first question", await atQuestion(page, 1, 5));
}

async function handedIn(page, base, service) {
  const made = await control(service, "edu", { gradedLater: true });
  await page.goto(`${base}/app?study=quiz:${made.quiz}`);
  await atQuestion(page, 1, 5);
  for (const [n, key] of [[1, "1"], [2, "t"], [3, "2"], [4, null], [5, "3"]]) {
    await atQuestion(page, n, 5);
    if (key) await page.keyboard.press(key);
    else {
      await page.locator("[data-study-overlay] [data-question=q4] input").fill("ATP");
      await page.keyboard.press("Enter");
    }
    await feedback(page);
    await page.keyboard.press("Enter");
  }
  check("work graded later is handed in", await shown(page, '[data-study-overlay] h2:has-text("Handed in")') && (await shown(page, "text=Your teacher grades them")));
  await page.locator("[data-testid=quiz-back]").click();
  check("and Back to chat closes the overlay", await gone(page, "[data-study-overlay]"));
}

async function timedTest(browser, base, service) {
  // The page's clock is ours: the test runs out when the suite moves the clock, however slow the machine.
  const { context, page } = await openWebHost(browser, service);
  await context.clock.install();
  await signInByPassword(page, base);
  const made = await control(service, "edu", { seed: true });
  await control(service, "edu-material", { quiz: made.test, timeLimitSec: 300 });
  await page.goto(`${base}/app?study=test:${made.test}`);
  check("a test shows its intro", await shown(page, '[data-study-overlay=test] [data-testid=test-intro]:has-text("Answers are revealed when you submit.")'));
  await page.locator("[data-testid=test-start]").click();
  check("it starts on the first question", await atQuestion(page, 1, 8));
  check("the timer counts down from the shortened limit", await eventually(async () => /^[45]:\d\d$/.test(await text(page, "[data-testid=quiz-timer]"))));
  await page.keyboard.press("1");
  await page.locator("[data-testid=quiz-next]").click();
  await atQuestion(page, 2, 8);
  check("no answer is revealed", (await page.locator("[data-study-overlay] [data-testid=question-feedback]").count()) === 0);
  await page.locator("[data-testid=quiz-flag]").click();
  await page.locator("[data-testid=quiz-review]").click();
  await checkAxe(page, "the test's review screen");
  check("the review screen counts answered and flagged", (await text(page, "[data-testid=review-summary]")) === "1 of 8 answered · 1 flagged", await text(page, "[data-testid=review-summary]"));
  check("and marks the flagged one", await shown(page, "[data-review-row=t2][data-flagged]"));
  await page.locator("[data-review-row=t3]").click();
  await atQuestion(page, 3, 8);
  // Answered but never left: the hand-in at 0 saves it first.
  await page.keyboard.press("t");
  await page.clock.fastForward(245_000);
  check("in the last minute the timer is marked", await shown(page, "[data-testid=quiz-timer][data-urgent]"));
  check("still taking answers", (await page.locator("[data-testid=quiz-results]").count()) === 0);
  await page.clock.fastForward(60_000);
  check("when the time runs out the test goes in", await shown(page, '[data-testid=quiz-results][data-mode=test]:has-text("Time’s up")'));
  check("with the answers given, the open one's included", (await text(page, "[data-testid=quiz-score]")) === "2 of 8 correct · 2 / 10 points", await text(page, "[data-testid=quiz-score]"));
  await context.close();
}

async function studySet(page, base, service) {
  const made = await control(service, "edu", { seed: true });
  // Sources stay "pending" while the test looks at them.
  await control(service, "edu-material", { readMs: 60_000 });
  await page.goto(`${base}/app?study=set:${made.set}:sources`);
  check("a tab the set has not opens on Notes", await shown(page, "[data-study-overlay=set] [data-set-tab=notes]") && (await page.locator("[role=tab][data-tab=notes]").getAttribute("aria-selected")) === "true");
  check("the header says what the set holds", (await text(page, "[data-testid=set-meta]")) === "Biology · High school · 1 source · 3 cards due", await text(page, "[data-testid=set-meta]"));
  await checkAxe(page, "the set page");
  await page.locator("[role=tab][data-tab=chat]").click();
  const modes = await page.locator("[data-chat-mode]").evaluateAll((links) => links.map((a) => new URL(a.href).searchParams.get("mode")));
  check("the Chat tab offers three modes", modes.join(" ") === "explain socratic cram", modes.join(" "));

  const add = async (item) => {
    await page.locator("[data-testid=set-sources]").getByRole("button", { name: "Add" }).click();
    await page.getByRole("menuitem", { name: item }).click();
    await shown(page, "dialog[open] [data-testid=source-text]");
  };
  await add("Add a link");
  await page.locator("[data-testid=source-text]").fill("two words");
  await page.locator("[data-testid=source-submit]").click();
  check("two words are not a link", await shown(page, 'dialog[open] [role=alert]:has-text("That isn’t a web address")'));
  await page.locator("[data-testid=source-text]").fill("youtu.be/dQw4w9WgXcQ");
  await page.keyboard.press("Enter");
  check("a link is added", await gone(page, "dialog[open]"));
  check("a short YouTube link is a video, being read", await shown(page, '[data-source]:has-text("youtu.be/dQw4w9WgXcQ"):has-text("Reading…")'));
  check("opening where it points", (await page.locator('[data-source] a:has-text("youtu.be/dQw4w9WgXcQ")').getAttribute("href")) === "https://youtu.be/dQw4w9WgXcQ");

  await add("Add a topic");
  await page.locator("[data-testid=source-text]").fill("ab");
  await page.locator("[data-testid=source-submit]").click();
  check("a topic needs 3 characters", await shown(page, 'dialog[open] [role=alert]:has-text("Write at least 3 characters.")'));
  await page.locator("[data-testid=source-text]").fill("Mitosis");
  await page.locator("[data-testid=source-submit]").click();
  check("a topic is added", (await gone(page, "dialog[open]")) && (await shown(page, '[data-source]:has-text("Mitosis")')));

  await page.locator("[data-testid=set-upload]").setInputFiles({ name: "lecture.txt", mimeType: "text/plain", buffer: Buffer.from("Cells divide by mitosis.") });
  check("an uploaded file becomes a source", await shown(page, '[data-source]:has-text("lecture.txt")'));

  await page.locator('[data-source]:has-text("Chapter 4: The cell") [data-testid=source-remove]').click();
  check("a source is removed", await gone(page, '[data-source]:has-text("Chapter 4: The cell")'));
  check("and the count follows", await eventually(async () => (await text(page, "[data-testid=set-meta]")).includes("3 sources")));
  await control(service, "edu-material", { readMs: 300 });
}

async function notes(page, base, service) {
  const made = await control(service, "edu", { seed: true });
  await page.goto(`${base}/app?study=notes:${made.notes}`);
  check("notes open as Markdown", await shown(page, '[data-study-overlay=notes] [data-testid=notes-body] h2:has-text("Membranes")'));
  check("with their sources numbered, by title and page", await shown(page, '[data-testid=notes-sources] li:has-text("Chapter 4: The cell, p. 3")'));
  check("and how deep they go", await shown(page, '[data-study-overlay] header p:has-text("Standard notes · updated")'));
  const ask = new URL(await page.locator("[data-testid=notes-ask]").getAttribute("href"), base).searchParams;
  check("Ask Quarn explains them", ask.get("mode") === "explain" && ask.get("q") === "Explain my notes “The cell: study notes” and check I understood.");
  await page.locator("[data-testid=notes-edit]").click();
  await page.locator("[data-testid=notes-text]").fill("## Mitosis\n\nCells divide in **four** phases.");
  await control(service, "force", { method: "PATCH", path: "/v1/edu/notes/:id", status: 503, code: "unavailable", message: "Try again shortly", times: 1 });
  await page.locator("[data-testid=notes-save]").click();
  check("a failed save says why and keeps the text", await shown(page, '[data-testid=notes-editor] [role=alert]:has-text("Try again shortly")') && (await page.locator("[data-testid=notes-text]").inputValue()).startsWith("## Mitosis"));
  await page.locator("[data-testid=notes-save]").click();
  check("saving says so", await shown(page, 'text="Notes saved"'));
  await checkAxe(page, "the notes page");
  check("and shows the new notes", await shown(page, '[data-testid=notes-body] h2:has-text("Mitosis")'));
  await page.goto(`${base}/app?study=notes:${made.notes}`);
  check("which the service kept", await shown(page, '[data-testid=notes-body] strong:has-text("four")'));
}

async function plan(page, base, service) {
  const made = await control(service, "edu", { seed: true });
  await page.goto(`${base}/app?study=plan:${made.plan}`);
  check("a plan opens with its countdown and progress", await shown(page, '[data-study-overlay=plan] header p:has-text("Exam in 14 days · 1 of 3 sessions done · 30 min to go")'));
  const days = await page.locator("[data-testid=plan-timeline] h3").allTextContents();
  check("its sessions by day, tomorrow's named", days.length === 3 && days[1].startsWith("Tomorrow · "), days.join(" | "));
  const doneBox = (title) => page.getByRole("checkbox", { name: `Mark done: ${title}` });
  const undoBox = (title) => page.getByRole("checkbox", { name: `Mark not done: ${title}` });
  // Two quick toggles, the first refused: only the first goes back.
  await control(service, "force", { method: "PATCH", path: "/v1/edu/plans/:id", status: 503, code: "unavailable", message: "Try again shortly", times: 1 });
  await doneBox("Flashcards: cell parts").click();
  await doneBox("Take the quiz").click();
  check("a refused toggle toasts", await shown(page, 'text="Try again shortly"'));
  check("and goes back alone", await eventually(async () => (await doneBox("Flashcards: cell parts").count()) === 1 && (await undoBox("Take the quiz").count()) === 1));
  await page.goto(`${base}/app?study=plan:${made.plan}`);
  check("the service kept the second", await shown(page, '[data-plan-item] input[aria-label="Mark not done: Take the quiz"]'));
  check("and not the first", (await doneBox("Flashcards: cell parts").count()) === 1);
  await checkAxe(page, "the plan page");
  check("open sessions offer Start", (await page.locator("[data-plan-item] [data-testid=plan-start]").count()) === 1);

  const exam = await page.evaluate(() => {
    const d = new Date();
    d.setDate(d.getDate() + 20);
    return { value: `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`, long: d.toLocaleDateString("en", { weekday: "long", year: "numeric", month: "long", day: "numeric" }) };
  });
  await page.locator("[data-testid=plan-exam-field]").fill(exam.value);
  check("a new exam date shows", await eventually(async () => (await text(page, "[data-testid=plan-exam]")) === exam.long));
  check("and moves the countdown", await shown(page, '[data-study-overlay] header p:has-text("Exam in 20 days")'));
  await page.goto(`${base}/app?study=plan:${made.plan}`);
  check("kept by the service", await eventually(async () => (await text(page, "[data-testid=plan-exam]")) === exam.long));

  await page.locator("[data-testid=plan-calendar]").click();
  check("Add to calendar opens the calendar page", await shown(page, "[data-study-overlay=plan] [data-testid=calendar-items]"));
  await page.locator("[data-provider=google]").click();
  check("Google without a connection says to connect", await shown(page, '[data-testid=calendar-outcome]:has-text("Connect your Google account")'));
  check("with a link to Connections", (await page.locator("[data-testid=calendar-connections]").getAttribute("href")) === "/app/connections");
  await checkAxe(page, "the calendar page");
  const [download] = await Promise.all([page.waitForEvent("download"), page.locator("[data-testid=calendar-ics]").click()]);
  check("the .ics is named after the plan", download.suggestedFilename() === "Cell biology_ two weeks.ics", download.suggestedFilename());
  const { readFile } = await import("node:fs/promises");
  const ics = await readFile(await download.path(), "utf8");
  check("and holds the open sessions, every line ending in CR LF", ics.startsWith("BEGIN:VCALENDAR\r\n") && ics.endsWith("END:VCALENDAR\r\n") && (ics.match(/BEGIN:VEVENT/g) ?? []).length === 1 && ics.includes("SUMMARY:Study: Flashcards: cell parts\r\n"), ics.slice(0, 300));
}

async function shots(browser, base, service, theme) {
  const { context, page } = await openWebHost(browser, service, { theme });
  await signInByPassword(page, base);
  const made = await control(service, "edu", { seed: true });
  await page.goto(`${base}/app?study=quiz:${made.quiz}`);
  await atQuestion(page, 1, 5);
  await page.keyboard.press("2");
  await feedback(page);
  await shot(page, `study-quiz-${theme}`);
  await page.goto(`${base}/app?study=test:${made.test}`);
  await page.locator("[data-testid=test-start]").click();
  await atQuestion(page, 1, 8);
  await page.keyboard.press("1");
  await page.locator("[data-testid=quiz-flag]").click();
  await shot(page, `study-test-${theme}`);
  await page.setViewportSize({ width: 480, height: 900 });
  await shot(page, `study-test-narrow-${theme}`);
  await page.locator("[data-testid=quiz-review]").click();
  await shot(page, `study-test-review-narrow-${theme}`);
  await page.locator("[data-testid=test-submit]").click();
  await shown(page, "[data-testid=quiz-results]");
  await shot(page, `study-results-narrow-${theme}`);
  await page.setViewportSize({ width: 1100, height: 760 });
  await shot(page, `study-results-${theme}`);
  await page.goto(`${base}/app?study=notes:${made.notes}`);
  await shown(page, "[data-testid=notes-sources]");
  await shot(page, `study-notes-${theme}`);
  await page.goto(`${base}/app?study=plan:${made.plan}`);
  await shown(page, "[data-testid=plan-timeline]");
  await shot(page, `study-plan-${theme}`);
  await page.setViewportSize({ width: 480, height: 900 });
  await shot(page, `study-plan-narrow-${theme}`);
  await page.setViewportSize({ width: 1100, height: 760 });
  await page.goto(`${base}/app?study=plan:${made.plan}:calendar`);
  await page.locator("[data-provider=outlook]").click();
  await shown(page, "[data-testid=calendar-outcome]");
  await shot(page, `study-plan-calendar-${theme}`);
  await page.goto(`${base}/app?study=set:${made.set}`);
  await shown(page, "[data-testid=set-page]");
  await shot(page, `study-set-${theme}`);
  await page.setViewportSize({ width: 480, height: 900 });
  await shot(page, `study-set-narrow-${theme}`);
  await page.setViewportSize({ width: 1100, height: 760 });
  await context.close();
}

async function run(base, browser, service) {
  await firstRunSeen(service);
  const { context, page } = await openWebHost(browser, service);
  page.on("pageerror", (err) => console.log(`page error: ${err.message}`));
  check("signed in", await signInByPassword(page, base));
  await practice(page, base, service);
  await handedIn(page, base, service);
  await studySet(page, base, service);
  await notes(page, base, service);
  await plan(page, base, service);
  await context.close();
  await timedTest(browser, base, service);
  if (SHOTS) for (const theme of THEMES) await shots(browser, base, service, theme);
}

process.exitCode = await runPageTest({ name: "study-pages", page: "conversation/chat/e2e/chat.html", spa: true, service: true, run });
