/* global process, console, setTimeout, clearTimeout, URL, URLSearchParams, fetch, window, document, sessionStorage */
// What every browser test shares: Debian's Chromium and its flags, a tally of checks, and the
// run itself — the test page built with the project's Vite config (ahead by the build, see
// build-pages.mjs, or else into a temporary folder), served on 127.0.0.1 and opened in headless
// Chromium through playwright-core — and the local service started as `make run` starts it.

import { spawn } from "node:child_process";
import { createServer } from "node:http";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { createInterface } from "node:readline";
import { dirname, extname, join, normalize, resolve, sep } from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

export const WEB_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "..");
export const SERVICE_DIR = resolve(WEB_DIR, "../tests/fakes/service");
/** The pages the build made ahead (build-pages.mjs): <folder>/<mode>/<page>. */
const PREBUILT = process.env.QUARN_E2E_PAGES || "";
/** Where to save screenshots, when asked to. */
export const SHOTS = process.env.QUARN_SHOTS || "";
/**
 * The themes a suite's behaviour runs in: light, and dark too only when screenshots are asked
 * for, since the behaviour is the same in both and only the look differs.
 */
export const THEMES = SHOTS ? ["light", "dark"] : ["light"];

export const CHROMIUM = process.env.CHROMIUM_PATH || "/usr/bin/chromium";
export const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--disable-background-networking",
  "--disable-component-update",
  "--no-first-run",
  "--disable-sync",
];

const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".css": "text/css", ".svg": "image/svg+xml", ".png": "image/png" };

let failures = 0;

/** Prints one check's outcome and counts the failures. */
export function check(what, ok, detail = "") {
  if (ok) console.log(`ok   ${what}`);
  else {
    failures++;
    console.log(`FAIL ${what}${detail ? `: ${detail}` : ""}`);
  }
}

/** Counts a failure that is no check (an exception, a time-out). */
export function fail() {
  failures++;
}

export const failureCount = () => failures;

/**
 * Serves a folder on 127.0.0.1 at a free port; answers the listening server. An unknown path
 * answers 404, or with `fallback` (a file of the folder) that file, as the desktop's own scheme
 * answers its page for any path.
 */
export function serve(dir, { fallback } = {}) {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
    let file = normalize(join(dir, path));
    if (!file.startsWith(dir + sep) || !existsSync(file) || !statSync(file).isFile()) {
      if (!fallback) {
        res.writeHead(404).end();
        return;
      }
      file = join(dir, fallback);
    }
    res.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream", "cache-control": "no-store" });
    res.end(readFileSync(file));
  });
  return new Promise((ok) => server.listen(0, "127.0.0.1", () => ok(server)));
}

/** Whether the local service's dependencies are installed (scripts/bootstrap does it). */
export const serviceInstalled = () => existsSync(join(SERVICE_DIR, "node_modules", "esbuild"));

/**
 * Starts the local service as `make run` does (plus `args`); answers its first line (URLs,
 * control token) and the child.
 */
export function startService(args = []) {
  const child = spawn(process.execPath, ["start.mjs", "--api-port", "0", "--edge-port", "0", ...args], { cwd: SERVICE_DIR, stdio: ["ignore", "pipe", "inherit"] });
  return new Promise((ok, fail) => {
    child.once("error", fail);
    child.once("exit", (code) => fail(new Error(`the service exited with ${code}`)));
    createInterface({ input: child.stdout }).once("line", (line) => ok({ child, ...JSON.parse(line) }));
  });
}

/** Calls one of the service's control actions (reset-counters, expire-access, …). */
export async function control(service, action, body) {
  const res = await fetch(`${service.controlUrl}/${action}`, {
    method: "POST",
    headers: { "x-control-token": service.controlToken, "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!res.ok) throw new Error(`control ${action}: ${res.status}`);
  return res.json();
}

/** The demo account of the local service. */
/** With QUARN_SHOTS set, saves the page as <name>.png there once its last transitions settle. */
export async function shot(page, name, { fullPage = false } = {}) {
  if (!SHOTS) return;
  await page.waitForTimeout(400);
  await page.screenshot({ path: join(SHOTS, `${name}.png`), fullPage });
}

/** Waits until no dialog or drawer is open and no toast shows: the page as a user leaves it. */
export const settled = (page) =>
  eventually(async () => (await page.locator("dialog").count()) === 0 && ((await page.textContent("[data-toasts]").catch(() => "")) ?? "").trim() === "");

/**
 * Waits until the app has fetched the code of its other pages, which it does in the background, a
 * batch at each idle moment, with up to seconds between batches on a loaded machine: an idle
 * window is measured only after that.
 */
export const appPartsLoaded = (page) =>
  page.waitForFunction(() => document.documentElement.dataset.appParts !== "loading", null, { timeout: 60_000, polling: 250 }).catch(() => {});

/**
 * Checks that an open page is idle: over 4 s it sends no request, does no style or layout work and
 * runs no animation, once a quiet second shows it has settled. The page should have settled first.
 */
export async function checkIdle(context, page, what = "page") {
  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  const metric = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  const requests = [];
  page.on("request", (r) => requests.push(r.url()));
  const workOver = async (ms) => {
    const before = await metric();
    await page.waitForTimeout(ms);
    const after = await metric();
    return { layouts: after.LayoutCount - before.LayoutCount, styles: after.RecalcStyleCount - before.RecalcStyleCount };
  };
  await appPartsLoaded(page);
  // Other one-off settling (a fade ending) may still run after a page opened: a quiet second
  // first, so the window measures the page as it stays. Work that repeats within 4 s still shows.
  for (let tries = 0; tries < 10; tries++) {
    const seen = requests.length;
    const work = await workOver(1_000);
    if (work.layouts === 0 && work.styles === 0 && requests.length === seen) break;
  }
  requests.length = 0;
  const work = await workOver(4_000);
  // Each running animation by what it moves, so a failure names it.
  const animated = await page.evaluate(() =>
    document
      .getAnimations()
      .filter((a) => a.playState === "running")
      .map((a) => {
        const el = a.effect?.target;
        return el ? `${el.tagName.toLowerCase()}.${[...el.classList].join(".")}${el.parentElement ? " in " + el.parentElement.outerHTML.slice(0, 160) : ""}` : "?";
      }),
  );
  const running = animated.length;
  console.log(`${what} idle over 4 s: ${requests.length} requests, ${work.layouts} layouts, ${work.styles} style recalculations, ${running} running animations`);
  check(`the idle ${what} asks the service nothing`, requests.length === 0, requests.join(" "));
  check("and does no layout or style work", work.layouts === 0 && work.styles === 0, JSON.stringify(work));
  check("and runs no animation", running === 0, animated.join("; "));
}

/**
 * Takes every animation of the page that ends to its end at once: the look and state it settles
 * in, without waiting out a figure that moves for seconds or a note that fades after a delay.
 */
export const endAnimations = (page) =>
  page.evaluate(() => {
    for (const a of document.getAnimations()) {
      if (a.effect?.getComputedTiming().iterations === Infinity) continue;
      try {
        a.finish();
      } catch {
        // One that cannot end (an endless delay, say) stays as it is.
      }
    }
  });

/** Checks that axe finds nothing serious on the page as it is, naming what it found when it does. */
export async function checkAxe(page, what) {
  const found = await axe(page);
  check(`${what} has no serious accessibility finding`, found.length === 0, found.join("; "));
}

let axeSource = null;
/** axe-core's serious and critical findings on the page as it is ("rule: first nodes" each). */
export async function axe(page) {
  axeSource ??= readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
  if (!(await page.evaluate(() => "axe" in window))) await page.addScriptTag({ content: axeSource });
  // Colours are judged as they settle: a menu still fading in has text at part of its contrast
  // (on a busy machine the fade is still running when the check starts).
  await endAnimations(page);
  return page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    return result.violations.filter((v) => v.impact === "serious" || v.impact === "critical").map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).slice(0, 3).join(", ")}`);
  });
}

export const DEMO = { email: "ada@example.com", password: "correct horse battery" };
/** Where the platform client keeps its tokens in the desktop's secret store (built-in service). */
export const TOKENS_SECRET = "ambrel.ambrel.tokens";

/**
 * The demo account signed in from outside the page: the desktop stand-in's secrets (for
 * `window.__e2eConfig.secrets` or session storage "e2e.secrets") holding its tokens, so a page
 * starts signed in. The device key is a dummy: the tokens last the test, no refresh is needed.
 */
export async function signedInSecrets(service) {
  const res = await fetch(`${service.apiUrl}/v1/auth/login`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ ...DEMO, device: { name: "e2e", platform: "linux", publicKey: "A".repeat(43) } }),
  });
  if (!res.ok) throw new Error(`signing in the demo account: ${res.status}`);
  const answer = await res.json();
  const record = { accessToken: answer.accessToken, refreshToken: answer.refreshToken, deviceId: answer.device.id, expiresAt: Date.now() + answer.expiresIn * 1000 };
  return { [TOKENS_SECRET]: JSON.stringify(record) };
}

/** Signs `account` {email, password, name} up at the local service: the app's configuration with it signed in. */
export async function signedUpConfig(service, account) {
  const res = await fetch(`${service.apiUrl}/v1/auth/signup`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ ...account, device: { name: "e2e", platform: "linux", publicKey: "B".repeat(43) } }),
  });
  if (!res.ok) throw new Error(`signing up ${account.email}: ${res.status}`);
  const answer = await res.json();
  const record = { accessToken: answer.accessToken, refreshToken: answer.refreshToken, deviceId: answer.device.id, expiresAt: Date.now() + answer.expiresIn * 1000 };
  return { apiUrl: service.apiUrl, edgeUrl: service.edgeUrl, secrets: { [TOKENS_SECRET]: JSON.stringify(record) } };
}

/** The app's configuration for the local service with the demo account signed in. */
export async function signedInConfig(service) {
  return { apiUrl: service.apiUrl, edgeUrl: service.edgeUrl, secrets: await signedInSecrets(service) };
}

/**
 * Signs the demo account in for a suite that opens its pages signed in and also calls the service
 * as the user: `service` keeps the secrets (for `openSignedIn`), the access token and the device.
 */
export async function signIn(service) {
  service.secrets = await signedInSecrets(service);
  ({ accessToken: service.token, deviceId: service.deviceId } = JSON.parse(service.secrets[TOKENS_SECRET]));
}

/** Marks the demo account's first run as answered, so that it does not open over the page a suite drives. */
export const firstRunSeen = (service) => control(service, "firstrun", { settings: { onboarding: { seenAt: "2026-01-01T00:00:00Z", interests: [] } } });

/**
 * A page of a fresh context at `base + path`, with the desktop stand-in's configuration
 * (`window.__e2eConfig`) in place before any script; when the configuration carries `secrets`
 * (see `signedInSecrets`) the stand-in starts with them, so the window is signed in; `touch` makes
 * it a touch screen.
 */
export async function openConfigured(browser, base, path, config, { theme = "light", viewport = { width: 1100, height: 760 }, touch = false, init } = {}) {
  const context = await browser.newContext({ viewport, colorScheme: theme, ...(touch ? { hasTouch: true } : {}) });
  await context.addInitScript((c) => {
    window.__e2eConfig = c;
    if (c.secrets && sessionStorage.getItem("e2e.secrets") === null) sessionStorage.setItem("e2e.secrets", JSON.stringify(c.secrets));
  }, config);
  // A script of the test's own that runs before the page's (watching timers, say).
  if (init) await context.addInitScript(init);
  const page = await context.newPage();
  page.on("pageerror", (err) => console.log(`page error: ${err.message}`));
  await page.goto(base + path);
  return { context, page };
}

/**
 * `openConfigured` at the local service, signed in with the secrets `signIn` kept on `service`;
 * `config` adds to (or replaces part of) the desktop stand-in's configuration.
 */
export const openSignedIn = (browser, base, service, path, { config, ...options } = {}) =>
  openConfigured(browser, base, path, { apiUrl: service.apiUrl, edgeUrl: service.edgeUrl, secrets: service.secrets, ...config }, options);

// The runner (tests/CMakeLists.txt) stops a browser suite after 420 s; the suite stops itself
// first, so that it closes its browser and service and says which step it was in.
const SUITE_LIMIT_MS = 400_000;

// A step's wait is bounded by the suite's own limit rather than Playwright's 30 s: on a loaded
// runner a page that renders in a second idle can take ten times as long.
const STEP_WAIT_MS = 90_000;
function withPatientWaits(browser) {
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (options) => {
    const context = await newContext(options);
    context.setDefaultTimeout(STEP_WAIT_MS);
    return context;
  };
  const newPage = browser.newPage.bind(browser);
  browser.newPage = async (options) => {
    const page = await newPage(options);
    page.setDefaultTimeout(STEP_WAIT_MS);
    return page;
  };
  return browser;
}

/** A fresh context of the web host (no desktop), its client pointed at the local service. */
export async function openWebHost(browser, service, { theme = "light", viewport = { width: 1100, height: 760 } } = {}) {
  const context = await browser.newContext({ viewport, colorScheme: theme });
  await context.addInitScript((config) => {
    window.__e2eConfig = config;
  }, { apiUrl: service.apiUrl, edgeUrl: service.edgeUrl });
  const page = await context.newPage();
  page.on("pageerror", (err) => console.log(`page error: ${err.message}`));
  return { context, page };
}

/** A platform authenticator on the page that answers at once, as a device with a screen lock would. */
export async function virtualAuthenticator(context, page) {
  const cdp = await context.newCDPSession(page);
  await cdp.send("WebAuthn.enable", { enableUI: false });
  const { authenticatorId } = await cdp.send("WebAuthn.addVirtualAuthenticator", {
    options: { protocol: "ctap2", transport: "internal", hasResidentKey: true, hasUserVerification: true, isUserVerified: true, automaticPresenceSimulation: true },
  });
  return { cdp, authenticatorId };
}

/** Signs the demo account in through the sign-in page's password form; answers whether it reached "/app". */
export async function signInByPassword(page, base) {
  await page.goto(base + "/signin");
  await page.waitForSelector("#auth-email");
  await page.fill("#auth-email", DEMO.email);
  await page.fill("#auth-password", DEMO.password);
  await page.click('button[type="submit"]');
  return page.waitForURL((u) => u.pathname === "/app", { timeout: WAIT_MS }).then(() => true, () => false);
}

/** Builds `pages` (HTML files, relative to web/) with the project's Vite config into `outDir`. */
export async function buildPages(pages, outDir, mode = "production") {
  const { build } = await import("vite");
  await build({
    root: WEB_DIR,
    configFile: join(WEB_DIR, "vite.config.ts"),
    mode,
    logLevel: "warn",
    build: { outDir, emptyOutDir: true, rolldownOptions: { input: pages.map((page) => join(WEB_DIR, page)) } },
  });
}

/**
 * The folder that serves `page` built in `mode`: the pages built ahead when they hold it, else a
 * temporary folder it is built into now. Answers {dir, remove}; remove() deletes a temporary one.
 */
export async function builtPage(page, mode = "production", name = "page") {
  const ahead = PREBUILT && join(PREBUILT, mode);
  if (ahead && existsSync(join(ahead, page))) return { dir: ahead, remove: () => {} };
  const dir = mkdtempSync(join(tmpdir(), `quarn-${name}-e2e-`));
  const remove = () => rmSync(dir, { recursive: true, force: true });
  try {
    await buildPages([page], dir, mode);
  } catch (err) {
    remove();
    throw err;
  }
  return { dir, remove };
}

/**
 * Builds `page` (an HTML file, relative to web/) in `mode` (Vite's, "production" unless given),
 * or takes it from the pages built ahead, serves it (unknown paths answer the page when `fallback` is set) and runs
 * `run(url, browser, extra)` within `limitMs` (just under the runner's limit for every browser suite); with `spa`, every path answers the page and `run`
 * gets the server's origin instead of the page's address; `setUp` may start more (answering {query, stop}).
 * With `service`, the local service runs for the test and is `run`'s `extra`; `service: "query"`
 * also hands its addresses to the page as ?api=&edge=.
 * Makes the screenshot folder when QUARN_SHOTS names one. Prints the summary and answers the exit code.
 */
export async function runPageTest({ name, page, limitMs = SUITE_LIMIT_MS, setUp, run, mode, fallback = false, spa = false, service = false }) {
  if (!existsSync(CHROMIUM)) {
    console.error(`${name} e2e: ${CHROMIUM} is missing (apt-get install chromium)`);
    return 1;
  }
  if (SHOTS) mkdirSync(SHOTS, { recursive: true });
  if (service && !serviceInstalled()) {
    console.error(`${name} e2e: the local service is not installed (scripts/bootstrap runs npm ci in tests/fakes/service)`);
    return 1;
  }
  const prepare = service
    ? async () => {
        const s = await startService();
        const query = service === "query" ? { api: s.apiUrl, edge: s.edgeUrl } : undefined;
        return { ...s, query, stop: () => s.child.kill("SIGTERM") };
      }
    : setUp;
  let built;
  let server;
  let browser;
  let extra;
  const cleanUp = async () => {
    await browser?.close();
    await extra?.stop?.();
    await new Promise((ok) => (server ? server.close(ok) : ok()));
    built?.remove();
  };
  const limit = setTimeout(() => {
    console.error(`${name} e2e: timed out`);
    void cleanUp().finally(() => process.exit(1));
  }, limitMs);
  try {
    extra = prepare ? await prepare() : {};
    built = await builtPage(page, mode, name);
    server = await serve(built.dir, { fallback: fallback || spa ? page : undefined });
    const { port } = server.address();
    browser = withPatientWaits(await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS }));
    const query = extra.query ? `?${new URLSearchParams(extra.query)}` : "";
    await run(spa ? `http://127.0.0.1:${port}` : `http://127.0.0.1:${port}/${page}${query}`, browser, extra);
  } catch (err) {
    fail();
    console.error(err);
    await describePages(browser);
  } finally {
    clearTimeout(limit);
    await cleanUp();
  }
  console.log(failures ? `${name} e2e: ${failures} failed` : `${name} e2e: all passed`);
  return failures ? 1 : 0;
}

/** Prints what each open page shows (its address and its open dialog, else its main text): a step
 *  that failed on a rare timing is then read from the log, not guessed at. */
async function describePages(browser) {
  for (const page of browser?.contexts().flatMap((c) => c.pages()) ?? []) {
    const seen = await page
      .evaluate(() => {
        const top = [...document.querySelectorAll("dialog[open]")].pop();
        return (top ? "dialog: " : "page: ") + ((top ?? document.body).innerText ?? "").replace(/\s+/g, " ").slice(0, 1500);
      })
      .catch((e) => `unreadable: ${e.message}`);
    console.error(`open page ${page.url()}\n  ${seen}`);
  }
}

// How long a step waits for what it expects by default: a page that answers in a second on an
// idle machine can take many times that while every suite runs side by side. Only a failing step
// waits this long.
export const WAIT_MS = 60_000;

/** Whether `selector` shows within `timeout`. */
export const shown = (page, selector, timeout = WAIT_MS) => page.waitForSelector(selector, { timeout }).then(() => true, () => false);
/** Whether `selector` leaves the page within `timeout`. */
export const gone = (page, selector, timeout = WAIT_MS) => page.waitForSelector(selector, { state: "detached", timeout }).then(() => true, () => false);

/** Whether every text of the page is drawn in full within `timeout`: a reply's words are revealed at a reading pace, and its newest ones in a deferred render that can trail the turn's end on a busy machine. */
export const drawnInFull = (page, timeout = WAIT_MS) =>
  page.waitForFunction(() => !document.querySelector("[data-partial], [data-revealing]"), null, { timeout, polling: 50 }).then(() => true, () => false);
/** Whether the chat page says no turn runs, with its replies drawn in full, within `timeout`. */
export const chatIdle = async (page, timeout = WAIT_MS) =>
  (await shown(page, '[data-chat-page][data-streaming="false"] [data-testid=assistant-row]', timeout)) && (await drawnInFull(page, timeout));

/** Whether `test` comes true within `ms`, asked every 200 ms. */
export async function eventually(test, ms = WAIT_MS) {
  const end = Date.now() + ms;
  for (;;) {
    if (await test()) return true;
    if (Date.now() > end) return false;
    await new Promise((ok) => setTimeout(ok, 200));
  }
}

const COLOURS = new RegExp(`${String.fromCharCode(27)}\\[[0-9;]*m`, "g");
/** What kept a click from landing: the line of its call log that names it (an element in the way), else its first line. */
export function clickBlocker(error) {
  const lines = String(error?.message ?? error).replace(COLOURS, "").split("\n");
  return (lines.findLast((l) => /intercepts pointer|not visible|outside of the viewport/.test(l)) ?? lines[0]).trim();
}

/** Clicks until `effect` holds, each click given 2 s to show (a row drawn again can take a click on a busy machine). */
export const clickUntil = (page, selector, effect, ms = 30_000) =>
  eventually(async () => {
    await page.locator(selector).first().click({ timeout: 5_000 }).catch(() => {});
    return eventually(effect, 2_000);
  }, ms);
