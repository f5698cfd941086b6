#!/usr/bin/env node
/* global process, URL, fetch */
// Browser test of the devices page in a desktop window's real boot, frame and router
// (app/e2e/frame.html) against the local service: a computer paired by its code (Enter on the
// confirmation refuses; Allow pairs), a second one; the preferred computer and where the agent
// runs; a rename into a name already taken; an emergency stop; a computer removed; signing out
// everywhere. With QUARN_SHOTS=<folder> it saves screenshots, light, dark and narrow.

import { DEMO, SHOTS, THEMES, check, control, eventually, openConfigured, runPageTest, shot, signedInSecrets, shown } from "../../../e2e/browser-test.mjs";

const PAGE = "app/e2e/frame.html";
const ready = (page) => shown(page, '[data-page="devices"][data-state="ready"]');
const toast = (page, text) => shown(page, `[data-toast]:has-text("${text}")`);
const row = (id) => `[data-computer="${id}"]`;

async function startPairing(service, name) {
  const res = await fetch(`${service.apiUrl}/v1/nodes/pair/start`, { method: "POST", headers: { "content-type": "application/json", "user-agent": "quarn-node/1.0" }, body: JSON.stringify({ name, os: "macOS 15.1" }) });
  return res.json();
}

async function pairByCode(page, service, name) {
  const { code } = await startPairing(service, name);
  await page.fill("[data-pair-code]", code.replace("-", " ").toLowerCase());
  await page.click("[data-pair-approve]");
  check(`${name}: the confirmation names the computer, its system and where the request came from`, await shown(page, `dialog[open]:has-text("Allow the computer “${name}” (macOS 15.1)"):has-text("Requested from"):has-text("Quarn AI app")`));
  await page.click('dialog[open] button:has-text("Allow")');
  check(`${name}: Allow pairs it`, await toast(page, `${name} added`));
  const added = await page.waitForSelector(`[data-computer]:has-text("${name}")`);
  return added.getAttribute("data-computer");
}

async function pairing(page, service) {
  const { code } = await startPairing(service, "Stranger");
  await page.fill("[data-pair-code]", `${new URL(page.url()).origin}/app/devices?pair=${code.replace("-", "")}`);
  await page.click("[data-pair-approve]");
  check("a pasted pairing link opens the confirmation", await shown(page, 'dialog[open]:has-text("Stranger")'));
  const focused = await page.evaluate(() => globalThis.document.activeElement?.textContent ?? "");
  check("with Cancel focused", focused.includes("Cancel"), focused);
  await page.keyboard.press("Enter");
  await page.waitForSelector("dialog[open]", { state: "detached" });
  const poll = await (await fetch(`${service.apiUrl}/v1/nodes/pair/info?code=${code}`, { headers: { authorization: `Bearer ${service.token}` } })).json();
  check("Enter refuses the request: it is no longer open", poll.error?.code === "invalid_code", JSON.stringify(poll));
  check("and nothing was added", (await page.locator('[data-computer]:has-text("Stranger")').count()) === 0);

  await page.fill("[data-pair-code]", "ABCD-1234");
  await page.click("[data-pair-approve]");
  check("a code that is not one says so", await shown(page, '[data-pair-error]:has-text("That code didn\'t work. Check it and try again.")'));

  const a = await pairByCode(page, service, "Studio Mac");
  const b = await pairByCode(page, service, "Desk Mac");
  check("both computers show, offline", (await page.innerText(row(a))).includes("Offline") && (await page.innerText(row(b))).includes("Offline"));
  check("the agent runs in the cloud while they are offline", await shown(page, '[data-runs-on]:has-text("Quarn runs in the cloud while your computers are offline.")'));
  return { a, b };
}

async function placement(page, service, { a, b }) {
  await control(service, "device-presence", { deviceId: a, online: true });
  await control(service, "device-presence", { deviceId: b, online: true });
  check("online, the first runs the agent and the line says why", await shown(page, `${row(a)} [data-role=primary]`) && (await shown(page, '[data-runs-on]:has-text("Quarn runs on: Studio Mac — the best of your computers that is on")')));
  check("the other is on standby and may be preferred", await shown(page, `${row(b)} [data-role=standby]`) && (await shown(page, `${row(b)} [data-prefer]`)));
  await page.click(`${row(b)} [data-prefer]`);
  check("preferring it moves the agent there", (await toast(page, "Quarn will prefer this computer")) && (await shown(page, '[data-runs-on]:has-text("Quarn runs on: Desk Mac — you prefer this computer")')));
  check("and the preferred one no longer offers Prefer", await eventually(async () => (await page.locator(`${row(b)} [data-prefer]`).count()) === 0));
}

async function renameTaken(page, { a }) {
  await page.click(`${row(a)} button[aria-label="Rename"]`);
  await page.fill(`${row(a)} input`, "desk mac");
  await page.keyboard.press("Enter");
  check("a rename into a name already taken (case ignored) is refused in words", await toast(page, "Another of your devices is already called desk mac. Pick a different name."));
  check("and the old name comes back", await shown(page, `${row(a)} [data-name]:text-is("Studio Mac")`));
  await page.click(`${row(a)} button[aria-label="Rename"]`);
  await page.fill(`${row(a)} input`, "Studio");
  await page.keyboard.press("Enter");
  check("a free name is saved", (await toast(page, "Renamed to Studio")) && (await shown(page, `${row(a)} [data-name]:text-is("Studio")`)));
}

async function stopAndRemove(page, { a, b }) {
  await page.click(`${row(b)} [data-stop]`);
  await page.click('dialog[open] button:has-text("Stop now")');
  check("Emergency stop stops it and says so", (await toast(page, "Stopped Desk Mac")) && (await shown(page, `${row(b)} [data-status=stopped]`)));
  check("the agent moves off the stopped computer", await shown(page, '[data-runs-on]:has-text("Quarn runs on: Studio")'));
  await page.click(`${row(a)} [data-remove]`);
  await page.click('dialog[open] button:has-text("Remove")');
  check("Remove takes the computer away", (await toast(page, "Studio removed")) && (await page.waitForSelector(row(a), { state: "detached" }).then(() => true, () => false)));
}

async function signOutEverywhere(page) {
  check("the signed-in rows show this device first", (await page.locator("[data-device]").first().innerText()).includes("This device"));
  await page.click("[data-sign-out-all]");
  await page.click('dialog[open] button:has-text("Sign out everywhere")');
  check("Sign out everywhere ends at the sign-in page", await page.waitForURL((u) => new URL(u).pathname === "/signin").then(() => true, () => false));
}

async function shots(browser, base, service) {
  for (const theme of THEMES) {
    for (const [label, viewport] of [["", undefined], ["-narrow", { width: 480, height: 900 }]]) {
      const { context, page } = await openConfigured(browser, base, "/app/devices", { apiUrl: service.apiUrl, edgeUrl: service.edgeUrl, secrets: service.secrets }, { theme, viewport });
      await ready(page);
      await shot(page, `devices-${theme}${label}`, { fullPage: true });
      await context.close();
    }
  }
}

process.exitCode = await runPageTest({
  name: "devices",
  page: PAGE,
  mode: "test",
  fallback: true,
  service: true,
  run: async (url, browser, service) => {
    const base = new URL(url).origin;
    service.secrets = await signedInSecrets(service);
    service.token = JSON.parse(Object.values(service.secrets)[0]).accessToken;
    // A second sign-in, so that there is somewhere else to sign out.
    await fetch(`${service.apiUrl}/v1/auth/login`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify({ ...DEMO, device: { name: "Ada's iPhone", platform: "ios", publicKey: "B".repeat(43) } }) });
    const { context, page } = await openConfigured(browser, base, "/app/devices", { apiUrl: service.apiUrl, edgeUrl: service.edgeUrl, secrets: service.secrets });
    check("the page opens in the frame at /app/devices", await ready(page));
    const ids = await pairing(page, service);
    await placement(page, service, ids);
    await renameTaken(page, ids);
    if (SHOTS) await shots(browser, base, service);
    await stopAndRemove(page, ids);
    await signOutEverywhere(page);
    await context.close();
  },
});
