#!/usr/bin/env node
/* global process, console, document, localStorage, navigator, URL */
// Browser test of the page kit's gallery in Debian's Chromium. It checks the theme choice (kept
// over a reload, a stored value that is not a theme means the system's, a change of the system's
// colours followed at once); dialogs, confirms and menus by keyboard, with Escape closing only
// the top layer; the shared dialogs (a saved credential request stays answered over a reload,
// "Copy details" of a report that could not be sent, the password rules); and runs axe-core on
// the gallery in both themes, with and without a dialog open: no serious or critical violations.
// With QUARN_SHOTS=<folder> it saves screenshots, light and dark, narrow and wide.

import { SHOTS, axe, check, eventually, runPageTest, shot } from "../../e2e/browser-test.mjs";

const theme = (page) => page.evaluate(() => document.documentElement.dataset.theme);
const metaOf = (page) => page.evaluate(() => [document.querySelector('meta[name="color-scheme"]')?.content, document.querySelector('meta[name="theme-color"]')?.content].join(" "));
const focused = (page) => page.evaluate(() => document.activeElement?.textContent ?? "");
const ready = (page) => page.waitForSelector("[data-icon]");

async function open(browser, url, options = {}) {
  const context = await browser.newContext({ reducedMotion: "reduce", ...options });
  const page = await context.newPage();
  page.on("pageerror", (err) => check("no page errors", false, err.message));
  await page.goto(url);
  await ready(page);
  return { context, page };
}

async function themes(browser, url) {
  const { context, page } = await open(browser, url, { colorScheme: "light" });
  check("with nothing stored the system's light theme applies", (await theme(page)) === "light");
  await page.getByRole("radio", { name: "Dark" }).check();
  check("choosing Dark applies and stores it", (await theme(page)) === "dark" && (await page.evaluate(() => localStorage.getItem("ambrel:theme"))) === "dark");
  check("the meta tags follow", (await metaOf(page)) === "dark #000000", await metaOf(page));
  await page.reload();
  await ready(page);
  check("the choice is kept over a reload", (await theme(page)) === "dark" && (await page.getByRole("radio", { name: "Dark" }).isChecked()));
  await page.getByRole("radio", { name: "System" }).check();
  check("System removes the stored choice", (await page.evaluate(() => localStorage.getItem("ambrel:theme"))) === null && (await theme(page)) === "light");
  await page.emulateMedia({ colorScheme: "dark" });
  await page.waitForFunction(() => document.documentElement.dataset.theme === "dark", null, { timeout: 20_000 }).catch(() => undefined);
  check("a change of the system's colours is followed at once", (await theme(page)) === "dark");
  await page.evaluate(() => localStorage.setItem("ambrel:theme", "sepia"));
  await page.reload();
  await ready(page);
  check("a stored value that is not a theme means the system's", (await theme(page)) === "dark");
  await page.evaluate(() => (document.documentElement.dataset.theme = "light"));
  await page.waitForFunction(() => document.documentElement.dataset.theme === "dark", null, { timeout: 20_000 }).catch(() => undefined);
  check("a stray rewrite of data-theme is put right", (await theme(page)) === "dark");
  await context.close();
}

async function layers(browser, url) {
  const { context, page } = await open(browser, url);
  const opener = page.getByRole("button", { name: "Open a dialog" });
  await opener.click();
  const dialog = page.getByRole("dialog", { name: "Rename chat" });
  check("the dialog opens with its only text field focused", await page.evaluate(() => document.activeElement?.id === "g-rename"));
  for (let i = 0; i < 5; i++) await page.keyboard.press("Tab");
  check("Tab stays inside the dialog", await page.evaluate(() => !!document.activeElement?.closest("dialog")));

  const more = dialog.getByRole("button", { name: "More options" });
  await more.click();
  const menu = page.getByRole("menu", { name: "More options" });
  check("a menu inside the dialog opens above it", (await menu.isVisible()) && (await page.evaluate(() => document.querySelector('[role="menu"]')?.matches(":popover-open"))));
  await page.keyboard.press("Escape");
  check("Escape closes the menu only, and gives the focus back to its button", (await menu.count()) === 0 && (await dialog.isVisible()) && (await more.evaluate((b) => b === document.activeElement)));
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached", timeout: 20_000 }).catch(() => undefined);
  check("the next Escape closes the dialog, and the focus goes back to its opener", (await dialog.count()) === 0 && (await opener.evaluate((b) => b === document.activeElement)));

  await page.getByRole("button", { name: "Ask to confirm" }).click();
  check("a dangerous confirm focuses Cancel", (await focused(page)) === "Cancel");
  await page.getByRole("dialog").getByRole("button", { name: "Delete" }).click();
  await page.waitForSelector("[data-answer]");
  check("confirming answers true", (await page.textContent("[data-answer]")) === "Answer: true");
  await context.close();
}

async function menus(browser, url) {
  const { context, page } = await open(browser, url);
  const trigger = page.getByRole("button", { name: "Chat actions" });
  await trigger.focus();
  await page.keyboard.press("Enter");
  check("Enter on the button opens its menu with the first item focused", (await page.getByRole("menu", { name: "Chat actions" }).isVisible()) && (await focused(page)).includes("Rename"));
  await page.keyboard.press("ArrowDown");
  check("ArrowDown moves to the next item", (await focused(page)) === "Pin to top");
  await page.keyboard.press("ArrowDown");
  check("a disabled item is passed over", (await focused(page)).includes("Delete"));
  await page.keyboard.press("ArrowDown");
  check("the last item wraps to the first", (await focused(page)).includes("Rename"));
  await page.keyboard.press("End");
  check("End goes to the last item", (await focused(page)).includes("Delete"));
  await page.keyboard.press("Home");
  await page.keyboard.press("Tab");
  check("Tab moves through the items too", (await focused(page)) === "Pin to top");
  await page.keyboard.press("Space");
  check("a choice closes the menu and gives the focus back", (await page.getByRole("menu").count()) === 0 && (await trigger.evaluate((b) => b === document.activeElement)));
  await page.keyboard.press("Enter");
  check("a checked item shows as checked", (await page.getByRole("menuitemcheckbox", { name: "Pin to top" }).getAttribute("aria-checked")) === "true");
  await page.keyboard.press("Escape");

  const row = page.getByText("Right-click or long-press this row for its menu");
  const box = await row.boundingBox();
  await row.click({ button: "right", position: { x: 40, y: 10 } });
  const rowMenu = page.getByRole("menu", { name: "Row actions" });
  // Once seen (on a loaded run) before it was placed: what counts is where it settles.
  const atPointer = (at) => !!at && Math.abs(at.x - (box.x + 40)) < 12 && Math.abs(at.y - (box.y + 10)) < 16;
  const placed = await eventually(async () => atPointer(await rowMenu.boundingBox()), 5_000);
  check("a right click opens the row's menu at the pointer", placed, JSON.stringify({ box, at: await rowMenu.boundingBox() }));
  await page.mouse.click(5, 5);
  check("a press outside closes it", (await rowMenu.count()) === 0);
  await context.close();
}

async function sharedDialogs(browser, url) {
  const { context, page } = await open(browser, url);
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: new URL(url).origin });

  // Credential requests: the saved one does not come back after a reload.
  await page.getByRole("button", { name: "Show credential requests" }).click();
  const acme = page.getByRole("dialog", { name: "Acme Analytics needs your details" });
  check("the first credential request shows, with the count of those waiting", (await acme.isVisible()) && (await acme.getByText("1 more request waiting").isVisible()));
  const save = acme.getByRole("button", { name: "Save securely" });
  check("Save securely waits for every field", await save.isDisabled());
  await acme.getByLabel("API key").fill("ak_live_123");
  await save.click();
  await page.getByText("Saved to your vault for Acme Analytics").waitFor({ timeout: 20_000 }).catch(() => undefined);
  check("saving says where it went and moves to the next request", (await page.getByRole("status").filter({ hasText: "Saved to your vault for Acme Analytics" }).count()) === 1 && (await page.getByRole("dialog", { name: "Save a site login" }).isVisible()));
  await page.getByLabel("Site", { exact: true }).fill("www.booking.com");
  check("a typed site names the login", await page.getByRole("dialog", { name: "Save your login for booking.com" }).isVisible());
  await page.reload();
  await ready(page);
  await page.getByRole("button", { name: "Show credential requests" }).click();
  check("after a reload the saved request stays answered", (await page.getByRole("dialog", { name: "Save a site login" }).isVisible()) && (await page.getByRole("dialog", { name: /Acme/ }).count()) === 0);
  await page.getByRole("button", { name: "Decline" }).click();
  await page.getByRole("dialog").waitFor({ state: "detached", timeout: 20_000 }).catch(() => undefined);

  // A problem report that could not be sent: its details to copy.
  await page.getByRole("switch", { name: "Reports reach the service" }).click();
  await page.getByRole("button", { name: "Report a problem" }).click();
  const report = page.getByRole("dialog", { name: "Report a problem" });
  await report.getByLabel("What happened?").fill("The task list froze after I renamed a chat.");
  check("the counter counts the note", (await report.getByText("43 / 2000").count()) === 1);
  await report.getByRole("button", { name: "Send" }).click();
  await report.getByText("The service did not take the report.").waitFor({ timeout: 20_000 }).catch(() => undefined);
  check("a failed send says why", await report.getByText("The service did not take the report.").isVisible());
  await report.getByRole("button", { name: "Copy details" }).click();
  await report.getByRole("button", { name: "Copied" }).waitFor({ timeout: 20_000 }).catch(() => undefined);
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  const lines = copied.split("\n");
  check(
    "Copy details copies the note and one fact a line",
    lines[0] === "The task list froze after I renamed a chat." && lines[2] === "— Details —" && /^App: Quarn AI \S+ \(\w+\)$/.test(lines[3]) && lines.includes("Online: yes") && lines.includes("Quarn: running") && /^Report: rep_[0-9a-z]{16}$/.test(lines.at(-1)),
    copied,
  );
  check("the button says Copied", (await report.getByRole("button", { name: "Copied" }).count()) === 1);
  const mail = await report.getByRole("link", { name: "Email instead" }).getAttribute("href");
  check("Email instead mails the same details", mail?.startsWith("mailto:") && decodeURIComponent(mail.split("body=")[1]) === copied);
  await page.keyboard.press("Escape");
  await report.waitFor({ state: "detached", timeout: 20_000 }).catch(() => undefined);

  // The password rules turn Save on.
  await page.getByRole("button", { name: "Change your password" }).click();
  const pw = page.getByRole("dialog", { name: "Change your password" });
  const savePw = pw.getByRole("button", { name: "Save password" });
  await pw.getByLabel("Current password").fill("old password 1");
  await pw.getByLabel("New password").fill("abcdefgh");
  check("Save password waits for both rules", await savePw.isDisabled());
  await pw.getByLabel("New password").fill("abcdefg1");
  await savePw.click();
  await page.getByRole("status").filter({ hasText: "Password saved" }).waitFor({ timeout: 20_000 }).catch(() => undefined);
  check("a saved password says so and closes", (await page.getByRole("status").filter({ hasText: "Password saved" }).count()) === 1);
  await context.close();
}


async function axeAndShots(browser, url) {
  // The narrow window and the shared dialogs' screens are only for the eye; axe runs in the wide one.
  const sizes = [["wide", { width: 1280, height: 900 }]];
  if (SHOTS) sizes.unshift(["narrow", { width: 420, height: 860 }]);
  for (const scheme of ["light", "dark"]) {
    for (const [size, viewport] of sizes) {
      const { context, page } = await open(browser, url, { viewport, colorScheme: scheme });
      if (size === "wide") {
        const found = await axe(page);
        check(`axe finds no serious violations in the ${scheme} theme`, found.length === 0, found.join("; "));
      }
      await shot(page, `gallery-${scheme}-${size}`, { fullPage: true });
      await page.getByRole("button", { name: "Report a problem" }).click();
      if (size === "wide") {
        const found = await axe(page);
        check(`axe finds none with a dialog open in the ${scheme} theme`, found.length === 0, found.join("; "));
      }
      await shot(page, `report-${scheme}-${size}`);
      await page.keyboard.press("Escape");
      await page.getByRole("dialog").waitFor({ state: "detached" });
      if (SHOTS) {
        await page.getByRole("button", { name: "Show credential requests" }).click();
        await page.getByRole("dialog").waitFor();
        await shot(page, `credential-${scheme}-${size}`);
        await page.getByRole("button", { name: "Decline" }).click();
        await page.getByLabel("Site", { exact: true }).fill("booking.com");
        await shot(page, `credential-site-${scheme}-${size}`);
        await page.getByRole("button", { name: "Decline" }).click();
        await page.getByRole("dialog").waitFor({ state: "detached" });
        await page.getByRole("button", { name: "Set a password" }).click();
        await page.getByLabel("New password").fill("abcdefgh");
        await shot(page, `password-${scheme}-${size}`);
        await page.keyboard.press("Escape");
        await page.getByRole("dialog").waitFor({ state: "detached" });
      }
      await page.getByRole("button", { name: "Chat actions" }).click();
      if (size === "wide") {
        const found = await axe(page);
        check(`axe finds none with a menu open in the ${scheme} theme`, found.length === 0, found.join("; "));
      }
      await shot(page, `menu-${scheme}-${size}`);
      await context.close();
    }
  }
}

process.exitCode = await runPageTest({
  name: "kit",
  page: "kit/gallery/gallery.html",
  mode: "test",
  run: async (url, browser) => {
    for (const part of [themes, layers, menus, sharedDialogs, axeAndShots]) {
      const started = Date.now();
      await part(browser, url);
      console.log(`---- ${part.name}: ${((Date.now() - started) / 1000).toFixed(1)} s`);
    }
  },
});
