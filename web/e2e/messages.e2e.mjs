#!/usr/bin/env node
/* global process, window, document */
// Browser test of the message list rows: starts the local service, builds the test page
// (messages.html) over fixture rows and drives it in headless Chromium: plan, reasoning and group
// summaries, failure reasons and notices, the terminal card, approval controls and results, the
// undo cascade against the service, and stick-to-bottom released by one wheel notch and resumed
// at the bottom. With SCREENSHOT_DIR set it saves screenshots, narrow and wide, in both themes.

import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { check, control, runPageTest } from "./browser-test.mjs";

const SHOTS = process.env.SCREENSHOT_DIR;
const CHAT = "s_undo";
const FOLLOW_LAG_PX = 160;
const A_DIFF = ["diff --git a/src/a.ts b/src/a.ts", "--- a/src/a.ts", "+++ b/src/a.ts", "@@ -1,2 +1,5 @@", " import { b } from \"./b\";", "-export const a = 1;", "+export const a = 2;", "+export function twice(n: number) {", "+  return n * 2;", "+}", ""].join("\n");
const UNDO_PATH = `/u/ambrel-cloud/sessions/${CHAT}/changes/:change/undo`;

const row = (page, id) => page.locator(`[data-testid=assistant-row]`).nth(id);
const texts = (loc) => loc.allInnerTexts();
const distance = (page) =>
  page.evaluate(() => {
    const el = document.querySelector("[data-testid=scroller]");
    return el.scrollHeight - el.clientHeight - el.scrollTop;
  });

// Following eases toward the bottom while the list grows, so on a loaded machine it gets there
// later: wait for it within a generous limit instead of a fixed time, then judge.
// The distance is the one seen when the condition held: the list keeps growing after that.
async function followed(page) {
  const seen = await page
    .waitForFunction((lag) => {
      const el = document.querySelector("[data-testid=scroller]");
      const d = el.scrollHeight - el.clientHeight - el.scrollTop;
      return d < lag && el.dataset.stuck === "true" ? { d } : null;
    }, FOLLOW_LAG_PX, { timeout: 20_000 })
    .then((h) => h.jsonValue(), () => null);
  return seen ? seen.d : distance(page);
}

// `context` given: a new page in that window rather than a window of its own.
async function openPage(browser, url, theme, width = 1000, context = null) {
  context ??= await browser.newContext({ locale: "en-US", viewport: { width, height: 900 } });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => {
    // The browser reports the service's 409 answers to undo, which the card handles.
    if (m.type() === "error" && !(m.location().url ?? "").endsWith("/favicon.ico") && !m.text().includes("status of 409")) errors.push(m.text());
  });
  await page.goto(`${url}&theme=${theme}`);
  await page.waitForSelector("[data-testid=assistant-row]");
  return { page, context, errors };
}

async function rows(page) {
  // The plan: a finished row's in-progress item counts as done.
  const plan = page.locator("[data-testid=plan]");
  check("the plan shows its title and count", (await plan.innerText()).includes("Plan") && (await plan.innerText()).includes("3 of 3 done"), await plan.innerText());
  const reasoning = page.locator("[data-testid=reasoning]");
  await reasoning.getByRole("button").click();
  check("reasoning opens to the thought", (await reasoning.innerText()).includes("missing module"), await reasoning.innerText());

  const lines = await texts(row(page, 0).locator("[data-testid=group-line]"));
  check("a group of three steps is summarised with its duration", /^Searched the web .+ · \d+s$/.test(lines[0] ?? ""), lines.join(" | "));
  check("a group with commands counts them first", /^Ran 2 commands and read/.test(lines[1] ?? "") && lines[1].includes("· 1 failed"), lines.join(" | "));
  check("groups of two or more are folded", (await row(page, 0).getByRole("button", { name: /Show steps/ }).count()) === 2);

  // A single finished step shows its own label and why it failed.
  const single = await row(page, 1).locator("[data-testid=group-line]").innerText();
  check("a single failed step shows its label and the reason", !/step/.test(single) && single.includes("· That site could not be reached."), single);

  // A single finished command is just its command line; opening it shows the terminal card.
  const cmd = row(page, 2).locator("[data-testid=command-line]");
  check("a single command shows as its command line", (await cmd.innerText()).startsWith("Command failed") && (await cmd.innerText()).includes("python3 deploy.py"), await cmd.innerText());
  await cmd.click();
  const badge = await row(page, 2).locator("[data-testid=exit-badge]").innerText();
  check("its terminal card shows exit 127", badge === "exit 127", badge);

  // The failed build inside the group: exit 2, output folded to three lines.
  await row(page, 0).getByRole("button", { name: /Show steps/ }).nth(1).click();
  await row(page, 0).locator("[data-testid=command-line]", { hasText: "Command failed" }).click();
  const term = row(page, 0).locator("[data-testid=terminal-card]");
  const termText = await term.innerText();
  check("the terminal card: where, folder, badge, command", termText.includes("Quarn cloud · ~/app") && termText.includes("exit 2") && termText.includes("$ npm run build"), termText);
  check("long output folds with a line count", termText.includes("Show output") && termText.includes("13 lines"), termText);

  // A pending approval for a running command hides that command; the other running one is a terminal.
  const r4 = row(page, 3);
  const terminals = await texts(r4.locator("[data-testid=terminal-card]"));
  check("a running command shows as a terminal with Running", terminals.length === 1 && terminals[0].includes("npm run lint") && terminals[0].includes("Running"), terminals.join(" | "));
  const card = r4.locator("[data-testid=approval-card]");
  const cardText = await card.innerText();
  check("the approval card asks to run the command", cardText.startsWith("Run a command") && cardText.includes("rm -rf ./build") && cardText.includes("Remove the build folder"), cardText);
  await card.getByRole("checkbox", { name: "Always allow" }).check();
  // The button says what it records.
  await card.getByRole("button", { name: "Always allow" }).click();
  const answers = await page.evaluate(() => window.messagesE2e.answers);
  check("allowing sends the checked wider answer", answers.length === 1 && answers[0].choice === "always", JSON.stringify(answers));
  const results = await texts(r4.locator("[data-testid=approval-result]"));
  check("answered cards show their result lines", results.join("|") === "Allowed once|Denied", results.join("|"));

  // Failure notices.
  const failures = await texts(page.locator("[data-testid=failure]"));
  check("a partial turn says so", failures.some((f) => f.startsWith("This didn’t finish. Some steps may already have run.")), failures.join(" | "));
  const full = page.locator("[data-testid=failure]", { hasText: "This chat is too long" });
  check("a full context offers no action on an earlier row", (await full.count()) === 1 && (await full.getByRole("button").count()) === 0);
  check("an offline computer points to Devices", failures.some((f) => f.includes("Ada’s laptop went offline") && f.includes("Devices")), failures.join(" | "));

  // Device marks and the context mark.
  const origins = await texts(page.locator("[data-testid=user-row] >> text=/^From /"));
  check("user rows say where they came from", origins.join("|") === "From this device|From Ada’s laptop|From a removed device", origins.join("|"));
  check("the status line says how long it worked", (await row(page, 7).locator("[data-testid=status-line]").innerText()) === "Worked for 12s");
}

async function undo(page, service) {
  const seed = (touch) =>
    control(service, "changes", {
      sessionId: CHAT,
      changes: [
        { id: "ch1", files: [{ path: "src/a.ts", status: "modified", added: 4, removed: 1, diff: A_DIFF }] },
        { id: "ch2", files: [{ path: "src/a.ts", status: "modified", added: 2, removed: 2 }, { path: "src/b.ts", status: "added", added: 10, removed: 0 }] },
      ],
      touch,
    });
  const cards = page.locator("[data-testid=file-changes]");
  const reload = async () => {
    await page.reload();
    await cards.first().waitFor();
  };
  await seed();
  await reload();
  check("the turn shows its file changes", (await cards.first().innerText()).includes("1 file changed") && (await cards.first().innerText()).includes("+4"));
  await cards.first().getByRole("button", { name: /1 file changed/ }).click();
  await cards.first().getByRole("button", { name: /src\/a\.ts/ }).click();
  await cards.first().locator(".hljs-keyword").first().waitFor();
  check("a file's diff shows highlighted, numbered lines", (await cards.first().locator('[data-row="line"]').count()) === 6, await cards.first().innerText());

  // A conflict with a later change offers the cascade; accepting undoes both.
  await cards.first().getByRole("button", { name: "Undo" }).click();
  const dialog = page.getByRole("dialog");
  check("a conflict asks to undo the later change too", (await dialog.innerText()).includes("Undo this and 1 later change?"), await dialog.innerText());
  await dialog.getByRole("button", { name: "Undo" }).click();
  await page.waitForFunction(() => document.querySelectorAll("[data-testid=file-changes]")[1]?.innerText.includes("Undone"));
  const list = await control(service, "changes", { sessionId: CHAT });
  check("the cascade undid both changes", list.changes.every((c) => c.state === "undone"), JSON.stringify(list.changes.map((c) => c.state)));
  check("an undone change offers Redo", (await cards.first().getByRole("button", { name: "Redo" }).count()) === 1);

  // A second conflict after the cascade gives up.
  await seed();
  await reload();
  await control(service, "force", { method: "POST", path: UNDO_PATH, status: 409, times: 2, body: { error: { code: "conflict", message: "Later changes", later: ["ch2"] } } });
  await cards.first().getByRole("button", { name: "Undo" }).click();
  await dialog.getByRole("button", { name: "Undo" }).click();
  const msg = await cards.first().locator("[data-testid=undo-message]").innerText();
  check("a second conflict after the cascade says to try again", msg === "Couldn't do that. Try again.", msg);

  // Files edited since ask for force.
  await seed(["src/a.ts"]);
  await reload();
  await cards.nth(1).getByRole("button", { name: "Undo" }).click();
  check("files changed since ask to undo anyway", (await dialog.innerText()).includes("These files changed since. Undo anyway?"), await dialog.innerText());
  await dialog.getByRole("button", { name: "Undo" }).click();
  await page.waitForFunction(() => document.querySelectorAll("[data-testid=file-changes]")[1]?.innerText.includes("Undone"));
  check("forcing undoes it", true);
}

async function stick(page) {
  const scroller = page.locator("[data-testid=scroller]");
  await page.evaluate(() => window.messagesE2e.stream(50));
  // Following eases toward the bottom, so a growing list trails it by a few lines.
  const d0 = await followed(page);
  check("a streaming turn is followed to the bottom", d0 < FOLLOW_LAG_PX && (await scroller.getAttribute("data-stuck")) === "true", String(d0));
  const box = await scroller.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.wheel(0, -120);
  await page.waitForTimeout(800);
  const d1 = await distance(page);
  await page.waitForTimeout(600);
  const d2 = await distance(page);
  check("one wheel notch up stops following", d1 > 100 && d2 > d1, `${d1} → ${d2}`);
  check("Jump to latest shows", await page.locator("[data-testid=jump-to-latest]").isVisible());
  for (let i = 0; i < 40 && (await distance(page)) > 20; i++) {
    await page.mouse.wheel(0, 400);
    await page.waitForTimeout(30);
  }
  const d3 = await followed(page);
  check("scrolling back to the bottom follows again", d3 < FOLLOW_LAG_PX && (await scroller.getAttribute("data-stuck")) === "true", String(d3));
  await page.mouse.wheel(0, -120);
  await page.waitForTimeout(300);
  await page.locator("[data-testid=jump-to-latest]").click();
  const d4 = await followed(page);
  check("Jump to latest follows again", d4 < FOLLOW_LAG_PX && !(await page.locator("[data-testid=jump-to-latest]").isVisible()), String(d4));
  await page.evaluate(() => window.messagesE2e.stop());
}

async function shots(browser, url) {
  mkdirSync(SHOTS, { recursive: true });
  for (const theme of ["light", "dark"]) {
    for (const [name, width] of [["narrow", 480], ["wide", 1200]]) {
      const { page, context } = await openPage(browser, url, theme, width);
      await page.waitForTimeout(500);
      const box = await page.locator("[data-testid=scroller]").boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      for (let i = 0; i < 30; i++) await page.mouse.wheel(0, -1000);
      await page.waitForTimeout(500);
      await page.screenshot({ path: join(SHOTS, `messages-${theme}-${name}-top.png`) });
      await page.mouse.wheel(0, 1500);
      await page.waitForTimeout(500);
      await page.screenshot({ path: join(SHOTS, `messages-${theme}-${name}-middle.png`) });
      await page.evaluate(() => {
        const el = document.querySelector("[data-testid=scroller]");
        el.scrollTop = el.scrollHeight;
      });
      await page.waitForTimeout(300);
      await page.screenshot({ path: join(SHOTS, `messages-${theme}-${name}-bottom.png`) });
      await context.close();
    }
  }
}

async function run(url, browser, service) {
  let shared = null;
  for (const theme of ["light", "dark"]) {
    const { page, context, errors } = await openPage(browser, url, theme, 1000, shared);
    shared = context;
    if (theme === "light") {
      await rows(page);
      await stick(page);
      await undo(page, service);
    } else {
      check("dark: the rows render", (await page.locator("[data-testid=assistant-row]").count()) === 8);
    }
    check(`${theme}: nothing logged an error`, errors.length === 0, errors.join("\n"));
    await page.close();
  }
  await shared.close();
  if (SHOTS) await shots(browser, url);
}

process.exitCode = await runPageTest({
  name: "messages",
  page: "e2e/messages.html",
  service: "query",
  run,
});
