#!/usr/bin/env node
/* global process, URL, window, localStorage, fetch, setTimeout */
// Browser test of the chat's side panel, workspaces and the first run: the real boot of the main
// window (dock.html, with the desktop stand-in) against the local service, in Debian's Chromium.
// A browser step opens the panel on a wide window (not on a narrow one, where Ctrl+. does), the
// agent's tabs arrive over the service's stream, "Done" on a handed-over page releases it and sends
// "Done with the page." once the turn ends, a pinned step stays across a reload without the
// password it typed, the service's automatic move of a chat shows "Added to …" with an Undo that
// moves it back, a suggestion adds a chat, and a new user goes through the first run (interests,
// connect, starters, a starter that connects first and then sends).
// With QUARN_SHOTS=<folder> it saves screenshots of each, light and dark, wide and narrow.

import { SHOTS, THEMES, TOKENS_SECRET, check, control, openConfigured, runPageTest, shot, signedInSecrets, shown, gone } from "../../../e2e/browser-test.mjs";

const WIDE = { width: 1280, height: 800 };
const NARROW = { width: 820, height: 760 };
const DONE_TEXT = "Done with the page.";



/** Polls `read` until `ok` holds of its answer; answers the last one. */
async function until(read, ok, ms = 20_000) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = await read();
    if (ok(last)) return last;
    await new Promise((r) => setTimeout(r, 200));
  }
  return last;
}

const TABS = [
  { id: "t1", title: "Lisbon hotels", url: "https://www.example.com/hotels", active: true, busy: true },
  { id: "t2", title: "Flights", url: "https://flights.example.org/", busy: false },
];

async function liveTabs(browser, base, service, secrets, theme) {
  const config = { apiUrl: service.apiUrl, edgeUrl: service.edgeUrl, secrets };
  await control(service, "browser", { tabs: [] });
  const { context, page } = await openConfigured(browser, base, "/app/e2e-chat?s=chat-live&streaming=1", config, { theme, viewport: WIDE });
  check(`(${theme}) a browser step opens the side panel on a wide window`, await shown(page, '[data-dock] [data-dock-active="browser"]'));
  await control(service, "browser", { tabs: TABS });
  check(`(${theme}) the agent's tabs arrive over the stream`, (await shown(page, '[data-live-tab="t1"]')) && (await shown(page, '[data-live-tab="t2"]')));
  const asked = await until(
    () => control(service, "browser", {}),
    (a) => a.asked.some((tabs) => tabs?.length === 1 && tabs[0] === "t1"),
  );
  check(`(${theme}) the stream asks for the tab in front`, asked.asked.some((tabs) => tabs?.length === 1 && tabs[0] === "t1"), JSON.stringify(asked.asked));
  await shot(page, `dock-live-tabs-${theme}`);

  await control(service, "browser", { tabs: [{ ...TABS[0], busy: false, handoff: { message: "Please sign in to finish the booking." } }, TABS[1]] });
  check(`(${theme}) a handed-over page shows Done`, await shown(page, '[data-live-tab="t1"][data-state="handoff"] [data-done-tab="t1"]'));
  await shot(page, `dock-handoff-${theme}`);

  if (theme === "light") {
    await page.click('[data-done-tab="t1"]');
    const released = await until(() => control(service, "browser", {}), (a) => a.actions.some((x) => x.op === "release" && x.tab === "t1"));
    check("Done releases the tab", released.actions.some((x) => x.op === "release" && x.tab === "t1"));
    check("during a turn, the message waits for it to end", await shown(page, '[data-live-tabs] [role="status"]'));
    await page.waitForTimeout(500);
    check("and nothing was sent yet", (await sentTexts(service, secrets, "chat-live")).length === 0);
    // The turn ends: the chat page reports the chat without streaming.
    await page.evaluate(() => window.__e2eDock.emit("notice-open", "/app/e2e-chat?s=chat-live"));
    const texts = await until(() => sentTexts(service, secrets, "chat-live"), (t) => t.includes(DONE_TEXT));
    check(`then "${DONE_TEXT}" is sent`, texts.includes(DONE_TEXT), JSON.stringify(texts));

    await page.click('[data-live-tab="t2"] button[aria-label="Dismiss"]');
    const closed = await until(() => control(service, "browser", {}), (a) => a.actions.some((x) => x.op === "close" && x.tab === "t2"));
    check("dismissing an idle tab closes it", closed.actions.some((x) => x.op === "close" && x.tab === "t2") && (await gone(page, '[data-live-tab="t2"]')));
  }
  await context.close();
}

/** The user messages of a chat, as the service keeps them. */
async function sentTexts(service, secrets, chatId) {
  const { accessToken } = JSON.parse(secrets[TOKENS_SECRET]);
  const res = await fetch(`${service.edgeUrl}/u/api/sessions/${chatId}/messages`, { headers: { authorization: `Bearer ${accessToken}` } });
  if (!res.ok) return [];
  const body = await res.json();
  const list = Array.isArray(body) ? body : (body.data ?? body.messages ?? body.items ?? []);
  return list.filter((m) => m.role === "user").map((m) => m.content);
}

async function narrowAndToggle(browser, base, service, secrets, theme) {
  const config = { apiUrl: service.apiUrl, edgeUrl: service.edgeUrl, secrets };
  await control(service, "browser", { tabs: TABS });
  const { context, page } = await openConfigured(browser, base, "/app/e2e-chat?s=chat-narrow&streaming=1", config, { theme, viewport: NARROW });
  await shown(page, '[data-page="e2e-chat"]');
  await page.waitForTimeout(800);
  check(`(${theme}) on a narrow window a browser step leaves the panel closed`, (await page.$("[data-dock]")) === null);
  await page.keyboard.press("Control+.");
  check(`(${theme}) Ctrl+. opens it`, await shown(page, '[data-dock] [data-live-tab="t1"]'));
  await shot(page, `dock-narrow-${theme}`);
  await page.keyboard.press("Control+.");
  check(`(${theme}) and closes it`, await gone(page, "[data-dock]"));
  await context.close();
}

async function pinnedAcrossReload(browser, base, service, secrets) {
  const config = { apiUrl: service.apiUrl, edgeUrl: service.edgeUrl, secrets };
  await control(service, "browser", { tabs: [] });
  const { context, page } = await openConfigured(browser, base, "/app/e2e-chat?s=chat-pin", config, { viewport: WIDE });
  await shown(page, '[data-page="e2e-chat"]');
  await page.click("[data-pin-password]");
  check("pinning a step shows it in the panel", await shown(page, '[data-dock-panel="tool:c-pass"][data-pinned]'));
  const stored = await until(
    () => page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith("ferolt:workspace:")).map((k) => localStorage.getItem(k)).join("")),
    (text) => text.includes("c-pass"),
  );
  check("the pinned step is kept in local storage", stored.includes("c-pass"));
  check("without the password it typed", !stored.includes("hunter2-secret") && stored.includes("••••••••"));
  await page.reload();
  check("after a reload the pinned step is still there, the panel open", await shown(page, '[data-dock] [data-dock-panel="tool:c-pass"]'));
  await shot(page, "dock-pinned-light");
  await page.click('[data-dock-panel="tool:c-pass"] button[aria-label="Close"]');
  check("closing the last section closes the panel", await gone(page, "[data-dock]"));
  await context.close();
}

async function workspaces(browser, base, service, secrets, theme) {
  const config = { apiUrl: service.apiUrl, edgeUrl: service.edgeUrl, secrets };
  const chat = `chat-ws-${theme}`;
  const { workspace: jobs } = await control(service, "workspaces", { create: { name: `Job hunt ${theme}`, emoji: "💼" } });
  const { workspace: trip } = await control(service, "workspaces", { create: { name: `Lisbon trip ${theme}`, emoji: "✈️", color: "#2f7cf6" } });
  const { context, page } = await openConfigured(browser, base, `/app/e2e-chat?s=${chat}`, config, { theme, viewport: WIDE });
  await shown(page, '[data-page="e2e-chat"]');
  // Give the live connection a moment to open before the service moves the chat.
  await page.waitForTimeout(1_500);

  await control(service, "workspaces", { suggest: { sessionId: chat, workspaceId: trip.id, name: trip.name } });
  check(`(${theme}) a suggestion asks to add the chat, the name in bold`, await shown(page, `[data-workspace-suggestion="existing"] b:text("${trip.name}")`));
  const bar = await page.textContent("[data-workspace-suggestion]");
  check(`(${theme}) in the catalogue's words`, bar?.includes(`This looks like part of ${trip.name}. Add it?`), bar ?? "");
  await shot(page, `workspace-suggestion-${theme}`);
  await page.click('[data-workspace-suggestion] button:has-text("Not now")');
  check(`(${theme}) Not now hides it`, await gone(page, "[data-workspace-suggestion]"));

  await control(service, "workspaces", { assign: { sessionId: chat, workspaceId: jobs.id } });
  check(`(${theme}) the service's move shows "Added to …" with Undo`, await shown(page, `[data-toast]:has-text("Added to ${jobs.name}") button:has-text("Undo")`));
  await shot(page, `workspace-auto-assign-${theme}`);
  await page.click(`[data-toast]:has-text("Added to ${jobs.name}") button:has-text("Undo")`);
  const after = await until(() => control(service, "workspaces", {}), (a) => !(chat in a.sessions));
  check(`(${theme}) Undo moves the chat back out`, !(chat in after.sessions), JSON.stringify(after.sessions));
  await page.waitForTimeout(800);
  check(`(${theme}) the user's own move shows no toast of its own`, (await page.$$(`[data-toast]:has-text("Added to ${jobs.name}")`)).length <= 1);

  await control(service, "workspaces", { suggest: { sessionId: chat, workspaceId: trip.id, name: trip.name } });
  await shown(page, "[data-workspace-suggestion]");
  await page.click('[data-workspace-suggestion] button:has-text("Add")');
  const added = await until(() => control(service, "workspaces", {}), (a) => a.sessions[chat] === trip.id);
  check(`(${theme}) Add puts the chat into the workspace`, added.sessions[chat] === trip.id);
  check(`(${theme}) and says so`, await shown(page, `[data-toast]:has-text("Added to ${trip.name}")`));

  // A new workspace that takes this chat; the service's limit is said in the catalogue's words.
  await page.click("[data-new-workspace]");
  await shown(page, "dialog[open] [data-workspace-dialog]");
  check(`(${theme}) the dialog says the chat moves into it`, (await page.textContent("dialog[open]"))?.includes("This chat moves into it."));
  const create = 'dialog[open] button:has-text("Create workspace")';
  check(`(${theme}) Create waits for a name`, await page.isDisabled(create));
  await page.fill("dialog[open] [data-workspace-dialog] input", `  Quantum physics ${theme}  `);
  await page.click('dialog[open] button:has-text("Learning")');
  await shot(page, `workspace-dialog-${theme}`);
  await control(service, "force", { method: "POST", path: "/v1/workspaces", status: 409, code: "limit", message: "Too many" });
  await page.click(create);
  check(`(${theme}) the limit is explained`, await shown(page, 'dialog[open] [role="alert"]:has-text("You have reached the limit of 200 workspaces.")'));
  await page.click(create);
  check(`(${theme}) then it is made, the dialog closes`, await gone(page, "dialog[open] [data-workspace-dialog]"));
  const made = await control(service, "workspaces", {});
  const quantum = made.workspaces.find((w) => w.name === `Quantum physics ${theme}`);
  check(`(${theme}) trimmed, of its kind, with this chat`, quantum?.kind === "learning" && quantum.emoji === "📚" && made.sessions[chat] === quantum.id, JSON.stringify(quantum));
  await context.close();
}

async function firstRun(browser, base, service, secrets, theme, viewport, size) {
  const config = { apiUrl: service.apiUrl, edgeUrl: service.edgeUrl, secrets };
  // Each run starts without the Google account, so its starters offer to connect it.
  await control(service, "firstrun", { settings: { onboarding: { seenAt: null, interests: [] } }, disconnect: "google" });
  const { context, page } = await openConfigured(browser, base, "/app/e2e-chat?chats=0", config, { theme, viewport });
  check(`(${theme}, ${size}) a new user meets the first run`, await shown(page, '[data-first-run="interests"]:has-text("Hi, I\'m Quarn")'));
  await shot(page, `firstrun-interests-${theme}-${size}`);
  await page.click('[data-interest="email"]');
  await page.click('[data-interest="school"]');
  check(`(${theme}, ${size}) choosing school asks the role`, await shown(page, '[data-school-role]:has-text("I\'m a teacher")'));
  await shot(page, `firstrun-school-${theme}-${size}`);
  await page.click('button:has-text("Continue")');
  check(`(${theme}, ${size}) then offers the connections that fit`, (await shown(page, '[data-first-run="connect"] [data-connection="google"]')) && (await page.$('[data-connection="github"]')) === null);

  const full = theme === "light" && size === "wide";
  if (full) {
    const before = (await page.evaluate(() => window.__e2eDock.opened.length)) ?? 0;
    await page.click('[data-connection="google"] button:has-text("Connect")');
    const url = await until(() => page.evaluate((n) => window.__e2eDock.opened[n] ?? null, before), (u) => u !== null);
    check("Connect opens the service's sign-in page", typeof url === "string" && url.includes("/v1/connections/google/authorize"), String(url));
    check("while it signs in, the row offers the sign-in page again", await shown(page, '[data-connection="google"]:has-text("Connecting…") a:has-text("Open sign-in page")'));
    // The user signs in there.
    await fetch(url);
    check("once signed in, the row says so", await shown(page, '[data-connection="google"]:has-text("Connected as ada@example.com")'));
    check("with the word of the connection", await shown(page, '[data-toast]:has-text("Google connected as ada@example.com")'));
  }
  await shot(page, `firstrun-connect-${theme}-${size}`);
  await page.click('[data-first-run="connect"] button:has-text("Done")');
  check(`(${theme}, ${size}) finishing shows the starters`, await shown(page, '[data-empty-chat="starters"] [data-starter]'));
  const saved = await control(service, "firstrun", {});
  check(`(${theme}, ${size}) and saves the answer`, typeof saved.settings.onboarding.seenAt === "string" && saved.settings.onboarding.interests.join() === "email,school", JSON.stringify(saved.settings.onboarding));
  await page.mouse.move(5, 5);
  await page.waitForTimeout(300);
  await shot(page, `firstrun-starters-${theme}-${size}`);

  if (full) {
    await page.click('[data-starter="research"]');
    const sent = await until(() => page.evaluate(() => window.__e2eDock.chat), (c) => c.length > 0);
    check("a starter sends its text", sent[0]?.action === "send" && sent[0].text.startsWith("Compare the three"), JSON.stringify(sent));

    // A starter that needs a connection: it connects first, then sends.
    await control(service, "firstrun", { disconnect: "google" });
    await page.reload();
    await shown(page, '[data-starter="calendar"]');
    check("a starter that needs a connection says so", (await page.textContent('[data-starter="calendar"]'))?.includes("Connect Google"));
    const before = await page.evaluate(() => window.__e2eDock.opened.length);
    await page.click('[data-starter="calendar"]');
    const url = await until(() => page.evaluate((n) => window.__e2eDock.opened[n] ?? null, before), (u) => u !== null);
    check("picking it starts the connection", typeof url === "string" && url.includes("/v1/connections/google/authorize"), String(url));
    check("and it shows Connecting…", await shown(page, '[data-starter="calendar"]:has-text("Connecting…")'));
    check("with the sign-in page to open again", await shown(page, "[data-open-sign-in]"));
    await shot(page, "firstrun-starter-connecting-light-wide");
    await fetch(url);
    const after = await until(() => page.evaluate(() => window.__e2eDock.chat), (c) => c.some((x) => x.text.startsWith("Look at my calendar")));
    check("once connected, its text is sent", after.some((x) => x.action === "send" && x.text.startsWith("Look at my calendar")), JSON.stringify(after));

    await page.reload();
    await shown(page, "[data-starter]");
    check("an answered first run is not shown again", (await page.$("[data-first-run]")) === null);
  }
  await context.close();
}

process.exitCode = await runPageTest({
  name: "dock",
  page: "conversation/dock/e2e/dock.html",
  mode: "test",
  fallback: true,
  service: true,
  run: async (url, browser, service) => {
    const base = new URL(url).origin;
    const secrets = await signedInSecrets(service);
    for (const theme of THEMES) {
      await liveTabs(browser, base, service, secrets, theme);
      await narrowAndToggle(browser, base, service, secrets, theme);
      await workspaces(browser, base, service, secrets, theme);
      await firstRun(browser, base, service, secrets, theme, WIDE, "wide");
      if (SHOTS) await firstRun(browser, base, service, secrets, theme, { width: 600, height: 800 }, "narrow");
    }
    await pinnedAcrossReload(browser, base, service, secrets);
  },
});
