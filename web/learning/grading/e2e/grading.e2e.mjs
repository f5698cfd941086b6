#!/usr/bin/env node
/* global process, URL */
// Browser test of grading over the real chat page against the local service: "grade" in a chat
// answers with a class assignment whose link opens the grading overlay; the rubric card saves
// its items (a refused save keeps the rows); Grade with Quarn runs to "Quarn drafted every grade"
// by the live events alone and the cells turn to drafts; a cell opens that student and question;
// the CSV downloads under a clean name; a personal batch with its tones and a job that fails.
// With QUARN_SHOTS=<folder> it saves screenshots in both themes, wide and at 480 px.

import { readFile } from "node:fs/promises";
import { SHOTS, THEMES, chatIdle, check, checkAxe, checkIdle, control, eventually, firstRunSeen, gone, openWebHost, runPageTest, settled, shot, shown, signInByPassword } from "../../../e2e/browser-test.mjs";

const OVERLAY = "[data-study-overlay=grade] [data-testid=grade-overlay]";
const tones = (page, tone) => page.locator(`[data-testid=grade-grid] [data-tone=${tone}]`).count();
const text = (page, selector) => page.locator(selector).first().textContent();

async function classWork(page, base, service) {
  await control(service, "grading", { seed: true, stepMs: 250 });
  await page.fill("[data-composer] textarea", "Please grade these");
  await page.press("[data-composer] textarea", "Enter");
  await chatIdle(page);
  const link = page.locator("[data-study-card=assignment] a").last();
  await link.waitFor();
  await link.click();
  check("the reply's class assignment opens the grading overlay", await shown(page, OVERLAY));
  check("titled with the assignment", await shown(page, '[data-study-overlay] h2:has-text("Unit 3: Fractions/Decimals")'));
  check("the lead counts the approved work and names the class's system", (await text(page, "[data-testid=grade-lead]")) === "0 of 5 approved · from Google Classroom", await text(page, "[data-testid=grade-lead]"));
  check("the rubric card shows while there is no rubric", await shown(page, "[data-testid=rubric-setup]"));
  await checkAxe(page, "the rubric card");
  const start = page.locator("[data-testid=grade-start]");
  check("Grade with Quarn waits for the rubric", (await start.isDisabled()) && (await start.getAttribute("title")) === "Add the rubric first" && (await start.textContent()) === "Grade with Quarn (4)");
  check("the grid lists every student, the missing one without cells", (await page.locator("[data-testid=grade-grid] tbody tr").count()) === 5 && (await tones(page, "none")) === 3);
  const ask = await page.locator("[data-testid=rubric-ask]").getAttribute("href");
  const asked = new URL(ask, base).searchParams;
  check("asking Quarn for a rubric is a study chat with the prompt and the assignment", asked.get("q")?.startsWith("Draft a grading rubric for “Unit 3: Fractions/Decimals” (Show your working") && asked.get("assignment") !== null, ask);

  // The rubric: a deduction, a credit, an item added; blank rows are left out.
  const question = (n) => page.locator("[data-testid=rubric-setup] fieldset").nth(n);
  const save = page.locator("[data-testid=rubric-save]");
  check("nothing to save yet", (await save.isDisabled()) && (await save.textContent()) === "Save rubric");
  await question(0).locator("select").selectOption("deduction");
  check("a deduction's placeholder", (await question(0).locator("input").first().getAttribute("placeholder")) === "e.g. Arithmetic error");
  await question(0).locator("input").first().fill("Wrong decimal");
  await question(0).locator("input[type=number]").fill("2");
  await question(1).locator("input").first().fill("Right order");
  await question(1).locator("input[type=number]").fill("3");
  await question(2).getByRole("button", { name: "Add item" }).click();
  await question(2).locator("input").nth(2).fill("Finds 9");
  await question(2).locator("input[type=number]").nth(1).fill("3");
  check("the save counts the valid rows", (await save.textContent()) === "Save rubric (3)");
  await control(service, "force", { method: "PUT", path: "/v1/edu/assignments/:id/rubric", status: 503, code: "unavailable", message: "Try again shortly", times: 1 });
  await save.click();
  check("a refused save toasts", await shown(page, 'text="Try again shortly"'));
  check("and keeps the rows", (await question(0).locator("input").first().inputValue()) === "Wrong decimal" && !(await save.isDisabled()));
  await save.click();
  check("a saved rubric says so", await shown(page, 'text="Rubric saved. Quarn can grade now."'));
  check("and the card goes", await gone(page, "[data-testid=rubric-setup]"));

  // Grade with Quarn, held at first; every poll of the job fails, so only the live events can end it.
  await control(service, "grading", { hold: true });
  await control(service, "force", { method: "GET", path: "/v1/edu/grading-jobs/:id", status: 500, code: "broken", message: "Broken on purpose", times: 1000 });
  await eventually(async () => !(await start.isDisabled()));
  await start.click();
  check("the job card shows", await shown(page, '[data-testid=grading-job][data-status=queued]:has-text("Quarn is grading…")'));
  check("the submitted work shows as being graded", (await page.locator("[data-testid=grade-grid] [data-status=grading]").count()) === 4);
  check("its cells shimmer", (await page.locator("[data-testid=grade-grid] [data-busy]").count()) === 12);
  check("a job under way cannot be started again", await start.isDisabled());
  await control(service, "grading", { hold: false });
  check("Quarn drafts every grade, told by the live events", await shown(page, '[data-testid=grading-job][data-status=done]:has-text("Quarn drafted every grade")'));
  await control(service, "clear-forced");
  check("the job card counts and says what drafts are", (await text(page, "[data-testid=grading-job]")).includes("4 of 4") && (await text(page, "[data-testid=grading-job]")).includes("Drafts are private until you approve and release them."));
  check("the end toasts", await shown(page, 'text="Quarn finished grading. Review and approve the drafts."'));
  check("the cells turn to drafts", await eventually(async () => (await tones(page, "draft")) === 12), String(await tones(page, "draft")));
  check("the work needs review", (await page.locator("[data-testid=grade-grid] [data-status=graded]").count()) === 4);
  check("the totals show", (await page.locator("[data-testid=grade-total]").allTextContents()).filter((x) => /^\d/.test(x)).length === 4);
  check("nothing is left to draft", (await start.isDisabled()) && (await start.getAttribute("title")) === "Every submission has a draft grade");
  check("the reviewed count", (await text(page, "[data-testid=grade-reviewed]")) === "0 of 12 grades reviewed");

  // The CSV under a clean name.
  const [download] = await Promise.all([page.waitForEvent("download"), page.locator("[data-testid=grade-csv]").click()]);
  check("the CSV is named after the title, cleaned", download.suggestedFilename() === "Unit 3_ Fractions_Decimals grades.csv", download.suggestedFilename());
  const csv = await readFile(await download.path(), "utf8");
  check("and holds the grades", csv.startsWith("Student,Q1 (4),Q2 (3),Q3 (3),Total (10),Status") && csv.includes("Ada Lovelace,"), csv.slice(0, 120));

  // A cell opens that student and question.
  const cell = page.locator("[data-testid=grade-grid] tbody tr").nth(1).locator("[data-tone=draft]").nth(1);
  const questionId = await cell.getAttribute("data-question");
  // The first page load fails: the page offers a retry.
  await control(service, "force", { method: "GET", path: "/v1/blobs/*", status: 503, code: "unavailable", message: "Try again shortly", times: 1 });
  await cell.click();
  check("a page that fails to load offers a retry", await shown(page, "[data-testid=page-retry]"));
  await page.locator("[data-testid=page-retry]").click();
  check("a cell opens the question view", await shown(page, `[data-testid=by-question][data-question="${questionId}"]`));
  check("at that student", (await page.locator("[data-testid=by-question] select").inputValue()) === (await page.locator("[data-testid=by-question]").getAttribute("data-student")));
  check("with the view choice on By question", (await page.locator("[data-testid=view-question]").getAttribute("aria-checked")) === "true");
  const img = page.locator("[data-testid=page] img");
  check("then shows the page in a frame of a page's shape, with the question's region", await eventually(async () => (await img.count()) === 1 && (await img.evaluate((i) => i.complete && i.naturalWidth > 0))) && (await page.locator("[data-testid=page]").evaluate((f) => f.style.aspectRatio)) === "8.5 / 11" && (await page.locator("[data-testid=page] span").count()) === 1);
  const pick = page.locator("[data-testid=by-question] select");
  await pick.selectOption({ label: "3. Chloé Martin" });
  check("a PDF shows as a card", await shown(page, "[data-testid=page-pdf]"));
  const [popup] = await Promise.all([page.waitForEvent("popup"), page.locator("[data-testid=open-pdf]").click()]);
  check("Open PDF opens it from the app's own copy", popup.url().startsWith("blob:"), popup.url());
  await popup.close();
  await pick.selectOption({ label: "4. Dev Patel" });
  check("typed work shows as the typed answer, its math drawn", (await shown(page, '[data-testid=answer]:has-text("Typed answer")')) && (await page.locator("[data-testid=answer] [data-math] sup, [data-testid=answer] [data-math] span").count()) > 0);
  check("the prompt draws its fraction", (await text(page, "[data-testid=answer] p")).includes("Order 0.4, 13 and 0.35."), await text(page, "[data-testid=answer] p"));
  await page.locator("[data-testid=view-grid]").click();
  check("and back to the grid", await shown(page, "[data-testid=grade-grid]"));
  await page.keyboard.press("Escape");
  check("Escape closes the overlay", await gone(page, "[data-study-overlay]"));
}

async function personalBatch(context, page, base, service) {
  const made = await control(service, "grading", { seed: true, stepMs: 200 });
  await page.goto(`${base}/app?grade=${made.batch}`);
  check("a personal batch opens", await shown(page, OVERLAY));
  check("its lead", (await text(page, "[data-testid=grade-lead]")) === "1 of 3 approved");
  check("no CSV for a batch", (await page.locator("[data-testid=grade-csv]").count()) === 0);
  check("no rubric card: the batch has one", (await page.locator("[data-testid=rubric-setup]").count()) === 0);
  check("drafts, reviewed and not graded cells", (await tones(page, "draft")) === 2 && (await tones(page, "reviewed")) === 2 && (await tones(page, "empty")) === 2);
  await checkAxe(page, "the batch's grid");
  check("the footer says Average with each question's mean", (await text(page, "[data-testid=grade-grid] tfoot th")) === "Average" && (await page.locator("[data-testid=grade-mean]").allTextContents()).join(" ") === "2.5 2.75");
  await reviewByQuestion(page, service);
  await page.locator("[data-testid=view-grid]").click();
  await control(service, "grading", { fail: true });
  await page.locator("[data-testid=grade-start]").click();
  check("a job that fails says so", await shown(page, '[data-testid=grading-job][data-status=failed]:has-text("Grading stopped")'));
  check("and toasts", await shown(page, 'text="Grading stopped early"'));
  await settled(page);
  await checkIdle(context, page, "grid");

  // A class that cannot be read counts as none.
  await control(service, "force", { method: "GET", path: "/v1/edu/classes/:id", status: 404, code: "not_found", message: "No such class", times: 1 });
  await page.goto(`${base}/app?grade=${made.assignment}`);
  check("a failed class still opens the work", await shown(page, OVERLAY));
  check("as a batch without a class", (await page.locator(`${OVERLAY}[data-personal]`).count()) === 1);
  await page.goto(`${base}/app?grade=nope`);
  check("an unknown id says it is missing", await shown(page, "[data-study-overlay=grade] [data-testid=no-access][data-status='404']"));
}

// Reviewing the batch question by question: keys toggle items, an adjustment and feedback save
// when the field loses the focus (a refused save keeps the text), A approves and moves to the
// next draft, approve all, and an item edited for everyone re-scores who has it.
async function reviewByQuestion(page, service) {
  const panel = "[data-testid=grade-panel]";
  const score = () => text(page, "[data-testid=grade-score]");
  await page.locator("[data-testid=grade-grid] tbody tr").first().locator("[data-tone=draft]").first().click();
  check("a draft opens in the grade panel", await shown(page, `${panel}[data-status=ai]`));
  check("with its score, badge and low confidence", (await score()) === "2 / 3" && (await text(page, panel)).includes("Quarn’s draft") && (await text(page, panel)).includes("Low confidence · 72%"));
  check("and the shortcut dialog on ?", (await page.keyboard.press("?"), await shown(page, '[data-testid=grading-keys]:has-text("Approve and go to the next draft")')));
  await page.keyboard.press("?");
  check("? closes it again", await gone(page, "[data-testid=grading-keys]"));
  await page.keyboard.press("2");
  check("2 applies the second item", await shown(page, `${panel}[data-status=edited] [data-testid=grade-score]:has-text("0 / 3")`));
  await page.keyboard.press("1");
  check("1 takes the first off", await eventually(async () => (await score()) === "1 / 3" && (await page.locator(`${panel} [data-applied]`).count()) === 1));

  // A pin for the applied item, placed by a click at the page's right edge.
  await page.getByRole("button", { name: "Pin Wrong coefficients on the page" }).click();
  check("placing says where to click", await shown(page, '[data-testid=placing]:has-text("Click on the page where “Wrong coefficients” is.")'));
  const sheet = page.locator("[data-testid=page]").first();
  const box = await sheet.boundingBox();
  await sheet.click({ position: { x: box.width - 2, y: box.height / 2 } });
  check("the click places the pin, active, kept on the page", await eventually(async () => (await page.locator("[data-testid=placing]").count()) === 0 && (await page.locator('[data-pin][aria-pressed=true]:has-text("2")').count()) === 1));
  check("at the page's edge", (await page.locator("[data-pin]").first().evaluate((p) => p.style.left)) === "78%" && (await page.locator("[data-pin]").first().getAttribute("title")) === "Wrong coefficients (−2)");
  check("and the item's button now moves it", await shown(page, 'button:has-text("Move pin for Wrong coefficients")'));

  // An adjustment: +0.5 for neat work, saved on blur.
  await page.locator("[data-testid=adjustment-add]").click();
  const row = page.locator("[data-testid=adjustment]").first();
  await row.getByRole("button", { name: "Flip sign" }).click();
  await row.locator("input[type=number]").fill("0.5");
  await row.getByLabel("Reason").fill("Neat work");
  await page.locator(`${panel} h3`).click();
  check("an adjustment counts in the score", await eventually(async () => (await score()) === "1.5 / 3"), await score());

  // Feedback: a refused save keeps the text, the next one saves it.
  await control(service, "force", { method: "PATCH", path: "/v1/edu/question-grades/:id", status: 503, code: "unavailable", message: "Try again shortly", times: 1 });
  await page.locator("[data-testid=feedback-preview]").click();
  const feedback = page.locator("[data-testid=grade-feedback] textarea");
  await feedback.fill("");
  await feedback.pressSequentially("Area 2 ok.");
  check("keys typed in the feedback do nothing", (await score()) === "1.5 / 3" && (await page.locator(`${panel} [data-applied]`).count()) === 1);
  await page.locator(`${panel} h3`).click();
  check("a refused save toasts", await shown(page, 'text="Try again shortly"'));
  check("and keeps the feedback", (await feedback.inputValue()) === "Area 2 ok.");
  await feedback.focus();
  await feedback.fill("Check the oxygen!");
  await page.locator(`${panel} h3`).click();
  await settled(page);

  // A approves and lands on the next student needing review (Scan 2 is reviewed already).
  const student = () => page.locator("[data-testid=by-question]").getAttribute("data-student");
  const first = await student();
  await page.keyboard.press("a");
  check("A approves and moves to the next draft", await eventually(async () => (await student()) !== first && (await page.locator("[data-testid=by-question] select option:checked").textContent()) === "3. Scan 3"));
  check("a student without a grade shows a blank one", (await score()) === "– / 3" && (await text(page, panel)).includes("Not graded"));
  await page.keyboard.press("a");
  check("approving the last one by hand says every grade is reviewed", await shown(page, 'text="Every Q1 grade is reviewed"'));
  await page.keyboard.press("k");
  await page.keyboard.press("k");
  check("K goes back to the approved grade, its feedback and adjustment kept", await eventually(async () => (await text(page, panel)).includes("Approved") && (await text(page, panel)).includes("Check the oxygen!") && (await score()) === "1.5 / 3"));

  // The next question: approve all, then an item edited for everyone.
  await page.keyboard.press("]");
  check("] moves to Q2", await shown(page, '[role=tab][aria-selected=true]:has-text("Q2")'));
  await page.locator("[data-testid=grade-approve-all]").click();
  check("approve all counts the grades saved", await shown(page, 'text="Approved 1 grade on Q2"'));
  await page.locator("[data-testid=grade-approve-all]").click();
  check("and then has none left", await shown(page, 'text="No Quarn drafts left on Q2"'));
  await page.keyboard.press("r");
  check("R asks Quarn for a fresh draft", (await shown(page, 'text="Quarn took another look"')) && (await shown(page, "[data-testid=grade-panel][data-status=ai]")));
  await page.keyboard.press("[");
  await page.getByRole("button", { name: "Edit Wrong coefficients" }).click();
  await page.locator("[data-testid=item-editor] input[type=number]").fill("1.5");
  await page.locator("[data-testid=item-save]").click();
  check("an item edited for everyone re-scores who has it", await shown(page, 'text="Re-scored 1 submission"'));
  check("and the score follows", await eventually(async () => (await score()) === "2 / 3"), await score());
  await page.locator("[data-testid=add-deduction]").click();
  check("a new deduction opens in the editor", await eventually(async () => (await page.locator("[data-testid=item-editor] input:not([type=number])").inputValue().catch(() => "")) === "New deduction"));
  check("listed third on the question", (await page.locator("[data-testid=grade-rubric] li").count()) === 3);
  await page.locator("[data-testid=item-editor]").getByRole("button", { name: "Cancel" }).click();
  await page.reload();
  await shown(page, "[data-testid=grade-grid]");
  check("every save reached the service", (await tones(page, "reviewed")) === 4 && (await page.locator("[data-testid=grade-grid] tbody tr").first().locator("[data-testid=grade-total]").textContent()).startsWith("2"), String(await tones(page, "reviewed")));
}

async function shots(browser, base, service, theme) {
  const { context, page } = await openWebHost(browser, service, { theme });
  await signInByPassword(page, base);
  const made = await control(service, "grading", { seed: true, stepMs: 250, hold: false });
  await page.goto(`${base}/app?grade=${made.assignment}`);
  await shown(page, "[data-testid=rubric-setup]");
  await page.locator("[data-testid=rubric-setup] fieldset input").first().fill("Correct decimal");
  await page.locator("[data-testid=rubric-setup] fieldset input[type=number]").first().fill("4");
  await shot(page, `grading-rubric-${theme}`);
  await page.setViewportSize({ width: 480, height: 900 });
  await shot(page, `grading-rubric-narrow-${theme}`);
  await page.setViewportSize({ width: 1100, height: 760 });
  await page.locator("[data-testid=rubric-save]").click();
  await gone(page, "[data-testid=rubric-setup]");
  await control(service, "grading", { hold: true });
  await page.locator("[data-testid=grade-start]").click();
  await shown(page, "[data-testid=grading-job]");
  await shot(page, `grading-running-${theme}`);
  await control(service, "grading", { hold: false });
  await shown(page, "[data-testid=grading-job][data-status=done]");
  await page.goto(`${base}/app?grade=${made.batch}`);
  await shown(page, "[data-testid=grade-grid]");
  await shot(page, `grading-batch-${theme}`);
  await page.setViewportSize({ width: 480, height: 900 });
  await shot(page, `grading-batch-narrow-${theme}`);
  await page.setViewportSize({ width: 1100, height: 760 });
  await page.locator("[data-testid=grade-grid] tbody tr").first().locator("[data-tone=draft]").first().click();
  await shown(page, "[data-testid=page] img");
  await page.locator("[data-testid=adjustment-add]").click();
  await shot(page, `grading-question-${theme}`, { fullPage: true });
  await page.setViewportSize({ width: 480, height: 900 });
  await shot(page, `grading-question-narrow-${theme}`, { fullPage: true });
  await context.close();
}

async function run(base, browser, service) {
  await firstRunSeen(service);
  const { context, page } = await openWebHost(browser, service);
  check("signed in", await signInByPassword(page, base));
  await classWork(page, base, service);
  await personalBatch(context, page, base, service);
  await context.close();
  if (SHOTS) for (const theme of THEMES) await shots(browser, base, service, theme);
}

process.exitCode = await runPageTest({ name: "grading", page: "conversation/chat/e2e/chat.html", spa: true, service: true, run });
