#!/usr/bin/env node
/* global process, URL, navigator */
// Browser test of the chat's live screens as the app mounts them (frame, router, app root, the
// chat page) against the local service: watching shows both devices' changing pictures with the
// agent's pointer, a tile goes stale when frames stop and fresh when they resume, the user takes
// one device over, clicks, scrolls, types and pastes into it, and the service records exactly those inputs.
// From the rows of an answer that worked on a computer and in the agent's browser: Watch live shows
// that computer alone, the view is read again after the stream drops, the pager turns between the
// screens, full screen covers the window, and View opens the agent's tab, where the browser bar's
// typing, Return and address reach the service (an address of another scheme is refused).
// A chat shows the bar only while a device works for it; during a run the screens then open by
// themselves and the user can hide them while it goes on. A computer step shows the screen it left.
// With QUARN_SHOTS=<folder> it saves screenshots, light and dark, wide and narrow.

import { THEMES, chatIdle, check, checkIdle, clickUntil, control, eventually, firstRunSeen, openConfigured, runPageTest, shot, shown, signedInConfig } from "../../../e2e/browser-test.mjs";

const until = (test, ms = 20_000) => eventually(test, ms);

/** The open chat's id, from the address. */
const chatOf = (page) => new URL(page.url()).searchParams.get("s");

/**
 * The agent starts (or ends) work on the devices for the open chat. A new chat's id reaches the
 * address once the service made it, which can be after its first answer began to stream.
 */
const acting = async (service, page, devices, running = true) => {
  await until(async () => chatOf(page) !== null);
  return control(service, "screens", { acting: { devices, sessionId: chatOf(page), running } });
};

async function screens(context, page, base, service, theme) {
  await page.goto(base + "/app");
  await shown(page, "[data-chat-page] [data-composer]");
  await page.fill("[data-composer] textarea", "Hello there");
  await page.press("[data-composer] textarea", "Enter");
  await chatIdle(page);

  const pane = "[data-live-pane]";
  // Give a view read time to land: the bar must still not come.
  await until(async () => (await control(service, "screens", {})).reads > 0);
  check("a chat whose devices are idle shows no live screens bar", (await count(page, pane)) === 0);
  // A device works for the chat's next run: the run's stream brings the view that says so.
  await acting(service, page, ["dev_studio", "dev_laptop"]);
  await page.fill("[data-composer] textarea", "Answer slowly please");
  await page.press("[data-composer] textarea", "Enter");
  check("the chat offers its live screens once a device works for its run", await shown(page, `${pane}[data-status=ready]`));
  await page.click(`${pane} >> text=Watch`);
  const studio = `${pane} [data-device=dev_studio]`;
  const laptop = `${pane} [data-device=dev_laptop]`;
  check("both devices show a picture", (await shown(page, `${studio} img`)) && (await shown(page, `${laptop} img`)));
  check("with the agent's pointer over it", await shown(page, `${studio} [data-agent-pointer]`));
  const first = await page.getAttribute(`${studio} img`, "src");
  check("the picture changes as frames arrive", await until(async () => (await page.getAttribute(`${studio} img`, "src")) !== first));
  const asked = (await control(service, "screens", {})).asked.at(-1);
  check("the stream watches both devices", JSON.stringify(asked?.slice().sort()) === '["dev_laptop","dev_studio"]', JSON.stringify(asked));
  await shot(page, `screens-watch-${theme}`);

  await control(service, "screens", { frames: false });
  check("a tile goes stale when frames stop", await shown(page, `${studio}[data-fresh=stale] >> text=/Last seen \\d+ s ago/`, 10_000));
  await shot(page, `screens-stale-${theme}`);
  await control(service, "screens", { frames: true });
  check("and fresh again when a frame arrives", await shown(page, `${studio}[data-fresh=fresh]`, 5_000));

  const before = (await control(service, "screens", {})).inputs.length;
  await page.click(`${studio} >> text=Take over`);
  check("taking over reaches the service", await until(async () => (await control(service, "screens", {})).takeovers.some((t) => t.device === "dev_studio" && t.on)));
  check("the tile is in the user's hands", await shown(page, `${studio}[data-taken=true] >> text=Hand back to Quarn`));
  const box = await page.locator(`${studio} img`).boundingBox();
  await page.mouse.click(box.x + box.width / 4, box.y + box.height / 2);
  await page.keyboard.type("hi");
  await page.keyboard.press("Control+Shift+A");
  // A real paste: the clipboard's text goes as typed text, never the key Ctrl+V.
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: base });
  await page.evaluate(() => navigator.clipboard.writeText("from the clipboard"));
  await page.keyboard.press("Control+V");
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.wheel(0, 120);
  const want = [
    { type: "click", fx: 0.25, fy: 0.5 },
    { type: "text", text: "hi" },
    { type: "key", key: "Ctrl+Shift+a" },
    { type: "text", text: "from the clipboard" },
    { type: "scroll", dy: 120 },
  ];
  // Typed letters go together when they come close together; on a busy machine "hi" can go as
  // "h" then "i", which the device types the same.
  const joined = (inputs) =>
    inputs.reduce((out, i) => {
      const last = out.at(-1);
      if (last?.type === "text" && i.input.type === "text") out[out.length - 1] = { ...last, text: last.text + i.input.text };
      else out.push(i.input);
      return out;
    }, []);
  let got = [];
  const arrived = await until(async () => {
    got = (await control(service, "screens", {})).inputs.slice(before);
    return joined(got).length >= want.length;
  });
  check("the click, text, key, pasted text and scroll reach the service in order", arrived && JSON.stringify(joined(got)) === JSON.stringify(want) && got.every((i) => i.device === "dev_studio"), JSON.stringify(got));
  await shot(page, `screens-steer-${theme}`);
  await page.setViewportSize({ width: 480, height: 800 });
  await shot(page, `screens-narrow-${theme}`);
  await page.setViewportSize({ width: 1100, height: 800 });

  await page.click(`${studio} >> text=Hand back to Quarn`);
  check("handing back reaches the service", await until(async () => (await control(service, "screens", {})).takeovers.some((t) => t.device === "dev_studio" && !t.on)));
  await chatIdle(page);
  await acting(service, page, ["dev_studio", "dev_laptop"], false);
  await page.click(`${pane} >> text=Hide`);
  check("hiding the pane ends the stream once its devices stopped working", await until(async () => (await control(service, "screens", {})).streams === 0));
  if (theme === THEMES[0]) {
    await page.waitForTimeout(6_000);
    await checkIdle(context, page, "chat page with its live screens hidden");
  }
}

const count = (page, selector) => page.locator(selector).count();

/** During a run the screens open by themselves; the user can hide them while it goes on. */
async function hiddenWhileRunning(page, base, service) {
  await page.goto(base + "/app");
  await shown(page, "[data-chat-page] [data-composer]");
  await page.fill("[data-composer] textarea", "Answer slowly please");
  await page.press("[data-composer] textarea", "Enter");
  await shown(page, '[data-chat-page][data-streaming="true"]');
  const pane = "[data-live-pane]";
  check("a run whose devices are idle shows no live screens bar", (await count(page, pane)) === 0);
  await acting(service, page, ["dev_studio"]);
  check("during a run the screens open by themselves once a device works for it", await shown(page, `${pane} figure`));
  await page.click(`${pane} [data-live-toggle]`);
  check("the user hides them while the run goes on", await until(async () => (await count(page, `${pane} figure`)) === 0 && (await page.getAttribute("[data-chat-page]", "data-streaming")) === "true"));
  // The run's stream stays for the view alone, so a device that starts working is still seen.
  check("which ends their frames", await until(async () => (await control(service, "screens", {})).asked.at(-1)?.length === 0));
  check("and they stay hidden to the end of the run", (await chatIdle(page)) && (await count(page, `${pane} figure`)) === 0);
  await acting(service, page, ["dev_studio"], false);
  check("the stream ends a moment after the run and its device", await until(async () => (await control(service, "screens", {})).streams === 0));
  check("and the bar with it", (await count(page, pane)) === 0);
}

async function fromRows(context, page, base, service, theme) {
  await page.goto(base + "/app");
  await shown(page, "[data-chat-page] [data-composer]");
  await page.fill("[data-composer] textarea", "Show me your screen");
  await page.press("[data-composer] textarea", "Enter");
  await chatIdle(page);

  const pane = "[data-live-pane]";
  const studio = `${pane} [data-device=dev_studio]`;
  const laptop = `${pane} [data-device=dev_laptop]`;
  const tab = `${pane} [data-tab=tab_docs]`;
  const liveButton = "[data-testid=assistant-row] [data-watch-step=computer]";
  // Studio worked for the chat during its step only: the bar leaves a moment after.
  check("the bar goes a moment after the device stopped working", await until(async () => (await count(page, pane)) === 0));
  check("the computer step offers Watch live with its name", await shown(page, `${liveButton} >> text=Watch live: Studio`));
  check("the browser step offers View", await shown(page, "[data-testid=assistant-row] [data-watch-step=browser] >> text=View"));
  // The computer step names its screenshot by a path on the instance: opened, it shows that picture.
  const screen = '[data-testid=assistant-row] [data-testid=tool-details] img[alt="Screen after this step"]';
  check("the computer step shows the screen it left", await clickUntil(page, "[data-testid=assistant-row] button[aria-expanded=false]", async () => (await count(page, screen)) === 1));
  check("fetched from the instance's files", (await page.getAttribute(screen, "src"))?.startsWith("blob:"));
  await shot(page, `screens-rows-${theme}`);
  const watched = await clickUntil(page, liveButton, async () => (await count(page, `${studio} img`)) === 1);
  check("Watch live opens the pane on that computer alone", watched && (await count(page, laptop)) === 0);
  // The tile may show a frame kept from the run before the new stream reaches the service.
  let asked;
  const only = await until(async () => JSON.stringify((asked = (await control(service, "screens", {})).asked.at(-1))) === '["dev_studio"]');
  check("and streams only its frames", only, JSON.stringify(asked));

  const { reads } = await control(service, "screens", {});
  await control(service, "screens", { drop: true });
  check("after the stream drops and comes back the view is read again", await eventually(async () => (await control(service, "screens", {})).reads > reads, 30_000));
  check("and the frames flow again", await eventually(async () => (await control(service, "screens", {})).streams === 1 && (await page.getAttribute(studio, "data-fresh")) === "fresh", 30_000));

  await acting(service, page, ["dev_studio", "dev_laptop"]);
  check("Show all screens brings back the others", await clickUntil(page, `${pane} >> text=Show all screens`, async () => (await count(page, laptop)) === 1 && (await count(page, tab)) === 1));
  const pageOf = `${pane} [data-page-of]`;
  check("One at a time shows one screen of three", await clickUntil(page, `${pane} >> text=One at a time`, async () => (await page.textContent(pageOf).catch(() => "")) === "1 of 3"));
  check("with a single tile", (await count(page, `${pane} figure`)) === 1);
  const next = `${pane} [aria-label="Next screen"]`;
  check("Next turns to the second", await clickUntil(page, next, async () => (await page.textContent(pageOf).catch(() => "")) === "2 of 3"));
  check("and on to the agent's tab", await clickUntil(page, next, async () => (await page.textContent(pageOf).catch(() => "")) === "3 of 3" && (await count(page, tab)) === 1));
  await shot(page, `screens-pager-${theme}`);
  check("side by side again", await clickUntil(page, `${pane} >> text=Show side by side`, async () => (await count(page, `${pane} figure`)) === 3));

  const fullButton = `${studio} [aria-label="Full screen"]`;
  check("Full screen covers the window", await clickUntil(page, fullButton, async () => (await page.getAttribute(studio, "data-full")) === "true"));
  const box = await page.locator(studio).boundingBox();
  const size = page.viewportSize();
  check("edge to edge", box !== null && box.width >= size.width - 1 && box.height >= size.height - 1, JSON.stringify(box));
  await shot(page, `screens-full-${theme}`);
  await page.keyboard.press("Escape");
  check("Escape leaves it", await eventually(async () => (await page.getAttribute(studio, "data-full")) === "false"));

  check("View opens the agent's tab alone", await clickUntil(page, "[data-testid=assistant-row] [data-watch-step=browser]", async () => (await count(page, tab)) === 1 && (await count(page, studio)) === 0));
  check("taking the tab over shows the browser bar", await clickUntil(page, `${tab} >> text=Take over`, async () => (await count(page, `${tab} [aria-label="Text to type"]`)) === 1));
  const before = (await control(service, "screens", {})).tabInputs.length;
  await page.fill(`${tab} [aria-label="Text to type"]`, "hello");
  await page.click(`${tab} button:text-is("Type")`);
  await page.click(`${tab} button:text-is("Return")`);
  await page.fill(`${tab} [aria-label=Address]`, "javascript:alert(1)");
  await page.click(`${tab} button:text-is("Go")`);
  check("an address of another scheme is refused", await shown(page, `${tab} >> text=Only http and https addresses can be opened.`, 10_000));
  await page.fill(`${tab} [aria-label=Address]`, "example.org/docs");
  await page.click(`${tab} button:text-is("Go")`);
  const want = [
    { type: "text", text: "hello", tab: "tab_docs" },
    { type: "key", key: "Enter", tab: "tab_docs" },
    { type: "navigate", url: "https://example.org/docs", tab: "tab_docs" },
  ];
  let got = [];
  const arrived = await eventually(async () => {
    got = (await control(service, "screens", {})).tabInputs.slice(before);
    return got.length >= want.length;
  }, 20_000);
  check("the typing, Return and the address reach the service, in order", arrived && JSON.stringify(got.map((i) => i.input)) === JSON.stringify(want), JSON.stringify(got));
  await shot(page, `screens-tab-${theme}`);
  if (theme === THEMES[0]) {
    // The answers to the inputs above settle first (as the pane's own idle check lets it).
    await page.waitForTimeout(4_000);
    await checkIdle(context, page, "chat page watching the agent's tab");
  }
  await page.setViewportSize({ width: 480, height: 800 });
  await shot(page, `screens-tab-narrow-${theme}`);
  await page.setViewportSize({ width: 1100, height: 800 });

  check("Choose devices opens the chat's device menu", await clickUntil(page, `${pane} >> text=Choose devices`, async () => (await count(page, "[role=menu] >> text=Devices in this chat")) === 1));
  await page.keyboard.press("Escape");
  check("which closes again", await eventually(async () => (await count(page, "[role=menu] >> text=Devices in this chat")) === 0));
}

process.exitCode = await runPageTest({
  name: "screens",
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
      await screens(context, page, base, service, theme);
      await fromRows(context, page, base, service, theme);
      if (theme === THEMES[0]) await hiddenWhileRunning(page, base, service);
      await context.close();
    }
  },
});
