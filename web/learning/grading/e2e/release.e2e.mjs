#!/usr/bin/env node
/* global process, URL, navigator */
// Browser test of grades leaving the grading overlay and work coming in, over the real chat page
// against the local service: releasing everyone reviewed, a refused pass-back that turns the
// dialog into releasing in Quarn only, the grid's selection released; the CSV and feedback PDF
// downloads and a pass-back with its badge; the import picker from the "grade-lms" starter (a
// provider change clears the choices, a system not connected links to Connections, an import
// opens the new assignment's grading) and "grade-files"; the batch card in a reply, reloaded when
// its overlay closes, copying a student's feedback. With QUARN_SHOTS=<folder> it saves
// screenshots in both themes, wide and at 480 px.

import { readFile } from "node:fs/promises";
import { SHOTS, THEMES, chatIdle, check, checkAxe, control, eventually, firstRunSeen, gone, openWebHost, runPageTest, settled, shot, shown, signInByPassword } from "../../../e2e/browser-test.mjs";

const TEACHER_STARTERS = [
  { key: "teacherClassroom", action: "grade-lms", label: "Grade from my classroom", text: "Grade the latest assignment from my online classroom" },
  { key: "teacherGrade", action: "grade-files", label: "Grade student work", text: "Grade these submissions against my rubric" },
];
const OVERLAY = "[data-study-overlay=grade] [data-testid=grade-overlay]";
const DIALOG = "[data-testid=release-dialog]";
const text = (page, selector) => page.locator(selector).first().textContent();
const statuses = async (page, status) => page.locator(`[data-testid=grade-grid] [data-status=${status}]`).count();

/** A class assignment drafted at once, two of its four drafts approved; `posted` false makes it one not posted from Quarn. */
async function classWork(service, posted) {
  const made = await control(service, "grading", { seed: true, drafted: 2 });
  if (!posted) await control(service, "lms", { provider: "classroom", unposted: made.assignment });
  return made;
}

async function releasing(page, base, service) {
  const made = await classWork(service, false);
  await page.goto(`${base}/app?grade=${made.assignment}`);
  check("the class work opens", await shown(page, OVERLAY));
  const release = page.locator("[data-testid=grade-release]");
  check("Release counts the reviewed work without a selection", (await release.textContent()) === "Release 2");
  await release.click();
  check("the release dialog opens", await shown(page, DIALOG));
  check("titled and described", await shown(page, '[role=dialog]:has-text("Release grades"):has-text("Students see their score, rubric items, pins and feedback.")'));
  check("Everyone reviewed is chosen, with its count and the drafts that stay private", (await page.locator("[data-testid=release-everyone] input").isChecked()) && (await text(page, "[data-testid=release-everyone]")).includes("2 still have Quarn drafts to review; they stay private."));
  check("Selected students cannot be chosen without rows", await page.locator("[data-testid=release-selected] input").isDisabled());
  const toggle = page.getByRole("switch", { name: "Send grades to Google Classroom" });
  check("sending to the system is off for work not posted from Quarn, with the note", (await toggle.getAttribute("aria-checked")) === "false" && (await shown(page, `${DIALOG}:has-text("This assignment wasn’t posted to Google Classroom from Quarn AI, so Google Classroom may refuse the grades.")`)));
  await checkAxe(page, "the release dialog");
  await toggle.click();
  const confirm = page.locator("[data-testid=release-confirm]");
  check("the confirm counts the students", (await confirm.textContent()) === "Release to 2 students");
  await confirm.click();
  check("a refused pass-back shows the warning with the service's guidance", (await shown(page, '[data-testid=release-refused]:has-text("Google Classroom didn’t take the grades")')) && (await text(page, DIALOG)).includes("Google Classroom only accepts grades for coursework created by the same app."));
  check("and the button releases in Quarn only", (await confirm.textContent()) === "Release in Quarn AI only");
  check("nothing was released yet", (await statuses(page, "released")) === 0);
  if (SHOTS) await shot(page, "release-refused-light");
  await confirm.click();
  check("releasing in Quarn only toasts", await shown(page, 'text="Released to 2 students"'));
  check("and closes the dialog", await gone(page, DIALOG));
  check("the reviewed work is released", await eventually(async () => (await statuses(page, "released")) === 2));
  check("the drafts stay private", (await statuses(page, "graded")) === 2);

  // A selected draft: the teacher's own pick, released by a separate press.
  const draftRow = page.locator("[data-testid=grade-grid] tbody tr:has([data-status=graded])").first();
  const name = await draftRow.locator("th").textContent();
  await draftRow.locator("input[type=checkbox]").check();
  check("Release counts the selection", (await release.textContent()) === "Release 1");
  await release.click();
  check("Selected students is chosen first, counted against the gradeable work", (await page.locator("[data-testid=release-selected] input").isChecked()) && (await text(page, "[data-testid=release-selected]")).includes("1 of 4") && (await text(page, "[data-testid=release-selected]")).includes("Includes Quarn drafts you haven’t opened."));
  check("the confirm is for one student", (await confirm.textContent()) === "Release to 1 student");
  await control(service, "force", { method: "POST", path: "/v1/edu/assignments/:id/release", status: 503, code: "unavailable", message: "Try again shortly", times: 1 });
  await confirm.click();
  check("another failure toasts and keeps the dialog open", (await shown(page, 'text="Try again shortly"')) && (await page.locator(DIALOG).count()) === 1);
  await confirm.click();
  check("the selection is released", await shown(page, 'text="Released to 1 student"'));
  check("that student's work is released", await eventually(async () => (await page.locator(`[data-testid=grade-grid] tbody tr:has(th:text-is("${name}")) [data-status=released]`).count()) === 1));
  check("and the selection cleared", (await page.locator("[data-testid=grade-grid] input[type=checkbox]:checked").count()) === 0 && (await release.textContent()) === "Release");
}

async function exporting(page, base, service) {
  const made = await classWork(service, true);
  await page.goto(`${base}/app?grade=${made.assignment}`);
  check("posted class work opens", await shown(page, OVERLAY));
  const [csv] = await Promise.all([page.waitForEvent("download"), page.locator("[data-testid=batch-csv]").click()]);
  check("Export CSV saves under the clean name", csv.suggestedFilename() === "Unit 3_ Fractions_Decimals grades.csv", csv.suggestedFilename());
  const rows = (await readFile(await csv.path(), "utf8")).trim().split("\r\n");
  check("with a row per student", rows[0] === "Student,Q1 (4),Q2 (3),Q3 (3),Total (10),Status" && rows.length === 6, rows[0]);
  const [pdf] = await Promise.all([page.waitForEvent("download"), page.locator("[data-testid=batch-pdf]").click()]);
  check("Feedback PDFs saves a PDF under the clean name", pdf.suggestedFilename() === "Unit 3_ Fractions_Decimals feedback.pdf" && (await readFile(await pdf.path(), "latin1")).startsWith("%PDF-"), pdf.suggestedFilename());

  // A failed pass-back toasts; one held by the service shows it runs alone.
  await control(service, "force", { method: "POST", path: "/v1/edu/assignments/:id/passback", status: 503, code: "unavailable", message: "Classroom is busy", times: 1 });
  await page.locator("[data-testid=batch-passback]").click();
  check("a failed pass-back toasts", await shown(page, 'text="Classroom is busy"'));
  await control(service, "lms", { holdPassback: true });
  await page.locator("[data-testid=batch-passback]").click();
  check("a running action shows a spinner and the others wait", (await shown(page, "[data-testid=batch-passback][aria-busy=true] svg")) && (await page.locator("[data-testid=batch-csv]").isDisabled()) && (await page.locator("[data-testid=batch-pdf]").isDisabled()));
  await control(service, "lms", { holdPassback: false });
  check("a pass-back shows its result as a warning badge when some failed", await shown(page, '[data-testid=passback-badge] [data-tone=warn]:has-text("Sent 2 grades to Google Classroom · 2 not approved yet")'));
  check("and toasts the failures", await shown(page, '[role=status]:has-text("Sent 2 grades to Google Classroom · 2 not approved yet"), [role=alert]:has-text("Sent 2 grades to Google Classroom · 2 not approved yet")'));
  if (SHOTS) await shot(page, "release-actions-light");

  await page.locator("[data-testid=grade-release]").click();
  const toggle = page.getByRole("switch", { name: "Send grades to Google Classroom" });
  check("sending is on for work posted from Quarn, without the note", (await toggle.getAttribute("aria-checked")) === "true" && !(await text(page, DIALOG)).includes("wasn’t posted"));
  await page.locator("[data-testid=release-confirm]").click();
  check("released and sent", await shown(page, 'text="Released to 2 students and sent to Google Classroom"'));
}

async function picking(page, base, service) {
  await control(service, "firstrun", { starters: TEACHER_STARTERS });
  await page.goto(`${base}/app`);
  const box = page.locator("[data-composer] textarea");
  await box.waitFor();
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.locator("[data-starter=teacherGrade]").click()]);
  check("grade-files opens the file picker", chooser.isMultiple());
  check("with the ask in the empty box", (await box.inputValue()) === "Grade these with my rubric: ");
  await box.fill("");

  await page.locator("[data-starter=teacherClassroom]").click();
  const picker = "[data-testid=lms-picker]";
  check("grade-lms opens the import picker", (await shown(page, picker)) && (await page.getByRole("dialog", { name: "Grade from Google Classroom or Canvas" }).count()) === 1);
  check("its courses with their students", await shown(page, '[data-testid=lms-courses] button:has-text("Period 2 Math"):has-text("24 students")'));
  check("a course of one student", (await text(page, "[data-testid=lms-courses] li:nth-child(2)")).includes("1 student"));
  const importButton = page.locator("[data-testid=lms-import]");
  check("Import waits for a choice", (await importButton.isDisabled()) && (await importButton.textContent()) === "Import");
  await page.locator('[data-testid=lms-courses] button:has-text("Period 2 Math")').click();
  check("the chosen course is marked", (await page.locator('[data-testid=lms-courses] button[aria-pressed=true]').count()) === 1);
  check("its work with counts, points and due day", await shown(page, '[data-testid=lms-work] button:has-text("Ratios exit ticket"):has-text("3 submissions · 10 pts · due tomorrow")'));
  check("work without points or due day", (await text(page, "[data-testid=lms-work] li:nth-child(2)")).includes("1 submission") && !(await text(page, "[data-testid=lms-work] li:nth-child(2)")).includes("pts"));
  await page.locator('[data-testid=lms-work] button:has-text("Ratios exit ticket")').click();
  check("Import counts the submissions", (await importButton.textContent()) === "Import 3 submissions");
  if (SHOTS) await shot(page, "release-picker-light");

  // Canvas is not connected: the error links to Connections; the choices are gone.
  await page.locator("[data-testid=lms-canvas]").click();
  check("a provider change clears the course and the assignment", (await page.locator("[data-testid=lms-work]").count()) === 0 && (await importButton.isDisabled()));
  check("a system not connected says to connect it", await shown(page, '[data-testid=lms-error]:has-text("Connect Canvas in Connections first.")'));
  check("with a link to Connections", (await page.locator('[data-testid=lms-error] a:has-text("Connections")').getAttribute("href")) === "/app/connections");
  await control(service, "lms", { provider: "canvas", connected: true, courses: [] });
  await page.locator('[data-testid=lms-error] button:has-text("Try again")').click();
  check("a retry lists again: no courses", await shown(page, `${picker}:has-text("No courses on this Canvas account.")`));
  await page.locator("[data-testid=lms-classroom]").click();
  check("back on Classroom nothing is chosen", (await shown(page, "[data-testid=lms-courses]")) && (await page.locator("[data-testid=lms-courses] button[aria-pressed=true]").count()) === 0);
  await page.locator('[data-testid=lms-courses] button:has-text("Period 2 Math")').click();
  await page.locator('[data-testid=lms-work] button:has-text("Ratios exit ticket")').click();
  await control(service, "force", { method: "POST", path: "/v1/edu/lms/:provider/import", status: 503, code: "unavailable", message: "Classroom is busy", times: 1 });
  await importButton.click();
  check("a failed import shows its text in the picker", await shown(page, '[data-testid=lms-import-error]:has-text("Classroom is busy")'));
  await importButton.click();
  check("an import opens the new assignment's grading", await shown(page, `${OVERLAY}`));
  check("addressed by its id", new URL(page.url()).searchParams.get("grade") !== null && (await gone(page, picker)));
  check("with the handed-in work", (await shown(page, '[data-study-overlay] h2:has-text("Ratios exit ticket")')) && (await page.locator("[data-testid=grade-grid] tbody tr").count()) === 3);
  await control(service, "lms", { provider: "canvas", connected: false });
}

async function batchCard(context, page, base, service) {
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: base });
  await control(service, "grading", { seed: true, stepMs: 150 });
  await page.goto(`${base}/app`);
  await page.fill("[data-composer] textarea", "Please grade these");
  await page.press("[data-composer] textarea", "Enter");
  await chatIdle(page);
  const card = page.locator("[data-study-card=batch]").last();
  check("the reply draws the batch card", await shown(page, '[data-study-card=batch] h3:has-text("Chemistry lab scans")'));
  check("with its stats", (await card.locator("p").first().textContent()) === "2 of 3 graded · mean 5.25 · median 5.25", await card.locator("p").first().textContent());
  check("a row per scan with total and status", (await card.locator("[data-testid=batch-table] tbody tr").count()) === 3 && (await card.locator("tbody tr").first().textContent()).includes("5 / 6"));
  check("the unsure draft says Check", (await card.locator("[data-testid=batch-check]").count()) === 1 && (await card.locator("[data-testid=batch-check]").getAttribute("title")) === "Quarn wasn't sure: check this one first");
  check("no pass-back without a system", (await card.locator("[data-testid=batch-passback]").count()) === 0 && (await card.locator("[data-testid=batch-csv]").count()) === 1);
  await checkAxe(page, "the batch card");
  await card.getByRole("button", { name: "Copy feedback for Scan 2" }).click();
  check("copying feedback toasts", await shown(page, 'text="Feedback for Scan 2 copied"'));
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  check("and copies the student's feedback as text", copied.startsWith("Chemistry lab scans: Scan 2\nTotal: 5.5 / 6\nQuestion 1: 3 / 3"), copied);
  if (SHOTS) await shot(page, "release-card-light");

  // Review opens the overlay; what changes there shows on the card once it closes.
  await card.locator("[data-testid=batch-review]").click();
  check("Review opens the batch's grading", await shown(page, OVERLAY));
  await page.locator("[data-testid=grade-start]").click();
  check("Quarn drafts the last scan", await shown(page, "[data-testid=grading-job][data-status=done]"));
  await page.keyboard.press("Escape");
  check("the overlay closes", await gone(page, "[data-study-overlay]"));
  check("the card reloads with the new draft", await eventually(async () => (await card.locator("p").first().textContent()).startsWith("3 of 3 graded · mean")), await card.locator("p").first().textContent());
  await settled(page);
}

async function shots(browser, base, service, theme) {
  const { context, page } = await openWebHost(browser, service, { theme });
  await signInByPassword(page, base);
  const narrow = async (name) => {
    await shot(page, `${name}-${theme}`);
    await page.setViewportSize({ width: 480, height: 900 });
    await shot(page, `${name}-narrow-${theme}`);
    await page.setViewportSize({ width: 1100, height: 760 });
  };
  const made = await classWork(service, true);
  await page.goto(`${base}/app?grade=${made.assignment}`);
  await shown(page, OVERLAY);
  await page.locator("[data-testid=batch-passback]").click();
  await shown(page, "[data-testid=passback-badge]");
  await narrow("release-actions");
  await page.locator("[data-testid=grade-grid] tbody tr:has([data-status=graded]) input[type=checkbox]").first().check();
  await page.locator("[data-testid=grade-release]").click();
  await shown(page, DIALOG);
  await narrow("release-dialog");
  await page.keyboard.press("Escape");
  await control(service, "firstrun", { starters: TEACHER_STARTERS });
  await page.goto(`${base}/app`);
  await page.locator("[data-starter=teacherClassroom]").click();
  await page.locator('[data-testid=lms-courses] button:has-text("Period 2 Math")').click();
  await page.locator('[data-testid=lms-work] button:has-text("Ratios exit ticket")').click();
  await narrow("release-picker");
  await page.goto(`${base}/app`);
  await page.fill("[data-composer] textarea", "Please grade these");
  await page.press("[data-composer] textarea", "Enter");
  await chatIdle(page);
  await page.locator("[data-study-card=batch]").last().scrollIntoViewIfNeeded();
  await shown(page, "[data-testid=batch-table]");
  await narrow("release-card");
  await context.close();
}

async function run(base, browser, service) {
  await firstRunSeen(service);
  const { context, page } = await openWebHost(browser, service);
  check("signed in", await signInByPassword(page, base));
  await releasing(page, base, service);
  await exporting(page, base, service);
  await picking(page, base, service);
  await batchCard(context, page, base, service);
  await context.close();
  if (SHOTS) for (const theme of THEMES) await shots(browser, base, service, theme);
}

process.exitCode = await runPageTest({ name: "grading release", page: "conversation/chat/e2e/chat.html", spa: true, service: true, run });
