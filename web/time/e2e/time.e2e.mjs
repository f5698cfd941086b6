#!/usr/bin/env node
/* global process, URL, window, Event */
// Browser test of the time store in two windows of the real app (app/e2e/frame.html, the real
// boot with the desktop stand-in) against the local service, in Debian's Chromium: an event made
// in one window appears in the other through the live "calendar.changed" event, a to-do ticked
// in the other appears done in the first, and a meeting made on another device reaches the
// first window's tray feed (that window has a tray), which is told once of nothing at sign-out.

import { check, control, openConfigured, runPageTest, signedInSecrets, shown } from "../../e2e/browser-test.mjs";

const PAGE = "app/e2e/frame.html";
const PROBE = "/app/e2e-time";

const trayCalls = (page) => page.evaluate(() => window.__e2eDesktop.calls.filter((c) => c.command === "set_tray_next").map((c) => c.args));
const live = (page) => shown(page, `[data-page="e2e-time"][data-ws="open"]`);

async function twoWindows(browser, base, service) {
  await control(service, "time", { reset: true });
  const secrets = await signedInSecrets(service);
  const config = { apiUrl: service.apiUrl, edgeUrl: service.edgeUrl, secrets };
  const main = await openConfigured(browser, base, PROBE, { ...config, tray: true });
  const other = await openConfigured(browser, base, PROBE, config);
  check("both windows show the time page with their live connection open", (await live(main.page)) && (await live(other.page)));

  // An event made through the store in the main window shows in the other one.
  const start = new Date(Date.now() + 30 * 60_000);
  start.setSeconds(0, 0);
  const made = await main.page.evaluate(
    ([s, e]) => window.__e2eTime.createEvent({ title: "Design review", start: s, end: e, conferenceUrl: "https://meet.google.com/abc-defg-hij" }, { title: "Design review", start: s, end: e }),
    [start.toISOString(), new Date(start.getTime() + 30 * 60_000).toISOString()],
  );
  check("the service confirmed the new event", typeof made?.id === "string" && made.id.startsWith("evt_"), JSON.stringify(made));
  check("the other window shows it through the live event", await shown(other.page, `[data-event="${made.id}"]:has-text("Design review")`));
  const hhmm = await main.page.evaluate((ms) => new Intl.DateTimeFormat(undefined, { hour: "numeric", minute: "2-digit" }).format(ms), start.getTime());
  const expected = { title: `${hhmm} Design review`, url: "https://meet.google.com/abc-defg-hij" };
  const fed = await main.page.waitForFunction((t) => window.__e2eDesktop.calls.some((c) => c.command === "set_tray_next" && c.args.title === t), expected.title, { timeout: 20_000 }).then(() => true, () => false);
  check("the main window told the tray of the next meeting", fed && JSON.stringify((await trayCalls(main.page)).at(-1)) === JSON.stringify(expected), JSON.stringify(await trayCalls(main.page)));
  check("the other window has no tray to feed", (await trayCalls(other.page)).length === 0);

  // A to-do made elsewhere, ticked in the other window, shows done in the main one.
  const { made: todos } = await control(service, "time", { todo: { title: "Send the notes" } });
  const todoId = todos.todo[0].id;
  check("a to-do made elsewhere reaches both windows", (await shown(main.page, `[data-todo="${todoId}"][data-done="false"]`)) && (await shown(other.page, `[data-todo="${todoId}"]`)));
  await other.page.evaluate((id) => window.__e2eTime.updateTodo(window.__e2eTime.getState().todos[id], { done: true }), todoId);
  check("ticked in one window, it shows done in the other", await shown(main.page, `[data-todo="${todoId}"][data-done="true"]`));

  // A meeting moved on another device: the tray follows once, the page without asking.
  const sooner = new Date(start.getTime() - 15 * 60_000);
  await control(service, "time", { event: { title: "Stand-up", start: sooner.toISOString(), end: start.toISOString() } });
  const soonerText = `${await main.page.evaluate((ms) => new Intl.DateTimeFormat(undefined, { hour: "numeric", minute: "2-digit" }).format(ms), sooner.getTime())} Stand-up`;
  const followed = await main.page.waitForFunction((t) => window.__e2eDesktop.calls.some((c) => c.command === "set_tray_next" && c.args.title === t), soonerText, { timeout: 20_000 }).then(() => true, () => false);
  check("a meeting made on another device becomes the tray's next one", followed, JSON.stringify(await trayCalls(main.page)));
  const before = (await trayCalls(main.page)).length;
  await main.page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await main.page.waitForTimeout(1_500);
  check("an unchanged next meeting is not sent again", (await trayCalls(main.page)).length === before);

  // Signing out clears the tray's entry, once.
  const signedInCalls = (await trayCalls(main.page)).length;
  await main.page.click("[data-account]");
  await main.page.click('[role="menuitem"]:has-text("Sign out")');
  await main.page.waitForURL((u) => new URL(u).pathname === "/signin");
  const cleared = await main.page.waitForFunction(() => window.__e2eDesktop.calls.filter((c) => c.command === "set_tray_next").at(-1)?.args.title === null, null, { timeout: 20_000 }).then(() => true, () => false);
  await main.page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await main.page.waitForTimeout(1_000);
  const empties = (await trayCalls(main.page)).slice(signedInCalls).filter((a) => a.title === null && a.url === null).length;
  check("signing out sends the tray an empty entry once", cleared && empties === 1, JSON.stringify(await trayCalls(main.page)));

  await main.context.close();
  await other.context.close();
}

process.exitCode = await runPageTest({
  name: "time",
  page: PAGE,
  mode: "test",
  fallback: true,
  service: true,
  run: async (url, browser, service) => {
    await twoWindows(browser, new URL(url).origin, service);
  },
});
