#!/usr/bin/env node
/* global process, URL, document, fetch */
// Browser test of the automation pages in a desktop window's real boot, frame and router
// (app/e2e/frame.html) against the local service: an automation made from an example, its
// instructions first left empty (the problem shown and its field focused), the preview of its
// next runs; run now, the live run opening by itself and stopped; paused from the list; a webhook
// automation whose address is shown once and whose call starts a run, edited and duplicated; a
// run fired by the schedule; deleted after its runs are counted; and the idle list and detail
// page neither ask the service anything nor paint. With QUARN_SHOTS=<folder> it saves screenshots, light, dark and narrow.

import { checkIdle, settled, SHOTS, check, control, openSignedIn, signIn, runPageTest, shot, eventually, shown } from "../../../e2e/browser-test.mjs";

const PAGE = "app/e2e/frame.html";

const toast = (page, text) => shown(page, `[data-toast]:has-text("${text}")`);
const listReady = (page) => shown(page, '[data-page="automations"][data-state="ready"]', 60_000);
const automationsOf = async (service) => {
  const res = await fetch(`${service.apiUrl}/v1/automations`, { headers: { authorization: `Bearer ${service.token}` } });
  return (await res.json()).automations;
};

async function createFromExample(page, service) {
  check("the list opens in the frame at /app/automations", await listReady(page));
  check("an empty tab shows its examples", await shown(page, '[data-empty="scheduled.active"] [data-template="morningBrief"]'));
  await shot(page, "automations-empty-light");

  await page.click('[data-template="morningBrief"]');
  await page.waitForURL((u) => new URL(u).pathname === "/app/automations/new");
  check("the example fills in its name", (await page.inputValue("#auto-name")) === "Morning brief");
  check("and its weekday schedule", (await page.inputValue("[data-cron-preset]")) === "weekdays");
  check("the preview lists the next runs", await shown(page, '[data-preview="times"] li'));
  const times = await page.locator('[data-preview="times"] li').count();
  check("five of them", times === 5, String(times));
  await shot(page, "automation-new-light");

  // Instructions left empty: the problem is shown and its field focused.
  await page.fill("#auto-action-prompt", "");
  await page.click("[data-create]");
  check("the first problem is shown", await shown(page, '[data-problem="action.prompt"]:has-text("Tell Quarn what to do.")'));
  check("and its field has the focus", await page.evaluate(() => document.activeElement?.id === "auto-action-prompt"));
  check("nothing was sent", (await automationsOf(service)).length === 0);

  await page.fill("#auto-action-prompt", "Summarise my day slowly, please.");
  await page.click("[data-create]");
  check("creating says it is on", await toast(page, "“Morning brief” is on"));
  await page.waitForURL((u) => /^\/app\/automations\/aut_/.test(new URL(u).pathname));
  const [made] = await automationsOf(service);
  check("the service keeps it with its schedule", made?.trigger?.cron === "0 8 * * 1-5" && made.action.prompt === "Summarise my day slowly, please." && typeof made.nextRunAt === "string", JSON.stringify(made));
  check("the detail page shows it, with no runs yet", (await shown(page, '[data-page="automation"][data-state="ready"]')) && (await shown(page, "[data-no-runs]")));
  return made.id;
}

async function runAndStop(page) {
  await page.click("[data-run-now]");
  check("Run now says so", await toast(page, "Running “Morning brief” now"));
  check("the live run opens by itself", await shown(page, '[data-run][data-run-status="running"][data-open="true"] [data-stop-run]'));
  check("with a link to its chat", await shown(page, '[data-run][data-open="true"] [data-open-chat]'));
  await shot(page, "automation-live-light");
  await page.click("[data-stop-run]");
  check("stopping it is told", await toast(page, "Stopped “Morning brief”"));
  check("and the run shows stopped", await shown(page, '[data-run][data-run-status="cancelled"]'));
}

async function pauseFromList(page, service, id) {
  await page.click('a[href="/app/automations"]');
  await listReady(page);
  check("the list shows it with its next run", await shown(page, `[data-automation="${id}"]:has-text("Next ")`));
  await page.click(`[data-automation="${id}"] [role="switch"]`);
  check("the pause switch pauses it at the service", await eventually(async () => (await automationsOf(service))[0]?.state === "paused"));
  check("and it leaves the active filter", await shown(page, '[data-empty="scheduled.active"]'));
  await page.getByRole("radio", { name: "Paused" }).check();
  check("it shows under paused", await shown(page, `[data-automation="${id}"][data-state="paused"]:has-text("Paused")`));
  await shot(page, "automations-list-light");
}

async function webhook(page, service) {
  await page.goto(new URL(page.url()).origin + "/app/automations/new");
  await shown(page, "[data-editor]");
  await page.selectOption("[data-trigger-picker]", "webhook");
  await page.fill("#auto-name", "Deploy note");
  await page.fill("#auto-action-prompt", "Tell me what was deployed.");
  await page.click("[data-create]");
  check("a webhook automation shows its address once made", await shown(page, "[data-webhook-url]"));
  const url = (await page.textContent("[data-webhook-url]")).trim();
  const call = await fetch(url, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify({ ref: "main" }) });
  check("calling the address starts a run", call.status === 202, String(call.status));
  check("the run shows in the history through the live event", await shown(page, "[data-run]"));
  await page.reload();
  check("after a reload the address is no longer shown", (await shown(page, "[data-webhook]")) && !(await page.$("[data-webhook-url]")));
  await page.click("[data-rotate]");
  await page.locator("dialog[open]").getByRole("button", { name: "Make a new address" }).click();
  check("a new address is shown after the rotation", await shown(page, "[data-webhook-url]"));
  const fresh = (await page.textContent("[data-webhook-url]")).trim();
  const old = await fetch(url, { method: "POST" });
  check("and the old one stops working", fresh !== url && old.status === 404, `${old.status}`);

  // Edited in the dialog (which does not offer another kind), then duplicated.
  await page.click("[data-edit]");
  const dialog = page.locator("dialog[open]");
  await dialog.locator("#auto-name").fill("Deploy notes");
  check("the edit dialog keeps the kind as it was made", (await dialog.getByRole("radio", { name: "A reminder" }).count()) === 0);
  await dialog.locator("[data-save]").click();
  check("an edit is saved", await toast(page, "Saved"));
  check("the service has the new name", await eventually(async () => (await automationsOf(service)).some((a) => a.name === "Deploy notes")));
  await page.click("[data-more]");
  await page.getByRole("menuitem", { name: "Duplicate" }).click();
  check("a copy is made and opened", await toast(page, "“Deploy notes (copy)” is on"));
  check("the service has both", await eventually(async () => (await automationsOf(service)).filter((a) => a.name.startsWith("Deploy notes")).length === 2));
}

async function scheduledAndDeleted(page, service, id) {
  await page.goto(new URL(page.url()).origin + `/app/automations/${id}`);
  await shown(page, '[data-page="automation"][data-state="ready"]');
  await control(service, "time", { fire: { id } });
  check("a run fired by the schedule shows through the live event", await eventually(async () => (await page.locator("[data-run]").count()) === 2));
  await page.click("[data-more]");
  await page.getByRole("menuitem", { name: "Delete" }).click();
  check("deleting counts its runs first", await shown(page, 'dialog[open]:has-text("the history of its 2 runs goes too")'));
  await shot(page, "automation-delete-light");
  await page.locator("dialog[open]").getByRole("button", { name: "Delete" }).click();
  check("the delete is told", await toast(page, "Deleted “Morning brief”"));
  await page.waitForURL((u) => new URL(u).pathname === "/app/automations");
  check("and the service no longer has it", !(await automationsOf(service)).some((a) => a.id === id));
}

/** Saving a new name sends the name only: instructions another device saved meanwhile stay. */
async function editSendsOnlyChanges(browser, base, service) {
  const call = async (method, path, body) => {
    const res = await fetch(`${service.apiUrl}${path}`, { method, headers: { authorization: `Bearer ${service.token}`, "content-type": "application/json" }, body: JSON.stringify(body) });
    return res.json();
  };
  const { automation: made } = await call("POST", "/v1/automations", { name: "Evening note", kind: "reminder", trigger: { type: "cron", cron: "0 20 * * *" }, action: { text: "Write the day down", deliver: "inbox" } });
  const { context, page } = await openSignedIn(browser, base, service, `/app/automations/${made.id}`);
  await shown(page, '[data-page="automation"][data-state="ready"]', 60_000);
  await page.click("[data-edit]");
  await shown(page, "dialog[open] [data-editor]");
  await call("PATCH", `/v1/automations/${made.id}`, { action: { ...made.action, text: "Write three good things down" } });
  await page.fill("dialog[open] #auto-name", "Evening notes");
  await page.click("dialog[open] [data-save]");
  check("the edit is saved", await toast(page, "Saved"));
  const both = await eventually(async () => {
    const a = (await automationsOf(service)).find((x) => x.id === made.id);
    return a?.name === "Evening notes" && a.action.text === "Write three good things down";
  });
  check("with the new name and the other device's instructions both kept", both, JSON.stringify((await automationsOf(service)).find((x) => x.id === made.id)));
  await call("DELETE", `/v1/automations/${made.id}`);
  await context.close();
}

async function idle(browser, base, service, what, path, ready) {
  const { context, page } = await openSignedIn(browser, base, service, path);
  await ready(page);
  // The run the schedule fired above answers slowly and goes on after its automation went: the
  // page is idle once it ended (its chat's mark in the sidebar moves while it runs).
  await eventually(() => page.evaluate(() => document.getAnimations().every((a) => a.playState !== "running")), 90_000);
  await settled(page);
  await checkIdle(context, page, what);
  await context.close();
}

/** Screenshots only: dark and narrow. */
async function moreShots(browser, base, service) {
  if (!SHOTS) return;
  const [first] = await automationsOf(service);
  for (const [theme, viewport, suffix] of [
    ["dark", { width: 1100, height: 760 }, "dark"],
    ["light", { width: 480, height: 800 }, "narrow-light"],
    ["dark", { width: 480, height: 800 }, "narrow-dark"],
  ]) {
    let { context, page } = await openSignedIn(browser, base, service, "/app/automations?x=1", { theme, viewport });
    await listReady(page);
    await page.getByRole("radio", { name: "When something happens" }).check();
    await shot(page, `automations-list-${suffix}`);
    await context.close();
    ({ context, page } = await openSignedIn(browser, base, service, "/app/automations/new?template=meetingBrief", { theme, viewport }));
    await shown(page, '[data-preview]:not([data-preview="idle"])');
    await shot(page, `automation-new-${suffix}`, { fullPage: true });
    await context.close();
    if (first) {
      ({ context, page } = await openSignedIn(browser, base, service, `/app/automations/${first.id}`, { theme, viewport }));
      await shown(page, "[data-run]");
      await page.click("[data-run] button");
      await shot(page, `automation-detail-${suffix}`);
      await page.click("[data-edit]");
      await shown(page, "dialog[open] [data-editor]");
      await shot(page, `automation-edit-${suffix}`);
      await context.close();
    }
  }
}

process.exitCode = await runPageTest({
  name: "automations",
  page: PAGE,
  mode: "test",
  fallback: true,
  service: true,
  run: async (url, browser, service) => {
    const base = new URL(url).origin;
    await control(service, "time", { reset: true });
    await signIn(service);
    const { context, page } = await openSignedIn(browser, base, service, "/app/automations");
    const id = await createFromExample(page, service);
    await runAndStop(page);
    await pauseFromList(page, service, id);
    await webhook(page, service);
    await scheduledAndDeleted(page, service, id);
    await context.close();
    await editSendsOnlyChanges(browser, base, service);
    await idle(browser, base, service, "list", "/app/automations", listReady);
    const [kept] = await automationsOf(service);
    await idle(browser, base, service, "detail page", `/app/automations/${kept.id}`, (p) => shown(p, "[data-history] [data-run]"));
    await moreShots(browser, base, service);
  },
});
