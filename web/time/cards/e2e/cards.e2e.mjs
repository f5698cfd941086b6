#!/usr/bin/env node
/* global process, URL */
// Browser test of the time cards in the real chat page against the local service: a "schedule"
// reply shows its last six cards, one per record (the event changed twice shows once, as it is now; the events
// listed under a connected server's prefixed name; the free slots with who would be invited; the
// to-do and the automation read from wrapped untrusted text; no card for the agent's own plan);
// its opened steps draw the kinds of card the turn leaves out;
// picking a slot puts the event in the calendar store and at the service, and Undo takes it
// away; the to-do is ticked in place, and the card's Undo takes back the agent's change at the
// service; the idle chat neither asks anything nor animates. With QUARN_SHOTS=<folder> it saves
// screenshots in both themes, wide and at 480 px.

import { SHOTS, THEMES, chatIdle, check, checkIdle, control, eventually, firstRunSeen, openWebHost, runPageTest, shot, shown, signInByPassword } from "../../../e2e/browser-test.mjs";

const card = (kind) => `[data-testid=time-cards] [data-card="${kind}"]`;
const timeData = (service) => control(service, "time", {});
// Every kind of card, drawn in the chat ("agents" as a turn card; the rest also from their opened steps).
const KINDS = ["event", "events", "findTime", "todo", "todos", "suggestions", "plan", "automation", "automations", "agent", "agents"];

async function ask(page, text) {
  await page.fill("[data-composer] textarea", text);
  await page.press("[data-composer] textarea", "Enter");
  return chatIdle(page);
}

async function cards(page) {
  check("the schedule reply ends", await ask(page, "Please schedule a planning session"));
  check("its cards show under the reply", await shown(page, "[data-testid=time-cards]"));
  check("the event changed twice shows once", (await shown(page, `${card("event")}:has-text("Room 5")`)) && (await page.locator(card("event")).count()) === 1);
  const kinds = await page.locator("[data-testid=time-cards] [data-card]").evaluateAll((els) => els.map((e) => e.getAttribute("data-card")));
  check("one card per record, the event in its later call's place, none for the agent's plan", JSON.stringify(kinds) === JSON.stringify(["agents", "event", "events", "findTime", "todo", "automation"]), JSON.stringify(kinds));
  check("the listed events came under a prefixed name", await shown(page, `${card("events")}:has-text("Team sync")`));
  check("the slots say who picking one invites", await shown(page, `${card("findTime")} [data-part=invitees]:has-text("sam@example.com")`));
  check("the to-do read from wrapped text by its id", await shown(page, `${card("todo")}:has-text("Prepare the planning agenda")`));
  check("with its priority", await shown(page, `${card("todo")}:has-text("High priority")`));
  check("the automation read from wrapped text, with its next runs", await shown(page, `${card("automation")} [data-part=next-runs]`));
}

async function steps(page) {
  // Every group, then every step in them, opened: each calendar, to-do and automation step draws its card.
  for (const sel of ["[data-testid=tool-group] > button[aria-expanded=false]", "[data-testid=tool-group] > div > div > button[aria-expanded=false]"]) {
    const closed = page.locator(sel);
    while ((await closed.count()) > 0) await closed.first().click();
  }
  const drawn = async () => new Set(await page.locator("[data-card]").evaluateAll((els) => els.map((e) => e.getAttribute("data-card"))));
  await eventually(async () => (await drawn()).size === KINDS.length);
  const seen = await drawn();
  for (const kind of KINDS) check(`the reply draws a "${kind}" card`, seen.has(kind), JSON.stringify([...seen]));
  check("the agents list the one it set up", await shown(page, `[data-card=agents]:has-text("Meeting prep")`));
  check("and its own card names it", await shown(page, `[data-card=agent]:has-text("Meeting prep")`));
  check("the suggestion it made", await shown(page, `[data-card=suggestions]:has-text("Book a room for the planning session")`));
  const open = page.locator("[data-testid=tool-group] > button[aria-expanded=true]");
  while ((await open.count()) > 0) await open.first().click();
}

async function pick(page, service) {
  await page.click(`${card("findTime")} [data-slot-index="0"]`);
  check("picking a slot adds the event", await shown(page, `${card("findTime")}:has-text("Added to your calendar")`));
  const made = await eventually(async () => (await timeData(service)).events.some((e) => e.title === "Planning session"));
  const event = (await timeData(service)).events.find((e) => e.title === "Planning session");
  check("the service has it, with the call's attendee", made && event.attendees?.some((a) => a.email === "sam@example.com"), JSON.stringify(event));

  // The calendar store holds it: the calendar page draws it without a reload.
  await page.click(`${card("findTime")} [data-action=open-added]`);
  await page.waitForURL((u) => u.pathname === "/app/calendar");
  check("the card links to it on the calendar", new URL(page.url()).searchParams.get("event") === event.id, page.url());
  check("where the calendar store has it", await shown(page, `[data-event-id="${event.id}"]`, 60_000));
  await page.goBack();
  check("back in the chat, the card still says it was added", await shown(page, `${card("findTime")}:has-text("Added to your calendar")`));

  await page.click(`${card("findTime")} [data-action=undo-added]`);
  check("Undo offers the slots again", await shown(page, `${card("findTime")} [data-slot-index="0"]`));
  const removed = await eventually(async () => !(await timeData(service)).events.some((e) => e.title === "Planning session"));
  check("and the service no longer has the event", removed);
}

async function todo(page, service) {
  const box = `${card("todo")} input[type=checkbox]`;
  await page.click(box);
  const ticked = await eventually(async () => (await timeData(service)).todos.find((t) => t.title === "Prepare the planning agenda")?.doneAt);
  check("ticking the to-do checks it off at the service", !!ticked);
  check("and the card shows it done", await shown(page, `${card("todo")} [data-done]`));

  await page.click(`${card("todo")} [data-action=undo]`);
  check("the card's Undo says it is undone", await shown(page, `${card("todo")} [data-state=undone]`));
  const undone = await eventually(async () => !(await timeData(service)).todos.some((t) => t.title === "Prepare the planning agenda"));
  check("and the agent's to-do is gone at the service", undone);
  check("the card keeps what it showed", await shown(page, `${card("todo")}:has-text("Prepare the planning agenda")`));
}

async function shots(browser, base, service, theme) {
  const { context, page } = await openWebHost(browser, service, { theme });
  await signInByPassword(page, base);
  await shown(page, "[data-chat-page] [data-composer]");
  await ask(page, "Please schedule a planning session");
  await shown(page, `${card("automation")} [data-part=next-runs]`);
  await page.locator(card("event")).scrollIntoViewIfNeeded();
  await shot(page, `time-cards-top-${theme}`);
  await page.locator(card("automation")).scrollIntoViewIfNeeded();
  await shot(page, `time-cards-${theme}`);
  await page.setViewportSize({ width: 480, height: 900 });
  await page.locator(card("findTime")).scrollIntoViewIfNeeded();
  await shot(page, `time-cards-narrow-${theme}`);
  await context.close();
}

async function run(base, browser, service) {
  // The demo account has answered its first run, which would otherwise ask as a dialog when the composer takes the focus.
  await firstRunSeen(service);
  const { context, page } = await openWebHost(browser, service);
  check("signed in", await signInByPassword(page, base));
  check("the chat page shows", await shown(page, "[data-chat-page] [data-composer]"));
  await cards(page);
  await steps(page);
  await pick(page, service);
  await todo(page, service);
  // The stores' refreshes after the last change settle first.
  await page.waitForTimeout(3_000);
  await checkIdle(context, page, "a chat with time cards");
  await context.close();
  if (SHOTS) for (const theme of THEMES) await shots(browser, base, service, theme);
}

process.exitCode = await runPageTest({ name: "time-cards", page: "conversation/chat/e2e/chat.html", spa: true, service: true, run });
