#!/usr/bin/env node
/* global process, window, URLSearchParams */
// Browser test of the approval window's page: the real boot with a stand-in desktop, in a
// window of the sheet's size. A request with its details, a press held on Allow that answers it,
// a release too early that does not, a device confirmation that was cancelled, and nothing left;
// the foot per consent prompt. With QUARN_SHOTS set it saves each state in both themes.

import { join } from "node:path";
import { SHOTS, THEMES, check, runPageTest } from "../../../e2e/browser-test.mjs";

const NOW_S = Math.floor(Date.now() / 1000);
const REQUEST = {
  id: 7,
  ts: NOW_S,
  timeout_s: 90,
  summary: 'Type "See you at 6" into Messages',
  app: "Messages",
  bundle_id: "org.gnome.Messages",
  role: "text field",
  label: "Message",
  text_preview: "See you at 6",
  text_length: 12,
  grant: "session",
};

async function open(browser, url, theme, { consent = false, current = REQUEST } = {}) {
  const context = await browser.newContext({ locale: "en-US", viewport: { width: 460, height: 420 }, colorScheme: theme });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  const q = new URLSearchParams({ current: JSON.stringify(current), ...(consent ? { consent: "1" } : {}) });
  await page.goto(`${url}?${q}#approval`);
  await page.waitForSelector("[data-approval-sheet]");
  return { page, context, errors };
}

const shot = (page, name) => (SHOTS ? page.screenshot({ path: join(SHOTS, `approval-${name}.png`) }) : null);
const sheet = (page) => page.locator("[data-approval-sheet]").getAttribute("data-approval-sheet");
const decisions = (page) => page.evaluate(() => window.e2e.decisions);

async function hold(page, ms) {
  const box = await page.locator("[data-action-id=allow]").boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.waitForTimeout(ms);
  await page.mouse.up();
}

async function sheetStates(browser, url, theme) {
  const { page, context, errors } = await open(browser, url, theme);
  const rows = await page.locator("[data-row]").allInnerTexts();
  check(`${theme}: the request's rows`, rows.join(" | ") === 'App\tMessages (org.gnome.Messages) | Element\ttext field: Message | Text\t12 characters: “See you at 6”'.replace(/\t/g, "\n"), rows.join(" | "));
  check(`${theme}: the time left`, /^\d:\d\d left$/.test(await page.locator("[data-timer]").innerText()));
  check(`${theme}: the foot without a consent prompt`, (await page.locator("[data-foot]").innerText()) === "Allowing takes a press and hold here. Nothing happens until you do.");
  await shot(page, `request-${theme}`);

  // Let go too early: a hint, no answer.
  await hold(page, 300);
  check(`${theme}: an early release answers nothing`, (await decisions(page)).length === 0 && (await page.locator("[data-action-id=allow]").innerText()) === "Hold to confirm");
  await page.waitForSelector("[data-action-id=allow][data-phase=idle]");

  // Mid-hold, for the picture; then held to the end.
  const box = await page.locator("[data-action-id=allow]").boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.waitForTimeout(500);
  await shot(page, `holding-${theme}`);
  await page.waitForTimeout(900);
  await page.mouse.up();
  check(`${theme}: a held Allow answers`, JSON.stringify(await decisions(page)) === JSON.stringify([{ id: 7, allow: true, always: false }]), JSON.stringify(await decisions(page)));
  check(`${theme}: busy until the desktop moves on`, (await sheet(page)) === "sending");

  // The next showing; the device confirmation is dismissed: said quietly.
  await page.evaluate((r) => {
    window.e2e.answer = "cancelled";
    window.e2e.emit("approval-current", { ...r, id: 8, ts: r.ts + 1 });
  }, REQUEST);
  await page.locator("[data-action=deny]").waitFor();
  await page.waitForTimeout(450); // past the Escape guard
  await page.locator("[data-action-id=always]").click(); // a pointer click: arms nothing
  await hold(page, 1_300);
  await page.waitForSelector("[data-cancelled]");
  check(`${theme}: cancelled is no alert`, (await page.locator("[role=alert]").count()) === 0);
  await shot(page, `cancelled-${theme}`);

  // Escape denies.
  await page.keyboard.press("Escape");
  const last = (await decisions(page)).at(-1);
  check(`${theme}: Escape denies`, JSON.stringify(last) === JSON.stringify({ id: 8, allow: false, always: false }), JSON.stringify(last));

  await page.evaluate(() => window.e2e.emit("approval-current", null));
  await page.waitForSelector("[data-empty]");
  check(`${theme}: nothing left`, (await page.locator("[data-empty]").innerText()) === "Nothing is waiting.");
  await shot(page, `none-${theme}`);
  check(`${theme}: no page errors`, errors.length === 0, errors.join("; "));
  await context.close();
}

async function withConsent(browser, url) {
  const { page, context } = await open(browser, url, "light", { consent: true, current: { id: 3, ts: NOW_S, timeout_s: 60, summary: "Open Files" } });
  check("with a consent prompt: its foot", (await page.locator("[data-foot]").innerText()) === "Allowing asks for your fingerprint, Windows Hello or password. Nothing happens until you do.");
  await page.getByRole("button", { name: "Allow", exact: true }).click();
  check("with a consent prompt: a click answers", (await decisions(page)).length === 1);
  await shot(page, "consent-light");
  await context.close();
}

process.exitCode = await runPageTest({
  name: "approval",
  page: "runs/approval/e2e/approval.html",
  async run(url, browser) {
    for (const theme of THEMES) await sheetStates(browser, url, theme);
    await withConsent(browser, url);
  },
});
