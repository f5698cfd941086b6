#!/usr/bin/env node
/* global process, URL, document, localStorage, NodeFilter, innerWidth */
// Browser suite of the app in other languages, as it boots in a browser page against the local
// service: German chosen through the language select in Settings, then the settings page, a chat
// with an approval card, the chat list, the calendar week, the tasks page and the sign-in page
// read for any English the catalogues would have translated; a chat and the calendar week in
// Japanese, Russian, Arabic and Hebrew read the same way; right-to-left layout in Arabic and
// Hebrew (the chat list on the right, Send on the left, a reply mixing Arabic with a file name and
// a number in reading order, the week running right to left, the side panel opening from the
// left); Thai lines breaking between words. With QUARN_SHOTS=<folder> it also saves each page in several languages, light and dark,
// 1,100 and 480 px wide.

import { escapeRegExp, flatten, readLocale } from "../../scripts/check-messages.mjs";
import { SHOTS, THEMES, chatIdle, check, control, eventually, firstRunSeen, openWebHost, runPageTest, shot, shown, signInByPassword } from "../../e2e/browser-test.mjs";

const WIDE = { width: 1100, height: 760 };
const NARROW = { width: 480, height: 760 };
const WEEK = "2027-03-15";
const COMPOSER = "[data-composer] textarea";
// Texts of the service's data that happen to equal an English message: the default to-do list's
// name is the account's own (it can be renamed), not the app's.
const DATA = new Set(["Tasks"]);

// ---- what English would leave behind ---------------------------------------------------------

/** Every text of a locale's catalogue as the app reads it, by key (a list's texts by index). */
function catalogue(code) {
  const texts = new Map();
  for (const [key, value] of flatten(readLocale(code).tree).leaves) {
    if (typeof value === "string") texts.set(key, value);
    else if (Array.isArray(value)) value.forEach((text, i) => texts.set(`${key}.${i}`, text));
  }
  return texts;
}

/**
 * The English texts a page in `code` must not show: those the locale translates otherwise, as
 * exact texts, and those with simple arguments as patterns. A text the locale itself uses
 * somewhere ("Name" in German, say) is left out, and so are plurals and tagged texts, which
 * reach the page in pieces.
 */
function englishOf(code) {
  const en = catalogue("en");
  const own = catalogue(code);
  const ownTexts = new Set(own.values());
  const texts = new Set();
  const patterns = [];
  for (const [key, text] of en) {
    const theirs = own.get(key);
    if (theirs === undefined || theirs === text || ownTexts.has(text) || DATA.has(text) || /[<']/.test(text)) continue;
    if (!text.includes("{")) {
      if (/\p{L}{3}/u.test(text)) texts.add(text.replace(/\s+/g, " ").trim());
      continue;
    }
    // Only simple arguments ({name}, {n, number}); a plural or select nests braces.
    if (/\{[^{}]*\{/.test(text)) continue;
    const parts = text.split(/\{[^{}]*\}/);
    if ((parts.join(" ").match(/\p{L}{2,}/gu) ?? []).length < 2) continue;
    patterns.push(`^${parts.map((p) => escapeRegExp(p.replace(/\s+/g, " "))).join(".+")}$`);
  }
  // A pattern one of the locale's own texts fits ("Download {what}" and "Download anfordern") says nothing.
  const fits = (p) => {
    const re = new RegExp(p, "u");
    return [...ownTexts].some((t) => re.test(t));
  };
  return { texts: [...texts], patterns: patterns.filter((p) => !fits(p)) };
}

/** The visible English texts of the page outside the agent's own words. */
function englishShown(page, english) {
  return page.evaluate(({ texts, patterns }) => {
    const set = new Set(texts);
    const res = patterns.map((p) => new RegExp(p, "u"));
    const found = new Set();
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const text = n.textContent.replace(/\s+/g, " ").trim();
      const el = n.parentElement;
      if (text.length < 3 || !el || el.closest("[data-md-block], script, style, noscript")) continue;
      if (!el.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true })) continue;
      if (!set.has(text) && !res.some((r) => r.test(text))) continue;
      // Where it stands, for the failure's message.
      const marks = [];
      for (let e = el; e && marks.length < 3; e = e.parentElement) {
        const data = [...e.attributes].filter((a) => a.name.startsWith("data-")).map((a) => a.name.slice(5));
        if (data.length) marks.push(`${e.tagName.toLowerCase()}[${data.join(",")}]`);
      }
      found.add(`${text} (in ${marks.join(" < ") || el.tagName.toLowerCase()})`);
    }
    return [...found];
  }, english);
}

async function noEnglish(page, english, what) {
  const left = await englishShown(page, english);
  check(`${what}: no English left`, left.length === 0, left.slice(0, 12).map((t) => `“${t}”`).join(", "));
}

// ---- the app's pages -------------------------------------------------------------------------

/** A signed-in page of the app in `code` (the stored choice, as a window after a reload has it). */
async function openIn(browser, base, service, code, { theme = "light", viewport = WIDE, signIn = true } = {}) {
  const { context, page } = await openWebHost(browser, service, { theme, viewport });
  await context.addInitScript((c) => {
    if (!localStorage.getItem("quarn:locale")) localStorage.setItem("quarn:locale", c);
  }, code);
  if (signIn) check(`signed in (${code}, ${theme}, ${viewport.width} px)`, await signInByPassword(page, base));
  return { context, page };
}

/** The stored choice changed, as another window's choice would be; the next page load follows it. */
async function switchTo(page, code, viewport = WIDE) {
  await page.setViewportSize(viewport);
  await page.evaluate((c) => localStorage.setItem("quarn:locale", c), code);
}

const langIs = (page, code) => page.waitForFunction((c) => document.documentElement.lang === c, code).then(() => true, () => false);
const settingsReady = (page) => shown(page, '[data-page="settings"] [data-nav]');
const calendarReady = (page) => shown(page, '[data-page="calendar"][data-state="ready"]');

/** A new chat asking for approval, with its card drawn. */
async function approvalChat(page, base) {
  await page.goto(base + "/app");
  await page.waitForSelector(COMPOSER);
  await page.fill(COMPOSER, "Please approve this command");
  await page.press(COMPOSER, "Enter");
  return shown(page, "[data-testid=approval-card]");
}

async function answerApproval(page) {
  await page.click("[data-testid=approval-card] button >> nth=0");
  return chatIdle(page);
}

/** The chat list in view: beside the chat when wide, in its overlay when narrow. */
async function chatList(page) {
  if (await page.locator("[data-chat-header] [data-sidebar-toggle]").isVisible()) await page.click("[data-chat-header] [data-sidebar-toggle]");
  return shown(page, "[data-chat-list] li[data-chat-row]");
}

async function seedWeek(service) {
  const at = (day, h) => new Date(`${day}T${String(h).padStart(2, "0")}:00:00`).toISOString();
  await control(service, "time", {
    reset: true,
    event: [
      { title: "Standup", start: at(WEEK, 9), end: at(WEEK, 10), recurrence: ["RRULE:FREQ=DAILY;COUNT=5"] },
      { title: "Dentist", start: at("2027-03-17", 14), end: at("2027-03-17", 15) },
    ],
    todo: [{ title: "Send the report" }],
  });
}

// ---- German, chosen through the select -----------------------------------------------------------

async function german(page, base, english) {
  await page.goto(base + "/app/settings#appearance");
  await page.waitForSelector("[data-language]");
  await page.selectOption("[data-language]", "de");
  check("choosing Deutsch turns the page German", await langIs(page, "de"));
  await settingsReady(page);
  await noEnglish(page, english, "German settings (appearance)");
  for (const section of ["account", "approvals", "notifications"]) {
    await page.click(`[data-nav="${section}"]`);
    await shown(page, `[data-page="settings"][data-section="${section}"]`);
    await noEnglish(page, english, `German settings (${section})`);
  }

  check("a chat asks for approval", await approvalChat(page, base));
  await noEnglish(page, english, "a German chat with an approval card");
  check("the approval answered", await answerApproval(page));
  await noEnglish(page, english, "the German chat after the answer");
  await chatList(page);
  await noEnglish(page, english, "the German chat list");

  await page.goto(base + `/app/calendar?view=week&date=${WEEK}`);
  await calendarReady(page);
  await noEnglish(page, english, "the German calendar week");
  await page.goto(base + "/app/tasks");
  await shown(page, '[data-page="tasks"]');
  await noEnglish(page, english, "the German tasks page");
}

/** A window that kept the German choice and is not signed in: the sign-in page in German. */
async function germanSignIn(browser, base, service, english) {
  const { context, page } = await openIn(browser, base, service, "de", { signIn: false });
  await page.goto(base + "/signin");
  await page.waitForSelector("#auth-email");
  check("the sign-in page of a window that chose German is German", await langIs(page, "de"));
  await noEnglish(page, english, "the German sign-in page");
  await context.close();
}

// ---- other scripts, with the stored choice -----------------------------------------------------

/** A chat with an approval card and the calendar week in `code`, with no English left. */
async function chatAndCalendar(page, base, code) {
  const english = englishOf(code);
  await switchTo(page, code);
  check(`${code}: a chat asks for approval`, await approvalChat(page, base));
  await noEnglish(page, english, `${code}: a chat with an approval card`);
  await page.goto(base + `/app/calendar?view=week&date=${WEEK}`);
  await calendarReady(page);
  await noEnglish(page, english, `${code}: the calendar week`);
}

// ---- right to left -----------------------------------------------------------------------------

const box = (page, selector) => page.locator(selector).first().boundingBox();
const centre = (b) => b.x + b.width / 2;

async function arabic(page, base, service) {
  await switchTo(page, "ar");
  await page.goto(base + "/app");
  await page.waitForSelector(COMPOSER);
  check("Arabic sets the page right to left", await page.evaluate(() => document.documentElement.dir === "rtl"));
  const list = await box(page, 'aside[data-panel="chats"]');
  check("the chat list sits on the right", list !== null && centre(list) > (await page.evaluate(() => innerWidth)) / 2, JSON.stringify(list));
  await page.fill(COMPOSER, "مرحبا");
  const send = await box(page, "[data-composer] [data-send]");
  const input = await box(page, COMPOSER);
  check("the composer's Send button is on the left", send !== null && input !== null && centre(send) < centre(input), JSON.stringify({ send, input }));
  await page.press(COMPOSER, "Enter");
  await page.waitForURL((u) => u.searchParams.has("s"));
  await chatIdle(page);

  // The agent answers in Arabic, naming a file and a count: each keeps its place in the sentence.
  const sessionId = new URL(page.url()).searchParams.get("s");
  // Paced, so that the page follows the run before its words come.
  await control(service, "agent-settings", { paceMs: 500 });
  const reply = ["أرسلت الملف report-2027.pdf ", "وفيه 42 صفحة"];
  await control(service, "agent", { sessionId, message: "ملف", events: reply.map((delta) => ({ event: "assistant.delta", data: { delta } })) });
  const block = page.locator(`[data-md-block]:has-text("report-2027.pdf")`).last();
  const whole = () => page.waitForFunction(() => [...document.querySelectorAll("[data-md-block]")].some((b) => b.textContent.includes("صفحة")) && !document.querySelector("[data-partial], [data-revealing]")).then(() => true, () => false);
  check("the reply shows", await whole());
  await control(service, "agent-settings", { paceMs: 0 });
  const order = await block.evaluate((el, words) => {
    const place = (word) => {
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        const i = n.textContent.indexOf(word);
        if (i < 0) continue;
        const range = document.createRange();
        range.setStart(n, i);
        range.setEnd(n, i + word.length);
        const r = range.getBoundingClientRect();
        return { left: r.left, right: r.right };
      }
      return null;
    };
    return { rtl: el.querySelector("p")?.matches(":dir(rtl)") ?? false, ...Object.fromEntries(words.map((w) => [w, place(w)])) };
  }, ["أرسلت", "report", ".pdf", "42", "صفحة"]);
  const ok =
    order.rtl &&
    order["أرسلت"].left > order.report.right &&
    order.report.right <= order[".pdf"].left && // the file name reads left to right inside
    order.report.left > order["42"].right &&
    order["42"].left > order["صفحة"].right;
  check("a reply mixing Arabic with a file name and a number keeps their order", ok, JSON.stringify(order));

  await page.goto(base + `/app/calendar?view=week&date=${WEEK}`);
  await calendarReady(page);
  await shown(page, "[data-columns] > [data-day]");
  const first = await page.locator("[data-columns] > [data-day]").first().boundingBox();
  const last = await page.locator("[data-columns] > [data-day]").last().boundingBox();
  check("the calendar week runs right to left", first !== null && last !== null && first.x > last.x, JSON.stringify({ first, last }));
}

async function hebrew(page, base) {
  // Wide enough for the side panel beside the chat.
  await switchTo(page, "he", { width: 1440, height: 860 });
  check("a chat asks for approval", await approvalChat(page, base));
  check("Hebrew sets the page right to left", await page.evaluate(() => document.documentElement.dir === "rtl"));
  await page.click("[data-dock-toggle]");
  const dock = await eventually(async () => (await box(page, "[data-dock]"))?.width > 0, 30_000);
  const panel = await box(page, "[data-dock]");
  check("the side panel opens on the left", dock && centre(panel) < (await page.evaluate(() => innerWidth)) / 2, JSON.stringify(panel));
}

// ---- Thai, written without spaces ----------------------------------------------------------------

/**
 * Where the lines of the page's wrapped Thai paragraphs break, against the word boundaries of
 * Intl.Segmenter: every break must fall between two words.
 */
async function thai(page, base) {
  await switchTo(page, "th", NARROW);
  const found = [];
  for (const where of ["files", "settings#appearance"]) {
    await page.goto(base + `/app/${where}`);
    await shown(page, '[data-page] p, [data-page] span');
    await page.waitForTimeout(300);
    found.push(
      ...(await page.evaluate(() => {
        const out = [];
        const words = new Intl.Segmenter("th", { granularity: "word" });
        for (const el of document.querySelectorAll("[data-page] p, [data-page] span")) {
          const node = el.firstChild;
          if (el.childNodes.length !== 1 || node?.nodeType !== 3 || !/[\u0E00-\u0E7F]{12}/.test(node.textContent) || !el.checkVisibility()) continue;
          const text = node.textContent;
          const bounds = new Set([...words.segment(text)].map((s) => s.index));
          const range = document.createRange();
          let top = null;
          const breaks = [];
          for (let i = 0; i < text.length; i++) {
            range.setStart(node, i);
            range.setEnd(node, i + 1);
            const r = range.getClientRects()[0];
            if (!r || r.width === 0) continue;
            if (top !== null && r.top > top + 2) breaks.push(i);
            top = r.top;
          }
          if (breaks.length) out.push({ text, wrong: breaks.filter((i) => !bounds.has(i) && !/\s/.test(text[i - 1])) });
        }
        return out;
      })),
    );
  }
  check("Thai paragraphs wrap somewhere on a narrow window", found.length > 0);
  const wrong = found.filter((f) => f.wrong.length);
  check("and every line ends between two words", wrong.length === 0, JSON.stringify(wrong.slice(0, 3)));
}

// ---- screenshots -------------------------------------------------------------------------------

// The checks run in two halves ("ltr": German, Japanese, Russian; "rtl": Arabic, Hebrew, Thai),
// each a suite of its own, or whole when no half is named.
const PART = process.argv[2] ?? "all";

// QUARN_LANGS=de,ar takes fewer.
const SHOT_LOCALES = process.env.QUARN_LANGS?.split(",") ?? ["de", "ja", "ko", "zh-TW", "ar", "he", "th"];

async function tour(browser, base, service, code, theme, viewport) {
  const name = (page) => `lang-${code}-${page}-${theme}-${viewport.width}`;
  const { context, page } = await openIn(browser, base, service, code, { theme, viewport, signIn: false });
  await page.goto(base + "/signin");
  await page.waitForSelector("#auth-email");
  await shot(page, name("signin"));
  check(`signed in (${code}, ${theme}, ${viewport.width} px)`, await signInByPassword(page, base));
  await approvalChat(page, base);
  await shot(page, name("chat-approval"));
  await chatList(page);
  await shot(page, name("chat-list"));
  await page.goto(base + `/app/calendar?view=week&date=${WEEK}`);
  await calendarReady(page);
  await shot(page, name("calendar-week"));
  for (const where of ["tasks", "files"]) {
    await page.goto(base + `/app/${where}`);
    await shown(page, `[data-page="${where}"]`);
    await shot(page, name(where));
  }
  await page.goto(base + "/app/settings#appearance");
  await settingsReady(page);
  await shot(page, name("settings"));
  await context.close();
}

async function run(url, browser, service) {
  const base = new URL(url).origin;
  await firstRunSeen(service);
  await seedWeek(service);
  const germanEnglish = PART === "rtl" ? null : englishOf("de");
  // One window signed in once: each language is the stored choice the next page load takes up.
  const { context, page } = await openWebHost(browser, service, { viewport: WIDE });
  check("signed in", await signInByPassword(page, base));
  if (PART !== "rtl") {
    await german(page, base, germanEnglish);
    for (const code of ["ja", "ru"]) await chatAndCalendar(page, base, code);
  }
  if (PART !== "ltr") {
    for (const code of ["ar", "he"]) await chatAndCalendar(page, base, code);
    await arabic(page, base, service);
    await hebrew(page, base);
    await thai(page, base);
  }
  await context.close();
  if (PART !== "rtl") await germanSignIn(browser, base, service, germanEnglish);
  if (SHOTS) for (const code of SHOT_LOCALES) for (const theme of THEMES) for (const viewport of [WIDE, NARROW]) await tour(browser, base, service, code, theme, viewport);
}

// Screenshots of seven languages take far longer than the checks.
process.exitCode = await runPageTest({ name: `languages${PART === "all" ? "" : `-${PART}`}`, page: "conversation/chat/e2e/chat.html", spa: true, service: true, run, ...(SHOTS ? { limitMs: 3_600_000 } : {}) });
