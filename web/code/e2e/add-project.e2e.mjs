#!/usr/bin/env node
/* global process, URL, window, fetch, localStorage, setTimeout */
// Browser test of adding coding projects through the app as it boots in the main window
// (app/e2e/frame.html with the desktop stand-in), against the local service and the stand-in
// helper's coding bridge in a fresh home:
// - a folder is added by browsing, after the consent step that lets the helper list folder names,
//   and becomes a recent folder and a project in the sidebar;
// - a new folder whose name is taken offers "Open it instead", which leads to the project it is;
// - a new folder is made (with Git) and becomes a project;
// - a clone cancelled while it runs leaves neither a project nor a folder; one that finishes
//   clones the stand-in's GitHub repository; cloning it again offers "Open it instead";
// - GitHub is connected from the dialog through its sign-in in the browser; its repositories
//   are listed and searched, private ones marked, and one of them clones through the computer;
// - on the service's cloud computer: a new folder becomes a cloud project; a clone cancelled while
//   it runs removes the project it made, and one that finishes is a cloud project;
// - idle, the dialog does nothing;
// - a reply that hands work to coding agents shows the coding cards in the chat; the agent's
//   request is answered in its card, and the feedback of a refusal reaches the run.
// With QUARN_SHOTS=<folder> it saves the dialog in both themes and at a narrow width.

import { existsSync, mkdirSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { git, startHelper } from "./helper.mjs";
import { THEMES, check, checkIdle, control, eventually, openConfigured, runPageTest, shot, signedInSecrets, TOKENS_SECRET, firstRunSeen } from "../../e2e/browser-test.mjs";

const PAGE = "app/e2e/frame.html";

/** The stand-in helper in a fresh home holding a plain folder and its GitHub's "ada/engine". */
const startAddHelper = () =>
  startHelper({
    prefix: "add-e2e-",
    prepare: (home) => {
      mkdirSync(join(home, "alpha"));
      writeFileSync(join(home, "alpha", "package.json"), "{}\n");
      const seed = join(home, "seed");
      git(home, "init", "-q", "-b", "main", seed);
      writeFileSync(join(seed, "README.md"), "# Engine\n");
      git(seed, "add", ".");
      git(seed, "commit", "-qm", "Start");
      mkdirSync(join(home, "fake-github", "ada"), { recursive: true });
      git(home, "clone", "-q", "--bare", seed, join(home, "fake-github", "ada", "engine.git"));
      git(home, "clone", "-q", "--bare", seed, join(home, "fake-github", "ada", "notes.git"));
      rmSync(seed, { recursive: true, force: true });
    },
  });

async function projects(service, secrets) {
  const { accessToken } = JSON.parse(secrets[TOKENS_SECRET]);
  const res = await fetch(`${service.apiUrl}/v1/projects`, { headers: { authorization: `Bearer ${accessToken}` } });
  return (await res.json()).projects;
}

const config = (service, secrets) => ({ apiUrl: service.apiUrl, edgeUrl: service.edgeUrl, secrets, nodeBundled: true });

async function open(browser, base, service, secrets, bridge, o = {}) {
  const { context, page } = await openConfigured(browser, base, "/app/code", config(service, secrets), o);
  await page.evaluate((b) => (window.__e2eDesktop.bridge = b), bridge);
  return { context, page };
}

/** Clicks what finishes an add and waits (the page's step limit unless `timeout`) for the page to
 *  move to the project it made: after an earlier add the address already says added=1, so only a
 *  new address shows this one landed. */
async function finishAdd(page, selector, timeout) {
  const was = page.url();
  await page.click(selector);
  await page.waitForURL((u) => u.href !== was && u.searchParams.get("added") === "1", { timeout });
}

async function openDialog(page) {
  await page.click("[data-projects-add]");
  await page.waitForSelector('[data-add-view="search"]');
}

async function addByBrowsing(browser, base, service, secrets, bridge, helper) {
  const { context, page } = await open(browser, base, service, secrets, bridge);
  await page.waitForSelector('[data-page="code"][data-state="empty"]');
  await page.click("[data-add-open]");
  await page.waitForSelector('[data-add-view="search"]');
  await shot(page, "add-search-light");
  await page.fill("[data-add-input]", "../engine");
  check("a way up is not a folder path", await page.isVisible("text=That is not a folder path or a GitHub link"));
  // Enter takes a pasted folder; one the helper may not use says why instead of a bare Try again.
  await page.fill("[data-add-input]", "/usr");
  await page.press("[data-add-input]", "Enter");
  check("Enter opens a pasted folder", await page.waitForSelector('[data-add-view="folder"]').then(() => true, () => false));
  check("a folder outside the home is refused with the reason", await page.waitForSelector('[data-add-view="folder"] [data-dest-refused="outside"]').then(() => true, () => false));
  await page.click("[data-add-back]");
  // A link in the home that leads out of it: the consent names it, and the helper refuses it.
  symlinkSync("/usr", join(helper.home, "usr-link"));
  await page.fill("[data-add-input]", join(helper.home, "usr-link"));
  await page.press("[data-add-input]", "Enter");
  await page.click('[data-add-view="folder"] [data-allow-dir]:has-text("~/usr-link")');
  check("a link out of the home cannot be allowed", await page.waitForSelector('[data-add-view="folder"] :text("Only folders inside your home folder can be allowed.")').then(() => true, () => false));
  rmSync(join(helper.home, "usr-link"));
  // GitHub's status answers after the rows are drawn: the rows the user aims at stay where they are.
  let release;
  const held = new Promise((r) => (release = r));
  const hold = (route) => void held.then(() => route.continue().catch(() => {}));
  await page.route("**/v1/github/status", hold);
  await page.click("[data-add-back]");
  const before = await page.locator('[data-add-row="new"]').boundingBox();
  release();
  await page.waitForSelector('[data-add-row="github-connect"]');
  await page.unroute("**/v1/github/status", hold);
  const after = await page.locator('[data-add-row="new"]').boundingBox();
  check("GitHub answering late moves no row under the pointer", before?.y === after?.y, JSON.stringify({ before, after }));
  await page.click('[data-add-row="new"]');
  await page.fill("[data-new-name]", "escape");
  await page.fill("[data-new-dir]", "~/dev/../..");
  check("Create in that climbs out of the home is refused", await page.isVisible('[data-dest-refused="outside"]'));
  check("and cannot be created", await page.isDisabled("[data-new-create]"));
  await page.click("[data-add-back]");
  await page.fill("[data-add-input]", "");
  await page.click('[data-add-row="browse"]');
  check("browsing asks first", await page.waitForSelector('[data-add-view="consent"]').then(() => true, () => false));
  check("the consent says only names are listed", await page.isVisible("text=Quarn will list folder names only, never files."));
  await shot(page, "add-consent-light");
  await page.click("[data-add-grant]");
  // The folder opened answers late: until it does, Use stays on the folder just left, and is off.
  const late = (route) => {
    const body = route.request().postData() ?? "";
    const go = () => route.continue().catch(() => {});
    if (body.includes("projects.browse") && body.includes("alpha")) setTimeout(go, 1_500);
    else go();
  };
  await page.route("**/*", late);
  await page.click('[data-browse-list] [data-add-row="dir"]:has-text("alpha")');
  check("until the folder opened answers, the one left cannot be used", await page.isDisabled("[data-add-use]"));
  await page.click('[data-add-use]:has-text("alpha")');
  await page.unroute("**/*", late);
  await page.waitForSelector('[data-add-view="folder"] [data-folder-kind="plain"]');
  check("the folder's stack is detected", await page.isVisible('[data-add-view="folder"] :text("node")'));
  await finishAdd(page, "[data-add-confirm]");
  const list = await projects(service, secrets);
  check("the folder became a project", list.length === 1 && list[0].repos[0].path === join(helper.home, "alpha"), JSON.stringify(list));
  check("the sidebar lists it", await page.waitForSelector('[data-projects] [data-project-row]:has-text("alpha")').then(() => true, () => false));
  const recent = await page.evaluate(() => JSON.parse(localStorage.getItem("quarn:recent-folders") ?? "[]"));
  check("the folder is a recent folder", recent[0] === join(helper.home, "alpha"), JSON.stringify(recent));

  // A new folder named like one that is there: open that one instead, which is a project already.
  await openDialog(page);
  check("the recent folder is offered", await page.isVisible('[data-add-row="recent"]:has-text("alpha")'));
  await page.click('[data-add-row="new"]');
  await page.fill("[data-new-name]", "a/b");
  check("a name with a slash is refused", await page.isVisible("text=Use a plain name without slashes."));
  await page.fill("[data-new-name]", "alpha");
  await page.fill("[data-new-dir]", "~");
  await page.click("[data-new-create]");
  await page.waitForSelector("text=A folder named alpha already exists there. Pick another name.");
  await page.click("[data-open-instead]");
  check("the folder it names is already a project", await page.waitForSelector("text=alpha is already a project. It opens as it is.").then(() => true, () => false));
  await page.click("[data-add-back]");

  await page.click('[data-add-row="new"]');
  await page.fill("[data-new-name]", "beta");
  await page.fill("[data-new-dir]", "~");
  await finishAdd(page, "[data-new-create]");
  check("a new folder becomes a project", await eventually(async () => (await projects(service, secrets)).some((p) => p.repos[0]?.path === join(helper.home, "beta"))));
  check("the new folder is a Git repository", existsSync(join(helper.home, "beta", ".git")));
  // The dialog idle: the bridge is pinged every 15 s, and the idle window starts right after one.
  await openDialog(page);
  await page.waitForRequest((r) => new URL(r.url()).pathname === "/ping", { timeout: 20_000 });
  await checkIdle(context, page, "add dialog");
  await context.close();
}

async function cloneAndCancel(browser, base, service, secrets, bridge, helper) {
  const { context, page } = await open(browser, base, service, secrets, bridge);
  await page.waitForSelector("[data-projects-add]");
  const before = (await projects(service, secrets)).length;
  helper.scenario({ clone_delay_ms: 20_000 });
  await openDialog(page);
  await page.fill("[data-add-input]", "git@github.com:ada/engine.git");
  await page.click('[data-add-row="clone-link"]');
  await page.fill("[data-clone-dir]", "~");
  await page.click("[data-clone-start]");
  await page.waitForSelector("[data-clone-cancel]");
  // Cancel shows at once; the project is made by the service's answer that follows.
  check("while cloning, the project is made", await eventually(async () => (await projects(service, secrets)).length === before + 1));
  await shot(page, "add-cloning-light");
  await page.click("[data-clone-cancel]");
  await page.waitForSelector("[data-clone-failed]");
  check("a cancelled clone removes its project", await eventually(async () => (await projects(service, secrets)).length === before));
  check("and leaves no folder", !existsSync(join(helper.home, "engine")));

  helper.scenario({});
  await finishAdd(page, "[data-clone-start]");
  check("a finished clone is a project", await eventually(async () => (await projects(service, secrets)).some((p) => p.name === "engine")));
  check("with the repository's files", existsSync(join(helper.home, "engine", "README.md")));

  await openDialog(page);
  await page.fill("[data-add-input]", "https://github.com/ada/engine");
  await page.click('[data-add-row="clone-link"]');
  await page.fill("[data-clone-dir]", "~");
  await page.click("[data-clone-start]");
  await page.waitForSelector(':text("~/engine already exists.")');
  check("cloning over a folder offers to open it", await page.isVisible("[data-open-instead]"));
  const count = (await projects(service, secrets)).length;
  check("and leaves no new project", count === before + 1);
  await page.click("[data-open-instead]");
  check("opening it finds the project it is", await page.waitForSelector("text=engine is already a project. It opens as it is.").then(() => true, () => false));
  await context.close();
}

/** A reply that hands work to coding agents shows its cards in the chat. */
/** GitHub connected from the dialog through its sign-in in the browser; a listed repository cloned. */
async function githubRepos(browser, base, service, secrets, bridge, helper) {
  const { context, page } = await open(browser, base, service, secrets, bridge);
  await page.waitForSelector("[data-projects-add]");
  await openDialog(page);
  await page.waitForSelector('[data-add-row="github-connect"]:has-text("Connect GitHub to search your repos")');
  check("before connecting, no repositories are listed", (await page.$$('[data-add-row="repo"]')).length === 0);
  const opened = () => page.evaluate(() => window.__e2eDesktop.calls.filter((c) => c.command === "open_external").map((c) => String(c.args.url)));
  await eventually(async () => {
    if ((await opened()).length === 0) await page.click('[data-add-row="github-connect"]').catch(() => {});
    return (await opened()).length > 0;
  }, 20_000);
  const [signIn] = await opened();
  check("connecting opens GitHub's sign-in in the browser", /\/v1\/connections\/github\/authorize/.test(signIn ?? ""), signIn);
  check("and the dialog waits for it", await page.isVisible('[data-add-row="github-connecting"]'));
  // The user signs in in their browser; the dialog learns it by reading GitHub's status.
  await fetch(signIn);
  check("once connected, the repositories are listed", await eventually(async () => (await page.$$('[data-add-row="repo"]')).length === 3, 20_000));
  check("private ones are marked", await page.isVisible('[data-add-row="repo"]:has-text("ada/notes"):has-text("Private")'));
  await page.fill("[data-add-input]", "not");
  check("typing searches them", await eventually(async () => (await page.$$('[data-add-row="repo"]')).length === 1 && (await page.isVisible('[data-add-row="repo"]:has-text("ada/notes")'))));
  await page.click('[data-add-row="repo"]:has-text("ada/notes")');
  await page.fill("[data-clone-dir]", "~");
  await finishAdd(page, "[data-clone-start]", 30_000);
  check("a listed repository clones through the computer", await eventually(async () => (await projects(service, secrets)).some((p) => p.name === "notes")));
  check("with its files", existsSync(join(helper.home, "notes", "README.md")));
  await context.close();
}

/** Projects on the service's cloud computer: a new folder there, and a clone cancelled then finished. */
async function cloudTarget(browser, base, service, secrets, bridge) {
  const { context, page } = await open(browser, base, service, secrets, bridge);
  await page.waitForSelector("[data-projects-add]");
  const toCloud = async () => {
    await openDialog(page);
    await eventually(async () => {
      if (!(await page.isVisible('[data-add-target="cloud"]'))) await page.click('[data-add-target="computer"] button').catch(() => {});
      return page.isVisible('[data-add-target="cloud"]:has-text("On Quarn cloud")');
    });
  };
  await toCloud();
  await page.click('[data-add-row="new"]');
  check("new folders on the cloud go in its home", (await page.inputValue("[data-new-dir]")) === "~");
  await page.fill("[data-new-name]", "gamma");
  await finishAdd(page, "[data-new-create]", 30_000);
  const gamma = async () => (await projects(service, secrets)).find((p) => p.name === "gamma");
  check("a new folder on the cloud is a project of the cloud", await eventually(async () => (await gamma())?.computerId === "cloud"));
  check("in the cloud's workspaces", (await gamma())?.repos[0]?.path === "/opt/data/workspaces/gamma", JSON.stringify(await gamma()));

  await control(service, "cloud-computer", { cloneDelayMs: 30_000 });
  const before = (await projects(service, secrets)).length;
  await toCloud();
  await page.fill("[data-add-input]", "ada/site");
  await page.click('[data-add-row="clone-link"]');
  await page.click("[data-clone-start]");
  await page.waitForSelector("[data-clone-cancel]");
  check("while the cloud clones, the project is made", await eventually(async () => (await projects(service, secrets)).length === before + 1));
  await page.click("[data-clone-cancel]");
  await page.waitForSelector("[data-clone-failed]");
  check("a cancelled cloud clone removes its project", await eventually(async () => (await projects(service, secrets)).length === before));
  await control(service, "cloud-computer", { cloneDelayMs: 0 });
  await finishAdd(page, "[data-clone-start]", 30_000);
  const site = (await projects(service, secrets)).find((p) => p.name === "site");
  check("a finished cloud clone is a project of the cloud", site?.computerId === "cloud" && site.repos[0]?.path === "/opt/data/workspaces/site", JSON.stringify(site));
  await context.close();
}

async function codingCards(browser, base, service, secrets, bridge) {
  // The account has seen the first run, which would otherwise open over the chat.
  await firstRunSeen(service);
  const { context, page } = await open(browser, base, service, secrets, bridge);
  await page.goto(`${base}/app`);
  await page.fill("[data-composer] textarea", "Please delegate this");
  await page.press("[data-composer] textarea", "Enter");
  const shown = (sel) => page.waitForSelector(sel, { timeout: 20_000 }).then(() => true, () => false);
  check("a finished delegation shows its card", await shown('[data-delegation="run_health"][data-status="done"]:has-text("$0.42")'));
  check("with its branch and file count", await shown('[data-delegation="run_health"]:has-text("lane/health"):has-text("3 files")'));
  check("a blocked one is failed and says why", await shown('[data-delegation="codex:e2e"][data-status="failed"]:has-text("The test database is not running.")'));
  // The coding agent's request waits for an answer in its own card; a refusal's feedback reaches the run.
  check("a coding agent's request waits in its card", await shown('[data-code-approval="open"]:has-text("wants to run npm test"):has-text("npm test -- --run")'));
  await eventually(async () => {
    if (!(await page.$("[data-code-approval] textarea"))) await page.click('[data-code-approval="open"] button:has-text("Decline with feedback")').catch(() => {});
    return (await page.$("[data-code-approval] textarea")) !== null;
  });
  await page.fill("[data-code-approval] textarea", "run only the unit tests");
  await page.click('[data-code-approval] button[type="submit"]');
  check("the declined request shows its answer", await shown('[data-code-approval="decline"] [data-answer]:has-text("Declined")'));
  check("and the agent goes by the feedback", await shown('[data-testid="assistant-row"]:has-text("it will run only the unit tests instead")'));
  check("the steps show edits and failures and count the rest", (await shown("[data-tool-steps] [data-step='failed']")) && (await page.locator("[data-tool-steps] li").count()) === 3 && (await shown('[data-tool-steps]:has-text("2 more steps")')));
  await shot(page, "coding-cards-light");
  await page.reload();
  check("read again, the request keeps its answer", await shown('[data-code-approval="decline"] [data-answer]:has-text("Declined")'));
  // A failed delegation's Retry asks the chat's agent again, in the chat.
  await page.click('[data-delegation="codex:e2e"] [data-delegation-action="retry"]');
  check("Retry sends the task again in the chat", await shown('[data-testid="user-row"]:has-text("Try that again with Codex: Run the end-to-end tests")'));
  await context.close();
}

async function looks(browser, base, service, secrets, bridge) {
  for (const theme of THEMES) {
    for (const [name, viewport] of [["wide", { width: 1180, height: 760 }], ["narrow", { width: 480, height: 860 }]]) {
      const { context, page } = await open(browser, base, service, secrets, bridge, { theme, viewport });
      await page.goto(`${base}/app/code?add=1`);
      await page.evaluate((b) => (window.__e2eDesktop.bridge = b), bridge);
      await page.waitForSelector('[data-add-view="search"]');
      await page.fill("[data-add-input]", "~/dev/my-app");
      await shot(page, `add-${name}-${theme}`);
      await context.close();
    }
  }
}

process.exitCode = await runPageTest({
  name: "add-project",
  page: PAGE,
  mode: "test",
  fallback: true,
  service: true,
  run: async (url, browser, service) => {
    const base = new URL(url).origin;
    const helper = await startAddHelper();
    try {
      const secrets = await signedInSecrets(service);
      const bridge = await helper.bridgeFor(base);
      await addByBrowsing(browser, base, service, secrets, bridge, helper);
      await cloneAndCancel(browser, base, service, secrets, bridge, helper);
      await githubRepos(browser, base, service, secrets, bridge, helper);
      await cloudTarget(browser, base, service, secrets, bridge);
      await codingCards(browser, base, service, secrets, bridge);
      await looks(browser, base, service, secrets, bridge);
    } finally {
      helper.stop();
    }
  },
});
