#!/usr/bin/env node
/* global process, document, window, setInterval, clearInterval, Blob, MediaRecorder, PointerEvent, btoa, URL */
// Browser test of the file viewer in the app as it mounts its pages (the chat page, in a browser
// page against the local service): the file chips of a reply open each kind of body — Markdown,
// a CSV grid, pretty JSON, the first megabyte of a long log, an HTML page whose script never
// runs, a picture in widths, audio and video from their media addresses (and a video's download
// when streaming fails), ZIP listings — and the fallbacks (too large, ZIP64, a deleted file); the
// user's attachments move with the arrows and return focus on Escape; offline waits and loads;
// Open chat and Download work; an idle viewer sends nothing and animates nothing. With
// QUARN_SHOTS=<folder> it saves each body, light and dark, and the viewer 420 px wide.

import { SHOTS, THEMES, check, clickUntil, control, openWebHost, runPageTest, shot, signInByPassword, shown } from "../../../e2e/browser-test.mjs";

const MB = 1_048_576;
const viewer = "dialog[data-preview]";

/** A short WebM made by the page itself (a canvas recorded), as base64. */
function recordVideo(page) {
  return page.evaluate(async () => {
    const canvas = document.createElement("canvas");
    canvas.width = 320;
    canvas.height = 180;
    const g = canvas.getContext("2d");
    const recorder = new MediaRecorder(canvas.captureStream(15), { mimeType: "video/webm" });
    const parts = [];
    recorder.ondataavailable = (e) => parts.push(e.data);
    recorder.start();
    await new Promise((done) => {
      let frame = 0;
      const timer = setInterval(() => {
        g.fillStyle = `hsl(${frame * 15}, 60%, 45%)`;
        g.fillRect(0, 0, 320, 180);
        if (++frame > 24) {
          clearInterval(timer);
          done();
        }
      }, 50);
    });
    const stopped = new Promise((done) => (recorder.onstop = done));
    recorder.stop();
    await stopped;
    const bytes = new Uint8Array(await new Blob(parts).arrayBuffer());
    let text = "";
    for (const b of bytes) text += String.fromCharCode(b);
    return btoa(text);
  });
}

/** Archives the service makes: one with a comment near 64 KB, a ZIP64 one, one of 600 entries. */
const ARCHIVES = [
  { name: "Commented.zip", zip: { count: 3, comment: "c".repeat(65_000) } },
  { name: "Large.zip", zip: { count: 2, zip64: true } },
  { name: "Many.zip", zip: { count: 600 } },
];

/** A chat whose reply links every file and shows the picture, and whose question attaches two. */
async function seed(page, service) {
  const { chats: origin } = await control(service, "chats", { chats: [{ title: "Where the files came from", hoursAgo: 2, messages: ["Make me some files", "Done."] }] });
  const from = origin[0].id;
  const video = await recordVideo(page).catch(() => null);
  const specials = [
    { name: "Huge.md", text: "# Big\n" + "word ".repeat(1_000_000) },
    { name: "Long.log", text: "line of the log, with a few words in it\n".repeat(Math.ceil((1.1 * MB) / 40)) },
    ...ARCHIVES,
    ...(video ? [{ name: "Clip.webm", base64: video, mime: "video/webm" }] : []),
  ];
  const { files } = await control(service, "files", { samples: true, sessionId: from, files: specials });
  const byName = Object.fromEntries(files.map((f) => [f.name, f]));
  const image = byName["Gradient.png"];
  const links = files.map((f) => `- [${f.name}](ambrel-file:${f.id})`).join("\n");
  const reply = `Here are your files.\n\n${links}\n- [Gone.txt](ambrel-file:f_aaaaaaaaaaaaaaaaaaaa)\n\nThe picture:\n\n![Gradient](ambrel-file:${image.id})\n`;
  const attached = ["Budget.csv", "Tone.wav"].map((n) => `- ${n} | /uploads/${n} | ambrel-file:${byName[n].id}`).join("\n");
  const question = `<attachments>\n${attached}\n</attachments>\nWhat do you make of these?`;
  const { chats } = await control(service, "chats", { chats: [{ title: "Files to look at", messages: [question, reply] }] });
  return { chat: chats[0].id, from, byName, hasVideo: Boolean(video) };
}

async function openChip(page, name) {
  await page.click(`[data-testid=assistant-row] button:is([title="Open ${name}"], [aria-label="Open ${name}"])`);
  return shown(page, `${viewer} [data-preview-item]`);
}

async function close(page) {
  await page.keyboard.press("Escape");
  await page.waitForSelector(viewer, { state: "detached" });
}

/** Opens one file from the reply, waits for `selector` inside the viewer, saves a shot, closes. */
async function body(page, name, selector, shotName) {
  await openChip(page, name);
  const ok = await shown(page, `${viewer} ${selector}`);
  if (shotName) await shot(page, shotName);
  return ok;
}

async function bodies(page, service, requests, theme, hasVideo) {
  const t = theme;
  check("Markdown renders as a document", await body(page, "Trip notes.md", "[data-preview-body=markdown] h1:has-text('Trip notes')", `preview-markdown-${t}`));
  check("its table is drawn", (await page.locator(`${viewer} [data-preview-body=markdown] table`).count()) === 1);
  await close(page);

  check("a CSV file shows as a grid, quoted fields whole", await body(page, "Budget.csv", "[data-preview-grid] td:has-text('Market, bakery and shop')", `preview-csv-${t}`));
  check("with doubled quotes read", (await page.locator(`${viewer} td:text-is('Plan "S"')`).count()) === 1);
  await close(page);

  check("JSON is pretty-printed", await body(page, "Settings.json", "[data-preview-lines]", `preview-json-${t}`));
  check("with two spaces", (await page.locator(`${viewer} [data-preview-lines]`).innerText()).includes('\n  "notify": {\n    "chats": true'));
  await close(page);

  requests.length = 0;
  check("a 1.1 MB log shows its first megabyte and says so", await body(page, "Long.log", "[role=note]:has-text('Showing the first 1 MB')", `preview-text-cut-${t}`));
  check("read with one range request", requests.some((r) => r.url.includes("/files/") && r.range === `bytes=0-${MB - 1}`), JSON.stringify(requests));
  await close(page);

  check("a 5 MB Markdown file falls back with Download", await body(page, "Huge.md", "[data-preview-fallback=tooLarge] button:has-text('Download')", `preview-too-large-${t}`));
  await close(page);

  await page.evaluate(() => {
    window.__frameMessages = [];
    window.addEventListener("message", (e) => window.__frameMessages.push(String(e.data)));
  });
  check("an HTML file renders in a frame", await body(page, "Page.html", "iframe[data-preview-body=html]", `preview-html-${t}`));
  const frame = page.frameLocator(`${viewer} iframe[data-preview-body=html]`);
  check("the page is drawn", (await frame.locator("h1").innerText()) === "Hello from an HTML file");
  await page.waitForTimeout(300);
  check("its script never ran", (await frame.locator("#marker").innerText()) === "The script below never runs here.");
  check("nor its event handler", (await page.evaluate(() => window.__frameMessages)).length === 0, JSON.stringify(await page.evaluate(() => window.__frameMessages)));
  check("in an empty sandbox", (await page.getAttribute(`${viewer} iframe`, "sandbox")) === "");
  await close(page);

  check("code shows as its lines", await body(page, "words.py", "[data-preview-lines]:has-text('def count(path: str)')", `preview-code-${t}`));
  await close(page);

  requests.length = 0;
  check("a picture shows sharp", await body(page, "Gradient.png", "[data-preview-body=image] img[data-sharp]", `preview-image-${t}`));
  const widths = requests.filter((r) => r.url.includes("/img?w=")).map((r) => Number(new URL(r.url).searchParams.get("w")));
  check("first 32 px, then a width for the screen", widths[0] === 32 && widths.length >= 2 && widths[1] >= 1024, JSON.stringify(widths));
  await close(page);

  check("a ZIP archive lists its entries", await body(page, "Photos.zip", "[data-preview-body=archive] li:has-text('photos/café.jpg')", `preview-zip-${t}`));
  check("and counts them", (await page.locator(`${viewer} [data-preview-body=archive]`).innerText()).includes("4 items in this archive"));
  await close(page);
  check("one with a comment near 64 KB too", await body(page, "Commented.zip", "li:has-text('notes/note-3.txt')"));
  await close(page);
  check("one of 600 entries shows 500 and says so", await body(page, "Many.zip", ":text('Showing the first items. Download to see everything.')"));
  check("500 rows", (await page.locator(`${viewer} li`).count()) === 500);
  await close(page);
  check("a ZIP64 archive falls back", await body(page, "Large.zip", "[data-preview-fallback=noPreview]"));
  await close(page);

  check("audio plays from its media address", await body(page, "Tone.wav", "[data-preview-body=audio] audio", `preview-audio-${t}`));
  const audio = page.locator(`${viewer} audio`);
  check("the address is the edge's", (await audio.getAttribute("src")).includes("/u/edge/media/"));
  check("and the tone loads", await page.waitForFunction(() => document.querySelector("dialog[data-preview] audio")?.duration > 1.9, null, { timeout: 20_000 }).then(() => true, () => false));
  await close(page);

  if (hasVideo) {
    if (theme === "light") {
      // Streaming fails: the file is downloaded with its progress and the copy plays.
      await control(service, "force", { path: "/u/edge/media/:token", status: 500, code: "internal", times: 50 });
      await body(page, "Clip.webm", "[data-preview-play]");
      await page.click(`${viewer} [data-preview-play]`);
      check("a video whose stream fails plays a downloaded copy", await page.waitForFunction(() => {
        const v = document.querySelector("dialog[data-preview] video[data-copy]");
        return v && v.src.startsWith("blob:") && v.readyState >= 2;
      }, null, { timeout: 20_000 }).then(() => true, () => false));
      await control(service, "clear-forced");
      await close(page);
    }
    check("a video shows Play", await body(page, "Clip.webm", "[data-preview-play]", `preview-video-${t}`));
    await page.click(`${viewer} [data-preview-play]`);
    check("and plays from its media address", await page.waitForFunction(() => {
      const v = document.querySelector("dialog[data-preview] video");
      return v && v.src.includes("/u/edge/media/") && v.readyState >= 2;
    }, null, { timeout: 20_000 }).then(() => true, () => false));
    await close(page);
  } else check("the browser records a video to preview", false);

  check("a PDF shows its first page", await body(page, "Report.pdf", "[data-pdf-page-box='1'][data-pdf-drawn]", `preview-pdf-${t}`));
  check("asked for with its first range", requests.some((r) => r.url.endsWith("/preview") && r.range === "bytes=0-262143"));
  await close(page);

  check("a deleted file says so", await body(page, "Gone.txt", "[data-preview-fallback=deleted]:has-text('File deleted')", `preview-deleted-${t}`));
  await close(page);
}

/** The user's two attachments: the counter, the arrows, the side buttons, Tab kept inside, focus back on Escape. */
async function moving(page) {
  const chip = page.locator("[data-testid=user-row] button[aria-label='Open Budget.csv'], [data-testid=user-row] [aria-label='Open Budget.csv']").first();
  await chip.click();
  check("the viewer opens at the attachment", await shown(page, `${viewer} [data-preview-counter]:text-is('1 of 2')`));
  check("with focus on Close", await page.evaluate(() => document.activeElement?.hasAttribute("data-preview-close")));
  check("and the page behind does not scroll", await page.evaluate(() => document.documentElement.style.overflow === "hidden"));
  await page.keyboard.press("ArrowRight");
  check("the right arrow moves to the next file", await shown(page, `${viewer} [data-preview-counter]:text-is('2 of 2')`));
  check("whose body shows", await shown(page, `${viewer} [data-preview-body=audio]`));
  await page.click(`${viewer} button[aria-label='Next file']`);
  check("the side button goes round to the first", await shown(page, `${viewer} [data-preview-counter]:text-is('1 of 2')`));
  await page.evaluate(() => {
    const stage = document.querySelector("dialog[data-preview] [data-preview-item]").parentElement;
    const at = (type, x) => stage.dispatchEvent(new PointerEvent(type, { bubbles: true, pointerType: "touch", isPrimary: true, clientX: x, clientY: 400 }));
    at("pointerdown", 700);
    at("pointerup", 560);
  });
  check("a finger's swipe to the left moves on too", await shown(page, `${viewer} [data-preview-counter]:text-is('2 of 2')`));
  await page.keyboard.press("ArrowLeft");
  for (let i = 0; i < 12; i++) await page.keyboard.press("Tab");
  check("Tab stays inside the viewer", await page.evaluate(() => Boolean(document.activeElement?.closest("dialog[data-preview]"))));
  await page.keyboard.press("Escape");
  await page.waitForSelector(viewer, { state: "detached" });
  check("Escape closes it and focus returns to the chip", await page.evaluate(() => document.activeElement?.getAttribute("aria-label") === "Open Budget.csv"));
}

async function offline(page, context) {
  await context.setOffline(true);
  // A click just after going offline can miss while the page takes the change in (seen once on a
  // loaded two-core machine: the viewer never opened), so it is clicked until the viewer shows.
  await clickUntil(page, `[data-testid=assistant-row] button:is([title="Open Settings.json"], [aria-label="Open Settings.json"])`, async () => (await page.$(`${viewer} [data-preview-item]`)) !== null);
  check("offline, the viewer says it waits", await shown(page, `${viewer} :text('You’re offline. This will load when you’re back online.')`));
  await shot(page, "preview-offline-light");
  await context.setOffline(false);
  check("and loads once back online", await shown(page, `${viewer} [data-preview-lines]`));
  await close(page);
}

async function idleAndActions(page, requests, from) {
  await openChip(page, "Server.log");
  await shown(page, `${viewer} [data-preview-lines]`);
  await page.waitForTimeout(500);
  requests.length = 0;
  await page.waitForTimeout(1_500);
  check("an idle viewer sends nothing", requests.filter((r) => r.url.includes("/files/") || r.url.includes("/media")).length === 0, JSON.stringify(requests));
  const running = await page.evaluate(() => document.getAnimations().filter((a) => a.playState === "running" && a.effect?.target?.closest?.("dialog[data-preview]")).length);
  check("and animates nothing", running === 0, String(running));

  const [download] = await Promise.all([page.waitForEvent("download"), page.click(`${viewer} [data-preview-download]`)]);
  check("Download saves the file under its name", download.suggestedFilename() === "Server.log", download.suggestedFilename());

  await page.click(`${viewer} button:has-text('Open chat')`);
  check("Open chat goes to the chat the file came from", await page.waitForURL((u) => u.searchParams.get("s") === from).then(() => true, () => false));
  check("and closes the viewer", await page.waitForSelector(viewer, { state: "detached" }).then(() => true, () => false));
}

/** The stand-in agent's word "files" (what `make run` offers) makes files whose chips open. */
async function agentFiles(page, base, service) {
  const { sessionId } = await control(service, "agent", { sessionId: "s_preview_files", email: "ada@example.com", message: "Show me some files" });
  await page.goto(`${base}/app?s=${sessionId}`);
  check("the agent's files are linked in its answer", await shown(page, `[data-testid=assistant-row] button:is([title="Open Photos.zip"], [aria-label="Open Photos.zip"])`, 60_000));
  check("and open", await body(page, "Photos.zip", "[data-preview-body=archive]"));
  await close(page);
}

async function narrow(page, theme) {
  await page.setViewportSize({ width: 420, height: 760 });
  await openChip(page, "Budget.csv");
  await shown(page, `${viewer} [data-preview-grid]`);
  await shot(page, `preview-narrow-csv-${theme}`);
  await close(page);
  await page.click("[data-testid=user-row] [aria-label='Open Budget.csv']");
  await shown(page, `${viewer} [data-preview-grid]`);
  await shot(page, `preview-narrow-attachments-${theme}`);
  await close(page);
  await page.setViewportSize({ width: 1100, height: 760 });
}

async function run(base, browser, service) {
  let seeded;
  for (const theme of THEMES) {
    const { context, page } = await openWebHost(browser, service, { theme });
    const requests = [];
    page.on("request", (r) => requests.push({ url: r.url(), range: r.headers().range ?? null }));
    check(`signed in (${theme})`, await signInByPassword(page, base));
    seeded ??= await seed(page, service);
    await page.goto(`${base}/app?s=${encodeURIComponent(seeded.chat)}`);
    check("the chat with the files shows", await shown(page, `[data-testid=assistant-row] button:is([title="Open Budget.csv"], [aria-label="Open Budget.csv"])`));
    check("the reply's picture shows", await shown(page, "[data-testid=assistant-row] img[data-file-id]"));
    await page.click("[data-testid=assistant-row] img[data-file-id]");
    check("clicking the picture opens it in the viewer", await shown(page, `${viewer} [data-preview-body=image] img[data-sharp]`));
    await close(page);
    await bodies(page, service, requests, theme, seeded.hasVideo);
    if (SHOTS) await narrow(page, theme);
    if (theme === "light") {
      await moving(page);
      await offline(page, context);
      await idleAndActions(page, requests, seeded.from);
      await agentFiles(page, base, service);
    }
    await context.close();
  }
}

process.exitCode = await runPageTest({ name: "preview", page: "conversation/chat/e2e/chat.html", spa: true, service: true, run });
