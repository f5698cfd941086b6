#!/usr/bin/env node
/* global process, URL, localStorage */
// Browser test of the AI teammate pages in a desktop window's real boot, frame and router against
// the local service, in Debian's Chromium: a teammate made from a kit with one space refused;
// another whose follow-up update fails once (one teammate made, and opened); a task given and
// the reloads stopping once it is done (request counts); a proposal accepted; promotion past a
// refusal with the override; an autonomous teammate paused and resumed autonomous; a delegation
// added and revoked; retiring. With QUARN_SHOTS=<folder> it saves screenshots, light, dark and
// narrow.

import { THEMES, axe, check, control, eventually, firstRunSeen, gone, openConfigured, runPageTest, shot, shown, signedInConfig } from "../../../e2e/browser-test.mjs";

const PAGE = "app/e2e/frame.html";
const path = (page) => new URL(page.url()).pathname;
const org = (service, body) => control(service, "org", body);
const teammates = async (service, spec = {}) => (await org(service, { teammates: spec })).teammates;
const named = async (service, name) => (await teammates(service)).agents.filter((a) => a.name === name && a.stage !== "retired");
const counted = async (service, key) => (await control(service, "counters"))[key] ?? 0;
const TASKS = "GET /v1/agents/:id/tasks";

async function createFromKit(browser, base, service) {
  const { context, page } = await openConfigured(browser, base, "/app/work/teammates", service.signedIn);
  check("the list shows a teammate with its stage and owner", await shown(page, '[data-teammate="Finance helper"]:has-text("Supervised"):has-text("Owner: You")'));
  check("a retired teammate is not listed", (await page.locator('[data-teammate="Old intake bot"]').count()) === 0);
  check("the kits are offered as chips with their icons", await shown(page, '[data-kits] [data-kit="support-copilot"][data-icon="chat"] svg'));
  await shot(page, "teammates-light");
  check("the list has no serious accessibility finding", (await axe(page)).length === 0, (await axe(page)).join("; "));

  await page.click('[data-kits] [data-kit="support-copilot"]');
  check("a kit chip opens the steps with the kit's name filled", await eventually(async () => (await page.inputValue("#tm-name").catch(() => "")) === "Support triage"));
  check("at the kit's address", new URL(page.url()).searchParams.get("kit") === "support-copilot");
  await page.fill("#tm-name", "");
  await page.click('button:has-text("Next")');
  check("a name is needed", await shown(page, '[role="alert"]:has-text("Give it a name of at most 40 characters.")'));
  await page.fill("#tm-name", "Support triage");
  await page.click('button:has-text("Next")');
  await shown(page, "#tm-owner");
  await page.click('button:has-text("Next")');
  check("the kit picked the company space the user reads", await shown(page, '[data-spaces] [data-space="Handbook"] input:checked'));
  check("a space the owner can't read cannot be ticked", await page.isDisabled('[data-spaces] [data-space="Board"] input'));
  await page.click('button:has-text("Next")');
  check("the kit's budget in dollars", (await page.inputValue("#tm-budget")) === "50");
  await page.click('button:has-text("Next")');
  await shown(page, "[data-review]");
  await shot(page, "teammate-new-light");

  const handbook = (await control(service, "knowledge")).spaces.find((s) => s.name === "Handbook").id;
  await control(service, "force", { method: "POST", path: "/v1/agents/from-kit", status: 403, code: "forbidden", message: "The owner can't read some of these spaces", details: { spaceIds: [handbook] } });
  await page.click('button:has-text("Create teammate")');
  check("a refusal naming a space marks it on the spaces step", await shown(page, '[data-spaces] [data-space="Handbook"][data-refused]:has-text("Refused")'));
  check("nothing was made", (await named(service, "Support triage")).length === 0);
  await page.uncheck('[data-spaces] [data-space="Handbook"] input');
  await page.click('[data-step="review"]');
  await page.click('button:has-text("Create teammate")');
  check("creating opens the new teammate", await shown(page, '[data-page="work-teammate"] h1:has-text("Support triage")'));
  check("at its own address", /^\/app\/work\/teammates\/agt_/.test(path(page)), path(page));
  check("in shadow, without spaces: its spaces tab comes first", await shown(page, '[data-tab="spaces"][aria-selected="true"]'));
  const id = path(page).split("/").pop();

  // A kit whose job was changed: the follow-up update fails once.
  await page.goto(`${base}/app/work/teammates/new`);
  check("the kit picker shows each kit with its icon", await shown(page, '[data-kit="finance-ap"][data-icon="bank"] svg'));
  await shot(page, "teammate-kits-light");
  check("and the connections it works best with", await shown(page, '[data-kit="finance-ap"] [data-kit-connections]:has-text("Gmail")'));
  await page.click('[data-kit="finance-ap"]');
  const setup = '[data-kit-setup="finance-ap"]';
  check("the chosen kit lists its setup steps in order", await eventually(async () => (await page.locator(`${setup} [data-kit-steps] li`).allTextContents().catch(() => [])).join(" | ") === "Connect the finance inbox | Share the purchase-order sheet with the Finance space"));
  check("beside the connections it works best with", await shown(page, `${setup} [data-kit-connections]:has-text("Works best with"):has-text("Gmail")`));
  await page.fill("#tm-name", "Ledger helper");
  await page.fill("#tm-job", "Match every invoice to its purchase order before the month closes.");
  await teammates(service, { failUpdates: 1 });
  await page.click('[data-step="review"]');
  await page.click('button:has-text("Create teammate")');
  check("when the follow-up update fails the teammate made is opened", await shown(page, '[data-page="work-teammate"] h1:has-text("Ledger helper")'));
  check("with the error shown", await shown(page, '[data-toast]:has-text("could not be saved")'));
  check("and only one was made", (await named(service, "Ledger helper")).length === 1);
  await context.close();
  return id;
}

async function tasksAndProposals(browser, base, service, id) {
  await teammates(service, { hold: true });
  const { context, page } = await openConfigured(browser, base, `/app/work/teammates/${id}`, service.signedIn);
  await context.clock.install();
  await shown(page, '[data-tab="tasks"]');
  await page.click('[data-tab="tasks"]');
  await page.fill("#tm-task", "Answer the refund question from Jo");
  await page.click("form:has(#tm-task) button[type=submit]");
  check("in shadow the toast says it will only be proposed", await shown(page, '[data-toast]:has-text("In shadow mode it will only be proposed.")'));
  check("the task shows at once", await shown(page, '[data-task="Answer the refund question from Jo"]'));
  await page.clock.pauseAt(Date.now() + 1_000);
  await control(service, "reset-counters");
  await page.clock.runFor(3_100);
  check("a task in flight reads the list again every 3 s", await eventually(async () => (await counted(service, TASKS)) >= 1));
  const before = await counted(service, TASKS);
  await page.clock.runFor(3_100);
  check("and again", await eventually(async () => (await counted(service, TASKS)) > before));
  await teammates(service, { finish: true, hold: false });
  await page.clock.runFor(3_100);
  check("once done it shows as waiting for the user", await shown(page, '[data-task="Answer the refund question from Jo"][data-status="waiting_approval"]'));
  const settled = await counted(service, TASKS);
  await page.clock.runFor(10_000);
  // A round trip the page makes after the clock ran shows no reload slipped in between.
  await page.click('[data-tab="scorecard"]');
  await shown(page, "[data-scorecard]");
  check("the reloads stop once nothing is queued or running", (await counted(service, TASKS)) === settled, `${settled} → ${await counted(service, TASKS)}`);
  await page.clock.resume();

  await page.click('[data-tab="proposals"]');
  check("the proposal waits with Accept and Reject", await shown(page, '[data-proposal="Answer the refund question from Jo"] button:has-text("Accept")'));
  check("the tab counts it", await shown(page, '[data-tab="proposals"]:has-text("Proposals (1)")'));
  await page.click('[data-proposal="Answer the refund question from Jo"] button:has-text("Accept")');
  check("accepting marks it accepted", await shown(page, '[data-proposal="Answer the refund question from Jo"]:has-text("Accepted")'));
  check("the service has it accepted", (await teammates(service)).tasks.some((t) => t.title === "Answer the refund question from Jo" && t.accepted === true));
  // Two more proposals, accepted together one after another.
  await page.click('[data-tab="tasks"]');
  for (const title of ["Draft the weekly FAQ", "Tag the billing tickets"]) {
    await page.fill("#tm-task", title);
    await page.click("form:has(#tm-task) button[type=submit]");
    await shown(page, `[data-task="${title}"]`);
  }
  await page.click('[data-tab="proposals"]');
  check("Accept all is offered once several wait", await shown(page, 'button:has-text("Accept all")'));
  await page.click('button:has-text("Accept all")');
  check("accepting all accepts each", await shown(page, '[data-proposal="Draft the weekly FAQ"]:has-text("Accepted")') && (await shown(page, '[data-proposal="Tag the billing tickets"]:has-text("Accepted")')));
  await shot(page, "teammate-proposals-light");
  check("the teammate page has no serious accessibility finding", (await axe(page)).length === 0, (await axe(page)).join("; "));
  await context.close();
}

async function stages(browser, base, service, id) {
  const { context, page } = await openConfigured(browser, base, `/app/work/teammates/${id}`, service.signedIn);
  check("the promotion line counts the reviews still needed", await shown(page, '[data-rule]:has-text("Moving up needs 7 more reviewed proposals and 80% accepted (now 100%).")'));
  await page.click('button:has-text("Move to supervised")');
  check("a refused promotion offers the override", await shown(page, '[data-override]:has-text("10 reviewed proposals")'));
  await page.click('[data-override] button:has-text("Promote anyway")');
  check("the override moves it up", await shown(page, '[data-stage="supervised"]'));
  const audit = (await org(service, {})).audit.filter((e) => e.action === "agent.stage" && e.target === id);
  check("with the reason recorded", audit.at(-1)?.meta?.override === true && audit.at(-1)?.meta?.reason === "Promoted from the teammate page", JSON.stringify(audit.at(-1)));

  // The seeded teammate is eligible: it moves to autonomous, then pauses and resumes there.
  const finance = (await named(service, "Finance helper"))[0].id;
  await page.goto(`${base}/app/work/teammates/${finance}`);
  check("an eligible teammate says it is ready", await shown(page, '[data-rule]:has-text("Ready to move up: 82% of 11 reviewed proposals accepted.")'));
  await page.click('button:has-text("Move to autonomous")');
  check("it moves to autonomous", await shown(page, '[data-page="work-teammate"] header [data-stage="autonomous"]'));
  await page.click('header button:has-text("Pause")');
  check("pausing shows it paused", await shown(page, 'header [data-stage="paused"]'));
  check("and remembers the stage", (await page.evaluate((k) => localStorage.getItem(k), `ferolt:work:paused-from:${finance}`)) === "autonomous");
  check("the task box is off while paused", await (async () => (await page.click('[data-tab="tasks"]'), page.isDisabled("#tm-task")))());
  await page.click('header button:has-text("Resume")');
  check("resuming brings it back to autonomous", await shown(page, 'header [data-stage="autonomous"]'));
  check("and forgets the remembered stage", (await page.evaluate((k) => localStorage.getItem(k), `ferolt:work:paused-from:${finance}`)) === null);

  // The meeting bot sent from the teammate's page picks up the action items for it.
  const bots = [];
  page.on("request", (r) => {
    if (r.url().includes("/v1/meetings/bot") && r.method() === "POST") bots.push(r.postDataJSON());
  });
  await page.click('header button:has-text("Send Finance helper to a meeting")');
  const form = "[data-meeting-form]";
  await shown(page, form);
  check("the meeting drawer opens with the teammate chosen", await eventually(async () => (await page.inputValue(`${form} select >> nth=1`).catch(() => "")) === finance));
  await page.fill(`${form} input[type=url]`, "https://acme.zoom.us/j/777");
  await page.click('dialog button:has-text("Send the bot")');
  check("the toast names the teammate's notes bot", await shown(page, '[data-toast]:has-text("Finance helper · Quarn notes (AI) is on the way to the meeting")'));
  check("the bot was sent for the teammate", bots.length === 1 && bots[0].agentId === finance && bots[0].meetingUrl === "https://acme.zoom.us/j/777", JSON.stringify(bots));
  check("the drawer closes", await gone(page, form));

  // Delegations: tools are needed; one added and revoked.
  await page.click('[data-tab="delegations"]');
  await shown(page, "[data-delegate]");
  check("the end date is a week ahead by default", /^\d{4}-\d{2}-\d{2}$/.test(await page.inputValue("#tm-until")));
  await page.click('[data-delegate] button:has-text("Delegate")');
  check("a delegation needs a tool", await shown(page, '[data-delegate] [role="alert"]:has-text("List at least one tool, like gmail.send.")'));
  await page.fill("#tm-tools", "gmail.send, calendar.create_event");
  await page.fill("#tm-scope", "calendar:team");
  await page.click('[data-delegate] button:has-text("Delegate")');
  check("the delegation is listed as active", await shown(page, '[data-delegation="gmail.send,calendar.create_event"][data-live]:has-text("calendar:team")'));
  const sent = (await teammates(service)).delegations.at(-1);
  const end = new Date(sent.expiresAt);
  check("it ends at 23:59:59 local time", end.getHours() === 23 && end.getMinutes() === 59 && end.getSeconds() === 59, sent.expiresAt);
  await shot(page, "teammate-delegations-light");
  await page.click('[data-delegation="gmail.send,calendar.create_event"] button:has-text("Revoke")');
  check("a revoked delegation moves to the past ones", await shown(page, '[data-delegation="gmail.send,calendar.create_event"]:not([data-live]):has-text("Revoked")'));

  // Budget: dollars to cents, with the refusal for anything else.
  await page.click('[data-tab="budget"]');
  await page.fill("#tm-budget", "eighty");
  await page.click('button:has-text("Save budget")');
  check("a budget that is not a number is refused", await shown(page, '[data-budget] [role="alert"]:has-text("Enter an amount in dollars, like 80.")'));
  await page.fill("#tm-budget", "80.555");
  await page.click('button:has-text("Save budget")');
  check("the budget is saved as rounded cents", await eventually(async () => (await named(service, "Finance helper"))[0]?.budgetCentsMonth === 8056));
  await context.close();
}

async function retire(browser, base, service) {
  const ledger = (await named(service, "Ledger helper"))[0].id;
  const { context, page } = await openConfigured(browser, base, `/app/work/teammates/${ledger}`, service.signedIn);
  await page.click('header button:has-text("Retire")');
  await page.click('dialog button:has-text("Retire")');
  check("retiring returns to the list", await eventually(async () => path(page) === "/app/work/teammates"));
  await shown(page, "[data-teammates]");
  check("without the retired teammate", await gone(page, '[data-teammate="Ledger helper"]'));
  await context.close();
}

async function looks(browser, base, service, id) {
  for (const theme of THEMES) {
    for (const [name, viewport] of [["wide", { width: 1180, height: 800 }], ["narrow", { width: 480, height: 900 }]]) {
      const { context, page } = await openConfigured(browser, base, "/app/work/teammates", service.signedIn, { theme, viewport });
      await shown(page, "[data-teammate]");
      await shot(page, `teammates-${name}-${theme}`);
      await page.goto(`${base}/app/work/teammates/${id}`);
      await shown(page, "[data-ladder]");
      await shot(page, `teammate-${name}-${theme}`);
      await page.goto(`${base}/app/work/teammates/new?kit=finance-ap`);
      await shown(page, "#tm-name");
      await shot(page, `teammate-new-${name}-${theme}`);
      await context.close();
    }
  }
}

process.exitCode = await runPageTest({
  name: "teammates",
  page: PAGE,
  mode: "test",
  fallback: true,
  service: true,
  run: async (url, browser, service) => {
    const base = new URL(url).origin;
    service.signedIn = await signedInConfig(service);
    await firstRunSeen(service);
    const id = await createFromKit(browser, base, service);
    await tasksAndProposals(browser, base, service, id);
    await stages(browser, base, service, id);
    await retire(browser, base, service);
    await looks(browser, base, service, id);
  },
});
