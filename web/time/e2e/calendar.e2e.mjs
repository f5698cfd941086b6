#!/usr/bin/env node
/* global process, URL, window, document, console */
// Browser test of the calendar page (/app/calendar) in a desktop window's real boot, frame and
// router against the local service, in Debian's Chromium: a week with overlapping events (marked),
// a three-day all-day event and one crossing midnight; an event drafted by dragging and titled
// inline, moved to another day, resized and the resize undone with Ctrl+Z; a copy made by an
// Alt-drag; a tap's default length; keys that switch and step the view; a to-do dragged from the
// Today panel onto the grid; a failed title kept past a later move until Try again; a failed load and its retry; and the idle page neither asks the
// service anything nor keeps painting. With QUARN_SHOTS=<folder> it saves screenshots in both
// themes at 1,100, 760 and 480 px.

import { SHOTS, appPartsLoaded, check, control, eventually, openConfigured, runPageTest, shot, shown, gone, signedInConfig } from "../../e2e/browser-test.mjs";

const PAGE = "app/e2e/frame.html";
// A fixed week away from today, so the grid opens at its working hours: Sunday 7 to Saturday 13 March 2027.
const WEEK = ["2027-03-07", "2027-03-08", "2027-03-09", "2027-03-10", "2027-03-11", "2027-03-12", "2027-03-13"];
const ANCHOR = "2027-03-10";
const HOUR_PX = 48;
/** An hour's height on a phone-sized screen. */
const PHONE_HOUR_PX = 44;

const time = (service, body) => control(service, "time", body);
const ready = (page) => shown(page, '[data-page="calendar"][data-state="ready"] [data-grid]', 60_000);
const pad = (n) => String(n).padStart(2, "0");
const dayKey = (d = new Date()) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
/** Local wall-clock time of a day, as the service stores it. */
const at = (day, hh, mm = 0) => new Date(`${day}T${pad(hh)}:${pad(mm)}:00`).toISOString();
const box = (title) => `[data-event-id]:has(span:text-is("${title}"))`;
/** Where an event's box is once it shows (a saved draft is drawn again under its service id). */
async function boxOf(page, title) {
  let found = null;
  await eventually(async () => (found = await page.locator(box(title)).first().boundingBox()) !== null, 30_000);
  return found;
}
const eventsOf = async (service) => (await time(service, {})).events;
const byTitle = async (service, title) => (await eventsOf(service)).filter((e) => e.title === title);

const open = (browser, base, service, path = `/app/calendar?view=week&date=${ANCHOR}`, options = {}) => openConfigured(browser, base, path, service.signedIn, options);

/** The point of a day column at a minute of the day. */
async function point(page, day, minute, hourPx = HOUR_PX) {
  const col = await page.locator(`[data-columns] > [data-day="${day}"]`).boundingBox();
  return { x: col.x + col.width / 2, y: col.y + (minute * hourPx) / 60 };
}

async function drag(page, from, to, { steps = 8, alt = false } = {}) {
  if (alt) await page.keyboard.down("Alt");
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let i = 1; i <= steps; i++) await page.mouse.move(from.x + ((to.x - from.x) * i) / steps, from.y + ((to.y - from.y) * i) / steps);
  await page.mouse.up();
  if (alt) await page.keyboard.up("Alt");
}

const WEEK_EVENTS = [
  { title: "Standup", start: at("2027-03-08", 10), end: at("2027-03-08", 10, 30) },
  { title: "Design review", start: at("2027-03-08", 10, 15), end: at("2027-03-08", 11, 30), location: "Room 4" },
  { title: "Lunch", start: at("2027-03-09", 12), end: at("2027-03-09", 13) },
  { title: "Trip", allDay: true, startDate: "2027-03-08", endDate: "2027-03-11" },
  { title: "Night shift", start: at("2027-03-10", 22), end: at("2027-03-11", 2) },
];

async function layout(page) {
  check("the page opens in the frame at /app/calendar, a week of seven days", (await ready(page)) && (await page.locator("[data-columns] > [data-day]").count()) === 7);
  check("the week starts on the set weekday (Sunday)", (await page.getAttribute("[data-columns] > [data-day]", "data-day")) === WEEK[0]);
  check("overlapping events are both marked", (await shown(page, `${box("Standup")}[data-conflict]`)) && (await shown(page, `${box("Design review")}[data-conflict]`)));
  check("an event alone is not", (await page.locator(`${box("Lunch")}[data-conflict]`).count()) === 0);
  const [a, b] = [await boxOf(page, "Standup"), await boxOf(page, "Design review")];
  check("overlapping events sit side by side", Math.abs(a.x - b.x) > 10, JSON.stringify({ a, b }));
  check("a Monday-to-Wednesday all-day event fills three cells of the lane", (await page.getAttribute('[data-lane-item]:has-text("Trip")', "data-span")) === "3");
  check("an event crossing midnight shows in both days", (await page.locator(`[data-columns] > [data-day="2027-03-10"] ${box("Night shift")}, [data-columns] > [data-day="2027-03-11"] ${box("Night shift")}`).count()) === 2);
  check("an automation shown on the calendar is drawn at its run", await shown(page, '[data-columns] > [data-day="2027-03-12"] [data-automation]:has-text("Morning brief")'));
  await shot(page, "calendar-week-light");
  // Beside the chat list the page is narrower than the window: the side column and the Today
  // panel give way before the days do.
  for (const width of [1280, 1100]) {
    await page.setViewportSize({ width, height: 800 });
    const widths = await page.locator("[data-columns] > [data-day]").evaluateAll((els) => els.map((e) => e.getBoundingClientRect().width));
    check(`at ${width} px each day of the week keeps 100 px`, widths.length === 7 && widths.every((w) => w >= 100), JSON.stringify(widths));
    const title = await page.locator(`${box("Design review")} span`).first().evaluate((el) => el.getBoundingClientRect().width);
    check(`and an overlapped event keeps room for the start of its title`, title >= 34, String(title));
  }
  await page.setViewportSize({ width: 1100, height: 760 });
}

async function editing(page, service) {
  // Drafting: a drag from 13:00 to 14:00 on Thursday, then a title.
  await drag(page, await point(page, "2027-03-11", 13 * 60 + 2), await point(page, "2027-03-11", 14 * 60 + 2));
  check("a drag on empty time opens a draft asking for a title", await shown(page, "[data-draft] [data-draft-title]"));
  await shot(page, "calendar-draft-light");
  await page.keyboard.type("Planning");
  await page.keyboard.press("Enter");
  check("Enter saves it: the box shows at once", await shown(page, box("Planning")));
  const made = await eventually(async () => (await byTitle(service, "Planning"))[0]?.id?.startsWith("evt_"));
  const planning = (await byTitle(service, "Planning"))[0];
  check("the service has it from 13:00 to 14:00", made && planning.start === at("2027-03-11", 13) && planning.end === at("2027-03-11", 14), JSON.stringify(planning));

  // Moving: one day right and one hour down.
  const from = await boxOf(page, "Planning");
  const fri = await point(page, "2027-03-12", 0);
  await drag(page, { x: from.x + from.width / 2, y: from.y + 10 }, { x: fri.x, y: from.y + 10 + HOUR_PX });
  const moved = await eventually(async () => (await byTitle(service, "Planning"))[0]?.start === at("2027-03-12", 14));
  check("dragging it moves it to another day and time, snapped", moved, JSON.stringify(await byTitle(service, "Planning")));
  check("and says so with Undo", await shown(page, '[data-toast]:has-text("Moved “Planning”")'));

  // Resizing: the handle half an hour down.
  const moved2 = await boxOf(page, "Planning");
  const handle = { x: moved2.x + moved2.width / 2, y: moved2.y + moved2.height - 3 };
  await drag(page, handle, { x: handle.x, y: handle.y + HOUR_PX / 2 });
  const resized = await eventually(async () => (await byTitle(service, "Planning"))[0]?.end === at("2027-03-12", 15, 30));
  check("its handle resizes it", resized, JSON.stringify(await byTitle(service, "Planning")));

  await page.click("[data-page='calendar'] h1");
  await page.keyboard.press("Control+z");
  const undone = await eventually(async () => (await byTitle(service, "Planning"))[0]?.end === at("2027-03-12", 15));
  check("Ctrl+Z undoes the resize", undone, JSON.stringify(await byTitle(service, "Planning")));
  check("and says what it undid", await shown(page, '[data-toast]:has-text("Undid “Planning”")'));

  // An Alt-drag copies.
  const standup = await boxOf(page, "Standup");
  const tue = await point(page, "2027-03-09", 0);
  await drag(page, { x: standup.x + standup.width / 2, y: standup.y + 8 }, { x: tue.x, y: standup.y + 8 + HOUR_PX * 2 }, { alt: true });
  const copied = await eventually(async () => (await byTitle(service, "Standup")).length === 2);
  const standups = await byTitle(service, "Standup");
  check(
    "dragging with Alt held leaves the event and makes a copy where it was dropped",
    copied && standups.some((e) => e.start === at("2027-03-08", 10)) && standups.some((e) => e.start === at("2027-03-09", 12)),
    JSON.stringify(standups),
  );

  // A click on empty time drafts the default length at the pressed quarter hour; Escape drops it.
  await page.mouse.click((await point(page, "2027-03-13", 0)).x, (await point(page, "2027-03-13", 16 * 60 + 20)).y);
  check("a click drafts the default half hour at its quarter", await shown(page, '[data-draft] [data-draft-time]:has-text("4:15")'));
  const text = await page.textContent("[data-draft] [data-draft-time]");
  check("ending 30 minutes later", /4:45/.test(text ?? ""), text);
  await page.keyboard.press("Escape");
  check("Escape drops the draft", await gone(page, "[data-draft]"));

  // Keys: an event with the focus moves by a quarter with Alt+Down.
  await page.focus(box("Lunch"));
  await page.keyboard.press("Alt+ArrowDown");
  const keyed = await eventually(async () => (await byTitle(service, "Lunch"))[0]?.start === at("2027-03-09", 12, 15));
  check("Alt+Down moves a focused event a quarter of an hour", keyed);
  await page.focus(box("Lunch"));
  await page.keyboard.press("Delete");
  const deleted = await eventually(async () => (await byTitle(service, "Lunch")).length === 0);
  check("Delete deletes the selected event", deleted);
  await page.click("[data-page='calendar'] h1");
  await page.keyboard.press("Control+z");
  check("and Ctrl+Z brings it back", await eventually(async () => (await byTitle(service, "Lunch")).length === 1));

  // A title the service failed to save outlives a later move of the same event, until Try again.
  await page.locator(box("Lunch")).click();
  await shown(page, "[data-drawer]");
  await control(service, "force", { method: "PATCH", path: "/v1/calendar/events/:id", status: 500, message: "down" });
  await page.fill("[data-drawer-title]", "Team lunch");
  await page.click('[data-drawer] button:has-text("Save")');
  check("a failed title says so with Try again", await shown(page, '[data-toast]:has-text("Couldn’t save “Team lunch”.")'));
  await gone(page, "[data-drawer]");
  await page.focus(box("Team lunch"));
  await page.keyboard.press("Alt+ArrowDown");
  const later = await eventually(async () => (await byTitle(service, "Lunch"))[0]?.start === at("2027-03-09", 12, 30));
  check("a later move of the event goes through", later, JSON.stringify(await byTitle(service, "Lunch")));
  check("and the failed title stays on its box, marked", await shown(page, `${box("Team lunch")}[data-sync="error"]`));
  await page.locator(box("Team lunch")).click();
  check("its drawer says the change is not saved", await shown(page, "[data-drawer] [data-not-saved]"));
  await shot(page, "calendar-not-saved-light");
  await page.click("[data-drawer] [data-not-saved] [data-retry]");
  const retried = await eventually(async () => (await byTitle(service, "Team lunch"))[0]?.start === at("2027-03-09", 12, 30));
  check("Try again there saves the title, keeping the move", retried, JSON.stringify(await eventsOf(service)));
  check("and the note goes", await gone(page, "[data-drawer] [data-not-saved]"));
  await page.click('[data-drawer] button:has-text("Close")');
  await gone(page, "[data-drawer]");
}

async function keys(page) {
  await page.click("[data-page='calendar'] h1");
  await page.keyboard.press("d");
  check("d shows one day", await shown(page, '[data-page="calendar"][data-view="day"] [data-grid][data-days="1"]'));
  await page.keyboard.press("ArrowRight");
  check("the right arrow steps a day", (await page.getAttribute("[data-page='calendar']", "data-anchor")) === "2027-03-11");
  await page.keyboard.press("x");
  check("x shows three days", await shown(page, '[data-grid][data-days="3"]'));
  await page.keyboard.press("ArrowLeft");
  check("the left arrow steps back three days", (await page.getAttribute("[data-page='calendar']", "data-anchor")) === "2027-03-08");
  await page.keyboard.press("w");
  check("w goes back to the week", await shown(page, '[data-grid][data-days="7"]'));
  check("the view chosen is remembered", (await page.evaluate(() => window.localStorage.getItem("ferolt:time-ui:view"))) === "week");
  await page.click('[data-automation]:has-text("Morning brief")');
  check("an automation's run opens the automation", await page.waitForURL((u) => u.pathname.startsWith("/app/automations/"), { timeout: 20_000 }).then(() => true, () => false));
}

async function dropTodo(browser, base, service) {
  const today = dayKey();
  await time(service, { todo: [{ title: "Write the report", plannedFor: today }] });
  const { context, page } = await open(browser, base, service, `/app/calendar?view=day&date=${today}`);
  await ready(page);
  if (!(await page.$("[data-today-panel]"))) await page.click("[data-today-toggle]");
  const row = '[data-today-panel] [data-task-row]:has-text("Write the report")';
  check("the Today panel shows today’s to-dos as task rows", await shown(page, row));
  const col = await page.locator(`[data-columns] > [data-day="${today}"]`).boundingBox();
  await page.dragAndDrop(row, `[data-columns] > [data-day="${today}"]`, { targetPosition: { x: col.width / 4, y: ((15 * 60 + 20) * HOUR_PX) / 60 } });
  const ev = await eventually(async () => (await byTitle(service, "Write the report")).length === 1);
  const made = (await byTitle(service, "Write the report"))[0];
  check("a to-do dropped on the grid is scheduled 15 minutes before the drop, snapped", ev && made.start === at(today, 15) && made.todoId, JSON.stringify(made));
  const todo = (await time(service, {})).todos.find((t) => t.title === "Write the report");
  check("and the to-do names its event", todo?.scheduledEventId === made?.id, JSON.stringify(todo));
  await shot(page, "calendar-day-dropped-light");
  await context.close();
}

/** On a touch screen a held press drafts, and a quick swipe scrolls instead. */
async function touch(browser, base, service) {
  const { context, page } = await open(browser, base, service, `/app/calendar?view=day&date=${ANCHOR}`, { touch: true, viewport: { width: 420, height: 800 } });
  await ready(page);
  const cdp = await context.newCDPSession(page);
  const send = (type, p) => cdp.send("Input.dispatchTouchEvent", { type, touchPoints: type === "touchEnd" ? [] : [{ x: p.x, y: p.y }] });
  const from = await point(page, ANCHOR, 15 * 60 + 5, PHONE_HOUR_PX);
  await send("touchStart", from);
  await page.waitForTimeout(500);
  for (let i = 1; i <= 6; i++) await send("touchMove", { x: from.x, y: from.y + (i * PHONE_HOUR_PX) / 6 });
  await send("touchEnd");
  check("a press held on a touch screen, then dragged, drafts the span", await shown(page, '[data-draft] [data-draft-time]:has-text("3:00 PM – 4:00 PM")', 5_000));
  await page.keyboard.press("Escape");
  await gone(page, "[data-draft]");
  const top = await page.locator("[data-grid-scroll]").evaluate((el) => el.scrollTop);
  const start = await point(page, ANCHOR, 12 * 60, PHONE_HOUR_PX);
  await send("touchStart", start);
  for (let i = 1; i <= 8; i++) await send("touchMove", { x: start.x, y: start.y - i * 20 });
  await send("touchEnd");
  await page.waitForTimeout(600);
  check("a swipe before the hold scrolls the grid and drafts nothing", (await page.$("[data-draft]")) === null && (await page.locator("[data-grid-scroll]").evaluate((el) => el.scrollTop)) > top);
  await context.close();
}

async function loadFailure(browser, base, service) {
  await control(service, "force", { method: "GET", path: "/v1/calendar/events", status: 500, message: "The calendar is down.", times: 6 });
  const { context, page } = await open(browser, base, service);
  await page.evaluate(() => window.localStorage.clear());
  await page.reload();
  check("a failed load shows in place of the grid, with Try again", await shown(page, '[data-load-error]:has-text("The calendar is down.")', 30_000));
  await control(service, "clear-forced");
  // On a slow machine the page's own retry can come first and take the notice away.
  await page.click('[data-load-error] button:has-text("Try again")', { timeout: 15_000 }).catch(() => undefined);
  check("trying again loads the week", await ready(page));
  await context.close();
}

/** The idle page: no requests, no style or layout work, no running animation. */
async function idle(browser, base, service) {
  const { context, page } = await open(browser, base, service, `/app/calendar?view=week&date=${dayKey()}`);
  await ready(page);
  await appPartsLoaded(page);
  await page.waitForTimeout(1_500);
  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  const metric = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  const requests = [];
  page.on("request", (r) => requests.push(r.url()));
  const before = await metric();
  await page.waitForTimeout(4_000);
  const after = await metric();
  const work = { layouts: after.LayoutCount - before.LayoutCount, styles: after.RecalcStyleCount - before.RecalcStyleCount };
  const running = await page.evaluate(() => document.getAnimations().filter((a) => a.playState === "running").length);
  console.log(`idle over 4 s: ${requests.length} requests, ${work.layouts} layouts, ${work.styles} style recalculations, ${running} running animations`);
  check("the idle page asks the service nothing", requests.length === 0, requests.join(" "));
  // The now-line moves every 30 s: one step may fall inside the window.
  check("and does at most the now-line's one step of layout", work.layouts <= 1 && work.styles <= 1, JSON.stringify(work));
  check("and runs no animation", running === 0, String(running));
  check("today’s column has the now-line", await shown(page, `[data-columns] > [data-day="${dayKey()}"] [data-now-line]`));
  await context.close();
}

/** Screenshots only: both themes at three widths. */
async function moreShots(browser, base, service) {
  if (!SHOTS) return;
  for (const theme of ["light", "dark"]) {
    for (const width of [1280, 1100, 760, 480]) {
      const { context, page } = await open(browser, base, service, undefined, { theme, viewport: { width, height: 800 } });
      await ready(page);
      await shown(page, box("Design review"));
      await shot(page, `calendar-${width}-${theme}`);
      await context.close();
    }
  }
}

process.exitCode = await runPageTest({
  name: "calendar",
  page: PAGE,
  mode: "test",
  fallback: true,
  service: true,
  run: async (url, browser, service) => {
    const base = new URL(url).origin;
    service.signedIn = await signedInConfig(service);
    await time(service, { reset: true, event: WEEK_EVENTS, automation: { name: "Morning brief", showOnCalendar: true, trigger: { type: "at", at: at("2027-03-12", 8) } } });
    const { context, page } = await open(browser, base, service);
    await layout(page);
    await editing(page, service);
    await keys(page);
    await context.close();
    await dropTodo(browser, base, service);
    await touch(browser, base, service);
    await moreShots(browser, base, service);
    await loadFailure(browser, base, service);
    await idle(browser, base, service);
  },
});
