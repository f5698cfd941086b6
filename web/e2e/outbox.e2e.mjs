#!/usr/bin/env node
/* global process, window, console */
// Browser test of the outbox: the test page (outbox.html) is a bare composer of one chat over the
// local service, in headless Chromium with the browser's offline switch. A message written
// offline goes out once the page is back online, exactly once at the service; one whose first
// send fails stays queued and goes out on the next try; messages the instance turned away (asleep,
// in line) are parked with their status line and sent once it runs. With QUARN_SHOTS=<folder> it
// saves the status line offline, parked and in line, light and dark.

import { THEMES, check, control, runPageTest, shot, shown, gone } from "./browser-test.mjs";

const CHAT = "s_outbox";
const STREAM = "POST /u/api/sessions/:id/chat/stream";



/** How often the chat holds the text as the user's message, at the service. */
async function timesSent(page, text) {
  const rows = await page.evaluate(() => window.outboxPage.messages());
  return rows.filter((r) => r.role === "user" && r.content === text).length;
}

async function write(page, text) {
  await page.fill("[data-composer]", text);
  await page.click("[data-send]");
}

async function offlineAndBack(page, context, service, theme) {
  const text = `written offline (${theme})`;
  await control(service, "reset-counters");
  await context.setOffline(true);
  check(`offline (${theme}): the status line says so`, await shown(page, '[data-outbox-line="offline"]'));
  await write(page, text);
  check(`offline (${theme}): the message waits in the outbox`, (await shown(page, '[data-outbox-line="offlineWaiting"]')) && (await page.textContent("[data-outbox-entry]"))?.includes(text));
  check(`offline (${theme}): the composer is empty again`, (await page.inputValue("[data-composer]")) === "");
  await shot(page, `outbox-offline-${theme}`);
  // Nothing goes out while offline.
  await page.waitForTimeout(1_000);
  check(`offline (${theme}): nothing was sent`, ((await control(service, "counters"))[STREAM] ?? 0) === 0);

  await context.setOffline(false);
  check(`back online (${theme}): the outbox empties`, await gone(page, "[data-outbox-entry]"));
  check(`back online (${theme}): the message is at the service exactly once`, (await timesSent(page, text)) === 1);
  check(`back online (${theme}): sent in one request`, (await control(service, "counters"))[STREAM] === 1, JSON.stringify(await control(service, "counters")));
}

async function failedSendKeepsIt(page, context, service) {
  const text = "kept after a failed send";
  await context.setOffline(true);
  await write(page, text);
  await shown(page, "[data-outbox-entry]");
  await control(service, "force", { method: "POST", path: `/u/api/sessions/${CHAT}/chat/stream`, origin: "edge", status: 500, message: "Ambrel hiccuped" });
  await control(service, "reset-counters");
  await context.setOffline(false);
  await page.waitForFunction(() => window.outboxPage.errors.length > 0);
  check("a failed send keeps the message queued", (await page.textContent("[data-outbox-entry]"))?.includes(text) && (await timesSent(page, text)) === 0);
  check("and it goes out on the next try, once", (await gone(page, "[data-outbox-entry]")) && (await timesSent(page, text)) === 1);
  check("two requests in all: the failed one and the accepted one", (await control(service, "counters"))[STREAM] === 2);
}

async function parked(page, service, theme) {
  // Asleep: the send wakes it and is turned away; the instance runs 4 s later.
  const asleep = `sent while asleep (${theme})`;
  await control(service, "instance", { status: "asleep", wakeMs: 4_000 });
  await write(page, asleep);
  check(`asleep (${theme}): the message is parked as starting up`, await shown(page, '[data-outbox-line="parkedWaking"]'));
  await shot(page, `outbox-parked-${theme}`);
  check(`asleep (${theme}): it goes out once the instance runs`, (await gone(page, "[data-outbox-entry]", 45_000)) && (await timesSent(page, asleep)) === 1);

  // In line: parked as queued until the queue lets it through.
  const inLine = `sent while in line (${theme})`;
  await control(service, "instance", { status: "waking", queue: { position: 2, etaSec: 120 } });
  await write(page, inLine);
  check(`in line (${theme}): the message is parked as queued`, await shown(page, '[data-outbox-line="parkedQueued"]'));
  await shot(page, `outbox-queued-${theme}`);
  await page.waitForTimeout(4_000);
  // The service reads nothing back while in line; the message still waits in the outbox.
  check(`in line (${theme}): still waiting`, (await page.$('[data-outbox-line="parkedQueued"]')) !== null);
  await control(service, "instance", { queue: null, status: "running" });
  check(`in line (${theme}): sent once the instance runs`, (await gone(page, "[data-outbox-entry]", 45_000)) && (await timesSent(page, inLine)) === 1);
  await control(service, "instance", { reset: true });
}

process.exitCode = await runPageTest({
  name: "outbox",
  page: "e2e/outbox.html",
  service: "query",
  async run(url, browser, service) {
    for (const theme of THEMES) {
      const context = await browser.newContext({ viewport: { width: 760, height: 520 }, colorScheme: theme });
      const page = await context.newPage();
      page.on("pageerror", (err) => console.log(`page error: ${err.message}`));
      await page.goto(`${url}&theme=${theme}`);
      check(`the composer shows (${theme})`, await shown(page, "[data-composer]"));
      await offlineAndBack(page, context, service, theme);
      if (theme === "light") await failedSendKeepsIt(page, context, service);
      await parked(page, service, theme);
      await context.close();
    }
  },
});
