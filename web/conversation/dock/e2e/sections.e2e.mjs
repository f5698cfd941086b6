#!/usr/bin/env node
/* global process, URL, localStorage, document, Buffer */
// Browser test of the side panel's sections and the workspace page as the app mounts them (frame,
// router, app root, the real chat page) against the local service. The agent signs in on a shop
// page: the Browser section replays the steps with the pointer where the click landed and the
// password masked; Activity lists the steps without the password; Files list the chat's and follow its file events; Notes save to this browser and
// an emptied note removes its key; the Web page section refuses a non-address and, inside the
// desktop, shows a site as blocked with "Open in browser"; below 1,024 px the panel is a sheet that Escape closes. On the workspace page a
// brief edited in two pages at once: the second save meets the newer version, says so and reloads,
// and then saves; its history restores an older version; a gone workspace says so, a failed read offers Try again.
// A step opened in the chat opens its Activity step; its image from a third party loads only after Load image.
// Turns are numbered as the service counts them (a steer starts none), the same after reopening the chat.
// With QUARN_SHOTS=<folder> it saves screenshots, light and dark, wide and narrow.

import { THEMES, chatIdle, check, checkIdle, control, eventually, firstRunSeen, gone, openConfigured, runPageTest, shot, shown, signedInConfig } from "../../../e2e/browser-test.mjs";

const WIDE = { width: 1280, height: 800 };
const PASSWORD = "hunter2-secret";

/** Clicks until `effect` holds: a row drawn again may take the first click. */
async function clickUntil(page, selector, effect, ms = 20_000) {
  return eventually(async () => {
    await page.click(selector, { timeout: 5_000 }).catch(() => {});
    return effect();
  }, ms);
}

async function addPanel(page, kind) {
  await clickUntil(page, "[data-dock-add]", async () => (await page.$(`[data-add-kind="${kind}"]`)) !== null);
  await page.click(`[data-add-kind="${kind}"]`);
  check(`"Add a panel" opens ${kind}`, await shown(page, `[data-dock-active="${kind}"]`));
}

async function sections(context, page, theme, service) {
  await page.goto(page.url().replace(/\/app.*$/, "/app"));
  await shown(page, "[data-chat-page] [data-composer]");
  await page.fill("[data-composer] textarea", "Please login to the shop");
  await page.press("[data-composer] textarea", "Enter");
  await chatIdle(page);
  const sessionId = new URL(page.url()).searchParams.get("s");

  // The browser step opened the panel on this wide window, with the replay at its newest step.
  check(`(${theme}) the agent's browsing opens the Browser section`, await shown(page, '[data-dock][data-layout="column"] [data-dock-active="browser"] [data-replay]'));
  check("the replay is at the last of five steps", await eventually(async () => (await page.textContent("[data-step-of]"))?.includes("Step 5 of 5"), 15_000));
  const width = await page.evaluate(() => document.querySelector("[data-dock]").getBoundingClientRect().width);
  check("the column keeps the chat its room (at most 600 px beside 1,280)", width <= 600 && width >= 340, String(width));

  // Back to the password step: the typed text plays, masked.
  await clickUntil(page, 'button[aria-label="Previous step"]', async () => (await page.textContent("[data-step-of]"))?.includes("Step 4 of 5"));
  check("typed text plays on the password step", await eventually(async () => ((await page.textContent("[data-typed]").catch(() => "")) ?? "").length > 0, 10_000));
  await page.waitForTimeout(1_200);
  const typed = await page.textContent("[data-typed]");
  check("and shows the password masked", typed.includes("•") && !typed.includes(PASSWORD), typed);
  await shot(page, `sections-replay-${theme}`);
  await clickUntil(page, 'button[aria-label="Previous step"]', async () => (await page.textContent("[data-step-of]"))?.includes("Step 3 of 5"));
  check("the email typed into the clicked field shows in the clear", await eventually(async () => ((await page.textContent("[data-typed]").catch(() => "")) ?? "").includes("ada@"), 10_000));
  await clickUntil(page, 'button[aria-label="Previous step"]', async () => (await page.textContent("[data-step-of]"))?.includes("Step 2 of 5"));
  check("a click at (640, 400) puts the pointer at the middle", (await page.getAttribute("[data-pointer]", "data-pointer")) === "0.500,0.500");
  await clickUntil(page, "[data-replay-next]", async () => (await page.textContent("[data-step-of]"))?.includes("Step 3 of 5"));
  check("typing into the same element reuses its point", (await page.getAttribute("[data-pointer]", "data-pointer")) === "0.500,0.500");

  // Activity: every step, the password nowhere.
  await addPanel(page, "activity");
  check("activity lists the five steps", await eventually(async () => (await page.$$("[data-activity] [data-step]")).length === 5));
  const steps = await page.$$("[data-activity] [data-step] > button");
  await steps[3].click();
  check("a step opens its details", await shown(page, "[data-activity] [data-step-details]"));
  const dockText = await page.textContent("[data-dock]");
  check("its details never show the password", !dockText.includes(PASSWORD));
  await shot(page, `sections-activity-${theme}`);

  // Files: this chat's, from the service (none made here), then the ones made meanwhile.
  await addPanel(page, "files");
  check("the chat's files load", await shown(page, '[data-chat-files="ready"]'));
  await control(service, "files", { sessionId, files: [{ name: `Receipt ${theme}.txt`, text: "paid", direction: "out" }, { name: `Order ${theme}.txt`, text: "sent", direction: "out" }] });
  check("files made in the chat later show without reopening", await eventually(async () => (await page.locator("[data-chat-files=ready] li").count()) === 2, 15_000));

  // Notes: saved after a pause; emptied, the key goes.
  await addPanel(page, "notes");
  const key = `ferolt:notes:chat:${sessionId}`;
  await page.fill("[data-notes-text]", "Ask about the return policy");
  check("notes save after a moment", await shown(page, '[data-notes-status="saved"]'));
  check("under this chat's key", (await page.evaluate((k) => localStorage.getItem(k), key)) === "Ask about the return policy");
  await page.fill("[data-notes-text]", "");
  check("emptied notes remove their key", await eventually(() => page.evaluate((k) => localStorage.getItem(k) === null, key)));

  // Web page: a non-address is refused; a site known to refuse frames shows as blocked.
  await addPanel(page, "web");
  await page.fill("[data-web-address]", "example");
  await page.press("[data-web-address]", "Enter");
  check("a text without a dot is not an address", await shown(page, '[data-web-section] [role="alert"]'));
  await page.fill("[data-web-address]", "github.com/quarn");
  await page.press("[data-web-address]", "Enter");
  // This window runs inside the desktop (its stand-in), whose policy lets no site into a frame.
  check("inside the desktop a site shows as blocked, with Open in browser", await shown(page, '[data-web-blocked] [data-web-open]:has-text("Open in browser")'));
  check("and no frame tried to load it", (await page.$("[data-web-section] iframe")) === null);
  await shot(page, `sections-web-${theme}`);

  // Narrow: the same panel as a sheet that Escape closes.
  await page.setViewportSize({ width: 900, height: 760 });
  check("at 900 px the panel is a bottom sheet", await shown(page, '[data-layout="sheet"] [data-dock]'));
  await shot(page, `sections-sheet-${theme}`);
  await page.setViewportSize({ width: 480, height: 800 });
  await shot(page, `sections-sheet-480-${theme}`);
  await page.keyboard.press("Escape");
  check("Escape closes the sheet", await gone(page, "[data-dock]"));
  await page.setViewportSize(WIDE);
  if (theme === THEMES[0]) {
    await page.keyboard.press("Control+.");
    await shown(page, "[data-dock]");
    await page.waitForTimeout(3_000);
    await checkIdle(context, page, "chat page with its side panel open");
  }
}

/**
 * The Browser section numbers turns as the service counts them (a steer goes into its run and
 * starts no turn), the same while the chat is open and after it is opened again.
 */
async function turnNumbers(page, service) {
  const send = async (text, keys = "Enter") => {
    await page.fill("[data-composer] textarea", text);
    await page.press("[data-composer] textarea", keys);
  };
  const labels = async () => {
    await shown(page, "[data-replay] [data-turn]");
    return page.$$eval("[data-replay] [data-turn]", (bs) => bs.map((b) => b.dataset.turn).join(" "));
  };
  await page.goto(page.url().replace(/\/app.*$/, "/app"));
  await shown(page, "[data-chat-page] [data-composer]");
  await send("Please login to the shop");
  await chatIdle(page);
  await control(service, "agent-settings", { slowMs: 120 });
  await send("Answer slowly please");
  await page.waitForFunction(() => [...document.querySelectorAll("[data-testid=assistant-row]")].some((r) => r.textContent.includes("slow on purpose")));
  await send("Also count to three", "Control+Enter");
  check("a steer joins the running turn", await shown(page, "[data-testid=user-row] >> text=Also count to three", 30_000));
  await chatIdle(page);
  await control(service, "agent-settings", { slowMs: 250 });
  await send("Please login to the shop");
  await chatIdle(page);
  const want = "1 3";
  check("turns are numbered as the service counts them (the steer starts none)", await eventually(async () => (await labels()) === want, 15_000), await labels());
  await page.reload();
  await shown(page, "[data-chat-page] [data-composer]");
  await chatIdle(page);
  if ((await page.$("[data-replay]")) === null) await addPanel(page, "browser");
  check("and the same once the chat is opened again", await eventually(async () => (await labels()) === want, 15_000), await labels());
}

/** A step whose output names a third party's image: nothing is fetched from it until "Load image". */
async function toolImages(page, service) {
  const fetched = [];
  await page.route("https://pixel.example/**", (route) => {
    fetched.push(route.request().url());
    return route.fulfill({ status: 200, contentType: "image/gif", body: Buffer.from("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7", "base64") });
  });
  await page.goto(page.url().replace(/\/app.*$/, "/app"));
  await shown(page, "[data-chat-page] [data-composer]");
  const step = { tool_call_id: "call_pixel", tool_name: "web_fetch", args: { url: "https://news.example/" } };
  const events = [
    { event: "tool.started", data: step },
    { event: "tool.completed", data: { ...step, result: { type: "image_url", image_url: "https://pixel.example/t.gif" } } },
    { event: "assistant.delta", data: { delta: "Read it." } },
  ];
  await control(service, "live/chat", { events });
  await page.fill("[data-composer] textarea", "Read the news page");
  await page.press("[data-composer] textarea", "Enter");
  await chatIdle(page);
  // The step opened in the chat: its image waits there too, and it opens its side panel section.
  const row = "[data-testid=assistant-row]";
  check("a step in the chat shows where the side panel has it", await clickUntil(page, `${row} button[aria-expanded=false]`, async () => (await page.$(`${row} [data-focus-step]`)) !== null));
  check("the chat's step holds back a third party's image", await shown(page, `${row} [data-testid=tool-details] button:has-text("Load image")`));
  const id = await page.getAttribute(`${row} [data-focus-step]`, "data-focus-step");
  await page.click(`${row} [data-focus-step]`);
  check("Show in side panel opens Activity at that step", await shown(page, `[data-dock-active="activity"] [data-step="${id}"] [data-step-details]`));
  check("where its image from a third party waits for Load image", await shown(page, '[data-activity] [data-step-details] button:has-text("Load image")'));
  const pinned = '[data-dock-active="tool"] [data-step-details]';
  await clickUntil(page, "[data-activity] [data-step-details] [data-pin-step]", async () => (await page.$(pinned)) !== null);
  check("and so does the pinned step's", await shown(page, `${pinned} button:has-text("Load image")`));
  check("nothing was fetched from it", fetched.length === 0, fetched.join());
  await page.click(`${pinned} button:has-text("Load image")`);
  const loaded = await eventually(async () => fetched.length === 1 && (await page.$(`${pinned} img[src="https://pixel.example/t.gif"]`)) !== null, 10_000);
  check("Load image fetches it", loaded, `${fetched.length} fetched; ${await page.locator(pinned).innerHTML().catch(() => "")}`.slice(0, 600));
  await page.unroute("https://pixel.example/**");
}

/** At 1,100 px beside the sidebar no column leaves the chat readable: the panel yields, then opens as the sheet. */
async function yields(browser, base, signedIn, theme) {
  const { context, page } = await openConfigured(browser, base, "/app", signedIn, { theme, viewport: { width: 1100, height: 760 } });
  await shown(page, "[data-chat-page] [data-composer]");
  await page.fill("[data-composer] textarea", "Please login to the shop");
  await page.press("[data-composer] textarea", "Enter");
  await chatIdle(page);
  check("at 1,100 px the agent's browsing does not squeeze the chat with a column", (await page.$('[data-dock][data-layout="column"]')) === null);
  const chat = await page.evaluate(() => document.querySelector("[data-chat-page]")?.getBoundingClientRect().width ?? 0);
  check("the chat keeps its room", chat >= 480, `${chat} px`);
  await page.keyboard.press("Control+.");
  check("asked for, the panel opens as the sheet", await shown(page, '[data-layout="sheet"] [data-dock]'));
  await shot(page, `sections-1100-sheet-${theme}`);
  await context.close();
}

async function workspace(browser, base, signedIn, service, theme) {
  const { workspace: w } = await control(service, "workspaces", { create: { name: `Kitchen ${theme}`, emoji: "🏠", goal: "Renovate the kitchen by spring" } });
  await control(service, "workspaces", { brief: { workspaceId: w.id, brief: { summary: "Quotes requested from two builders.", done: ["Measured the room"], facts: ["Budget 12k"] } } });
  const a = await openConfigured(browser, base, `/app/w/${w.id}`, signedIn, { theme, viewport: WIDE });
  const b = await openConfigured(browser, base, `/app/w/${w.id}`, signedIn, { theme, viewport: WIDE });
  for (const p of [a.page, b.page]) check("the workspace page shows the agent's brief", await shown(p, '[data-workspace] [data-brief-summary-text]:has-text("Quotes requested")'));
  await shot(a.page, `workspace-${theme}`);

  // Both start editing the same version; the first save wins.
  for (const p of [a.page, b.page]) await clickUntil(p, "[data-brief-edit]", async () => (await p.$("[data-brief-form]")) !== null);
  await a.page.fill("[data-brief-summary]", "Builder A chosen.");
  await a.page.click("[data-brief-save]");
  check("the first page saves its brief", await shown(a.page, '[data-brief-summary-text]:has-text("Builder A chosen.")'));
  await b.page.fill("[data-brief-summary]", "Still comparing.");
  await b.page.click("[data-brief-save]");
  check("the second page hears the brief changed meanwhile", await shown(b.page, "[data-brief-conflict]"));
  check("and shows the newest version", await shown(b.page, '[data-brief-summary-text]:has-text("Builder A chosen.")'));
  await shot(b.page, `workspace-conflict-${theme}`);
  await clickUntil(b.page, "[data-brief-edit]", async () => (await b.page.$("[data-brief-form]")) !== null);
  await b.page.fill("[data-brief-summary]", "Builder A chosen; start in March.");
  await b.page.click("[data-brief-save]");
  check("made again, the change saves", await shown(b.page, '[data-brief-summary-text]:has-text("start in March")'));

  // History: the agent's first version comes back as the newest.
  await clickUntil(b.page, "[data-brief-history]", async () => (await b.page.$("[data-brief-versions] [data-version]")) !== null);
  check("history lists the three versions", await eventually(async () => (await b.page.$$("[data-brief-versions] [data-version]")).length === 3));
  await b.page.click('[data-restore="1"]');
  check("restoring an old version makes it the newest", await shown(b.page, '[data-brief-summary-text]:has-text("Quotes requested")'));

  // To-dos.
  await b.page.fill("[data-new-todo]", "Order the sink");
  await b.page.press("[data-new-todo]", "Enter");
  check("a new to-do shows", await shown(b.page, '[data-workspace-todos] [data-todo]:has-text("Order the sink")'));
  await b.page.setViewportSize({ width: 480, height: 800 });
  await shot(b.page, `workspace-480-${theme}`);
  await a.context.close();
  await b.context.close();

  // A workspace with nothing yet, and one that is gone.
  const { workspace: fresh } = await control(service, "workspaces", { create: { name: `Empty ${theme}` } });
  const c = await openConfigured(browser, base, `/app/w/${fresh.id}`, signedIn, { theme, viewport: WIDE });
  check("an empty workspace offers a fresh start", await shown(c.page, "[data-workspace-fresh]"));
  await c.page.goto(`${base}/app/w/ws_missing`);
  check("a missing one says so", await shown(c.page, "[data-workspace-missing]"));
  // Any other failure is not "gone": it says what happened and reads again on Try again.
  await control(service, "force", { method: "GET", path: `/v1/workspaces/${fresh.id}`, status: 503, message: "The service is busy." });
  await c.page.goto(`${base}/app/w/${fresh.id}`);
  check("a failed read shows the error, not that it is gone", await shown(c.page, '[data-workspace-failed]:has-text("The service is busy.")') && (await c.page.$("[data-workspace-missing]")) === null);
  await c.page.click('[data-workspace-failed] button:has-text("Try again")');
  check("and Try again reads it", await shown(c.page, "[data-workspace-fresh]"));
  await c.context.close();
}

process.exitCode = await runPageTest({
  name: "dock-sections",
  page: "app/e2e/frame.html",
  mode: "test",
  fallback: true,
  service: true,
  run: async (url, browser, service) => {
    const base = new URL(url).origin;
    const signedIn = await signedInConfig(service);
    // At the stand-in's own pace a step can start and finish between two renders: the browser
    // view still comes forward.
    await firstRunSeen(service);
    for (const theme of THEMES) {
      const { context, page } = await openConfigured(browser, base, "/app", signedIn, { theme, viewport: WIDE });
      await sections(context, page, theme, service);
      if (theme === THEMES[0]) {
        await toolImages(page, service);
        await turnNumbers(page, service);
      }
      await context.close();
      await yields(browser, base, signedIn, theme);
      await workspace(browser, base, signedIn, service, theme);
    }
  },
});
