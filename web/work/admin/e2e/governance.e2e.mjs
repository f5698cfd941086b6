#!/usr/bin/env node
/* global process, URL, fetch */
// Browser test of the organisation's governance sections in a desktop window's real boot, frame
// and router against the local service, in Debian's Chromium: the audit log filtered, paged by
// cursor and a screenshot opened from it; a webhook export added after a short secret was
// refused; a role's policy saved without its unset fields and a teammate's browser lists; a teammate stopped and resumed, a connector
// disconnected, everything stopped once the organisation's name is typed and turned back on; the exposure report filtered, scanned until its summary moves, a finding fixed and one ignored; the analytics' tiles, charts and bars. With QUARN_SHOTS=<folder> it saves screenshots, light, dark and narrow.

import { checkAxe, check, control, eventually, firstRunSeen, gone, openConfigured, runPageTest, shot, shown, signedInConfig, SHOTS } from "../../../e2e/browser-test.mjs";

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
  await checkAxe(page, "the audit page");
  await shot(page, "governance-audit-light");
  await page.click('[data-export="webhook"] button:has-text("Stop")');
  await page.click('dialog button:has-text("Stop")');
  check("stopping an export takes it off", await gone(page, "[data-export]"));
  await context.close();
}

async function policies(browser, base, service) {
  const { context, page } = await openConfigured(browser, base, "/app/work/admin/policies", service.signedIn);
  check("the policies start at the organisation, on the defaults", await shown(page, '[data-policy="org:"]') && (await shown(page, ':text("Uses the defaults")')));
  check("the organisation's mode defaults to smart", await page.isChecked('[data-mode="smart"] input'));
  check("the guest role shows who changed it", await shown(page, '[data-scope="role:guest"]:has-text("Changed")'));
  await page.click('[data-scope="role:member"]');
  check("a role inherits the organisation's", await shown(page, ':text("Nothing set here")'));
  check("a role can't pick auto under a smart organisation", await page.isDisabled('[data-mode="auto"] input') && (await shown(page, '[data-mode="auto"]:has-text("Looser than the organization allows")')));
  await page.check('[data-mode="manual"] input');
  const deny = page.locator('[data-patterns="deny"] input');
  for (const [typed, ok] of [["gmail send", false], ["hubspot.*", true], ["slack:post", false]]) {
    await deny.fill(typed);
    await deny.press("Enter");
    const refused = await page.locator('[data-patterns="deny"] [role="alert"]').count();
    check(`the deny list ${ok ? "takes" : "refuses"} “${typed}”`, ok ? refused === 0 && (await shown(page, `[data-patterns="deny"] [data-pattern="${typed}"]`)) : refused === 1);
  }
  await deny.fill("hubspot.*");
  await page.click('[data-patterns="deny"] button:has-text("Add")');
  check("a duplicate is ignored", (await page.locator('[data-patterns="deny"] [data-pattern]').count()) === 1);
  await page.selectOption('[data-choice="ttl"]', "72");
  // Another scope looked at keeps this one's edits.
  await page.click('[data-scope="org:"]');
  await page.click('[data-scope="role:member"]');
  check("edits survive looking at another scope", await page.isChecked('[data-mode="manual"] input') && (await shown(page, '[data-patterns="deny"] [data-pattern="hubspot.*"]')));
  const puts = [];
  page.on("request", (r) => {
    if (r.method() === "PUT" && r.url().endsWith("/v1/policies")) puts.push(r.postDataJSON());
  });
  await page.click('button:has-text("Save policy")');
  check("saving toasts", await shown(page, ':text("Policy for Members saved")'));
  check("unset fields are left out", JSON.stringify(puts[0]) === JSON.stringify({ scope: "role", scopeId: "member", rules: { mode: "manual", deny: ["hubspot.*"], approvalTtlHours: 72 } }), JSON.stringify(puts[0]));
  check("and the scope says who changed it", await shown(page, ':text("Changed by Ada")'));
  await page.click('button:has-text("Use the organization’s mode")');
  await page.click('button:has-text("Save policy")');
  await eventually(async () => puts.length === 2);
  check("a role can drop its own mode", !("mode" in (puts[1]?.rules ?? {})), JSON.stringify(puts[1]));

  // A teammate: the allow-list takes ":", browser domains go through the teammate's update.
  await page.click('[data-scope^="agent:"]');
  const tools = page.locator('[data-patterns="tools"] input');
  await tools.fill("slack:post");
  await tools.press("Enter");
  check("the allow-list takes “:”", await shown(page, '[data-patterns="tools"] [data-pattern="slack:post"]'));
  const allow = page.locator('[data-patterns="allow"] input');
  await allow.fill("-bad.com");
  await allow.press("Enter");
  check("a domain starting with a hyphen is refused", await shown(page, '[data-patterns="allow"] [role="alert"]'));
  await allow.fill("*.Example.com");
  await allow.press("Enter");
  check("a wildcard domain is taken, lower-cased", await shown(page, '[data-patterns="allow"] [data-pattern="*.example.com"]'));
  const patches = [];
  page.on("request", (r) => {
    if (r.method() === "PATCH" && r.url().includes("/v1/agents/")) patches.push(r.postDataJSON());
  });
  await shot(page, "governance-policies-light");
  await page.click('button:has-text("Save policy")');
  check("saving a teammate's policy toasts", await shown(page, ':text("Policy for Finance helper saved")'));
  check("its changed browser lists went through the teammate's update", JSON.stringify(patches[0]) === JSON.stringify({ browserDomains: { allow: ["*.example.com"], deny: [] } }), JSON.stringify(patches[0]));
  const held = await governance(service);
  check("the service holds both", held.policies.some((p) => p.scope === "agent" && p.rules.tools?.[0] === "slack:post") && held.agents.some((a) => a.browserDomains?.allow?.[0] === "*.example.com"));
  await page.click('[data-scope="org:"]');
  await checkAxe(page, "the policies page");
  await context.close();
}

async function killSwitch(browser, base, service) {
  const { context, page } = await openConfigured(browser, base, "/app/work/admin/kill", service.signedIn);
  check("the kill switch lists the working teammates, not the retired", await shown(page, '[data-kill-agent="Finance helper"][data-stopped="no"]') && (await page.locator('[data-kill-agent="Old intake bot"]').count()) === 0);
  check("one row per organisation connector", (await page.locator("[data-kill-connector]").count()) === 2 && (await shown(page, '[data-kill-connector="org:slack"]')));
  const posts = [];
  page.on("request", (r) => {
    if (r.method() === "POST" && r.url().endsWith("/v1/orgs/current/kill")) posts.push(r.postDataJSON());
  });
  await page.click('[data-kill-agent="Finance helper"] button:has-text("Stop")');
  check("stopping a teammate toasts the time it took", await shown(page, ':text-matches("Finance helper stopped in \\\\d+ ms")'));
  check("with the fixed reason", posts[0]?.target === "agent" && posts[0]?.reason === "Stopped from Admin › Kill switch", JSON.stringify(posts[0]));
  check("and the row says stopped", await shown(page, '[data-kill-agent="Finance helper"][data-stopped="yes"]'));
  await page.click('[data-kill-agent="Finance helper"] button:has-text("Resume")');
  check("resuming brings it back", await shown(page, ':text("Finance helper is back to work")') && (await shown(page, '[data-kill-agent="Finance helper"][data-stopped="no"]')));
  check("resume was sent as such", posts[1]?.resume === true, JSON.stringify(posts[1]));
  const agentNow = (await governance(service)).agents.find((a) => a.name === "Finance helper");
  check("at the stage it had", agentNow?.stage === "supervised", agentNow?.stage);
  await page.click('[data-kill-connector="org:slack"] button:has-text("Disconnect")');
  check("a connector disconnects", await shown(page, '[data-kill-connector="org:slack"][data-stopped="yes"]'));
  check("every source through it paused", (await governance(service)).sources.filter((s) => s.connectionRef === "org:slack").every((s) => s.status === "paused"));

  await page.click('[data-kill-all] button:has-text("Stop everything")');
  const stop = page.locator('dialog button:has-text("Stop everything")');
  check("stop everything waits for the organisation's name", await stop.isDisabled());
  await page.fill("[data-kill-confirm] input", "northwind");
  check("typed in another case it stays off", await stop.isDisabled());
  await page.fill("[data-kill-confirm] input", "Northwind");
  await shot(page, "governance-kill-confirm-light");
  await stop.click();
  check("the notice counts what was stopped and the time", await shown(page, '[data-kill-notice]:text-matches("\\\\d+ things? w(as|ere) stopped in \\\\d+ ms")'));
  check("it stopped the organisation", posts.at(-1)?.target === "org" && !("id" in posts.at(-1)), JSON.stringify(posts.at(-1)));
  check("the teammate is stopped", await shown(page, '[data-kill-agent="Finance helper"][data-stopped="yes"]'));
  await shot(page, "governance-kill-light");
  await page.click('button:has-text("Turn back on")');
  check("Turn back on resumes everything", await shown(page, ':text("Everything is back on")') && (await shown(page, '[data-kill-agent="Finance helper"][data-stopped="no"]')));
  await checkAxe(page, "the kill page");
  await context.close();
}

async function exposure(browser, base, service) {
  await governance(service, {
    exposure: {
      scanMs: 1_500,
      findings: [
        { severity: "low", kind: "stale_share", resource: "Old roadmap", source: "#general" },
        { severity: "critical", kind: "link_public", resource: "Payroll 2026.xlsx", owner: "Grace Hopper", source: "Company drive" },
        { severity: "high", kind: "secret_in_channel", resource: "Key pasted in #announcements", source: "#announcements" },
      ],
    },
  });
  const { context, page } = await openConfigured(browser, base, "/app/work/admin/exposure", service.signedIn);
  const open = "[data-exposure-open] [data-finding]";
  check("open findings show most severe first", await eventually(async () => JSON.stringify(await page.$$eval(open, (els) => els.map((e) => e.getAttribute("data-severity")))) === '["critical","high","low"]'));
  check("the top issues come from the summary", await shown(page, '[data-exposure-top]:has-text("Public link")'));
  await page.click('[role="radiogroup"][aria-label="Severity"] label:has-text("High")');
  check("the severity filter keeps only its own", await eventually(async () => (await page.locator(open).count()) === 1 && (await page.locator(`${open}[data-severity="high"]`).count()) === 1));
  await page.click('[role="radiogroup"][aria-label="Severity"] label:has-text("All")');

  await page.click('button:has-text("Scan now")');
  check("scanning says so while the summary is read", await shown(page, "[data-exposure-scanning]"));
  check("once the last scan moves the page reloads and reports the counts", await shown(page, '[data-toasts]:has-text("Scan finished: 3 open, 0 fixed, 0 ignored.")'));
  check("and offers to scan again", await shown(page, 'button:has-text("Scan again")'));
  const held = (await governance(service)).exposure;
  const labels = new Map((await governance(service)).sources.map((x) => [x.id, x.label]));
  const scanned = new Set(held.scans.map((id) => labels.get(id)));
  check("every Drive and Slack source was scanned", ["Company drive", "#general", "#announcements"].every((l) => scanned.has(l)), [...scanned].join(","));

  await page.click(`${open}[data-severity="critical"] button:has-text("Fix")`);
  check("Fix names its result and the resource", await shown(page, '[data-toasts]:has-text("Sharing removed: Payroll 2026.xlsx")'));
  check("the fixed finding is listed apart", await shown(page, '[data-exposure-closed] [data-status="fixed"]:has-text("Payroll 2026.xlsx")'));
  await page.click(`${open}[data-severity="low"] button:has-text("Ignore")`);
  check("an ignored one too", await shown(page, '[data-exposure-closed] [data-status="ignored"]:has-text("Old roadmap")'));
  const after = (await governance(service)).exposure.findings;
  check("the service closed both, the ignored one with its reason", after.find((f) => f.detail.resource === "Payroll 2026.xlsx")?.status === "fixed" && after.find((f) => f.detail.resource === "Old roadmap")?.reason === "Reviewed in Admin › Exposure report");
  await checkAxe(page, "the exposure report");
  await shot(page, "governance-exposure-light");
  await context.close();
}

async function analytics(browser, base, service) {
  const { context, page } = await openConfigured(browser, base, "/app/work/admin/analytics", service.signedIn);
  check("four tiles", await shown(page, "[data-analytics-tiles]") && (await page.locator("[data-analytics-tiles] > *").count()) === 4);
  const heights = await page.$$eval("[data-chart] svg", (els) => els.map((e) => e.getAttribute("height")));
  check("the questions chart is 200 high, the smaller ones 160", JSON.stringify(heights) === JSON.stringify(["200", "160", "160"]), heights.join(","));
  const labels = await page.locator('[data-chart="questions"] svg text').count();
  check("two scale labels and three day labels", labels === 5, String(labels));
  const bars = await page.$$eval('[data-bars="tasks"] [data-bar]', (els) => els.map((e) => e.getAttribute("data-bar")));
  check("bar lists are sorted largest first", bars[0] === "Finance helper", bars.join(","));
  const box = await page.locator('[data-chart="questions"] svg').boundingBox();
  await page.mouse.move(box.x + box.width - 10, box.y + box.height / 2);
  check("the pointer shows the nearest day's values", await shown(page, '[data-chart="questions"] [data-chart-day]:has-text("Asked")'));
  await checkAxe(page, "the analytics page");
  await shot(page, "governance-analytics-light");
  await context.close();
}

async function moreShots(browser, base, service) {
  if (!SHOTS) return;
  for (const [theme, viewport, suffix] of [
    ["dark", { width: 1100, height: 760 }, "dark"],
    ["light", { width: 480, height: 860 }, "narrow-light"],
    ["dark", { width: 480, height: 860 }, "narrow-dark"],
  ]) {
    for (const [section, ready] of [["audit", "[data-audit-event]"], ["policies", "[data-policy]"], ["kill", "[data-kill-all]"], ["analytics", "[data-chart]"], ["exposure", "[data-exposure-open]"]]) {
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
    await policies(browser, base, service);
    await exposure(browser, base, service);
    await killSwitch(browser, base, service);
    await analytics(browser, base, service);
    await moreShots(browser, base, service);
  },
});
