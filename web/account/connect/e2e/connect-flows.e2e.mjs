#!/usr/bin/env node
/* global process, URL, fetch, document */
// Browser test of the connection flows beyond sign-ins, in a desktop window's real boot, frame
// and router against the local service: Telegram's bot made by Quarn (its QR code, the link
// opened through the desktop, Open chat) and the user's own bot (BotFather's token, then the start
// link), a link that expired with Try again; WhatsApp and a Telegram account linked by QR code
// (the code changing, a failed read recovering, Telegram's cloud password after a wrong one,
// closing part-way undoing the link); the local sign-in of Codex refused by a desktop without it;
// a computer and a browser paired by code, and the browser pairing page; the AI subscriptions.
// With QUARN_SHOTS=<folder> it saves screenshots, light, dark and narrow.

import { startHelper } from "../../../code/e2e/helper.mjs";
import { SHOTS, THEMES, check, checkAxe, control, eventually, openSignedIn, signIn, runPageTest, shot, shown } from "../../../e2e/browser-test.mjs";

const PAGE = "app/e2e/frame.html";
const ready = (page) => shown(page, '[data-page="connections"][data-state="ready"]');
const card = (id) => `[data-connector="${id}"]`;
const inGroup = (page, group, id) => shown(page, `[data-group="${group}"] ${card(id)}`);
const noDialog = (page) => eventually(async () => (await page.locator("dialog[open]").count()) === 0);

/** The addresses the page asked the desktop to open in the system's browser. */
const opened = (page) => page.evaluate(() => globalThis.__e2eDesktop.calls.filter((c) => c.command === "open_external").map((c) => String(c.args.url)));

async function openedAfter(page, before) {
  let url = "";
  await eventually(async () => {
    const urls = await opened(page);
    url = urls.length > before ? urls[urls.length - 1] : "";
    return url !== "";
  });
  return url;
}

async function telegramManaged(page, service) {
  await control(service, "firstrun", { telegram: { mode: "managed" } });
  await page.click(`${card("telegram")} [data-connect]`);
  check("Telegram opens its dialog with the QR code of the link", await shown(page, 'dialog[open] [data-flow="telegram_bot"][data-mode="managed"] [data-qr="telegram"] svg[data-qr-value*="/v1/connections/telegram/open"]'));
  check("and the scan text", await shown(page, 'dialog[open]:has-text("Scan with your phone, then tap Create in Telegram.")'));
  const before = (await opened(page)).length;
  await page.click("dialog[open] [data-open-telegram]");
  const link = await openedAfter(page, before);
  check("Open Telegram opens the link through the desktop", link.includes("/v1/connections/telegram/open?flow="), link);
  await fetch(link);
  check("once Telegram opened it, the dialog says it is connected", await shown(page, 'dialog[open] [data-flow-state="connected"]:has-text("Telegram is connected"):has-text("Chat with Quarn at @QuarnAdaBot.")'));
  const atChat = (await opened(page)).length;
  await page.click("dialog[open] [data-open-chat]");
  check("Open chat opens the bot's chat in Telegram", (await openedAfter(page, atChat)) === "https://t.me/QuarnAdaBot");
  await page.click('dialog[open] button:has-text("Done")');
  check("Telegram is under Connected with its bot", await shown(page, `[data-group="connected"] ${card("telegram")}:has-text("@QuarnAdaBot")`));
  await disconnect(page, "telegram", "Telegram");
}

async function telegramExpired(page, service) {
  await page.click(`${card("telegram")} [data-connect]`);
  await shown(page, 'dialog[open] [data-flow="telegram_bot"][data-flow-state="waiting"]');
  await control(service, "firstrun", { telegram: { expire: true } });
  check("a link that expired says so", await shown(page, 'dialog[open]:has-text("That link expired"):has-text("No changes were made. Start again for a fresh link.")'));
  await page.click('dialog[open] button:has-text("Try again")');
  check("Try again starts a fresh link", await shown(page, 'dialog[open] [data-flow="telegram_bot"][data-flow-state="waiting"] [data-qr="telegram"] svg'));
  await page.click('dialog[open] [aria-label="Close"]');
  await noDialog(page);
}

async function telegramOwn(page, service) {
  await control(service, "firstrun", { telegram: { mode: "own" } });
  await page.click(`${card("telegram")} [data-connect]`);
  await shown(page, "dialog[open] [data-bot-token]");
  await checkAxe(page, "the own bot's dialog");
  check("the own-bot dialog shows BotFather's steps", await shown(page, 'dialog[open]:has-text("Make a bot with Telegram\'s @BotFather. It takes a minute.") [data-mode="own"]'));
  await page.fill("dialog[open] [data-bot-token]", "not a token");
  await page.click('dialog[open] button:has-text("Continue")');
  check("a text that is no bot token is refused, and stays in the field", await shown(page, 'dialog[open] [role="alert"]:has-text("doesn\'t look like a bot token")'));
  check("the typed text is kept", (await page.inputValue("dialog[open] [data-bot-token]")) === "not a token");
  await page.fill("dialog[open] [data-bot-token]", "123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw");
  await page.click('dialog[open] button:has-text("Continue")');
  check("the token gives the last step with the bot's QR code", await shown(page, 'dialog[open]:has-text("Last step: open your bot and tap Start.") [data-qr="telegram-bot"] svg'));
  const before = (await opened(page)).length;
  await page.click("dialog[open] [data-open-bot]");
  await fetch(await openedAfter(page, before));
  check("starting the bot connects it", await shown(page, 'dialog[open] [data-flow-state="connected"]:has-text("Chat with Quarn at @AdaOwnBot.")'));
  await page.click('dialog[open] button:has-text("Done")');
  await disconnect(page, "telegram", "Telegram");
  await control(service, "firstrun", { telegram: { mode: "managed" } });
}

async function disconnect(page, id, name) {
  await page.click(`${card(id)} [data-disconnect]`);
  await page.click('dialog[open] button:has-text("Disconnect")');
  check(`${name} disconnected`, await inGroup(page, "available", id));
}

const qrValue = (page, which) => page.getAttribute(`dialog[open] [data-qr="${which}"] svg`, "data-qr-value");

async function whatsapp(page, service) {
  const step = (body) => control(service, "qr-link", { service: "whatsapp", ...body });
  await page.click(`${card("whatsapp")} [data-connect]`);
  check("WhatsApp's dialog wakes the Quarn first", await shown(page, 'dialog[open] [data-flow="qr_link"][data-flow-state="waking"]:has-text("Waking your Quarn…")'));
  await step({ step: true });
  check("then prepares a code", await shown(page, 'dialog[open] [data-flow-state="preparing"]:has-text("Preparing a QR code…")'));
  await step({ step: true });
  check("then shows the QR code with the steps", await shown(page, 'dialog[open] [data-flow-state="qr"] [data-qr="whatsapp"] svg'));
  check("and the refresh note", await shown(page, 'dialog[open]:has-text("The code refreshes on its own every ~20 seconds.")'));
  await checkAxe(page, "the QR link dialog");
  const first = await qrValue(page, "whatsapp");
  check("the code follows the instance as it changes", await eventually(async () => ((await qrValue(page, "whatsapp")) ?? first) !== first));
  await control(service, "force", { method: "GET", path: "/u/ambrel-cloud/whatsapp/link", status: 503, message: "The instance is restarting." });
  check("a failed read says it is reconnecting, with the reason", await shown(page, 'dialog[open] [data-reconnecting]:has-text("Reconnecting to your Quarn… (The instance is restarting.)")'));
  check("and the next read recovers", await eventually(async () => (await page.locator("dialog[open] [data-reconnecting]").count()) === 0));
  await step({ step: true });
  check("a scanned code is linking", await shown(page, 'dialog[open]:has-text("Linked. Setting up Quarn on WhatsApp…")'));
  await step({ step: true });
  check("and then WhatsApp is connected with its number", await shown(page, 'dialog[open] [data-flow-state="connected"]:has-text("Connected as +1 555 0100")'));
  await page.click('dialog[open] button:has-text("Done")');
  check("WhatsApp is under Connected", await inGroup(page, "connected", "whatsapp"));
  const res = await fetch(`${service.edgeUrl}/u/ambrel-cloud/whatsapp/link`, { headers: { authorization: `Bearer ${service.token}` } });
  check("closing a made link leaves it linked", res.status === 200 && (await res.json()).status === "connected");
}

async function telegramAccount(page, service) {
  const step = (body) => control(service, "qr-link", { service: "telegram", ...body });
  await page.click(`${card("telegram_account")} [data-connect]`);
  await shown(page, 'dialog[open] [data-flow="qr_link"][data-flow-state="waking"]');
  await step({ to: "qr" });
  check("a Telegram account shows its QR code and note", await shown(page, 'dialog[open] [data-qr="telegram"] svg') && (await shown(page, 'dialog[open]:has-text("The code refreshes on its own about every 30 seconds.")')));
  await step({ step: true });
  check("an account with a cloud password asks it, with the hint", await shown(page, 'dialog[open] [data-flow-state="password"]:has-text("Telegram password (hint: the usual)")'));
  await page.fill("dialog[open] [data-link-password]", "wrong");
  await page.click('dialog[open] button:has-text("Continue")');
  check("a wrong password says so and stays on the step", await shown(page, 'dialog[open] [data-flow-state="password"] [role="alert"]:has-text("That password isn\'t right.")'));
  await page.fill("dialog[open] [data-link-password]", "correct horse");
  await page.click('dialog[open] button:has-text("Continue")');
  check("the right one moves on to linking", await shown(page, 'dialog[open]:has-text("Linked. Setting up Quarn on Telegram account…")'));
  await step({ step: true });
  check("and the account is connected", await shown(page, 'dialog[open] [data-flow-state="connected"]:has-text("Connected as @ada_lovelace")'));
  await page.click('dialog[open] button:has-text("Done")');
  await disconnect(page, "telegram_account", "Telegram account");

  // Closed part-way: the half-made link is undone at the instance.
  await page.click(`${card("telegram_account")} [data-connect]`);
  await shown(page, 'dialog[open] [data-flow="qr_link"]');
  await step({ to: "qr" });
  await shown(page, 'dialog[open] [data-qr="telegram"] svg');
  await page.click('dialog[open] [aria-label="Close"]');
  const gone = await eventually(async () => (await fetch(`${service.edgeUrl}/u/ambrel-cloud/telegram/link`, { headers: { authorization: `Bearer ${service.token}` } })).status === 404);
  check("closing while the code shows undoes the link", gone);

  // A link that fails offers to start again.
  await page.click(`${card("telegram_account")} [data-connect]`);
  await shown(page, 'dialog[open] [data-flow="qr_link"]');
  await step({ fail: "Telegram refused the link." });
  check("a failed link says why", await shown(page, 'dialog[open] [data-flow-state="error"]:has-text("Telegram refused the link.")'));
  await page.click('dialog[open] button:has-text("Try again")');
  check("and Try again starts over", await shown(page, 'dialog[open] [data-flow-state="waking"]'));
  await page.click('dialog[open] [aria-label="Close"]');
  await noDialog(page);
}

const api = (service, path, init = {}) => fetch(`${service.apiUrl}${path}`, { ...init, headers: { authorization: `Bearer ${service.token}`, "content-type": "application/json", ...(init.headers ?? {}) } });

async function computerByCode(page, service) {
  const started = await fetch(`${service.apiUrl}/v1/nodes/pair/start`, { method: "POST", headers: { "content-type": "application/json", "user-agent": "quarn-node/1.4" }, body: JSON.stringify({ name: "Studio", os: "macOS 14.5" }) }).then((r) => r.json());
  await page.click(`${card("computers")} [data-connect]`);
  check("Computers opens its dialog with the connect button", await shown(page, 'dialog[open]:has-text("Press the button and the Quarn app on this computer connects itself.") [data-connect-this]'));
  await page.click('dialog[open] summary:has-text("The Quarn AI app showed a code? Enter it here")');
  await page.fill("dialog[open] [data-pair-code-input]", "ABCD-2345");
  await page.click('dialog[open] button:has-text("Approve computer")');
  check("a code nobody asked with says it didn't work, and stays", await shown(page, 'dialog[open] [role="alert"]:has-text("That code didn\'t work.")') && (await page.inputValue("dialog[open] [data-pair-code-input]")) === "ABCD-2345");
  await page.fill("dialog[open] [data-pair-code-input]", started.code.toLowerCase());
  await page.click('dialog[open] button:has-text("Approve computer")');
  const ask = 'dialog[open]:has-text("Allow the computer “Studio” (macOS 14.5) to use your Quarn AI?")';
  check("the code is confirmed first, naming the computer", await shown(page, ask));
  await page.click(`${ask} button:has-text("Allow")`);
  check("approving adds the computer", await shown(page, '[data-toast]:has-text("Studio added")'));
  check("Computers is under Connected", await shown(page, `[data-group="connected"] ${card("computers")}:has-text("Studio")`));
  check("and the dialog closed", await noDialog(page));
}

async function browserByCode(page, service) {
  await page.click(`${card("chrome")} [data-connect]`);
  check("Chrome opens its setup steps with a code form", await shown(page, 'dialog[open]:has-text("Connect Chrome") [data-setup="chrome"]:has-text("Add Quarn AI from the Chrome Web Store.")'));
  const { code } = await control(service, "browser-pairing", { name: "Work Chrome" });
  await page.fill("dialog[open] [data-pair-code-input]", code);
  await page.click('dialog[open] button:has-text("Connect browser")');
  const ask = 'dialog[open]:has-text("Allow the browser “Work Chrome”")';
  check("the browser's code is confirmed first", await shown(page, ask));
  await page.click(`${ask} button:has-text("Allow")`);
  check("and connects it", await shown(page, '[data-toast]:has-text("Work Chrome connected")'));
  check("the dialog then says Chrome is connected, naming the browser", await shown(page, 'dialog[open]:has-text("Chrome is connected") [data-browser-connected]:has-text("Connected: Work Chrome")'));
  const list = await api(service, "/v1/connections").then((r) => r.json());
  const browser = list.connections.find((c) => c.id === "chrome").browsers[0];
  await control(service, "device-presence", { deviceId: browser.id, online: false });
  check("a browser gone offline turns the dialog to Reconnect", await shown(page, 'dialog[open]:has-text("Reconnect Chrome") [data-browser-offline]:has-text("Work Chrome · last seen")'));
  await page.click("dialog[open] [data-check-again]");
  check("Check again asks again and still finds it offline", await shown(page, "dialog[open] [data-check-again]:not([disabled])") && (await page.locator("dialog[open] [data-browser-offline]").count()) === 1);
  await control(service, "device-presence", { deviceId: browser.id, online: true });
  check("back online, it says connected again", await shown(page, 'dialog[open] [data-browser-connected]:has-text("Connected: Work Chrome")'));
  await page.click('dialog[open] button:has-text("Done")');
  await noDialog(page);
  check("Chrome's row offers another browser", await shown(page, `[data-group="connected"] ${card("chrome")} [data-add-browser]`));
}

async function subscriptions(page) {
  const section = "[data-subscriptions]";
  check("the AI subscriptions show above the connections", await shown(page, `${section}:has-text("AI subscriptions"):has-text("Use your Claude, Codex, Cursor, OpenCode and Antigravity plans from any chat")`));
  const ids = await page.locator(`${section} [data-subscription]`).evaluateAll((els) => els.map((e) => e.getAttribute("data-subscription")));
  check("one card per coding agent but Quarn's own", ids.length === 6 && !ids.includes("ambrel"), ids.join(","));
  check("agents the computer lacks say so", await shown(page, `${section} [data-subscription="codex"] [data-subscription-status]:has-text("Not installed")`));
  check("and the header counts none connected", await shown(page, `${section} [data-subscriptions-count]:has-text("0 of 6 connected")`));
  await page.fill("[data-connections-search]", "claude");
  check("the search keeps the matching agent only", await eventually(async () => (await page.locator(`${section} [data-subscription]`).count()) === 1));
  await page.fill("[data-connections-search]", "slack");
  check("and hides the section when none matches", await eventually(async () => (await page.locator(section).count()) === 0));
  await page.fill("[data-connections-search]", "");
  await page.click('[data-chip="devices"]');
  check("a filter other than coding hides it", await eventually(async () => (await page.locator(section).count()) === 0));
  await page.click('[data-chip="coding"]');
  check("the coding filter shows it", await shown(page, section));
  await page.click('[data-chip="all"]');
}

async function localLogin(page) {
  await page.click(`${card("codex")} [data-connect]`);
  await shown(page, 'dialog[open] [data-flow="device_code"] [data-user-code]');
  check("a desktop without the local sign-in offers no automatic button", (await page.locator("dialog[open] [data-local-login]").count()) === 0);
  await page.click('dialog[open] [aria-label="Close"]');
  await noDialog(page);
  await page.evaluate(() => {
    globalThis.history.pushState(null, "", "/app/connections?auto=codex");
    globalThis.dispatchEvent(new globalThis.PopStateEvent("popstate"));
  });
  check("?auto=codex asks the desktop and shows its refusal", await shown(page, '[data-toast]:has-text("Couldn\'t connect from this Mac: Connecting automatically works on macOS for now.")'));
  check("the query leaves the address", await eventually(async () => new URL(page.url()).search === ""));
  check("and no install guide shows", (await page.locator("[data-install-guide]").count()) === 0);
  const asked = await page.evaluate(() => globalThis.__e2eDesktop.calls.filter((c) => c.command === "local_login").map((c) => c.args.which));
  check("once, for Codex", asked.length === 1 && asked[0] === "codex", JSON.stringify(asked));
}

async function subscriptionsWithHelper(browser, base, service) {
  const helper = await startHelper({ prefix: "connect-e2e-" });
  try {
    const bridge = await helper.bridgeFor(base);
    const { context, page } = await openSignedIn(browser, base, service, "/app/connections", { config: { nodeBundled: true, bridge } });
    const agent = (id) => `[data-subscriptions] [data-subscription="${id}"]`;
    check("with the helper paired, a signed-in agent shows its plan", await shown(page, `${agent("claude-code")} [data-subscription-status]:has-text("Signed in · Pro plan · not tested")`));
    check("an installed one not signed in offers Connect", await shown(page, `${agent("codex")}[data-status="needs_login"] [data-connect]`));
    check("the usable ones come first", (await page.locator("[data-subscriptions] [data-subscription]").first().getAttribute("data-subscription")) === "claude-code");
    check("and the header counts them", await shown(page, '[data-subscriptions-count]:has-text("1 of 6 connected")'));
    await page.click(`${agent("codex")} [data-connect]`);
    check("Connect signs Codex in and tests it", await shown(page, `${agent("codex")}[data-status="working"] [data-subscription-status]:has-text("Connected · Your subscription")`));
    await page.click(`${agent("claude-code")} [data-test]`);
    check("Test turns a signed-in agent connected", await shown(page, `${agent("claude-code")} [data-subscription-status]:has-text("Connected · Pro plan")`));
    check("and both count", await shown(page, '[data-subscriptions-count]:has-text("2 of 6 connected")'));
    await page.locator("[data-subscriptions]").scrollIntoViewIfNeeded();
    await shot(page, "connect-subscriptions-helper-light");
    await context.close();
  } finally {
    helper.stop();
  }
}

const infoStatus = async (service, code) => (await fetch(`${service.apiUrl}/v1/nodes/pair/info?code=${code}`, { headers: { authorization: `Bearer ${service.token}` } })).status;

async function pairingPage(page, base, service) {
  const { code } = await control(service, "browser-pairing", { name: "Ada's Chrome" });
  await page.goto(`${base}/app/connect/browser?code=${code.toLowerCase()}&name=Evil`);
  const ready = '[data-page="connect-browser"][data-state="ready"]';
  check("the pairing page names the browser as its request does", await shown(page, `${ready} [data-pair-title]:has-text("Allow “Ada's Chrome” to use your browser?")`));
  check("never by the name in the address", (await page.locator('[data-page="connect-browser"]:has-text("Evil")').count()) === 0);
  check("the code shows upper-cased, standing out", (await page.textContent("[data-pair-code]")) === code);
  check("and where the request came from", await shown(page, '[data-pair-from]:has-text("Requested from 198.51.100.7 · Chrome 131")'));
  await checkAxe(page, "the browser pairing page");
  check("Cancel has the first focus", await eventually(() => page.evaluate(() => document.activeElement?.hasAttribute("data-pair-cancel") === true)));
  await page.keyboard.press("Enter");
  await page.focus("[data-pair-allow]");
  await page.keyboard.press("Enter");
  const still = (await page.locator(ready).count()) === 1 && (await infoStatus(service, code)) === 200;
  check("Enter on Cancel or Allow does nothing: the request is still open", still);
  await page.click("[data-pair-allow]");
  check("Allow connects the browser", await shown(page, '[data-pair-view="done"]:has-text("Ada\'s Chrome is connected."):has-text("Ask Quarn about your open tabs any time.")'));
  await page.click('[data-pair-view="done"] a:has-text("Go to Connections")');
  check("Chrome is under Connected", await shown(page, `[data-group="connected"] ${card("chrome")}`));

  const denied = await control(service, "browser-pairing", { name: "Someone's Chrome" });
  await page.goto(`${base}/app/connect/browser?code=${denied.code}`);
  await shown(page, ready);
  await page.click("[data-pair-cancel]");
  check("Cancel connects nothing", await shown(page, '[data-pair-view="denied"]:has-text("Nothing was connected")'));
  check("and turns the request away", (await infoStatus(service, denied.code)) === 404);

  const before = (await control(service, "counters"))["GET /v1/nodes/pair/info"] ?? 0;
  await page.goto(`${base}/app/connect/browser?code=ABCD-1234`);
  check("a code that cannot be one shows the invalid card", await shown(page, '[data-pair-view="invalid"]:has-text("This code expired or isn’t valid")'));
  check("without asking the service", ((await control(service, "counters"))["GET /v1/nodes/pair/info"] ?? 0) === before);
  await page.goto(`${base}/app/connect/browser?code=ABCD-2345`);
  check("an unknown code reads as invalid too", await shown(page, '[data-pair-view="invalid"]'));
  await control(service, "force", { method: "GET", path: "/v1/nodes/pair/info", status: 500, message: "The service is down." });
  const again = await control(service, "browser-pairing", { name: "Ada's Chrome" });
  await page.goto(`${base}/app/connect/browser?code=${again.code}`);
  check("another failure shows its error with Try again", await shown(page, '[data-pair-view="error"]:has-text("The service is down.")'));
  await page.click('[data-pair-view="error"] button:has-text("Try again")');
  check("and Try again reads the request", await shown(page, ready));
  await page.goto(`${base}/app/connections`);
  await shown(page, '[data-page="connections"][data-state="ready"]');
}

async function shots(browser, base, service) {
  for (const theme of THEMES) {
    for (const [label, viewport] of [["", undefined], ["-narrow", { width: 480, height: 900 }]]) {
      const { context, page } = await openSignedIn(browser, base, service, "/app/connections", { theme, viewport });
      await ready(page);
      await page.click(`${card("telegram")} [data-connect]`);
      await shown(page, 'dialog[open] [data-qr="telegram"] svg');
      await shot(page, `connect-telegram-${theme}${label}`);
      await page.click('dialog[open] [aria-label="Close"]');
      await noDialog(page);
      await page.click(`${card("telegram_account")} [data-connect]`);
      await shown(page, 'dialog[open] [data-flow="qr_link"]');
      await control(service, "qr-link", { service: "telegram", to: "qr" });
      await shown(page, 'dialog[open] [data-qr="telegram"] svg');
      await shot(page, `connect-qr-${theme}${label}`);
      await control(service, "qr-link", { service: "telegram", to: "password" });
      await shown(page, "dialog[open] [data-link-password]");
      await shot(page, `connect-qr-password-${theme}${label}`);
      await page.click('dialog[open] [aria-label="Close"]');
      await noDialog(page);
      await page.click(`${card("chrome")} button:has-text("Add a browser")`);
      await shown(page, 'dialog[open] [data-setup="chrome"]');
      await shot(page, `connect-chrome-${theme}${label}`);
      await page.click('dialog[open] button:has-text("Done")');
      await noDialog(page);
      if ((await page.locator(`[data-group="connected"] ${card("computers")}`).count()) > 0) {
        await page.click(`${card("computers")} [data-disconnect]`);
        await page.click('dialog[open] button:has-text("Disconnect")');
        await shown(page, `[data-group="available"] ${card("computers")}`);
      }
      await page.click(`${card("computers")} [data-connect]`);
      await shown(page, "dialog[open] [data-connect-this]");
      await page.click('dialog[open] summary:has-text("The Quarn AI app showed a code?")');
      await shot(page, `connect-computer-${theme}${label}`);
      await page.click('dialog[open] [aria-label="Close"]');
      await noDialog(page);
      await page.locator("[data-subscriptions]").scrollIntoViewIfNeeded();
      await shot(page, `connect-subscriptions-${theme}${label}`);
      const { code } = await control(service, "browser-pairing", { name: "Ada's Chrome" });
      await page.goto(`${base}/app/connect/browser?code=${code}`);
      await shown(page, '[data-page="connect-browser"][data-state="ready"]');
      await shot(page, `connect-browser-page-${theme}${label}`);
      await context.close();
    }
  }
}

process.exitCode = await runPageTest({
  name: "connect-flows",
  page: PAGE,
  mode: "test",
  fallback: true,
  service: true,
  run: async (url, browser, service) => {
    const base = new URL(url).origin;
    await signIn(service);
    const { context, page } = await openSignedIn(browser, base, service, "/app/connections");
    check("the connections page opens", await ready(page));
    await subscriptions(page);
    await localLogin(page);
    await telegramManaged(page, service);
    await telegramExpired(page, service);
    await telegramOwn(page, service);
    await whatsapp(page, service);
    await telegramAccount(page, service);
    await computerByCode(page, service);
    await browserByCode(page, service);
    await pairingPage(page, base, service);
    await context.close();
    await subscriptionsWithHelper(browser, base, service);
    if (SHOTS) await shots(browser, base, service);
  },
});
