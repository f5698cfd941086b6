#!/usr/bin/env node
/* global process, window, document, console, localStorage, DataTransfer, File, KeyboardEvent, CompositionEvent, ClipboardEvent, DragEvent, Buffer */
// Browser test of the composer: the test page (composer.html) holds the composer in a drop zone
// over the local service, recording `send` and `stop`. Enter, Shift+Enter and input-method
// composition; 25 files keeping 20 with a toast; a chunked upload that resumes after a 409 and a
// failed upload retried; drafts kept over a reload and gone after 31 days; a large paste through
// the coding paste store; ordered approval-mode picks; dictation through an injected speech
// recognition; a Quick Ask text sent once; stop and its keys while a turn runs; the drop overlay.
// With QUARN_SHOTS=<folder> it saves the composer's states, light and dark.

import { createHash } from "node:crypto";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { THEMES, check, control, eventually, runPageTest, shot, shown } from "./browser-test.mjs";

const CHAT = "s_composer";
const BOX = "[data-composer] textarea";
const DAY = 86_400_000;

const sentTexts = (page) => page.evaluate(() => window.composerPage.sent.map((s) => s.text));
const toastText = (page) => page.evaluate(() => [...document.querySelectorAll("[data-toast]")].map((t) => t.textContent).join(" | "));
const fileState = async (service) => (await control(service, "state")).files;

// `prepare` runs on the new page before it loads (e.g. to add init scripts of its own).
async function open(context, url, theme, query = "", prepare = async () => {}) {
  const page = await context.newPage();
  page.on("pageerror", (err) => console.log(`page error: ${err.message}`));
  await prepare(page);
  await page.goto(`${url}&theme=${theme}${query}`);
  await page.waitForSelector(BOX, { timeout: 20_000 });
  return page;
}

async function keys(page, theme) {
  await shot(page, `composer-empty-${theme}`);
  await page.click(BOX);
  await page.keyboard.type("hello there");
  await shot(page, `composer-text-${theme}`);
  await page.keyboard.press("Enter");
  check(`Enter sends (${theme})`, (await sentTexts(page)).at(-1) === "hello there" && (await page.inputValue(BOX)) === "");

  await page.keyboard.type("first line");
  await page.keyboard.press("Shift+Enter");
  await page.keyboard.type("second line");
  check(`Shift+Enter starts a new line (${theme})`, (await page.inputValue(BOX)) === "first line\nsecond line" && (await sentTexts(page)).length === 1);
  await page.fill(BOX, "");

  // An input method composing a word: its Enter confirms the word and sends nothing.
  await page.fill(BOX, "日本");
  const composedEnter = () =>
    page.evaluate(() => {
      const box = document.querySelector("[data-composer] textarea");
      box.dispatchEvent(new CompositionEvent("compositionstart", { bubbles: true, data: "" }));
      box.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", code: "Enter", keyCode: 229, isComposing: true, bubbles: true, cancelable: true }));
      box.dispatchEvent(new CompositionEvent("compositionend", { bubbles: true, data: "日本" }));
    });
  await composedEnter();
  await page.waitForTimeout(200);
  check(`Enter while composing does not send (${theme})`, (await sentTexts(page)).length === 1 && (await page.inputValue(BOX)) === "日本");
  await page.keyboard.press("Enter");
  check(`Enter after the composition sends (${theme})`, (await sentTexts(page)).at(-1) === "日本");
  await page.waitForTimeout(1_300);
}

async function whileStreaming(page, theme) {
  await page.evaluate(() => window.composerPage.setStreaming(true));
  check(`a running turn shows stop and the key hint (${theme})`, (await shown(page, "[data-stop]")) && (await shown(page, "[data-key-hint]")));
  await shot(page, `composer-streaming-${theme}`);
  await page.click(BOX);
  await page.keyboard.type("steer this");
  check(`typing while a turn runs shows send (${theme})`, await shown(page, "[data-send]"));
  await page.keyboard.press("Control+Enter");
  const last = await page.evaluate(() => window.composerPage.sent.at(-1));
  check(`Ctrl+Enter sends now (${theme})`, last.text === "steer this" && last.options?.now === true);
  check(`the button keeps its send look for a moment after a send (${theme})`, (await page.$("[data-send]")) !== null);
  check(`then turns into stop (${theme})`, await shown(page, "[data-stop]", 5_000));
  await page.keyboard.press("Escape");
  check(`Esc stops the turn (${theme})`, (await page.evaluate(() => window.composerPage.stops)) >= 1);
}

async function manyFiles(page, service) {
  const files = Array.from({ length: 25 }, (_, i) => ({ name: `note-${i + 1}.txt`, mimeType: "text/plain", buffer: Buffer.from(`note ${i + 1}\n`) }));
  await page.setInputFiles("[data-file-input]", files);
  await page.waitForFunction(() => document.querySelectorAll("[data-attachment]").length === 20);
  check("25 files keep 20", (await page.$$("[data-attachment]")).length === 20);
  check("and a toast says 5 were left out", (await toastText(page)).includes("You can attach up to 20 files to one message; 5 files were left out."), await toastText(page));
  check("all 20 upload", await shown(page, "[data-suggestion]", 30_000));
  const stored = (await fileState(service)).filter((f) => f.sessionId === CHAT && f.name.startsWith("note-"));
  check("the service holds the 20 files of this chat", stored.length === 20, String(stored.length));
  check("attachment prompts fill the box", (await page.click('[data-suggestion="summarize"]'), (await page.inputValue(BOX)) === "Summarize these files."));
  await page.keyboard.press("Enter");
  const last = await page.evaluate(() => window.composerPage.sent.at(-1));
  check("the send carries the 20 uploaded files", last.files.length === 20 && last.files.every((f) => f.id && f.name.startsWith("note-")));
  check("and the chips are gone", (await page.$$("[data-attachment]")).length === 0);
  await page.waitForTimeout(1_300);
}

async function chunkedWithConflict(page, service, theme) {
  await control(service, "settings", { chunkSize: 262_144 });
  await control(service, "reset-counters");
  // Just over 10 MB, where the chip starts counting bytes, and a part chunk at the end.
  const size = 10 * 1_048_576 + 1_000;
  const bytes = Buffer.alloc(size);
  for (let i = 0; i < size; i += 4) bytes.writeUInt32LE((i * 2654435761) >>> 0, i);
  const sha = createHash("sha256").update(bytes).digest("hex");
  // The chip's progress as it changes.
  await page.evaluate(() => {
    window.__seen = [];
    new window.MutationObserver(() => {
      const chip = document.querySelector('[data-attachment="uploading"]');
      const pct = chip ? Number(chip.dataset.progress) : NaN;
      if (!Number.isNaN(pct) && window.__seen.at(-1) !== pct) window.__seen.push(pct);
      if (/ of /.test(chip?.textContent ?? "")) window.__bytesShown = true;
    }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  });
  // Halfway through, the service loses all but the first chunk and says so.
  await control(service, "upload-conflict", { received: 262_144, after: Math.floor(size / 2) });
  // From a file on disk: the browser reads it itself instead of receiving every byte over the
  // debugging protocol.
  const folder = mkdtempSync(join(tmpdir(), "composer-e2e-"));
  writeFileSync(join(folder, "big.bin"), bytes);
  await page.setInputFiles("[data-file-input]", join(folder, "big.bin"));
  await page.waitForFunction(() => window.__seen.some((p) => p >= 20), null, { timeout: 60_000 });
  await shot(page, `composer-uploading-${theme}`);
  check(`the chunked upload finishes after the conflict (${theme})`, await shown(page, '[data-attachment="done"]', 90_000));
  rmSync(folder, { recursive: true, force: true });
  const seen = await page.evaluate(() => window.__seen);
  check(`its progress showed step by step, in bytes for a large file (${theme})`, seen.length >= 3 && seen.some((p) => p > 0 && p < 100) && (await page.evaluate(() => window.__bytesShown === true)), JSON.stringify(seen));
  const stored = (await fileState(service)).find((f) => f.name === "big.bin" && f.size === size);
  check(`the service holds the whole file, intact (${theme})`, stored?.sha256 === sha);
  const puts = (await control(service, "counters"))["PUT /u/ambrel-cloud/files/uploads/:id"] ?? 0;
  check(`chunks were sent again from where the service said (${theme})`, puts > Math.ceil(size / 262_144), String(puts));

  // A failed upload: its chip says so, sending waits, and "Try again" finishes it.
  await control(service, "force", { method: "POST", path: "/u/ambrel-cloud/files", origin: "edge", status: 400, code: "bad_file", message: "The instance refused the file", times: 1 });
  await page.setInputFiles("[data-file-input]", [{ name: "report.pdf", mimeType: "application/pdf", buffer: Buffer.from("%PDF-1.4\n%fake\n") }]);
  check(`a failed upload shows on its chip (${theme})`, await shown(page, '[data-attachment="error"]'));
  check(`and sending waits for it (${theme})`, (await page.$eval("[data-send]", (b) => b.disabled)) && (await page.textContent("[data-hint]")) === "Remove or retry the files that failed");
  await shot(page, `composer-failed-${theme}`);
  await page.click("[data-retry]");
  check(`"Try again" uploads it (${theme})`, await page.waitForFunction(() => !document.querySelector('[data-attachment="error"],[data-attachment="uploading"]')).then(() => true, () => false));
  // One chip at a time: a leaving chip slides the next one along, and a click while it moves can
  // miss it (once, on a loaded run, a chip stayed).
  for (const name of await page.$$eval("[data-attachment]", (chips) => chips.map((c) => c.dataset.name))) {
    await page.click(`[data-attachment][data-name="${name}"] button[aria-label^="Remove"]`);
    await page.waitForSelector(`[data-attachment][data-name="${name}"]`, { state: "detached" });
  }
  await control(service, "settings", { chunkSize: 8_388_608 });
}

async function drafts(context, url) {
  const page = await open(context, url, "light", "&chat=s_draft");
  await page.fill(BOX, "an unsent thought");
  await page.waitForTimeout(600);
  await page.reload();
  await page.waitForSelector(BOX);
  check("a draft survives a reload", (await page.inputValue(BOX)) === "an unsent thought");
  // The same draft as if stored 31 days ago (moving the page's clock would expire its sign-in).
  await page.evaluate((age) => {
    const key = Object.keys(localStorage).find((k) => k.startsWith("ferolt:draft:") && k.endsWith(":s_draft"));
    const draft = JSON.parse(localStorage.getItem(key));
    localStorage.setItem(key, JSON.stringify({ ...draft, at: Date.now() - age }));
  }, 31 * DAY);
  await page.reload();
  await page.waitForSelector(BOX);
  check("a 31-day-old draft is gone", (await page.inputValue(BOX)) === "" && (await page.evaluate(() => localStorage.getItem(Object.keys(localStorage).find((k) => k.endsWith(":s_draft")) ?? "-"))) === null);
  await page.close();
}

async function largePaste(page, service) {
  await page.fill(BOX, "look at this:");
  const text = "a line of a log\n".repeat(401);
  await page.evaluate((pasted) => {
    const data = new DataTransfer();
    data.setData("text/plain", pasted);
    document.querySelector("[data-composer] textarea").dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
  }, text);
  await page.waitForFunction(() => document.querySelector("[data-composer] textarea").value.includes("[Pasted"));
  const value = await page.inputValue(BOX);
  const pastes = (await control(service, "chat-settings", {})).pastes;
  check("a large paste goes through the paste store", pastes.length === 1 && pastes[0].length === text.length, JSON.stringify(pastes));
  check("and its short text is added on a new line", value === `look at this:\n[Pasted 402 lines as ${pastes[0].name}]`, value);
  await page.fill(BOX, "");
}

async function modeMenu(page, service, theme) {
  await control(service, "chat-settings", { reset: true });
  await page.reload();
  await page.waitForSelector('[data-mode-pill="manual"]');
  await page.click("[data-mode-pill]");
  await page.waitForSelector('[role="menu"]');
  await shot(page, `composer-mode-menu-${theme}`);
  if (theme !== "light") return page.keyboard.press("Escape");
  await control(service, "chat-settings", { approvalDelays: [2_000, 0] });
  await page.click('[role="menuitemradio"]:has-text("Auto")');
  check("a pick shows at once, busy", (await shown(page, '[data-mode-pill="auto"][data-busy]', 2_000)));
  await page.click("[data-mode-pill]");
  await page.click('[role="menuitemradio"]:has-text("Ask")');
  await page.waitForTimeout(3_000);
  check("the later pick wins over an earlier one that answers late", (await page.$('[data-mode-pill="manual"]:not([data-busy])')) !== null);
  const modes = (await control(service, "chat-settings", {})).modes;
  check("picking the default clears the chat's own mode", !(CHAT in modes), JSON.stringify(modes));
  await page.click("[data-mode-pill]");
  await page.click('[role="menuitemradio"]:has-text("Smart")');
  await page.waitForSelector('[data-mode-pill="smart"]:not([data-busy])');
  check("another mode is set for the chat", (await control(service, "chat-settings", {})).modes[CHAT] === "smart");
  await page.click("[data-mode-pill]");
  await page.click('[role="menuitem"]:has-text("Use default")');
  await page.waitForSelector('[data-mode-pill="manual"]:not([data-busy])');
  check('"Use default" clears it', !(CHAT in (await control(service, "chat-settings", {})).modes));
}

async function dictation(context, url) {
  const fakeRecognition = (page) =>
    page.addInitScript(() => {
      class FakeRecognition {
        constructor() {
          window.__recognition = this;
          this.onresult = this.onerror = this.onend = null;
        }
        start() {
          window.__recognitionStarted = { continuous: this.continuous, interimResults: this.interimResults, lang: this.lang };
        }
        stop() {
          this.onend?.();
        }
        abort() {
          this.onend?.();
        }
      }
      window.SpeechRecognition = FakeRecognition;
    });
  const page = await open(context, url, "light", "&chat=s_dictate", fakeRecognition);
  await page.fill(BOX, "Remind me");
  await page.click("[data-dictate]");
  const started = await page.evaluate(() => window.__recognitionStarted);
  check("dictation starts the browser's recognition, continuous with interim results", started?.continuous === true && started.interimResults === true && started.lang === "en");
  await page.evaluate(() => window.__recognition.onresult({ resultIndex: 0, results: [[{ transcript: "to call" }]] }));
  await page.evaluate(() => window.__recognition.onresult({ resultIndex: 0, results: [[{ transcript: "to call" }], [{ transcript: " Ada tomorrow" }]] }));
  check("the transcript is added to the text there before", (await page.inputValue(BOX)) === "Remind me to call Ada tomorrow");
  await page.evaluate(() => window.__recognition.onerror({ error: "no-speech" }));
  check("a recognition error says what happened", await page.waitForFunction(() => document.querySelector("[data-toasts]")?.textContent.includes("Didn’t hear anything. Try again.")).then(() => true, () => false));
  await page.close();
}

async function quickAsk(context, url) {
  const nonce = "qa-nonce-0123456789abcdef";
  const query = `&chat=s_quick&q=${encodeURIComponent("What is on my calendar today?")}&send=1&qn=${nonce}`;
  const page = await open(context, url, "light", query, (p) =>
    p.addInitScript((n) => {
      Object.defineProperty(window, "__feroltQuickAsk", { value: Object.freeze({ nonce: n }), configurable: true, writable: false });
    }, nonce),
  );
  await page.waitForFunction(() => window.composerPage?.sent.length > 0, null, { timeout: 10_000 }).catch(() => {});
  check("a Quick Ask text is sent at once", JSON.stringify(await sentTexts(page)) === JSON.stringify(["What is on my calendar today?"]));
  check("and its parameters leave the address", !page.url().includes("qn=") && !page.url().includes("send=1"));
  await page.goto(`${url}&theme=light${query}`);
  await page.waitForSelector(BOX);
  await page.waitForTimeout(500);
  check("the same link opened again only fills the box", (await sentTexts(page)).length === 0 && (await page.inputValue(BOX)) === "What is on my calendar today?");
  await page.close();
}

async function dropOverlay(page, theme) {
  const drag = (type) =>
    page.evaluate((kind) => {
      const data = new DataTransfer();
      data.items.add(new File(["dropped\n"], "dropped.txt", { type: "text/plain" }));
      const target = document.querySelector("[data-log]");
      target.dispatchEvent(new DragEvent(kind, { dataTransfer: data, bubbles: true, cancelable: true }));
    }, type);
  await drag("dragenter");
  check(`a drag with files shows the drop overlay (${theme})`, await shown(page, "[data-drop-overlay]", 3_000));
  await shot(page, `composer-drop-${theme}`);
  await drag("drop");
  check(`dropping adds the file (${theme})`, (await shown(page, '[data-attachment][data-name="dropped.txt"]')) && (await page.$("[data-drop-overlay]")) === null);
  await page.waitForSelector('[data-attachment="done"]');
  await page.click('[data-attachment] button[aria-label^="Remove"]');
}

/**
 * A render that comes in while the browser delivers typed words (WebKitGTK can run an upload's
 * progress event inside the input event; here a drop inside its capture phase) leaves the words
 * in the box and in the draft.
 */
async function renderWhileTyping(page) {
  await page.evaluate(() =>
    document.addEventListener(
      "input",
      () => {
        const data = new DataTransfer();
        data.items.add(new File(["during\n"], "during.txt", { type: "text/plain" }));
        document.querySelector("[data-log]").dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true }));
      },
      { capture: true, once: true },
    ),
  );
  await page.click(BOX);
  await page.keyboard.type("kept words");
  check("words typed while the composer renders for an upload stay in the box", (await page.inputValue(BOX)) === "kept words", await page.inputValue(BOX));
  await page.waitForSelector('[data-attachment="done"][data-name="during.txt"]');
  await page.keyboard.press("Enter");
  check("and are sent whole", await eventually(async () => (await sentTexts(page)).at(-1) === "kept words"), JSON.stringify(await sentTexts(page)));
}

process.exitCode = await runPageTest({
  name: "composer",
  page: "e2e/composer.html",
  service: "query",
  async run(url, browser, service) {
    for (const theme of THEMES) {
      const context = await browser.newContext({ viewport: { width: 900, height: 640 }, colorScheme: theme });
      const page = await open(context, url, theme);
      await keys(page, theme);
      await whileStreaming(page, theme);
      if (theme === "light") await manyFiles(page, service);
      await chunkedWithConflict(page, service, theme);
      await dropOverlay(page, theme);
      if (theme === "light") await renderWhileTyping(page);
      if (theme === "light") await largePaste(page, service);
      await modeMenu(page, service, theme);
      await page.close();
      // Each of these opens its own page (and chat) in the light window.
      if (theme === "light") for (const step of [drafts, dictation, quickAsk]) await step(context, url);
      await context.close();
    }
  },
});
