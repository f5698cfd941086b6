#!/usr/bin/env node
/* global process, URL */
// Browser test of the school console in a desktop window's real boot, frame and router against
// the local service: an administrator of a company is turned away; a school's administrator opens
// it from the settings page and sees
// the overview (the chart's tooltip by keyboard), searches students, flips an under-13 flag whose
// save fails (the stored value shows again) and then succeeds, moves a student to the teachers,
// edits the policy (the save bar comes, goes when set back, saves and the audit trail reloads),
// has a Canvas host refused before anything is sent, and downloads the export. With
// QUARN_SHOTS=<folder> it saves screenshots, light, dark and narrow.

import { readFile } from "node:fs/promises";
import { SHOTS, check, checkIdle, control, eventually, firstRunSeen, gone, openConfigured, runPageTest, settled, shot, shown, signedInConfig } from "../../../e2e/browser-test.mjs";

const PAGE = "app/e2e/frame.html";
const CONSOLE = "/app/settings/school";
const toast = (page, text) => shown(page, `[data-toast]:has-text("${text}")`);
const tab = (page, name) => page.click(`[role=tab][data-tab="${name}"]`);
const counters = (service) => control(service, "counters");

async function denied(browser, base, service) {
  await control(service, "school", { kind: "company" });
  const { context, page } = await openConfigured(browser, base, CONSOLE, service.signedIn);
  check("an administrator of a company is turned away", await shown(page, '[data-school-console=denied]:has-text("School admins only")'));
  check("with the text for another kind of organisation", await shown(page, ':text("The school console is for admins of a school on Quarn AI.")'));
  check("and a way back to the settings", (await page.getByRole("link", { name: "Back to Settings" }).getAttribute("href")) === "/app/settings");
  if (SHOTS) await shot(page, "school-denied-light");
  await context.close();
}

async function overview(page) {
  check("the console opens with the school's name", await shown(page, '[data-school-console=open] h1:has-text("Maple High")'));
  check("the subtitle counts classes, teachers and students", await shown(page, ':text("4 classes · 2 teachers · 5 students")'));
  check("teachers note the admins and students those under 13", await shown(page, ':text("Plus 2 admins")') && (await shown(page, ':text("2 under 13")')));
  check("the week's share of people active", await shown(page, ':text("86% of people")'));
  check("study time and turnaround in words", await shown(page, ':text("12 h 34 min")') && (await shown(page, ':text("20 h")')));
  const chart = page.locator("[role=group][aria-label^='Daily active learners:']");
  const name = await chart.getAttribute("aria-label");
  check("the chart names every day and its count", (name.match(/ \d+/g) ?? []).length === 7 && name.endsWith(" 5"), name);
  const bars = chart.locator("button");
  await bars.first().focus();
  check("a focused bar shows its tooltip", await shown(page, '[data-testid=chart-tip]:has-text("3 active")'));
  await page.keyboard.press("Tab");
  check("the next bar by keyboard moves it", await shown(page, '[data-testid=chart-tip]:has-text("5 active")'));
  check("each bar is named", (await bars.nth(1).getAttribute("aria-label")).endsWith(": 5 active"));
  check("an unknown tool shows its key", await shown(page, '[data-tool-row=whiteboard]:has-text("whiteboard")'));
  check("the Classroom connection with its domain", await shown(page, '[data-connection=classroom]:has-text("Google Classroom · maple.example")'));
  check("Canvas without a key is not set up", await shown(page, '[data-connection=canvas]:has-text("Not set up")'));
}

async function classes(page) {
  await tab(page, "classes");
  check("every class shows", await eventually(async () => (await page.locator("[data-class]").count()) === 4));
  check("a class line with its grade, teacher and counts", await shown(page, '[data-class="Biology 9"]:has-text("Biology · Grade 9 · A"):has-text("Lin Park · 3 students · 4 assignments")'));
  check("a class without a teacher", await shown(page, '[data-class="Study hall"]:has-text("No teacher · 0 students · 0 assignments")'));
  await page.fill("[data-testid=class-search]", "LIN P");
  check("the search reads teachers too", await eventually(async () => (await page.locator("[data-class]").count()) === 2));
  await page.fill("[data-testid=class-search]", "zzz");
  check("nothing matching says so", await shown(page, ':text("No classes match")'));
}

async function students(page, service) {
  await tab(page, "students");
  check("students with the under-13 count", await shown(page, '[data-testid=people-count]:has-text("5 students · 2 under 13")'));
  check("the invited one is marked", await shown(page, '[data-person="eli@maple.example"]:has-text("Invited")'));
  check("activity in words", await shown(page, '[data-person="ivy@maple.example"]:has-text("Inactive 30+ days")') && (await shown(page, '[data-person="zoe@maple.example"]:has-text("Not active yet")')));
  await page.fill("[data-testid=people-search]", "maya");
  check("a search lists whom it matches", await eventually(async () => (await page.locator("[data-person]").count()) === 1 && (await page.locator('[data-person="maya@maple.example"]').count()) === 1));

  const flag = page.getByRole("switch", { name: "Maya Chen is under 13" });
  await control(service, "force", { method: "PATCH", path: "/v1/edu/school/students/:id", status: 500, code: "internal", message: "The flag could not be saved", times: 1 });
  await flag.click();
  check("a failed flag says why", await toast(page, "The flag could not be saved"));
  check("and shows the stored value again", await eventually(async () => (await flag.getAttribute("aria-checked")) === "false"));
  await flag.click();
  check("a saved flag stays", await eventually(async () => (await flag.getAttribute("aria-checked")) === "true"));
  await page.fill("[data-testid=people-search]", "");
  check("and counts", await shown(page, '[data-testid=people-count]:has-text("5 students · 3 under 13")'));

  await page.getByRole("combobox", { name: "Role for Maya Chen" }).selectOption("teacher");
  check("a role change says so", await toast(page, "Maya Chen is now teacher"));
  check("and the student leaves the tab", await gone(page, '[data-person="maya@maple.example"]'));
  check("the school's counts follow", await shown(page, ':text("4 classes · 3 teachers · 4 students")'));
  await tab(page, "teachers");
  check("to show among the teachers", await shown(page, '[data-person="maya@maple.example"][data-role=teacher]'));
  check("the owner's role cannot be changed here", await page.getByRole("combobox", { name: "Role for Rosa Olsen" }).isDisabled());
}

async function policies(page, service) {
  await tab(page, "policies");
  const bar = "[data-testid=save-bar]";
  check("the audit trail loads", await shown(page, '[data-testid=audit] [data-action="edu.school.policy"]:has-text("changed retention and tutor mode lock")'));
  await page.click("[data-testid=mode-socratic]");
  check("an edit shows the save bar", await shown(page, bar));
  await page.click("[data-testid=mode-student_choice]");
  check("set back, the bar goes", await gone(page, bar));
  await page.click("[data-testid=mode-socratic]");
  await page.getByRole("switch", { name: "Lock for every class" }).first().click();
  await tab(page, "classes");
  await tab(page, "policies");
  check("the edits outlive a tab change", await shown(page, bar) && (await page.locator("[data-testid=mode-socratic]").getAttribute("aria-checked")) === "true");
  await control(service, "force", { method: "PATCH", path: "/v1/edu/school/policy", status: 503, code: "unavailable", message: "Policy service is busy", times: 1 });
  await page.click(`${bar} button:has-text("Save policy")`);
  check("a failed save says why", await toast(page, "Policy service is busy"));
  check("and keeps the edits with the bar", (await page.locator("[data-testid=mode-socratic]").getAttribute("aria-checked")) === "true" && (await page.locator(bar).isVisible()));
  await control(service, "reset-counters");
  await page.click(`${bar} button:has-text("Save policy")`);
  check("the policy saves", await toast(page, "School policy saved"));
  check("the bar goes", await gone(page, bar));
  check("the audit trail reloads with the change", await shown(page, '[data-testid=audit] li:first-child:has-text("changed default tutor mode and tutor mode lock")'));
  const counts = await counters(service);
  check("one patch and one audit reload", counts["PATCH /v1/edu/school/policy"] === 1 && counts["GET /v1/edu/school/audit"] === 1, JSON.stringify(counts));
  await tab(page, "overview");
  check("the overview reads the saved mode, locked", await shown(page, '[data-testid=mode-line]:has-text("Quarn defaults to Socratic, locked for every class.")'));
}

async function lms(page, service) {
  await tab(page, "lms");
  const canvas = page.locator("[data-lms=canvas]");
  await control(service, "reset-counters");
  await canvas.getByLabel("Canvas host").fill("localhost");
  await canvas.getByRole("button", { name: "Save" }).click();
  check("a host that is none is refused", await toast(page, "Enter a host like school.instructure.com"));
  check("and nothing is sent", !(await counters(service))["PATCH /v1/edu/school/policy"]);
  await canvas.getByLabel("Canvas host").fill("HTTPS://Maple.Instructure.com/login");
  await tab(page, "data");
  await tab(page, "lms");
  check("typed text outlives a tab change", (await canvas.getByLabel("Canvas host").inputValue()) === "HTTPS://Maple.Instructure.com/login");
  await canvas.getByLabel("Developer key client ID").fill(" 10000000000042 ");
  await canvas.getByRole("button", { name: "Save" }).click();
  check("Canvas saves", await toast(page, "Canvas saved"));
  check("with its key set", await shown(page, '[data-lms=canvas]:has-text("Developer key set")'));
  check("the field shows the host as kept", await eventually(async () => (await canvas.getByLabel("Canvas host").inputValue()) === "maple.instructure.com"));
  check("and Save waits for another change", await canvas.getByRole("button", { name: "Save" }).isDisabled());
}

async function data(page) {
  await tab(page, "data");
  check("the privacy statements count the flagged", await shown(page, ':text("Students under 13 (2 flagged)")'));
  const [download] = await Promise.all([page.waitForEvent("download"), page.click("[data-testid=school-export]")]);
  const day = new Date().toISOString().slice(0, 10);
  check("the export is named by slug and day", download.suggestedFilename() === `maple-high-export-${day}.json`, download.suggestedFilename());
  const text = await readFile(await download.path(), "utf8");
  check("as indented JSON of the school", text.startsWith('{\n  "school": {') && JSON.parse(text).students.length === 4);
  check("and says so", await toast(page, "Export downloaded"));
}

async function shots(browser, base, service) {
  for (const [theme, viewport, suffix] of [
    ["light", { width: 1100, height: 900 }, "light"],
    ["dark", { width: 1100, height: 900 }, "dark"],
    ["light", { width: 480, height: 900 }, "narrow-light"],
    ["dark", { width: 480, height: 900 }, "narrow-dark"],
  ]) {
    const { context, page } = await openConfigured(browser, base, CONSOLE, service.signedIn, { theme, viewport });
    await shown(page, "[data-school-console=open] [role=group]");
    await shot(page, `school-overview-${suffix}`, { fullPage: true });
    for (const name of ["classes", "students", "policies", "lms", "data"]) {
      await tab(page, name);
      await shown(page, "[data-class], [data-person], [data-testid=audit], [data-lms], [data-testid=school-export]");
      if (name === "policies") await page.click("[data-testid=mode-explain]");
      await shot(page, `school-${name}-${suffix}`, { fullPage: true });
    }
    await context.close();
  }
}

process.exitCode = await runPageTest({
  name: "school console",
  page: PAGE,
  mode: "test",
  fallback: true,
  service: true,
  run: async (url, browser, service) => {
    const base = new URL(url).origin;
    service.signedIn = await signedInConfig(service);
    await firstRunSeen(service);
    await denied(browser, base, service);
    await control(service, "school", {});
    // A school admin reaches the console from the settings page's school row.
    const { context, page } = await openConfigured(browser, base, "/app/settings#account", service.signedIn);
    await page.getByRole("link", { name: "Open school console" }).click();
    check("the settings row opens the console", await eventually(async () => new URL(page.url()).pathname === CONSOLE));
    await overview(page);
    await classes(page);
    await students(page, service);
    await policies(page, service);
    await lms(page, service);
    await data(page);
    await settled(page);
    await checkIdle(context, page, "the school console");
    await context.close();
    if (SHOTS) {
      await control(service, "school", {});
      await shots(browser, base, service);
    }
  },
});
