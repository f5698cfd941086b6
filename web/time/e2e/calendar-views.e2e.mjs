#!/usr/bin/env node
/* global process, URL, window */
// Browser test of the calendar page's other views and tools in a desktop window's real boot,
// frame and router against the local service, in Debian's Chromium: the month's "+N more", a day
// opened from it and an all-day event dragged by whole days; the agenda growing as it scrolls; a line quick-added as an event from its
// preview; free time asked for and a slot accepted; a day planned from the address and its
// suggestions accepted; time blocked for a to-do of the Today panel; a repeating event's occurrence deleted after the scope question; a Join
// button only for a known meeting host; the changes the agent made, undone; a phone's first view
// and the view it remembers; and the idle month. With QUARN_SHOTS=<folder> it saves screenshots
// in both themes, wide and at 480 px.

import { SHOTS, check, checkIdle, control, eventually, openConfigured, runPageTest, shot, shown, gone, signedInConfig } from "../../e2e/browser-test.mjs";

const PAGE = "app/e2e/frame.html";
const pad = (n) => String(n).padStart(2, "0");
const dayKey = (d = new Date()) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
const addDays = (day, n) => {
  const d = new Date(`${day}T00:00`);
  d.setDate(d.getDate() + n);
  return dayKey(d);
};
/** Local wall-clock time of a day, as the service stores it. */
const at = (day, hh, mm = 0) => new Date(`${day}T${pad(hh)}:${pad(mm)}:00`).toISOString();
// A fixed month away from today: March 2027.
const BUSY = "2027-03-10";
const time = (service, body) => control(service, "time", body);
const ready = (page) => shown(page, '[data-page="calendar"][data-state="ready"]', 60_000);
const eventsOf = async (service) => (await time(service, {})).events;
const byTitle = async (service, title) => (await eventsOf(service)).filter((e) => e.title === title);
const open = (browser, base, service, path, options = {}) => openConfigured(browser, base, path, service.signedIn, { viewport: { width: 1280, height: 800 }, ...options });

const FIXTURE = [
  { title: "Trip", allDay: true, startDate: "2027-03-09", endDate: "2027-03-12" },
  ...[8, 10, 13, 15].map((h, i) => ({ title: `Busy ${i + 1}`, start: at(BUSY, h), end: at(BUSY, h + 1) })),
  { title: "Standup", start: at("2027-03-15", 9), end: at("2027-03-15", 9, 15), recurrence: ["RRULE:FREQ=DAILY;COUNT=5"] },
  { title: "Zoom call", start: at("2027-03-16", 14), end: at("2027-03-16", 15), conferenceUrl: "https://us02web.zoom.us/j/123" },
  { title: "Odd call", start: at("2027-03-17", 14), end: at("2027-03-17", 15), conferenceUrl: "https://zoom.us.example.test/j/123" },
];

async function month(browser, base, service) {
  const { context, page } = await open(browser, base, service, `/app/calendar?view=month&date=${BUSY}`);
  check("the month opens with six weeks", (await ready(page)) && (await page.locator("[data-month] [role=gridcell]").count()) === 42);
  const cell = `[data-month] [data-day="${BUSY}"]`;
  check("a busy day shows its items", await shown(page, `${cell} [data-more]`));
  const items = await page.locator(`${cell} [data-event-id]`).count();
  const more = Number(await page.getAttribute(`${cell} [data-more]`, "data-more"));
  check("at most 3 slots, one of them the +N line, and the items shown + N are the day's 5", items === 2 && items + more === 5, JSON.stringify({ items, more }));
  check("the three-day trip crosses its days", (await page.locator('[data-month] [data-event-id]:has-text("Trip")').count()) === 3);
  await shot(page, "calendar-month-light");
  await page.click(`${cell} [data-more]`);
  check("+N more opens the day", await shown(page, `[data-page="calendar"][data-view="day"][data-anchor="${BUSY}"] [data-grid]`));
  await page.keyboard.press("m");
  await ready(page);
  // The neighbouring months load 400 ms after a step; the page is idle after that.
  await page.waitForTimeout(1_500);
  await checkIdle(context, page, "month");
  await page.dragAndDrop('[data-month] [data-day="2027-03-09"] [data-event-id]:has-text("Trip")', '[data-month] [data-day="2027-03-23"]');
  const trip = async () => (await byTitle(service, "Trip"))[0];
  check("an all-day event dragged to another day moves by whole days, keeping its dates", await eventually(async () => (await trip())?.startDate === "2027-03-23"), JSON.stringify(await trip()));
  check("and its length", (await trip()).endDate === "2027-03-26" && !(await trip()).start);
  // Undoable once the page has the service's answer (its toast offers Undo), which may come after
  // the service has the move.
  await shown(page, '[data-toast] button:has-text("Undo")');
  await page.keyboard.press("Control+z");
  check("Ctrl+Z moves it back", await eventually(async () => (await trip())?.startDate === "2027-03-09"));
  await context.close();
}

async function agenda(browser, base, service) {
  const { context, page } = await open(browser, base, service, `/app/calendar?view=agenda&date=2027-03-01`);
  await ready(page);
  check("the agenda lists days with items", await shown(page, '[data-agenda-day="2027-03-10"]'));
  // The fixture ends early in the month: the list is short, so it grows to its limit.
  check("a short agenda grows 30 days at a time up to 180", await eventually(async () => (await page.getAttribute("[data-agenda]", "data-length")) === "180"));
  check("its rows are those of the days that have items", (await page.locator("[data-agenda-day]").count()) >= 8);
  await shot(page, "calendar-agenda-light");
  await context.close();
}

async function quickAdd(page, service) {
  const tomorrow = addDays(dayKey(), 1);
  await page.fill("[data-side-column] [data-quick-input]", "Lunch with Sam tomorrow at 1pm at Cafe Blue");
  check("260 ms after typing, the service's reading shows as an event", await shown(page, '[data-preview="event"]:has-text("Lunch with Sam")'));
  await shot(page, "calendar-quick-preview-light");
  await page.press("[data-side-column] [data-quick-input]", "Enter");
  const made = await eventually(async () => (await byTitle(service, "Lunch with Sam")).length === 1);
  const lunch = (await byTitle(service, "Lunch with Sam"))[0];
  check("Enter adds it at that time, with the default length and its place", made && lunch.start === at(tomorrow, 13) && lunch.end === at(tomorrow, 13, 30) && lunch.location === "Cafe Blue", JSON.stringify(lunch));
  check("and the calendar shows it", await shown(page, '[data-event-id]:has-text("Lunch with Sam")'));

  await page.fill("[data-side-column] [data-quick-input]", "water the plants");
  check("a line without a time previews as a to-do", await shown(page, '[data-preview="todo"]'));
  await page.press("[data-side-column] [data-quick-input]", "Enter");
  check("and is added as one", await eventually(async () => (await time(service, {})).todos.some((t) => t.title === "water the plants")));
}

async function ask(page, service) {
  const tomorrow = addDays(dayKey(), 1);
  await page.click("[data-page='calendar'] h1");
  await page.keyboard.press("/");
  check("/ switches the quick bar to asking", await shown(page, '[data-quick="ask"]'));
  await page.keyboard.type("find 45 min for review tomorrow");
  await page.keyboard.press("Enter");
  check("three free slots show as suggestions titled Review", (await shown(page, '[data-ghost-bar="3"]')) && (await page.locator('[data-ghost]:has-text("Review")').count()) === 3);
  check("on tomorrow's page", (await page.getAttribute("[data-page='calendar']", "data-anchor")) === tomorrow || (await page.locator(`[data-columns] > [data-day="${tomorrow}"] [data-ghost]`).count()) > 0);
  await shot(page, "calendar-ghosts-light");
  await page.locator("[data-ghost] [data-ghost-accept]").first().click();
  const made = await eventually(async () => (await byTitle(service, "Review")).length === 1);
  const review = (await byTitle(service, "Review"))[0];
  check("accepting one makes a 45-minute event tomorrow and leaves the others", made && Date.parse(review.end) - Date.parse(review.start) === 45 * 60_000 && review.start.slice(0, 10) <= tomorrow && (await page.locator("[data-ghost]").count()) === 2, JSON.stringify(review));
  await page.click("[data-page='calendar'] h1");
  await page.keyboard.press("Escape");
  check("Escape clears the rest", await gone(page, "[data-ghost]"));
}

async function plan(browser, base, service) {
  const tomorrow = addDays(dayKey(), 1);
  await time(service, { todo: [{ title: "Draft the budget", plannedFor: tomorrow, priority: 2 }, { title: "Call the bank", plannedFor: tomorrow }] });
  const { context, page } = await open(browser, base, service, `/app/calendar?view=month&plan=${tomorrow}`);
  check("plan= in the address plans that day in the day view", (await shown(page, '[data-page="calendar"][data-view="day"] [data-ghost-bar="2"]')) && (await page.getAttribute("[data-page='calendar']", "data-anchor")) === tomorrow);
  check("each to-do is a suggestion", (await page.locator('[data-ghost^="plan:"]').count()) === 2);
  await shot(page, "calendar-plan-light");
  await page.click("[data-accept-all]");
  const made = await eventually(async () => (await eventsOf(service)).filter((e) => e.todoId).length >= 2);
  const budget = (await byTitle(service, "Draft the budget"))[0];
  check("Accept all makes them events that name their to-dos, an hour for the important one", made && budget && Date.parse(budget.end) - Date.parse(budget.start) === 3_600_000, JSON.stringify(budget));
  check("Plan my day is offered in the Today panel", await shown(page, "[data-today-panel] [data-plan-day]"));
  await time(service, { todo: { title: "Stretch", plannedFor: dayKey() } });
  await page.click('[data-today-panel] [data-task-row]:has-text("Stretch") [data-block-time]');
  check("Block time says when", await shown(page, 'text=/Blocked time for “Stretch”/'));
  const stretch = await eventually(async () => (await byTitle(service, "Stretch")).length === 1);
  const block = (await byTitle(service, "Stretch"))[0];
  const todo = (await time(service, {})).todos.find((t) => t.title === "Stretch");
  check("and makes a half-hour event for the to-do, which names it", stretch && Date.parse(block.end) - Date.parse(block.start) === 30 * 60_000 && todo?.scheduledEventId === block.id, JSON.stringify({ block, todo }));
  await context.close();
}

async function drawer(browser, base, service) {
  const { context, page } = await open(browser, base, service, `/app/calendar?view=week&date=2027-03-16`);
  await ready(page);
  await page.locator('[data-event-id]:has-text("Zoom call")').first().click();
  check("an event opens in its drawer", await shown(page, '[data-drawer="edit"]'));
  check("a Zoom link gets a Join button", await shown(page, "[data-drawer] [data-join]"));
  await shot(page, "calendar-drawer-light");
  await page.fill("[data-drawer-title]", "Zoom call with Kim");
  await page.click("[data-drawer-save]");
  check("saving sends the title", await eventually(async () => (await byTitle(service, "Zoom call with Kim")).length === 1));
  await gone(page, "[data-drawer]");
  await page.waitForTimeout(700);
  await page.locator('[data-event-id]:has-text("Odd call")').first().click();
  check("a look-alike host gets none", (await shown(page, '[data-drawer="edit"]')) && (await page.locator("[data-drawer] [data-join]").count()) === 0);
  await page.click('[data-drawer] button:has-text("Close")');
  await gone(page, "[data-drawer]");
  await page.waitForTimeout(700);

  // A scope picked and then cancelled is not the next question's answer.
  await page.locator(`[data-columns] > [data-day="2027-03-18"] [data-event-id]:has-text("Standup")`).click();
  await page.click("[data-drawer-delete]");
  await shown(page, "[data-scope-dialog]");
  await page.click('[data-scope-dialog] label:has-text("All events")');
  await page.click('dialog[open] button:has-text("Cancel")');
  await gone(page, "[data-scope-dialog]");
  check("a cancelled question deletes nothing", (await page.locator('[data-event-id]:has-text("Standup")').count()) === 5);
  if (await page.isVisible("[data-drawer]")) {
    await page.click('[data-drawer] button:has-text("Close")');
    await gone(page, "[data-drawer]");
    await page.waitForTimeout(700);
  }

  // One occurrence of a repeating event, deleted: the scope is asked first.
  const before = (await eventsOf(service)).find((e) => e.title === "Standup");
  await page.locator(`[data-columns] > [data-day="2027-03-17"] [data-event-id]:has-text("Standup")`).click();
  check("an occurrence says it is part of a series", await shown(page, '[data-drawer]:has-text("Part of a repeating series")'));
  check("and its Repeat shows how the series repeats", await eventually(async () => (await page.inputValue("[data-drawer] [data-repeat]")) === "custom"));
  await page.click("[data-drawer-delete]");
  check("deleting it asks Apply to", await shown(page, "[data-scope-dialog]"));
  check("and the question starts on This event", await page.isChecked('[data-scope-dialog] input[value="this"]'));
  await page.click('[data-scope-dialog] label:has-text("This event")');
  await page.click("[data-scope-ok]");
  check("This event removes only that day's occurrence", await gone(page, `[data-columns] > [data-day="2027-03-17"] [data-event-id]:has-text("Standup")`));
  check("the others stay", (await page.locator('[data-event-id]:has-text("Standup")').count()) === 4);
  // The page drops the occurrence before the service has the change.
  const series = async () => (await eventsOf(service)).find((e) => e.id === before.id);
  const kept = await eventually(async () => Object.values((await series())?.exceptions ?? {}).includes(null));
  check("and the series stays in the service", kept, JSON.stringify((await series())?.exceptions));
  await context.close();
}

async function changes(browser, base, service) {
  await time(service, { agentEvent: { title: "Gym", start: at("2027-03-18", 7), end: at("2027-03-18", 8), sessionId: "s_gym" } });
  const { context, page } = await open(browser, base, service, `/app/calendar?view=week&date=2027-03-18`);
  await ready(page);
  await page.click("[data-more-menu]");
  await page.click('[role="menuitem"]:has-text("Changes by Quarn")');
  const row = '[data-change]:has-text("Gym")';
  check("the changes sheet lists what the agent did, by Quarn, with its chat", (await shown(page, row)) && (await page.locator(`${row}:has-text("By Quarn") button:has-text("Open chat")`).count()) === 1);
  check("and leaves out the user's own changes", (await page.locator('[data-change]:has-text("Lunch with Sam")').count()) === 0);
  await shot(page, "calendar-changes-light");
  await page.click(`${row} [data-undo-change]`);
  check("Undo puts it back", await eventually(async () => (await byTitle(service, "Gym")).length === 0));
  check("and the row says so", await gone(page, `${row} [data-undo-change]`));
  await context.close();
}

async function settings(browser, base, service) {
  const { context, page } = await open(browser, base, service, `/app/calendar?view=week&date=2027-03-18`);
  await ready(page);
  await page.click("[data-more-menu]");
  await page.getByRole("menuitem", { name: "Calendar settings" }).click();
  check("the calendar's menu opens its settings", await shown(page, 'dialog[open] [data-settings="calendar"]'));
  await context.close();
}

async function phone(browser, base, service) {
  const { context, page } = await open(browser, base, service, "/app/calendar", { viewport: { width: 480, height: 800 } });
  await page.evaluate(() => window.localStorage.clear());
  await page.reload();
  check("a phone with no stored view opens the agenda", (await ready(page)) && (await page.getAttribute("[data-page='calendar']", "data-view")) === "agenda");
  await page.click('[role="radiogroup"] label:has-text("Month")');
  check("month is chosen", await shown(page, '[data-page="calendar"][data-view="month"]'));
  const saved = await page.evaluate(() => [window.localStorage.getItem("ferolt:time-ui:view-phone"), window.localStorage.getItem("ferolt:time-ui:view")]);
  check("and remembered under view-phone only", saved[0] === "month" && saved[1] === null, JSON.stringify(saved));
  await context.close();
}

async function moreShots(browser, base, service) {
  if (!SHOTS) return;
  for (const theme of ["light", "dark"]) {
    for (const [width, view] of [[1280, "month"], [1280, "agenda"], [480, "month"], [480, "agenda"], [480, "day"]]) {
      const { context, page } = await open(browser, base, service, `/app/calendar?view=${view}&date=${BUSY}`, { theme, viewport: { width, height: 800 } });
      await ready(page);
      await page.waitForTimeout(500);
      await shot(page, `calendar-${view}-${width}-${theme}`);
      if (width === 1280 && view === "month") {
        await page.locator('[data-event-id]:has-text("Busy 1")').first().click();
        await shown(page, "[data-drawer]");
        await shot(page, `calendar-drawer-${theme}`);
      }
      await context.close();
    }
  }
}

process.exitCode = await runPageTest({
  name: "calendar-views",
  page: PAGE,
  mode: "test",
  fallback: true,
  service: true,
  run: async (url, browser, service) => {
    const base = new URL(url).origin;
    service.signedIn = await signedInConfig(service);
    // Working hours around the clock, so the free time asked for exists whenever the suite runs.
    await time(service, { reset: true, settings: { workStart: "00:00", workEnd: "23:45", workDays: [0, 1, 2, 3, 4, 5, 6] }, event: FIXTURE });
    await month(browser, base, service);
    await agenda(browser, base, service);
    // Wide enough for the side column beside a week and the Today panel.
    const { context, page } = await open(browser, base, service, `/app/calendar?view=week&date=${dayKey()}`, { viewport: { width: 1680, height: 900 } });
    await ready(page);
    check("a wide page has the side column and the Today panel beside the week", (await shown(page, "[data-side-column]")) && (await shown(page, "[data-today-panel]")));
    await quickAdd(page, service);
    await ask(page, service);
    await context.close();
    await plan(browser, base, service);
    await drawer(browser, base, service);
    await changes(browser, base, service);
    await settings(browser, base, service);
    await phone(browser, base, service);
    await moreShots(browser, base, service);
  },
});
