#!/usr/bin/env node
/* global process, document, window, DataTransfer, File, atob, Uint8Array, HTMLTextAreaElement, Event, DragEvent, console */
import { chatIdle, check, control, firstRunSeen, openWebHost, runPageTest, shown, signInByPassword } from "../../../e2e/browser-test.mjs";

const RATE = Number(process.env.RATE ?? 6);
const setBox = (page, text) => page.evaluate((text) => {
  const el = document.querySelector("[data-chat-page] [data-composer] textarea");
  Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(el, text);
  el.dispatchEvent(new Event("input", { bubbles: true }));
}, text);
const boxValue = (page) => page.evaluate(() => document.querySelector("[data-chat-page] [data-composer] textarea")?.value);
const send = async (page, text) => {
  await setBox(page, text);
  const v = await boxValue(page);
  if (v !== text) console.log(`box after setting ${JSON.stringify(text)}: ${JSON.stringify(v)}`);
  await page.click("[data-composer] [data-send]");
};
const dropPicture = (page) => page.evaluate(() => {
  const zone = document.querySelector("[data-chat-page]");
  const png = "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAFElEQVR4nGP4H8Dwn6Hi/38GGAMAUgYJiX3dn2QAAAAASUVORK5CYII=";
  const data = new DataTransfer();
  data.items.add(new File([Uint8Array.from(atob(png), (c) => c.charCodeAt(0))], "photo.png", { type: "image/png" }));
  for (const kind of ["dragenter", "drop"]) zone.dispatchEvent(new DragEvent(kind, { dataTransfer: data, bubbles: true, cancelable: true }));
});

async function run(base, browser, service) {
  await control(service, "agent-settings", { slowMs: 1000 });
  await firstRunSeen(service);
  const { context, page } = await openWebHost(browser, service);
  const cdp = await context.newCDPSession(page);
  await cdp.send("Emulation.setCPUThrottlingRate", { rate: RATE });
  check("signed in", await signInByPassword(page, base));
  await shown(page, "[data-chat-page] [data-composer]");
  for (let round = 0; round < Number(process.env.ROUNDS ?? 3); round++) {
    await send(page, "Hello from the desktop " + round);
    await chatIdle(page);
    await send(page, "Please approve this command");
    await shown(page, "[data-testid=assistant-row] >> text=Allow once");
    await page.locator("[data-testid=assistant-row] >> text=Allow once").last().click();
    await chatIdle(page);
    await send(page, "Answer slowly please");
    const t0 = Date.now();
    await page.waitForFunction(() => (document.querySelector("[data-testid=assistant-row][data-last]")?.textContent ?? "").includes("slow on purpose"), null, { timeout: 60_000 });
    const stop = await shown(page, "[data-composer] [data-stop]", 20_000);
    check(`round ${round}: Stop offered while the slow answer streams`, stop, JSON.stringify(await page.evaluate(() => [document.querySelector("[data-composer]")?.dataset.look, document.querySelector("[data-composer] textarea")?.value, document.querySelector("[data-chat-page]")?.dataset.streaming])) + ` ${Date.now() - t0} ms`);
    if (!stop) break;
    await page.click("[data-composer] [data-stop]");
    await shown(page, "[data-composer] [data-send]");
    await dropPicture(page);
    await setBox(page, "Here is a photo");
    const seen = [];
    for (let i = 0; i < 20; i++) { seen.push(await boxValue(page)); await page.waitForTimeout(100); }
    check(`round ${round}: words set after the stop stay`, seen.every((v) => v === "Here is a photo"), JSON.stringify(seen));
    await page.click("[data-composer] [data-send]");
    await chatIdle(page);
    await page.goto(base + "/app");
    await shown(page, "[data-chat-page] [data-composer]");
  }
  await context.close();
}

process.exitCode = await runPageTest({ name: "probe", page: "conversation/chat/e2e/chat.html", spa: true, service: true, run });
