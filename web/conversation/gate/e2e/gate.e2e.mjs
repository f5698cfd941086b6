#!/usr/bin/env node
/* global process, URL, window, document, MutationObserver, setTimeout */
// Browser test of the cloud instance's gate: the real boot of the main window (app/e2e/frame.html,
// with the desktop stand-in) against the local service, whose instance the test switches through
// its states. Settings stay in view while the loop wakes the instance; Files is covered while it
// wakes, then shows after the ready moment; a chat address stays in view inline; the queue, the
// creating steps, a failed start with "Try again" and a failed wake with "Try now" show as such.
// With QUARN_SHOTS=<folder> it saves each full-screen phase, light and dark (the dark pass runs
// only then).

import { THEMES, check, control, openConfigured, runPageTest, shot, shown, signedInConfig } from "../../../e2e/browser-test.mjs";

const PAGE = "app/e2e/frame.html";

// The page's beats (polls, wakes, steps) run late on a loaded machine: every wait is on its
// condition, with room to spare.
const LIMIT_MS = 60_000;
const instance = (service, body = {}) => control(service, "instance", body);

/** The instance record once `test` holds for it, or the last one read when time ran out. */
async function instanceWhen(service, test) {
  const deadline = Date.now() + LIMIT_MS;
  let record = await instance(service);
  while (!test(record) && Date.now() < deadline) {
    await new Promise((ok) => setTimeout(ok, 250));
    record = await instance(service);
  }
  return record;
}

/**
 * Notes whether `selector` with `text` ever shows from now on: the ready moment lasts about a
 * second, which a busy test process can miss between two looks.
 */
const watchFor = (page, selector, text) =>
  page.evaluate(
    ([sel, txt]) => {
      window.__e2eSeen = false;
      const look = () => {
        if (!document.querySelector(sel)?.textContent?.includes(txt)) return;
        window.__e2eSeen = true;
        observer.disconnect();
      };
      const observer = new MutationObserver(look);
      observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
      look();
    },
    [selector, text],
  );
const seen = (page) => page.waitForFunction(() => window.__e2eSeen === true, null, { timeout: LIMIT_MS }).then(() => true, () => false);
const go = (page, path) => page.evaluate((p) => window.__e2eDesktop.emit("notice-open", p), path);

async function phases(browser, base, service, theme) {
  // Every start waits for the test to say it runs.
  await instance(service, { reset: true });
  await instance(service, { status: "asleep", wakeMs: 0, createMs: 0 });
  const config = await signedInConfig(service);
  const { context, page } = await openConfigured(browser, base, "/app/settings", config, { theme, viewport: { width: 1180, height: 760 } });

  check(`settings (${theme}): no gate while the instance sleeps`, (await shown(page, '[data-page="settings"]')) && (await page.$("[data-gate]")) === null);
  const record = await instanceWhen(service, (r) => r.wakes > 0);
  check(`settings (${theme}): the loop still wakes the instance`, record.wakes >= 1 && record.status === "waking", JSON.stringify(record));

  await go(page, "/app/files");
  check(`files (${theme}): covered while it wakes`, await shown(page, '[data-gate="waking"]:has-text("Waking Quarn…")'));
  check(`files (${theme}): the page does not mount under the gate`, (await page.$('[data-page="files"]')) === null);
  await shot(page, `gate-waking-${theme}`);

  await watchFor(page, '[data-gate="ready"]', "Quarn is ready");
  await instance(service, { status: "running" });
  check(`files (${theme}): the ready moment once it runs`, await seen(page));
  await shot(page, `gate-ready-${theme}`);
  check(`files (${theme}): then the page`, (await shown(page, '[data-page="files"]')) && (await page.$("[data-gate]")) === null);

  await instance(service, { status: "waking", queue: { position: 3, etaSec: 200 } });
  const queued = '[data-gate="queued"]';
  check(`queued (${theme}): in line, with the place and the estimate`, await shown(page, `${queued} [data-queue]:has-text("2 ahead of you"):has-text("About 4 minutes")`));
  await shot(page, `gate-queued-${theme}`);
  await instance(service, { queue: { position: 1, etaSec: 30 } });
  check(`queued (${theme}): the poll brings the new place`, await shown(page, `${queued} [data-queue]:has-text("You’re next"):has-text("Any moment now")`));

  await instance(service, { queue: null, firstWake: true, status: "provisioning" });
  check(`creating (${theme}): the first step runs`, await shown(page, '[data-gate="creating"] [data-step="running"]:has-text("Reserving your private space")'));
  await shot(page, `gate-creating-${theme}`);
  check(`creating (${theme}): the next step after 9 s`, await shown(page, '[data-step="running"]:has-text("Starting your Quarn")'));

  await instance(service, { status: "error" });
  check(`error (${theme}): the failure, with Try again`, await shown(page, '[data-gate="error"]:has-text("Your Quarn hit a problem")'));
  await shot(page, `gate-error-${theme}`);
  const before = (await instance(service)).wakes;
  await page.click('[data-gate="error"] button:has-text("Try again")');
  check(`error (${theme}): Try again starts it again`, await shown(page, '[data-gate="creating"]'));
  check(`error (${theme}): through a wake`, (await instanceWhen(service, (r) => r.wakes > before)).wakes > before);

  await instance(service, { firstWake: false, status: "asleep" });
  await control(service, "force", { method: "POST", path: "/v1/instance/wake", status: 503, message: "Ambrel can’t start right now.", times: 50 });
  check(`wake error (${theme}): its text, and that it keeps trying`, await shown(page, '[data-gate="waking"] [data-wake-error]:has-text("Quarn can’t start right now. We’ll keep trying automatically.")'));
  await shot(page, `gate-wake-error-${theme}`);
  await control(service, "clear-forced");
  await page.click('[data-wake-error] button:has-text("Try now")');
  check(`wake error (${theme}): Try now wakes and clears it`, (await shown(page, '[data-gate="waking"]')) && (await page.waitForSelector("[data-wake-error]", { state: "detached", timeout: LIMIT_MS }).then(() => true, () => false)));

  await instance(service, { status: "asleep" });
  await go(page, "/app?s=s_gate");
  check(`chat (${theme}): an asleep instance that woke before leaves the chat in view`, (await shown(page, '[data-page="chat"]')) && (await page.$("[data-gate]")) === null);
  await instance(service, { reset: true });
  await context.close();
}

process.exitCode = await runPageTest({
  name: "gate",
  page: PAGE,
  mode: "test",
  fallback: true,
  service: true,
  run: async (url, browser, service) => {
    const base = new URL(url).origin;
    // The phases behave alike in both themes; the dark pass is only for the screenshots.
    for (const theme of THEMES) await phases(browser, base, service, theme);
  },
});
