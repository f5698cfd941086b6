#!/usr/bin/env node
/* global process, URL, fetch, Buffer, DataTransfer, File, document, DragEvent, window */
// Browser test of the knowledge spaces and the ask page in a desktop window's real boot, frame
// and router against the local service, in Debian's Chromium: the spaces list by kind; a new
// space made and opened; Google connected from the add dialog, which goes on by itself, and a
// Drive folder added (the page stops reading the space once it synced); files uploaded with one
// refused; a member added; asking with cited sources (a second Enter while an answer loads sends
// nothing), an unsure answer, a gap, access requested to a restricted hint, and an answer saved
// as verified. With QUARN_SHOTS=<folder> it saves screenshots, light, dark and narrow.

import { createHash } from "node:crypto";
import { checkAxe, check, checkIdle, control, eventually, gone, firstRunSeen, openConfigured, runPageTest, shot, shown, signedInConfig, SHOTS } from "../../../e2e/browser-test.mjs";

const PAGE = "app/e2e/frame.html";
const path = (page) => new URL(page.url()).pathname;
const knowledge = (service, body = {}) => control(service, "knowledge", body);
const NOTES = "Bicycle parking is behind building B, next to the loading dock.";
const AGENDA = "Monday: planning. Friday: demos.";

/** Drops files (with a fixed modification time, as one file dropped twice has) on an element. */
const drop = (page, selector, files) =>
  page.evaluate(
    ({ selector, files }) => {
      const data = new DataTransfer();
      for (const f of files) data.items.add(new File([f.text], f.name, { type: f.type, lastModified: 1_700_000_000_000 }));
      document.querySelector(selector).dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true }));
    },
    { selector, files },
  );

async function spacesList(browser, base, service) {
  const { context, page } = await openConfigured(browser, base, "/app/work/spaces", service.signedIn);
  check("the spaces page opens in the work area with its chip current", await shown(page, '[data-work="ready"] [data-nav="spaces"][aria-current="page"]'));
  await shown(page, "[data-space]");
  const kinds = await page.$$eval("[data-kind]", (els) => els.map((e) => e.getAttribute("data-kind")));
  check("groups come in the order company, team, restricted", JSON.stringify(kinds) === JSON.stringify(["company", "team", "restricted"]), JSON.stringify(kinds));
  check("a confidential space shows its badge with the user's role", await shown(page, '[data-space="Finance"]:has-text("Confidential"):has-text("Owner")'));
  check("a space the user is not in says so", await shown(page, '[data-space="People team"]:has-text("Not a member")'));
  check("a restricted space is marked and hidden from hints", await shown(page, '[data-space="Board"]:has-text("Restricted"):has-text("Hidden from hints")'));
  await shot(page, "spaces-list-light");
  await checkAxe(page, "the spaces page");

  await page.click('button:has-text("New space")');
  const form = "[data-new-space]";
  await shown(page, form);
  await page.click('dialog button:has-text("Create space")');
  check("a space needs a name", await shown(page, `${form} [role="alert"]:has-text("Give the space a name.")`));
  await page.fill(`${form} input >> nth=0`, "Research");
  await page.check(`${form} input[type=radio][value="restricted"]`);
  check("a restricted space's hints are fixed", await shown(page, `${form}:has-text("never shown in hints")`) && (await page.locator(`${form} [role=switch]`).count()) === 0);
  await page.check(`${form} input[type=radio][value="team"]`);
  await shot(page, "spaces-new-light");
  await page.click('dialog button:has-text("Create space")');
  check("creating opens the new space", await shown(page, '[data-page="work-space"] h1:has-text("Research")'));
  const id = path(page).split("/").pop();
  check("at its own address", /^\/app\/work\/spaces\/spc_/.test(path(page)), path(page));
  return { context, page, id };
}

async function sourcesAndUploads({ context, page, id }, base, service) {
  check("a new space has no sources", await shown(page, '[data-page="work-space"]:has-text("No sources yet")'));
  await page.click('button:has-text("Add source")');
  await shown(page, "[data-providers]");
  check("HubSpot is coming soon", await page.isDisabled('[data-provider="hubspot"]'));
  await shot(page, "space-add-light");
  await page.click('[data-provider="drive"]');
  check("Drive without a Google connection asks for it first", await shown(page, '[data-connect-first="google"]:has-text("Quarn AI needs your Google account to read this.")'));
  await page.click('[data-connect-first] button:has-text("Connect Google")');
  const opened = () => page.evaluate(() => window.__e2eDesktop.calls.filter((c) => c.command === "open_external").map((c) => String(c.args.url)));
  check("connecting opens Google's sign-in in the browser", await eventually(async () => (await opened()).length > 0));
  const [signIn] = await opened();
  check("at the service's sign-in page", /\/v1\/connections\/google\/authorize/.test(signIn ?? ""), signIn);
  // The user signs in in their browser; the "connection" event lets the dialog go on.
  await fetch(signIn);
  check("once connected, the dialog goes on to the Drive field", await shown(page, '[data-source-form="drive"]:has-text("Using your Google connection")'));
  await page.fill('[data-source-form="drive"] textarea', "not a link");
  await page.click('[data-source-form="drive"] button[type=submit]');
  check("a paste that is not a Drive link is refused with the hint", await shown(page, '[data-source-form="drive"] [role="alert"]:has-text("Paste Drive folder links")'));

  await knowledge(service, { syncMs: 1_200 });
  const reads = [];
  page.on("request", (r) => {
    if (r.method() === "GET" && new URL(r.url()).pathname === `/v1/spaces/${id}`) reads.push(Date.now());
  });
  await page.fill('[data-source-form="drive"] textarea', "https://drive.google.com/drive/folders/1AbCdEfGhIjK, 0BxYz_-12345");
  await page.click('[data-source-form="drive"] button[type=submit]');
  check("the Drive source syncs", await shown(page, '[data-source="drive"][data-status="syncing"]:has-text("Syncing")'));
  check("and then reports its documents", await shown(page, '[data-source="drive"][data-status="synced"]:has-text("2 documents")'));
  check("the page read the space again while it synced", reads.length >= 2, String(reads.length));
  const state = await knowledge(service);
  check("the service has the folders as configured", JSON.stringify(state.sources.find((s) => s.provider === "drive")?.config) === JSON.stringify({ folderIds: ["1AbCdEfGhIjK", "0BxYz_-12345"] }), JSON.stringify(state.sources));
  await gone(page, "[data-toast]");
  await checkIdle(context, page, "synced space");

  // Files dropped on the page join the upload queue; the dialog opens with them.
  await drop(page, '[data-page="work-space"] [data-drop]', [
    { name: "parking.md", type: "text/markdown", text: NOTES },
    { name: "setup.exe", type: "application/octet-stream", text: "MZ" },
    { name: "blank.txt", type: "text/plain", text: "" },
  ]);
  await shown(page, "[data-upload-dialog]");
  check("a file of another type is refused by name", await shown(page, '[data-refused]:has-text("setup.exe: Quarn AI can’t read this file type.")'));
  check("an empty file too", await shown(page, '[data-refused]:has-text("blank.txt is empty.")'));
  check("the readable one waits in the queue", (await page.locator("[data-queued]").count()) === 1 && (await page.isVisible('[data-queued="parking.md"]')));
  await drop(page, "[data-upload-dialog] [data-drop]", [{ name: "parking.md", type: "text/markdown", text: NOTES }]);
  await page.setInputFiles("[data-upload-dialog] [data-file-picker]", [{ name: "agenda.txt", mimeType: "text/plain", buffer: Buffer.from(AGENDA) }]);
  check("the same file dropped again is queued once; a picked one joins it", await eventually(async () => (await page.locator("[data-queued]").count()) === 2), String(await page.locator("[data-queued]").count()));
  await shot(page, "space-upload-light");
  await page.click('dialog button:has-text("Upload")');
  check("the uploads say so", await shown(page, ':text("2 files uploaded.")'));
  check("and the uploads source holds them", await shown(page, '[data-source="upload"]:has-text("2 documents")'));
  const uploads = (await knowledge(service)).uploads.filter((u) => u.spaceId === id);
  const sha = (text) => createHash("sha256").update(text).digest("hex");
  check("the service holds the same bytes, each once", uploads.length === 2 && uploads[0].sha256 === sha(NOTES) && uploads[1].sha256 === sha(AGENDA), JSON.stringify(uploads));

  await gone(page, "dialog[open]");
  await page.selectOption("[data-add-member] select >> nth=0", { label: "Grace Hopper" });
  await page.selectOption("[data-add-member] select >> nth=1", "editor");
  await page.click('[data-add-member] button:has-text("Add")');
  check("a member added shows with their role", await shown(page, '[data-member="Grace Hopper"]'));
  const research = (await knowledge(service)).spaces.find((s) => s.id === id);
  check("the service saved the whole list with the new editor", research?.members.some((m) => m.principalType === "person" && m.role === "editor") && research.members.length === 2, JSON.stringify(research?.members));
  await shot(page, "space-detail-light");
  await checkAxe(page, "the space page");

  // A Notion source's change updates: the review waits for Notion's request, then confirms it.
  await control(service, "firstrun", { connect: { id: "notion" } });
  await page.click('button:has-text("Add source")');
  await page.click('[data-provider="notion"]');
  await page.fill('[data-source-form="notion"] textarea', "https://www.notion.so/acme/Team-wiki-0123456789abcdef0123456789abcdef");
  await page.click('[data-source-form="notion"] button[type=submit]');
  await shown(page, '[data-source="notion"][data-status="synced"]');
  await page.click('[data-source="notion"] button:has-text("Set up updates")');
  check("the review waits for Notion's request", await shown(page, '[data-notion-hook="off"]:has-text("Waiting for Notion’s request")'));
  const notion = (await knowledge(service)).sources.find((x) => x.provider === "notion");
  const { token } = await knowledge(service, { notion: { sourceId: notion.id } });
  check("a request that arrives shows with its token", await shown(page, `[data-hook-request="${token}"]`));
  await shot(page, "space-notion-light");
  await page.click(`[data-hook-request="${token}"] button:has-text("Confirm")`);
  check("confirming turns the updates on", await shown(page, '[data-notion-hook="on"]:has-text("Updates are on")'));
  await page.keyboard.press("Escape");

  // Opening with ?add= goes straight to that provider.
  await page.goto(`${base}/app/work/spaces/${id}?add=slack`);
  check("?add=slack opens the add dialog at Slack", await shown(page, '[data-connect-first="slack"] button:has-text("Connect Slack")'));
  await page.goto(`${base}/app/work/spaces/${id}?add=linear`);
  check("a connection the service does not offer leads to Connections in a new tab", await shown(page, '[data-connect-first="linear"] a[data-open-connections][target="_blank"][href="/app/connections"]'));
  await context.close();
}

async function ask(browser, base, service) {
  const { context, page } = await openConfigured(browser, base, "/app/work/ask?q=Who%20approves%20refunds%3F", service.signedIn);
  check("a question from the address is asked", await shown(page, '[data-turn="done"] [data-answer]'));
  check("once", (await page.locator("[data-turn]").count()) === 1);
  check("the answer cites its sources with numbered marks", await shown(page, '[data-answer-text] a sup[data-cite="1"]') && (await shown(page, '[data-source-n="1"]:has-text("Refund policy"):has-text("Confidential")')));
  check("a document the user cannot open is hinted with its owner", await shown(page, '[data-hint="Salary bands 2026"]:has-text("Grace Hopper")'));
  check("a sure answer has no warning", (await page.locator("[data-unsure]").count()) === 0);
  await page.click('[data-hint] button:has-text("Request access")');
  await page.fill("[data-hint] input", "Moving to Lisbon");
  await page.click('[data-hint] button:has-text("Send request")');
  check("requesting access tells who was asked", await shown(page, '[data-hint]:has-text("Asked Grace Hopper")'));
  check("the service recorded the request", (await control(service, "org", {})).audit.some((e) => e.action === "knowledge.access.request"));

  // While an answer loads, a second Enter sends nothing.
  let release;
  const gate = new Promise((r) => (release = r));
  const answers = [];
  await page.route("**/v1/knowledge/answer", async (route) => {
    answers.push(route.request().postDataJSON().question);
    await gate;
    await route.continue();
  });
  const box = page.locator("#work-ask-input");
  await box.fill("What is the refunds process for laptops in Tokyo?");
  await box.press("Enter");
  await shown(page, '[data-turn="loading"]');
  await box.fill("Where do we park bicycles?");
  await box.press("Enter");
  check("the box keeps the second question", (await box.inputValue()) === "Where do we park bicycles?");
  release();
  check("the first answer arrives", await eventually(async () => (await page.locator('[data-turn="done"]').count()) === 2));
  check("only one question was sent while it loaded", answers.length === 1, JSON.stringify(answers));
  check("an unsure answer with sources warns", await shown(page, '[data-turn="done"] >> nth=1 >> [data-unsure]'));
  await page.unroute("**/v1/knowledge/answer");
  await box.press("Enter");
  check("a question nothing answers is noted as a gap", await shown(page, "[data-gap-note]"));
  await box.fill("line one");
  await box.press("Shift+Enter");
  check("Shift+Enter makes a new line", (await box.inputValue()) === "line one\n");
  await box.fill("");
  await shot(page, "ask-light");

  check("an answer verified before says so and is not saved again", await shown(page, '[data-turn="done"] >> nth=0 >> :text("Verified answer")') && (await page.locator('[data-turn="done"] >> nth=0 >> button:has-text("Already verified")').isDisabled()));
  await page.locator('[data-turn="done"] >> nth=1 >> button:has-text("Save as verified")').click();
  const form = "[data-save-answer]";
  await shown(page, form);
  check("saving offers the first citation's space", await eventually(async () => (await page.locator(`${form} [data-space-picker] option:checked`).textContent()) === "Finance"));
  check("with three months to review by default", await page.isChecked(`${form} input[type=radio][value="90"]`));
  await page.fill(`${form} input >> nth=0`, "");
  await page.click('dialog button:has-text("Save and verify")');
  check("the question is needed", await shown(page, `${form} [role="alert"]:has-text("Enter the question this answers.")`));
  await page.fill(`${form} input >> nth=0`, "How are laptop refunds handled?");
  await page.check(`${form} input[type=radio][value="365"]`);
  await shot(page, "ask-save-light");
  await page.click('dialog button:has-text("Save and verify")');
  check("an owner's answer is verified at once", await shown(page, ':text("Saved and verified in Finance.")'));
  check("and cannot be saved again", await page.locator('[data-turn="done"] >> nth=1 >> button:has-text("Save as verified")').isDisabled());
  // The page behind a closing dialog takes no keys until it has gone.
  await gone(page, "dialog[open]");
  await box.fill("How are laptop refunds handled?");
  await box.press("Enter");
  check("asking it again shows it verified", await shown(page, '[data-turn="done"] >> nth=3 >> :text("Verified answer")'));
  await checkAxe(page, "the ask page");
  await context.close();
}

async function moreShots(browser, base, service) {
  if (!SHOTS) return;
  const spaceId = (await knowledge(service)).spaces.find((s) => s.name === "Research").id;
  for (const [theme, viewport, suffix] of [
    ["dark", { width: 1100, height: 760 }, "dark"],
    ["light", { width: 480, height: 860 }, "narrow-light"],
    ["dark", { width: 480, height: 860 }, "narrow-dark"],
  ]) {
    let { context, page } = await openConfigured(browser, base, "/app/work/spaces", service.signedIn, { theme, viewport });
    await shown(page, "[data-space]");
    await shot(page, `spaces-list-${suffix}`);
    await page.goto(`${base}/app/work/spaces/${spaceId}`);
    await shown(page, '[data-source="upload"]');
    await shot(page, `space-detail-${suffix}`);
    await page.goto(`${base}/app/work/ask?q=${encodeURIComponent("Who approves refunds?")}`);
    await shown(page, "[data-answer]");
    await shot(page, `ask-${suffix}`);
    await context.close();
  }
}

process.exitCode = await runPageTest({
  name: "knowledge",
  page: PAGE,
  mode: "test",
  fallback: true,
  service: true,
  run: async (url, browser, service) => {
    const base = new URL(url).origin;
    service.signedIn = await signedInConfig(service);
    await firstRunSeen(service);
    if (process.env.KNOWLEDGE_ONLY !== "ask") {
      const opened = await spacesList(browser, base, service);
      await sourcesAndUploads(opened, base, service);
    }
    await ask(browser, base, service);
    await moreShots(browser, base, service);
  },
});
