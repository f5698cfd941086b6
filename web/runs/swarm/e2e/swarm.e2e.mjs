#!/usr/bin/env node
/* global process, URL, document, setTimeout */
// Browser test of a multi-agent run followed in the chat page as the app mounts it (frame, router,
// app root, the chat page) against the local service's "team" answer: the helpers show working
// below the composer, the chat list marks the chat while a helper's question waits, the question
// is answered from the chat, Arrow Down in the empty composer reaches the helper list and a note
// goes to one helper in helper-target mode, and the helper's approval reaches the service once.
// With QUARN_SHOTS=<folder> it saves screenshots, light and dark, wide and narrow.

import { THEMES, check, checkIdle, control, openConfigured, runPageTest, shot, signedInSecrets } from "../../../e2e/browser-test.mjs";

const shown = (page, selector, timeout = 30_000) => page.waitForSelector(selector, { timeout }).then(() => true, () => false);
const chatId = (page) => new URL(page.url()).searchParams.get("s");
const idle = (page) => shown(page, '[data-chat-page][data-streaming="false"] [data-testid=assistant-row]', 60_000);

/** Calls of the service whose route names end with `tail`, counted since the last reset. */
async function calls(service, method, tail) {
  const counters = await control(service, "counters");
  return Object.entries(counters)
    .filter(([key]) => key.startsWith(`${method} `) && key.endsWith(tail))
    .reduce((n, [, count]) => n + count, 0);
}

async function until(test, ms = 30_000) {
  for (const end = Date.now() + ms; Date.now() < end; await new Promise((ok) => setTimeout(ok, 100))) if (await test()) return true;
  return false;
}

async function team(context, page, base, service, theme) {
  await control(service, "reset-counters");
  await page.goto(base + "/app");
  await shown(page, "[data-chat-page] [data-composer]");
  await page.fill("[data-composer] textarea", "Put a team on owls");
  await page.press("[data-composer] textarea", "Enter");

  const list = "[data-helper-list]";
  check("the team's three helpers show below the composer", await until(async () => (await page.locator(`${list} [data-helper]`).count()) === 3));
  check("working", await shown(page, `${list} [data-helper][data-status=running]`));
  check("with the steps they take", await shown(page, `${list} >> text=Searching the web`));

  const question = "[data-helper-question]:not([data-answered])";
  check("the writer's question shows in the chat", await shown(page, `${question} >> text=Should the summary be short or detailed?`));
  check("its helper shows it needs the user", await shown(page, `${list} [data-helper][data-status=needsYou]`));
  const id = chatId(page);
  check("the chat list marks the chat as needing the user", await shown(page, `[data-chat-row="${id}"] [data-needs-you]`));
  await shot(page, `swarm-question-${theme}`);
  await page.setViewportSize({ width: 480, height: 760 });
  await shot(page, `swarm-question-narrow-${theme}`);
  await page.setViewportSize({ width: 1100, height: 760 });

  await page.click(`${question} [data-option=Detailed]`);
  check("the answer shows on the question", await shown(page, "[data-helper-question][data-answered] >> text=You answered: Detailed"));
  check("and reaches the service once", await until(async () => (await calls(service, "POST", "/runs/:run/answer")) === 1));
  check("the chat list's mark goes once nothing waits", await until(async () => (await page.locator(`[data-chat-row="${id}"] [data-needs-you]`).count()) === 0 || (await page.locator("[data-testid=assistant-row] >> text=Allow once").count()) > 0));

  // The checker's approval is the chat's card; meanwhile a note goes to one helper from the composer.
  check("the checker's approval shows in the chat", await shown(page, "[data-testid=assistant-row] >> text=Allow once"));
  await page.fill("[data-composer] textarea", "");
  await page.focus("[data-composer] textarea");
  await page.keyboard.press("ArrowDown");
  check("Arrow Down in the empty box moves into the helper list", await until(() => page.evaluate(() => document.activeElement?.hasAttribute("data-helper") === true)));
  await page.keyboard.press("ArrowDown");
  const second = await page.evaluate(() => document.activeElement?.getAttribute("data-helper"));
  await page.keyboard.press("Enter");
  check("choosing a helper puts the composer in helper-target mode", await shown(page, "[data-composer] [data-helper-target] >> text=To Draft a short summary for “Put a team on owls”"));
  check("with the helper marked in the list", (await page.getAttribute(`[data-helper="${second}"]`, "aria-pressed")) === "true");
  await shot(page, `swarm-target-${theme}`);
  await page.fill("[data-composer] textarea", "Keep it under a page");
  await page.press("[data-composer] textarea", "Enter");
  check("the note goes to that helper at the service", await until(async () => (await calls(service, "POST", "/members/:member/steer")) === 1));
  check("and says it was delivered", await shown(page, "text=Delivered"));
  await page.keyboard.press("Escape");
  check("Esc in the empty box leaves the helper", await until(async () => (await page.locator("[data-composer] [data-helper-target]").count()) === 0));

  await page.click("[data-testid=assistant-row] >> text=Allow once");
  await idle(page);
  check("the approval reaches the service once", (await calls(service, "POST", "/runs/:id/approval")) === 1);
  check("the team finishes and its list goes", await until(async () => (await page.locator(list).count()) === 0));
  check("the answer says so", await shown(page, "[data-testid=assistant-row] >> text=The team is done"));
  await shot(page, `swarm-done-${theme}`);

  // Opened again, the chat reads its run from the service and shows the answered question.
  await page.reload();
  check("after a reload the answered question is read back", await shown(page, "[data-helper-question][data-answered] >> text=You answered: Detailed"));
  if (theme === THEMES[0]) {
    // The router reads the other pages' code ahead a few seconds after a load; then all is still.
    await page.waitForTimeout(6_000);
    await checkIdle(context, page, "chat page after a team's run");
  }
}

process.exitCode = await runPageTest({
  name: "swarm",
  page: "app/e2e/frame.html",
  mode: "test",
  fallback: true,
  service: true,
  run: async (url, browser, service) => {
    const base = new URL(url).origin;
    const signedIn = { apiUrl: service.apiUrl, edgeUrl: service.edgeUrl, secrets: await signedInSecrets(service) };
    await control(service, "firstrun", { settings: { onboarding: { seenAt: "2026-01-01T00:00:00Z", interests: [] } } });
    for (const theme of THEMES) {
      const { context, page } = await openConfigured(browser, base, "/app", signedIn, { theme });
      await team(context, page, base, service, theme);
      await context.close();
    }
  },
});
