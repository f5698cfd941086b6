#!/usr/bin/env node
/* global process, URL, document */
// Browser test of a multi-agent run followed in the chat page as the app mounts it (frame, router,
// app root, the chat page) against the local service's "team" answer: the helpers show working in
// the dock below the composer (one summary button on a narrow screen), the chat list marks the
// chat while a helper's question waits, the question is answered from the chat, Arrow Down in the
// empty composer reaches the helper tree, a helper's own chat opens from it (in the address, and
// Back closes it) and takes a note from the composer (its text reads on either side of the note),
// another helper's approval is pinned on top and answered there, reaching the service once and
// saying what came of it before it goes; a note to a finished helper says it finished. First the
// agent asks how big a team to use. A second team gets a budget from its card (a refused one
// keeps what was typed), loses one helper stopped from its chat, and is stopped whole.
// With QUARN_SHOTS=<folder> it saves screenshots, light and dark, wide and narrow.

import { THEMES, chatIdle, check, checkIdle, control, eventually, firstRunSeen, openConfigured, runPageTest, shot, shown, signedInConfig } from "../../../e2e/browser-test.mjs";

const chatId = (page) => new URL(page.url()).searchParams.get("s");

/** Calls of the service whose route names end with `tail`, counted since the last reset. */
async function calls(service, method, tail) {
  const counters = await control(service, "counters");
  return Object.entries(counters)
    .filter(([key]) => key.startsWith(`${method} `) && key.endsWith(tail))
    .reduce((n, [, count]) => n + count, 0);
}

const until = (test, ms = 30_000) => eventually(test, ms);

async function team(context, page, base, service, theme) {
  await control(service, "reset-counters");
  await page.goto(base + "/app");
  await shown(page, "[data-chat-page] [data-composer]");
  await page.fill("[data-composer] textarea", "Put a team on owls");
  await page.press("[data-composer] textarea", "Enter");

  // First the agent asks how big a team to use, in the run's card where its step was.
  const size = "[data-testid=assistant-row] [data-run-in-row] [data-team-choice]:not([data-answered])";
  check("the agent asks how big a team to use, in place of its step", await shown(page, `${size} >> text=How big a team should work on this?`));
  check("the smart team is recommended", await shown(page, `${size} [data-option=smart] >> text=Recommended`));
  check("and the card says the allowance is nearly used", await shown(page, `${size} [data-allowance] >> text=10 of 12 used`));
  await shot(page, `swarm-team-choice-${theme}`);
  await page.click(`${size} [data-option=full]`);
  check("the choice shows on the card", await shown(page, "[data-team-choice][data-answered] >> text=You answered: Full team"));

  const dock = "[data-helper-list]";
  check("the team's three helpers show in the dock below the composer", await until(async () => (await page.locator(`${dock} [data-helper]`).count()) === 3));
  check("working", await shown(page, `${dock} [data-helper][data-status=running]`));
  check("with the steps they take", await shown(page, `${dock} >> text=Searching the web`));

  const question = "[data-helper-question]:not([data-answered])";
  check("the writer's question shows in the chat", await shown(page, `${question} >> text=Should the summary be short or detailed?`));
  check("inside the run's card, in place of the step that started the team", await shown(page, `[data-testid=assistant-row] [data-run-in-row] ${question}`));
  check("its helper shows it needs the user", await shown(page, `${dock} [data-helper][data-needs]`));
  const id = chatId(page);
  check("the chat list marks the chat as needing the user", await shown(page, `[data-chat-row="${id}"] [data-needs-you]`));
  await shot(page, `swarm-question-${theme}`);
  await page.setViewportSize({ width: 480, height: 760 });
  check("on a narrow screen the dock is one summary button", await shown(page, "[data-team-summary] >> text=/3 helpers · \\d working/"));
  await page.click("[data-team-summary]");
  check("which opens the tree in a dialog", await shown(page, "dialog[open] [role=tree] [data-helper]"));
  await shot(page, `swarm-dock-narrow-${theme}`);
  await page.keyboard.press("Escape");
  await page.setViewportSize({ width: 1100, height: 760 });

  await page.click(`${question} [data-option=Detailed]`);
  check("the answer shows on the question", await shown(page, "[data-helper-question][data-answered] >> text=You answered: Detailed"));
  check("and reaches the service once (after the team's size)", await until(async () => (await calls(service, "POST", "/runs/:run/answer")) === 2));

  // The checker's approval waits; meanwhile the writer is opened from the dock and given a note.
  check("the checker's approval shows in the chat", await shown(page, "[data-testid=assistant-row] >> text=Allow once"));
  await page.fill("[data-composer] textarea", "");
  await page.focus("[data-composer] textarea");
  await page.keyboard.press("ArrowDown");
  check("Arrow Down in the empty box moves into the helper tree", await until(() => page.evaluate(() => document.activeElement?.hasAttribute("data-helper") === true)));
  await page.keyboard.press("ArrowDown");
  const writer = await page.evaluate(() => document.activeElement?.getAttribute("data-helper"));
  await page.keyboard.press("Enter");
  check("Enter opens the helper's own chat over the rows", await shown(page, `[data-member-layer="${writer}"] [data-task] >> text=Draft a short summary for`));
  check("with the task it was given", await shown(page, "[data-member-layer] [data-task] >> text=Task from Quarn"));
  check("and how full its own context is, as the composer's ring shows it", await shown(page, "[data-member-layer] header [data-context-meter=ok]"));
  check("its address names the helper", new URL(page.url()).searchParams.get("helper") === writer);
  check("and the composer writes to it", await shown(page, "[data-composer] [data-helper-target] >> text=To Draft a short summary for “Put a team on owls”"));
  check("the dock marks it", (await page.getAttribute(`[data-helper="${writer}"]`, "aria-current")) === "true");
  check("the other helper's approval is pinned on top", await shown(page, "[data-member-layer] [data-pinned-asks] [data-helper-approval]"));
  await shot(page, `swarm-layer-${theme}`);
  await page.fill("[data-composer] textarea", "Keep it under a page");
  await page.press("[data-composer] textarea", "Enter");
  check("the note goes to that helper at the service", await until(async () => (await calls(service, "POST", "/members/:member/steer")) === 1));
  check("and says it was delivered", await shown(page, "text=Delivered"));
  check("the helper's chat shows the note", await shown(page, "[data-member-layer] >> text=Keep it under a page"));
  // The helper goes on writing: its text reads on either side of the note, where it was sent.
  const around = () =>
    page.evaluate(() => {
      const note = document.querySelector("[data-member-layer] [data-steer-in-text]");
      return [note?.previousElementSibling?.textContent ?? "", note?.textContent ?? "", note?.nextElementSibling?.textContent ?? ""];
    });
  check(
    "the helper's text is split at the note: what it wrote before, the note, what it wrote after",
    await until(async () => {
      const [before, note, after] = await around();
      return before.endsWith("ready for a last look.") && note === "Keep it under a page" && after.includes("Taken on board");
    }),
    JSON.stringify(await around()),
  );
  await page.setViewportSize({ width: 1100, height: 1100 });
  await shot(page, `swarm-steer-${theme}`);
  await page.setViewportSize({ width: 1100, height: 760 });
  await page.keyboard.press("Escape");
  check("Esc in the empty box closes the helper", await until(async () => (await page.locator("[data-member-layer], [data-composer] [data-helper-target]").count()) === 0));
  check("and goes back to the chat's address", new URL(page.url()).searchParams.get("helper") === null);

  // Opened by a click, Back closes it; the pinned approval is answered from the researcher's chat.
  const researcher = await page.getAttribute(`${dock} [data-helper]:first-child`, "data-helper");
  await page.click(`${dock} [data-helper="${researcher}"]`);
  check("a click opens a helper too", await shown(page, `[data-member-layer="${researcher}"]`));
  await page.goBack();
  check("Back closes it", await until(async () => (await page.locator("[data-member-layer]").count()) === 0));
  await page.click(`${dock} [data-helper="${researcher}"]`);
  await page.click("[data-member-layer] [data-pinned-asks] [data-choice=once]");
  check("the pinned approval says it was allowed before it goes", await shown(page, "[data-member-layer] [data-pinned-asks] [data-helper-result=allowed]"));
  // The agent reads the results for a few seconds after the team ends; its turn says the team finished.
  const finished = "[data-testid=status-line] >> text=The helpers finished";
  check("once the team is over the chat no longer says it is working with helpers", await page.waitForSelector(finished, { state: "attached", timeout: 30_000 }).then(() => true, () => false));
  check("the pinned approval then leaves", await until(async () => (await page.locator("[data-member-layer] [data-pinned-asks]").count()) === 0));
  await chatIdle(page);
  const approvals = (await calls(service, "POST", "/runs/:id/approval")) + (await calls(service, "POST", "/runs/:run/approvals"));
  check("the approval reaches the service once", approvals === 1, String(approvals));
  check("the team finishes: every helper shows done", await until(async () => (await page.locator(`${dock} [data-helper][data-status=done]`).count()) === 3));
  // A note to a helper that finished still goes, and the service's answer is told.
  await page.fill("[data-composer] textarea", "One more thing");
  await page.press("[data-composer] textarea", "Enter");
  check("a note to a finished helper is sent", await until(async () => (await calls(service, "POST", "/members/:member/steer")) === 2));
  check("and says the helper already finished", await shown(page, "[data-toast] >> text=This helper already finished."));
  await page.click("[data-layer-close]");
  check("the answer says so", await shown(page, "[data-testid=assistant-row] >> text=The team is done"));
  check("the run's card shows once, in its turn", (await page.locator("[data-run-card]").count()) === 1);
  await shot(page, `swarm-done-${theme}`);

  // Opened again, the chat reads its run from the service and shows the answered question.
  await page.reload();
  check("after a reload the answered question is read back", await shown(page, "[data-helper-question][data-answered] >> text=You answered: Detailed"));
  check("in its own turn only, not trailing after the rows", await page.evaluate(() => [...document.querySelectorAll("[data-helper-question]")].every((q) => q.closest("[data-run-in-row]") !== null)));
  // A later turn: the finished team's tree leaves the composer, its card stays in its own turn.
  await page.fill("[data-composer] textarea", "Thanks, that is all");
  await page.press("[data-composer] textarea", "Enter");
  await chatIdle(page);
  check("in a later turn the finished team's tree leaves the composer", await until(async () => (await page.locator(dock).count()) === 0));
  check("and its card stays where it was, once", (await page.locator("[data-run-card]").count()) === 1 && (await page.locator("[data-testid=assistant-row]").last().locator("[data-run-card]").count()) === 0);
  if (theme === THEMES[0]) {
    // The router reads the other pages' code ahead a few seconds after a load; then all is still.
    await page.waitForTimeout(6_000);
    await checkIdle(context, page, "chat page after a team's run");
  }
}

/** A running team's budget set from its card, one helper stopped from its own chat, then the whole team. */
async function controls(page, base, service) {
  await control(service, "reset-counters");
  await page.goto(base + "/app");
  await shown(page, "[data-chat-page] [data-composer]");
  await page.fill("[data-composer] textarea", "Put a team on bats");
  await page.press("[data-composer] textarea", "Enter");
  await page.click("[data-team-choice]:not([data-answered]) [data-option=smart]");
  const dock = "[data-helper-list]";
  check("a second team starts", await until(async () => (await page.locator(`${dock} [data-helper]`).count()) === 3));
  const card = "[data-testid=assistant-row] [data-run-in-row] [data-run-controls]";
  check("its card shows what it spent, with no budget yet", await shown(page, `${card} [data-run-spent] >> text=Spent <$0.001`));

  // A budget the service refuses keeps what was typed; then one it takes shows on the card.
  await page.click(`${card} [data-run-budget]`);
  await page.fill(`${card} [data-budget-input]`, "5");
  await control(service, "force", { method: "PATCH", path: "/u/ambrel-cloud/swarm/runs/:run", status: 500, message: "Budgets are busy." });
  await page.press(`${card} [data-budget-input]`, "Enter");
  check("a refused budget says so", await shown(page, "[data-toast] >> text=Couldn’t set the budget: Budgets are busy."));
  check("and keeps the amount typed", (await page.inputValue(`${card} [data-budget-input]`)) === "5");
  await page.press(`${card} [data-budget-input]`, "Enter");
  check("a budget set from the card shows there", await shown(page, `${card} [data-run-spent] >> text=of $5.00`));
  check("and reaches the service", (await calls(service, "PATCH", "/runs/:run")) === 2);

  // One helper stopped from its own chat: the others go on.
  const first = await page.getAttribute(`${dock} [data-helper]:first-child`, "data-helper");
  await page.click(`${dock} [data-helper="${first}"]`);
  await page.click("[data-member-layer] [data-stop-helper]");
  check("stopping a helper reaches the service", await until(async () => (await calls(service, "POST", "/members/:member/stop")) === 1));
  check("it shows stopped", await shown(page, `${dock} [data-helper="${first}"][data-status=stopped]`));
  check("and no longer offers Stop", await until(async () => (await page.locator("[data-member-layer] [data-stop-helper]").count()) === 0));
  check("while the others work on", (await page.locator(`${dock} [data-helper]:not([data-status=stopped]):not([data-status=done])`).count()) === 2);
  await page.click("[data-layer-close]");

  // The whole team, after a confirmation.
  await page.click(`${card} [data-stop-team]`);
  await page.click('dialog[open] button:has-text("Stop team")');
  check("stopping the team reaches the service once", await until(async () => (await calls(service, "POST", "/runs/:run/stop")) === 1));
  check("every helper shows stopped", await until(async () => (await page.locator(`${dock} [data-helper][data-status=stopped]`).count()) === 3));
  check("and the agent says the team was stopped", await shown(page, "[data-testid=assistant-row] >> text=The team was stopped."));
  check("a stopped team offers no controls", await until(async () => (await page.locator(card).count()) === 0));
}

process.exitCode = await runPageTest({
  name: "swarm",
  page: "app/e2e/frame.html",
  mode: "test",
  fallback: true,
  service: true,
  run: async (url, browser, service) => {
    const base = new URL(url).origin;
    const signedIn = await signedInConfig(service);
    await firstRunSeen(service);
    for (const theme of THEMES) {
      const { context, page } = await openConfigured(browser, base, "/app", signedIn, { theme });
      await team(context, page, base, service, theme);
      if (theme === THEMES[0]) await controls(page, base, service);
      await context.close();
    }
  },
});
