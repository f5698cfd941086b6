#!/usr/bin/env node
/* global process, URL */
// Browser test of the workflow pages in a desktop window's real boot, frame and router against
// the local service, in Debian's Chromium: a description too short refused; a workflow built,
// renamed and saved as a draft; a dry run and its panel; turned on and run with a sample, the
// waiting toast, the approval answered, the run's drawer with its evidence picture, a replay;
// a step failing with its code; the idle page. With QUARN_SHOTS=<folder> it saves screenshots,
// light, dark and narrow.

import { THEMES, checkAxe, check, checkIdle, control, eventually, firstRunSeen, openConfigured, runPageTest, settled, shot, shown, signedInConfig } from "../../e2e/browser-test.mjs";

const PAGE = "app/e2e/frame.html";
const path = (page) => new URL(page.url()).pathname;
const org = (service, body) => control(service, "org", body);

async function buildAndSave(browser, base, service) {
  const { context, page } = await openConfigured(browser, base, "/app/work/workflows", service.signedIn);
  check("the list shows the starter workflow with its status and kit", await shown(page, '[data-workflow]:has-text("Weekly invoice summary"):has-text("Starter kit"):has-text("On")'));
  await page.click('a:has-text("New workflow")');
  await shown(page, "[data-wf-describe]");
  await page.fill("[data-wf-describe]", "Do a thing");
  await page.click('button:has-text("Build the workflow")');
  check("a description under 12 characters is refused with the reason", await shown(page, 'text=Describe it in a sentence: when it runs, what it does, who approves.'));
  await page.fill("[data-wf-describe]", "When the webhook is called, ask finance to approve, then get the invoice and summarise it, then post the summary to #finance");
  check("typing enough takes the refusal away", await eventually(async () => !(await page.isVisible("text=Describe it in a sentence"))));
  await page.click('button:has-text("Build the workflow")');
  check("the proposal shows its graph", await shown(page, '[data-wf-proposal] [data-graph] [data-node="trigger"]'));
  const nodes = await page.$$eval("[data-wf-proposal] [data-node]", (els) => els.map((e) => e.getAttribute("data-node")));
  check("with a step for each part of the sentence", nodes.length === 5, JSON.stringify(nodes));
  check("and what it costs a run", await shown(page, '[data-page="work-workflow-new"] :text("a run")'));
  await shot(page, "workflow-new-light");
  await page.fill("[data-wf-name]", "");
  await page.click('button:has-text("Save as draft")');
  check("a blank name is refused", await shown(page, "text=Give the workflow a name."));
  await page.fill("[data-wf-name]", "Invoice approvals");
  await page.click('button:has-text("Rebuild")');
  check("a rebuild keeps the name the user gave", await eventually(async () => (await page.inputValue("[data-wf-name]")) === "Invoice approvals"));
  await page.click('button:has-text("Save as draft")');
  check("saving opens the workflow", await eventually(async () => /^\/app\/work\/workflows\/wf_/.test(path(page))));
  check("as a draft", await shown(page, '[data-wf-meta]:has-text("Draft")'));
  const wfId = path(page).split("/").pop();
  await context.close();
  return wfId;
}

async function tryAndRun(browser, base, service, wfId) {
  await org(service, { workflows: { stepMs: 150 } });
  const { context, page } = await openConfigured(browser, base, `/app/work/workflows/${wfId}`, service.signedIn);
  await shown(page, "[data-wf-meta]");
  check("a draft offers no Run now", (await page.locator('button:has-text("Run now")').count()) === 0);
  await page.fill("[data-wf-sample]", "[1, 2]");
  await page.click('button:has-text("Dry run")');
  check("a sample that is a list is refused", await shown(page, 'text=The sample input must be a JSON object, like {"question": "…"}.'));
  await page.fill("[data-wf-sample]", "{nope");
  await page.click('button:has-text("Dry run")');
  check("a sample that is not JSON is refused", await shown(page, "text=The sample input isn’t valid JSON."));
  await page.fill("[data-wf-sample]", '{"invoice": "INV-7"}');
  await page.click('button:has-text("Dry run")');
  check("a dry run shows what each step would do", await shown(page, '[data-wf-dry] :text("Would wait for Finance to approve")'));
  check("and marks its steps on the graph", await shown(page, '[data-graph] [data-node-status="succeeded"]'));
  check("the dry run is in the history, not billed", await shown(page, '[data-wf-runs] [data-run]:has-text("Dry run"):has-text("not billed")'));
  await page.click('[data-graph] [data-node="notify_4"]');
  check("a selected step shows what it would do", await shown(page, '[data-wf-step]:has-text("What this step would do"):has-text("nothing is sent")'));
  await shot(page, "workflow-dry-light");
  await page.click('button:has-text("clear")');
  check("clear hides the panel", await eventually(async () => (await page.locator("[data-wf-dry]").count()) === 0));

  await page.click('button:has-text("Turn on")');
  check("turning on says so", await shown(page, "text=Workflow is on"));
  await page.click('button:has-text("Run now")');
  check("a run that waits for an approval says so", await shown(page, "text=Run started; it’s waiting for an approval"));
  check("its drawer opens on the waiting run", await shown(page, '[data-run-drawer][data-run-status="waiting"] [data-step-status="waiting"]'));
  const runId = await page.locator("[data-run-drawer]").getAttribute("data-run-drawer");
  await org(service, { workflows: { approve: runId } });
  check("once approved the open run moves on to its end", await shown(page, '[data-run-drawer][data-run-status="succeeded"]'));
  check("its steps show their seconds and attempts", await shown(page, '[data-run-drawer] [data-step="agent_3"]:has-text(" s"):has-text("1 attempt")'));
  check("the teammate's step shows its evidence picture", await eventually(async () => (await page.locator('[data-run-drawer] [data-evidence] img').evaluate((img) => img.naturalWidth).catch(() => 0)) > 0));
  await shot(page, "workflow-run-drawer-light");
  await page.click('[data-drawer] button:has-text("Replay")');
  check("Replay opens the new run", await eventually(async () => { const id = await page.locator("[data-run-drawer]").getAttribute("data-run-drawer").catch(() => null); return !!id && id !== runId; }));
  await page.keyboard.press("Escape");
  check("the history marks the replay", await shown(page, '[data-wf-runs] [data-run]:has-text("replay")'));
  await checkAxe(page, "the workflow page");

  // A step that fails says why in the words of its code.
  await org(service, { workflows: { fail: "no_recipient" } });
  await page.reload();
  await shown(page, '[data-wf-meta]:has-text("On")');
  await page.click('button:has-text("Run now")');
  await shown(page, '[data-run-drawer][data-run-status="waiting"]');
  await org(service, { workflows: { approve: await page.locator("[data-run-drawer]").getAttribute("data-run-drawer") } });
  check("a failed step says what went wrong", await shown(page, "[data-run-drawer] >> text=I couldn’t tell who to email, because the address was empty."));
  // The idle page as a user leaves it open, once its drawer and toasts have gone (a reload here
  // would measure the app preloading its pages instead).
  await page.keyboard.press("Escape");
  await settled(page);
  await checkIdle(context, page, "workflow page");
  await context.close();
}

async function looks(browser, base, service, wfId) {
  for (const theme of THEMES) {
    for (const [name, viewport] of [["wide", { width: 1180, height: 800 }], ["narrow", { width: 480, height: 900 }]]) {
      const { context, page } = await openConfigured(browser, base, `/app/work/workflows/${wfId}`, service.signedIn, { theme, viewport });
      await shown(page, "[data-graph] [data-node]");
      await shot(page, `workflow-${name}-${theme}`);
      await page.goto(`${base}/app/work/workflows`);
      await shown(page, "[data-workflow]");
      await shot(page, `workflows-${name}-${theme}`);
      await context.close();
    }
  }
}

process.exitCode = await runPageTest({
  name: "workflows",
  page: PAGE,
  mode: "test",
  fallback: true,
  service: true,
  run: async (url, browser, service) => {
    const base = new URL(url).origin;
    service.signedIn = await signedInConfig(service);
    await firstRunSeen(service);
    const wfId = await buildAndSave(browser, base, service);
    await tryAndRun(browser, base, service, wfId);
    await looks(browser, base, service, wfId);
  },
});
