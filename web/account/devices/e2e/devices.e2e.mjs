#!/usr/bin/env node
/* global process, URL, fetch */
// Browser test of the devices page in a desktop window's real boot, frame and router
// (app/e2e/frame.html) against the local service: a computer paired by its code (Enter on the
// confirmation refuses; Allow pairs), a second one; the preferred computer and where the agent
// runs; a rename into a name already taken; an emergency stop; a computer removed; signing out
// everywhere. Also: a code in the address asks once per page life and Enter refuses it; what a
// computer's own report shows (why it can't run the agent, files only, an old helper); this
// computer's row and buttons on the desktop; replaced and old sign-ins folded; the phone's QR
// code. With QUARN_SHOTS=<folder> it saves screenshots, light, dark and narrow.

import { DEMO, SHOTS, THEMES, check, control, eventually, openSignedIn, signIn, runPageTest, shot, shown } from "../../../e2e/browser-test.mjs";

const PAGE = "app/e2e/frame.html";
const DAY = 86_400_000;
const ready = (page) => shown(page, '[data-page="devices"][data-state="ready"]');
const toast = (page, text) => shown(page, `[data-toast]:has-text("${text}")`);
const row = (id) => `[data-computer="${id}"]`;

async function startPairing(service, name) {
  const res = await fetch(`${service.apiUrl}/v1/nodes/pair/start`, { method: "POST", headers: { "content-type": "application/json", "user-agent": "quarn-node/1.0" }, body: JSON.stringify({ name, os: "macOS 15.1" }) });
  return res.json();
}

/** The request was refused: the service no longer knows its code (the refusal is sent as the dialog closes). */
const refused = (service, code) =>
  eventually(async () => (await (await fetch(`${service.apiUrl}/v1/nodes/pair/info?code=${code}`, { headers: { authorization: `Bearer ${service.token}` } })).json()).error?.code === "invalid_code");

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
  check("Enter refuses the request: it is no longer open", await refused(service, code));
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

/** A code arriving in the address, then the same one again in this page's life, then another. */
async function addressCodes(page, service) {
  const arrive = (code) =>
    page.evaluate((c) => {
      globalThis.history.pushState(null, "", `/app/devices?pair=${c}`);
      globalThis.dispatchEvent(new globalThis.PopStateEvent("popstate"));
    }, code);
  const infoReads = async () => (await control(service, "counters"))["GET /v1/nodes/pair/info"] ?? 0;
  const first = await startPairing(service, "Lobby PC");
  await arrive(first.code);
  check("a code in the address asks, naming where the request came from", await shown(page, 'dialog[open]:has-text("Lobby PC"):has-text("Requested from"):has-text("Quarn AI app")'));
  await page.keyboard.press("Enter");
  await page.waitForSelector("dialog[open]", { state: "detached" });
  check("Enter refuses it", await refused(service, first.code));
  // The same code again, then a new one: had the first been asked again, its dialog would come first.
  const second = await startPairing(service, "Hall PC");
  const before = await infoReads();
  await arrive(first.code);
  await arrive(second.code);
  check("the same code again in this page's life is not asked again", await shown(page, 'dialog[open]:has-text("Hall PC")'));
  check("only the new code was read", (await infoReads()) - before === 1, String((await infoReads()) - before));
  await page.click('dialog[open] button:has-text("Cancel")');
  await page.waitForSelector("dialog[open]", { state: "detached" });
}

/** What the computers' own reports show (the page reads them at its next refresh, here on "online"). */
async function reports(page, service, { a, b }) {
  const facts = async (deviceId, body) => {
    await control(service, "computer-facts", { deviceId, ...body });
    await page.evaluate(() => globalThis.dispatchEvent(new globalThis.Event("online")));
  };
  await control(service, "device-presence", { deviceId: a, online: true });
  await facts(a, { blocked: "no_pack" });
  check("a computer that can't run the agent says why while the agent is in the cloud", await shown(page, `${row(a)} [data-blocked]:has-text("Can't run Quarn: it needs the Quarn AI app.")`));
  await facts(a, { blocked: null, platform: "linux", computer_control_supported: false });
  check(
    "a Linux computer runs files and commands only, with no Emergency stop",
    (await shown(page, `${row(a)} [data-detail="files_only"]:has-text("This Linux computer can run files and commands; screen control is not available on Linux yet.")`)) && (await page.locator(`${row(a)} [data-stop]`).count()) === 0,
  );
  await facts(b, { version: "0.2.9" });
  check("an old helper is out of date, with a link to the latest", (await shown(page, `${row(b)} [data-outdated]:has-text("can’t update itself")`)) && (await page.getAttribute(`${row(b)} [data-outdated] a`, "href"))?.endsWith("/downloads"));
  await control(service, "computer-facts", { deviceId: a, platform: null, computer_control_supported: null });
  await facts(b, { version: null });
  await control(service, "device-presence", { deviceId: a, online: false });
  check("reports cleared, both are back to plain Macs", await eventually(async () => (await page.locator("[data-outdated], [data-detail=files_only], [data-blocked]").count()) === 0));
}

/** On the desktop: this computer connects from the page; once paired, its row signs out instead of Remove. */
async function thisComputer(browser, base, service, page, { a }) {
  await page.click("[data-connect-here]");
  check("Connect this computer asks the desktop to pair", await eventually(() => page.evaluate(() => globalThis.__e2eDesktop.calls.some((c) => c.command === "pair_start"))));
  const own = await openSignedIn(browser, base, service, "/app/devices", { config: { computerState: { paired: true, nodeId: a, name: "Studio Mac" } } });
  await ready(own.page);
  check("this computer's row offers Sign out and never Remove", (await shown(own.page, `${row(a)} [data-sign-out-here]`)) && (await own.page.locator(`${row(a)} [data-remove]`).count()) === 0);
  check("and Connect this computer is gone", (await own.page.locator("[data-connect-here]").count()) === 0);
  await own.page.click(`${row(a)} [data-sign-out-here]`);
  await own.page.click('dialog[open] button:has-text("Sign out")');
  check("Sign out asks the desktop to remove this computer", await eventually(() => own.page.evaluate(() => globalThis.__e2eDesktop.calls.some((c) => c.command === "remove_computer"))));
  await own.context.close();
}

/** Replaced browser connections and old sign-ins, folded; the phone's QR code. */
async function foldsAndPhone(page) {
  check("a replaced browser connection folds under the one that replaced it", await shown(page, '[data-replaced-toggle]:has-text("1 replaced connection")'));
  await page.click("[data-replaced-toggle]");
  check("and says so, with where it was", await shown(page, '[data-replaced]:has-text("Replaced by Chrome 2"):has-text("Berlin, DE")'));
  check("three old sign-ins fold together", await shown(page, '[data-older-toggle]:has-text("3 older sign-ins")'));
  await page.click("[data-older-toggle]");
  check("and open with their note", await shown(page, '[data-older]:has-text("Not used in 30 days. Still signed in."):has-text("Hotel")'));
  await page.click("[data-phone-toggle]");
  check("the phone's QR code holds the service's /app address", await shown(page, 'svg[data-phone-qr="https://quarn.test/app"][aria-label="QR code that opens https://quarn.test/app on your phone"] path'));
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
      const { context, page } = await openSignedIn(browser, base, service, "/app/devices", { theme, viewport });
      await ready(page);
      await shot(page, `devices-${theme}${label}`, { fullPage: true });
      // The lower sections, folds and the phone's code open.
      await page.click("[data-older-toggle]");
      await page.click("[data-replaced-toggle]");
      await page.click("[data-phone-toggle]");
      await page.waitForSelector("svg[data-phone-qr] path");
      await page.locator("[data-phone]").scrollIntoViewIfNeeded();
      await shot(page, `devices-${theme}${label}-lower`);
      await context.close();
    }
  }
}

/** Browser connections (one replaced by a newer one) and three sign-ins unused for two months. */
async function seedSignIns(service) {
  const ago = (days) => new Date(Date.now() - days * DAY).toISOString();
  await control(service, "sign-ins", {
    email: DEMO.email,
    rows: [
      { name: "Chrome", platform: "browser", os: "chrome", createdAt: ago(20), lastSeenAt: ago(10), location: "Berlin, DE" },
      { name: "Chrome 2", platform: "browser", os: "chrome", createdAt: ago(2), online: true, location: "Berlin, DE" },
      ...["Old laptop", "Library PC", "Hotel"].map((name) => ({ name, platform: "web", os: "web", createdAt: ago(100), lastSeenAt: ago(60) })),
    ],
  });
}

process.exitCode = await runPageTest({
  name: "devices",
  page: PAGE,
  mode: "test",
  fallback: true,
  service: true,
  run: async (url, browser, service) => {
    const base = new URL(url).origin;
    await signIn(service);
    // A second sign-in, so that there is somewhere else to sign out.
    await fetch(`${service.apiUrl}/v1/auth/login`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify({ ...DEMO, device: { name: "Ada's iPhone", platform: "ios", publicKey: "B".repeat(43) } }) });
    await seedSignIns(service);
    const { context, page } = await openSignedIn(browser, base, service, "/app/devices");
    check("the page opens in the frame at /app/devices", await ready(page));
    await addressCodes(page, service);
    const ids = await pairing(page, service);
    await reports(page, service, ids);
    await placement(page, service, ids);
    await renameTaken(page, ids);
    await foldsAndPhone(page);
    if (SHOTS) await shots(browser, base, service);
    await thisComputer(browser, base, service, page, ids);
    await stopAndRemove(page, ids);
    await signOutEverywhere(page);
    await context.close();
  },
});
