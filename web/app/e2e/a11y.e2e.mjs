#!/usr/bin/env node
/* global process, console, document, getComputedStyle, fetch, URL */
// Browser suite of the main road as a keyboard and screen-reader user meets it, in the app as it
// boots in a browser page against the local service: axe-core over sign-in, the first run, a chat
// with a reply, an approval, the chat list with its menu open and payments, light and dark, wide
// and 480 px, failing on a serious or critical finding; the road walked by keys alone (sign in, the
// first run, send, an approval answered, a chat renamed and archived and its Undo pressed from the
// toast and by Ctrl+Z, the sidebar dialog closed) with the focus checked after each step; and what the live regions say (an approval that waits,
// a finished reply). With QUARN_SHOTS=<folder> it saves screenshots of the focused states.

import { DEMO, SHOTS, axe, chatIdle, check, checkIdle, control, drawnInFull, eventually, openWebHost, runPageTest, shot, shown } from "../../e2e/browser-test.mjs";

const WIDE = { width: 1100, height: 760 };
const NARROW = { width: 480, height: 760 };
const VIEWS = [
  ["light", WIDE],
  ["dark", WIDE],
  ["light", NARROW],
  ["dark", NARROW],
];

const COMPOSER = "[data-composer] textarea";
const said = (page, which) => page.textContent(`[data-announce="${which}"]`).then((t) => (t ?? "").trim());

/** What holds the focus: tag, name and the data attributes the checks use. */
const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return { tag: "body" };
    return {
      tag: el.tagName.toLowerCase(),
      id: el.id,
      name: (el.getAttribute("aria-label") || el.textContent || "").trim().slice(0, 60),
      composer: el.matches("[data-composer] textarea"),
      row: el.closest("li[data-chat-row]")?.getAttribute("data-chat-row") ?? null,
      // A focus ring the eye can find: an outline, or the composer's box drawing one around it.
      ring: (() => {
        const own = getComputedStyle(el);
        if (own.outlineStyle !== "none" && parseFloat(own.outlineWidth) >= 2) return own.outlineColor;
        const box = el.closest("[data-composer]")?.querySelector(":scope > div:has(textarea)");
        return box ? getComputedStyle(box).borderColor : null;
      })(),
    };
  });

/** `also`: more to print on a failure beside where the focus is. */
async function checkFocus(page, what, test, also = null) {
  const f = await focused(page);
  check(`${what}`, test(f), JSON.stringify(also ? { now: f, ...also } : f));
}

async function noFindings(page, what) {
  const found = await axe(page);
  check(`axe: nothing serious on ${what}`, found.length === 0, found.join("; "));
}

async function send(page, text) {
  await page.focus(COMPOSER);
  await page.keyboard.type(text);
  await page.keyboard.press("Enter");
}

/** An account through the sign-in form, by keys (the demo account unless given). */
async function signInByKeys(page, base, account = DEMO) {
  await page.goto(base + "/signin");
  await page.waitForSelector("#auth-email");
  await page.focus("#auth-email");
  await page.keyboard.type(account.email);
  check("Tab reaches the password", await tabTo(page, (f) => f.id === "auth-password"));
  await page.keyboard.type(account.password);
  await page.keyboard.press("Enter");
  return page.waitForURL((u) => u.pathname === "/app", { timeout: 30_000 }).then(() => true, () => false);
}

/** A new account, without chats, so that its first sign-in meets the first run. */
async function newAccount(service, name) {
  const account = { email: `${name}@example.com`, password: DEMO.password };
  const res = await fetch(`${service.apiUrl}/v1/auth/signup`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ ...account, device: { name: "e2e", platform: "linux", publicKey: "A".repeat(43) } }),
  });
  if (!res.ok) throw new Error(`signing up ${account.email}: ${res.status}`);
  return account;
}

/** axe over every page of the road in one theme and width. */
async function pages(browser, base, service, theme, viewport) {
  const view = `${theme}, ${viewport.width} px`;
  const account = await newAccount(service, `a11y-${theme}-${viewport.width}`);
  const { context, page } = await openWebHost(browser, service, { theme, viewport });
  await page.goto(base + "/signin");
  await page.waitForSelector("#auth-email");
  await noFindings(page, `sign-in (${view})`);
  check(`the sign-in window is named after its page (${view})`, (await page.title()) === "Sign in to Quarn – Quarn AI", await page.title());

  check(`signed in (${view})`, await signInByKeys(page, base, account));
  check(`the first run shows (${view})`, await shown(page, '[data-first-run="interests"]'));
  await noFindings(page, `the first run (${view})`);
  await page.click('[data-first-run] button:has-text("Skip")');
  await shown(page, '[data-empty-chat="starters"]');

  await send(page, "Hello there, how are you");
  // The reply's words fade in (axe takes the fades to their end) once the last of them is drawn.
  check(`the reply is drawn in full (${view})`, await chatIdle(page));
  await noFindings(page, `a chat with a reply (${view})`);
  check(`the window is named after the chat (${view})`, (await page.title()).endsWith("– Quarn AI") && !(await page.title()).startsWith("Quarn AI"), await page.title());

  await page.goto(base + "/app");
  await page.waitForSelector(COMPOSER);
  await send(page, "Please approve this command");
  await shown(page, "[data-testid=approval-card]");
  check(`the approval is drawn in full (${view})`, await drawnInFull(page));
  await noFindings(page, `an approval (${view})`);
  await shot(page, `a11y-approval-${theme}-${viewport.width}`);

  if (viewport.width < 768) {
    check(`below 768 px the chat page offers the sidebar (${view})`, await shown(page, "[data-chat-header] [data-sidebar-toggle]", 5_000));
    await page.click("[data-chat-header] [data-sidebar-toggle]");
  }
  await shown(page, "[data-chat-list] li[data-chat-row]");
  await page.click("[data-chat-list] li[data-chat-row] [data-chat-more]");
  await shown(page, '[role="menu"]');
  await noFindings(page, `the chat list and its menu (${view})`);
  await shot(page, `a11y-chat-menu-${theme}-${viewport.width}`);
  await page.keyboard.press("Escape");

  await page.goto(base + "/app/payments");
  await shown(page, '[data-page="payments"], main h1');
  // Its sections loaded: no placeholder rows left.
  await page.waitForFunction(() => !document.querySelector('main [class*="skeleton"]'), null, { timeout: 60_000, polling: 100 });
  await noFindings(page, `payments (${view})`);
  check(`the payments window is named after its page (${view})`, (await page.title()).startsWith("Payments"), await page.title());
  await context.close();
}

/** The road by keys alone, wide and light, with the focus checked after each step. */
async function keyboardRoad(browser, base, service) {
  await control(service, "firstrun", { settings: { onboarding: { seenAt: null, interests: [] } } });
  const { context, page } = await openWebHost(browser, service, { viewport: WIDE });
  check("signed in by keys", await signInByKeys(page, base));
  await shown(page, '[data-first-run="interests"]');

  // The first run: an interest, Continue (its next step takes the focus), then Done.
  await page.focus('[data-interest="email"]');
  await page.keyboard.press("Enter");
  const steps = await tabTo(page, (f) => f.name === "Continue");
  check("Continue is in reach of Tab", steps);
  await page.keyboard.press("Enter");
  if (await shown(page, '[data-first-run="connect"]', 5_000)) {
    await checkFocus(page, "the first run's next step takes the focus", (f) => f.tag === "h1");
    await tabTo(page, (f) => f.name === "Done");
    await page.keyboard.press("Enter");
  }
  await shown(page, '[data-empty-chat="starters"]');
  await eventually(async () => (await focused(page)).composer === true, 3_000);
  await checkFocus(page, "after the first run the composer has the focus, with a ring", (f) => f.composer && f.ring !== null);

  // A chat of earlier (the list reads it again after the reply), for the row that follows an archived one.
  await control(service, "chats", { chats: [{ title: "Garden ideas", hoursAgo: 2 }] });
  // Send and hear the reply end.
  await page.keyboard.type("Hello there, how are you");
  await page.keyboard.press("Enter");
  await chatIdle(page);
  check("a finished reply is announced", await eventually(async () => (await said(page, "reply")) === "Quarn’s reply is finished", 5_000), await said(page, "reply"));
  await checkFocus(page, "and the composer keeps the focus", (f) => f.composer);

  // An approval: announced at once, outside any busy region, answered by keys.
  await page.keyboard.type("Please approve this command");
  await page.keyboard.press("Enter");
  check("an approval that waits is announced", await eventually(async () => (await said(page, "approval")).startsWith("Quarn needs your OK: "), 30_000), await said(page, "approval"));
  check("its card sits in no busy region", await page.$eval("[data-testid=approval-card]", (c) => c.closest('[aria-busy="true"]') === null));
  await checkFocus(page, "the composer keeps the focus while it waits", (f) => f.composer);
  check("Shift+Tab reaches the card's Allow", await tabTo(page, (f) => f.name === "Allow once", true));
  await checkFocus(page, "the focused button draws a ring", (f) => f.ring !== null);
  if (await page.$("[data-testid=approval-card] input[type=checkbox]")) {
    const wider = (await page.textContent("[data-testid=approval-card] label")).trim();
    await tabTo(page, (f) => f.tag === "input", true);
    await page.keyboard.press("Space");
    await tabTo(page, (f) => f.name === wider);
    await checkFocus(page, "with the wider answer ticked the button says it", (f) => f.name === wider);
    await tabTo(page, (f) => f.tag === "input", true);
    await page.keyboard.press("Space");
    await tabTo(page, (f) => f.name === "Allow once");
  }
  await page.keyboard.press("Enter");
  await checkFocus(page, "answered, the focus goes to the composer", (f) => f.composer);
  check("the run goes on", await chatIdle(page));
  await shot(page, "a11y-answered-light");
  // The live regions and the focus ring add no work to a settled chat. What the run's end sets off
  // (the chat's title, the list read again) and the answer's note fading come within this pause.
  await page.waitForTimeout(3_000);
  await checkIdle(context, page, "answered chat");

  // Rename the chat in the list: Enter and Escape both hand the focus to the chat's link.
  const id = new URL(page.url()).searchParams.get("s");
  const row = `[data-chat-list] li[data-chat-row="${id}"]`;
  for (const [key, what] of [
    ["Enter", "saved"],
    ["Escape", "cancelled"],
  ]) {
    await page.focus(`${row} [data-chat-more]`);
    await page.keyboard.press("Enter");
    await shown(page, '[role="menu"]');
    await menuItem(page, "Rename");
    await shown(page, `${row} [data-rename]`);
    await page.keyboard.type(`Keys only ${what}`);
    await page.keyboard.press(key);
    await checkFocus(page, `a rename ${what} by ${key} puts the focus on the chat's link`, (f) => f.tag === "a" && f.row === id);
  }
  check("the saved name stands", (await page.textContent(row))?.includes("Keys only saved"));

  // Archive by keys: the focus goes to the next row. Its Undo, reached by Tab, waits while it has
  // the focus and gives the focus back; a second time Ctrl+Z presses it from the list.
  const next = await page.$eval(row, (li) => {
    const rows = [...document.querySelectorAll("[data-chat-list] li[data-chat-row]")];
    const at = rows.indexOf(li);
    return (rows[at + 1] ?? rows[at - 1])?.getAttribute("data-chat-row") ?? null;
  });
  const restored = () => eventually(async () => (await control(service, "chats", { list: true })).all.some((c) => c.id === id && !c.archived), 10_000);
  const archive = async () => {
    await shown(page, `${row} [data-chat-more]`);
    await page.focus(`${row} [data-chat-more]`);
    await page.keyboard.press("Enter");
    await menuItem(page, "Archive");
    await eventually(async () => (await focused(page)).row === next, 3_000);
    await checkFocus(page, "archived, the focus is on the next row", (f) => f.row === next);
    check("the Undo toast shows", await shown(page, '[data-toast] button:has-text("Undo")', 5_000));
  };
  await archive();
  let before = null;
  check("Tab reaches the toast's Undo", await tabTo(page, (f) => (f.name === "Undo" ? true : ((before = f), false)), false, 80));
  await page.waitForTimeout(6_000);
  check("the toast waits while its Undo has the focus", (await page.$('[data-toast] button:has-text("Undo")')) !== null);
  await page.keyboard.press("Enter");
  check("Enter on Undo brings the chat back", await restored());
  // The service can hear the undo before the page's next frame, where the focus goes back.
  await eventually(async () => (await focused(page)).tag !== "body", 3_000);
  await checkFocus(page, "and the focus goes back to the control it came from", (f) => f.tag === before?.tag && f.name === before?.name, { before });
  await archive();
  await page.keyboard.press("Control+z");
  check("Ctrl+Z undoes the archive", await restored());
  await checkFocus(page, "and the focus stays on the list", (f) => f.row !== null);

  await context.close();
}

/** The sidebar's dialog below 768 px: named, opened and closed by keys, the focus back on its button. */
async function narrowSidebar(browser, base, service, viewport) {
  const { context, page } = await openWebHost(browser, service, { viewport });
  await signInByKeys(page, base);
  await shown(page, "[data-chat-header] [data-sidebar-toggle]");
  await page.focus("[data-chat-header] [data-sidebar-toggle]");
  await page.keyboard.press("Enter");
  check(`the sidebar opens as a named dialog (${viewport.width} px)`, await shown(page, 'dialog[open][aria-label="Sidebar"] [data-sidebar-overlay]'));
  await shot(page, `a11y-sidebar-${viewport.width}`);
  await page.keyboard.press("Escape");
  await eventually(async () => (await page.$("dialog[open] [data-sidebar-overlay]")) === null, 3_000);
  await checkFocus(page, "Escape closes it and the focus is back on its button", (f) => f.name === "Show sidebar");
  await context.close();
}

/** Presses Tab (or Shift+Tab) until `test` holds for the focus, at most `most` times. */
async function tabTo(page, test, back = false, most = 40) {
  for (let i = 0; i < most; i++) {
    if (test(await focused(page))) return true;
    await page.keyboard.press(back ? "Shift+Tab" : "Tab");
  }
  return test(await focused(page));
}

/** Arrow keys through an open menu to the item, then Enter. */
async function menuItem(page, label) {
  await shown(page, '[role="menu"]');
  for (let i = 0; i < 12 && (await focused(page)).name !== label; i++) await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Enter");
}

async function run(base, browser, service) {
  await control(service, "agent-settings", { slowMs: 20 });
  await keyboardRoad(browser, base, service);
  for (const width of [480, 700]) await narrowSidebar(browser, base, service, { ...NARROW, width });
  for (const [theme, viewport] of VIEWS) await pages(browser, base, service, theme, viewport);
  if (SHOTS) console.log(`screenshots in ${SHOTS}`);
}

process.exitCode = await runPageTest({ name: "a11y", page: "conversation/chat/e2e/chat.html", spa: true, service: true, run });
