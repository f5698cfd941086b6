#!/usr/bin/env node
/* global process, URL, fetch */
// Browser test of the personal agents' pages in a desktop window's real boot, frame and router
// (app/e2e/frame.html) against the local service: an agent made from a template after a refused
// spend limit; a long task given to it (what goes past a to-do's title kept in its notes); woken,
// its live run opening by itself and ending with a question that shows on the list; answered from
// its page; paused and resumed; the memory tab opened by the query, a note too long to save; and
// the idle list and agent page neither ask the service anything nor paint. With
// QUARN_SHOTS=<folder> it saves screenshots, light, dark and narrow.

import { SHOTS, check, control, eventually, checkIdle, openSignedIn, signIn, runPageTest, shot, shown } from "../../../e2e/browser-test.mjs";

const PAGE = "app/e2e/frame.html";

const toast = (page, text) => shown(page, `[data-toast]:has-text("${text}")`);
const listReady = (page) => shown(page, '[data-page="agents"][data-state="ready"]', 60_000);
const agentReady = (page) => shown(page, '[data-page="agent"][data-state="ready"]', 60_000);
const asService = async (service, path) => {
  const res = await fetch(`${service.apiUrl}${path}`, { headers: { authorization: `Bearer ${service.token}` } });
  return res.json();
};
const agentsOf = async (service) => (await asService(service, "/v1/user-agents")).agents;

async function createFromTemplate(page, service) {
  check("the list opens in the frame at /app/agents", await listReady(page));
  check("without agents it offers the templates", await shown(page, '[data-empty] [data-template="inbox"]'));
  await shot(page, "agents-empty-light");
  await page.click('[data-template="inbox"]');
  await page.waitForURL((u) => new URL(u).pathname === "/app/agents/new");
  check("the template fills in its name", (await page.inputValue("#agent-name")) === "Inbox watcher");
  check("and its instructions", (await page.inputValue("#agent-instructions")).startsWith("Check my inbox when you wake up."));
  check("and checks in every hour", (await page.inputValue("#agent-checkinMin")) === "60");
  await page.fill("#agent-budget", "0.05");
  await page.click("[data-create]");
  check("$0.05 is refused with the spend-limit message", await shown(page, '[data-problem="budget"]:has-text("The spend limit is between $0.10 and $1,000.")'));
  check("with the focus on its field", await page.evaluate(() => globalThis.document.activeElement?.id === "agent-budget"));
  check("and nothing was sent", (await agentsOf(service)).length === 0);
  await shot(page, "agent-new-light", { fullPage: true });
  await page.fill("#agent-budget", "2.5");
  await page.click("[data-create]");
  check("creating says it is ready", await toast(page, "Inbox watcher is ready"));
  await page.waitForURL((u) => /^\/app\/agents\/agt_/.test(new URL(u).pathname));
  const [made] = await agentsOf(service);
  check("the service keeps it with the template's fields and the limit in cents", made?.emoji === "📬" && made.checkinMin === 60 && made.dailyBudgetCents === 250 && made.mode === "smart" && made.dailyRuns === 24, JSON.stringify(made));
  check("its page shows it idle with no activity", (await agentReady(page)) && (await shown(page, '[data-agent-status="idle"] [data-activity-empty]')));
  return made.id;
}

async function longTask(page, service, id) {
  const text = `Sort out the receipts folder. ${"Every receipt goes under its month. ".repeat(20)}`.trim();
  await page.fill("[data-composer-box]", text);
  await page.press("[data-composer-box]", "Enter");
  check("Enter adds it to its tasks", await toast(page, "Added to Inbox watcher’s tasks"));
  check("and empties the box", (await page.inputValue("[data-composer-box]")) === "");
  const todos = (await asService(service, "/v1/todos")).todos.filter((t) => t.agentId === id);
  const [todo] = todos;
  check("the to-do's title is the first 500 characters", todo?.title === [...text].slice(0, 500).join(""), String(todo?.title?.length));
  check("and the rest is in its notes", todo?.notes === [...text].slice(500).join("").trim(), String(todo?.notes));
  await page.click('[data-toast] button:has-text("See tasks")');
  check("See tasks opens the tasks tab", await shown(page, `[data-panel="tasks"]:not([hidden]) [data-agent-tasks="${id}"]`));
  check("with the query", new URL(page.url()).searchParams.get("tab") === "tasks");
}

async function wakeAndAnswer(page, service, id) {
  await page.click('[data-tab="activity"]');
  check("Activity leaves the query empty", new URL(page.url()).search === "");
  await page.click("[data-wake]");
  check("waking is told", await toast(page, "Inbox watcher is waking up"));
  check("it works, the live run opening by itself", await shown(page, '[data-run][data-run-status="running"][data-open="true"]'));
  check("the Now panel names what it works on", await shown(page, "[data-now-live]:has-text('Working on: Looking for what needs you')"));
  await shot(page, "agent-working-light");
  check("the run ends with a question for the user", await shown(page, '[data-agent-status="needs_you"] [data-note="needs"]:has-text("needs you:")', 30_000));
  check("the finished run shows it", await shown(page, '[data-run][data-run-status="ok"]'));
  check("its toast names the agent", await toast(page, "Inbox watcher: Checked in and has a question for you."));

  await page.click('a[href="/app/agents"]');
  await listReady(page);
  check("the list shows it under Needs you", await shown(page, `[data-needs-you] [data-needs-item="${id}"]:has-text("go ahead")`));
  check("and its card says so, with Open chat", await shown(page, `[data-agent="${id}"][data-agent-status="needs_you"] [data-open-chat]`));
  check("with today's run on its meter", await shown(page, `[data-agent="${id}"] [data-runs-meter]:has-text("1 of 24")`));
  await shot(page, "agents-list-light");
  await page.click(`[data-agent="${id}"] a[href="/app/agents/${id}"]`);
  await agentReady(page);

  await page.fill("[data-composer-box]", "Yes, go ahead.");
  await page.click("[data-tell]");
  check("Just tell it sends it", await toast(page, "Sent. Inbox watcher is on it."));
  check("which answers the question", await eventually(async () => (await asService(service, "/v1/needs-you")).items.length === 0));
  check("and the list's Needs you empties", await eventually(async () => !(await page.locator("[data-note='needs']").count())));
  check("the answer's run finishes", await shown(page, '[data-agent-status="idle"]', 30_000));
}

async function pauseResume(page, service) {
  await page.click('[data-pause="pause"]');
  check("pausing is told", await toast(page, "Inbox watcher is paused. Nothing runs until you resume it."));
  check("the page notes it and offers no wake", (await shown(page, '[data-note="paused"]')) && (await page.locator("[data-wake]").count()) === 0);
  check("Just tell it waits while paused", await page.locator("[data-tell]").isDisabled());
  check("the service has it paused", (await agentsOf(service))[0]?.state === "paused");
  await shot(page, "agent-paused-light");
  await page.click('[data-pause="resume"]');
  check("resuming is told", await toast(page, "Inbox watcher is back on"));
  check("and it is idle again", await shown(page, '[data-agent-status="idle"]'));
}

async function memory(browser, base, service, id) {
  const { context, page } = await openSignedIn(browser, base, service, `/app/agents/${id}?tab=memory`);
  await agentReady(page);
  check("tab=memory opens the memory tab first", await shown(page, '[data-panel="memory"]:not([hidden]) #agent-memory'));
  check("with the notes the agent wrote", (await page.inputValue("#agent-memory")).startsWith("Checked in"));
  check("and who wrote them", await shown(page, '[data-memory]:has-text("Last written by Inbox watcher")'));
  await page.fill("#agent-memory", "x".repeat(20_001));
  check("20,001 characters cannot be saved", (await shown(page, '[data-memory-count="20001"]')) && (await page.locator("[data-memory-save]").isDisabled()));
  await page.fill("#agent-memory", "Newsletters: archive the Friday digest.");
  await page.click("[data-memory-save]");
  check("notes are saved", await toast(page, "Notes saved"));
  check("at the service", (await agentsOf(service))[0]?.memory === "Newsletters: archive the Friday digest.");
  await page.click('[data-tab="settings"]');
  await page.fill("#agent-dailyRuns", "30");
  await page.click("[data-save]");
  check("settings save", await toast(page, "Saved"));
  const [kept] = await agentsOf(service);
  check("only the changed field went", kept?.dailyRuns === 30 && kept.dailyBudgetCents === 250, JSON.stringify(kept));
  await shot(page, "agent-settings-light", { fullPage: true });
  await context.close();
}

async function moreShots(browser, base, service, id) {
  if (!SHOTS) return;
  for (const [theme, viewport, suffix] of [
    ["dark", { width: 1100, height: 760 }, "dark"],
    ["light", { width: 480, height: 800 }, "narrow-light"],
    ["dark", { width: 480, height: 800 }, "narrow-dark"],
  ]) {
    let { context, page } = await openSignedIn(browser, base, service, "/app/agents", { theme, viewport });
    await listReady(page);
    await shot(page, `agents-list-${suffix}`);
    await context.close();
    ({ context, page } = await openSignedIn(browser, base, service, "/app/agents/new?template=research", { theme, viewport }));
    await shot(page, `agent-new-${suffix}`);
    await context.close();
    ({ context, page } = await openSignedIn(browser, base, service, `/app/agents/${id}`, { theme, viewport }));
    await shown(page, "[data-run]");
    await page.click("[data-run] button");
    await shot(page, `agent-detail-${suffix}`);
    if (viewport.width < 600) {
      const wide = await page.evaluate(() => [...globalThis.document.querySelectorAll("[data-page] *")].filter((el) => el.getBoundingClientRect().right > globalThis.innerWidth + 1).map((el) => `${el.tagName}.${el.className}`).slice(0, 5));
      check("nothing on the narrow agent page reaches past the window", wide.length === 0, wide.join(" "));
    }
    await context.close();
  }
}

async function deleted(browser, base, service, id) {
  const { context, page } = await openSignedIn(browser, base, service, `/app/agents/${id}`);
  await agentReady(page);
  await page.click("[data-more]");
  await page.getByRole("menuitem", { name: "Delete agent" }).click();
  check("deleting asks first, naming its routines and tasks", await shown(page, 'dialog[open]:has-text("its open tasks come back to you")'));
  await page.locator("dialog[open]").getByRole("button", { name: "Delete" }).click();
  check("the delete is told", await toast(page, "Inbox watcher is deleted"));
  await page.waitForURL((u) => new URL(u).pathname === "/app/agents");
  check("the list is empty again", await shown(page, "[data-empty]"));
  check("its task came back to the user", (await asService(service, "/v1/todos")).todos.every((t) => !t.agentId));
  await page.goto(`${base}/app/agents/${id}`);
  check("its address says it is gone", await shown(page, '[data-page="agent"][data-state="gone"] [data-all-agents]'));
  await context.close();
}

async function idle(browser, base, service, what, path, ready) {
  const { context, page } = await openSignedIn(browser, base, service, path);
  await ready(page);
  await page.waitForTimeout(1_500);
  await checkIdle(context, page, what);
}

process.exitCode = await runPageTest({
  name: "agents",
  page: PAGE,
  mode: "test",
  fallback: true,
  service: true,
  run: async (url, browser, service) => {
    const base = new URL(url).origin;
    await control(service, "time", { reset: true });
    await signIn(service);
    const { context, page } = await openSignedIn(browser, base, service, "/app/agents");
    const id = await createFromTemplate(page, service);
    await longTask(page, service, id);
    await wakeAndAnswer(page, service, id);
    await pauseResume(page, service);
    await context.close();
    await memory(browser, base, service, id);
    await idle(browser, base, service, "list", "/app/agents", listReady);
    await idle(browser, base, service, "agent page", `/app/agents/${id}`, (p) => shown(p, "[data-activity] [data-run]"));
    await moreShots(browser, base, service, id);
    await deleted(browser, base, service, id);
  },
});
