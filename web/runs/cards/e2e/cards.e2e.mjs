#!/usr/bin/env node
/* global process, URL, document, Navigator */
// Browser test of the agent's cards in the chat page as the app mounts it (the main window's
// boot with the desktop stand-in: frame, router, app root, the chat page) against the local
// service's "card" answer: the form card keeps what the user types while the agent changes it and
// offers Refresh; a send with empty required fields is refused and counted; an answer reaches the
// service once, even pressed twice; the conflict card keeps both sides; the route's markers sit
// on its line's ends; the location card in its states through Chromium's geolocation override;
// and the page with its cards settles idle. With QUARN_SHOTS=<folder> it saves screenshots, light,
// dark and narrow.

import { THEMES, check, checkIdle, control, eventually, openConfigured, runPageTest, shot, shown, firstRunSeen, signedInConfig } from "../../../e2e/browser-test.mjs";

const chatId = (page) => new URL(page.url()).searchParams.get("s");
const FORM = '[data-live-card]:has-text("Plan a day trip")';

async function type(page, text) {
  await page.fill("[data-composer] textarea", text);
  await page.press("[data-composer] textarea", "Enter");
}

/** The user's messages of a chat as the service stored them. */
async function userMessages(service, id) {
  const state = await control(service, "live/state");
  const session = state.sessions.find((s) => s.id === id);
  return (session?.messages ?? []).filter((m) => m.role === "user").map((m) => m.content);
}

async function formCard(page, service, theme) {
  await page.goto(page.url().split("/app")[0] + "/app");
  await shown(page, "[data-chat-page] [data-composer]");
  await type(page, "Show me a card");
  check("the agent's form card shows in the chat", await shown(page, FORM));
  // The agent changes the form while the user types.
  await page.fill(`${FORM} [data-field=name] input`, "Ada");
  check("an update while typing offers Refresh", await shown(page, `${FORM} [data-card-changed]:has-text("This card changed while you were editing.") [data-card-refresh]`));
  check("and keeps what was typed", (await page.inputValue(`${FORM} [data-field=name] input`)) === "Ada");
  check("the new field waits for Refresh", (await page.locator(`${FORM} [data-field=notes]`).count()) === 0);
  await page.locator(FORM).scrollIntoViewIfNeeded();
  await shot(page, `cards-changed-${theme}`);
  await page.waitForSelector('[data-chat-page][data-streaming="false"]', { timeout: 60_000 });
  await page.click(`${FORM} [data-card-refresh]`);
  check("Refresh takes the new version and drops the edits", (await shown(page, `${FORM}[data-version="2"] [data-field=notes]`)) && (await page.inputValue(`${FORM} [data-field=name] input`)) === "");

  const id = chatId(page);
  await page.click(`${FORM} [data-card-action=send]`);
  check("Send with empty required fields counts them", await shown(page, `${FORM} [data-card-problems]:has-text("Fill in the 2 marked fields first.")`));
  check("and sends nothing", !(await userMessages(service, id)).some((m) => m.startsWith("[card ")));

  await page.fill(`${FORM} [data-field=name] input`, "Ada");
  await page.fill(`${FORM} [data-field=date] input`, "2026-12-24");
  await page.dblclick(`${FORM} [data-card-action=send]`);
  const arrived = await eventually(async () => (await userMessages(service, id)).some((m) => m.startsWith("[card ")), 20_000);
  check("the answer reaches the service as a message", arrived);
  check("the agent's answer marks the card sent", await shown(page, `${FORM} [data-card-summary]:has-text("Trip form sent for Ada")`, 60_000));
  const answers = (await userMessages(service, id)).filter((m) => m.startsWith("[card "));
  check("once, though pressed twice", answers.length === 1, JSON.stringify(answers));
  check("the chat shows the press as its short answer, not the message the agent reads", await shown(page, '[data-card-answer]:has-text("Send · City")'));
  await page.waitForSelector('[data-chat-page][data-streaming="false"]', { timeout: 60_000 });
  await shot(page, `cards-answered-${theme}`);
  check("with the form's values", /user pressed "Send" \(send\) with \{.*"name":"Ada".*"date":"2026-12-24"/.test(answers[0] ?? ""), answers[0]);
}

async function conflictAndRoute(page, theme) {
  const card = '[data-live-card]:has-text("Merge conflict in src/sum.ts")';
  check("the conflict card shows its hunk side by side", await shown(page, `${card} [data-hunk=h1] [data-side=ours]`));
  await page.click(`${card} [data-pick=both]`);
  const result = await page.locator(`${card} [data-hunk=h1] [data-origin]`).evaluateAll((els) => els.map((e) => `${e.dataset.origin}:${e.textContent.trim()}`));
  check("Keep both keeps mine, then theirs", JSON.stringify(result) === JSON.stringify(["ours:return a + b;", "theirs:return b + a; // commutative"]), JSON.stringify(result));
  check("and counts the conflict resolved", await shown(page, `${card} [data-resolved="1/1"]`));
  check("the commit graph draws the merge not made yet", (await page.locator(`${card} svg circle`).count()) === 4);

  const map = "[data-integration=map]";
  check("the route shows as a map with its attribution", await shown(page, `${map}:has-text("© OpenStreetMap contributors")`));
  const ends = await page.evaluate((sel) => {
    const d = document.querySelector(`${sel} [data-route-line]`).getAttribute("d");
    const pts = d.match(/-?\d+(\.\d+)?/g).map(Number);
    const at = (role) => {
      const g = document.querySelector(`${sel} [data-marker=${role}]`);
      return [Number(g.dataset.x), Number(g.dataset.y)];
    };
    return { first: pts.slice(0, 2), last: pts.slice(-2), origin: at("origin"), destination: at("destination") };
  }, map);
  check("the origin marker sits on the line's start", JSON.stringify(ends.origin) === JSON.stringify(ends.first), JSON.stringify(ends));
  check("the destination marker on its end", JSON.stringify(ends.destination) === JSON.stringify(ends.last), JSON.stringify(ends));
  await page.locator(map).scrollIntoViewIfNeeded();
  await shot(page, `cards-route-${theme}`);
  await page.locator('[data-live-card]:has-text("Merge conflict")').scrollIntoViewIfNeeded();
  await shot(page, `cards-conflict-${theme}`);
}

/** The location card through Chromium's geolocation override: shared, denied, unavailable. */
async function location(browser, base, signedIn, service) {
  const open = async (setUp, init) => {
    const { context, page } = await openConfigured(browser, base, "/app", signedIn, { init });
    await setUp(context);
    await shown(page, "[data-chat-page] [data-composer]");
    await type(page, "card location please");
    await shown(page, "[data-integration=location]");
    await page.waitForSelector('[data-chat-page][data-streaming="false"]', { timeout: 60_000 });
    return { context, page };
  };
  {
    const { context, page } = await open(async (c) => {
      await c.grantPermissions(["geolocation"]);
      await c.setGeolocation({ latitude: 59.91387, longitude: 10.75225 });
    });
    const id = chatId(page);
    await page.click("[data-use-location]");
    check("a shared location says so", await shown(page, '[data-integration=location][data-geo=shared]:has-text("Location shared")'));
    const sent = await eventually(async () => (await userMessages(service, id)).includes("My location for the weather: 59.914, 10.752 (shared from this device)"), 20_000);
    check("and reaches the service, rounded to three decimals", sent, JSON.stringify(await userMessages(service, id)));
    await context.close();
  }
  {
    const { context, page } = await open(async (c) => c.clearPermissions());
    await page.click("[data-use-location]");
    check("a refused permission says to type the city", await shown(page, '[data-geo=denied]:has-text("Location is off for Quarn. Type your city instead.")'));
    await context.close();
  }
  {
    const noGeo = () => Object.defineProperty(Navigator.prototype, "geolocation", { get: () => undefined });
    const { context, page } = await open(async () => {}, noGeo);
    await page.click("[data-use-location]");
    check("a device without location says it can't", await shown(page, "[data-geo=unavailable]:has-text(\"This device can't share its location.\")"));
    await context.close();
  }
}

process.exitCode = await runPageTest({
  name: "cards",
  page: "app/e2e/frame.html",
  mode: "test",
  fallback: true,
  service: true,
  run: async (url, browser, service) => {
    const base = new URL(url).origin;
    const signedIn = await signedInConfig(service);
    await firstRunSeen(service);
    // The sentence during which the agent changes the form lasts a few seconds.
    await control(service, "agent-settings", { slowMs: 250 });
    for (const theme of THEMES) {
      const { context, page } = await openConfigured(browser, base, "/app", signedIn, { theme });
      check(`the chat page opens (${theme})`, await shown(page, "[data-chat-page] [data-composer]"));
      await formCard(page, service, theme);
      await conflictAndRoute(page, theme);
      if (theme === "light") {
        await page.setViewportSize({ width: 480, height: 800 });
        await page.locator(FORM).scrollIntoViewIfNeeded();
        await shot(page, "cards-narrow-light");
        await page.locator('[data-live-card]:has-text("Merge conflict")').scrollIntoViewIfNeeded();
        await shot(page, "cards-conflict-narrow-light");
        await page.setViewportSize({ width: 1100, height: 760 });
        // The chat reads a finished turn's file changes again 2.5 s after it ends; idle starts after that.
        await page.waitForTimeout(3_000);
        await checkIdle(context, page, "chat page with cards");
      }
      await context.close();
    }
    await location(browser, base, signedIn, service);
  },
});
