#!/usr/bin/env node
/* global process, URL, window, document, CustomEvent */
// Browser test of the window's notices (app/e2e/frame.html, with the desktop stand-in) against
// the local service, in Debian's Chromium: the helper's "connect" and "connected" notices, the
// keyring notice and several at once, on the chat page and on the sign-in page, at the main
// window's default size and at the narrowest a chat window allows. Every control they might lie
// over must stay the one a click at its centre reaches, inside the window; the "connected" notice
// goes by itself. With QUARN_SHOTS=<folder> it saves the chat with each notice, light and dark.

import { DEMO, THEMES, check, firstRunSeen, gone, openConfigured, runPageTest, shot, shown, signedInConfig } from "../../e2e/browser-test.mjs";

const PAGE = "app/e2e/frame.html";
const SIZES = { wide: { width: 1100, height: 760 }, narrow: { width: 560, height: 420 } };

const UNPAIRED = { reachable: false, paired: false, helper: "unpaired" };
const PAIRED = { reachable: true, paired: true, approver: "ready", helper: "running", deviceId: "dev-1", link: { state: "connected" } };

// What each case shows: the desktop's answers, and what the page is told after it loads.
const CASES = [
  { name: "connect", desktop: { computerState: UNPAIRED }, notices: ['[data-need="connect"]'] },
  {
    name: "connected",
    desktop: { computerState: PAIRED },
    pairing: [{ state: "starting" }, { state: "done", approvedBy: "ada@example.com" }],
    notices: ['[data-need="connected"]'],
  },
  { name: "keyring", desktop: {}, keyring: true, notices: ['[data-notice="keyring-missing"]'] },
  {
    name: "several",
    desktop: { computerState: UNPAIRED },
    keyring: true,
    update: "9.9.9",
    notices: ['[data-need="connect"]', '[data-notice="keyring-missing"]', '[data-notice="update"]'],
  },
];

/**
 * The controls of `selector` that a click at their centre does not reach, or that lie outside the
 * window; with `scroll`, each is first scrolled into view as far as its scrolling boxes allow.
 */
const covered = (page, selector, scroll = false) =>
  page.evaluate(([sel, scroll]) => {
    const out = [];
    for (const el of document.querySelectorAll(sel)) {
      if (scroll) el.scrollIntoView({ block: "nearest", inline: "nearest" });
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0) continue;
      const x = r.left + r.width / 2;
      const y = r.top + r.height / 2;
      const name = el.getAttribute("aria-label") || el.textContent.trim().slice(0, 30) || el.tagName;
      if (x < 0 || y < 0 || x > window.innerWidth || y > window.innerHeight) out.push(`${name} (off screen)`);
      else {
        const top = document.elementFromPoint(x, y);
        if (!top || !(el === top || el.contains(top))) out.push(`${name} (under ${top?.closest("[data-notice]") ? "a notice" : top?.tagName})`);
      }
    }
    return out;
  }, [selector, scroll]);

/** Tells the page what the desktop would: a pairing's steps, the keyring is missing, an update is ready. */
async function announce(page, c) {
  for (const status of c.pairing ?? []) await page.evaluate((s) => window.__e2eDesktop.emit("pairing", s), status);
  if (c.keyring) await page.evaluate(() => window.dispatchEvent(new CustomEvent("quarn:keyring-unavailable", { detail: "There is no keyring" })));
  if (c.update) await page.evaluate((v) => window.__e2eDesktop.emit("update-available", v), c.update);
}

async function chat(browser, base, service, c, size, theme) {
  const signedIn = await signedInConfig(service);
  const config = { ...signedIn, nodeBundled: true, ...c.desktop };
  // A paired computer is one the account lists: the device of this sign-in.
  if (c.desktop.computerState?.paired)
    config.computerState = { ...c.desktop.computerState, deviceId: JSON.parse(Object.values(signedIn.secrets)[0]).deviceId };
  const { context, page } = await openConfigured(browser, base, "/app", config, { viewport: SIZES[size], theme });
  const what = `${c.name}, ${size}, ${theme}`;
  await shown(page, "[data-chat-page] [data-composer] textarea");
  await announce(page, c);
  let all = true;
  for (const n of c.notices) all = (await shown(page, n, 20_000)) && all;
  check(`chat (${what}): the notices show`, all);
  const hidden = await covered(page, "[data-chat-page] [data-composer] button, [data-chat-page] [data-composer] textarea");
  check(`chat (${what}): the composer's text field and buttons are on top at their centres`, hidden.length === 0, hidden.join(", "));
  const outside = await covered(page, "[data-notice] button", true);
  check(`chat (${what}): the notices' own buttons are in the window`, outside.length === 0, outside.join(", "));
  await shot(page, `notices-chat-${c.name}-${size}-${theme}`);
  if (c.name === "connected" && size === "wide" && theme === "light")
    check("the connected notice goes by itself", await gone(page, '[data-need="connected"]', 20_000));
  await context.close();
}

async function signIn(browser, base, service, c, size) {
  const config = { apiUrl: service.apiUrl, edgeUrl: service.edgeUrl, nodeBundled: true, ...c.desktop };
  const { context, page } = await openConfigured(browser, base, "/signin", config, { viewport: SIZES[size] });
  await shown(page, "#auth-email");
  await announce(page, c);
  // The helper's notices wait for a signed-in user; the others show on the sign-in page too.
  const here = c.notices.filter((n) => !n.includes("data-need"));
  let all = true;
  for (const n of here) all = (await shown(page, n, 20_000)) && all;
  check(`sign-in (${c.name}, ${size}): the notices show`, all);
  const hidden = await covered(page, '[data-frame="sign-in"] main a, [data-frame="sign-in"] main button, [data-frame="sign-in"] main input', true);
  check(`sign-in (${c.name}, ${size}): its links, buttons and fields are on top at their centres`, hidden.length === 0, hidden.join(", "));
  await shot(page, `notices-signin-${c.name}-${size}`);
  await context.close();
}

/** A notice raised on the sign-in page stays with the window into the app after signing in. */
async function staysAfterSignIn(browser, base, service) {
  const config = { apiUrl: service.apiUrl, edgeUrl: service.edgeUrl };
  const { context, page } = await openConfigured(browser, base, "/signin?next=/app/settings", config, { viewport: SIZES.wide });
  await shown(page, "#auth-email");
  await announce(page, { keyring: true });
  await shown(page, '[data-notice="keyring-missing"]');
  await page.fill("#auth-email", DEMO.email);
  await page.fill("#auth-password", DEMO.password);
  await page.click('button[type="submit"]');
  await shown(page, '[data-frame="app"] [data-page="settings"]');
  check("the keyring notice is still shown after signing in", await page.isVisible('[data-frame="app"] [data-notice="keyring-missing"]'));
  await context.close();
}

process.exitCode = await runPageTest({
  name: "notices",
  page: PAGE,
  mode: "test",
  fallback: true,
  service: true,
  run: async (url, browser, service) => {
    const base = new URL(url).origin;
    await firstRunSeen(service);
    await staysAfterSignIn(browser, base, service);
    for (const c of CASES)
      for (const size of Object.keys(SIZES)) {
        for (const theme of THEMES) await chat(browser, base, service, c, size, theme);
        if (c.keyring) await signIn(browser, base, service, c, size);
      }
  },
});
