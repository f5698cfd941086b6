#!/usr/bin/env node
/* global process */
// Browser test of photos from a phone against the local service, the phone played by the control
// action: the composer's "Use phone camera" sheet, two photos arriving live and Send, the sheet
// finishing by itself and the composer holding Photo 1.png and Photo 2.png; End session closing
// the service's session; a session closed elsewhere fading its code with New code; the study set
// page's Camera adding each photo as a source. With QUARN_SHOTS=<folder> it saves screenshots in
// both themes, wide and at 480 px.

import { SHOTS, THEMES, check, checkAxe, control, eventually, firstRunSeen, gone, openWebHost, runPageTest, shot, shown, signInByPassword } from "../../../e2e/browser-test.mjs";

const SHEET = "[data-testid=capture-sheet]";

/** Opens the composer's sheet and answers its session's id once made. */
async function openFromComposer(page) {
  await page.locator("[data-attach]").first().click();
  await page.getByRole("menuitem", { name: "Use phone camera" }).click();
  await shown(page, `${SHEET}[data-session]`);
  return page.locator(SHEET).getAttribute("data-session");
}

const phone = (service, session, body) => control(service, "capture", { session, ...body });

async function composer(page, base, service) {
  await page.goto(`${base}/app`);
  const id = await openFromComposer(page);
  check("Use phone camera opens the sheet with a session", typeof id === "string" && id.length > 0);
  check("titled as the phone camera", await shown(page, 'dialog[open]:has-text("Use your phone camera")'));
  const link = await page.locator("[data-testid=capture-link]").innerText();
  check("the link is shortened to the token's ends", /\/c\/[\w-]{8}…[\w-]{4}$/.test(link), link);
  check("the code is drawn", await shown(page, "[data-capture-qr]"));
  check("with the time left", /^\d+:\d\d$/.test((await page.locator("[data-testid=capture-countdown]").innerText()).trim()));
  check("waiting for the phone", (await page.locator("[data-testid=capture-status]").innerText()).includes("Waiting for your phone…"));
  check("the done button waits for photos", await page.locator("[data-testid=capture-done]").isDisabled());

  await phone(service, id, { add: 2 });
  check("photos arrive live", await eventually(async () => (await page.locator("[data-testid=capture-thumbs] img").count()) === 2));
  const srcs = await page.locator("[data-testid=capture-thumbs] img").evaluateAll((imgs) => imgs.map((i) => i.getAttribute("src")));
  check("shown as images from blobs", srcs.every((s) => s.startsWith("blob:")), srcs.join(" "));
  check("the count and the button say two", (await page.locator("[data-testid=capture-status]").innerText()).includes("2 of 30 photos") && (await page.locator("[data-testid=capture-done]").innerText()) === "Add 2 photos");
  await checkAxe(page, "the capture sheet");
  await shot(page, "capture-sheet-light-composer");

  await phone(service, id, { send: true });
  check("after Send the sheet finishes by itself", await gone(page, `${SHEET}`));
  const names = () => page.locator("[data-attachment]").evaluateAll((els) => els.map((e) => e.getAttribute("data-name")).join(","));
  check("the composer holds Photo 1.png and Photo 2.png", await eventually(async () => (await names()) === "Photo 1.png,Photo 2.png"), await names());
  const after = await phone(service, id, {});
  check("the service's session was consumed and closed", after.session.status === "closed" && after.session.items.length === 0, JSON.stringify(after.session));

  const second = await openFromComposer(page);
  check("opening again makes a new session", second !== id);
  check("without the photos handed over before", await shown(page, `${SHEET} :text("Photos show up here as you take them")`));
  await page.locator("[data-testid=capture-end]").click();
  check("End session closes the sheet", await gone(page, SHEET));
  check("and the service's session", await eventually(async () => (await phone(service, second, {})).session.status === "closed"));

  const third = await openFromComposer(page);
  await phone(service, third, { add: 1 });
  await eventually(async () => (await page.locator("[data-testid=capture-thumbs] img").count()) === 1);
  await phone(service, third, { close: true });
  check("a session closed elsewhere fades the code", await shown(page, `${SHEET}[data-status=inactive]:has-text("This session ended")`));
  await page.locator("[data-testid=capture-new-code]").click();
  check("New code makes a fresh session", await eventually(async () => {
    const now = await page.locator(SHEET).getAttribute("data-session");
    return now && now !== third && (await page.locator(SHEET).getAttribute("data-status")) === "active";
  }));
  check("and keeps the photo", (await page.locator("[data-testid=capture-thumbs] img").count()) === 1);
  await page.keyboard.press("Escape");
  check("Escape closes the sheet", await gone(page, SHEET));
}

async function studySet(page, base, service) {
  const made = await control(service, "edu", { seed: true });
  await page.goto(`${base}/app?study=set:${made.set}`);
  await shown(page, "[data-testid=set-sources]");
  await page.locator("[data-testid=set-sources] button", { hasText: "Add" }).first().click();
  await page.getByRole("menuitem", { name: "Camera" }).click();
  await shown(page, `${SHEET}[data-session]`);
  const id = await page.locator(SHEET).getAttribute("data-session");
  await phone(service, id, { add: 2 });
  await eventually(async () => (await page.locator("[data-testid=capture-thumbs] img").count()) === 2);
  await page.locator("[data-testid=capture-done]").click();
  check("Add on the set page closes the sheet", await gone(page, SHEET));
  check("each photo is a source", await eventually(async () => {
    const text = await page.locator("[data-testid=set-sources]").innerText();
    return text.includes("Photo 1") && text.includes("Photo 2");
  }));
}

async function shots(browser, base, service, theme) {
  const { context, page } = await openWebHost(browser, service, { theme });
  await signInByPassword(page, base);
  await page.goto(`${base}/app`);
  const id = await openFromComposer(page);
  await shot(page, `capture-empty-${theme}`);
  await phone(service, id, { add: 6 });
  await eventually(async () => (await page.locator("[data-testid=capture-thumbs] img").count()) === 6);
  await shot(page, `capture-photos-${theme}`);
  await page.setViewportSize({ width: 480, height: 900 });
  await shot(page, `capture-photos-narrow-${theme}`);
  await page.setViewportSize({ width: 1100, height: 760 });
  await phone(service, id, { close: true });
  await shown(page, `${SHEET}[data-status=inactive]`);
  await shot(page, `capture-ended-${theme}`);
  await context.close();
}

async function run(base, browser, service) {
  await firstRunSeen(service);
  const { context, page } = await openWebHost(browser, service);
  check("signed in", await signInByPassword(page, base));
  await composer(page, base, service);
  await studySet(page, base, service);
  await context.close();
  if (SHOTS) for (const theme of THEMES) await shots(browser, base, service, theme);
}

process.exitCode = await runPageTest({ name: "capture", page: "conversation/chat/e2e/chat.html", spa: true, service: true, run });
