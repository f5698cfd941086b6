#!/usr/bin/env node
/* global process, URL, fetch */
// Browser test of the activity page (/app/activity) in a desktop window's real boot, frame and
// router against the local service: today's work after two chats whose runs used tools (apps,
// sites and files, a chat's steps and its way back to the chat), today's memory, and the account's
// log after a sign-in from a second device (its name cleaned, flagged new, the offer to sign it
// out), a computer paired and an app connected; identical lines merged, the filters, the search;
// a failed log read and a failed read of the chats, each with Try again while the other half
// shows; the idle page neither polls nor paints. With QUARN_SHOTS=<folder> it saves screenshots,
// light, dark and narrow.

import { checkIdle, SHOTS, TOKENS_SECRET, check, control, openConfigured, runPageTest, shot, shown, eventually, signedInConfig } from "../../e2e/browser-test.mjs";

const PAGE = "memory/e2e/memory.html";

const ready = (page) => shown(page, '[data-page="activity"][data-activity-state="ready"]', 60_000);
const open = (browser, base, service, options = {}) => openConfigured(browser, base, "/app/activity", service.signedIn, options);

const seconds = () => Date.now() / 1000;
const assistantCalls = (calls) => ({
  role: "assistant",
  content: "",
  tool_calls: calls.map(([id, name, args]) => ({ id, type: "function", function: { name, arguments: JSON.stringify(args) } })),
  timestamp: seconds(),
});
const result = (id, content) => ({ role: "tool", tool_call_id: id, content, timestamp: seconds() });

/** Two chats whose runs used tools, played by the service's agent. */
async function twoChats(service) {
  const { chats } = await control(service, "chats", { chats: [{ title: "Trip to Lisbon" }, { title: "Quarterly report" }] });
  const [trip, report] = chats;
  const runs = [
    [
      trip.id,
      "Plan my trip",
      [
        assistantCalls([
          ["t1", "web_search", { query: "Lisbon in May" }],
          ["t2", "user_browser_navigate", { url: "https://www.visitlisboa.com/en" }],
          ["t3", "read_file", { path: "/home/ada/travel/itinerary.md" }],
        ]),
        result("t1", '{"results": []}'),
        result("t2", "ok"),
        result("t3", "# Itinerary"),
        { role: "assistant", content: "Here is your plan.", timestamp: seconds() },
      ],
    ],
    [
      report.id,
      "Write the report",
      [
        assistantCalls([
          ["r1", "write_file", { path: "/home/ada/reports/q2.md", content: "# Q2" }],
          ["r2", "terminal", { command: "wc -l /home/ada/reports/q2.md" }],
          ["r3", "read_file", { path: "/home/ada/travel/itinerary.md" }],
        ]),
        result("r1", "written"),
        result("r2", '{"output": "1", "exit_code": 0}'),
        result("r3", "# Itinerary"),
        { role: "assistant", content: "Done.", timestamp: seconds() },
      ],
    ],
  ];
  const { accessToken } = JSON.parse(service.signedIn.secrets[TOKENS_SECRET]);
  for (const [sessionId, message, history] of runs) {
    await control(service, "agent", { sessionId, message, history });
    // The run keeps its history once it has played it.
    const kept = await eventually(async () => {
      const res = await fetch(`${service.edgeUrl}/u/api/sessions/${sessionId}/messages`, { headers: { authorization: `Bearer ${accessToken}` } });
      return res.ok && JSON.stringify(await res.json()).includes(history[history.length - 1].content);
    });
    check(`the run in "${message}" ends with its tool steps kept`, kept);
  }
  return { trip, report };
}

/** A sign-in of the same account from a second device, whose name hides a direction override. */
async function secondDevice(service) {
  const res = await fetch(`${service.apiUrl}/v1/auth/login`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ email: "ada@example.com", password: "correct horse battery", device: { name: "Ada\u202E’s phone", platform: "android", publicKey: "B".repeat(43) } }),
  });
  check("the second device signs in", res.ok, String(res.status));
}

/** A computer paired and an app connected, each through the service's own flow. */
async function pairAndConnect(service) {
  const { accessToken } = JSON.parse(service.signedIn.secrets[TOKENS_SECRET]);
  const post = (path, body, auth = true) =>
    fetch(`${service.apiUrl}${path}`, { method: "POST", headers: { "content-type": "application/json", ...(auth ? { authorization: `Bearer ${accessToken}` } : {}) }, body: JSON.stringify(body) });
  const { code } = await (await post("/v1/nodes/pair/start", { name: "studio-mac", os: "macos" }, false)).json();
  const approved = await post("/v1/nodes/pair/approve", { code });
  const { url } = await (await post("/v1/connections/notion/start", {})).json();
  const authorized = await fetch(url);
  check("a computer is paired and an app connected", approved.ok && authorized.ok, `${approved.status} ${authorized.status}`);
}

async function search(page) {
  const box = "input[data-activity-search]";
  check("a long list offers a search", await shown(page, box));
  await page.fill(box, "STUDIO");
  const texts = await page.locator("[data-line], [data-chat], [data-memory-today]").evaluateAll((els) => els.map((e) => e.getAttribute("data-line-text") ?? e.getAttribute("data-chat") ?? "memory"));
  check("it finds the line that matches, case aside", texts.length === 1 && texts[0] === "Connected the computer studio-mac", texts.join(" | "));
  check("the line says where the request came from", (await page.textContent('[data-line-text="Connected the computer studio-mac"]'))?.includes("requested from 127.0.0.1"));
  await page.fill(box, "zzqx");
  check("no match says so", await shown(page, '[data-no-match]:has-text("Nothing matches “zzqx”")'));
  await page.fill(box, "");
  check("a connected app is in the log", await shown(page, '[data-line="connections"][data-line-text="Connected Notion"]'));
}

async function work(page, { trip }) {
  check("the page opens in the frame at /app/activity", await ready(page));
  check("today's chats are listed under Today", await shown(page, `[data-day="Today"] [data-chat="${trip.id}"]`));
  const summary = (await page.textContent(`[data-chat="${trip.id}"] [data-summary]`))?.trim();
  check("a chat's summary names its first two verbs and its steps", summary === "Searched the web, used your browser +1 more · 3 steps" || /^Searched the web, .+ · 3 steps$/.test(summary ?? ""), summary);
  await page.click(`[data-chat="${trip.id}"] button[aria-expanded]`);
  const steps = await page.locator(`[data-chat="${trip.id}"] [data-step]`).allTextContents();
  check("opened, it lists its steps with their targets", steps.length === 3 && steps.some((s) => s.includes("itinerary.md")), steps.join(" | "));
  check("today's memory shows what was learned", (await page.textContent("[data-memory-today]"))?.includes("Learned 1"));
  check("the browser the user owns shows the site it opened", (await page.textContent('[data-app="browserOwn"]'))?.includes("Opened visitlisboa.com"));
  check("a file read in both chats says so", (await page.textContent('[data-file-read="itinerary.md"]'))?.includes("Read in 2 chats"));
  check("a file written is listed as changed", (await page.textContent('[data-file-changed="q2.md"]'))?.includes("Changed in 1 chat"));
  check("the computer comes first among the apps", (await page.locator("[data-app]").first().getAttribute("data-app")) === "computer");
  await shot(page, "activity-light");
  await page.click(`[data-chat="${trip.id}"] [data-open-chat]`);
  check("Open chat goes to the chat", await eventually(async () => new URL(page.url()).searchParams.get("s") === trip.id, 5_000));
}

async function accountLog(page) {
  const phone = page.locator('[data-line="signins"][data-line-text="Signed in on Ada’s phone"]');
  check("the sign-in from the second device is in the log, its name without the override", await shown(page, '[data-line="signins"][data-line-text="Signed in on Ada’s phone"]'));
  check("flagged as a new device", (await phone.locator("[data-flag]").getAttribute("data-flag")) === "new");
  check("with the offer to sign it out", (await phone.locator("[data-not-you]").getAttribute("href")) === "/app/devices");
  check("this device's sign-in is flagged as this one", await shown(page, '[data-line="signins"] [data-flag="this"]'));
  const runs = page.locator('[data-line-text="Agent answered in a chat"]');
  check("the assistant's two runs in a row are one row, counted and marked as its own", (await runs.count()) === 1 && (await runs.textContent())?.includes("2 times") && (await runs.textContent())?.includes("by Quarn"));
  await page.click('[data-filter="signins"]');
  const areas = await page.locator("[data-line], [data-chat], [data-memory-today]").evaluateAll((els) => els.map((e) => e.getAttribute("data-line") ?? "work"));
  check("a filter shows only its area", areas.length >= 2 && areas.every((a) => a === "signins"), areas.join());
  await shot(page, "activity-signins-light");
  await page.click('[data-filter="all"]');
}

async function failures(browser, base, service) {
  await control(service, "force", { method: "GET", path: "/v1/audit", status: 500, message: "The log is unavailable." });
  const { context, page } = await open(browser, base, service);
  check("a failed log read says so", await shown(page, '[role="alert"]:has-text("The log is unavailable.")'));
  check("while today's work still shows", await shown(page, "[data-chat]"));
  await shot(page, "activity-error-light");
  await page.click('[role="alert"]:has-text("The log is unavailable.") button:has-text("Try again")');
  check("and Try again reads it", await shown(page, "[data-line]"));
  await context.close();

  // Neither list of chats answers: the work half fails on its own. The sidebar reads the chats
  // too, and may come first: every read fails until the page said so.
  await control(service, "force", { method: "GET", path: "/u/api/sessions", status: 500, message: "Busy.", times: 50 });
  await control(service, "force", { method: "GET", path: "/v1/sessions", status: 500, message: "Busy.", times: 50 });
  const second = await open(browser, base, service);
  check("a failed read of today's chats says so", await shown(second.page, '[data-work-error]:has-text("Couldn’t read your chats right now.")'));
  check("while the log still shows", await shown(second.page, "[data-line]"));
  await control(service, "clear-forced", {});
  await second.page.click('[data-work-error] button:has-text("Try again")');
  check("and Try again reads them", await shown(second.page, "[data-chat]"));
  await second.context.close();
}

/** The idle page: no requests, no style or layout work, no running animation. */
async function idle(browser, base, service) {
  const { context, page } = await open(browser, base, service);
  await ready(page);
  await page.waitForTimeout(1_500);
  await checkIdle(context, page, "page");
  await context.close();
}

async function moreShots(browser, base, service) {
  if (!SHOTS) return;
  for (const [theme, viewport, suffix] of [
    ["dark", { width: 1100, height: 760 }, "dark"],
    ["light", { width: 420, height: 820 }, "narrow-light"],
    ["dark", { width: 420, height: 820 }, "narrow-dark"],
  ]) {
    const { context, page } = await open(browser, base, service, { theme, viewport });
    await ready(page);
    await page.locator("[data-chat] button[aria-expanded]").first().click();
    await shot(page, `activity-${suffix}`);
    await page.locator("[data-used]").scrollIntoViewIfNeeded();
    await shot(page, `activity-used-${suffix}`);
    await context.close();
  }
}

process.exitCode = await runPageTest({
  name: "activity",
  page: PAGE,
  fallback: true,
  service: true,
  run: async (url, browser, service) => {
    const base = new URL(url).origin;
    service.signedIn = await signedInConfig(service);
    const chats = await twoChats(service);
    await control(service, "memory", { reset: true });
    await control(service, "memory", { facts: [{ path: "travel", text: "The user is going to Lisbon in May", source: "chat", sessionId: chats.trip.id }] });
    await secondDevice(service);
    await pairAndConnect(service);

    const { context, page } = await open(browser, base, service);
    await accountLog(page);
    await search(page);
    await work(page, chats);
    await context.close();

    await failures(browser, base, service);
    await idle(browser, base, service);
    await moreShots(browser, base, service);
  },
});
