#!/usr/bin/env node
/* global process, URL, window */
// Browser test of "What Quarn knows" (/app/memory) in a desktop window's real boot, frame and
// router against the local service: facts show in the second person and an edit goes back in the
// first; a fact moves, a place is renamed and another merged; a delete is undone, a failed one
// comes back, and one made just before leaving still reaches the service; search; export through
// the save dialog (a hostile file name made safe) and import (a text file refused); the memory
// review applied; the archive restored; reset and its undo; a failed and a slow load, a failed
// edit; the skills tab (saved code, edit, lock, move, revert, delete, the filter); and the idle
// page neither polls nor keeps painting. With QUARN_SHOTS=<folder> it saves screenshots, light,
// dark and narrow.

import { checkIdle, SHOTS, check, control, openConfigured, runPageTest, shot, eventually, shown, gone, signedInConfig } from "../../e2e/browser-test.mjs";

const PAGE = "memory/e2e/memory.html";
const M = "/u/ambrel-cloud/memory";

const memory = (service, body) => control(service, "memory", body);
const factsAt = async (service, path) => (await memory(service)).nodes[path]?.facts.map((f) => f.text) ?? [];
const counters = (service) => control(service, "counters");
const toast = (page, text) => shown(page, `[data-toast]:has-text("${text}")`);
const fact = (text) => `[data-fact="${text}"]`;
const ready = (page) => shown(page, '[data-page="memory"] [data-memory-state="ready"]', 60_000);
const dialog = (page) => page.locator("dialog[open]");
/** Chooses a menu item by the start of its name (an item's hint follows its label). */
const menuItem = (page, name) => page.getByRole("menuitem", { name: new RegExp(`^${name.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}`) }).click();
// The pointer off the toasts: one resting on a toast holds its deletion.
const pointerAway = (page) => page.mouse.move(2, 2);

async function open(browser, base, service, path = "/app/memory", options = {}) {
  const opened = await openConfigured(browser, base, path, service.signedIn, options);
  return opened;
}

/** Waits until the service answers what `test` wants, for changes the page sends on its own time. */
async function readAndEdit(page, service) {
  check("the page opens in the frame at /app/memory", await ready(page));
  const sister = (await page.textContent(`${fact("The user's sister Dana lives in Oslo")} p`))?.trim();
  check("a fact about the user is shown to them", sister === "Your sister Dana lives in Oslo", sister);
  check("a fact in their own words is shown to them", (await page.textContent(`${fact("I am vegetarian")} p`))?.trim() === "You are vegetarian");
  check("where a fact came from", (await page.textContent(`${fact("User always drinks tea in the morning")}`))?.includes("Learned in Trip planning"));
  await shot(page, "memory-light");

  await page.click(`${fact("I am vegetarian")} [data-edit-fact]`);
  await page.fill(`${fact("I am vegetarian")} textarea`, "You are vegan");
  await page.press(`${fact("I am vegetarian")} textarea`, "Enter");
  check("Enter saves the edit, sent in the first person", await shown(page, fact("I am vegan")));
  check("the service keeps the user's own words", (await factsAt(service, "preferences/food")).includes("I am vegan"));
  check("and the page shows them addressed to the user", (await page.textContent(`${fact("I am vegan")} p`))?.trim() === "You are vegan");
}

const SONG = 'My favorite song is "You Belong With Me"';

/** A title in quotes survives an edit of another word; a very long fact is cut with Show more. */
async function quotesAndLength(page, service) {
  const song = page.locator(`[data-fact='${SONG}']`);
  check("a quoted title is shown as it is", (await song.locator("p").textContent())?.trim() === 'Your favorite song is "You Belong With Me"');
  await song.locator("[data-edit-fact]").click();
  await song.locator("textarea").fill('Your favourite song is "You Belong With Me"');
  await song.locator("textarea").press("Enter");
  const sent = await eventually(async () => (await factsAt(service, "preferences/music")).includes('My favourite song is "You Belong With Me"'));
  check("an edit of one word sends that word changed and the quoted title untouched", sent, JSON.stringify(await factsAt(service, "preferences/music")));

  check("a 160,000-character fact shows its first part with Show more", await shown(page, '[data-long-fact="cut"] [data-fact-more]'));
  await page.click('[data-long-fact="cut"] [data-fact-more]');
  check("Show more shows all of it", await shown(page, '[data-long-fact="open"]'));
  await page.click('[data-long-fact="open"] [data-fact-more]');
  check("and Show less cuts it again", await shown(page, '[data-long-fact="cut"]'));
}

async function moveAndMerge(page, service) {
  await page.click(`${fact("I am vegan")} [data-fact-menu]`);
  await menuItem(page, "Move to…");
  await dialog(page).locator("[data-path-picker]").selectOption({ label: "A new place…" });
  await dialog(page).locator("[data-path-typed]").fill(" Diet / Every Day ");
  await dialog(page).getByRole("button", { name: "Move here" }).click();
  check("a fact moves to a typed place, normalised", await toast(page, "Moved"));
  check("the service has it there", (await factsAt(service, "diet/every-day")).includes("I am vegan"));
  check("its section shows", await shown(page, `[data-section="diet"] ${fact("I am vegan")}`));

  await page.click('[data-node-menu="health"]');
  await menuItem(page, "Rename or move");
  await dialog(page).locator("[data-path-picker]").selectOption({ label: "A new place…" });
  await dialog(page).locator("[data-path-typed]").fill("wellbeing");
  await dialog(page).getByRole("button", { name: "Move here" }).click();
  await toast(page, "Moved");
  // The toast of the move before may still be showing: wait for the service itself.
  let nodes = {};
  const renamed = await eventually(async () => {
    nodes = (await memory(service)).nodes;
    return !nodes.health && nodes.wellbeing?.facts.some((f) => f.text === "The user is allergic to peanuts");
  });
  check("a place is renamed with what it holds", renamed, Object.keys(nodes).join());

  await page.click('[data-node-menu="travel"]');
  await menuItem(page, "Merge into…");
  await dialog(page).locator("[data-path-picker]").selectOption({ label: "work" });
  await shot(page, "merge-dialog-light");
  await dialog(page).getByRole("button", { name: "Merge" }).click();
  check("a place merges into another", await toast(page, "Merged"));
  check("its facts moved and it went away", (await factsAt(service, "work")).includes("I'm planning a trip to Lisbon in May") && !(await memory(service)).nodes.travel);
}

async function deletes(page, base, service) {
  await control(service, "reset-counters");
  await control(service, "force", { method: "DELETE", path: `${M}/fact`, status: 500, message: "The memory store is busy." });
  const undone = "Dana's birthday is on 12 March";
  const failing = "User always drinks tea in the morning";

  await page.click(`${fact(undone)} [data-fact-menu]`);
  await menuItem(page, "Delete");
  check("a deleted fact goes at once", await gone(page, fact(undone), 5_000));
  await page.locator('[data-toast]:has-text("Fact deleted")').getByRole("button", { name: "Undo" }).click();
  check("Undo brings it back", (await toast(page, "Restored")) && (await shown(page, fact(undone))));

  await page.click(`${fact(failing)} [data-fact-menu]`);
  await menuItem(page, "Delete");
  await pointerAway(page);
  await gone(page, fact(failing), 5_000);
  check("a delete that fails is told", await toast(page, "The memory store is busy."));
  check("and its fact returns", await shown(page, fact(failing), 5_000));
  const sent = (await counters(service))[`DELETE ${M}/fact`] ?? 0;
  check("only the delete not undone was sent", sent === 1, String(sent));
  check("the undone fact is still kept", (await factsAt(service, "people/dana")).includes(undone));

  // Deleted, then the page is left at once: the delete still reaches the service.
  const left = "The user likes their coffee black";
  await page.click(`${fact(left)} [data-fact-menu]`);
  await menuItem(page, "Delete");
  await gone(page, fact(left), 5_000);
  await page.click('[data-rail="chat"]');
  await page.waitForURL((u) => new URL(u).pathname === "/app");
  check("a delete made just before leaving is still sent", await eventually(async () => !(await factsAt(service, "preferences/food")).includes(left), 3_000));
  await page.goto(base + "/app/memory");
  await ready(page);
}

async function search(page) {
  const box = "input[data-memory-search]";
  await page.fill(box, "tea");
  check("search shows the facts that match", await shown(page, '[data-search-results] [data-hit="User always drinks tea in the morning"]'));
  check("in the second person", (await page.textContent('[data-hit="User always drinks tea in the morning"] p'))?.trim() === "You always drink tea in the morning");
  await page.fill(box, "10k");
  check("archived facts are found and marked", await shown(page, '[data-hit="The user is training for a 10k run"]:has-text("Archived")'));
  await shot(page, "search-light");
  await page.fill(box, "zzqx");
  check("no match says so", await shown(page, '[data-search-results]:has-text("Nothing matches “zzqx”")'));
  await page.press(box, "Escape");
  check("Escape clears the search", (await page.inputValue(box)) === "" && (await gone(page, "[data-search-results]", 5_000)));
}

const saved = (page) => page.evaluate(() => window.__e2eSaved);

async function exportAndImport(page, service) {
  await page.click("[data-memory-menu]");
  await menuItem(page, "Export JSON");
  await page.waitForFunction(() => window.__e2eSaved.length === 1);
  const [json] = await saved(page);
  check("an export is saved under the service's name", /^quarn-memory-\d{4}-\d{2}-\d{2}\.json$/.test(json.name), json.name);
  check("through the save dialog, with the whole memory", JSON.parse(json.text).facts.some((f) => f.text === "I am vegan"), json.text.slice(0, 120));

  await control(service, "force", {
    method: "GET",
    path: `${M}/export`,
    status: 200,
    body: "# notes",
    headers: { "content-type": "text/markdown", "content-disposition": "attachment; filename=\"x.md\"; filename*=UTF-8''..%2F..%2F.config%2Fevil%07.md" },
  });
  await page.click("[data-memory-menu]");
  await menuItem(page, "Export Markdown");
  await page.waitForFunction(() => window.__e2eSaved.length === 2);
  const [, md] = await saved(page);
  check("a file name with separators and control characters is made safe", md.name === "evil.md" && md.text === "# notes", md.name);

  await control(service, "reset-counters");
  await page.evaluate(() => (window.__e2ePick = { name: "notes.txt", text: "# My notes\n- tea" }));
  await page.click("[data-memory-menu]");
  await menuItem(page, "Import…");
  check("a file that is not JSON is refused", await toast(page, "That file isn’t a Quarn memory export (JSON)."));
  check("and nothing is sent", !(await counters(service))[`POST ${M}/import`]);

  const file = { facts: [{ path: "hobbies", text: "I play the cello" }], skills: [{ path: "music/practice", name: "Practice plan", description: "Plan the week's practice" }] };
  await page.evaluate((text) => (window.__e2ePick = { name: "memory.json", text }), JSON.stringify(file));
  await page.click("[data-memory-menu]");
  await menuItem(page, "Import…");
  check("an export is imported", await toast(page, "Added 1 fact and 1 skill."));
  check("its facts show", await shown(page, `[data-section="hobbies"] ${fact("I play the cello")}`));
}

async function review(page, service) {
  check("the review is offered", await shown(page, '[data-review-card="due"]'));
  await page.click('[data-review-card="due"] button:has-text("Start checkup")');
  check("it starts and shows it runs", await shown(page, '[data-review-dialog="running"]', 5_000));
  check("its suggestions arrive while it is polled", await shown(page, '[data-review-dialog="proposals"]', 15_000));
  const merge = page.locator('[data-proposal="merge"]');
  const resolve = page.locator('[data-proposal="resolve"]');
  check("the rules' merge starts ticked, the rest not", (await merge.locator("input").isChecked()) && !(await resolve.locator("input").isChecked()));
  await resolve.getByRole("button", { name: "Keep the other one instead" }).click();
  check("a suggestion swaps which fact it keeps", await shown(page, '[data-proposal="resolve"] p:has-text("You work from home on Fridays")'));
  await resolve.locator("input").check();
  await shot(page, "review-light");
  await page.click("[data-apply]");
  check("applying says what changed", await toast(page, "Memory updated (2)"));
  const writing = await factsAt(service, "preferences/writing");
  const work = await factsAt(service, "work");
  check("the service applied both", writing.length === 1 && work.includes("The user works from home on Fridays") && !work.includes("The user works from the office on Fridays"), JSON.stringify({ writing, work }));
}

async function archive(page, service) {
  await page.getByRole("button", { name: /^Archive/, expanded: false }).click();
  check("the archive says why facts left", await shown(page, '[data-archived="The user works from the office on Fridays"]:has-text("Replaced by: You work from home on Fridays")'));
  await page.locator('[data-archived="The user is training for a 10k run"]').getByRole("button", { name: "Restore" }).click();
  check("a fact is restored to its place", await toast(page, "Restored to health"));
  check("the service has it back", (await factsAt(service, "health")).includes("The user is training for a 10k run"));
}

async function resetAndUndo(page, service) {
  await page.click("[data-reset]");
  const button = dialog(page).getByRole("button", { name: "Reset memory" });
  await dialog(page).locator("[data-reset-word]").fill("RESE");
  check("the reset waits for the word", await button.isDisabled());
  await dialog(page).locator("[data-reset-word]").fill(" reset ");
  check("typed in lower case it is enabled", await button.isEnabled());
  await shot(page, "reset-light");
  await button.click();
  check("memory is reset", (await toast(page, "Memory reset")) && (await shown(page, 'text="Quarn doesn’t remember anything yet"')));
  check("the service forgot", Object.keys((await memory(service)).nodes).length === 0);
  check("a banner offers the undo", await shown(page, '[data-undo-reset]:has-text("Undo reset (until")'));
  await shot(page, "reset-undo-light");
  await page.click("[data-undo-reset]");
  check("the undo brings memory back", (await toast(page, "Memory is back")) && (await shown(page, fact("I am vegan"))));
}

async function failures(browser, base, service) {
  await control(service, "force", { method: "GET", path: M, status: 500, message: "Memory is unavailable." });
  let { context, page } = await open(browser, base, service);
  check("a failed load says so", await shown(page, '[data-memory-state="error"]:has-text("Memory is unavailable.")'));
  await shot(page, "load-error-light");
  await page.click('[data-memory-state="error"] button:has-text("Try again")');
  check("and Try again loads it", await ready(page));

  await control(service, "force", { method: "PATCH", path: `${M}/fact`, status: 409, message: "That fact changed meanwhile." });
  await page.click(`${fact("I am vegan")} [data-edit-fact]`);
  await page.fill(`${fact("I am vegan")} textarea`, "You are a pescatarian");
  await page.press(`${fact("I am vegan")} textarea`, "Enter");
  check("a failed edit is told", await toast(page, "That fact changed meanwhile."));
  check("and keeps the editor open with nothing changed", (await page.isVisible(`${fact("I am vegan")} textarea`)) && (await factsAt(service, "diet/every-day")).includes("I am vegan"));
  await context.close();

  // Waking shows from 1.5 s into the read until its answer: long enough to be seen on a busy machine.
  await memory(service, { readDelayMs: 8_000 });
  ({ context, page } = await open(browser, base, service));
  check("a slow load says Quarn is waking", await shown(page, '[data-memory-state="waking"]:has-text("Waking Quarn…")', 10_000));
  await shot(page, "waking-light");
  check("then the page shows", await ready(page));
  await memory(service, { readDelayMs: 0 });
  await context.close();
}

async function skills(browser, base, service) {
  const { context, page } = await open(browser, base, service, "/app/memory?tab=skills");
  check("the skills tab opens from the query", await shown(page, '[data-page="memory"][data-tab="skills"] [data-skill-list]'));
  const groups = await page.locator("[data-skill-list] h3").allTextContents();
  check("skills are grouped by top branch, the top-level ones first", groups.join() === "calendar,cooking,music,research,travel,writing" && (await page.locator("[data-skill-list] li").first().textContent())?.includes("Stand-up notes"), groups.join());

  await page.click('[data-skill="writing/email-replies"]');
  check("a skill shows with its saved code", await shown(page, '[data-saved-code="approved"]:has-text("Reviewed"):has-text("Version 3")'));
  await page.click("[data-show-code]");
  check("its code shows on demand", await shown(page, '[data-saved-code] pre:has-text("export async function draft")'));
  await shot(page, "skills-light");

  await page.click("[data-skill-edit]");
  await page.getByLabel("What it’s for").fill("Draft replies the way I write.");
  await page.click('[data-skill-editor] button:has-text("Save")');
  check("a learned skill is edited", await toast(page, "Saved"));
  const learned = async (path) => (await memory(service)).skills.find((s) => s.path === path);
  check("only what changed is sent", (await learned("writing/email-replies"))?.description === "Draft replies the way I write.");
  await page.click("[data-skill-lock]");
  check("it is locked", (await toast(page, "Locked. Quarn won’t change this skill.")) && (await learned("writing/email-replies"))?.locked === true);

  await page.click("[data-skill-move]");
  await dialog(page).locator("[data-path-picker]").selectOption({ label: "cooking" });
  await dialog(page).getByRole("button", { name: "Move here" }).click();
  check("it moves to another branch with its name", (await toast(page, "Skill moved")) && (await shown(page, '[data-skill-detail="cooking/email-replies"]')));

  await page.click('[data-skill="research/web-search"]');
  check("a built-in skill is read-only", await shown(page, '[data-skill-detail="research/web-search"]:has-text("You can’t change it here.")'));
  await page.click("[data-skill-revert]");
  await dialog(page).getByRole("button", { name: "Revert to original" }).click();
  check("one the assistant changed is reverted", (await toast(page, "Reverted to the original")) && (await learned("research/web-search"))?.edited === false);

  await page.click('[data-skill="standup-notes"]');
  await page.click("[data-skill-delete]");
  await dialog(page).getByRole("button", { name: "Delete" }).click();
  check("a learned skill is deleted", (await toast(page, "Skill deleted")) && (await gone(page, '[data-skill="standup-notes"]')));

  await page.click("[data-learned-filter]");
  const paths = await page.locator("[data-skill]").evaluateAll((els) => els.map((e) => e.getAttribute("data-skill")));
  check("the filter shows only skills learned with the user", paths.length > 0 && paths.every((p) => ["cooking/email-replies", "cooking/meal-plan", "music/practice"].includes(p)), paths.join());
  await context.close();
}

/** The idle page: no requests, no style or layout work, no running animation. */
async function idle(browser, base, service) {
  const { context, page } = await open(browser, base, service);
  await ready(page);
  await page.waitForTimeout(1_500);
  await checkIdle(context, page, "page");
  await context.close();
}

/** Screenshots only: dark and narrow. */
async function moreShots(browser, base, service) {
  if (!SHOTS) return;
  await memory(service, { reset: true });
  for (const [theme, viewport, suffix] of [
    ["dark", { width: 1100, height: 760 }, "dark"],
    ["light", { width: 480, height: 800 }, "narrow-light"],
    ["dark", { width: 480, height: 800 }, "narrow-dark"],
  ]) {
    let { context, page } = await open(browser, base, service, "/app/memory", { theme, viewport });
    await ready(page);
    await shot(page, `memory-${suffix}`);
    await page.click(`${fact("I am vegetarian")} [data-fact-menu]`);
    await menuItem(page, "Privacy and keeping");
    await shown(page, "dialog[open] [data-privacy]");
    await shot(page, `privacy-${suffix}`);
    await context.close();
    ({ context, page } = await open(browser, base, service, "/app/memory?tab=skills", { theme, viewport }));
    await shown(page, "[data-skill-list]");
    await shot(page, `skills-list-${suffix}`);
    await page.click('[data-skill="writing/email-replies"]');
    await shown(page, "[data-saved-code]");
    await shot(page, `skills-${suffix}`);
    await context.close();
  }
}

process.exitCode = await runPageTest({
  name: "memory",
  page: PAGE,
  fallback: true,
  service: true,
  run: async (url, browser, service) => {
    const base = new URL(url).origin;
    service.signedIn = await signedInConfig(service);
    const { chats } = await control(service, "chats", { chats: [{ title: "Trip planning" }] });
    await memory(service, { reset: true, reviewMs: 2_000 });
    await memory(service, { facts: [{ path: "preferences/food", text: "User always drinks tea in the morning", source: "chat", sessionId: chats[0].id }] });
    await memory(service, {
      facts: [
        { path: "preferences/music", text: SONG },
        { path: "notes/long", text: "The user keeps a long diary. ".repeat(5_600) },
      ],
    });

    const { context, page } = await open(browser, base, service);
    await readAndEdit(page, service);
    await quotesAndLength(page, service);
    await moveAndMerge(page, service);
    await deletes(page, base, service);
    await search(page);
    await exportAndImport(page, service);
    await review(page, service);
    await archive(page, service);
    await resetAndUndo(page, service);
    await context.close();

    await failures(browser, base, service);
    await skills(browser, base, service);
    await idle(browser, base, service);
    await moreShots(browser, base, service);
  },
});
