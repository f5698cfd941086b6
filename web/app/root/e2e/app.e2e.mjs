#!/usr/bin/env node
/* global process, URL, window, document, fetch */
// Browser test of the signed-in frame: the real boot of the main window (app/e2e/frame.html,
// with the desktop stand-in) against the local service, in Debian's Chromium. It signs in through
// the sign-in page, checks the frame with the user's name and the theme switch, confirms a
// pairing code from the address, follows a computer's live presence, shows the reconnecting
// banner while the socket is refused, opens the narrow screen's sidebar overlay, signs out,
// retries a failed account load from the error screen, and leaves a signed-in window idle: only
// the app's own periodic reads may wake it, and nothing may move once the figure's runs end.
// With QUARN_SHOTS=<folder> it saves screenshots of the frame, wide and narrow, light and dark.

import { DEMO, SHOTS, THEMES, TOKENS_SECRET, chatIdle, check, control, gone, openConfigured, runPageTest, shot, shown, signedInConfig, signedInSecrets } from "../../../e2e/browser-test.mjs";

const PAGE = "app/e2e/frame.html";
const WIDE = { width: 1180, height: 760 };
const NARROW = { width: 600, height: 760 };

const open = (browser, base, path, config, options = {}) => openConfigured(browser, base, path, config, { viewport: WIDE, ...options });

const where = (page) => new URL(page.url()).pathname + new URL(page.url()).search;

async function api(service, path, body) {
  const res = await fetch(service.apiUrl + path, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) });
  return res.json();
}

async function signInAndFrame(browser, base, service) {
  const config = { apiUrl: service.apiUrl, edgeUrl: service.edgeUrl };
  const { context, page } = await open(browser, base, "/app/tasks", config);
  check("signed out, the app sends the window to sign-in keeping the place", await page.waitForURL((u) => u.pathname === "/signin" && u.searchParams.get("next") === "/app/tasks").then(() => true, () => false), where(page));
  await shown(page, "#auth-email");
  await page.fill("#auth-email", DEMO.email);
  await page.fill("#auth-password", DEMO.password);
  await page.click('button[type="submit"]');
  check("signing in lands on the page it came from, in the frame", (await shown(page, '[data-frame="app"] [data-page="tasks"]')) && where(page) === "/app/tasks", where(page));
  check("the rail marks Tasks", (await page.getAttribute('[data-rail="tasks"]', "aria-current")) === "page");
  // A page with no list of its own shows the chats in the sidebar; its rows open them.
  check("the sidebar of the tasks page lists the chats", await shown(page, `aside[data-panel="chats"] [data-chat-list] li[data-chat-row]:has-text("${service.chatTitle}")`));
  await page.click(`aside[data-panel="chats"] [data-chat-list] li[data-chat-row]:has-text("${service.chatTitle}") a`);
  check("a row opens its chat", (await shown(page, '[data-page="chat"]')) && new URL(page.url()).searchParams.get("s") === service.chatId, where(page));
  check("with one chat list in the sidebar", (await page.locator("aside[data-panel] [data-chat-list]").count()) === 1);
  // Each page names the window: the chat by its title, the others by their own name.
  const titled = (title) => page.waitForFunction((t) => document.title === t, title).then(() => true, () => false);
  check("the chat names the window", await titled(`${service.chatTitle} – Quarn AI`), await page.title());
  await page.goBack();
  await shown(page, '[data-page="tasks"]');
  check("the page before names it again", await titled("Tasks – Quarn AI"), await page.title());

  await page.click("[data-account]");
  await shown(page, "[data-account-name]");
  const head = await page.textContent("[data-account-name]");
  check("the account menu names the user", head?.includes("Ada") && head.includes(DEMO.email), head ?? "");
  await shot(page, "app-account-menu-light");
  // The desktop hears each choice, so the window's own menu bar follows it (null: the system's).
  const told = () => page.evaluate(() => window.__e2eDesktop.calls.filter((c) => c.command === "plugin:window|set_theme").map((c) => c.args.value));
  check("the window tells the desktop the system's theme at load", (await told()).length > 0 && (await told()).every((v) => v === null), JSON.stringify(await told()));
  for (const [label, value] of [["Dark", "dark"], ["System", null]]) {
    const before = (await told()).length;
    await page.click(`[role="menuitemradio"]:has-text("${label}")`);
    await page.waitForFunction((n) => window.__e2eDesktop.calls.filter((c) => c.command === "plugin:window|set_theme").length > n, before);
    check(`the theme switch's ${label} reaches the desktop once`, JSON.stringify((await told()).slice(before)) === JSON.stringify([value]), JSON.stringify(await told()));
    if (value) check("the theme switch applies the dark theme", (await page.evaluate(() => document.documentElement.dataset.theme)) === "dark");
  }
  await page.keyboard.press("Escape");
  check("Escape closes the account menu", await gone(page, "[data-account-name]"));

  // The rail's tooltips come after a moment of hover.
  await page.hover('[data-rail="calendar"]');
  check("a rail item shows its tooltip", (await shown(page, '[data-tooltip]:has-text("Calendar")', 3_000)));
  await page.mouse.move(600, 400);

  await page.click('[data-account]');
  await page.click('[role="menuitem"]:has-text("Sign out")');
  check("signing out goes to sign-in", await page.waitForURL((u) => u.pathname === "/signin").then(() => true, () => false), where(page));
  check("and forgets the tokens", (await page.evaluate((k) => window.__e2eDesktop.secrets[k] ?? null, TOKENS_SECRET)) === null);
  await context.close();
}

async function pairingAndPresence(browser, base, service) {
  const config = await signedInConfig(service);
  const { pairingId, code } = await api(service, "/v1/nodes/pair/start", { name: "Ada's desktop", os: "linux" });
  const { context, page } = await open(browser, base, `/app/devices?pair=${code}`, config);
  check("a pairing code in the address asks to allow the computer", await shown(page, 'dialog[open]:has-text("Allow the computer “Ada\'s desktop” (Linux) to use your Quarn AI?")'));
  check("and leaves the address", where(page) === "/app/devices", where(page));
  const focused = await page.evaluate(() => globalThis.document.activeElement?.textContent ?? "");
  check("with Cancel focused, so Enter does not allow it", focused.includes("Cancel"), focused);
  await shot(page, "app-pair-light");
  await page.click('dialog[open] button:has-text("Allow")');
  check("allowing adds it", await shown(page, '[data-toast]:has-text("Ada\'s desktop added")'));
  const { deviceId } = await api(service, "/v1/nodes/pair/poll", { pairingId });

  await page.evaluate(() => window.__e2eDesktop.emit("notice-open", "/app/e2e-devices"));
  const row = `[data-computer="${deviceId}"]`;
  check("the new computer is known, offline", (await shown(page, `${row}[data-online="false"]`)) && (await page.textContent(row))?.endsWith("Offline"));
  await control(service, "device-presence", { deviceId, online: true });
  check("its live presence arrives: online", (await shown(page, `${row}[data-online="true"]`)) && (await page.textContent(row))?.endsWith("Online"));
  await control(service, "device-presence", { deviceId, online: false, at: Date.now() - 3_600_000 });
  await page.waitForTimeout(500);
  check("an older presence event changes nothing", (await page.getAttribute(row, "data-online")) === "true");
  await control(service, "device-presence", { deviceId, online: false });
  check("a newer one takes it offline, with when it was last seen", (await shown(page, `${row}[data-online="false"]`)) && /Offline · last seen/.test((await page.textContent(row)) ?? ""));

  // The socket refused for a while: the banner after 2.5 s, gone once it is back.
  await control(service, "live/refuse", { times: 1000 });
  await control(service, "live/terminate");
  const started = Date.now();
  check("the reconnecting banner shows while the socket stays down", await shown(page, '[data-banner="reconnecting"]'));
  check("but not before 2.5 s", Date.now() - started >= 2_400, `${Date.now() - started} ms`);
  await shot(page, "app-reconnecting-light");
  await control(service, "live/refuse", { times: 0 });
  // The connection may come back on its own first; Retry now only hastens it.
  await page.click('[data-banner="reconnecting"] button', { timeout: 2_000 }).catch(() => {});
  check("once the socket is back the banner goes", await gone(page, '[data-banner="reconnecting"]', 30_000));
  await context.close();
}

async function narrow(browser, base, service) {
  const secrets = await signedInSecrets(service);
  for (const theme of THEMES) {
    const config = { apiUrl: service.apiUrl, edgeUrl: service.edgeUrl, secrets };
    const { context, page } = await open(browser, base, "/app/calendar", config, { theme, viewport: NARROW });
    check(`narrow (${theme}): no sidebar column, a page bar instead`, (await shown(page, "[data-page-bar]")) && (await page.$("aside[data-panel]:not([data-sidebar-overlay])")) === null);
    await shot(page, `app-narrow-${theme}`);
    await page.click("[data-page-bar] [data-sidebar-toggle]");
    check(`narrow (${theme}): the sidebar opens as an overlay, with the chats`, await shown(page, `dialog[open] [data-sidebar-overlay] li[data-chat-row="${service.chatId}"]`));
    await shot(page, `app-narrow-sidebar-${theme}`);
    await page.keyboard.press("Escape");
    check(`narrow (${theme}): Escape closes it`, await gone(page, "dialog[open] [data-sidebar-overlay]"));
    await page.click("[data-page-bar] [data-sidebar-toggle]");
    await shown(page, "dialog[open] [data-sidebar-overlay]");
    await page.evaluate(() => window.__e2eDesktop.emit("notice-open", "/app/files"));
    check(`narrow (${theme}): a route change closes it`, await gone(page, "dialog[open] [data-sidebar-overlay]"));
    await context.close();

    if (SHOTS) {
      const wide = await open(browser, base, "/app/calendar", config, { theme });
      await shown(wide.page, '[data-frame="app"] [data-page]');
      await shot(wide.page, `app-wide-${theme}`);
      await wide.page.click("[data-sidebar-close]");
      await shown(wide.page, "[data-page-bar]");
      await shot(wide.page, `app-wide-collapsed-${theme}`);
      await wide.context.close();
    }
  }
}

async function loadError(browser, base, service) {
  const secrets = await signedInSecrets(service);
  for (const theme of THEMES) {
    await control(service, "force", { method: "GET", path: "/v1/me", status: 500, message: "Ambrel is busy" });
    const { context, page } = await open(browser, base, "/app/files", { apiUrl: service.apiUrl, edgeUrl: service.edgeUrl, secrets }, { theme });
    check(`a failing account load shows the error screen (${theme})`, await shown(page, '[data-state="error"]:has-text("Can’t open Quarn")'));
    check(`with the service's text under the product's name (${theme})`, (await page.textContent('[data-state="error"]'))?.includes("Quarn is busy"));
    await shot(page, `app-load-error-${theme}`);
    await page.click('[data-state="error"] button:has-text("Retry")');
    check(`Retry loads the account (${theme})`, await shown(page, '[data-frame="app"] [data-page="files"]'));
    await context.close();
  }
}

// Before the page's scripts: counts what wakes the page, each timer's firings by its delay and
// every animation frame.
function watchWakes() {
  const wakes = (window.__wakes = { timers: {}, frames: 0 });
  const counted = (fn, ms) => (...args) => {
    const key = String(Math.round(ms ?? 0));
    wakes.timers[key] = (wakes.timers[key] ?? 0) + 1;
    return fn(...args);
  };
  for (const name of ["setTimeout", "setInterval"]) {
    const original = window[name].bind(window);
    window[name] = (fn, ms, ...rest) => original(typeof fn === "function" ? counted(fn, ms) : fn, ms, ...rest);
  }
  const frame = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (fn) => frame((t) => (wakes.frames++, fn(t)));
}

// Pending class invitations show in the frame's banner; Review opens the dialog that joins the
// class (the service holds the answer) or declines it, and the banner goes with the last one.
async function classInvites(browser, base, service) {
  await control(service, "class-invites", { invites: [{ className: "Biology 9", teacher: "Lin Park" }, { className: "Chemistry", role: "ta" }] });
  const config = await signedInConfig(service);
  for (const theme of THEMES) {
    for (const viewport of SHOTS ? [WIDE, { width: 480, height: 760 }] : []) {
      const { context, page } = await open(browser, base, "/app", config, { theme, viewport });
      if (await shown(page, '[data-banner="class-invites"]')) await shot(page, `app-class-invites-${theme}-${viewport.width}`);
      await context.close();
    }
  }
  const { context, page } = await open(browser, base, "/app", config);
  check("two invites show as one line", await shown(page, '[data-banner="class-invites"]:has-text("You have 2 class invites.")'));
  await page.click('[data-banner="class-invites"] button:has-text("Review")');
  check("the dialog names the class and who invited", await shown(page, 'dialog[open]:has-text("Join Biology 9?"):has-text("Lin Park invited you as a student.")'));
  if (SHOTS) await shot(page, "app-class-invite-dialog");
  await page.click('dialog[open] button:has-text("Join class")');
  check("joining toasts", await shown(page, '[data-toast]:has-text("You joined Biology 9")'));
  check("the other invite stays in the banner", await shown(page, '[data-banner="class-invites"]:has-text("You\'re invited to join Chemistry.")'));
  await page.click('[data-banner="class-invites"] button:has-text("Review")');
  check("a teaching assistant's invite says so", await shown(page, 'dialog[open]:has-text("You\'re invited as a teaching assistant.")'));
  await page.click('dialog[open] button:has-text("Decline")');
  check("declining the last one takes the banner away", await gone(page, '[data-banner="class-invites"]'));
  const { invites } = await control(service, "class-invites", {});
  check("the service holds both answers", invites.map((i) => `${i.className}:${i.status}`).join() === "Biology 9:accepted,Chemistry:declined", JSON.stringify(invites));
  await context.close();
}

// A signed-in window left alone: once the figure's first runs end nothing moves, and only the
// app's own periodic reads wake the page (the helper banner every 5 s, the socket's ping every
// 20 s, the devices and the figures every minute), and the same once a reply has finished:
// without a GPU every painted frame costs.
async function idle(browser, base, service) {
  const config = await signedInConfig(service);
  const { context, page } = await open(browser, base, "/app", config, { init: watchWakes });
  const moving = () => page.evaluate(() => document.getAnimations().filter((a) => a.playState === "running").map((a) => a.animationName ?? a.constructor.name));
  // Once nothing moves (and after `quiet` ms for one-off follow-ups), 7 s of what wakes the page.
  const alone = async (when, quiet) => {
    const settled = await page.waitForFunction(() => !document.getAnimations().some((a) => a.playState === "running"), null, { timeout: 20_000, polling: 250 }).then(() => true, () => false);
    check(`idle ${when}: the runs end and nothing else moves`, settled, (await moving()).join());
    await page.waitForTimeout(quiet);
    await page.evaluate(() => Object.assign(window.__wakes, { timers: {}, frames: 0 }));
    await page.waitForTimeout(7_000);
    const wakes = await page.evaluate(() => window.__wakes);
    check(`idle ${when}: no animation frame is asked for`, wakes.frames === 0, JSON.stringify(wakes));
    const early = Object.entries(wakes.timers).filter(([ms]) => Number(ms) < 5_000);
    check(`idle ${when}: no timer fires more often than every 5 s`, early.length === 0, JSON.stringify(wakes.timers));
    check(`idle ${when}: still nothing moves`, (await moving()).length === 0, (await moving()).join());
  };

  check("idle: the empty chat shows with its figure", await shown(page, '[data-frame="app"] [data-chat-page] [data-quarn-mascot]'));
  await alone("on the empty chat", 0);

  // Typing first opens the first run's question; closed, it lets the message through.
  await page.fill("[data-chat-page] [data-composer] textarea", "Hello there");
  if (await shown(page, "[data-first-run-dialog]", 3_000)) await page.keyboard.press("Escape");
  await gone(page, "[data-first-run-dialog]", 3_000);
  await page.fill("[data-chat-page] [data-composer] textarea", "Hello there");
  await page.press("[data-chat-page] [data-composer] textarea", "Enter");
  check("idle: the reply finishes", await chatIdle(page, 30_000));
  // The finish's one-off follow-ups (the changes read again, the devices refreshed) come first.
  await alone("after a reply", 4_000);
  await context.close();
}

process.exitCode = await runPageTest({
  name: "app",
  page: PAGE,
  mode: "test",
  fallback: true,
  service: true,
  run: async (url, browser, service) => {
    const base = new URL(url).origin;
    const [chat] = (await control(service, "chats", { chats: [{ title: "Frame list chat" }] })).chats;
    Object.assign(service, { chatTitle: chat.title, chatId: chat.id });
    await signInAndFrame(browser, base, service);
    await pairingAndPresence(browser, base, service);
    await narrow(browser, base, service);
    await loadError(browser, base, service);
    await classInvites(browser, base, service);
    await idle(browser, base, service);
  },
});
