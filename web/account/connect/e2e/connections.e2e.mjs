#!/usr/bin/env node
/* global process, URL, fetch */
// Browser test of the connections page in a desktop window's real boot, frame and router
// (app/e2e/frame.html) against the local service: the list by group; Slack connected through the
// desktop's opener (the sign-in address opened outside, the live event turning its row
// Connected); a sign-in cancelled at the provider ending quietly; a refused one with Try again;
// Codex by device code, Claude Code by a pasted token; a service this server lacks requested, and
// one whose start says it is not configured moving there; disconnecting with its confirm; the
// connect and access queries; a Shopify store by one tap and by a token when one tap is not set
// up; saved site logins managed; a failed load and its retry. With QUARN_SHOTS=<folder> it saves
// screenshots, light, dark and narrow.

import { SHOTS, THEMES, check, control, eventually, openSignedIn, signIn, runPageTest, shot, shown } from "../../../e2e/browser-test.mjs";

const PAGE = "app/e2e/frame.html";
const ready = (page) => shown(page, '[data-page="connections"][data-state="ready"]');
const toast = (page, text) => shown(page, `[data-toast]:has-text("${text}")`);
const card = (id) => `[data-connector="${id}"]`;
const inGroup = (page, group, id) => shown(page, `[data-group="${group}"] ${card(id)}`);

/** The addresses the page asked the desktop to open in the system's browser. */
const opened = (page) => page.evaluate(() => globalThis.__e2eDesktop.calls.filter((c) => c.command === "open_external").map((c) => String(c.args.url)));

/** Opens the newest sign-in address as the system's browser would, with any extra query. */
async function signInOutside(page, before, extra = "") {
  let url = "";
  await eventually(async () => {
    const urls = await opened(page);
    url = urls.length > before ? urls[urls.length - 1] : "";
    return url !== "";
  });
  const res = await fetch(url + extra);
  return { url, status: res.status };
}

async function slack(page) {
  check("Slack is offered under Available", await inGroup(page, "available", "slack"));
  check("services this server lacks are under their own group", await inGroup(page, "later", "trello"));
  const before = (await opened(page)).length;
  await page.click(`${card("slack")} [data-connect]`);
  check("Connect on Slack shows its waiting dialog", await shown(page, 'dialog[open]:has-text("Connecting Slack…") [data-flow="oauth"][data-flow-state="waiting"]'));
  const { url, status } = await signInOutside(page, before);
  check("the sign-in opened in the system's browser through the desktop", url.includes("/v1/connections/slack/authorize") && status === 200, url);
  check("the window never says a popup was blocked", (await page.locator('text="Your browser blocked the popup."').count()) === 0);
  check("the page learns it finished: Slack connected", await shown(page, 'dialog[open]:has-text("Slack connected"):has-text("Connected as ada@example.com")'));
  check("and its row moves to Connected with the account", await shown(page, `[data-group="connected"] ${card("slack")}:has-text("ada@example.com")`));
  check("the done dialog closes by itself", await eventually(async () => (await page.locator("dialog[open]").count()) === 0));
}

async function cancelledAndRefused(page, service) {
  let before = (await opened(page)).length;
  await page.click(`${card("github")} [data-connect]`);
  await shown(page, 'dialog[open] [data-flow="oauth"]');
  await signInOutside(page, before, "&error=access_denied");
  check("a sign-in cancelled at the provider closes its dialog without a word", await eventually(async () => (await page.locator("dialog[open]").count()) === 0));
  check("and GitHub stays available", await inGroup(page, "available", "github"));

  await control(service, "force", { method: "POST", path: "/v1/connections/notion/poll", status: 200, body: { state: "not_connected", error: "access_denied" } });
  await page.click(`${card("notion")} [data-connect]`);
  check("a sign-in the provider refused says so, with Try again", await shown(page, 'dialog[open]:has-text("Notion wasn\'t connected. Try again.") [data-flow-state="failed"]'));
  before = (await opened(page)).length;
  await page.click('dialog[open] button:has-text("Try again")');
  await signInOutside(page, before);
  check("Try again starts a new sign-in that connects", await shown(page, `[data-group="connected"] ${card("notion")}`));
  await page.click('dialog[open] [aria-label="Close"]').catch(() => undefined);
}

async function deviceAndToken(page) {
  const before = (await opened(page)).length;
  await page.click(`${card("codex")} [data-connect]`);
  check("Codex shows its device code", await shown(page, 'dialog[open] [data-user-code]:has-text("WDJB-MJHT")'));
  await page.click('dialog[open] button:has-text("Copy & Open")');
  check("Copy & Open says so", await shown(page, 'dialog[open] button:has-text("Copied — opening…")'));
  await signInOutside(page, before);
  check("approving the code connects Codex", await shown(page, 'dialog[open] [data-flow="device_code"][data-flow-state="connected"]'));
  check("and its dialog closes", await eventually(async () => (await page.locator("dialog[open]").count()) === 0));

  await page.click(`${card("claude_code")} [data-connect]`);
  await page.fill("dialog[open] [data-token-field]", "sk-ant-oat01-abcdefghijklmnop");
  await page.click('dialog[open] button:has-text("Connect")');
  check("a pasted token connects Claude Code", await shown(page, 'dialog[open] [data-flow="done"]:has-text("Claude Code connected")'));
  check("its row is under Connected", await inGroup(page, "connected", "claude_code"));
  // Both coding subscriptions connected: the app asks which is the default, once.
  const ask = 'dialog[open]:has-text("Which should be your default for coding?")';
  check("with both connected the app asks which is the default for coding", await shown(page, ask));
  await page.click(`${ask} button:has-text("Claude Code")`);
  check("and the choice settles it", await eventually(async () => (await page.locator(ask).count()) === 0));
}

async function notConfigured(page, service) {
  await page.click(`${card("trello")} [data-request]`);
  check("a service this server lacks can be requested", await shown(page, `${card("trello")} [data-requested]`));
  const asked = await fetch(`${service.apiUrl}/v1/connector-requests`, { headers: { authorization: `Bearer ${service.token}` } }).then((r) => r.json());
  check("the request reached the service", asked.requests?.some((r) => r.service === "Trello"), JSON.stringify(asked));

  await control(service, "force", { method: "POST", path: "/v1/connections/github/start", status: 501, code: "not_configured", message: "GitHub isn't set up on this server yet." });
  await page.click(`${card("github")} [data-connect]`);
  check("a connector whose start is not configured moves to Not available on this server yet", await inGroup(page, "later", "github"));
}

async function disconnect(page) {
  await page.click(`${card("slack")} [data-disconnect]`);
  check("Disconnect asks first", await shown(page, 'dialog[open]:has-text("Disconnect Slack?")'));
  await page.click('dialog[open] button:has-text("Disconnect")');
  check("confirming disconnects", await toast(page, "Slack disconnected"));
  check("and Slack is available again", await inGroup(page, "available", "slack"));
}

const noDialog = (page) => eventually(async () => (await page.locator("dialog[open]").count()) === 0);

async function confirmDisconnect(page, id, name) {
  await page.click(`${card(id)} [data-disconnect]`);
  await page.click(`dialog[open]:has-text("Disconnect ${name}?") button:has-text("Disconnect")`);
  await toast(page, `${name} disconnected`);
}

async function shopify(page, service) {
  await page.click(`${card("shopify")} [data-connect]`);
  check("Shopify asks for the store, in one tap", await shown(page, 'dialog[open] [data-flow="shop_install"][data-mode="oneTap"]'));
  await page.fill("dialog[open] [data-shop-field]", "-acme");
  check("a store name starting with - is refused", await shown(page, 'dialog[open] [data-shop-hint]:has-text("Enter your store")'));
  check("and Continue waits for a store", await page.isDisabled("dialog[open] [data-shopify-continue]"));
  await page.fill("dialog[open] [data-shop-field]", "https://ACME.myshopify.com/admin/products?x=1");
  check("an admin address gives its store", await shown(page, 'dialog[open] [data-shop-hint]:has-text("Will connect acme.myshopify.com")'));
  const before = (await opened(page)).length;
  await page.click("dialog[open] [data-shopify-continue]");
  const { url } = await signInOutside(page, before);
  check("Continue opens Shopify's approval in the system's browser", url.includes("/v1/connections/shopify/authorize"), url);
  check("approving there connects the store", await shown(page, 'dialog[open] [data-flow="done"]:has-text("Shopify connected"):has-text("Connected as acme.myshopify.com")'));
  await noDialog(page);
  await confirmDisconnect(page, "shopify", "Shopify");

  await control(service, "force", { method: "POST", path: "/v1/shopify/connect/start", status: 501, code: "not_configured", message: "Not set up here." });
  await page.click(`${card("shopify")} [data-connect]`);
  await page.fill("dialog[open] [data-shop-field]", "acme");
  await page.click("dialog[open] [data-shopify-continue]");
  check("a server without one-tap switches to a token", await shown(page, 'dialog[open] [data-mode="token"] [data-one-tap-unavailable]:has-text("One-tap connect isn\'t available yet")'));
  check("with the store's app settings in Shopify", await shown(page, "dialog[open] [data-shop-settings]"));
  await page.fill("dialog[open] [data-shop-token]", "nope");
  check("a token of the wrong form is questioned", await shown(page, "dialog[open] [data-token-looks-off]"));
  await page.click("dialog[open] [data-shopify-connect]");
  check("but sent, and Shopify's refusal shown", await shown(page, 'dialog[open] [role="alert"]:has-text("Shopify didn\'t accept that token.")'));
  check("keeping the token", (await page.inputValue("dialog[open] [data-shop-token]")) === "nope");
  await page.fill("dialog[open] [data-shop-token]", "shpat_0123456789abcdef0123");
  check("a token of the right form raises no doubt", (await page.locator("dialog[open] [data-token-looks-off]").count()) === 0);
  await page.click("dialog[open] [data-shopify-connect]");
  check("the token connects the store by its name", await shown(page, 'dialog[open] [data-flow="done"]:has-text("Connected as Acme store")'));
  check("and Shopify is under Connected", await inGroup(page, "connected", "shopify"));
  await noDialog(page);
  await confirmDisconnect(page, "shopify", "Shopify");
}

async function siteLogins(page, service) {
  await control(service, "firstrun", {
    siteLogins: [
      { site: "www.nytimes.com", method: "password" },
      { site: "github.com", method: "google" },
      { site: "shop.example", method: "passkey" },
    ],
  });
  check("saved site logins arrive live as a connected row", await shown(page, `[data-group="connected"] ${card("site_logins")}:has-text("3 sites")`));
  await page.click(`${card("site_logins")} [data-manage-sites]`);
  const row = (site) => `dialog[open] [data-site="${site}"]`;
  check("Manage sites lists them", await shown(page, `dialog[open]:has-text("Saved site logins") [data-site-logins="ready"]`));
  check("each saying how it signs in", (await page.textContent(row("www.nytimes.com")))?.includes("Password") && (await page.textContent(row("github.com")))?.includes("Signed in with Google") && (await page.textContent(row("shop.example")))?.includes("Signed in in the browser"));
  check("a site shows its initial past www., a provider its logo", (await page.textContent(`${row("www.nytimes.com")} [aria-hidden]`))?.trim() === "N" && (await page.locator(`${row("github.com")} svg`).count()) === 1);
  check("a password login is not signed in again", (await page.locator(`${row("www.nytimes.com")} [data-sign-in-again]`).count()) === 0);
  await page.click(`${row("www.nytimes.com")} [data-remove-site]`);
  check("Remove removes it", await toast(page, "Removed www.nytimes.com"));
  check("from the list", await eventually(async () => (await page.locator(row("www.nytimes.com")).count()) === 0));
  check("and the row counts what is left", await shown(page, `${card("site_logins")}:has-text("2 sites")`));
  await page.click(`${row("github.com")} [data-sign-in-again]`);
  check("Sign in again hands the site to a chat", await eventually(async () => new URL(page.url()).pathname === "/app"), page.url());
  check(
    "whose composer asks to open it",
    await eventually(async () => (await page.inputValue("[data-chat-page] [data-composer] textarea").catch(() => "")) === "Open github.com in the browser and hand the page to me so I can sign in myself."),
  );
}

async function queries(page, service) {
  await control(service, "firstrun", { connect: { id: "google", account: "ada@example.com" } });
  const arrive = (q) =>
    page.evaluate((query) => {
      globalThis.history.pushState(null, "", `/app/connections?${query}`);
      globalThis.dispatchEvent(new globalThis.PopStateEvent("popstate"));
    }, q);
  await arrive("connect=Slack");
  check("connect=Slack (a capital) is dropped from the address and ignored", await eventually(async () => new URL(page.url()).search === ""));
  check("and opens nothing", (await page.locator("dialog[open]").count()) === 0);
  await arrive("connect=google&access=gmail_send");
  check("connect=google&access=gmail_send opens Google's access sheet", await shown(page, 'dialog[open]:has-text("What Quarn can do in Google") [data-access="gmail_send"] button:has-text("Allow")'));
  check("with reading on", await shown(page, 'dialog[open] [data-access="gmail_read"]:has-text("On")'));
  check("and leaves the address", new URL(page.url()).search === "", page.url());
  const before = (await opened(page)).length;
  await page.click('dialog[open] [data-access="gmail_send"] button');
  await signInOutside(page, before);
  check("Allow asks for that access and it is granted", await toast(page, "Access allowed in Google"));
}

async function failedLoad(browser, base, service) {
  await control(service, "force", { method: "GET", path: "/v1/connections", status: 500, message: "The list is down." });
  const { context, page } = await openSignedIn(browser, base, service, "/app/connections");
  check("a failed load shows its error", await shown(page, '[data-page="connections"]:has-text("The list is down.")'));
  await page.click('[data-page="connections"] button:has-text("Try again")');
  check("and Try again loads the list", await ready(page));
  await context.close();
}

async function shots(browser, base, service) {
  for (const theme of THEMES) {
    for (const [label, viewport] of [["", undefined], ["-narrow", { width: 480, height: 900 }]]) {
      const { context, page } = await openSignedIn(browser, base, service, "/app/connections", { theme, viewport });
      await ready(page);
      await shot(page, `connections-${theme}${label}`, { fullPage: true });
      await page.click(`${card("asana")} [data-request]`).catch(() => undefined);
      await page.click(`${card("google")} button:has-text("Permissions")`);
      await shown(page, "dialog[open] [data-access-sheet]");
      await shot(page, `connections-${theme}${label}-access`);
      await page.click('dialog[open] button:has-text("Done")');
      await page.click(`${card("site_logins")} [data-manage-sites]`);
      await shown(page, '[data-site-logins="ready"]');
      await shot(page, `connections-${theme}${label}-sites`);
      await page.click('dialog[open] button:has-text("Close")');
      await page.click(`${card("shopify")} [data-connect]`);
      await page.fill("dialog[open] [data-shop-field]", "acme");
      await shot(page, `connections-${theme}${label}-shopify`);
      await context.close();
    }
  }
}

process.exitCode = await runPageTest({
  name: "connections",
  page: PAGE,
  mode: "test",
  fallback: true,
  service: true,
  run: async (url, browser, service) => {
    const base = new URL(url).origin;
    await signIn(service);
    const { context, page } = await openSignedIn(browser, base, service, "/app/connections");
    check("the page opens in the frame at /app/connections", await ready(page));
    await slack(page);
    await cancelledAndRefused(page, service);
    await deviceAndToken(page);
    await notConfigured(page, service);
    await disconnect(page);
    await queries(page, service);
    await shopify(page, service);
    await siteLogins(page, service);
    await context.close();
    await failedLoad(browser, base, service);
    if (SHOTS) await shots(browser, base, service);
  },
});
