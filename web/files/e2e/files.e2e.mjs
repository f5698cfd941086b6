#!/usr/bin/env node
/* global process, document, navigator, fetch, Buffer, URL, window, MutationObserver */
// Browser test of the files page (/app/files) in the app as it mounts its pages, against the
// local service: reached from the sidebar; pictures show as real thumbnails; a search without
// accents finds accented names; a file made, then deleted, elsewhere appears and leaves through
// the live connection;
// uploads one after another (a filter that would hide them is cleared); a file opens in the
// viewer; delete and Undo, a delete of three where one fails, and Undo once the file is past
// restoring; a public link made, copied, opened and stopped; the unsupported and failed loads; a
// reply naming files in its sentences shows their tray, whose tile opens the viewer, and files
// linked on a line of their own show as cards that open it; the idle page sends nothing and
// animates nothing; past a page of 100 the next comes on scrolling. With QUARN_SHOTS=<folder>
// it saves screenshots, light, dark and narrow.

import { SHOTS, THEMES, check, checkIdle, control, openWebHost, runPageTest, shot, signInByPassword, shown, gone, eventually } from "../../e2e/browser-test.mjs";

const F = "/u/ambrel-cloud/files";
const item = (name) => `[data-page=files] li[data-file="${name}"]`;
const toast = (page, text) => shown(page, `[data-toast]:has-text("${text}")`, 15_000);
const ready = (page) => shown(page, "[data-page=files][data-files-state=ready]", 60_000);
const viewer = "dialog[data-preview]";
const pointerAway = (page) => page.mouse.move(2, 2);

const SEED = [
  { name: "Holiday photo.png", mime: "image/png", png: { width: 900, height: 600 }, direction: "out" },
  { name: "Café menu.txt", mime: "text/plain", text: "Soup, bread, coffee" },
  { name: "Résumé final.pdf", mime: "application/pdf", text: "%PDF-1.4\n%%EOF\n" },
  { name: "Budget 2026.csv", mime: "text/csv", text: "a,b\n1,2\n", direction: "out" },
  { name: "Old notes.txt", mime: "text/plain", text: "From before", hoursAgo: 24 * 40 },
];

async function seed(service) {
  const { chats } = await control(service, "chats", { chats: [{ title: "Trip planning", hoursAgo: 1, messages: ["Plan my trip", "Done."] }] });
  const { files } = await control(service, "files", { sessionId: chats[0].id, files: SEED });
  return { chat: chats[0].id, byName: Object.fromEntries(files.map((f) => [f.name, f])) };
}

async function browse(page, base) {
  await page.goto(`${base}/app`);
  await page.click('[data-rail="files"]');
  await page.waitForURL((u) => u.pathname === "/app/files");
  check("the sidebar leads to the files page", await ready(page));
  check("every file shows", (await page.locator("[data-page=files] li[data-file]").count()) === SEED.length);
  check("recent files are under Today", (await page.locator("[data-page=files] section[aria-label=Today] li").count()) === 4);
  check("the chat a file came from is named", await shown(page, `${item("Café menu.txt")} button:has-text("in Trip planning")`));
  check("a picture shows its thumbnail", await shown(page, `${item("Holiday photo.png")} [data-thumb=ready] img`));
  const size = await page.locator(`${item("Holiday photo.png")} img`).evaluate((img) => [img.naturalWidth, img.naturalHeight]);
  check("a real scaled-down copy (256 px wide at most)", size[0] === 256 && size[1] === 171, JSON.stringify(size));
  check("a PDF without a picture shows its kind", await shown(page, `${item("Résumé final.pdf")} [data-thumb=error] svg`));
}

async function search(page) {
  await page.keyboard.press("/");
  check("'/' goes to the search", await page.evaluate(() => document.activeElement?.hasAttribute("data-files-search")));
  await page.keyboard.type("cafe");
  check("a search without accents finds an accented name", await gone(page, item("Budget 2026.csv")));
  check("and keeps it", (await page.locator("[data-page=files] li[data-file]").count()) === 1 && (await page.locator(item("Café menu.txt")).count()) === 1);
  await page.fill("[data-files-search]", "FINAL resume");
  check("two words match in any order and case", await shown(page, item("Résumé final.pdf")) && (await page.locator("[data-page=files] li[data-file]").count()) === 1);
  await page.fill("[data-files-search]", "photo");
  check("a kind's words find its files", await shown(page, item("Holiday photo.png")) && (await page.locator("[data-page=files] li[data-file]").count()) === 1);
  await page.fill("[data-files-search]", "");
  await shown(page, item("Budget 2026.csv"));
}

async function arrives(page, service) {
  await control(service, "files", { files: [{ name: "Arrived later.txt", text: "made elsewhere" }] });
  check("a file made elsewhere appears without a reload", await shown(page, item("Arrived later.txt"), 15_000));
  const id = await page.getAttribute(item("Arrived later.txt"), "data-file-id");
  await control(service, "files", { remove: [id] });
  check("a file deleted elsewhere leaves without a reload", await gone(page, item("Arrived later.txt"), 15_000));
}

async function upload(page, service) {
  await page.click('[data-filter="quarn"]');
  check("the Quarn chip shows the files Quarn made", await gone(page, item("Café menu.txt")));
  // The progress line can come and go between two looks on a fast or a busy machine: note it as it shows.
  await page.evaluate(() => {
    window.__sawUploading = false;
    const look = () => [...document.querySelectorAll("[role=status]")].some((el) => el.textContent.includes("Uploading"));
    new MutationObserver(() => (window.__sawUploading ||= look())).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  await page.setInputFiles("[data-files-picker]", [
    { name: "Nötiz eins.txt", mimeType: "text/plain", buffer: Buffer.from("first") },
    { name: "Nötiz zwei.txt", mimeType: "text/plain", buffer: Buffer.from("second") },
  ]);
  check("uploads show their progress", await eventually(() => page.evaluate(() => window.__sawUploading)));
  check("uploaded files show", (await shown(page, item("Nötiz eins.txt"))) && (await shown(page, item("Nötiz zwei.txt"))));
  check("the filter that hid them was cleared", (await page.getAttribute('[data-filter="all"]', "aria-pressed")) === "true");
  check("what was filtered out is back", await shown(page, item("Café menu.txt")));
  const listed = await listed_(service);
  check("the service keeps them", listed.includes("Nötiz eins.txt") && listed.includes("Nötiz zwei.txt"), listed.join());
}

/** The names of the files the service keeps and has not deleted. */
const listed_ = async (service) => (await control(service, "state")).files.filter((f) => !f.deleted).map((f) => f.name);

async function preview(page, service) {
  await page.click(`${item("Café menu.txt")} button[aria-label="Open Café menu.txt"]`);
  check("a file opens in the viewer", await shown(page, `${viewer} [data-preview-item]`));
  check("showing its text", await shown(page, `${viewer} :text("Soup, bread, coffee")`));
  // A delete from the viewer that the service refuses: the viewer stays on the file.
  const counter = await page.locator(`${viewer} [data-preview-counter]`).innerText();
  const id = await page.getAttribute(item("Café menu.txt"), "data-file-id");
  await control(service, "force", { method: "DELETE", path: `${F}/${id}`, status: 500, message: "The disk is busy." });
  await page.keyboard.press("Delete");
  check("a failed delete in the viewer says so", await toast(page, "Couldn’t delete the file “Café menu.txt”. The disk is busy."));
  check("and the viewer stays on the file", (await page.locator(`${viewer} [data-preview-counter]`).innerText()) === counter && (await shown(page, `${viewer} :text("Soup, bread, coffee")`)), counter);
  check("which the list keeps", await shown(page, item("Café menu.txt")));
  await page.keyboard.press("Escape");
  await gone(page, viewer);
}

async function deleteAndUndo(page, service) {
  // A row drawn again (a thumbnail arriving, the list refreshed) can take the click on a busy
  // machine: press again only once the first press has plainly not taken.
  const row = item("Nötiz eins.txt");
  const deleted = await eventually(async () => {
    await page.click(`${row} [data-delete-file]`, { timeout: 10_000 }).catch(() => undefined);
    return gone(page, row, 10_000);
  });
  check("a deleted file leaves the list", deleted);
  const told = await toast(page, "Deleted “Nötiz eins.txt”");
  // What the page shows instead, when it does not say so (seen once on a loaded machine).
  const instead = told ? "" : await page.evaluate((r) => `toasts: ${JSON.stringify([...document.querySelectorAll("[data-toast]")].map((t) => t.textContent))}; the row ${document.querySelector(r) ? "is back" : "stays gone"}`, row);
  check("and says so with Undo", told, instead);
  await page.locator('[data-toast]:has-text("Deleted “Nötiz eins.txt”")').getByRole("button", { name: "Undo" }).click();
  check("Undo brings it back", (await toast(page, "“Nötiz eins.txt” is back")) && (await shown(page, item("Nötiz eins.txt"))));
  check("on the service too", (await listed_(service)).includes("Nötiz eins.txt"));

  // Three chosen, one of which the service refuses.
  const failing = (await page.getAttribute(item("Old notes.txt"), "data-file-id")) ?? "";
  await control(service, "force", { method: "DELETE", path: `${F}/${failing}`, status: 500, message: "The disk is busy." });
  for (const name of ["Nötiz eins.txt", "Nötiz zwei.txt", "Old notes.txt"]) await page.click(`${item(name)} input[type=checkbox]`);
  check("choosing files shows how many", await shown(page, '[role=toolbar]:has-text("3 files selected")'));
  await page.locator("[role=toolbar]").getByRole("button", { name: "Delete" }).click();
  await pointerAway(page);
  check("the ones deleted leave", (await gone(page, item("Nötiz eins.txt"))) && (await gone(page, item("Nötiz zwei.txt"))));
  check("the one that failed is named", await toast(page, "Couldn’t delete the file “Old notes.txt”. The disk is busy."));
  check("and stays", await shown(page, item("Old notes.txt")));
  const undoToast = page.locator('[data-toast]:has-text("Deleted 2 files")');
  check("Undo is offered for the two that went", (await undoToast.count()) === 1 && (await undoToast.getByRole("button", { name: "Undo" }).count()) === 1);
  await page.keyboard.press("Control+z");
  check("Ctrl+Z brings them back", await toast(page, "2 files are back"));
  check("both", (await shown(page, item("Nötiz eins.txt"))) && (await shown(page, item("Nötiz zwei.txt"))));

  // Past restoring: the Undo is told so.
  await page.click(`${item("Nötiz zwei.txt")} [data-delete-file]`);
  await gone(page, item("Nötiz zwei.txt"));
  await control(service, "files", { purge: true });
  await page.locator('[data-toast]:has-text("Deleted “Nötiz zwei.txt”")').getByRole("button", { name: "Undo" }).click();
  check("Undo of a file past restoring says so", await toast(page, "This file can’t be brought back anymore."));
  check("and it stays gone", (await page.locator(item("Nötiz zwei.txt")).count()) === 0);
}

async function share(page) {
  await page.click(`${item("Budget 2026.csv")} [data-share-file]`);
  check("the public links dialog opens", await shown(page, "dialog[open] [data-links-dialog]"));
  await shown(page, 'dialog[open] :text("No links yet.")');
  if (SHOTS) await shot(page, "files-links-empty-light");
  await page.locator("dialog[open] select").selectOption("1");
  await page.locator("dialog[open]").getByRole("button", { name: "Create link" }).click();
  check("a new link is copied", await toast(page, "Link copied"));
  check("and listed, not opened yet", await shown(page, 'dialog[open] [data-link]:has-text("Not opened yet")'));
  const url = (await page.locator("dialog[open] [data-link] span").first().innerText()).trim();
  const copied = await page.evaluate(() => navigator.clipboard.readText()).catch(() => "");
  check("the copied address is the link's", copied === url, `${copied} / ${url}`);
  const res = await fetch(url);
  check("the link downloads the file without signing in", res.ok && (await res.text()) === "a,b\n1,2\n", String(res.status));
  if (SHOTS) await shot(page, "files-links-light");
  await page.locator("dialog[open]").getByRole("button", { name: "Stop" }).click();
  await page.locator("dialog[open]").last().getByRole("button", { name: "Stop" }).click();
  check("a stopped link leaves the list", await shown(page, 'dialog[open] :text("No links yet.")'));
  check("and no longer downloads", (await fetch(url)).status === 404);
  await page.keyboard.press("Escape");
}

/** Opens the files page afresh, its list answered once with `status`. */
async function openFailing(page, base, service, status, message) {
  // Away first: a quiet refresh the last page still owed would take the one forced answer.
  await page.goto("about:blank");
  await control(service, "force", { method: "GET", path: F, status, message });
  await page.goto(`${base}/app/files`);
}

async function failures(page, base, service) {
  await openFailing(page, base, service, 501, "Not here");
  check("a server without a library says so", await shown(page, "[data-files-state=unsupported]"));
  await openFailing(page, base, service, 500, "Broken");
  check("a failed load says so with a retry", await shown(page, ':text("Couldn’t load your files.")'));
  await page.getByRole("button", { name: /try again|retry/i }).first().click();
  check("and the retry loads", await ready(page));
}

/** A reply naming two files in its sentences shows them under it; a tile opens the viewer. */
async function tray(page, base, service, seeded) {
  const a = seeded.byName["Café menu.txt"];
  const b = seeded.byName["Holiday photo.png"];
  const reply = `I read [the menu](ambrel-file:${a.id}) and looked at [your photo](ambrel-file:${b.id}); both are fine.`;
  const { chats } = await control(service, "chats", { chats: [{ title: "Files in a reply", messages: ["What do you think?", reply] }] });
  await page.goto(`${base}/app?s=${encodeURIComponent(chats[0].id)}`);
  check("the reply shows the files it names", await shown(page, `[data-testid=assistant-row] [data-file-tray] [data-tray-file="${b.id}"] button:has-text("Holiday photo.png")`));
  check("with their sizes", await shown(page, `[data-tray-file="${a.id}"]:has-text("19 B")`));
  if (SHOTS) await shot(page, "files-tray-light");
  await page.click(`[data-tray-file="${b.id}"] button[aria-label="Open Holiday photo.png"]`);
  check("a tile opens the viewer at that file", await shown(page, `${viewer} [data-preview-body=image]`));
  await page.keyboard.press("ArrowLeft");
  check("with the other file beside it", await shown(page, `${viewer} :text("Soup, bread, coffee")`));
  await page.keyboard.press("Escape");
  await gone(page, viewer);

  // Linked on a line of their own: cards with their pictures, kinds and sizes.
  const cards = `Here they are:\n\n[Café menu.txt](ambrel-file:${a.id}) [Holiday photo.png](ambrel-file:${b.id})`;
  const { chats: more } = await control(service, "chats", { chats: [{ title: "Cards in a reply", messages: ["Send them", cards] }] });
  await page.goto(`${base}/app?s=${encodeURIComponent(more[0].id)}`);
  check("files on a line of their own show as cards", await shown(page, `[data-testid=assistant-row] [data-file-card="${b.id}"] [data-thumb=ready] img`));
  check("naming kind and size", await shown(page, `[data-file-card="${a.id}"]:has-text("Text · 19 B")`));
  check("and no tray beside them", (await page.locator("[data-testid=assistant-row] [data-file-tray]").count()) === 0);
  if (SHOTS) await shot(page, "files-cards-light");
  await page.click(`[data-file-card="${a.id}"] button[aria-label="Open Café menu.txt"]`);
  check("a card opens the viewer", await shown(page, `${viewer} :text("Soup, bread, coffee")`));
  await page.keyboard.press("Escape");
  await gone(page, viewer);

  // Listed as bullet points: the same cards, by the same rule as the tray's.
  const bullets = `Here they are:\n\n- [Café menu.txt](ambrel-file:${a.id})\n- [Holiday photo.png](ambrel-file:${b.id})`;
  const { chats: listed } = await control(service, "chats", { chats: [{ title: "A list of files", messages: ["List them", bullets] }] });
  await page.goto(`${base}/app?s=${encodeURIComponent(listed[0].id)}`);
  check("files listed as bullet points show as cards", await shown(page, `[data-testid=assistant-row] li [data-file-card="${a.id}"]:has-text("Text · 19 B")`));
  check("each of them", (await page.locator("[data-testid=assistant-row] li [data-file-card]").count()) === 2);
  check("with no tray beside them", (await page.locator("[data-testid=assistant-row] [data-file-tray]").count()) === 0);
}

async function idle(context, page, base) {
  await page.goto(`${base}/app/files`);
  await ready(page);
  await checkIdle(context, page, "files page");
}

/** Past a page of 100: the next page comes on scrolling near the end, asked from the last file shown. */
async function paging(page, base, service, requests) {
  const before = (await listed_(service)).length;
  const many = Array.from({ length: 100 }, (_, i) => ({ name: `Page ${String(i).padStart(3, "0")}.txt`, text: "p", hoursAgo: 24 * 400 + i }));
  await control(service, "files", { files: many });
  await page.goto(`${base}/app/files`);
  await ready(page);
  check("the first page holds 100 files", (await page.locator("[data-page=files] li[data-file]").count()) === 100);
  requests.length = 0;
  await page.locator("[data-page=files] li[data-file]").last().scrollIntoViewIfNeeded();
  const total = before + many.length;
  const all = await page.waitForFunction((n) => document.querySelectorAll("[data-page=files] li[data-file]").length === n, total, { timeout: 15_000 }).then(() => true, () => false);
  check("scrolling near the end loads the rest", all, String(await page.locator("[data-page=files] li[data-file]").count()));
  const next = requests.map((r) => new URL(r.split(" ")[1])).find((u) => u.pathname === F && u.searchParams.has("before"));
  check("asked from the last file shown", next?.searchParams.get("beforeId")?.startsWith("f_") && next.searchParams.get("limit") === "100", next?.search);
  check("the oldest month has its own group", await shown(page, `[data-page=files] h2:has-text("${new Date(Date.now() - (24 * 400 + 99) * 3_600_000).toLocaleString("en-US", { month: "long", year: "numeric" })}")`));
}

async function shots(browser, base, service, theme) {
  const { context, page } = await openWebHost(browser, service, { theme });
  await signInByPassword(page, base);
  await page.goto(`${base}/app/files`);
  await ready(page);
  await shown(page, `${item("Holiday photo.png")} [data-thumb=ready] img`);
  await shot(page, `files-grid-${theme}`);
  await page.click(`${item("Café menu.txt")} input[type=checkbox]`);
  await page.selectOption('select[aria-label="Sort"]', "name");
  await page.getByRole("radio", { name: "List" }).click().catch(() => page.click("text=List"));
  await shot(page, `files-list-${theme}`);
  await page.setViewportSize({ width: 420, height: 800 });
  await shot(page, `files-narrow-${theme}`);
  await context.close();
}

async function run(base, browser, service) {
  const seeded = await seed(service);
  const { context, page } = await openWebHost(browser, service);
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: base });
  const requests = [];
  page.on("request", (r) => requests.push(`${r.method()} ${r.url()}`));
  check("signed in", await signInByPassword(page, base));
  await browse(page, base);
  await search(page);
  await arrives(page, service);
  await upload(page, service);
  await preview(page, service);
  await deleteAndUndo(page, service);
  await share(page);
  await failures(page, base, service);
  await tray(page, base, service, seeded);
  await idle(context, page, base);
  if (SHOTS) for (const theme of THEMES) await shots(browser, base, service, theme);
  await paging(page, base, service, requests);
  await context.close();
}

process.exitCode = await runPageTest({ name: "files", page: "conversation/chat/e2e/chat.html", spa: true, service: true, run });
