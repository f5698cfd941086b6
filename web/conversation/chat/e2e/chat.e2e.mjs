#!/usr/bin/env node
/* global process, URL, document, Buffer */
// Browser test of the chat page in a browser page (the web host) against the local service: a
// message is sent and its answer streams in; a tool step shows; "Allow once" answers an approval
// after the presence check, and while it waits with live screens watched in a narrow window the
// thread keeps room above the composer; Stop before the first event still reaches the service; messages typed
// while the agent works queue and Ctrl+Enter hands one to the running turn; a dropped stream
// re-attaches without repeating text; a stream that never answers shows the connection-lost text
// and a resend carries the same idempotency key; a chat running elsewhere is followed; a reload
// follows a live run; editing a message rewinds the chat at the service (and an edit whose
// message is gone changes nothing); Try again, Continue after Stop and Fork chat from here call
// their routes; a full chat continues in a new one; on a slowed page, words typed right after a Stop
// stay in the box; the stand-in agent's help lists the README's words. With QUARN_SHOTS=<folder> it saves screenshots,
// light and dark, and the chat at the chat-window sizes (1100, 760 and 480 wide).

import { readFile } from "node:fs/promises";
import { DEMO, SHOTS, THEMES, chatIdle, check, clickBlocker, clickUntil, control, eventually, firstRunSeen, openWebHost, runPageTest, shot, shown, signInByPassword } from "../../../e2e/browser-test.mjs";

const lastAnswer = (page) => page.locator("[data-testid=assistant-row]").last();
const chatId = (page) => new URL(page.url()).searchParams.get("s");
const liveState = (service) => control(service, "live/state");

async function type(page, text, { now = false } = {}) {
  await page.fill("[data-composer] textarea", text);
  await page.press("[data-composer] textarea", now ? "Control+Enter" : "Enter");
}

async function signedIn(browser, base, service, theme = "light") {
  const { context, page } = await openWebHost(browser, service, { theme });
  check(`signed in (${theme})`, await signInByPassword(page, base));
  check("the empty chat shows with the composer", await shown(page, "[data-chat-page] [data-composer]"));
  return { context, page };
}

async function sendAndStream(page, theme) {
  await shot(page, `chat-empty-${theme}`);
  await type(page, "Please use a tool to count these words");
  check("the new chat gets its address", await page.waitForURL((u) => u.searchParams.has("s")).then(() => true, () => false));
  check("the answer streams in and ends", await chatIdle(page));
  const text = await lastAnswer(page).innerText();
  check("the answer has the tool's result", text.includes("Your message has 8 words"), text);
  check("the tool step shows", (await page.locator("[data-testid=assistant-row] :text('count')").count()) > 0 || text.toLowerCase().includes("count"), text);
  await shot(page, `chat-answer-tool-${theme}`);
}

const calls = async (service, key) => (await control(service, "counters"))[key] ?? 0;
const chatsOf = async (service, id) => (await liveState(service)).chats.filter((c) => c.sessionId === id);

/** "Allow once" on the card answers the service, and the run goes on. */
async function approve(page, service, theme) {
  await newChat(page, new URL(page.url()).origin);
  await type(page, "Please approve this command");
  check("the approval card shows", await shown(page, "[data-testid=assistant-row] >> text=Allow once"));
  await shot(page, `chat-approval-${theme}`);
  await roomWithScreens(page, service, theme);
  await control(service, "reset-counters");
  await page.click("[data-testid=assistant-row] >> text=Allow once");
  check("the run goes on after the answer", await chatIdle(page));
  const text = await lastAnswer(page).innerText();
  check("and ran the command", text.includes("Done: the command printed your message."), text);
  check("one answer reached the service", (await calls(service, "POST /u/v1/runs/:id/approval")) === 1, JSON.stringify(await control(service, "counters")));
}

/**
 * With both devices' live screens watched in a narrow window while the approval waits, the thread
 * keeps room above the composer: the card's button can be scrolled to and takes the pointer.
 */
async function roomWithScreens(page, service, theme) {
  const pane = "[data-live-pane]";
  // The run works on both devices: the chat offers their screens only while a device works for it.
  const acting = (running) => control(service, "screens", { acting: { devices: ["dev_studio", "dev_laptop"], sessionId: chatId(page), running } });
  await acting(true);
  check("the waiting run offers its live screens", await shown(page, `${pane}[data-status=ready]`));
  check("closed, so they do not take the place of the approval", (await page.locator(`${pane} figure`).count()) === 0);
  await page.setViewportSize({ width: 480, height: 760 });
  const watching = await clickUntil(page, `${pane} >> text=Watch`, async () => (await page.locator(`${pane} figure img`).count()) === 2);
  check("both screens show in the narrow window", watching);
  const height = await page.evaluate(() => document.querySelector("[data-testid=scroller]")?.clientHeight ?? 0);
  check("the thread keeps room under the screens", height >= 200, `${height} px`);
  const allow = page.locator("[data-testid=assistant-row] >> text=Allow once");
  // A trial click scrolls to the button and asks whether it would take the pointer, without pressing it.
  const blocker = await allow.click({ trial: true, timeout: 15_000 }).then(() => null, clickBlocker);
  check("the card's button is not under the composer", blocker === null, blocker ?? "");
  await shot(page, `chat-approval-screens-narrow-${theme}`);
  await page.setViewportSize({ width: 1100, height: 760 });
  // Hidden again, so that the rest of the chat runs without their frames.
  check("the screens hide again", await clickUntil(page, `${pane} button[aria-pressed=true]`, async () => (await page.locator(`${pane} button[aria-pressed=true]`).count()) === 0));
  await acting(false);
}

async function newChat(page, base) {
  await page.goto(base + "/app");
  await shown(page, "[data-chat-page] [data-composer]");
}

/** Messages typed while the agent works queue; Ctrl+Enter hands one to the running turn. */
async function steers(page, base, service, theme) {
  await newChat(page, base);
  await type(page, "Answer slowly please");
  await shown(page, '[data-chat-page][data-streaming="true"]');
  await page.waitForFunction(() => (document.querySelector("[data-testid=assistant-row]")?.textContent ?? "").includes("slow on purpose"));
  await type(page, "And then say hello");
  check("a message typed while the agent works is queued", await shown(page, '[data-steer="queued"] >> text=Will send when Quarn is done'));
  await shot(page, `chat-queued-steer-${theme}`);
  await type(page, "Also count to three", { now: true });
  check("Ctrl+Enter delivers a steer row into the transcript", await shown(page, "[data-testid=user-row] >> text=Also count to three", 30_000));
  check("the agent read it", await said(page, "You added: “Also count to three”"));
  const id = chatId(page);
  check("after the turn the queued message goes as the next one", await said(page, "You said: And then say hello", 60_000));
  check("the queue is empty again", (await page.locator("[data-steer]").count()) === 0);
  const sent = await chatsOf(service, id);
  check("two messages were sent in the chat", sent.length === 2, JSON.stringify(sent.map((c) => c.body.message)));
}

/** Stop before the first event: queued messages are held, and the stop reaches the service once the run is known. */
async function stopEarly(page, base, service, theme) {
  await newChat(page, base);
  await type(page, "First message here");
  await chatIdle(page);
  await control(service, "reset-counters");
  await control(service, "live/chat", { acceptAfterMs: 1_500 });
  await type(page, "Now answer slowly");
  await type(page, "Then this one");
  check("a message queues while the first event has not come yet", await shown(page, '[data-steer="queued"]'));
  await page.press("[data-composer] textarea", "Escape");
  check("Esc holds it back", await shown(page, '[data-steer="held"] >> text=Not sent. You stopped Quarn.'));
  const stopped = await page.waitForFunction(() => document.querySelectorAll('[data-chat-page][data-streaming="false"]').length === 1, null, { timeout: 30_000 }).then(() => true, () => false);
  check("the turn ends stopped", stopped);
  const deadline = Date.now() + 20_000;
  while (Date.now() < deadline && (await calls(service, "POST /u/v1/runs/:id/stop")) === 0) await page.waitForTimeout(200);
  check("the stop reached the service once the run was known", (await calls(service, "POST /u/v1/runs/:id/stop")) >= 1, JSON.stringify(await control(service, "counters")));
  const st = await liveState(service);
  check("no run goes on in the chat", st.sessions.find((s) => s.id === chatId(page))?.activeRunId === null);
  await shot(page, `chat-stopped-${theme}`);
  await page.click('[data-steer="held"] [data-discard]');
  check("Discard drops the held message", (await page.locator("[data-steer]").count()) === 0);
}

/** A chat stream cut mid-run is re-attached from its last event: no text twice, no second card. */
async function dropped(page, base, service) {
  await newChat(page, base);
  // run.started, 14 deltas and the approval request, then the connection is cut.
  await control(service, "live/chat", { then: "abrupt", upTo: 16 });
  await type(page, "Please approve after a drop");
  check("the card shows after the drop", await shown(page, "[data-testid=assistant-row] >> text=Allow once"));
  await page.waitForTimeout(1_000);
  check("one card, not two", (await page.locator("[data-testid=assistant-row] >> text=Allow once").count()) === 1);
  await page.click("[data-testid=assistant-row] >> text=Allow once");
  check("the re-attached run ends", await chatIdle(page));
  const text = await lastAnswer(page).innerText();
  const times = text.split("I'd like to run a command").length - 1;
  check("the text before the drop shows once", times === 1 && text.includes("Done: the command printed your message."), text);
  check("the page followed the session stream", (await liveState(service)).follows.some((f) => f.sessionId === chatId(page)));
}

/** A stream that closes with no answer says so; Try again sends the same key. */
async function noAnswer(page, base, service) {
  await newChat(page, base);
  await type(page, "First message here");
  await chatIdle(page);
  await control(service, "live/chat", { chunks: [], then: "end" });
  await type(page, "Is anyone there");
  check("the connection-lost text shows", await shown(page, "text=Quarn didn’t answer. The connection closed before a reply came back."));
  await page.click("[data-testid=failure] >> text=Try again");
  check("the resend is answered", await said(page, "You said: Is anyone there"));
  const sent = (await chatsOf(service, chatId(page))).filter((c) => c.body.message === "Is anyone there");
  check("both sends carry the same idempotency key", sent.length === 2 && sent[0].idempotencyKey && sent[0].idempotencyKey === sent[1].idempotencyKey, JSON.stringify(sent.map((c) => c.idempotencyKey)));
}

/** A send into a chat that runs elsewhere, unknown to the page, follows that run. */
async function runActive(page, base, service) {
  await newChat(page, base);
  await type(page, "First message here");
  await chatIdle(page);
  const id = chatId(page);
  // The account socket keeps quiet, so the page learns of the run only from the refused send.
  await control(service, "live/silence", { on: true });
  await control(service, "agent", { sessionId: id, message: "Answer slowly from elsewhere" });
  await type(page, "Are you there");
  await control(service, "live/silence", { on: false });
  check("the page says the chat runs elsewhere", await shown(page, "text=This chat is already running on Quarn cloud. Following it here."));
  check("and follows the running turn", await said(page, "slow on purpose"));
  check("the text goes back into the composer", (await page.inputValue("[data-composer] textarea")) === "Are you there");
  check("the followed turn ends", await chatIdle(page));
}

/** A reload while the answer streams follows the live run without repeating its text. */
async function reload(page, base) {
  await newChat(page, base);
  await type(page, "Answer slowly please");
  await page.waitForFunction(() => (document.querySelector("[data-testid=assistant-row]")?.textContent ?? "").includes("slow on purpose"));
  await page.reload();
  check("after the reload the live run is followed", await shown(page, '[data-chat-page][data-streaming="true"]'));
  check("to its end", await chatIdle(page));
  const text = await lastAnswer(page).innerText();
  check("its text shows once", text.split("slow on purpose").length === 2, text);
}

/** A notification's ?approve= link answers the card through the same routine as a click, then leaves the address. */
async function approveLink(page, base, service) {
  await control(service, "agent", { sessionId: "s_link", email: DEMO.email, message: "Please approve from a link" });
  let request = null;
  for (let i = 0; i < 100 && !request; i++) {
    const s = (await liveState(service)).sessions.find((x) => x.id === "s_link");
    request = s?.events.find((e) => e.event === "approval.request")?.data.request_id ?? null;
    if (!request) await page.waitForTimeout(100);
  }
  check("the run asks for approval", request !== null);
  await control(service, "reset-counters");
  await page.goto(`${base}/app?s=s_link&approve=${encodeURIComponent(request)}&choice=once`);
  check("the linked answer lets the run go on", await said(page, "Done: the command printed your message."));
  check("one answer reached the service", (await calls(service, "POST /u/v1/runs/:id/approval")) === 1);
  check("the link's parameters leave the address", await page.waitForURL((u) => !u.searchParams.has("approve") && !u.searchParams.has("choice")).then(() => true, () => false));
}

/** A new chat opened with ?ws= joins that workspace with its first send; an unknown one says so. */
async function workspaceLink(page, base, service) {
  const { workspace } = await control(service, "workspaces", { email: DEMO.email, create: { name: "Trip plans" } });
  await page.goto(`${base}/app?ws=${encodeURIComponent(workspace.id)}`);
  await shown(page, "[data-chat-page] [data-composer]");
  await type(page, "Hello for the trip");
  await page.waitForURL((u) => u.searchParams.has("s"));
  const chat = new URL(page.url()).searchParams.get("s");
  await chatIdle(page);
  const { sessions } = await control(service, "workspaces", { email: DEMO.email });
  check("the new chat joined the workspace of the address", sessions[chat] === workspace.id, JSON.stringify(sessions));
  await page.goto(`${base}/app?ws=w_gone`);
  await shown(page, "[data-chat-page] [data-composer]");
  await type(page, "Hello for nowhere");
  check("an unknown workspace shows its error", await said(page, "No such workspace"));
  await chatIdle(page);
}

/** Polls a condition of the service until it holds (30 s at most). */
const until = (test) => eventually(test, 30_000);
const storedTexts = async (service, id) => ((await liveState(service)).sessions.find((s) => s.id === id)?.messages ?? []).map((m) => m.content);
const userRow = (page, text) => page.locator("[data-testid=user-row]", { hasText: text });
const said = (page, text, timeout = 30_000) => page.waitForFunction((t) => document.body.innerText.includes(t), text, { timeout }).then(() => true, () => false);

/** A chat of two plain turns, opened in the page. */
async function twoTurns(page, base, first, second) {
  await newChat(page, base);
  await type(page, first);
  await chatIdle(page);
  await type(page, second);
  await said(page, `You said: ${second}`);
  await chatIdle(page);
  return chatId(page);
}

/** The row actions and the edit field as the user meets them. */
async function actionShots(page, base, theme) {
  await twoTurns(page, base, "Where should we go", "Somewhere warm");
  await lastAnswer(page).hover();
  const copy = await lastAnswer(page).locator("button[aria-label=Copy]").boundingBox();
  const answer = await lastAnswer(page).locator("p").first().boundingBox();
  check("the answer's actions sit under its left edge", !!copy && !!answer && Math.abs(copy.x - answer.x) <= 12, JSON.stringify({ copy, answer }));
  await shot(page, `chat-answer-actions-${theme}`);
  await userRow(page, "Somewhere warm").hover();
  await shot(page, `chat-user-actions-${theme}`);
  await userRow(page, "Somewhere warm").locator("[data-action=edit]").click();
  check("the edit field opens with the message", (await page.inputValue("[data-testid=edit-box] textarea")) === "Somewhere warm");
  await shot(page, `chat-edit-${theme}`);
  await page.press("[data-testid=edit-box] textarea", "Escape");
  check("Escape leaves the message as it was", (await page.locator("[data-testid=edit-box]").count()) === 0);
}

/** For the eye only: the chat at the chat-window sizes, with files waiting and a composer menu open. */
async function narrowShots(page, theme) {
  await page.setInputFiles("[data-file-input]", [
    { name: "holiday-photo.png", mimeType: "image/png", buffer: Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==", "base64") },
    { name: "a-very-long-quarterly-report-name-final-v2.pdf", mimeType: "application/pdf", buffer: Buffer.from("%PDF-1.4\n") },
  ]);
  for (const [width, height] of [[1100, 760], [760, 700], [480, 700]]) {
    await page.setViewportSize({ width, height });
    await shot(page, `chat-${width}-${theme}`);
    await page.click("[data-mode-pill]");
    await shot(page, `chat-${width}-mode-menu-${theme}`);
    await page.keyboard.press("Escape");
  }
  await page.setViewportSize({ width: 1100, height: 760 });
}

/** Edit and send again: the service rewinds to the message and the new text is answered. */
async function editResend(page, base, service) {
  const id = await twoTurns(page, base, "First message here", "Second question");
  await control(service, "reset-counters");
  await userRow(page, "Second question").hover();
  await userRow(page, "Second question").locator("[data-action=edit]").click();
  await page.fill("[data-testid=edit-box] textarea", "Changed question");
  await page.press("[data-testid=edit-box] textarea", "Enter");
  check("the new text is answered", await said(page, "You said: Changed question"));
  await chatIdle(page);
  check("the edit rewound the chat at the service", (await calls(service, "POST /u/ambrel-cloud/sessions/:id/rewind")) === 1, JSON.stringify(await control(service, "counters")));
  const stored = await storedTexts(service, id);
  check("the old message and its answer are gone from the history", !stored.some((t) => String(t).includes("Second question")) && stored.includes("Changed question"), JSON.stringify(stored));
  check("and from the page", (await userRow(page, "Second question").count()) === 0);

  // Another device changed the history: the message can no longer be found there.
  await control(service, "force", { method: "GET", path: "/u/api/sessions/:id/messages", status: 200, body: { session_id: id, data: [], pagination: { total: 0, limit: 1000 } } });
  await userRow(page, "Changed question").hover();
  await userRow(page, "Changed question").locator("[data-action=edit]").click();
  await page.fill("[data-testid=edit-box] textarea", "Never sent");
  await page.press("[data-testid=edit-box] textarea", "Enter");
  check("an edit whose message can't be found says so", await shown(page, "text=This message can’t be changed anymore."));
  check("and changes nothing", (await calls(service, "POST /u/ambrel-cloud/sessions/:id/rewind")) === 1 && (await userRow(page, "Never sent").count()) === 0 && (await userRow(page, "Changed question").count()) === 1);
}

/** Presses Stop once the composer offers it; when it does not, says what the composer and the turn showed. */
async function pressStop(page) {
  const offered = await shown(page, "[data-composer] [data-stop]");
  const state = offered
    ? ""
    : JSON.stringify(
        await page.evaluate(() => ({
          look: document.querySelector("[data-composer]")?.dataset.look,
          box: document.querySelector("[data-composer] textarea")?.value,
          streaming: document.querySelector("[data-chat-page]")?.dataset.streaming,
          last: (document.querySelector("[data-testid=assistant-row][data-last]")?.textContent ?? "").slice(-120),
        })),
      );
  check("Stop is offered while the answer runs", offered, state);
  if (offered) await page.click("[data-composer] [data-stop]");
  return offered;
}

/** Try again on the last answer asks its message anew; Stop then Continue picks the turn up. */
async function retryAndContinue(page, base, service) {
  const id = await twoTurns(page, base, "First message here", "Again please");
  await control(service, "reset-counters");
  await lastAnswer(page).hover();
  await lastAnswer(page).locator("[data-action=retry]").click();
  check("Try again rewinds the chat to the message", await until(async () => (await calls(service, "POST /u/ambrel-cloud/sessions/:id/rewind")) === 1));
  check("and the message is answered again", await until(async () => (await chatsOf(service, id)).filter((c) => c.body.message === "Again please").length === 2));
  await chatIdle(page);
  const stored = await storedTexts(service, id);
  check("the message is asked once in the history", stored.filter((t) => t === "Again please").length === 1, JSON.stringify(stored));

  await type(page, "Answer slowly please");
  await page.waitForFunction(() => (document.querySelector("[data-testid=assistant-row][data-last]")?.textContent ?? "").includes("slow on purpose"), null, { timeout: 30_000 });
  if (!(await pressStop(page))) return;
  check("the stopped answer offers Continue", await shown(page, "[data-testid=assistant-row][data-last] [data-action=continue]"));
  await shot(page, "chat-stopped-continue-light");
  await page.click("[data-testid=assistant-row][data-last] [data-action=continue]");
  check("Continue picks the turn up", await said(page, "Picking up where I left off."));
  await chatIdle(page);
  check("through the resume route", (await calls(service, "POST /u/ambrel-cloud/sessions/:id/resume")) === 1);
}

/**
 * On a page slowed four times (as on a loaded machine): a message sent while a slow answer runs
 * queues, Stop holds it back, and words typed at once after the stop stay in the box as the
 * stopped turn settles; they go out when sent, and leave the box once.
 */
async function typedAfterStop(context, page, base, service) {
  const cdp = await context.newCDPSession(page);
  await cdp.send("Emulation.setCPUThrottlingRate", { rate: 4 });
  // The slow answer runs over a minute here, so that a slowed page on a busy machine still finds it running at Stop.
  await control(service, "agent-settings", { slowMs: 1000 });
  await newChat(page, base);
  await type(page, "Answer slowly please");
  await page.waitForFunction(() => (document.querySelector("[data-testid=assistant-row][data-last]")?.textContent ?? "").includes("slow on purpose"), null, { timeout: 30_000 });
  await type(page, "Sent while it works");
  check("the message sent while the answer runs queues", await shown(page, '[data-steer="queued"]'));
  const box = page.locator("[data-composer] textarea");
  check("the box is empty again after that send", (await box.inputValue()) === "");
  if (!(await pressStop(page))) return;
  await box.pressSequentially("Typed right after the stop");
  const seen = new Set();
  await page.waitForFunction(() => document.querySelector('[data-chat-page][data-streaming="false"]'), null, { timeout: 30_000 });
  for (let i = 0; i < 10; i++) {
    seen.add(await box.inputValue());
    await page.waitForTimeout(100);
  }
  check("the words typed after the stop stay while the turn settles", seen.size === 1 && seen.has("Typed right after the stop"), JSON.stringify([...seen]));
  await page.press("[data-composer] textarea", "Enter");
  check("they go out when sent", await shown(page, "[data-testid=user-row] >> text=Typed right after the stop"));
  check("and leave the box", (await box.inputValue()) === "");
  check("the answer comes", await chatIdle(page));
  check("without coming back into the box", (await box.inputValue()) === "");
  await cdp.send("Emulation.setCPUThrottlingRate", { rate: 1 });
  await cdp.detach();
  await control(service, "agent-settings", { slowMs: 250 });
}

/** Fork chat from here: a new chat with the history through that answer, opened with a note. */
async function fork(page, base, service) {
  const from = await twoTurns(page, base, "Fork from this one", "Not in the fork");
  await control(service, "reset-counters");
  const first = page.locator("[data-testid=assistant-row]").first();
  await first.hover();
  await first.locator("[data-action=fork]").click();
  check("the fork opens in a new chat", await page.waitForURL((u) => u.searchParams.get("s") !== null && u.searchParams.get("s") !== from).then(() => true, () => false));
  check("and says so", await shown(page, "text=Forked into a new chat. Continue from here."));
  check("with the history through that answer", await said(page, "You said: Fork from this one"));
  check("and nothing after it", (await userRow(page, "Not in the fork").count()) === 0);
  const counters = await control(service, "counters");
  check("branch and inherit reached the service", counters["POST /u/ambrel-cloud/sessions/:id/branch"] === 1 && counters["PUT /v1/sessions/:id/inherit"] === 1, JSON.stringify(counters));
}

/** A chat too full to go on continues in a new one, which asks the last question with the earlier chat's background. */
async function continueNew(page, base, service) {
  await newChat(page, base);
  await type(page, "Plan my week");
  await chatIdle(page);
  const old = chatId(page);
  await control(service, "agent", { sessionId: old, message: "And the weekend too", paths: ["fail"], failCode: "context_full" });
  const button = "[data-testid=failure] button:has-text('Continue in a new chat')";
  check("a full chat offers to continue in a new one", await shown(page, button));
  await page.click(button);
  check("a new chat opens", await page.waitForURL((u) => u.searchParams.get("s") !== null && u.searchParams.get("s") !== old).then(() => true, () => false));
  check("its question shows under the continued mark", await shown(page, "[data-testid=context-mark] >> text=Continued from an earlier chat"));
  await chatIdle(page);
  const sent = (await chatsOf(service, chatId(page)))[0]?.body.message ?? "";
  check("the message carries the earlier chat and asks the last question", sent.startsWith("[QUARN CONTINUE]") && sent.includes("- Plan my week") && sent.endsWith("And the weekend too"), sent);
  const { all } = await control(service, "chats", { list: true });
  check("the new chat is titled as the continued one", all.some((c) => c.id === chatId(page) && c.title === "Plan my week (continued)"), JSON.stringify(all.map((c) => c.title)));
}

/** The stand-in agent's help lists the words the README's table offers, in its order. */
async function helpWords(page, base) {
  const readme = await readFile(new URL("../../../../README.md", import.meta.url), "utf8");
  const listed = [...readme.matchAll(/^\| `([a-z]+)` \|/gm)].map((m) => m[1]).filter((w) => w !== "help");
  await newChat(page, base);
  await type(page, "help");
  await chatIdle(page);
  const words = await lastAnswer(page).locator("li strong").allInnerTexts();
  check("the help answer lists the README's words", listed.length > 10 && JSON.stringify(words) === JSON.stringify(listed), `${words} / ${listed}`);
}

async function run(base, browser, service) {
  // The slow answer runs some 18 s: the steps that act while it runs (a steer, a reload, a send
  // from elsewhere) need that margin on a loaded machine, where the page shows its first words late.
  await control(service, "agent-settings", { slowMs: 250 });
  // The demo account has answered its first run, which would otherwise ask as a dialog when the composer takes the focus.
  await firstRunSeen(service);
  let light;
  for (const theme of THEMES) {
    const opened = await signedIn(browser, base, service, theme);
    const { page } = opened;
    await sendAndStream(page, theme);
    await approve(page, service, theme);
    await steers(page, base, service, theme);
    await stopEarly(page, base, service, theme);
    await actionShots(page, base, theme);
    if (SHOTS) await narrowShots(page, theme);
    if (theme === "light") light = opened;
    else await opened.context.close();
  }
  // The rest goes on in the light window: each part starts its own chat, no fresh sign-in needed.
  const { context, page } = light;
  await dropped(page, base, service);
  await noAnswer(page, base, service);
  await runActive(page, base, service);
  await reload(page, base);
  await workspaceLink(page, base, service);
  await approveLink(page, base, service);
  await editResend(page, base, service);
  await retryAndContinue(page, base, service);
  await typedAfterStop(context, page, base, service);
  await fork(page, base, service);
  await continueNew(page, base, service);
  await helpWords(page, base);
  await context.close();
}

process.exitCode = await runPageTest({ name: "chat", page: "conversation/chat/e2e/chat.html", spa: true, service: true, run });
