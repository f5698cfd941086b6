#!/usr/bin/env node
/* global process, URL, CustomEvent, window, document, location, history */
// Browser test of a window's frame: builds the test page (frame.html, the real boot with a
// stand-in for the desktop) in test mode, serves it on 127.0.0.1 as the desktop serves its pages
// (any unknown path answers the page), starts the local service and drives Debian's Chromium.
// It checks the boot (signed in) to the frame, deep links opening their pages, a reply's link that
// would answer an approval doing nothing while the same address opened from a notification
// answers it, a page crash that leaves the
// rest of the window working (with its report reaching the service, secrets hidden), the offline
// gate, the start-failure screen and the Quick Ask bar.
// With QUARN_SHOTS=<folder> it also saves screenshots of those screens, light and dark.

import { DEMO, SHOTS, check, control, openConfigured, runPageTest, shot, shown, signedInConfig } from "../../e2e/browser-test.mjs";

const PAGE = "app/e2e/frame.html";

const open = openConfigured;

const emit = (page, event, payload) => page.evaluate(([e, p]) => window.__e2eDesktop.emit(e, p), [event, payload]);
const calls = (page) => page.evaluate(() => window.__e2eDesktop.calls.map((c) => c.command));


async function frameAndLinks(browser, base, service) {
  const { context, page } = await open(browser, base, "/index.html", service.signedIn);
  check("boots to the frame at /app", (await shown(page, '[data-frame="app"] [data-page="chat"]')) && new URL(page.url()).pathname === "/app", page.url());
  const root = await page.evaluate(() => ({ ...document.documentElement.dataset }));
  check("the root carries the window's kind, host and theme", root.view === "main" && root.hostKind === "desktop" && root.theme === "light", JSON.stringify(root));
  await page.waitForFunction(() => window.__e2eDesktop.calls.some((c) => c.command === "window_ready"));
  check("app_info asked once, the window reported ready", (await calls(page)).filter((c) => c === "app_info").length === 1);

  await emit(page, "deep-link", "quarn://workspace/abc");
  check("a workspace deep link opens its page", (await page.waitForURL("**/app/w/abc").then(() => true, () => false)) && (await shown(page, '[data-workspace="abc"], [data-workspace-missing]')));
  await emit(page, "deep-link", "ferolt://today");
  check("a named deep link opens its page", (await shown(page, '[data-page="tasks"]')) && new URL(page.url()).pathname === "/app/tasks");
  await emit(page, "deep-link", "quarn://nowhere");
  await emit(page, "notice-open", "//evil.test/app");
  await page.waitForTimeout(200);
  check("refused links leave the page alone", new URL(page.url()).pathname === "/app/tasks", page.url());
  await page.goBack();
  check("back returns to the previous page", await page.waitForURL("**/app/w/abc").then(() => true, () => false));
  await emit(page, "notice-open", "/app/nothing/here");
  check("an unknown in-app address shows the not-found page", await shown(page, '[data-page="not-found"]'));
  check("its mascot is in the error state", (await page.getAttribute('[data-page="not-found"] svg[data-state]', "data-state")) === "error");
  await page.click('[data-page="not-found"] a');
  check("its link leads back to the chat", (await shown(page, '[data-page="chat"]')) && new URL(page.url()).pathname === "/app");

  // A Quick Ask hand-off carries a fresh nonce that only this window knows. The open chat page
  // takes the hand-off from the address at once, so the addresses the router went to are kept.
  await page.evaluate(() => {
    window.__addresses = [];
    for (const name of ["pushState", "replaceState"]) {
      const original = history[name].bind(history);
      history[name] = (state, title, url) => (window.__addresses.push({ url: String(url), nonce: window.__feroltQuickAsk?.nonce }), original(state, title, url));
    }
  });
  await emit(page, "quick-ask", { text: "What is on today?" });
  const sent = (a) => new URL(a.url, location.href).searchParams.get("send") === "1";
  await page.waitForFunction(`window.__addresses.some(${sent})`);
  // The nonce as the window held it when the address was made (the page uses it up on sending).
  const handoff = await page.evaluate(`window.__addresses.find(${sent})`);
  const query = new URL(handoff.url, page.url()).searchParams;
  check("a Quick Ask question arrives with its nonce", query.get("q") === "What is on today?" && query.get("qn") === handoff.nonce && handoff.nonce?.length === 32, JSON.stringify(handoff));
  await context.close();
}

async function crashKeepsTheRest(browser, base, service) {
  const { context, page } = await open(browser, base, "/app/broken", service.signedIn);
  check("a page that fails shows the screen's crash screen", await shown(page, '[data-crash="route:/app/broken"]'));
  const title = await page.textContent('[data-crash="route:/app/broken"] h1');
  check("with the screen's wording", title === "Something went wrong on this screen", title ?? "");

  // The rest of the window still works: the notices and the router.
  await emit(page, "update-available", "2.0.0");
  check("the update notice still appears", await shown(page, 'text="Quarn AI 2.0.0 is ready."'));
  await shot(page, "crash-light");

  await page.click('[data-crash] button:has-text("Report")');
  check("the report is sent", await shown(page, 'text="Thanks. We got the report."'));
  const { entries } = await control(service, "feedback");
  const report = entries.at(-1)?.body;
  check(
    "the service got it, secrets hidden",
    report && /^rep_[0-9a-z]{16}$/.test(report.id) && report.note.startsWith("Screen crashed (route:/app/broken)") &&
      report.note.includes("Authorization: [hidden]") && !report.note.includes("abcdefghijklmnop") && report.env.screen === "/app/broken",
    JSON.stringify(report)?.slice(0, 300),
  );

  await page.click('[data-crash] button:has-text("Try again")');
  check("a retry that fails again advises a reload", await shown(page, '[data-crash] button:has-text("Reload Quarn AI")'));
  await emit(page, "deep-link", "quarn://calendar");
  check("navigating away clears the crash", (await shown(page, '[data-page="calendar"]')) && (await page.$("[data-crash]")) === null);
  const errors = await page.evaluate(() => window.__quarnErrors);
  check("the error log has the crash", errors.some((e) => e.startsWith("route:/app/broken: Render failed")), JSON.stringify(errors));
  await context.close();
}

/**
 * A link in a reply that would answer the waiting approval does nothing (it loses its acting
 * parameters, and a link followed inside the page would not act anyway); the same address
 * opened from a notification answers it through the card's own routine.
 */
async function approveLinks(browser, base, service) {
  const chat = "s_frame_link";
  const path = `/app?s=${chat}&approve=req_frame_link&choice=once`;
  const answers = async () => (await control(service, "counters"))["POST /u/v1/runs/:id/approval"] ?? 0;
  await control(service, "agent", {
    sessionId: chat,
    email: DEMO.email,
    message: "Check the report",
    events: [{ event: "assistant.delta", data: { delta: `Before you answer, [see the report](${path}).\n\n` } }, { ask: { request_id: "req_frame_link", command: "echo report" } }],
  });
  const { context, page } = await open(browser, base, "/index.html", service.signedIn);
  await shown(page, '[data-page="chat"]');
  await emit(page, "notice-open", `/app?s=${chat}`);
  check("the run's card waits for an answer", await shown(page, "[data-testid=approval-card] >> text=Allow once"));
  check("the reply's link shows", await shown(page, "[data-testid=assistant-row] a >> text=see the report"));
  await control(service, "reset-counters");
  const href = await page.getAttribute("[data-testid=assistant-row] a >> text=see the report", "href");
  check("the reply's link lost the parameters that act", href === `/app?s=${chat}`, href ?? "");
  await page.click("[data-testid=assistant-row] a >> text=see the report");
  await page.waitForTimeout(1_500);
  check("following it answered nothing", (await answers()) === 0 && (await page.locator("[data-testid=approval-card] >> text=Allow once").count()) === 1);
  await emit(page, "notice-open", path);
  check("the same address from a notification answers the card", await shown(page, "[data-testid=approval-result] >> text=Allowed once"));
  check("once", (await answers()) === 1);
  check("and leaves the address", !new URL(page.url()).searchParams.has("approve"), page.url());
  await context.close();
}

async function offlineGate(browser, base, service) {
  await control(service, "force", { method: "GET", path: "/v1/config", status: 503, times: 1 });
  const { context, page } = await open(browser, base, "/index.html", service.signedIn);
  check("a 503 keeps the window at the offline gate", await shown(page, '.gate[data-phase="offline"]'));
  check("nothing of the app shows behind it", (await page.$("[data-frame]")) === null);
  check("its server badge offers choosing another server", (await page.textContent('.gate [data-testid="server-badge"]')) === "Server: Quarn Cloud");
  await shot(page, "offline-light");
  await page.click(".gate button");
  check("trying again gets through", await shown(page, '.gate[data-phase="back"]'));
  check("then the frame shows", await shown(page, '[data-page="chat"]'));
  await context.close();

  // A self-hosted server is named there, with the way to choose another.
  await control(service, "force", { method: "GET", path: "/v1/config", status: 503, times: 1 });
  const server = { origin: "https://srv.example", apiUrl: service.signedIn.apiUrl, edgeUrl: service.signedIn.apiUrl, webUrl: "https://srv.example" };
  const hosted = await open(browser, base, "/index.html", { ...service.signedIn, server });
  check("a self-hosted server's badge shows at the gate", await shown(hosted.page, '.gate [data-testid="server-badge"]'));
  await hosted.context.close();
}

async function startFailure(browser, base) {
  for (const hash of ["", "#quickask"]) {
    const { context, page } = await open(browser, base, "/index.html" + hash, { apiUrl: "http://127.0.0.1:9", appInfoError: "no desktop here" });
    const ok = await shown(page, ".start-failed");
    const text = ok ? await page.textContent(".start-failed") : "";
    check(`app_info failing shows the start failure${hash ? " in the Quick Ask window" : ""}`, text === "Quarn AI could not start: no desktop here", text ?? "");
    if (!hash) await shot(page, "start-failed-light");
    await context.close();
  }
}

async function quickAsk(browser, base, service) {
  const { context, page } = await open(browser, base, "/index.html#quickask", service.signedIn, { viewport: { width: 680, height: 72 } });
  check("the Quick Ask window shows its bar", await shown(page, "[data-quickask] input:focus"));
  await page.keyboard.type("  hello there  ");
  await shot(page, "quickask-light");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => window.__e2eDesktop.calls.some((c) => c.command === "quickask_submit"));
  const sent = await page.evaluate(() => window.__e2eDesktop.calls.find((c) => c.command === "quickask_submit").args);
  check("Enter sends the trimmed question and clears the bar", sent.text === "hello there" && (await page.inputValue("[data-quickask] input")) === "", JSON.stringify(sent));
  await page.keyboard.press("ArrowUp");
  check("arrow up brings it back", (await page.inputValue("[data-quickask] input")) === "hello there");
  await page.keyboard.press("Escape");
  check("Escape hides the bar", (await calls(page)).includes("quickask_hide"));
  await context.close();
}

/** Screenshots only: the same screens in the dark theme and narrow. */
async function darkShots(browser, base, service) {
  if (!SHOTS) return;
  const dark = { theme: "dark" };
  let { context, page } = await open(browser, base, "/index.html", service.signedIn, dark);
  await shown(page, '[data-page="chat"]');
  await shot(page, "frame-dark");
  await emit(page, "update-available", "2.0.0");
  await page.evaluate(() => window.dispatchEvent(new CustomEvent("quarn:keychain-wait", { detail: true })));
  await shot(page, "notices-dark");
  await context.close();
  ({ context, page } = await open(browser, base, "/app/broken", service.signedIn, dark));
  await shown(page, "[data-crash]");
  await shot(page, "crash-dark");
  await context.close();
  ({ context, page } = await open(browser, base, "/index.html", { apiUrl: "http://127.0.0.1:9", appInfoError: "no desktop here" }, dark));
  await shown(page, ".start-failed");
  await shot(page, "start-failed-dark");
  await context.close();
  ({ context, page } = await open(browser, base, "/index.html#quickask", service.signedIn, { ...dark, viewport: { width: 680, height: 72 } }));
  await shown(page, "[data-quickask] input");
  await page.keyboard.type("Summarise my unread mail");
  await shot(page, "quickask-dark");
  await context.close();
  await control(service, "force", { method: "GET", path: "/v1/config", status: 503, times: 1 });
  ({ context, page } = await open(browser, base, "/index.html", service.signedIn, { ...dark, viewport: { width: 560, height: 640 } }));
  await shown(page, ".gate");
  await shot(page, "offline-dark-narrow");
  await context.close();
  ({ context, page } = await open(browser, base, "/app/nothing", service.signedIn, { viewport: { width: 560, height: 640 } }));
  await shown(page, '[data-page="not-found"]');
  await shot(page, "not-found-light-narrow");
  await context.close();
  ({ context, page } = await open(browser, base, "/signin", { apiUrl: service.apiUrl }, {}));
  await shown(page, '[data-frame="sign-in"] [data-page]');
  await shot(page, "signin-light");
  await context.close();
}

process.exitCode = await runPageTest({
  name: "frame",
  page: PAGE,
  mode: "test",
  fallback: true,
  service: true,
  run: async (url, browser, service) => {
    const base = new URL(url).origin;
    service.signedIn = await signedInConfig(service);
    await frameAndLinks(browser, base, service);
    await approveLinks(browser, base, service);
    await crashKeepsTheRest(browser, base, service);
    await offlineGate(browser, base, service);
    await startFailure(browser, base);
    await quickAsk(browser, base, service);
    await darkShots(browser, base, service);
    if (SHOTS) {
      const { context, page } = await open(browser, base, "/index.html", service.signedIn);
      await shown(page, '[data-page="chat"]');
      await shot(page, "frame-light");
      await context.close();
    }
  },
});
