#!/usr/bin/env node
/* global process, URL, window, document, MutationObserver, localStorage, fetch */
// Browser test of the tasks page (/app/tasks) in a desktop window's real boot, frame and router
// against the local service, in Debian's Chromium: a list made from the list menu (a name taken
// refused); a line added with its markers, one read by the service into another view (the toast
// shows it), one whose reading comes too late (added as typed); ticking the last task of the day
// (the celebration once); Alt+Down moving a row, and a row moved between two that two devices
// added with one key; a swipe on a touch screen ticking one; a repeat
// set in the editor and a custom one read as such; a failed load and its retry; and the idle page
// neither asks the service anything nor keeps painting. With QUARN_SHOTS=<folder> it saves
// screenshots, light, dark and narrow.

import { checkIdle, SHOTS, check, control, openConfigured, runPageTest, shot, eventually, shown, gone, signedInConfig } from "../../e2e/browser-test.mjs";

const PAGE = "app/e2e/frame.html";

const time = (service, body) => control(service, "time", body);
const ready = (page) => shown(page, '[data-page="tasks"][data-state="ready"]', 60_000);
const row = (title) => `[data-task-row]:has([data-row-main]:has-text("${title}"))`;
const todosOf = async (service) => (await time(service, {})).todos;
const byTitle = async (service, title) => (await todosOf(service)).find((t) => t.title === title);
const pad = (n) => String(n).padStart(2, "0");
const dayKey = (d = new Date()) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

/** A request of the demo account from outside the page, as another device of the user's would make. */
async function asUser(service, method, path, body) {
  const token = JSON.parse(Object.values(service.signedIn.secrets)[0]).accessToken;
  const res = await fetch(service.apiUrl + path, {
    method,
    headers: { "content-type": "application/json", authorization: `Bearer ${token}` },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status}`);
  return res.json();
}

async function open(browser, base, service, options = {}) {
  return openConfigured(browser, base, "/app/tasks", service.signedIn, options);
}

async function addLine(page, text) {
  await page.fill("[data-add-line] input", text);
  await page.press("[data-add-line] input", "Enter");
}

async function listsAndAdding(page, service) {
  check("the page opens in the frame at /app/tasks", await ready(page));
  check("an empty Today view says so", await shown(page, '[data-empty="today"]:has-text("Nothing for today")'));
  await shot(page, "tasks-empty-light");

  await page.click("[data-list-menu]");
  await page.getByRole("menuitem", { name: "New list" }).click();
  await page.fill("[data-list-name]", "Home");
  await page.click("[data-list-save]");
  check("a new list shows as a chip and is chosen", await shown(page, '[data-list-chip][aria-pressed="true"]:has-text("Home"), [data-list-chip]:has-text("Home")'));
  await page.click("[data-list-menu]");
  await page.getByRole("menuitem", { name: "New list" }).click();
  await page.fill("[data-list-name]", " home ");
  check("a name already used is refused", (await shown(page, '[data-list-taken]:has-text("You already have a list with that name.")')) && (await page.isDisabled("[data-list-save]")));
  await page.keyboard.press("Escape");
  await gone(page, "dialog[open]");
  await page.click('[data-list-chip=""]');

  await addLine(page, "Fix the sink !high #home @quarn");
  check("a line with markers becomes a row without them", await shown(page, `[data-task-section="quarn"] ${row("Fix the sink")}`));
  const sink = await eventually(async () => (await byTitle(service, "Fix the sink"))?.id?.startsWith("todo_"));
  const made = await byTitle(service, "Fix the sink");
  check(
    "the service has it with priority 3, on Home, the assistant's, planned today",
    sink && made.priority === 3 && made.assignee === "quarn" && made.plannedFor === dayKey() && made.listId !== "list_inbox",
    JSON.stringify(made),
  );
  check("its tags say who has it and how urgent it is", (await page.textContent(row("Fix the sink")))?.includes("Queued") && (await page.textContent(row("Fix the sink")))?.includes("High"));

  await addLine(page, "Call the bank tomorrow at 3pm");
  check("a line read into another day is announced with where it went", await shown(page, '[data-toast]:has-text("Added to Upcoming")'));
  const bank = await eventually(async () => (await byTitle(service, "Call the bank"))?.dueDate !== undefined);
  const called = await byTitle(service, "Call the bank");
  const tomorrow = dayKey(new Date(Date.now() + 86_400_000));
  check("the service's reading gave the title and the due day and time", bank && called.dueDate === tomorrow && new Date(called.dueAt).getHours() === 15, JSON.stringify(called));
  await page.click('[data-toast] button:has-text("Show")');
  check("Show switches to the view that holds it", await shown(page, `[data-page="tasks"][data-view="upcoming"] ${row("Call the bank")}`));
  await shot(page, "tasks-upcoming-light");
  await page.click('[role="radiogroup"] label:has-text("Today")');

  await time(service, { parseDelayMs: 3_000 });
  await addLine(page, "Pay rent tomorrow");
  check("a reading slower than 1.5 s is not waited for: the line is added as typed", await shown(page, row("Pay rent tomorrow"), 2_800));
  const rent = await eventually(async () => (await byTitle(service, "Pay rent tomorrow"))?.plannedFor === dayKey());
  check("and the service has it as typed, planned today", rent);
  await time(service, { parseDelayMs: 0 });
}

async function tickAndCelebrate(browser, base, service) {
  const today = dayKey();
  await time(service, { reset: true, todo: [{ title: "Water the plants", plannedFor: today }, { title: "Post the letter", plannedFor: today }] });
  const { context, page } = await open(browser, base, service);
  await ready(page);
  await page.evaluate(() => {
    window.__celebrations = 0;
    new MutationObserver((list) => {
      for (const m of list) for (const n of m.addedNodes) if (n.nodeType === 1 && n.matches("[data-celebration]")) window.__celebrations++;
    }).observe(document.body, { childList: true, subtree: true });
  });
  await shot(page, "tasks-today-light");
  await page.click(`${row("Water the plants")} [data-tick]`);
  check("a ticked row shows checked at once", await shown(page, `${row("Water the plants")}[data-held="checked"]`, 2_000));
  check("and a toast says it was completed, with Undo", await shown(page, '[data-toast]:has-text("Completed “Water the plants”")'));
  check("the row leaves its section after its animation", await gone(page, `[data-task-section="today"] ${row("Water the plants")}`, 5_000));
  check("no celebration while something is left for today", (await page.evaluate(() => window.__celebrations)) === 0);
  await page.click(`${row("Post the letter")} [data-tick]`);
  check("ticking the last one of the day celebrates", await shown(page, '[data-celebration]:has-text("All done for today")', 3_000));
  await shot(page, "tasks-celebration-light");
  check("the celebration ends", await gone(page, "[data-celebration]", 6_000));
  check("the cleared view says all done, with what was finished", await shown(page, '[data-empty="cleared"]:has-text("You finished 2 tasks today.")'));
  await page.waitForTimeout(1_000);
  check("it was shown once", (await page.evaluate(() => window.__celebrations)) === 1);
  const done = await eventually(async () => (await todosOf(service)).every((t) => t.doneAt));
  check("the service has both done", done);
  await context.close();
}

async function reorderAndEdit(browser, base, service) {
  const today = dayKey();
  // Each new one goes first: these show as A, B, C.
  await time(service, { reset: true, todo: [{ title: "Task C", plannedFor: today }, { title: "Task B", plannedFor: today }, { title: "Task A", plannedFor: today }] });
  const { context, page } = await open(browser, base, service);
  await ready(page);
  const order = () => page.$$eval('[data-task-section="today"] [data-task-row] [data-row-main] > span:first-child', (els) => els.map((e) => e.textContent));
  check("rows show in their order", JSON.stringify(await order()) === JSON.stringify(["Task A", "Task B", "Task C"]), JSON.stringify(await order()));
  await page.focus(`${row("Task A")} [data-row-main]`);
  await page.keyboard.press("Alt+ArrowDown");
  check("Alt+Down moves the row one place down", await eventually(async () => JSON.stringify(await order()) === JSON.stringify(["Task B", "Task A", "Task C"])));
  const sorted = await eventually(async () => {
    const list = (await todosOf(service)).sort((a, b) => (a.sortKey < b.sortKey ? -1 : 1)).map((t) => t.title);
    return JSON.stringify(list) === JSON.stringify(["Task B", "Task A", "Task C"]);
  });
  check("the service keeps the new order", sorted);
  check("the moved row keeps the focus", await page.evaluate(() => document.activeElement?.closest("[data-task-row]")?.textContent?.includes("Task A")));
  const grip = await page.locator(`${row("Task C")} [data-grip]`).boundingBox();
  const first = await page.locator(row("Task B")).boundingBox();
  await page.mouse.move(grip.x + grip.width / 2, grip.y + grip.height / 2);
  await page.mouse.down();
  for (let i = 1; i <= 8; i++) await page.mouse.move(grip.x + grip.width / 2, grip.y + ((first.y + 4 - grip.y) * i) / 8);
  await page.mouse.up();
  check("dragging a row's grip above the first row moves it first", await eventually(async () => JSON.stringify(await order()) === JSON.stringify(["Task C", "Task B", "Task A"])), JSON.stringify(await order()));

  await page.click(`${row("Task B")} [data-row-main]`);
  check("a click opens the row's editor", await shown(page, "[data-task-editor]"));
  await page.selectOption("[data-task-editor] [data-edit-repeat]", "weekly");
  const weekly = await eventually(async () => (await byTitle(service, "Task B"))?.recurrence === "FREQ=WEEKLY");
  check("a repeat chosen in the editor is sent as its rule", weekly);
  check("and the row says it repeats", await shown(page, `${row("Task B")} [data-tag="repeat"]:has-text("Every week")`));
  await page.fill("[data-task-editor] [data-edit-title]", "  Task B renamed  ");
  await page.click("[data-page='tasks'] h1");
  const renamed = await eventually(async () => (await byTitle(service, "Task B renamed")) !== undefined);
  check("a title is sent on blur, trimmed", renamed);
  check("a press outside the open row closes it", await gone(page, "[data-task-editor]"));
  await shot(page, "tasks-reordered-light");

  const c = await byTitle(service, "Task C");
  await asUser(service, "PATCH", `/v1/todos/${c.id}`, { recurrence: "FREQ=WEEKLY;INTERVAL=2" });
  await page.click(`${row("Task C")} [data-row-main]`);
  check("a rule with another interval reads as a custom repeat", await eventually(async () => (await page.inputValue("[data-task-editor] [data-edit-repeat]")) === "custom"));
  await shot(page, "tasks-editor-light");
  await page.keyboard.press("Escape");
  check("Escape closes the editor", await gone(page, "[data-task-editor]"));

  // Another device adds a row at the same moment with the very key of the first one: the service
  // answers with a key after it, so a row can still be moved between the two.
  const top = await byTitle(service, "Task C");
  await asUser(service, "POST", "/v1/todos", { title: "Task D", plannedFor: today, sortKey: top.sortKey });
  const ordered = ["Task C", "Task D", "Task B renamed", "Task A"];
  check("the other device's row shows after the one whose key it took", await eventually(async () => JSON.stringify(await order()) === JSON.stringify(ordered)), JSON.stringify(await order()));
  await page.focus(`${row("Task B renamed")} [data-row-main]`);
  await page.keyboard.press("Alt+ArrowUp");
  const between = ["Task C", "Task B renamed", "Task D", "Task A"];
  check("a row moves between the two", await eventually(async () => JSON.stringify(await order()) === JSON.stringify(between)), JSON.stringify(await order()));
  const kept = await eventually(async () => JSON.stringify((await todosOf(service)).filter((t) => !t.doneAt).sort((a, b) => (a.sortKey < b.sortKey ? -1 : 1)).map((t) => t.title)) === JSON.stringify(between));
  check("and the service keeps that order", kept);
  check("with nothing refused", (await page.locator('[data-toast]:has-text("Check what you entered")').count()) === 0);
  await context.close();
}

/** Nothing typed is lost: a failed title outlives a later change, notes being typed outlive another device's save, a long line keeps its rest. */
async function keepsWhatWasTyped(browser, base, service) {
  const today = dayKey();
  await time(service, { reset: true, todo: [{ title: "Draft report", plannedFor: today }, { title: "Pack bags", plannedFor: today }] });
  const { context, page } = await open(browser, base, service);
  await ready(page);

  await page.click(`${row("Draft report")} [data-row-main]`);
  await control(service, "force", { method: "PATCH", path: "/v1/todos/:id", status: 500, message: "down" });
  await page.fill("[data-task-editor] [data-edit-title]", "Final report");
  await page.press("[data-task-editor] [data-edit-title]", "Enter");
  check("a refused title edit says so with Try again", await shown(page, '[data-toast]:has-text("Couldn’t save “Final report”.")'));
  await page.selectOption("[data-task-editor] [data-edit-priority]", "3");
  const urgent = await eventually(async () => (await byTitle(service, "Draft report"))?.priority === 3);
  check("a later change of the same task goes through", urgent);
  check("and the failed title stays on the row, marked not saved", await shown(page, `${row("Final report")}[data-sync="error"] [data-tag="notSaved"]`));
  await page.click(`${row("Final report")} [data-not-saved] [data-retry]`);
  const retried = await eventually(async () => (await byTitle(service, "Final report"))?.priority === 3);
  check("Try again on the row sends it", retried);
  check("and the row is saved", await shown(page, `${row("Final report")}[data-sync="synced"]`));
  await page.keyboard.press("Escape");
  await gone(page, "[data-task-editor]");

  const bags = await byTitle(service, "Pack bags");
  await page.click(`${row("Pack bags")} [data-row-main]`);
  await page.fill("[data-task-editor] [data-edit-notes]", "Passport, charger");
  await asUser(service, "PATCH", `/v1/todos/${bags.id}`, { notes: "Sunscreen" });
  check("notes saved on another device while typing are offered, not swapped in", await shown(page, "[data-task-editor] [data-notes-newer]"));
  check("and the typed notes stay", (await page.inputValue("[data-task-editor] [data-edit-notes]")) === "Passport, charger");
  await page.click("[data-page='tasks'] h1");
  const kept = await eventually(async () => (await byTitle(service, "Pack bags"))?.notes === "Passport, charger");
  check("leaving the box saves what was typed", kept);

  const long = `Plan the trip ${"x".repeat(600)}`;
  await addLine(page, long);
  const made = await eventually(async () => (await todosOf(service)).some((t) => t.title.startsWith("Plan the trip")));
  const trip = (await todosOf(service)).find((t) => t.title.startsWith("Plan the trip"));
  check("a line past 500 characters is added with its first 500 as the title and the rest as notes", made && [...trip.title].length === 500 && trip.title + trip.notes === long, JSON.stringify(trip)?.slice(0, 200));
  await context.close();
}

async function swipe(browser, base, service) {
  await time(service, { reset: true, todo: [{ title: "Swipe me", plannedFor: dayKey() }, { title: "Stay", plannedFor: dayKey() }] });
  const { context, page } = await open(browser, base, service, { touch: true, viewport: { width: 420, height: 800 } });
  await ready(page);
  const box = await page.locator(row("Swipe me")).boundingBox();
  const cdp = await context.newCDPSession(page);
  const y = box.y + box.height / 2;
  const touch = (type, x) => cdp.send("Input.dispatchTouchEvent", { type, touchPoints: type === "touchEnd" ? [] : [{ x, y }] });
  await touch("touchStart", box.x + 60);
  for (let dx = 10; dx <= 110; dx += 10) await touch("touchMove", box.x + 60 + dx);
  await touch("touchEnd");
  check("a swipe past 80 px to the right ticks the row on a touch screen", await shown(page, `${row("Swipe me")}[data-done="true"]`, 3_000));
  const done = await eventually(async () => !!(await byTitle(service, "Swipe me"))?.doneAt);
  check("and the service has it done", done);
  check("the other row was not touched", !(await byTitle(service, "Stay")).doneAt);
  const stay = await page.locator(row("Stay")).boundingBox();
  const y2 = stay.y + stay.height / 2;
  const touch2 = (type, x) => cdp.send("Input.dispatchTouchEvent", { type, touchPoints: type === "touchEnd" ? [] : [{ x, y: y2 }] });
  await touch2("touchStart", stay.x + 300);
  for (let dx = 10; dx <= 110; dx += 10) await touch2("touchMove", stay.x + 300 - dx);
  await touch2("touchEnd");
  check("a swipe past 80 px to the left offers the days", await shown(page, '[role="menu"] [role="menuitem"]:has-text("Tomorrow")', 3_000));
  await page.click('[role="menu"] [role="menuitem"]:has-text("Tomorrow")');
  const moved = await eventually(async () => (await byTitle(service, "Stay"))?.plannedFor === dayKey(new Date(Date.now() + 86_400_000)));
  check("and the day chosen plans it then", moved);
  await context.close();
}

async function loadFailure(browser, base, service) {
  await control(service, "force", { method: "GET", path: "/v1/todos", status: 500, message: "down", times: 3 });
  await control(service, "force", { method: "GET", path: "/v1/todos", status: 500, message: "down", times: 3 });
  const { context, page } = await open(browser, base, service);
  await page.evaluate(() => localStorage.clear());
  await page.reload();
  check("a failed load says so with Try again", await shown(page, '[data-load-error]:has-text("Couldn’t load your tasks.")', 30_000));
  await control(service, "clear-forced");
  await page.click('[data-load-error] button:has-text("Try again")');
  check("trying again loads the tasks", await ready(page));
  await context.close();
}

async function suggestions(browser, base, service) {
  const today = dayKey();
  await time(service, {
    reset: true,
    todo: { title: "Old chore" },
    suggestion: [
      { kind: "add", fields: { title: "Order printer ink", plannedFor: today, priority: 2 }, reason: "The printer is out of ink." },
      { kind: "add", fields: { title: "Book the dentist" } },
      { kind: "add", fields: { title: "Renew the lease" } },
      { kind: "add", fields: { title: "Call the plumber" } },
    ],
  });
  const { context, page } = await open(browser, base, service);
  await ready(page);
  check("the first three suggestions show, with a way to see all", (await page.locator("[data-suggestion]").count()) === 3 && (await shown(page, 'button:has-text("Show all 4")')));
  check("a suggestion says what it does and why", (await page.textContent("[data-suggestions]"))?.includes("Add “Order printer ink”Planned for TodayMedium priorityThe printer is out of ink."));
  await page.click('button[aria-label="Accept “Order printer ink”"]');
  check("accepting it adds the task and says so", (await shown(page, '[data-toast]:has-text("Added “Order printer ink”")')) && (await shown(page, `[data-task-section="today"] ${row("Order printer ink")}`)));
  await page.click('button[aria-label="Dismiss “Book the dentist”"]');
  check("a dismissed one fades out", await gone(page, '[data-suggestion]:has-text("Book the dentist")', 3_000));
  const left = await eventually(async () => {
    return (await asUser(service, "GET", "/v1/todos/suggestions")).suggestions.length === 2;
  });
  check("the service keeps the two left", left);
  await context.close();
}

/** The idle page: no requests, no style or layout work, no running animation. */
async function idle(browser, base, service) {
  await time(service, { reset: true, todo: [{ title: "Idle one", plannedFor: dayKey() }, { title: "Idle two" }] });
  const { context, page } = await open(browser, base, service);
  await ready(page);
  check("the idle page shows the task planned for today", await shown(page, row("Idle one")));
  await page.waitForTimeout(1_500);
  await checkIdle(context, page, "page");
  await context.close();
}

/** Screenshots only: dark and narrow. */
async function moreShots(browser, base, service) {
  if (!SHOTS) return;
  const today = dayKey();
  const yesterday = dayKey(new Date(Date.now() - 86_400_000));
  await time(service, {
    reset: true,
    todo: [
      { title: "Renew the passport", dueDate: yesterday, priority: 3 },
      { title: "Plan the weekend trip", plannedFor: today, recurrence: "FREQ=WEEKLY" },
      { title: "Read the contract", plannedFor: today, priority: 2, notes: "Clause 4" },
      { title: "Book a table for Friday", assignee: "quarn", plannedFor: today },
      { title: "Buy a birthday present" },
    ],
    suggestion: [{ kind: "add", fields: { title: "Order printer ink", plannedFor: today, priority: 2 }, reason: "You mentioned the printer is out of ink." }],
  });
  for (const [theme, viewport, suffix] of [
    ["dark", { width: 1100, height: 760 }, "dark"],
    ["light", { width: 420, height: 800 }, "narrow-light"],
    ["dark", { width: 420, height: 800 }, "narrow-dark"],
    ["light", { width: 1100, height: 760 }, "full-light"],
  ]) {
    const { context, page } = await open(browser, base, service, { theme, viewport });
    await ready(page);
    await shown(page, row("Read the contract"));
    await shot(page, `tasks-${suffix}`);
    await page.click(`${row("Read the contract")} [data-row-main]`);
    await shown(page, "[data-task-editor]");
    await shot(page, `tasks-editor-${suffix}`);
    await context.close();
  }
}

process.exitCode = await runPageTest({
  name: "tasks",
  page: PAGE,
  mode: "test",
  fallback: true,
  service: true,
  run: async (url, browser, service) => {
    const base = new URL(url).origin;
    service.signedIn = await signedInConfig(service);
    await time(service, { reset: true });
    const { context, page } = await open(browser, base, service);
    await listsAndAdding(page, service);
    await context.close();
    await tickAndCelebrate(browser, base, service);
    await reorderAndEdit(browser, base, service);
    await keepsWhatWasTyped(browser, base, service);
    await swipe(browser, base, service);
    await suggestions(browser, base, service);
    await loadFailure(browser, base, service);
    await idle(browser, base, service);
    await moreShots(browser, base, service);
  },
});
