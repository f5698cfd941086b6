#!/usr/bin/env node
/* global process, localStorage, URL, document */
// Browser test of the chat list in the sidebar (the web host against the local service): the
// pinned and date groups; search by title and in messages with highlights that stay text; the view
// choice kept per user; rename and its error texts; pin, archive and delete with Undo (Ctrl+Z too),
// a delete still sent when the page closes within its undo time; opening a chat while the instance
// wakes, and a refused opening with Try again.
// With QUARN_SHOTS=<folder> it saves screenshots of the list, search, the row menu, rename and an
// Undo toast, light and dark.

import { SHOTS, check, control, eventually, openWebHost, runPageTest, shot, signInByPassword, shown, gone } from "../../../e2e/browser-test.mjs";

const search = (page) => page.locator('[data-frame="app"] aside input[type="search"]');
const row = (title) => `[data-chat-list] li[data-chat-row]:has-text("${title}")`;
const groupsOf = (page) => page.$$eval("[data-chat-list] section[data-group]", (s) => s.map((g) => g.getAttribute("data-group")));
const titlesIn = (page, group) => page.$$eval(`[data-chat-list] section[data-group="${group}"] li`, (l) => l.map((li) => li.textContent.trim()));
const stored = async (service) => (await control(service, "chats", { list: true })).all;
const until = (test, ms = 20_000) => eventually(test, ms);

const CHATS = [
  { title: "Pinned budget", hoursAgo: 24 * 40, pinned: true },
  { title: "Trip to Lisbon", hoursAgo: 0, messages: ["Plan a trip", "Sure, here is a plan with <b>bold</b> pastel de nata stops."] },
  { title: "Café notes", hoursAgo: 1 },
  { title: "Yesterday's chat", hoursAgo: 0, yesterday: true },
  { title: "Garden ideas", hoursAgo: 24 * 4 },
  { title: "Old taxes", hoursAgo: 24 * 60 },
];

async function seed(service) {
  // "Yesterday" is a local day: put the chat at noon of the previous day.
  const now = new Date();
  const yesterdayNoon = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1, 12).getTime();
  const hours = (Date.now() - yesterdayNoon) / 3_600_000;
  // Today's chats must stay today even just after midnight.
  const sinceMidnight = (Date.now() - new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime()) / 3_600_000;
  const chats = CHATS.map(({ yesterday, ...c }) => ({ ...c, hoursAgo: yesterday ? hours : c.hoursAgo < 24 ? Math.min(c.hoursAgo, sinceMidnight * 0.5) : c.hoursAgo }));
  return (await control(service, "chats", { chats })).chats;
}

async function groupsSearchAndView(page, theme) {
  check("the list shows its groups in order", await shown(page, row("Old taxes")));
  check("pinned, today, yesterday, the previous 7 days, older", JSON.stringify(await groupsOf(page)) === JSON.stringify(["pinned", "today", "yesterday", "week", "older", "archived"]), JSON.stringify(await groupsOf(page)));
  check("today's chats newest first", (await titlesIn(page, "today")).join("|") === "Trip to Lisbon|Café notes", (await titlesIn(page, "today")).join("|"));
  await shot(page, `chats-list-${theme}`);

  await search(page).fill("cafe");
  check("a title matches with its accents folded", (await until(async () => (await page.$$("[data-chat-list] li[data-chat-row]")).length === 1)) && (await page.isVisible(row("Café notes"))));
  await search(page).fill("pastel");
  check("a word in the messages shows under In messages", await shown(page, '[data-group="messages"] mark:has-text("pastel")'));
  const snippet = await page.textContent('[data-group="messages"] [data-found]');
  check("the snippet's markup stays text", snippet.includes("<b>bold</b>") && (await page.$$('[data-group="messages"] b')).length === 0, snippet);
  await shot(page, `chats-search-${theme}`);
  await search(page).fill("zebra crossing");
  check("no match offers to clear the search", await shown(page, '[data-search-none]:has-text("No chats match “zebra crossing”.")'));
  await page.click('[data-search-none] button:has-text("Clear search")');
  check("clearing brings the list back", (await search(page).inputValue()) === "" && (await shown(page, row("Old taxes"))));
  await search(page).fill("garden");
  await page.keyboard.press("Escape");
  check("Escape clears the search", await until(async () => (await search(page).inputValue()) === ""));

  await page.click("[data-chat-view]");
  await page.click('[role="menuitemradio"]:has-text("Workspace")');
  check("grouping by workspace", await shown(page, '[data-chat-list] h3:has-text("No workspace")'));
  const key = await page.evaluate(() => Object.keys(localStorage).find((k) => k.startsWith("quarn:chats:view:")));
  check("the view is kept under the user's key", key !== undefined && JSON.parse(await page.evaluate((k) => localStorage.getItem(k), key)).group === "workspace", key);
  await page.reload();
  check("and comes back after a reload", await shown(page, '[data-chat-list] h3:has-text("No workspace")'));
  await page.click("[data-chat-view]");
  await page.click('[role="menuitemradio"]:has-text("Date")');
  check("back to date groups", await shown(page, '[data-group="today"]'));
}

async function openMenu(page, title) {
  await page.hover(row(title));
  await page.click(`${row(title)} [data-chat-more]`);
}

async function renameTo(page, title, typed) {
  await openMenu(page, title);
  await page.click('[role="menuitem"]:has-text("Rename")');
  await page.fill("[data-rename]", typed);
  await page.press("[data-rename]", "Enter");
}

async function rename(page, service, theme) {
  await openMenu(page, "Garden ideas");
  await shot(page, `chats-row-menu-${theme}`);
  await page.click('[role="menuitem"]:has-text("Rename")');
  check("rename edits the title in place", await shown(page, "[data-rename]"));
  await shot(page, `chats-rename-${theme}`);
  await page.keyboard.press("Escape");
  check("Escape cancels", (await gone(page, "[data-rename]")) && (await page.isVisible(row("Garden ideas"))));

  const cases = [
    { typed: "Old taxes", force: null, text: "You already have a chat with that name." },
    { typed: "Garden 2", force: { message: "title: max 100 characters" }, text: "Chat names can be up to 100 characters." },
    { typed: "Garden 3", force: { message: "Bad gateway", status: 502 }, text: "Couldn’t rename this chat. Try again." },
  ];
  for (const c of cases) {
    if (c.force) await control(service, "force", { method: "PATCH", path: "/u/api/sessions/:id", status: c.force.status ?? 400, code: "invalid", message: c.force.message });
    await renameTo(page, "Garden ideas", c.typed);
    check(`rename error: ${c.text}`, await shown(page, `[data-toast]:has-text("${c.text}")`));
    check("and the list reloads the old title", await shown(page, row("Garden ideas")));
  }
  await renameTo(page, "Garden ideas", "Garden plans");
  check("a rename shows at once and is saved", (await shown(page, row("Garden plans"))) && (await until(async () => (await stored(service)).some((s) => s.title === "Garden plans"))));
}

async function pinArchiveDelete(page, service, theme) {
  await openMenu(page, "Old taxes");
  await page.click('[role="menuitem"]:has-text("Pin to top")');
  check("pinning moves the chat into Pinned", await shown(page, `[data-group="pinned"] ${row("Old taxes").slice("[data-chat-list] ".length)}`));
  check("and is saved", await until(async () => (await stored(service)).find((s) => s.title === "Old taxes")?.pinned === true));

  await openMenu(page, "Café notes");
  await page.click('[role="menuitem"]:has-text("Archive")');
  check("archiving takes the chat out of the list", await gone(page, row("Café notes")));
  check("with an Undo toast", await shown(page, '[data-toast]:has-text("Chat archived")'));
  await shot(page, `chats-undo-toast-${theme}`);
  check("the service archived it", await until(async () => (await stored(service)).find((s) => s.title === "Café notes")?.archived === true));
  await page.click('[data-toast]:has-text("Chat archived") button:has-text("Undo")');
  check("Undo brings it back", (await shown(page, row("Café notes"))) && (await until(async () => (await stored(service)).find((s) => s.title === "Café notes")?.archived === false)));

  await openMenu(page, "Garden plans");
  await page.click('[role="menuitem"]:has-text("Delete")');
  check("deleting hides the chat", (await gone(page, row("Garden plans"))) && (await shown(page, '[data-toast]:has-text("Chat deleted")')));
  await page.click('[data-toast]:has-text("Chat deleted") button:has-text("Undo")');
  check("Undo restores it", await shown(page, row("Garden plans")));
  await page.waitForTimeout(5_500);
  check("and nothing was deleted", (await stored(service)).some((s) => s.title === "Garden plans"));

  await openMenu(page, "Garden plans");
  await page.click('[role="menuitem"]:has-text("Delete")');
  await gone(page, row("Garden plans"));
  await page.click("body", { position: { x: 700, y: 300 } });
  await page.keyboard.press("Control+z");
  check("Ctrl+Z undoes the latest delete", await shown(page, row("Garden plans")));

  await openMenu(page, "Garden plans");
  await page.click('[role="menuitem"]:has-text("Delete")');
  check("a delete waits for its undo time", await gone(page, row("Garden plans")));
  check("then reaches the service", await until(async () => !(await stored(service)).some((s) => s.title === "Garden plans"), 15_000));
}

/** "Move to workspace…" moves the chat through the service; "Export as PDF" opens its print page. */
async function moveAndExport(page, service) {
  // Before the account has any workspace, the dialog says so and offers to make one.
  await openMenu(page, "Trip to Lisbon");
  await page.click('[role="menuitem"]:has-text("Move to workspace…")');
  check("with no workspace yet, Move to workspace says so and offers a new one", (await shown(page, "[data-move-empty]")) && (await page.isVisible("[data-move-new]")));
  await page.keyboard.press("Escape");
  await gone(page, "[data-move-dialog]");
  const { workspace } = await control(service, "workspaces", { create: { name: "Garden club", emoji: "🌱", color: "#1db46f" } });
  const id = await page.getAttribute(row("Trip to Lisbon"), "data-chat-row");
  await openMenu(page, "Trip to Lisbon");
  check("the row menu in its order", JSON.stringify(await page.$$eval('[role="menu"] [role="menuitem"]', (m) => m.map((i) => i.textContent.trim()))) === JSON.stringify(["Rename", "Pin to top", "Move to workspace…", "Export as PDF", "Archive", "Delete"]));
  await page.click('[role="menuitem"]:has-text("Move to workspace…")');
  check("Move to workspace lists the workspaces", await shown(page, `[data-move-dialog] [data-move-to="${workspace.id}"]:has-text("Garden club")`));
  await shot(page, "chats-move-light");
  await page.click(`[data-move-to="${workspace.id}"]`);
  check("the move is said", await shown(page, '[data-toast]:has-text("Added to Garden club")'));
  check("and reaches the service", await until(async () => (await control(service, "workspaces", {})).sessions[id] === workspace.id));

  await openMenu(page, "Trip to Lisbon");
  await page.click('[role="menuitem"]:has-text("Export as PDF")');
  check("Export as PDF opens the chat's print page", await until(async () => { const u = new URL(page.url()); return u.pathname === `/app/learn/print/chat/${id}` && u.search === "?print=1"; }), page.url());
}

/** Cmd or Ctrl+K takes the composer; Cmd or Ctrl+Shift+O starts a new chat there. */
async function keys(page) {
  const composerFocused = () => page.evaluate(() => document.activeElement?.matches("[data-composer] textarea") === true);
  await page.click("[data-chat-list]");
  await page.keyboard.press("Control+k");
  check("Ctrl+K focuses the composer", await until(composerFocused));
  await page.click("[data-chat-list]");
  await page.keyboard.press("Control+Shift+O");
  check("Ctrl+Shift+O starts a new chat with the composer ready", (await until(async () => new URL(page.url()).search === "" && new URL(page.url()).pathname === "/app")) && (await until(composerFocused)), page.url());
}

async function deleteOnClose(browser, base, service) {
  const [chat] = (await control(service, "chats", { chats: [{ title: "Closing soon", hoursAgo: 0 }] })).chats;
  const { context, page } = await openWebHost(browser, service);
  check("signed in again", await signInByPassword(page, base));
  await shown(page, row("Closing soon"));
  await openMenu(page, "Closing soon");
  await page.click('[role="menuitem"]:has-text("Delete")');
  await gone(page, row("Closing soon"));
  await page.close({ runBeforeUnload: true });
  check("closing the page within the undo time still deletes", await until(async () => !(await stored(service)).some((s) => s.id === chat.id), 15_000));
  await context.close();
}

/** The dark theme's screenshots of the same parts (the checks ran in the light one). */
async function darkShots(browser, base, service) {
  const { context, page } = await openWebHost(browser, service, { theme: "dark" });
  check("signed in (dark)", await signInByPassword(page, base));
  await shown(page, row("Trip to Lisbon"));
  await shot(page, "chats-list-dark");
  await search(page).fill("pastel");
  await shown(page, '[data-group="messages"] mark');
  await shot(page, "chats-search-dark");
  await search(page).fill("");
  await openMenu(page, "Trip to Lisbon");
  await shot(page, "chats-row-menu-dark");
  await page.click('[role="menuitem"]:has-text("Rename")');
  await shown(page, "[data-rename]");
  await shot(page, "chats-rename-dark");
  await page.keyboard.press("Escape");
  await openMenu(page, "Trip to Lisbon");
  await page.click('[role="menuitem"]:has-text("Archive")');
  await shown(page, '[data-toast]:has-text("Chat archived")');
  await shot(page, "chats-undo-toast-dark");
  await page.click('[data-toast]:has-text("Chat archived") button:has-text("Undo")');
  await openMenu(page, "Café notes");
  await page.click('[role="menuitem"]:has-text("Move to workspace…")');
  await shown(page, "[data-move-dialog]");
  await shot(page, "chats-move-dark");
  await page.keyboard.press("Escape");
  await page.click(row("Long chat"));
  await until(async () => (await rowsIn(page)) === 60);
  await earlierUntilAFailedRead(page, service);
  await wheelToTop(page);
  await shot(page, "chats-load-earlier-dark");
  await context.close();
}

const rowsIn = (page) => page.$$eval("[data-chat-page] [data-row]", (r) => r.length);
const EARLIER = '[data-earlier="more"] button:has-text("Load earlier messages")';
// A click where the button is: scrolling it into view would bring the top near, which loads by itself.
const clickInPlace = (page, selector) => page.$eval(selector, (b) => b.click());
/** Up to the top as a person scrolls: the thread stops following its bottom. */
async function wheelToTop(page) {
  await page.hover('[data-testid="scroller"]');
  await page.mouse.wheel(0, -1_000_000);
  await until(() => page.$eval('[data-testid="scroller"]', (el) => el.scrollTop === 0));
}

/** The long chat open with all its loaded rows shown and the read of the page before failed. */
async function earlierUntilAFailedRead(page, service) {
  // The 200 loaded messages are 100 turns: 30 show, seven steps of 10 more show them all.
  for (let shows = await rowsIn(page); shows < 200; shows += 20) {
    await clickInPlace(page, EARLIER);
    await until(async () => (await rowsIn(page)) === shows + 20);
  }
  await control(service, "force", { method: "GET", path: "/u/api/sessions/:id/messages", status: 503, message: "Unavailable" });
  await clickInPlace(page, EARLIER);
  return shown(page, '[data-earlier="failed"]:has-text("Couldn’t load earlier messages. Try again.")');
}

/**
 * A long chat opens with its last 30 turns of the latest page; "Load earlier messages" shows 10
 * more of them at a time and, once all show, reads the page before from the service.
 */
async function loadEarlier(page, service) {
  const messages = Array.from({ length: 260 }, (_, i) => `Long message ${i}`);
  const [chat] = (await control(service, "chats", { chats: [{ title: "Long chat", hoursAgo: 0, messages }] })).chats;
  await page.goto(new URL(`/app?s=${chat.id}`, page.url()).href);
  check("a long chat opens with its latest messages", await shown(page, `[data-chat-page][data-chat="${chat.id}"] >> text=Long message 259`));
  check("its last 30 turns", await until(async () => (await rowsIn(page)) === 60), String(await rowsIn(page)));
  await clickInPlace(page, EARLIER);
  check("Load earlier messages shows 10 more turns", await until(async () => (await rowsIn(page)) === 80), String(await rowsIn(page)));
  check("a failed read of the page before says so", await earlierUntilAFailedRead(page, service));
  await wheelToTop(page);
  await shot(page, "chats-load-earlier-light");
  for (let i = 0; i < 4 && (await page.$("[data-earlier] button")); i++) {
    const before = await rowsIn(page);
    await clickInPlace(page, "[data-earlier] button");
    await until(async () => (await rowsIn(page)) > before || !(await page.$("[data-earlier]")));
  }
  check("trying again reads it, until the service has no more", (await gone(page, "[data-earlier]")) && (await rowsIn(page)) === 260, String(await rowsIn(page)));
  // Rows far from the view draw when they come near: scroll to the top to see the first one.
  await page.$eval('[data-testid="scroller"]', (el) => (el.scrollTop = 0));
  check("the earliest messages came in above", await shown(page, "text=Long message 0"));
}

/** Opening while the instance wakes says so over the skeleton; a refused opening offers Try again. */
async function openingStates(page, service) {
  const [chat] = (await control(service, "chats", { chats: [{ title: "Waking chat", hoursAgo: 0, messages: ["Good morning", "Morning!"] }] })).chats;
  await control(service, "force", { method: "GET", path: "/u/api/sessions/:id/messages", status: 503, code: "instance_asleep", message: "Asleep" });
  await page.goto(new URL(`/app?s=${chat.id}`, page.url()).href);
  check("opening while the instance wakes says Waking Quarn…", await shown(page, '[data-opening="waking"]:has-text("Waking Quarn…")'));
  await shot(page, "chats-opening-waking-light");
  check("and shows the chat once it answers", await shown(page, "text=Good morning"));
  await page.click('[data-frame="app"] aside button:has-text("New chat")');
  await control(service, "force", { method: "GET", path: "/u/api/sessions/:id/messages", status: 403, message: "This chat isn’t yours." });
  await page.click(row("Waking chat"));
  check("a refused opening shows the error with Try again", await shown(page, '[data-opening="failed"]:has-text("This chat isn’t yours.") button:has-text("Try again")'));
  await shot(page, "chats-opening-failed-light");
  await page.click('[data-opening="failed"] button:has-text("Try again")');
  check("Try again reads it", await shown(page, "text=Good morning"));
}

async function run(base, browser, service) {
  await seed(service);
  const { context, page } = await openWebHost(browser, service);
  check("signed in", await signInByPassword(page, base));
  await groupsSearchAndView(page, "light");
  await rename(page, service, "light");
  await pinArchiveDelete(page, service, "light");
  await loadEarlier(page, service);
  await openingStates(page, service);
  await keys(page);
  await moveAndExport(page, service);
  await context.close();
  if (SHOTS) await darkShots(browser, base, service);
  await deleteOnClose(browser, base, service);
}

process.exitCode = await runPageTest({ name: "chats", page: "conversation/chat/e2e/chat.html", spa: true, service: true, run });
