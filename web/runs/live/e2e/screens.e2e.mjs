#!/usr/bin/env node
/* global process, URL, setTimeout */
// Browser test of the chat's live screens as the app mounts them (frame, router, app root, the
// chat page) against the local service: watching shows both devices' changing pictures with the
// agent's pointer, a tile goes stale when frames stop and fresh when they resume, the user takes
// one device over, clicks, scrolls and types into it, and the service records exactly those inputs.
// With QUARN_SHOTS=<folder> it saves screenshots, light and dark, wide and narrow.

import { THEMES, check, checkIdle, control, openConfigured, runPageTest, shot, signedInSecrets } from "../../../e2e/browser-test.mjs";

const shown = (page, selector, timeout = 30_000) => page.waitForSelector(selector, { timeout }).then(() => true, () => false);
const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

async function until(test, ms = 20_000) {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(100)) if (await test()) return true;
  return false;
}

async function screens(context, page, base, service, theme) {
  await page.goto(base + "/app");
  await shown(page, "[data-chat-page] [data-composer]");
  await page.fill("[data-composer] textarea", "Hello there");
  await page.press("[data-composer] textarea", "Enter");
  await shown(page, '[data-chat-page][data-streaming="false"] [data-testid=assistant-row]', 60_000);

  const pane = "[data-live-pane]";
  check("the chat offers its live screens", await shown(page, `${pane}[data-status=ready]`));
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
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.wheel(0, 120);
  const want = [
    { type: "click", fx: 0.25, fy: 0.5 },
    { type: "text", text: "hi" },
    { type: "key", key: "Ctrl+Shift+a" },
    { type: "scroll", dy: 120 },
  ];
  let got = [];
  const arrived = await until(async () => {
    got = (await control(service, "screens", {})).inputs.slice(before);
    return got.length >= want.length;
  });
  check("the click, text, key and scroll reach the service in order", arrived && JSON.stringify(got.map((i) => i.input)) === JSON.stringify(want) && got.every((i) => i.device === "dev_studio"), JSON.stringify(got));
  await shot(page, `screens-steer-${theme}`);
  await page.setViewportSize({ width: 480, height: 800 });
  await shot(page, `screens-narrow-${theme}`);
  await page.setViewportSize({ width: 1100, height: 800 });

  await page.click(`${studio} >> text=Hand back to Quarn`);
  check("handing back reaches the service", await until(async () => (await control(service, "screens", {})).takeovers.some((t) => t.device === "dev_studio" && !t.on)));
  await page.click(`${pane} >> text=Hide`);
  check("hiding the pane ends the stream", await until(async () => (await control(service, "screens", {})).streams === 0));
  if (theme === THEMES[0]) {
    await page.waitForTimeout(6_000);
    await checkIdle(context, page, "chat page with its live screens hidden");
  }
}

process.exitCode = await runPageTest({
  name: "screens",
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
      await screens(context, page, base, service, theme);
      await context.close();
    }
  },
});
