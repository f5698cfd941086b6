#!/usr/bin/env node
/* global process, URL, fetch */
// Browser test of the organisation's governance sections in a desktop window's real boot, frame
// and router against the local service, in Debian's Chromium: the audit log filtered, paged by
// cursor and a screenshot opened from it; a webhook export added after a short secret was
// refused. With QUARN_SHOTS=<folder> it saves screenshots, light, dark and narrow.

import { axe, check, control, eventually, firstRunSeen, gone, openConfigured, runPageTest, shot, shown, signedInConfig, SHOTS } from "../../../e2e/browser-test.mjs";

const PAGE = "app/e2e/frame.html";
const governance = (service, body = {}) => control(service, "governance", body);

async function audit(browser, base, service) {
  const { context, page } = await openConfigured(browser, base, "/app/work/admin/audit", service.signedIn);
  const queries = [];
  page.on("request", (r) => {
    if (r.method() === "GET" && r.url().includes("/v1/orgs/current/audit?")) queries.push(new URL(r.url()).searchParams);
  });
  check("the audit log shows its first page of 50", await eventually(async () => (await page.locator("[data-audit-event]").count()) === 50));
  check("the newest first: a system line reads Quarn AI", (await page.locator("[data-audit-event]").first().textContent())?.includes("Quarn AI"));
  check("a line with evidence is marked", await shown(page, '[data-audit-event="browser.screenshot"] [data-evidence-mark]'));
  await page.click('button:has-text("Load more")');
  check("Load more appends the next page by cursor", await eventually(async () => (await page.locator("[data-audit-event]").count()) > 50));
  check("the second request carried the cursor", queries.some((q) => q.get("cursor")), queries.map((q) => q.toString()).join(" | "));
  check("and no more is offered at the end", await gone(page, 'button:has-text("Load more")'));

  await page.selectOption('[data-filter="what"]', "browser.*");
  check("a filter reloads the first page with only its group", await eventually(async () => (await page.locator("[data-audit-event]").count()) === 2 && (await page.locator('[data-audit-event^="browser."]').count()) === 2));
  check("it asked for the group", queries.at(-1)?.get("action") === "browser.*" && !queries.at(-1)?.get("cursor"));
  await page.fill('[data-filter="from"]', "2000-01-01");
  await eventually(async () => queries.at(-1)?.get("from") !== null);
  const from = queries.at(-1)?.get("from");
  const expected = await page.evaluate(() => new Date(2000, 0, 1).toISOString());
  check("a from day is sent as the local day's first instant", from === expected, `${from} vs ${expected}`);
  await page.fill('[data-filter="to"]', "2000-01-02");
  check("a range with nothing in it says so", await shown(page, ':text("No events match these filters.")'));
  await page.fill('[data-filter="to"]', "");
  await page.fill('[data-filter="from"]', "");

  await page.click('[data-audit-event="browser.screenshot"] button');
  check("a line opens its drawer with the screenshot from an object URL", await shown(page, '[data-audit-drawer] img[src^="blob:"]'));
  check("the drawer names the teammate and the target", await shown(page, '[data-audit-drawer]:has-text("Finance helper"):has-text("AI teammate"):has-text("bank.northwind.example")'));
  await shot(page, "governance-audit-drawer-light");
  const url = await page.getAttribute("[data-audit-drawer] img", "src");
  await page.keyboard.press("Escape");
  await gone(page, "[data-audit-drawer]");
  const released = await page.evaluate((u) => fetch(u).then(() => false, () => true), url);
  check("closing the drawer releases the picture", released);
  await page.click('[data-audit-event="browser.navigate"] button');
  check("a text evidence is shown as text", await shown(page, '[data-audit-drawer] [data-evidence] pre:has-text("changed the stage")'));
  check("with the person it acted for", await shown(page, '[data-audit-drawer]:has-text("On behalf of"):has-text("Grace Hopper")'));
  await page.keyboard.press("Escape");
  await gone(page, "[data-audit-drawer]");
  await page.selectOption('[data-filter="what"]', "");

  // Exports.
  check("no exports yet", await shown(page, ':text("No exports")'));
  await page.click('button:has-text("Add export")');
  check("the kind defaults to Splunk", await shown(page, '[data-export-form="splunk"]'));
  await page.click('dialog button[type="submit"]');
  check("required fields are named", (await page.locator('dialog [role="alert"]:has-text("Fill this in.")').count()) === 2);
  await page.selectOption("dialog select", "webhook");
  const secret = page.getByLabel("Signing secret (16+ characters)", { exact: true });
  check("the webhook's secret is a password input with a sample placeholder", (await secret.getAttribute("type")) === "password" && !!(await secret.getAttribute("placeholder")));
  await page.getByLabel("URL", { exact: true }).fill("  https://logs.northwind.example/quarn  ");
  await secret.fill("too-short");
  await page.click('dialog button[type="submit"]');
  check("a short signing secret is refused", await shown(page, 'dialog [role="alert"]:has-text("Use at least 16 characters.")'));
  const posts = [];
  page.on("request", (r) => {
    if (r.method() === "POST" && r.url().endsWith("/v1/audit/exports")) posts.push(r.postDataJSON());
  });
  await secret.fill("a-signing-secret-of-32-characters");
  await shot(page, "governance-export-light");
  await page.click('dialog button[type="submit"]');
  check("the export is listed with its state", await shown(page, '[data-export="webhook"][data-state="sent"]'));
  check("only filled fields were sent, trimmed", JSON.stringify(posts[0]) === JSON.stringify({ kind: "webhook", config: { url: "https://logs.northwind.example/quarn", secret: "a-signing-secret-of-32-characters" } }), JSON.stringify(posts[0]));
  const held = await governance(service);
  check("the service keeps no secret in the clear, nor answers it", !JSON.stringify(held.exports).includes("a-signing-secret") && !(await page.content()).includes("a-signing-secret"));
  await governance(service, { exportsFail: true });
  await page.reload();
  check("a failing export says so", await shown(page, '[data-export="webhook"][data-state="failing"]:has-text("Failing")'));
  await governance(service, { exportsFail: false });
  check("the audit page has no serious accessibility finding", (await axe(page)).length === 0, (await axe(page)).join("; "));
  await shot(page, "governance-audit-light");
  await page.click('[data-export="webhook"] button:has-text("Stop")');
  await page.click('dialog button:has-text("Stop")');
  check("stopping an export takes it off", await gone(page, "[data-export]"));
  await context.close();
}

async function moreShots(browser, base, service) {
  if (!SHOTS) return;
  for (const [theme, viewport, suffix] of [
    ["dark", { width: 1100, height: 760 }, "dark"],
    ["light", { width: 480, height: 860 }, "narrow-light"],
    ["dark", { width: 480, height: 860 }, "narrow-dark"],
  ]) {
    for (const [section, ready] of [["audit", "[data-audit-event]"]]) {
      const { context, page } = await openConfigured(browser, base, `/app/work/admin/${section}`, service.signedIn, { theme, viewport });
      await shown(page, ready);
      await shot(page, `governance-${section}-${suffix}`);
      await context.close();
    }
  }
}

process.exitCode = await runPageTest({
  name: "work governance",
  page: PAGE,
  mode: "test",
  fallback: true,
  service: true,
  run: async (url, browser, service) => {
    const base = new URL(url).origin;
    service.signedIn = await signedInConfig(service);
    await firstRunSeen(service);
    await audit(browser, base, service);
    await moreShots(browser, base, service);
  },
});
