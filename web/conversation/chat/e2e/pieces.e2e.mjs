#!/usr/bin/env node
/* global process, URL, document, window, Buffer, fetch */
// Browser test of what the chat's rows do in the chat page as the app mounts it (the real boot of
// the main window with the desktop stand-in: frame, router, app root and the chat page) against
// the local service: an attached image shows its thumbnail and opens in the shared file preview,
// another file opens there with its text and download; the file changes card of a turn undoes
// and redoes the agent's edit at the service; an approval's result stays after its run ends; the
// chat's answer timer counts a card down and answers it; a finished answer offers its follow-up
// question (Tab fills it in); a Quick Ask question (or a chat link's) arrives while the chat page
// is open; a payment proposed for the open chat shows in it and is approved from its card; a new
// chat opened from a workspace shows it and its chip takes the chat out; the side panel left open
// with the chat's browser section opens again after a reload; a browser step of an address
// without a scheme opens its details; "Notify me when done" reaches the service while a run goes
// on; a command the agent left running shows and Stop ends it; a new user's first run keeps away from a page a deep link opened, comes up as a dialog when
// the composer takes the focus first, and an "attach" starter opens the file picker; the devices
// pill connects a paired computer to the chat.
// With QUARN_SHOTS=<folder> it saves screenshots of them, light and dark.

import { THEMES, TOKENS_SECRET, chatIdle, check, control, eventually, firstRunSeen, openConfigured, runPageTest, shot, shown, signedInConfig, signedUpConfig, virtualAuthenticator } from "../../../e2e/browser-test.mjs";

const PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAFElEQVR4nGP4H8Dwn6Hi/38GGAMAUgYJiX3dn2QAAAAASUVORK5CYII=", "base64");

const chatId = (page) => new URL(page.url()).searchParams.get("s");

async function type(page, text) {
  await page.fill("[data-composer] textarea", text);
  await page.press("[data-composer] textarea", "Enter");
}

async function newChat(page, base) {
  await page.goto(base + "/app");
  await shown(page, "[data-chat-page] [data-composer]");
}

/** An image shows as its thumbnail (also after a reload, from the service) and opens; another file opens with its download. */
async function attachments(page, base, theme) {
  await newChat(page, base);
  await page.setInputFiles("[data-file-input]", [
    { name: "holiday.png", mimeType: "image/png", buffer: PNG },
    { name: "notes.txt", mimeType: "text/plain", buffer: Buffer.from("Buy milk\n") },
  ]);
  await page.waitForFunction(() => !document.querySelector("[data-composer] [data-send]")?.hasAttribute("disabled"));
  await type(page, "Here are my files");
  await chatIdle(page);
  const thumb = "[data-testid=user-row] [data-attachment] img";
  check("the sent image shows as a thumbnail", await shown(page, thumb));
  await page.reload();
  await chatIdle(page);
  check("after a reload the thumbnail comes from the service", await page.waitForFunction((s) => (document.querySelector(s)?.naturalWidth ?? 0) > 0, thumb, { timeout: 30_000 }).then(() => true, () => false));
  check("the other file is a chip", (await page.locator("[data-testid=user-row] [data-attachment]:has-text('notes.txt')").count()) === 1);
  await shot(page, `pieces-attachments-${theme}`);
  await page.click(thumb);
  check("the image opens whole in the file preview", await page.waitForFunction(() => (document.querySelector("[data-preview] [data-preview-body=image] img")?.naturalWidth ?? 0) > 0, null, { timeout: 30_000 }).then(() => true, () => false));
  check("with the message's other file next to it", await shown(page, "[data-preview-counter] >> text=1 of 2"));
  await shot(page, `pieces-image-open-${theme}`);
  await page.keyboard.press("Escape");
  await page.waitForSelector("[data-preview]", { state: "detached" });
  await page.click("[data-testid=user-row] [data-attachment]:has-text('notes.txt')");
  check("the file opens with its text and its download", (await shown(page, "[data-preview-body=text] >> text=Buy milk")) && (await shown(page, "[data-preview] [data-preview-download]")));
  await page.keyboard.press("Escape");
  await page.waitForSelector("[data-preview]", { state: "detached" });
}

/** The file changes card of a turn undoes the agent's edit at the service, and redoes it. */
async function fileChanges(page, base, service, theme) {
  await newChat(page, base);
  await type(page, "Fix the failing test");
  await chatIdle(page);
  const id = chatId(page);
  const file = { path: "src/sum.ts", status: "modified", added: 2, removed: 1, diff: "@@ -1 +1,2 @@\n-return a - b;\n+// fixed\n+return a + b;\n" };
  await control(service, "changes", { sessionId: id, changes: [{ id: "c1", userText: "Fix the failing test", files: [file] }] });
  await page.reload();
  const card = "[data-testid=assistant-row] [data-testid=file-changes]";
  check("the turn shows the files it changed", await shown(page, `${card} >> text=1 file changed`));
  await page.click(`${card} button[aria-expanded]`);
  await page.click(`${card} >> text=src/sum.ts`);
  check("a file's diff opens on demand", await shown(page, `${card} >> text=return a + b;`));
  await shot(page, `pieces-changes-${theme}`);
  await page.click(`${card} button:has-text("Undo")`);
  const state = async () => (await control(service, "changes", { sessionId: id })).changes[0]?.state;
  check("Undo reaches the service", await until(async () => (await state()) === "undone"));
  check("and the card says the change is undone", await shown(page, `${card} >> text=Undone`));
  await page.click(`${card} button:has-text("Redo")`);
  check("Redo puts it back", await until(async () => (await state()) === "applied"));
}

/** An approval's result stays on its card after the run ends. */
async function approvalSurvives(page, base) {
  await newChat(page, base);
  await type(page, "Please approve this command");
  check("the approval card shows", await shown(page, "[data-testid=assistant-row] >> text=Allow once"));
  await page.click("[data-testid=assistant-row] >> text=Allow once");
  await chatIdle(page);
  await page.waitForTimeout(3_000);
  check("its result stays after the run's end", (await page.locator("[data-testid=assistant-row] >> text=Allowed once").count()) === 1);
}

/** With the chat's answer timer switched on, a card counts down and the service answers it when time runs out. */
async function answerTimer(page, base, service, theme) {
  await control(service, "answer-timer", { seconds: 6, holdMs: 1_000 });
  await newChat(page, base);
  await type(page, "Hello there");
  await chatIdle(page);
  const id = chatId(page);
  await page.click("[data-chat-options]");
  const setting = "[data-answer-timer] input[type=checkbox]";
  check("the chat's options offer the answer timer", await shown(page, `[data-answer-timer] >> text=Answer for me after 6 s`));
  await page.click(setting);
  check("switching it on reaches the service", await until(async () => (await control(service, "answer-timer", {})).chats[id] === true));
  await page.keyboard.press("Escape");
  await control(service, "agent", { sessionId: id, message: "Run this for me", paths: ["approval"] });
  check("the card shows its countdown", await shown(page, "[data-timer-badge] >> text=/(Allowing in|Paused while you read · )\\d+ s/"));
  await shot(page, `pieces-timer-${theme}`);
  check("and the timer answers it", await shown(page, "[data-testid=assistant-row] >> text=/Approved automatically after \\d+ s/", 40_000));
  await chatIdle(page);
}

/** A Quick Ask question sent while the chat page is open arrives and is sent; a chat link's question fills the box. */
async function quickAsk(page, base) {
  await newChat(page, base);
  await type(page, "First things first");
  await chatIdle(page);
  const suggested = "Tell me more about “First things first”";
  check("the answer's follow-up suggestion is the box's placeholder", await page.waitForFunction((s) => document.querySelector("[data-composer] textarea")?.placeholder === s, suggested, { timeout: 30_000 }).then(() => true, () => false));
  await page.focus("[data-composer] textarea");
  await page.keyboard.press("Tab");
  check("and Tab fills it in", (await page.inputValue("[data-composer] textarea")) === suggested);
  await page.fill("[data-composer] textarea", "");
  const before = chatId(page);
  await page.evaluate(() => window.__e2eDesktop.emit("quick-ask", { text: "What is on today?" }));
  check("a Quick Ask question is sent in a new chat", await page.waitForURL((u) => u.searchParams.get("s") !== null && u.searchParams.get("s") !== before).then(() => true, () => false));
  check("and answered there", await shown(page, "[data-testid=assistant-row] >> text=You said: What is on today?"));
  await chatIdle(page);
  await page.evaluate(() => window.__e2eDesktop.emit("deep-link", "quarn://chat?q=Draft%20a%20note"));
  check("a chat link's question fills the box, unsent", await page.waitForFunction(() => document.querySelector("[data-composer] textarea")?.value === "Draft a note", null, { timeout: 30_000 }).then(() => true, () => false));
  await page.fill("[data-composer] textarea", "");
}

/** A payment the agent proposes for the open chat shows in it (not in the banner) and is approved from its card. */
async function payment(page, base, service, theme) {
  await newChat(page, base);
  await type(page, "Order me a coffee");
  await chatIdle(page);
  await control(service, "payment-card", { brand: "visa", number: "4242424242424242", expMonth: 3, expYear: 2029 });
  const paid = await control(service, "payment-propose", { sessionId: chatId(page), merchant: { name: "Blue Bottle Coffee", domain: "bluebottlecoffee.com" }, amountMinor: 4200 });
  const card = `[data-chat-page] [data-payment="${paid.id}"]`;
  check("the proposed payment shows in its chat", await shown(page, `${card}[data-state=proposed]`));
  check("and not in the banner", (await page.locator('[data-banner="payments"]:has-text("Blue Bottle")').count()) === 0);
  await shot(page, `pieces-payment-${theme}`);
  // The passkey made in the first pass stays with that pass's authenticator: approving is checked once.
  if (theme !== THEMES[0]) return;
  await page.click(`${card} [data-approve]`);
  if (await shown(page, "[data-create-passkey]", 10_000)) await page.click("[data-create-passkey]");
  check("approved from its card, it is paid", await shown(page, `${card}[data-state=succeeded]`, 60_000));
}

/** A new chat opened from a workspace shows the workspace it joins; its chip takes it out again. */
async function workspaceChip(page, base, service, theme) {
  const { workspace } = await control(service, "workspaces", { create: { name: `Trip plans ${theme}` } });
  await page.goto(`${base}/app?ws=${encodeURIComponent(workspace.id)}`);
  check("a new chat shows the workspace it will join", await shown(page, `[data-chat-header] [data-workspace-chip="${workspace.id}"][data-pending] >> text=In Trip plans ${theme}`));
  await type(page, "Plan the trip");
  await chatIdle(page);
  const id = chatId(page);
  check("once made, the chat is in it", await shown(page, `[data-chat-header] [data-workspace-chip="${workspace.id}"]:not([data-pending])`));
  await shot(page, `pieces-workspace-${theme}`);
  await page.click("[data-chat-header] [data-workspace-chip]");
  await page.click("[role=menuitem] >> text=Remove from workspace");
  check("Remove from workspace takes it out", await until(async () => !(await control(service, "workspaces", {})).sessions[id]));
  check("and the chip goes", await page.waitForSelector("[data-chat-header] [data-workspace-chip]", { state: "detached" }).then(() => true, () => false));
}

/** The side panel left open with the chat's browser section opens again after a reload (where a column fits beside the chat). */
async function sidePanel(page, base, service) {
  const size = page.viewportSize();
  await page.setViewportSize({ width: 1280, height: 800 });
  await control(service, "browser", { tabs: [{ id: "t1", title: "Example", url: "https://example.com", active: true }] });
  await newChat(page, base);
  await type(page, "Look at the page");
  await chatIdle(page);
  check("the agent's browser brings in its section", await shown(page, "[data-chat-header] [data-dock-toggle]"));
  await page.click("[data-chat-header] [data-dock-toggle]");
  check("the panel opens on the browser", await shown(page, '[data-dock] [data-dock-panel="browser"]'));
  await page.waitForTimeout(600);
  await page.reload();
  check("after a reload it is open again", await shown(page, '[data-dock] [data-dock-panel="browser"]'));
  await control(service, "browser", { tabs: [] });
  if (size) await page.setViewportSize(size);
}

/** A browser step whose address has no scheme opens its details (the page's host), and the chat stays. */
async function browserStep(page, base) {
  await newChat(page, base);
  await type(page, "Open the website please");
  await chatIdle(page);
  await page.click("[data-testid=assistant-row] [data-testid=tool-group] button[aria-expanded=false]");
  check("a browser step of example.com opens its details", await shown(page, "[data-testid=tool-group] [data-step-page] >> text=example.com"));
  check("and the chat stays", (await page.locator("[data-chat-page] [data-composer]").count()) === 1);
}

/** While a run goes on, the chat's options offer "Notify me when done", which reaches the service. */
async function notifyWhenDone(page, base, service) {
  await newChat(page, base);
  await type(page, "Answer slowly please");
  await shown(page, '[data-chat-page][data-streaming="true"]');
  await page.waitForURL((u) => u.searchParams.get("s") !== null);
  const id = chatId(page);
  await page.click("[data-chat-options]");
  await page.click("[data-notify-when-done=off]");
  check("Notify me when done reaches the service", await until(async () => Object.values((await control(service, "notify", {})).watched).some((chats) => chats.includes(id))));
  check("and the page says so", await shown(page, "text=I’ll let you know when this chat is done."));
  check("it then offers to take it back", await shown(page, "[data-notify-when-done=on]"));
  await page.keyboard.press("Escape");
  await page.click("[data-composer] [data-stop]");
  await chatIdle(page);
}

/** Commands the agent left running show above the composer; Stop ends one at the service. */
async function background(page, base, service) {
  await newChat(page, base);
  await type(page, "Start the server");
  await chatIdle(page);
  const id = chatId(page);
  await control(service, "background", { sessionId: id, running: [{ id: `bg-${id}`, command: "npm run dev" }], finished: [{ id: `bg0-${id}`, command: "make test", exitCode: 2 }] });
  await page.reload();
  check("a command left running shows with Stop", await shown(page, `[data-background-process="bg-${id}"] >> text=npm run dev`));
  check("a finished one says how it ended", await shown(page, `[data-background-finished="bg0-${id}"] >> text=Failed (exit 2)`));
  await page.click(`[data-background-process="bg-${id}"] [data-background-stop]`);
  check("Stop ends it at the service", await shown(page, `[data-background-finished="bg-${id}"] >> text=Stopped by you`));
  check("and nothing runs any more", await shown(page, "[data-background] >> text=2 finished in background"));
}

/** A new account signed in from outside the page, for the desktop stand-in's secrets. */
async function newAccount(service, email) {
  return signedUpConfig(service, { email, password: "a long enough password", name: "New User" });
}

/**
 * A new user's first run: not on a page a deep link opened; as a dialog when the composer takes
 * the focus first; then the starters, where an "attach" starter opens the file picker.
 */
async function firstRun(browser, base, service, theme) {
  await control(service, "firstrun", { starters: [{ key: "summarize" }] });
  const { context, page } = await openConfigured(browser, base, "/app/tasks", await newAccount(service, `newcomer-${theme}@example.com`), { theme });
  await shown(page, "[data-frame=app] [data-page]");
  await page.evaluate(() => window.__e2eDesktop.emit("deep-link", "quarn://chat"));
  check("a chat opened by a deep link shows the starters, not the first run", await shown(page, "[data-chat-page] [data-empty-chat=starters]"));
  await page.reload();
  check("opened plainly, a new user's chat asks the first run", await shown(page, "[data-chat-page] [data-first-run=interests]"));
  await page.click("[data-composer] textarea");
  check("typing first brings it up as a dialog", await shown(page, "dialog [data-first-run-dialog] [data-first-run=interests]"));
  await shot(page, `pieces-first-run-dialog-${theme}`);
  await page.click("dialog [data-first-run-dialog] >> text=Skip");
  check("skipping it shows the starters", await shown(page, "[data-chat-page] [data-starter=summarize]"));
  await page.click("[data-starter=summarize]");
  check("an attach starter fills the box and opens the file picker", await until(async () => (await page.inputValue("[data-composer] textarea")).startsWith("Summarize") && (await page.evaluate(() => window.__e2eDesktop.calls.some((c) => c.command === "pick_files")))));
  await control(service, "firstrun", { starters: null });
  await context.close();
}

/** Pairs a computer with the account as the stand-in helper's login does, and brings it online. */
async function pairComputer(service, signedIn, name) {
  const post = async (path, body, token) => {
    const res = await fetch(`${service.apiUrl}${path}`, { method: "POST", headers: { "content-type": "application/json", ...(token ? { authorization: `Bearer ${token}` } : {}) }, body: JSON.stringify(body) });
    if (!res.ok) throw new Error(`${path}: ${res.status}`);
    return res.json();
  };
  const token = JSON.parse(signedIn.secrets[TOKENS_SECRET]).accessToken;
  const { code } = await post("/v1/nodes/pair/start", { name, os: "linux" });
  const { deviceId } = await post("/v1/nodes/pair/approve", { code }, token);
  await control(service, "device-presence", { deviceId, online: true });
  const selection = async (chat) => (await fetch(`${service.edgeUrl}/u/ambrel-cloud/sessions/${chat}/devices`, { headers: { authorization: `Bearer ${token}` } })).json();
  return { deviceId, selection };
}

/** The devices pill connects the paired computer to the chat (and to a new chat with its first message). */
async function devicesPill(page, base, service, signedIn, theme) {
  const box = await pairComputer(service, signedIn, `Build box ${theme}`);
  await newChat(page, base);
  await page.click("[data-chat-header] [data-devices-pill]");
  await page.click(`[data-device-row="${box.deviceId}"] [role^=menuitem]`);
  await page.keyboard.press("Escape");
  await type(page, "Hello computer");
  await chatIdle(page);
  const made = chatId(page);
  check("a computer chosen before the first message is the new chat's default", await until(async () => (await box.selection(made)).defaultDeviceId === box.deviceId));
  await newChat(page, base);
  await type(page, "Another chat");
  await chatIdle(page);
  const id = chatId(page);
  await page.click("[data-chat-header] [data-devices-pill]");
  check("the pill lists the computer, online", await shown(page, `[data-device-row="${box.deviceId}"] >> text=Online`));
  await shot(page, `pieces-devices-${theme}`);
  await page.click(`[data-device-row="${box.deviceId}"] >> text=Connect Build box ${theme}`);
  check("Connect connects it to the chat at the service", await until(async () => (await box.selection(id)).devices.some((d) => d.deviceId === box.deviceId)));
  await page.keyboard.press("Escape");
  check("and the header shows its chip, online", await shown(page, `[data-chat-header] [data-device-chip="${box.deviceId}"][data-online]`));
}

const until = (test) => eventually(test, 30_000);

process.exitCode = await runPageTest({
  name: "chat-pieces",
  page: "app/e2e/frame.html",
  mode: "test",
  fallback: true,
  service: true,
  run: async (url, browser, service) => {
    // WebAuthn (a payment's approval) needs a host name for its relying party, not an address.
    const base = new URL(url).origin.replace("127.0.0.1", "localhost");
    const signedIn = await signedInConfig(service);
    // The demo account has answered its first run (a new account's is checked on its own below).
    await firstRunSeen(service);
    for (const theme of THEMES) {
      const { context, page } = await openConfigured(browser, base, "/app", signedIn, { theme });
      await virtualAuthenticator(context, page);
      check(`the chat page opens (${theme})`, await shown(page, "[data-chat-page] [data-composer]"));
      await attachments(page, base, theme);
      await fileChanges(page, base, service, theme);
      await approvalSurvives(page, base);
      await answerTimer(page, base, service, theme);
      await quickAsk(page, base);
      await payment(page, base, service, theme);
      await workspaceChip(page, base, service, theme);
      await sidePanel(page, base, service);
      await browserStep(page, base);
      await notifyWhenDone(page, base, service);
      await background(page, base, service);
      await devicesPill(page, base, service, signedIn, theme);
      await context.close();
      await firstRun(browser, base, service, theme);
    }
  },
});
