#!/usr/bin/env node
/* global process, URL, fetch */
// Browser test of the connections page in a desktop window's real boot, frame and router
// (app/e2e/frame.html) against the local service: the list by group; Slack connected through the
// desktop's opener (the sign-in address opened outside, the live event turning its row
// Connected); a sign-in cancelled at the provider ending quietly; a refused one with Try again;
// Codex by device code, Claude Code by a pasted token; a service this server lacks requested, and
// one whose start says it is not configured moving there; disconnecting with its confirm; the
// connect and access queries; a failed load and its retry. With QUARN_SHOTS=<folder> it saves
// screenshots, light, dark and narrow.

import { SHOTS, THEMES, check, control, eventually, openConfigured, runPageTest, shot, signedInSecrets, shown } from "../../../e2e/browser-test.mjs";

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
  const { context, page } = await openConfigured(browser, base, "/app/connections", { apiUrl: service.apiUrl, edgeUrl: service.edgeUrl, secrets: service.secrets });
  check("a failed load shows its error", await shown(page, '[data-page="connections"]:has-text("The list is down.")'));
  await page.click('[data-page="connections"] button:has-text("Try again")');
  check("and Try again loads the list", await ready(page));
  await context.close();
}

async function shots(browser, base, service) {
  for (const theme of THEMES) {
    for (const [label, viewport] of [["", undefined], ["-narrow", { width: 480, height: 900 }]]) {
      const { context, page } = await openConfigured(browser, base, "/app/connections", { apiUrl: service.apiUrl, edgeUrl: service.edgeUrl, secrets: service.secrets }, { theme, viewport });
      await ready(page);
      await shot(page, `connections-${theme}${label}`, { fullPage: true });
      await page.click(`${card("asana")} [data-request]`).catch(() => undefined);
      await page.click(`${card("google")} button:has-text("Permissions")`);
      await shown(page, "dialog[open] [data-access-sheet]");
      await shot(page, `connections-${theme}${label}-access`);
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
    service.secrets = await signedInSecrets(service);
    service.token = JSON.parse(Object.values(service.secrets)[0]).accessToken;
    const { context, page } = await openConfigured(browser, base, "/app/connections", { apiUrl: service.apiUrl, edgeUrl: service.edgeUrl, secrets: service.secrets });
    check("the page opens in the frame at /app/connections", await ready(page));
    await slack(page);
    await cancelledAndRefused(page, service);
    await deviceAndToken(page);
    await notConfigured(page, service);
    await disconnect(page);
    await queries(page, service);
    await context.close();
    await failedLoad(browser, base, service);
    if (SHOTS) await shots(browser, base, service);
  },
});
