#!/usr/bin/env node
/* global process, URL, window, fetch, localStorage, sessionStorage, setTimeout, Buffer, getComputedStyle, document, HTMLElement */
// Browser test of the coding workbench through the app as it boots in the main window
// (app/e2e/frame.html with the desktop stand-in), against the local service and the stand-in
// helper's real coding bridge on a real repository with a local bare remote:
// - two windows: only the one holding the lock asks the desktop for the bridge, the other gets it
//   by broadcast; on a manual clock the sixth wait after failures is 4 s and later ones 5 s;
// - a hunk staged then unstaged from the diff viewer leaves the index as it was (checked with git);
// - stage, commit (Ctrl+Enter) and push; pushing while behind asks for a force push listing the
//   remote's commits, and confirming overwrites the remote;
// - a chat started with the project's "New chat" shows the project and gets a worktree of its own;
//   outside the workbench Ctrl+K focuses the composer, then opens the app's palette, whose project
//   leads to the workbench, where Ctrl+K opens only the workbench's palette;
// - a repository without a remote offers Publish: a command transport is refused, a folder's
//   address is added as origin and the branch pushed there;
// - the bridge's token is never in local or session storage;
// - a coding agent run from the overview asks once, edits the repository after "Allow once" and
//   shows its diff; a second run is cancelled while it waits and leaves the file alone; the
//   meters show what is left; Ctrl+K opens the palette, which finds the files panel; idle, the
//   workbench does nothing;
// - coding agents: Connect signs one in through the helper and tests it; a key that fails its
//   test is removed again, a good one stays on the desktop's keyring and never reaches the
//   service; the agent's usage shows in its card and in the meters.
// With QUARN_SHOTS=<folder> it saves the workbench in both themes and at a narrow width.

import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { git, startHelper } from "./helper.mjs";
import { SHOTS, THEMES, check, checkIdle, eventually, openConfigured, runPageTest, shot, signedInSecrets, TOKENS_SECRET, shown, firstRunSeen } from "../../e2e/browser-test.mjs";

const PAGE = "app/e2e/frame.html";
const WIDE = { width: 1180, height: 760 };
const NARROW = { width: 600, height: 900 };

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
/** Whether `ok()` comes true within the time (checked every 100 ms). */
async function until(ok, ms = 20_000) {
  const safe = () => {
    try {
      return ok();
    } catch {
      return false;
    }
  };
  for (const end = Date.now() + ms; Date.now() < end; await sleep(100)) if (safe()) return true;
  return safe();
}

/** The stand-in helper in a fresh home, with a repository and its bare remote there. */
async function startCodeHelper() {
  let remote = "";
  let repo = "";
  const helper = await startHelper({
    prepare: (home) => {
      remote = join(home, "engine.git");
      repo = join(home, "engine");
      git(home, "init", "-q", "--bare", "-b", "main", remote);
      git(home, "init", "-q", "-b", "main", repo);
      writeFileSync(join(repo, "notes.txt"), Array.from({ length: 20 }, (_, i) => `line ${i + 1}`).join("\n") + "\n");
      git(repo, "add", ".");
      git(repo, "commit", "-qm", "First notes");
      git(repo, "remote", "add", "origin", remote);
      git(repo, "push", "-q", "-u", "origin", "main");
    },
    scenario: { run: { max_lifetime_ms: 600_000 } },
  });
  return { ...helper, repo, remote };
}

async function createProject(service, secrets, helper) {
  const { accessToken } = JSON.parse(secrets[TOKENS_SECRET]);
  const res = await fetch(`${service.apiUrl}/v1/projects`, {
    method: "POST",
    headers: { "content-type": "application/json", authorization: `Bearer ${accessToken}` },
    body: JSON.stringify({ name: "Engine", emoji: "🚂", computerId: "node-1", repos: [{ path: helper.repo, name: "engine", vcs: "git" }] }),
  });
  return (await res.json()).project;
}

async function projectOf(service, secrets) {
  const { accessToken } = JSON.parse(secrets[TOKENS_SECRET]);
  const res = await fetch(`${service.apiUrl}/v1/projects`, { headers: { authorization: `Bearer ${accessToken}` } });
  return (await res.json()).projects[0];
}

const config = (service, secrets) => ({ apiUrl: service.apiUrl, edgeUrl: service.edgeUrl, secrets, nodeBundled: true });

/** Two windows of one app: one asks the desktop, the other is told; failures back off on a manual clock. */
async function bridgeSharing(browser, base, service, helper) {
  const secrets = await signedInSecrets(service);
  const context = await browser.newContext({ viewport: WIDE });
  await context.addInitScript((c) => {
    window.__e2eConfig = c;
    if (sessionStorage.getItem("e2e.secrets") === null) sessionStorage.setItem("e2e.secrets", JSON.stringify(c.secrets));
  }, config(service, secrets));
  const a = await context.newPage();
  // The first window's clock is ours: the desktop has no bridge yet, so every ask fails.
  await a.clock.install();
  await a.goto(`${base}/app/code`);
  await a.clock.pauseAt(Date.now() + 60_000);
  const asks = () => a.evaluate(() => window.__e2eDesktop.bridgeAsks.slice());
  let seen = [];
  for (let i = 0; i < 100 && seen.length === 0; i++) {
    await a.clock.runFor(100);
    seen = await asks();
  }
  check("the window asks the desktop for the bridge", seen.length > 0);
  await a.clock.runFor(40_000);
  seen = await asks();
  const waits = seen.slice(1).map((t, i) => t - seen[i]);
  check("failed asks wait 1.5 s, 2 s, … growing by 0.5 s", waits.slice(0, 5).join() === "1500,2000,2500,3000,3500", waits.join());
  check("the sixth wait is 4 s", waits[5] === 4000, waits.join());
  check("the eighth and later waits are 5 s", waits.length >= 9 && waits.slice(7).every((w) => w === 5000), waits.join());

  // Now the desktop has the helper's bridge: the next ask takes it, and the other window hears.
  const bridge = await helper.bridgeFor(new URL(base).origin);
  await a.evaluate((b) => (window.__e2eDesktop.bridge = b), bridge);
  const b = await context.newPage();
  await b.goto(`${base}/app/code`);
  await b.waitForSelector('[data-page="code"]');
  for (let i = 0; i < 20; i++) {
    await a.clock.runFor(1_000);
    if (await b.$("[data-git-panel]")) break;
    await sleep(200);
  }
  check("the first window takes the bridge and its Git panel shows", await shown(a, "[data-git-panel] [data-branch]"));
  check("the second window gets the bridge by broadcast and shows the panel", await shown(b, "[data-git-panel] [data-branch]:has-text('main')"));
  check("only one window asked the desktop", (await b.evaluate(() => window.__e2eDesktop.bridgeAsks.length)) === 0);
  for (const p of [a, b]) {
    const stored = await p.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }));
    check("the bridge's token is in neither local nor session storage", !stored.includes(bridge.token));
  }
  await context.close();
  return bridge;
}

async function stageCommitPush(browser, base, service, helper, bridge) {
  const secrets = await signedInSecrets(service);
  // The account has seen the first run, which would otherwise take the new chat's first focus.
  await firstRunSeen(service);
  const { context, page } = await openConfigured(browser, base, "/app/code", config(service, secrets), { viewport: WIDE });
  await page.evaluate((b) => (window.__e2eDesktop.bridge = b), bridge);
  // Two changes far apart in one file (two hunks) and a new file.
  const notes = join(helper.repo, "notes.txt");
  writeFileSync(notes, readFileSync(notes, "utf8").replace("line 2\n", "line two\n").replace("line 18\n", "line eighteen\n"));
  writeFileSync(join(helper.repo, "todo.md"), "# To do\n\n- ship it\n");
  const indexBefore = git(helper.repo, "ls-files", "-s");

  await page.click("[data-git-panel] button:has-text('Refresh')");
  check("the unstaged list shows both files", (await shown(page, '[data-list="unstaged"] [data-file="notes.txt"]')) && (await shown(page, '[data-list="unstaged"] [data-file="todo.md"]')));
  await page.click('[data-list="unstaged"] [data-file="notes.txt"] button:has-text("notes.txt")');
  check("the diff viewer opens with its summary", await shown(page, '[data-diff-pane] [data-diff-summary]:has-text("2 files")'));
  // Highlighting draws the rows again (with their buttons): a click before it ends can be lost.
  await page.waitForSelector("[data-diff-pane] [data-highlight-ms]");
  await page.waitForSelector('[data-hunk-action="stage"]');
  check("each hunk can be staged", (await page.$$('[data-hunk-action="stage"]')).length === 2);
  await shot(page, "code-diff-light");
  await page.click('[data-hunk-action="stage"] >> nth=0');
  await page.waitForSelector('[data-list="staged"] [data-file="notes.txt"]');
  const cached = git(helper.repo, "diff", "--cached");
  check("staging the first hunk puts only it in the index", cached.includes("+line two") && !cached.includes("+line eighteen"), cached);
  await page.click('[data-list="staged"] [data-file="notes.txt"] button:has-text("notes.txt")');
  await page.waitForSelector('[data-diff-pane][data-staged="true"] [data-hunk-action="unstage"]');
  await page.click('[data-hunk-action="unstage"]');
  await page.waitForSelector('[data-list="staged"]', { state: "detached" });
  check("unstaging it again leaves the index as it was", git(helper.repo, "ls-files", "-s") === indexBefore);

  // A review comment from a line number.
  await page.click('[data-list="unstaged"] [data-file="notes.txt"] button:has-text("notes.txt")');
  await page.click('[data-diff-pane] [data-line-no="new"] >> nth=1');
  await page.fill("[data-comment-form] textarea", "Use digits here");
  await page.keyboard.press("Control+Enter");
  check("a review comment shows as a chip", await shown(page, '[data-comments] li:has-text("Use digits here")'));

  await page.click('[data-bulk="unstaged"]');
  await page.waitForSelector('[data-list="staged"] [data-file="todo.md"]');
  await page.fill("[data-commit-message]", "Spell out two numbers");
  await page.keyboard.press("Control+Enter");
  check("Ctrl+Enter commits", await shown(page, '[data-toast]:has-text("Committed Spell out two numbers")'));
  check("the commit is in the repository", git(helper.repo, "log", "-1", "--format=%s") === "Spell out two numbers\n");
  await page.click("[data-push]");
  check("Push says it pushed", await shown(page, '[data-toast]:has-text("Pushed main")'));
  check("the remote has the commit", await until(() => git(helper.remote, "log", "-1", "--format=%s", "main") === "Spell out two numbers\n"));

  // Someone else pushed meanwhile; this copy commits too, and a push must ask first.
  const other = join(helper.home, "other");
  git(helper.home, "clone", "-q", helper.remote, other);
  writeFileSync(join(other, "theirs.txt"), "theirs\n");
  git(other, "add", ".");
  git(other, "commit", "-qm", "Their change");
  git(other, "push", "-q");
  writeFileSync(join(helper.repo, "mine.txt"), "mine\n");
  git(helper.repo, "add", ".");
  git(helper.repo, "commit", "-qm", "My change");
  await page.click("[data-git-panel] button:has-text('Refresh')");
  await page.click("[data-push]");
  check("pushing while behind opens the force-push confirmation", await shown(page, 'dialog[open] [data-loss-dialog]:has-text("will be overwritten by yours")'));
  check("listing the remote's commits the user does not have", await shown(page, 'dialog[open] [data-loss-dialog] li:has-text("Their change")'));
  check("and saying it cannot be undone", await shown(page, 'dialog[open]:has-text("This cannot be undone.")'));
  check("the remote is untouched until confirmed", git(helper.remote, "log", "-1", "--format=%s", "main") === "Their change\n");
  await shot(page, "code-force-push-light");
  await page.click("dialog[open] [data-confirm-loss]");
  check("confirming force pushes: the remote has this copy's commit", await until(() => git(helper.remote, "log", "-1", "--format=%s", "main") === "My change\n"));

  // "New chat" in the project: the chat made from the chat page gets a worktree of its own.
  await page.click('[data-page="code"] header button:has-text("New chat")');
  await page.waitForURL((u) => u.pathname === "/app");
  check("the new chat says which project it starts in", await shown(page, '[data-chat-header] [data-project-chip][data-pending]:has-text("In Engine")'));
  for (const theme of THEMES) {
    await page.emulateMedia({ colorScheme: theme });
    await page.setViewportSize({ width: 480, height: 860 });
    await shot(page, `chat-project-480-${theme}`);
    await page.setViewportSize(WIDE);
  }
  await page.emulateMedia({ colorScheme: "light" });
  await page.fill("[data-composer] textarea", "Hello from the project");
  await page.click("[data-composer] [data-send]");
  await page.waitForURL((u) => u.searchParams.has("s"));
  const chatId = new URL(page.url()).searchParams.get("s");
  check("and, once made, that it works in it", await shown(page, '[data-chat-header] [data-project-chip]:not([data-pending]):has-text("In Engine")'));

  // Outside the workbench Ctrl+K first puts the focus in the composer, then opens the palette.
  await page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
  await page.keyboard.press("Control+k");
  check("in a chat Ctrl+K first focuses the composer", await eventually(() => page.evaluate(() => document.activeElement?.matches("[data-composer] textarea") === true)));
  check("with no palette yet", (await page.$("[data-palette]")) === null);
  // The chat settling into its project can draw the composer again and take its focus with it
  // (seen only on a loaded machine): then the next press focuses the new box, and one more opens.
  const focusedBox = () => page.evaluate(() => document.activeElement?.matches("[data-composer] textarea") === true);
  let opened = false;
  for (let round = 0; round < 3 && !opened; round++) {
    if (!(await focusedBox())) await page.keyboard.press("Control+k");
    await eventually(focusedBox);
    await page.keyboard.press("Control+k");
    opened = await shown(page, "[data-palette] [data-palette-item='action:new-chat']", 15_000);
  }
  check("pressed again it opens the palette", opened);
  check("which lists the project's chats", await shown(page, `[data-palette] [data-palette-item="chat:${chatId}"]`));
  for (const theme of THEMES) {
    await page.emulateMedia({ colorScheme: theme });
    await shot(page, `app-palette-${theme}`);
  }
  await page.emulateMedia({ colorScheme: "light" });
  await page.keyboard.type("engine");
  await page.keyboard.press("Enter");
  await page.waitForURL((u) => u.pathname === "/app/code" && u.searchParams.has("project"));
  await page.keyboard.press("Control+k");
  check("the workbench opens only its own palette", await eventually(async () => (await page.$$("[data-palette]")).length === 1));
  check("with its branches", await shown(page, "[data-palette] [data-palette-item^='branch:']"));
  await page.keyboard.press("Escape");
  check("the project's new chat works in a worktree of its own", await until(() => existsSync(join(helper.home, "worktrees", `engine-${chatId}`, "notes.txt"))), chatId);
  check("on a branch of its own", await until(() => git(join(helper.home, "worktrees", `engine-${chatId}`), "branch", "--show-current") === `lane/${chatId}\n`));
  await context.close();
}

async function codingRun(browser, base, service, helper, bridge) {
  const secrets = await signedInSecrets(service);
  const { context, page } = await openConfigured(browser, base, "/app/code", config(service, secrets), { viewport: WIDE });
  await page.evaluate((b) => (window.__e2eDesktop.bridge = b), bridge);
  check(
    "the overview offers the installed agents the project allows",
    await page.waitForSelector('[data-runner] [data-run-agent] option[value="claude-code"]', { state: "attached" }).then(() => true, () => false),
  );
  check("the meters show what is left of the most used window, marked low", await shown(page, '[data-meter="claude-code"][data-low="true"] [data-remaining]:has-text("14% left of 7d")'));
  const notes = join(helper.repo, "notes.txt");
  const before = readFileSync(notes, "utf8");

  await page.fill("[data-run-prompt]", "Note the release date in notes.txt");
  await page.click("[data-run-start]");
  check("the run asks before it edits", await shown(page, '[data-run-state="waiting"] [data-approval="a1"]:has-text("Edit notes.txt")'));
  check("its first step finished", await shown(page, '[data-step="s1"][data-step-status="ok"]'));
  check("nothing is edited before the answer", readFileSync(notes, "utf8") === before);
  await shot(page, "code-run-approval-light");
  await page.click('[data-approval="a1"] [data-answer="once"]');
  check("after Allow once the run is done", await shown(page, '[data-run-state="done"] [data-approval="a1"][data-answered="once"]'));
  check("it edited the file in the repository", readFileSync(notes, "utf8") === `${before}- Note the release date in notes.txt\n`);
  check("its diff shows the added line", await shown(page, '[data-run-diff="notes.txt"]:has-text("Note the release date")'));
  check("and its message", await shown(page, '[data-run-message]:has-text("Added the task to notes.txt")'));
  check("the Git panel lists the edited file", await shown(page, '[data-list="unstaged"] [data-file="notes.txt"]'));
  await shot(page, "code-run-done-light");

  const edited = readFileSync(notes, "utf8");
  await page.fill("[data-run-prompt]", "Remove notes.txt entirely");
  await page.click("[data-run-start]");
  await page.waitForSelector('[data-run-state="waiting"] [data-approval="a1"]');
  await page.click("[data-run-cancel]");
  check("a cancelled run says so", await shown(page, '[data-run-state="failed"] [data-run-status]:has-text("Cancelled")'));
  check("and left the file alone", readFileSync(notes, "utf8") === edited);
  check("its question can no longer be answered", (await page.$('[data-approval="a1"] [data-answer]')) === null);

  await page.keyboard.press("Control+k");
  check("Ctrl+K opens the palette", await shown(page, "dialog[open] [data-palette-input]"));
  await page.keyboard.type("files");
  check("matched characters are marked", await shown(page, "dialog[open] [data-palette-item='action:files'] mark"));
  await page.keyboard.press("Enter");
  check("choosing an item runs it: the files panel opens", await shown(page, "[data-files-panel] [data-tree-path='notes.txt']"));
  await page.click("[data-tree-path='notes.txt']");
  check("a file from the tree opens in its own tab", await shown(page, "[data-file-view='notes.txt']:has-text('line 1')"));
  await page.click('[data-tab="overview"]');
  await page.waitForSelector("[data-runner]");
  // The bridge is pinged every 15 s; the idle window starts right after one.
  await page.waitForRequest((r) => new URL(r.url()).pathname === "/ping", { timeout: 20_000 });
  await checkIdle(context, page, "workbench");
  git(helper.repo, "checkout", "--", "notes.txt");
  await context.close();
}

/** Whether the box of `inner` lies inside the box of `outer`, both drawn with some width. */
async function drawnInside(page, inner, outer) {
  const [a, b] = [await page.locator(inner).boundingBox(), await page.locator(outer).boundingBox()];
  return !!a && !!b && a.width > 0 && b.width > 0 && a.x >= b.x - 0.5 && a.x + a.width <= b.x + b.width + 0.5;
}

/**
 * What the workbench must not get wrong: a merge that conflicts shows its count and Abort at
 * once, and a conflicted file's combined diff; branch rows keep their names and Delete in view;
 * odd file names and subjects survive the bridge; a file that is not UTF-8 offers the whole file;
 * Try again after a failed push pushes; review comments go with the next task; a refused cancel
 * says why; a failed projects read says so with Try again; without the computer the overview stays.
 */
async function mends(browser, base, service, helper, bridge) {
  const secrets = await signedInSecrets(service);
  const { context, page } = await openConfigured(browser, base, "/app/code", config(service, secrets), { viewport: WIDE });
  await page.evaluate((b) => (window.__e2eDesktop.bridge = b), bridge);
  const repo = helper.repo;
  const firstScenario = { run: { max_lifetime_ms: 600_000 } };
  // A branch whose first line differs from this copy's: merging it conflicts.
  const branch = "lane/a-rather-long-branch-name-for-the-narrow-panel";
  git(repo, "checkout", "-q", "-b", branch);
  writeFileSync(join(repo, "notes.txt"), readFileSync(join(repo, "notes.txt"), "utf8").replace("line 1\n", "line one (theirs)\n"));
  git(repo, "commit", "-qam", "Theirs on line 1");
  git(repo, "checkout", "-q", "main");
  writeFileSync(join(repo, "notes.txt"), readFileSync(join(repo, "notes.txt"), "utf8").replace("line 1\n", "line one (ours)\n"));
  // A record separator in a subject, which the log once used between commits.
  git(repo, "commit", "-qam", "Ours\x1eon line 1");

  await page.click("[data-git-panel] button:has-text('Refresh')");
  await page.click('[data-git-panel] [data-tab="history"]');
  check("a subject holding a record separator is in the history", await shown(page, '[data-history] li:has-text("on line 1")'));
  check("and the commit before it too", await shown(page, '[data-history] li:has-text("My change")'));
  await page.click('[data-git-panel] [data-tab="branches"]');
  const row = `[data-branch-row="${branch}"]`;
  await page.waitForSelector(row);
  check("a branch name is drawn with its width", await drawnInside(page, `${row} >> span >> nth=0`, "[data-git-panel]"));
  check("and its Delete is inside the panel", await drawnInside(page, `${row} [data-branch-action="delete"]`, "[data-git-panel]"));
  for (const theme of THEMES) {
    await page.emulateMedia({ colorScheme: theme });
    await shot(page, `code-branches-${theme}`);
  }
  await page.emulateMedia({ colorScheme: "light" });
  await page.click(`${row} [data-branch-action="merge"]`);
  check("a conflicting merge shows the conflict and Abort without a Refresh", await shown(page, '[data-operation="merge"]:has-text("1") button:has-text("Abort")'));
  await page.click('[data-git-panel] [data-tab="changes"]');
  check("the conflicted file is listed", await shown(page, '[data-list="unstaged"] [data-file="notes.txt"] [data-change="conflicted"]'));
  await page.click('[data-list="unstaged"] [data-file="notes.txt"] button:has-text("notes.txt")');
  check("its combined diff shows both parents' columns", await shown(page, '[data-diff-pane] [data-marks="++"]'));
  check("and offers no hunk to stage", (await page.$$("[data-diff-pane] [data-hunk-action]")).length === 0);
  await page.click('[data-operation="merge"] button:has-text("Abort")');
  await page.waitForSelector("[data-operation]", { state: "detached" });
  check("Abort ends the merge", git(repo, "status", "--porcelain") === "");

  // Names git quotes or that look like options, and a file that is not UTF-8.
  writeFileSync(join(repo, "-dash.txt"), "dash\n");
  writeFileSync(join(repo, "latin1.txt"), Buffer.from("caf\xe9\n", "latin1"));
  git(repo, "add", "latin1.txt");
  git(repo, "commit", "-qm", "A Latin-1 file");
  writeFileSync(join(repo, "latin1.txt"), Buffer.from("caf\xe9 cr\xe8me\n", "latin1"));
  await page.click("[data-git-panel] button:has-text('Refresh')");
  await page.click('[data-list="unstaged"] [data-file="-dash.txt"] [data-action="stage"]');
  check("a file whose name starts with - is staged", await shown(page, '[data-list="staged"] [data-file="-dash.txt"]'));
  check("in the index", git(repo, "diff", "--cached", "--name-only").includes("-dash.txt"));
  await page.click('[data-list="staged"] [data-file="-dash.txt"] button:has-text("-dash.txt")');
  check("and its diff shows", await shown(page, '[data-diff-pane] :text("dash")'));
  await page.click('[data-list="unstaged"] [data-file="latin1.txt"] button:has-text("latin1.txt")');
  check("a hunk of a file that is not UTF-8 says it cannot go alone", await shown(page, '[data-hunk-note="not-utf8"]'));
  await page.click('[data-hunk-action="whole-file"]');
  check("and stages the whole file instead", await shown(page, '[data-list="staged"] [data-file="latin1.txt"]'));
  check("byte for byte", git(repo, "diff", "--cached", "--stat").includes("latin1.txt"));
  await page.click('[data-bulk="staged"]');
  await page.waitForSelector('[data-list="staged"]', { state: "detached" });
  git(repo, "checkout", "--", "latin1.txt");
  git(repo, "clean", "-fq", "--", "-dash.txt");

  // A push that fails; Try again pushes for real.
  helper.scenario({ ...firstScenario, bridge_ops: { "projects.git.push": { error: "The network went away.", code: "network" } } });
  await page.click("[data-git-panel] button:has-text('Refresh')");
  await page.click("[data-push]");
  const failedToast = '[data-toast="error"]:has-text("The network went away.")';
  check("a failed push says why", await shown(page, failedToast));
  helper.scenario(firstScenario);
  await page.click(`${failedToast} button:has-text("Try again")`);
  check("Try again pushes", await until(() => git(helper.remote, "log", "-1", "--format=%s", "main") === "A Latin-1 file\n"));

  // A review comment goes with the next task; a refused cancel says why and the question stays open.
  writeFileSync(join(repo, "notes.txt"), readFileSync(join(repo, "notes.txt"), "utf8").replace("line 5\n", "line five\n"));
  await page.click("[data-git-panel] button:has-text('Refresh')");
  await page.click('[data-list="unstaged"] [data-file="notes.txt"] button:has-text("notes.txt")');
  await page.click('[data-diff-pane] [data-line-no="new"] >> nth=1');
  await page.fill("[data-comment-form] textarea", "Spell this one out too");
  await page.keyboard.press("Control+Enter");
  await page.click('[data-tab="overview"]');
  check("the runner says the comment goes with the task", await shown(page, '[data-run-comments="1"]'));
  await page.fill("[data-run-prompt]", "Tidy notes.txt");
  await page.click("[data-run-start]");
  await page.waitForSelector('[data-run-state="waiting"] [data-approval="a1"]');
  const prompts = readFileSync(join(helper.home, "fake-coder-prompts.jsonl"), "utf8").trim().split("\n");
  const sent = JSON.parse(prompts.at(-1)).prompt;
  check("the task carries the review comment", sent.startsWith("Tidy notes.txt") && sent.includes("Review comments:") && sent.includes("Spell this one out too"), sent);
  check("which has left the list", (await page.$("[data-run-comments]")) === null);
  helper.scenario({ ...firstScenario, bridge_ops: { "coder.cancel": { error: "That run has already ended.", code: "ended" } } });
  await page.click("[data-run-cancel]");
  check("a refused cancel says why", await shown(page, '[data-toast="error"]:has-text("That run has already ended.")'));
  check("and the question can still be answered", await page.isEnabled('[data-approval="a1"] [data-answer="decline"]'));
  helper.scenario(firstScenario);
  await page.click('[data-approval="a1"] [data-answer="decline"]');
  check("declined, the run ends", await shown(page, '[data-run-state="done"]'));
  git(repo, "checkout", "--", "notes.txt");

  // The project's memory, approved commands and scripts, kept by the service and the helper.
  const { accessToken } = JSON.parse(secrets[TOKENS_SECRET]);
  const projectId = await page.getAttribute('[data-page="code"]', "data-project");
  const serviceGet = (path) => fetch(`${service.apiUrl}${path}`, { headers: { authorization: `Bearer ${accessToken}` } }).then((r) => r.json());
  await page.fill("[data-memory-text]", "Tests run with make test.");
  await page.click("[data-memory-save]");
  check("the project memory is saved", await eventually(async () => (await serviceGet(`/v1/projects/${projectId}/memory`)).text === "Tests run with make test."));
  await page.fill("[data-rule-pattern]", "npm test");
  await page.click("[data-rule-add]");
  check("an approved command is listed", await shown(page, '[data-rule="npm test"]'));
  check("and kept by the service", (await serviceGet(`/v1/projects/${projectId}/approvals`)).rules.some((r) => r.pattern === "npm test"));
  await page.click('[data-rule="npm test"] [data-rule-remove]');
  await page.waitForSelector('[data-rule="npm test"]', { state: "detached" });
  writeFileSync(join(repo, "quarn.json"), JSON.stringify({ scripts: { dev: "npm run dev", test: "npm test" } }));
  await page.reload();
  await page.evaluate((b) => (window.__e2eDesktop.bridge = b), bridge);
  check("the scripts of the project's file are listed", await shown(page, '[data-project-scripts] [data-script="test"]'));
  check("and the memory reads back", (await page.waitForSelector('[data-memory-text]:not([disabled])').then(() => page.inputValue("[data-memory-text]"))) === "Tests run with make test.");
  git(repo, "clean", "-fq", "--", "quarn.json");

  // The palette draws its own surface and has a name.
  await page.keyboard.press("Control+k");
  await page.waitForSelector("dialog[open] [data-palette-input]");
  check("the palette is named", (await page.getAttribute("dialog[open]:has([data-palette])", "aria-label")) === "Commands", await page.getAttribute("dialog[open]:has([data-palette])", "aria-label"));
  const surface = await page.$eval("[data-palette]", (el) => getComputedStyle(el).backgroundColor);
  check("and has a background of its own", surface !== "rgba(0, 0, 0, 0)" && surface !== "transparent", surface);
  for (const theme of THEMES) {
    await page.emulateMedia({ colorScheme: theme });
    await shot(page, `code-palette-${theme}`);
  }
  await page.emulateMedia({ colorScheme: "light" });
  await page.keyboard.press("Escape");
  await context.close();

  // A failed read of the projects is not "No projects yet"; Try again reads them.
  const again = await openConfigured(browser, base, "/app/code", config(service, secrets), { viewport: WIDE });
  let failing = true;
  await again.page.route("**/v1/projects", (r) => (failing && r.request().method() === "GET" ? r.fulfill({ status: 500, contentType: "application/json", body: '{"error":{"code":"server_error","message":"Down"}}' }) : r.continue()));
  check("a failed projects read says so", await shown(again.page, '[data-page="code"][data-state="error"]:has-text("Couldn’t load your projects.")'));
  check("and never that there are none", (await again.page.$("text=No projects yet")) === null);
  failing = false;
  await again.page.click('[data-page="code"][data-state="error"] button:has-text("Try again")');
  // Without the bridge (none given to this window) the overview and the project's settings stay;
  // only the Git side says the computer is missing.
  check("Try again reads the projects", await shown(again.page, "[data-overview]"));
  check("without the computer the Git side says so", await shown(again.page, "aside [data-no-computer]"));
  check("and the overview keeps the project's folders", await shown(again.page, "[data-overview] :text('engine')"));
  await again.context.close();
}

/** A repository without a remote offers Publish in place of Push: a command transport is refused,
 *  a folder's address is added as origin and the branch is pushed there. */
async function publish(browser, base, service, helper, bridge) {
  const secrets = await signedInSecrets(service);
  const { accessToken } = JSON.parse(secrets[TOKENS_SECRET]);
  const fresh = join(helper.home, "fresh");
  const bare = join(helper.home, "fresh.git");
  git(helper.home, "init", "-q", "-b", "main", fresh);
  git(helper.home, "init", "-q", "--bare", "-b", "main", bare);
  writeFileSync(join(fresh, "README.md"), "# Fresh\n");
  git(fresh, "add", ".");
  git(fresh, "commit", "-qm", "Start fresh");
  const res = await fetch(`${service.apiUrl}/v1/projects`, {
    method: "POST",
    headers: { "content-type": "application/json", authorization: `Bearer ${accessToken}` },
    body: JSON.stringify({ name: "Fresh", emoji: "🌱", computerId: "node-1", repos: [{ path: fresh, name: "fresh", vcs: "git" }] }),
  });
  const { project } = await res.json();
  const { context, page } = await openConfigured(browser, base, `/app/code?project=${project.id}`, config(service, secrets), { viewport: WIDE });
  await page.evaluate((b) => (window.__e2eDesktop.bridge = b), bridge);
  check("a repository without a remote offers Publish", await shown(page, "[data-git-panel] [data-publish]"));
  check("and no Push", (await page.$("[data-git-panel] [data-push]")) === null);
  await page.click("[data-publish]");
  await page.fill("[data-remote-url]", "ext::sh -c touch% /tmp/pwned");
  await page.click("[data-remote-add]");
  check("a command transport is refused", await shown(page, "[data-remote-wrong]"));
  check("and not sent", git(fresh, "remote") === "");
  await page.fill("[data-remote-url]", `file://${bare}`);
  for (const theme of THEMES) {
    await page.emulateMedia({ colorScheme: theme });
    await shot(page, `code-publish-${theme}`);
  }
  await page.emulateMedia({ colorScheme: "light" });
  await page.click("[data-remote-add]");
  check("Add and push says it pushed", await shown(page, '[data-toast]:has-text("Pushed main")'));
  check("the remote was added as origin", git(fresh, "remote", "get-url", "origin") === `file://${bare}\n`);
  check("and has the branch", await until(() => git(bare, "log", "-1", "--format=%s", "main") === "Start fresh\n"));
  check("Push takes Publish's place", await shown(page, "[data-git-panel] [data-push]"));
  await context.close();
  await fetch(`${service.apiUrl}/v1/projects/${project.id}`, { method: "DELETE", headers: { authorization: `Bearer ${accessToken}` } });
}

/** A pull request opened from its card, with its checks, and merged there (the service stands in for GitHub). */
async function pullRequest(browser, base, service, helper, bridge) {
  const secrets = await signedInSecrets(service);
  const { accessToken } = JSON.parse(secrets[TOKENS_SECRET]);
  const api = (path, init = {}) =>
    fetch(`${service.apiUrl}${path}`, { ...init, headers: { "content-type": "application/json", authorization: `Bearer ${accessToken}` } })
      .then((r) => r.text())
      .then((t) => (t ? JSON.parse(t) : null));
  // The same folder as a project whose remote is on GitHub; its pushes go to the local bare remote.
  const { project } = await api("/v1/projects", {
    method: "POST",
    body: JSON.stringify({ name: "Engine on GitHub", computerId: "node-1", repos: [{ path: helper.repo, name: "engine", vcs: "git", kind: "github", remoteUrl: "https://github.com/ada/engine.git", defaultBranch: "main" }] }),
  });
  git(helper.repo, "checkout", "-q", "-b", "lane/fix-the-login");
  writeFileSync(join(helper.repo, "login.txt"), "fixed\n");
  git(helper.repo, "add", ".");
  git(helper.repo, "commit", "-qm", "Fix the login");
  const { context, page } = await openConfigured(browser, base, `/app/code?project=${project.id}`, config(service, secrets), { viewport: WIDE });
  await page.evaluate((b) => (window.__e2eDesktop.bridge = b), bridge);
  check("a branch without a pull request offers one, titled from the branch", await shown(page, '[data-pr-card="none"]'));
  check("the title comes from the branch", (await page.inputValue("[data-pr-title]")) === "Fix the login");
  await page.click("[data-pr-create]");
  check("the pull request is opened, with its checks", await shown(page, '[data-pr-card="open"] [data-pr-number="1"]:has-text("Fix the login")'));
  check("its checks show", await shown(page, '[data-pr-checks="success"]'));
  for (const theme of THEMES) {
    await page.emulateMedia({ colorScheme: theme });
    await shot(page, `code-pr-${theme}`);
  }
  await page.emulateMedia({ colorScheme: "light" });
  check("the branch was pushed first", await until(() => git(helper.remote, "log", "-1", "--format=%s", "lane/fix-the-login") === "Fix the login\n"));
  await page.click("[data-pr-merge]");
  check("Merge merges it", await shown(page, "[data-pr-merged]:has-text('#1')"));
  const pulls = await api("/v1/github/repos/ada/engine/pulls?state=all");
  check("on the code host", pulls.length === 1 && pulls[0].merged === true && pulls[0].head.ref === "lane/fix-the-login" && pulls[0].base.ref === "main", JSON.stringify(pulls));
  await context.close();
  git(helper.repo, "checkout", "-q", "main");
  await api(`/v1/projects/${project.id}`, { method: "DELETE" });
}

async function codingAgents(browser, base, service, bridge) {
  const secrets = await signedInSecrets(service);
  const { context, page } = await openConfigured(browser, base, "/app/code", config(service, secrets), { viewport: WIDE });
  const keyRequests = [];
  page.on("request", (r) => /\/v1\/coding\/agents\/[^/]+\/key$/.test(new URL(r.url()).pathname) && keyRequests.push(`${r.method()} ${r.url()}`));
  await page.evaluate((b) => (window.__e2eDesktop.bridge = b), bridge);
  const card = (agent) => `[data-agents] [data-agent="${agent}"]`;
  check("an installed agent that is not signed in needs a sign-in", await shown(page, `${card("codex")}[data-status="needs_login"]`));
  check("an agent not on this computer says how to install it", await shown(page, `${card("cursor")}[data-status="missing"]:has-text("To install:")`));
  await page.click(`${card("codex")} [data-connect]`);
  check("Connect signs the agent in and tests it at once", await shown(page, `${card("codex")}[data-status="working"] [data-test-passed]:has-text("Test passed in 0.6 s")`));

  await page.click(`${card("claude-code")} [data-use-key]`);
  await page.fill(`${card("claude-code")} [data-key-input]`, "sk-bad-123");
  await page.click(`${card("claude-code")} [data-save-key]`);
  check("a key that fails its test says so", await shown(page, `${card("claude-code")} [data-agent-error]:has-text("The key was refused.")`));
  check("and is removed from the keyring again", (await page.evaluate(() => JSON.stringify(window.__e2eDesktop.codingKeys))) === "{}");
  await page.fill(`${card("claude-code")} [data-key-input]`, "sk-good-456");
  await page.click(`${card("claude-code")} [data-save-key]`);
  check("a good key is kept", await shown(page, `${card("claude-code")} [data-remove-key]`));
  check("on the desktop's keyring", (await page.evaluate(() => window.__e2eDesktop.codingKeys["claude-code"])) === "sk-good-456");
  check("and never sent to the service", keyRequests.length === 0, keyRequests.join(" "));
  await page.click(`${card("claude-code")} summary`);
  check("its usage shows in its card", await shown(page, `${card("claude-code")} [data-usage="claude-code"]:has-text("86% used")`));
  await shot(page, "code-agents-light");

  // The project lets an agent go: it leaves the runner's choices and the project's policy.
  await page.click('[data-allow="codex"] [role="switch"]');
  check("a project switch takes an agent out of the runner", await page.waitForSelector('[data-run-agent] option[value="codex"]', { state: "detached" }).then(() => true, () => false));
  check("and out of the project's policy", await eventually(async () => (await projectOf(service, secrets)).agentPolicy.allow?.includes("codex") === false));
  await page.click('[data-allow="codex"] [role="switch"]');
  check("switched back, every agent is allowed again", await eventually(async () => (await projectOf(service, secrets)).agentPolicy.allow === null));

  await page.reload();
  await page.evaluate((b) => (window.__e2eDesktop.bridge = b), bridge);
  check("the meters show a newly signed-in agent, which reports no usage", await shown(page, '[data-meter="codex"]:has-text("Not reported")'));
  check("and the product's own agent", await shown(page, '[data-meter="ambrel"] [data-remaining]:has-text("65% left of day")'));
  await context.close();
}

async function looks(browser, base, service, bridge) {
  if (!SHOTS) return;
  const secrets = await signedInSecrets(service);
  for (const theme of THEMES) {
    for (const [name, viewport] of [["wide", WIDE], ["narrow", NARROW]]) {
      const { context, page } = await openConfigured(browser, base, "/app/code", config(service, secrets), { theme, viewport });
      await page.evaluate((b) => (window.__e2eDesktop.bridge = b), bridge);
      await page.waitForSelector(name === "wide" ? "[data-git-panel] [data-branch]" : "[data-meters]");
      await shot(page, `code-${name}-${theme}`);
      if (name === "narrow") {
        // A narrow window shows one view at a time: the Git panel from the bottom navigation.
        await page.click("[data-bottom='git']");
        await page.waitForSelector("[data-git-panel] [data-branch]");
        await shot(page, `code-${name}-git-${theme}`);
        // At 480 px the branch rows still show their names and every action.
        await page.setViewportSize({ width: 480, height: 860 });
        await page.click('[data-git-panel] [data-tab="branches"]');
        await page.waitForSelector("[data-branch-row]");
        await shot(page, `code-480-branches-${theme}`);
      }
      await context.close();
    }
  }
}

process.exitCode = await runPageTest({
  name: "code",
  page: PAGE,
  mode: "test",
  fallback: true,
  service: true,
  run: async (url, browser, service) => {
    const base = new URL(url).origin;
    const helper = await startCodeHelper();
    try {
      await createProject(service, await signedInSecrets(service), helper);
      const bridge = await bridgeSharing(browser, base, service, helper);
      await stageCommitPush(browser, base, service, helper, bridge);
      await codingRun(browser, base, service, helper, bridge);
      await mends(browser, base, service, helper, bridge);
      await pullRequest(browser, base, service, helper, bridge);
      await publish(browser, base, service, helper, bridge);
      await codingAgents(browser, base, service, bridge);
      // Something to look at in the shots: a change in the working tree.
      writeFileSync(join(helper.repo, "notes.txt"), readFileSync(join(helper.repo, "notes.txt"), "utf8").replace("line 5\n", "line five\n"));
      await looks(browser, base, service, bridge);
    } finally {
      helper.stop();
    }
  },
});
