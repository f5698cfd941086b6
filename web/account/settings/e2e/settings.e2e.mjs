#!/usr/bin/env node
/* global process, URL, fetch, document, window, innerHeight */
// Browser test of the settings page in a desktop window's real boot, frame and router
// (app/e2e/frame.html) against the local service: an anchor in the address opening its section;
// a search; an interest chosen in Appearance; the review mode saved with the instance told; spending limits checked, saved in minor
// units and shown on the payments page; routes reordered by keyboard; a forced failure reverting
// with the banner while the typed limits stay; the data export made ready by its live event; a
// saved credential deleted; the updater row; notifications (this device's switch, the events, a
// refused change going back, the privacy rows and quiet hours); the account deleted with an e-mailed code, and the
// support fallback where the service cannot delete. With QUARN_SHOTS=<folder> it saves
// screenshots, light, dark and narrow.

import Papa from "papaparse";
import { SHOTS, THEMES, check, checkAxe, control, eventually, firstRunSeen, gone, openConfigured, openSignedIn, runPageTest, shot, signIn, signedInSecrets, signedUpConfig, shown } from "../../../e2e/browser-test.mjs";

const PAGE = "app/e2e/frame.html";
const toast = (page, text) => shown(page, `[data-toast]:has-text("${text}")`);
const section = (page, id) => shown(page, `[data-page="settings"][data-section="${id}"]`);

async function settingsOf(service) {
  const res = await fetch(`${service.apiUrl}/v1/settings`, { headers: { authorization: `Bearer ${service.token}` } });
  return res.json();
}

async function anchorAndSearch(page) {
  check("#payment-routes opens the spending section", await section(page, "spending"));
  check("and scrolls the route list into view", await eventually(() => page.locator("#payment-routes").isVisible().then((v) => v && page.evaluate(() => {
    const r = document.getElementById("payment-routes").getBoundingClientRect();
    return r.top >= 0 && r.top < innerHeight;
  }))));
  await page.fill("[data-settings-search]", "currency");
  check("a search lists only the sections that match, with the matching label", await shown(page, '[data-nav="spending"]:has-text("Currency")') && (await page.locator("[data-nav]").count()) === 1);
  await page.fill("[data-settings-search]", "zzz");
  check("no match says so", await shown(page, 'p[role="status"]:has-text("Nothing matches “zzz”")'));
  await page.fill("[data-settings-search]", "keep awake");
  await page.press("[data-settings-search]", "Enter");
  check("Enter opens the first listed section and clears the search", await section(page, "account") && (await page.inputValue("[data-settings-search]")) === "" && new URL(page.url()).hash === "#account");
}

async function personalise(page, service) {
  await page.click('[data-nav="appearance"]');
  await page.click('[data-personalise] [data-interest="coding"]');
  check("an interest chosen in Appearance is saved with the first run kept as seen", await eventually(async () => {
    const { onboarding } = await settingsOf(service);
    return onboarding.interests.includes("coding") && onboarding.seenAt === "2026-01-01T00:00:00Z";
  }) && (await page.getAttribute('[data-personalise] [data-interest="coding"]', "aria-pressed")) === "true");
}

async function reviewMode(page, service) {
  await page.click('[data-nav="approvals"]');
  const before = (await control(service, "account", {})).refreshes;
  await page.click('[data-review-mode="smart"]');
  check("choosing a review mode toasts it", await toast(page, "Approvals: Smart"));
  check("the service has it", await eventually(async () => (await settingsOf(service)).reviewMode === "smart"));
  check("and the instance's settings were refreshed", await eventually(async () => (await control(service, "account", {})).refreshes === before + 1));

  // Letting Auto do more asks the user to confirm it's them.
  await page.click('[data-auto-group="everyday"] summary');
  await page.click('[data-auto-group="everyday"] [role="switch"] >> nth=0');
  check("widening Auto mode asks to confirm it's you", await shown(page, 'dialog[open]:has-text("Confirm it\'s you")'));
  await page.click('dialog[open] button:has-text("Cancel")');
  check("and cancelling leaves it off", (await settingsOf(service)).autoAllow.actions.quit_close === false);
}

async function limits(page, service) {
  await page.click('[data-nav="spending"]');
  await page.fill('[data-limit="per"]', "50");
  await page.fill('[data-limit="month"]', "40");
  await page.locator('[data-limit="month"]').blur();
  check("50 per purchase above 40 a month shows the order error", await shown(page, '[data-limit-error="per"]:has-text("The per-purchase limit can’t be above the monthly limit.")'));
  check("and Save is off", await page.isDisabled("[data-limits-save]"));
  await page.fill('[data-limit="per"]', "600");
  await page.fill('[data-limit="month"]', "2500");
  await page.selectOption('[data-limit="currency"]', "EUR");
  await page.click("[data-limits-save]");
  check("saving the limits toasts", await toast(page, "Spending limits saved"));
  const saved = await settingsOf(service);
  check("the caps are kept in minor units", saved.spendCapPerTxn === 60_000 && saved.spendCapMonthly === 250_000 && saved.currency === "EUR", JSON.stringify(saved));
  check("the footer reads the saved limits", await shown(page, '[data-limits-now]:has-text("€600.00 per purchase · €2,500.00 per month")'));

  // A failed save reverts and shows the banner; what was typed stays.
  await control(service, "force", { method: "PATCH", path: "/v1/settings", status: 500, message: "The settings store is down." });
  await page.fill('[data-limit="per"]', "700");
  await page.click("[data-limits-save]");
  check("a failed save shows its error in the banner", await shown(page, '[data-settings-error]:has-text("The settings store is down.")'));
  check("the saved limits show again, and the typed one is kept", (await page.inputValue('[data-limit="per"]')) === "700" && (await page.isEnabled("[data-limits-save]")) && (await page.innerText("[data-limits-now]")).includes("€600.00"));
  await page.click("[data-limits-save]");
  // (The first save's toast may still show: the banner going and the service's value tell.)
  check("saving again works and clears the banner", await eventually(async () => (await page.locator("[data-settings-error]").count()) === 0 && (await settingsOf(service)).spendCapPerTxn === 70_000));

  // Routes by keyboard: the handle keeps the focus.
  await page.focus('[data-route-handle="merchant_account"]');
  await page.keyboard.press("ArrowUp");
  check("Up on a handle moves the route and saves", await toast(page, "Payment preference saved"));
  check("the service has the new order", await eventually(async () => JSON.stringify((await settingsOf(service)).paymentRoutes) === JSON.stringify(["network_token", "merchant_account", "merchant_api"])));
  check("the moved row's handle keeps the focus", await page.evaluate(() => document.activeElement?.getAttribute("data-route-handle")) === "merchant_account");
}

async function paymentsShowLimits(page) {
  await page.click('a:has-text("Payment methods & history")');
  check("the payments page shows the limits saved here", await shown(page, 'dd:has-text("€700.00")') && (await shown(page, 'dd:has-text("€2,500.00")')));
  await page.goBack();
}

async function reviewModeReverts(page, service) {
  await page.click('[data-nav="approvals"]');
  await control(service, "force", { method: "PATCH", path: "/v1/settings", status: 500, message: "Saving failed here." });
  await page.click('[data-review-mode="auto"]');
  check("a failed review mode save reverts the choice with the banner", await shown(page, '[data-settings-error]:has-text("Saving failed here.")') && await eventually(() => page.isChecked('[data-review-mode="smart"] input')));
}

async function dataExport(page) {
  await page.click('[data-nav="account"]');
  await page.click("[data-export-request]");
  check("a requested export is being prepared", await shown(page, '[data-export="preparing"]:has-text("Preparing… we’ll email you")'));
  check("the live event makes it ready with a toast", await toast(page, "Your data is ready to download") && await shown(page, '[data-export="ready"] [data-export-download]:has-text("KB")'));
}

async function vault(page, service) {
  await control(service, "account", { vault: [{ service: "github", name: "ada-gh" }, { service: "site_logins", name: "shop.example" }] });
  await page.click('[data-nav="connections"]');
  await page.waitForSelector('[data-credential="github"]');
  await page.click('[data-credential="github"] [data-credential-delete]');
  check("deleting a connector's credential warns that it disconnects", await shown(page, 'dialog[open]:has-text("This also disconnects GitHub.")'));
  await page.click('dialog[open] button:has-text("Delete")');
  check("the credential is deleted", await toast(page, "Credential deleted") && (await page.locator('[data-credential="github"]').count()) === 0);
  check("the service no longer has it", (await control(service, "account", {})).vault.length === 1);
}

async function updater(page) {
  await page.click('[data-nav="privacy"]');
  await page.click("[data-update-check]");
  check("an update found shows ready", await shown(page, '[data-update-status="ready"]:has-text("Version 9.9.9 is ready to install.")'));
  await page.reload();
  await section(page, "privacy");
  await page.waitForSelector("[data-update-check]");
  await page.evaluate(() => window.__e2eDesktop.emit("update-available", "9.9.10"));
  check("one announced while idle shows ready too", await shown(page, '[data-update-status="ready"]:has-text("Version 9.9.10 is ready to install.")'));
}

async function notifyPrefs(service) {
  return Object.values((await control(service, "notify", {})).prefs)[0] ?? null;
}

async function notifications(page, service) {
  await page.click('[data-nav="notifications"]');
  await section(page, "notifications");
  const deviceSwitch = '[data-notify-device] [role="switch"]';
  await page.click(deviceSwitch);
  check("turning this device on asks first", await shown(page, 'dialog[open]:has-text("Turn on notifications?")'));
  await page.click('dialog[open] button:has-text("Not now")');
  check("Not now leaves it off", await shown(page, '[data-notify-device="off"]'));
  await page.click(deviceSwitch);
  await page.click('dialog[open] button:has-text("Continue")');
  check("Continue turns it on with a toast", await toast(page, "Notifications are on for this device.") && await shown(page, '[data-notify-device="on"]'));

  await page.click('[data-notify-event="done"] [role="switch"]');
  check("an event's switch is saved account-wide", await eventually(async () => (await notifyPrefs(service))?.events.done === false));
  await control(service, "force", { method: "PATCH", path: "/v1/settings/notify", status: 500, message: "Down." });
  await page.click('[data-notify-global] [role="switch"]');
  check("a refused change toasts and the switch goes back", await toast(page, "Couldn't save. Check your connection and try again.") && await eventually(async () => (await page.getAttribute('[data-notify-global] [role="switch"]', "aria-checked")) === "true"));
  check("and the service still has it on", (await notifyPrefs(service)).on === true);

  await page.click('[data-notify-previews] [role="switch"]');
  await page.click('[data-notify-mute] [role="switch"]');
  await page.click('[data-notify-quiet] [role="switch"]');
  check("lock-screen text, muting this device and quiet hours are saved", await eventually(async () => {
    const prefs = await notifyPrefs(service);
    return prefs?.previews === "show" && prefs.mutedDevices.includes(service.deviceId) && prefs.quiet?.on === true && prefs.quiet.start === "22:00" && prefs.quiet.end === "07:00";
  }));
  await page.fill('[data-quiet-time="start"]', "21:30");
  check("a typed time is saved", await eventually(async () => (await notifyPrefs(service))?.quiet?.start === "21:30"));
  await control(service, "force", { method: "PATCH", path: "/v1/settings/notify", status: 500, message: "Down." });
  await page.fill('[data-quiet-time="end"]', "06:45");
  check("a time the service refused stays as typed", await toast(page, "Couldn't save. Check your connection and try again.") && (await page.inputValue('[data-quiet-time="end"]')) === "06:45" && (await notifyPrefs(service)).quiet.end === "07:00");
  await page.fill('[data-quiet-time="end"]', "06:30");
  check("and the next one is saved", await eventually(async () => (await notifyPrefs(service))?.quiet?.end === "06:30"));

  // A chat with its own switch changes the hint once the section reads the preferences again.
  await fetch(`${service.apiUrl}/v1/settings/notify`, { method: "PATCH", headers: { authorization: `Bearer ${service.token}`, "content-type": "application/json" }, body: JSON.stringify({ scope: "chat", id: "c9", on: false }) });
  await page.click('[data-nav="privacy"]');
  await page.click('[data-nav="notifications"]');
  check("the hint says some chats have their own setting", await shown(page, '[data-notify-hint="own"]'));
  await checkAxe(page, "the notifications section");
}

async function deleteAccount(browser, base, service) {
  const { context, page } = await openSignedIn(browser, base, service, "/app/settings#danger", { config: { secrets: await signedInSecrets(service) } });
  await section(page, "danger");
  await control(service, "account", { deleteStatus: 501 });
  await page.click("[data-delete-account]");
  await page.fill("[data-delete-email]", " ADA@example.com ");
  await page.fill("[data-delete-proof]", "wrong");
  await page.click("[data-delete-confirm]");
  check("501 shows the support fallback and turns Confirm off", await shown(page, "[data-delete-unsupported]") && await shown(page, '[data-support-mail][href^="mailto:"]') && (await page.isDisabled("[data-delete-confirm]")));
  await page.keyboard.press("Escape");
  await control(service, "account", { deleteStatus: null });
  await page.click("[data-delete-account]");
  await page.fill("[data-delete-email]", "ada@example.com");
  await page.click("[data-delete-code]");
  check("a code is sent", await shown(page, '[data-delete-code]:has-text("Code sent. Send again")'));
  const codes = (await control(service, "account", {})).deleteCodes;
  await page.fill("[data-delete-proof]", Object.values(codes)[0]);
  await page.click("[data-delete-confirm]");
  check("the account deleted with a code leads to /signin?deleted=1", await eventually(() => new URL(page.url()).pathname === "/signin" && new URL(page.url()).searchParams.get("deleted") === "1"));
  await context.close();
}

/** The newest file the page saved, once there is one more than `before`. */
async function savedFile(page, before) {
  await eventually(() => page.evaluate((n) => window.__e2eDesktop.saved.length > n, before));
  return page.evaluate(() => window.__e2eDesktop.saved.at(-1));
}

async function usage(browser, base, service) {
  await control(service, "usage", { org: true, days: 45, synced: true });
  const { context, page } = await openSignedIn(browser, base, service, "/app/settings#costs");
  check("#costs opens the usage section with its chart", await section(page, "usage") && await shown(page, "[data-usage-chart] svg [data-bar]"));
  check("the caption names the highest day", await shown(page, '[data-chart-caption]:has-text("Highest day")'));
  check("the scale's top is shown above the chart", /\$\d/.test(await page.innerText("[data-chart-top]")));
  check("the key figures and the change show", await shown(page, '[data-figure="totalCost"] [data-figure-change]') && await shown(page, '[data-figure="tokens"]'));
  check("unmetered kinds say so", await shown(page, '[data-share-list="category"] [data-share="voice"]:has-text("Not metered yet")'));
  const bar = page.locator("[data-usage-chart] [data-bar]").last();
  await bar.hover();
  check("hovering a day shows its cost and requests", await shown(page, '[data-chart-caption]:has-text("requests")') && (await page.innerText("[data-chart-caption]")).includes(":"));

  await page.selectOption("[data-usage-range]", "7d");
  check("a range change redraws the chart with 7 days", await shown(page, '[data-usage="ready"] [data-chart-days="7"]'));
  await page.selectOption("[data-usage-range]", "90d");
  await shown(page, '[data-usage="ready"] [data-chart-days="90"]');
  await page.click('button:has-text("Details")');
  check("Details shows the first 100 lines", await shown(page, '[data-usage-lines="100"]'));
  await page.click("[data-usage-more]");
  check("Show more adds the next 100", await shown(page, '[data-usage-lines="200"]'));
  await checkAxe(page, "the usage section with its lines");

  const before = await page.evaluate(() => window.__e2eDesktop.saved.length);
  await page.click("[data-usage-export]");
  const file = await savedFile(page, before);
  check("the export is named by its range", file.name === "quarn-usage-90d.csv", file.name);
  check("it starts with a byte-order mark and ends its rows with CR LF", file.text.startsWith("\uFEFFDate,Kind of work,") && file.text.endsWith("\r\n") && !/[^\r]\n/.test(file.text));
  const rows = Papa.parse(file.text.slice(1), { skipEmptyLines: true }).data;
  check("one row per line (45 days of 7)", rows.length === 1 + 315, String(rows.length));
  const titles = new Set(rows.map((r) => r[2]));
  check("a formula-like title gets its apostrophe; a title with a comma reads back whole", titles.has("'=SUM(A1)") && titles.has("'-1+1|cmd") && titles.has("Trip plans, Lisbon") && titles.has("Helpers in Trip plans, Lisbon"));
  check("the cost has four decimals under its currency", rows[0].at(-1) === "Cost (CAD)" && /^\d+\.\d{4}$/.test(rows[1].at(-1)));
  check("the export toasts", await toast(page, "Usage exported"));

  await page.click('[role="radiogroup"][aria-label="Whose usage"] label:has-text("Organization")');
  check("the organisation lists its people, the most expensive first", await shown(page, "[data-usage-people] [data-usage-person]") && (await page.locator("[data-usage-person]").first().innerText()).includes("Grace Hopper"));
  check("an AI teammate has its badge", await shown(page, '[data-usage-person]:has-text("Finance helper"):has-text("AI teammate")'));
  await page.click('[data-usage-person]:has-text("Grace Hopper")');
  check("opening a member shows their usage", await shown(page, '[data-usage-member] h3:has-text("Usage of Grace Hopper")') && await shown(page, '[data-usage="ready"] [data-chart-days="90"]'));
  const beforeMember = await page.evaluate(() => window.__e2eDesktop.saved.length);
  await page.click("[data-usage-export]");
  const memberFile = await savedFile(page, beforeMember);
  check("a member's export is named after them and has the Person column", memberFile.name === "quarn-usage-grace-hopper-90d.csv" && memberFile.text.startsWith("\uFEFFDate,Person,") && memberFile.text.includes(",Grace Hopper,"), memberFile.name);
  await page.click("[data-usage-everyone]");
  check("Everyone goes back to the whole organisation", await shown(page, "[data-usage-people]") && (await page.locator("[data-usage-member]").count()) === 0);

  // On a touch screen a tap shows the day.
  const phone = await openSignedIn(browser, base, service, "/app/settings#costs", { viewport: { width: 480, height: 900 }, touch: true });
  await shown(phone.page, "[data-usage-chart] [data-bar]");
  const box = await phone.page.locator("[data-usage-chart] [data-bar]").first().boundingBox();
  await phone.page.touchscreen.tap(box.x + box.width / 2, box.y + box.height - 2);
  check("tapping a day on a touch screen shows it", await shown(phone.page, '[data-chart-caption]:has-text("requests")'));
  await phone.context.close();

  // A failed load keeps what was shown and offers a retry.
  await control(service, "force", { method: "GET", path: "/v1/orgs/current/usage", status: 500, message: "The meter is down." });
  await page.selectOption("[data-usage-range]", "30d");
  check("a failed load says so with the error", await shown(page, '[data-usage-error]:has-text("We couldn\'t load your usage. The meter is down.")') && await shown(page, "[data-usage-chart]"));
  await page.click('[data-usage-error] button:has-text("Try again")');
  check("Try again loads it", await gone(page, "[data-usage-error]") && await shown(page, '[data-usage="ready"] [data-chart-days="30"]'));
  if (SHOTS) {
    await page.selectOption("[data-usage-range]", "90d");
    await shown(page, '[data-usage="ready"] [data-chart-days="90"]');
    await shot(page, "settings-usage-org-light", { fullPage: true });
  }
  await context.close();
}

async function selfHosted(browser, base, service) {
  const member = await signedUpConfig(service, { email: "bea@example.com", password: "another long pass", name: "Bea" });
  await control(service, "settings", { edition: "self-hosted", registrationMode: "open" });
  await control(service, "self-hosted", { reset: true, owner: "ada@example.com", env: [{ provider: "openai", model: "gpt-4o" }] });
  await control(service, "force", { method: "GET", path: "/v1/self-hosted/settings", status: 500, message: "The server's settings are unreadable." });
  const { context, page } = await openSignedIn(browser, base, service, "/app/settings#server");
  check("a failed read of the server's settings shows its error with a retry", await shown(page, '[data-server-error]:has-text("The server\'s settings are unreadable.")'));
  await page.click('[data-server-error] button:has-text("Try again")');
  check("the owner has a Server section", await section(page, "server") && await shown(page, '[data-nav="server"]') && await shown(page, "[data-server-section]"));
  check("a provider set in the configuration says so", await shown(page, '[data-provider="openai"] [data-provider-detail]:text-is("Set in the server’s configuration · gpt-4o")') && (await page.getAttribute('[data-provider="openai"] button', "aria-label")) === "Change: OpenAI");
  await checkAxe(page, "the server section");
  check("the people list the owner first with its badge", await shown(page, '[data-server-user="ada@example.com"] [data-server-role="owner"]:text-is("Owner")') && await shown(page, '[data-server-user="bea@example.com"] [data-server-role="member"]'));

  await page.click('[data-join-mode="invite-only"]');
  check("choosing who can join saves it", await toast(page, "Saved") && await eventually(async () => (await control(service, "settings", {})).registrationMode === "invite-only"));
  check("and the choice shows the answer", await page.isChecked('[data-join-mode="invite-only"] input'));

  await page.click('[data-provider-edit="ollama"]');
  check("Add opens the provider's dialog", await shown(page, 'dialog[open]:has-text("Ollama"):has-text("Your server stores the key encrypted.")') && (await page.getAttribute("[data-llm-secret]", "type")) === "url");
  await page.fill("[data-llm-secret]", "gpu.lan:11434");
  await page.click("[data-provider-save]");
  check("an address without its scheme is refused under the field", await shown(page, '[data-llm-error="needUrl"]:has-text("Enter the address of your Ollama server.")'));
  await page.fill("[data-llm-secret]", "http://gpu.lan:11434");
  await page.fill("[data-llm-model]", "   ");
  await control(service, "force", { method: "PATCH", path: "/v1/self-hosted/settings", status: 500, message: "The server could not store it." });
  await page.click("[data-provider-save]");
  check("a failed save shows in the dialog and keeps what was typed", await shown(page, '[data-provider-error]:has-text("The server could not store it.")') && (await page.inputValue("[data-llm-secret]")) === "http://gpu.lan:11434");
  await page.fill("[data-llm-model]", "llama3");
  await page.click("[data-provider-save]");
  check("saving closes the dialog and toasts", await gone(page, "dialog[open]") && await toast(page, "Saved"));
  check("the row shows the model and the address", await shown(page, '[data-provider="ollama"] [data-provider-detail]:text-is("Ready · llama3 · http://gpu.lan:11434")') && (await page.getAttribute('[data-provider="ollama"] button', "aria-label")) === "Change: Ollama");

  await page.click('[data-provider-edit="anthropic"]');
  check("an API key is a password field kept from password managers", (await page.getAttribute("[data-llm-secret]", "type")) === "password" && (await page.getAttribute("[data-llm-secret]", "data-1p-ignore")) !== null && (await page.getAttribute("[data-llm-secret]", "autocomplete")) === "off");
  await page.click("[data-provider-save]");
  check("no key says so", await shown(page, '[data-llm-error="needKey"]:has-text("Enter an API key.")'));
  await page.fill("[data-llm-secret]", "sk-ant-secret-123");
  // The save is held at the network until the dialog was tried to be closed.
  let release;
  const held = new Promise((ok) => (release = ok));
  await page.route("**/v1/self-hosted/settings", async (route) => {
    if (route.request().method() === "PATCH") await held;
    await route.continue();
  });
  await page.click("[data-provider-save]");
  await eventually(() => page.isDisabled("[data-provider-save]"));
  await page.keyboard.press("Escape");
  check("while saving the dialog cannot be closed", (await page.locator("dialog[open] [data-provider-dialog]").count()) === 1 && (await page.isDisabled('dialog[open] button:has-text("Cancel")')));
  release();
  check("and it closes once saved", await gone(page, "dialog[open]"));
  await page.unroute("**/v1/self-hosted/settings");
  const stored = await control(service, "self-hosted", {});
  check("the service stores the key", stored.llm.some((p) => p.provider === "anthropic" && p.hasKey) && stored.llm.some((p) => p.provider === "ollama" && p.baseUrl === "http://gpu.lan:11434" && p.model === "llama3"));
  const answer = await (await fetch(`${service.apiUrl}/v1/self-hosted/settings`, { headers: { authorization: `Bearer ${service.token}` } })).text();
  check("and never answers it back", !answer.includes("sk-ant") && await shown(page, '[data-provider="anthropic"] [data-provider-detail]:text-is("Ready")'));
  await page.click('[data-provider-edit="anthropic"]');
  check("changing a provider starts with an empty key field", (await page.inputValue("[data-llm-secret]")) === "");
  await checkAxe(page, "the provider dialog");
  await page.keyboard.press("Escape");
  await gone(page, "dialog[open]");
  if (SHOTS) await shot(page, "settings-server-light");
  await context.close();
  if (SHOTS) {
    const dark = await openSignedIn(browser, base, service, "/app/settings#server", { theme: "dark", viewport: { width: 480, height: 900 } });
    await shown(dark.page, "[data-server-user]");
    await shot(dark.page, "settings-server-dark-narrow");
    await dark.page.click('[data-provider-edit="ollama"]');
    await shown(dark.page, "dialog[open] [data-llm-secret]");
    await shot(dark.page, "settings-server-dialog-dark-narrow");
    await dark.context.close();
  }

  // A member of the server: no entry, no error.
  await control(service, "reset-counters", {});
  const other = await openConfigured(browser, base, "/app/settings#server", member);
  await other.page.waitForSelector('[data-page="settings"]');
  check("a member's page reads the server settings once", await eventually(async () => (await control(service, "counters", {}))["GET /v1/self-hosted/settings"] === 1));
  check("and shows no Server entry and no error", await shown(other.page, '[data-nav="account"]') && (await other.page.locator('[data-nav="server"]').count()) === 0 && (await other.page.locator("[data-server-error], [data-settings-error], [data-toast]").count()) === 0);
  await other.page.click('[data-nav="account"]');
  check("without an organisation on a self-hosted server there is no Work card", await shown(other.page, "[data-compaction]") && (await other.page.locator("#work").count()) === 0);
  await other.context.close();
  await control(service, "settings", { edition: "cloud", registrationMode: "open" });
}

async function shots(browser, base, service) {
  for (const theme of THEMES) {
    for (const [label, viewport] of [["", { width: 1200, height: 860 }], ["-narrow", { width: 480, height: 900 }]]) {
      const { context, page } = await openSignedIn(browser, base, service, "/app/settings#spending", { theme, viewport });
      await section(page, "spending");
      await shot(page, `settings-${theme}${label}`);
      await page.goto(`${base}/app/settings`);
      await page.waitForSelector('[data-page="settings"]');
      await shot(page, `settings-${theme}${label}-list`);
      await page.goto(`${base}/app/settings#notifications`);
      await shown(page, "[data-notify-global]");
      await shot(page, `settings-notifications-${theme}${label}`);
      await page.goto(`${base}/app/settings#costs`);
      await shown(page, "[data-usage-chart] [data-bar]");
      await shot(page, `settings-usage-${theme}${label}`);
      await context.close();
    }
  }
}

process.exitCode = await runPageTest({
  name: "settings",
  page: PAGE,
  mode: "test",
  fallback: true,
  service: true,
  run: async (url, browser, service) => {
    const base = new URL(url).origin;
    await signIn(service);
    await firstRunSeen(service);
    await control(service, "instance", { reset: true });
    const { context, page } = await openSignedIn(browser, base, service, "/app/settings#payment-routes", { config: { updateCheck: { version: "9.9.9" } } });
    await anchorAndSearch(page);
    await personalise(page, service);
    await reviewMode(page, service);
    await limits(page, service);
    await paymentsShowLimits(page);
    await reviewModeReverts(page, service);
    await dataExport(page);
    await vault(page, service);
    await updater(page);
    await notifications(page, service);
    await context.close();
    await usage(browser, base, service);
    await selfHosted(browser, base, service);
    if (SHOTS) await shots(browser, base, service);
    await deleteAccount(browser, base, service);
  },
});
