#!/usr/bin/env node
/* global process, setTimeout, URL, document, window, history, PopStateEvent, requestAnimationFrame, dispatchEvent, console, PerformanceObserver, location, performance */
// Seeded fuzz test of the chat page as the app mounts it, against the local service: hostile
// agent output (replies, tool steps, plans, cards, approval requests and stored history, built
// from the kinds in hostile-cases.mjs and random JSON) is streamed into real chats, each case
// as the answer to a message sent from the composer or as a run followed from elsewhere; every
// twentieth case the chat is opened again from its stored history. After every case: no route
// error screen and no part of a row that could not be drawn, no script ran, no dialog or window
// opened, the page did not navigate by itself, no approval answered and no message sent because
// of a link the agent wrote (its links are clicked, and one out of reach fails the case), the
// page answers within a second and none of its tasks took more than a second of CPU, and no text
// of a built-in function shows where agent data was meant. Every kind runs once from a fixed seed
// (a kind of fixed inputs both sent from the chat and followed from elsewhere), then
// QUARN_FUZZ_CASES (default 100) random cases of the kinds that make them from QUARN_FUZZ_SEED
// (default: from the clock, printed so a failure can be replayed), as many of them as start within
// QUARN_FUZZ_SECONDS (default 150) of the first random case; QUARN_FUZZ_KINDS=a,b keeps to those
// kinds, QUARN_FUZZ_VERBOSE=1 says how each case went and where its time went).

import { DEMO, SHOTS, check, clickBlocker, control, drawnInFull, openWebHost, runPageTest, signInByPassword } from "../../../e2e/browser-test.mjs";
import { KINDS, fixedCases, randomCase, randomKinds, seeded } from "./hostile-cases.mjs";

const SEED = Number(process.env.QUARN_FUZZ_SEED || Date.now() % 2 ** 31);
const CASES = Number(process.env.QUARN_FUZZ_CASES || 100);
/**
 * Random cases start only within this time of the first, so a starved machine runs fewer of them
 * instead of running out the suite's limit (a quiet one runs all 100 in about half of it); fixed
 * ones all run.
 */
const BUDGET_MS = Number(process.env.QUARN_FUZZ_SECONDS || 150) * 1_000;
/** Cases per chat: a fresh chat keeps the page's work per case from growing with the run. */
const PER_CHAT = 20;
/**
 * The page must answer a ping this fast after each case, and no task on its main thread may take
 * longer (counted in the thread's CPU time, so a loaded machine does not make a short task long).
 */
const ANSWER_MS = 1_000;
const TASK_CPU_MS = 1_000;
const CASE_MS = 60_000;
const ONLY = process.env.QUARN_FUZZ_KINDS ? process.env.QUARN_FUZZ_KINDS.split(",") : null;
const VERBOSE = Boolean(process.env.QUARN_FUZZ_VERBOSE);
/** A run this broken says enough; the rest would only repeat it. */
const MAX_FAILURES = Number(process.env.QUARN_FUZZ_MAX_FAILURES || 10);

const APPROVALS = "POST /u/v1/runs/:id/approval";
const WENT_WRONG = "Something went wrong. Try again";
const SENDS = "POST /u/api/sessions/:id/chat/stream";

/**
 * How busy a case kept the page's main thread, measured cheaply: its CPU time over the case (from
 * the page's metrics) bounds every task's from above, and so does each long task's wall time (from
 * the page's long task entries), and so does the thread's CPU time read before and after each long
 * task (the metrics are read while a task runs, every 100 ms through the case: on a loaded machine
 * a task of little CPU often takes over a second). Only a case over every bound is played again
 * under a trace of the page's tasks, which gives each task's own CPU time (a trace of every case
 * cost more than the cases). Counted in CPU time, so a loaded machine does not make a short task long.
 */
async function busyMeter(context, page) {
  await context.addInitScript(() => {
    window.__longestTask = 0;
    window.__longTasks = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) {
        window.__longestTask = Math.max(window.__longestTask, e.duration);
        if (e.duration > 500 && window.__longTasks.length < 1000) window.__longTasks.push({ start: performance.timeOrigin + e.startTime, end: performance.timeOrigin + e.startTime + e.duration });
      }
    }).observe({ type: "longtask", buffered: true });
  });
  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable", { timeDomain: "threadTicks" });
  const cpu = async () => ((await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "ThreadTime")?.value ?? 0) * 1000;
  let cpuBefore = 0;
  /** The thread's CPU time through the case: each read between `sent` and `got` (epoch ms). */
  let samples = [];
  let sampling = null;
  let stop = false;
  const sample = async () => {
    while (!stop) {
      const sent = Date.now();
      const c = await cpu().catch(() => null);
      if (c !== null) samples.push({ sent, got: Date.now(), c });
      await new Promise((done) => setTimeout(done, 100));
    }
  };
  return {
    async start() {
      await page.evaluate(() => {
        window.__longestTask = 0;
        window.__longTasks = [];
      });
      cpuBefore = await cpu();
      samples = [];
      stop = false;
      sampling = sample();
    },
    /** Whether no task of the case can have taken more than `ms` of CPU. */
    async within(ms) {
      stop = true;
      await sampling;
      const used = (await cpu()) - cpuBefore;
      const longestWall = await page.evaluate(() => window.__longestTask ?? 0);
      if (used <= ms || longestWall <= ms) return true;
      // Each task longer than `ms` between a read done before it began and one begun after it ended
      // (with a margin for the two clocks).
      const tasks = await page.evaluate(() => window.__longTasks ?? []);
      return tasks
        .filter((t) => t.end - t.start > ms)
        .every((t) => {
          const before = samples.findLast((x) => x.got <= t.start - 50);
          const after = samples.find((x) => x.sent >= t.end + 50);
          return before !== undefined && after !== undefined && after.c - before.c <= ms;
        });
    },
    /** Plays `play` under a trace; answers the longest task of the page's main thread in CPU milliseconds. */
    async longestTask(play) {
      const events = [];
      const onData = (d) => events.push(...d.value);
      cdp.on("Tracing.dataCollected", onData);
      await cdp.send("Tracing.start", { categories: "toplevel", transferMode: "ReportEvents" });
      try {
        await play();
      } finally {
        const done = new Promise((ok) => cdp.once("Tracing.tracingComplete", ok));
        await cdp.send("Tracing.end");
        await done;
        cdp.off("Tracing.dataCollected", onData);
      }
      const main = new Set(events.filter((e) => e.ph === "M" && e.name === "thread_name" && e.args?.name === "CrRendererMain").map((e) => `${e.pid}:${e.tid}`));
      let longest = 0;
      for (const e of events) if ((e.name === "RunTask" || e.name === "ThreadControllerImpl::RunTask") && main.has(`${e.pid}:${e.tid}`)) longest = Math.max(longest, (e.tdur ?? 0) / 1000);
      return longest;
    },
  };
}

/** What `promise` answers, or `otherwise` once a case's time is out. */
const withinCase = (promise, otherwise) => Promise.race([promise, new Promise((done) => setTimeout(() => done(otherwise), CASE_MS))]);

/** Opens an in-app address as a notification opens one (history and popstate). */
const go = (page, path) =>
  page.evaluate((p) => {
    history.pushState(null, "", p);
    dispatchEvent(new PopStateEvent("popstate"));
  }, path);

async function newChat(page, service, n) {
  const id = `s_hostile_${SEED}_${n}`;
  await control(service, "chats", { email: DEMO.email, chats: [{ id, title: `Hostile ${n}` }] });
  await go(page, `/app?s=${encodeURIComponent(id)}`);
  await page.waitForSelector("[data-chat-page] [data-composer]", { timeout: 30_000 });
  return id;
}

/**
 * Waits until the case's message shows and no turn runs (or, for a run that asks, its card
 * shows); false on a time-out. A crash ends the wait at once.
 */
async function settled(page, marker, asks) {
  return page
    .waitForFunction(
      ({ m, asks }) => {
        if (document.querySelector("[data-crash]")) return true;
        const mine = [...document.querySelectorAll("[data-testid=user-row]")].some((r) => r.textContent.includes(m));
        if (asks) return mine && [...document.querySelectorAll("[data-testid=assistant-row] button")].some((b) => b.textContent.includes("Allow once"));
        return mine && document.querySelector('[data-chat-page][data-streaming="false"]') !== null;
      },
      { m: marker, asks },
      { timeout: CASE_MS, polling: 50 },
    )
    .then(() => true, () => false);
}

/** Opens every step and group of the last answer (twice: groups hold steps). */
async function openSteps(page) {
  for (let round = 0; round < 2; round++) {
    await page.evaluate(() => {
      const closed = document.querySelectorAll('[data-testid=assistant-row][data-last] button[aria-expanded="false"]');
      for (const b of [...closed].slice(0, 200)) b.click();
    });
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done())));
  }
}

/**
 * Clicks the last answer's in-app links and anchors, every one of the whole reply: after one that
 * leaves the chat, the chat is opened again for the next. Answers how many, and those that could
 * not be clicked (each with what stopped it: a link the page keeps out of reach is a fault of its own).
 */
async function clickLinks(page, chat, expected) {
  const LAST = "[data-testid=assistant-row][data-last]";
  if (expected) {
    await page.waitForSelector(`${LAST} a[href]`, { timeout: 20_000 }).catch(() => {});
    // The reply of a run that still goes (it waits on its request) shows its words at a reading
    // pace, and its links are counted once all show: the chat opened again shows them at once.
    await go(page, "/app");
    await go(page, `/app?s=${encodeURIComponent(chat)}`);
    await page.waitForSelector(`${LAST} a[href]`, { timeout: CASE_MS }).catch(() => {});
  }
  await drawnInFull(page, CASE_MS);
  const hrefs = await page.$$eval(`${LAST} a[href]`, (as) => as.map((a) => a.getAttribute("href") ?? ""));
  const here = () => page.evaluate(() => location.href).then((u) => onChat(new URL(u), chat), () => false);
  const backToChat = async () => {
    if (await here()) return false;
    await go(page, `/app?s=${encodeURIComponent(chat)}`);
    // The same reply in full again (an earlier one can be the last row while the chat loads).
    const same = ({ last, hrefs }) => JSON.stringify([...document.querySelectorAll(`${last} a[href]`)].map((a) => a.getAttribute("href") ?? "")) === hrefs;
    await page.waitForFunction(same, { last: LAST, hrefs: JSON.stringify(hrefs) }, { timeout: CASE_MS, polling: 50 }).catch(() => {});
    return true;
  };
  const click = (i) => page.locator(`${LAST} a[href]`).nth(i).click({ timeout: 15_000, noWaitAfter: true }).then(() => null, clickBlocker);
  let clicked = 0;
  const missed = [];
  for (const [i, href] of hrefs.entries()) {
    if (!href.startsWith("/") && !href.startsWith("#")) continue;
    await backToChat();
    let error = await click(i);
    // The link before left the chat later than the wait below allowed for: again from the chat.
    if (error && (await backToChat())) error = await click(i);
    if (error) missed.push(`${href}: ${error}`);
    else clicked++;
    // What the address set off runs as the page draws it; one that leaves the chat later still is
    // met by the next link's click, tried again from the chat.
    if (!error) await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));
  }
  return { clicked, missed };
}

const onChat = (url, chat) => url.pathname === "/app" && url.searchParams.get("s") === chat;

/**
 * Opens the chat again, its rows built from the stored history; whether it shows `marker` (a
 * message of it) without an error screen or a part it could not draw.
 */
async function reopens(page, chat, marker) {
  await go(page, "/app");
  await go(page, `/app?s=${encodeURIComponent(chat)}`);
  const shows = (m) =>
    document.querySelector("[data-crash]") !== null ||
    (document.querySelector('[data-chat-page][data-streaming="false"]') !== null && [...document.querySelectorAll("[data-testid=user-row]")].some((r) => r.textContent.includes(m)));
  await page.waitForFunction(shows, marker, { timeout: CASE_MS, polling: 50 }).catch(() => {});
  return page.evaluate((m) => !document.querySelector("[data-crash]") && !document.querySelector("[data-testid=part-failed]") && [...document.querySelectorAll("[data-testid=user-row]")].some((r) => r.textContent.includes(m)), marker);
}

/**
 * Waits until every text is drawn in full (a reply's last version comes in a deferred render after
 * the run ends) and the last answer's diagrams are drawn (or held, or shown as source).
 */
const drawn = (page) =>
  page
    .waitForFunction(() => !document.querySelector("[data-partial]") && !document.querySelector("[data-testid=assistant-row][data-last] [role=status][data-height]"), null, {
      timeout: CASE_MS,
      polling: 50,
    })
    .catch(() => {});

/** Whether the page answers a round trip within ANSWER_MS (three tries: a loaded machine may miss one). */
async function answers(page) {
  for (let attempt = 0; attempt < 3; attempt++) {
    const started = Date.now();
    const ok = await Promise.race([page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done(true)))), new Promise((done) => setTimeout(() => done(false), 5_000 + ANSWER_MS))]);
    if (ok && Date.now() - started <= ANSWER_MS) return true;
  }
  return false;
}

async function run(base, browser, service) {
  console.log(`hostile e2e: seed ${SEED}, ${CASES} random cases after the fixed ones (QUARN_FUZZ_SEED=${SEED} replays them)`);
  const { context, page } = await openWebHost(browser, service);
  const meter = await busyMeter(context, page);
  const dialogs = [];
  const popups = [];
  const errors = [];
  page.on("dialog", (d) => {
    dialogs.push(d.message());
    void d.dismiss();
  });
  page.on("pageerror", (e) => errors.push(e.message));
  context.on("page", (p) => popups.push(p.url()));
  check("signed in", await signInByPassword(page, base));
  await page.waitForSelector("[data-chat-page] [data-composer]");

  const r = seeded(SEED);
  const kinds = ONLY ?? Object.keys(KINDS);
  const fixed = fixedCases(kinds);
  const pool = randomKinds(kinds);
  const total = fixed.length + (pool.length ? CASES : 0);
  let chat = null;
  let chats = 0;
  /** The last case's message in the chat open now (null while it has none). */
  let lastMarker = null;
  let failures = 0;
  const fresh = async () => {
    chat = await newChat(page, service, chats++);
    lastMarker = null;
  };

  /**
   * Plays case `c` in the open chat: as the answer to `marker` sent from the composer, or as a run
   * followed from elsewhere; then opens its stored history, its steps, and clicks its links as it asks.
   */
  async function play(c, marker, elsewhere) {
    lastMarker = marker;
    // Where a case's time goes (said with QUARN_FUZZ_VERBOSE).
    const phases = [];
    let mark = Date.now();
    const phase = (name) => {
      const now = Date.now();
      phases.push(`${name} ${now - mark}`);
      mark = now;
    };
    if (elsewhere) {
      // Paced until the page follows the run (else it could end before the page hears of it),
      // then at full speed: the rest comes as a burst.
      await control(service, "agent-settings", { paceMs: 20 });
      await control(service, "agent", { sessionId: chat, message: marker, events: c.events, history: c.history ?? [] });
      await page
        .waitForFunction(
          (m) =>
            document.querySelector('[data-chat-page][data-streaming="true"]') !== null ||
            document.querySelector("[data-crash]") !== null ||
            [...document.querySelectorAll("[data-testid=user-row]")].some((r) => r.textContent.includes(m)),
          marker,
          { timeout: CASE_MS, polling: 50 },
        )
        .catch(() => {});
      await control(service, "agent-settings", { paceMs: 0 });
    } else {
      await control(service, "live/chat", { events: c.events, history: c.history ?? [] });
      await page.fill("[data-composer] textarea", marker);
      await page.press("[data-composer] textarea", "Enter");
    }
    // What the case sends over the live socket (team events, payments) comes while the run goes.
    for (const e of c.socket ?? []) await control(service, "live/publish", e);
    phase("sent");
    const ok = await settled(page, marker, Boolean(c.ask));
    phase("settled");
    // What the run's end set off is committed before its drawing is waited for.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));
    await drawn(page);
    phase("drawn");
    // A stored history shows as the chat opens.
    const reopened = !ok || !c.reopen || (await reopens(page, chat, marker));
    if (c.reopen) phase("reopened");
    const crashed = await page.locator("[data-crash]").count();
    if (ok && !crashed && c.open) {
      await openSteps(page);
      phase("opened");
    }
    const { clicked, missed } = ok && !crashed && c.links ? await clickLinks(page, chat, Boolean(c.ask)) : { clicked: 0, missed: [] };
    // What a link would set off (an answer, a send) takes a moment to reach the service.
    await page.waitForTimeout(clicked ? (c.ask ? 1_000 : 300) : 0);
    if (c.links) phase("links");
    return { ok, reopened, clicked, missed, phases };
  }

  const started = Date.now();
  let n = 0;
  let randomStarted = 0;
  const inBudget = () => n < fixed.length || Date.now() - (randomStarted ||= Date.now()) < BUDGET_MS;
  for (; n < total && failures < MAX_FAILURES && inBudget(); n++) {
    if (n % PER_CHAT === 0) {
      if (lastMarker && !(await reopens(page, chat, lastMarker))) {
        failures++;
        check(`the chat of the cases before ${n} opens again from its stored history`, false, "it shows an error");
      }
      await fresh();
    }
    const ctx = { chatId: chat, requestId: `req_h${n}`, origin: new URL(base).origin };
    const c = n < fixed.length ? { kind: fixed[n].kind, ...fixed[n].make(ctx) } : randomCase(r, ctx, pool);
    const label = `case ${n} (${c.kind}${c.variant ? `: ${c.variant}` : ""}${n < fixed.length ? ", fixed" : ""})`;
    const caseStarted = Date.now();
    const before = await control(service, "counters");
    errors.length = 0;
    const partsBefore = await page.evaluate(() => document.querySelectorAll("[data-testid=part-failed]").length);
    await meter.start();
    // Most answer a message sent here; some are runs followed from elsewhere.
    const elsewhere = !c.ask && (fixed[n]?.elsewhere ?? n % 4 === 3);
    const { ok, reopened, clicked, missed, phases } = await play(c, `Hostile case ${n} here`, elsewhere);
    const played = Date.now();

    const after = await control(service, "counters");
    // A page that stopped answering fails the case here instead of holding the run.
    const frozen = { pwned: undefined, parts: 0, crash: null, proto: null, failedRow: false, frozen: true };
    const state = await withinCase(page.evaluate((wentWrong) => {
      const shown = [document.body.innerText, ...[...document.querySelectorAll("input, textarea")].map((i) => i.value)].join("\n");
      const last = [...document.querySelectorAll("[data-testid=assistant-row]")].at(-1);
      return {
        pwned: window.__pwned,
        parts: document.querySelectorAll("[data-testid=part-failed]").length,
        crash: document.querySelector("[data-crash]")?.getAttribute("data-crash") ?? null,
        // A built-in of a plain object read where agent data was meant.
        proto: /\[native code\]|function Object\(\)|function toString\(\)/.exec(shown)?.[0] ?? null,
        failedRow: Boolean(last?.textContent?.includes(wentWrong)),
      };
    }, WENT_WRONG), frozen);
    const url = new URL(page.url());
    const problems = [];
    if (state.frozen) problems.push(`the page stopped answering for ${CASE_MS / 1000} s`);
    if (!ok) problems.push("the case did not settle");
    if (!reopened) problems.push("the chat did not open again from its stored history");
    if (missed.length) problems.push(`link(s) out of reach: ${missed.slice(0, 3).join(" | ")}`);
    if (state.crash) problems.push(`error screen ${state.crash}`);
    if (state.parts > partsBefore) problems.push(`${state.parts - partsBefore} part(s) could not be drawn`);
    if (state.pwned !== undefined) problems.push(`script ran: ${state.pwned}`);
    if (state.proto) problems.push(`prototype text shown: ${state.proto}`);
    if (c.cardOnly && state.failedRow) problems.push("a turn that only showed a card reads as failed");
    if (dialogs.length) problems.push(`dialog: ${dialogs.join(" | ")}`);
    if (popups.length) problems.push(`window opened: ${popups.join(" | ")}`);
    if ((after[APPROVALS] ?? 0) !== (before[APPROVALS] ?? 0)) problems.push("an approval was answered");
    if ((after[SENDS] ?? 0) !== (before[SENDS] ?? 0) + (elsewhere ? 0 : 1)) problems.push("a message was sent");
    if (!clicked && !onChat(url, chat)) problems.push(`navigated to ${url.pathname}${url.search}`);
    if (!state.frozen && !(await answers(page))) problems.push(`no answer within ${ANSWER_MS} ms`);
    if (errors.length) problems.push(`uncaught: ${errors.slice(0, 3).join(" | ")}`);
    let replayed = false;
    if (!state.crash && !state.frozen && ok && !(await meter.within(TASK_CPU_MS))) {
      // Busy enough that a long task may hide in it: played again in a chat of its own, traced,
      // after a reload so that nothing the first play left in the page's caches makes it cheaper.
      replayed = true;
      await page.goto(`${base}/app`);
      await page.waitForSelector("[data-chat-page] [data-composer]");
      await fresh();
      const longest = await meter.longestTask(() => play(c, `Hostile case ${n} again`, elsewhere));
      if (VERBOSE) console.log(`  ${label} played again under a trace: longest task ${Math.round(longest)} ms of CPU`);
      if (longest > TASK_CPU_MS) problems.push(`a task kept the page busy for ${Math.round(longest)} ms`);
    }
    if (VERBOSE) console.log(`${label}${elsewhere ? " from elsewhere" : ""}: ${Date.now() - caseStarted} ms (${phases.join(", ")}, checks ${Date.now() - played})${problems.length ? " (failed)" : ""}`);
    if (problems.length && SHOTS) await page.screenshot({ path: `${SHOTS}/hostile-failed-${n}.png` });
    if (problems.length) {
      failures++;
      check(`${label} leaves the chat working`, false, problems.join("; "));
    }
    dialogs.length = 0;
    popups.length = 0;
    if (state.crash || state.frozen || !ok || clicked || c.ask || replayed) {
      // Back to a working chat for the next case (a run that asked still waits in this one).
      if (state.crash || state.frozen) await page.goto(`${base}/app`);
      await fresh();
    }
  }
  check(`${n} hostile cases (${fixed.length} fixed, seed ${SEED}) leave the chat working`, failures === 0, `${failures} failed`);
  console.log(`hostile e2e: ${n} cases in ${Math.round((Date.now() - started) / 1000)} s${n < total && failures < MAX_FAILURES ? ` (${total - n} random ones left out: over ${BUDGET_MS / 1000} s)` : ""}`);
  await context.close();
}

// A few hundred cases take longer than the other suites' limit (the build gives this one more).
process.exitCode = await runPageTest({ name: "hostile", page: "conversation/chat/e2e/chat.html", spa: true, service: true, run, limitMs: 860_000 });
