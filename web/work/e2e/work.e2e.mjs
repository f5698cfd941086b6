#!/usr/bin/env node
/* global process, URL */
// Browser test of the work area's frame in a desktop window's real boot, frame and router against
// the local service, in Debian's Chromium: a new account without an organisation sent from
// "/app/work/spaces" to the area's front door, confirming its e-mail address with a code and
// joining the invite waiting there; the same account as a viewer landing on ask; the owner's
// approvals count rising on a published event; the organisation failing to load and the retry;
// the idle area. With QUARN_SHOTS=<folder> it saves screenshots, light, dark and narrow.

import { checkAxe, check, gone, checkIdle, control, firstRunSeen, openConfigured, runPageTest, shot, shown, signedInConfig, signedUpConfig, eventually, SHOTS } from "../../e2e/browser-test.mjs";

const PAGE = "app/e2e/frame.html";
const BEA = { email: "bea@example.com", password: "a long enough password 1", name: "Bea Lind" };

const org = (service, body) => control(service, "org", body);
const path = (page) => new URL(page.url()).pathname;

/** Makes an account and answers the desktop stand-in's configuration with it signed in. */
async function newAccount(service, account) {
  const config = await signedUpConfig(service, account);
  await control(service, "firstrun", { email: account.email, settings: { onboarding: { seenAt: "2026-01-01T00:00:00Z", interests: [] } } });
  return config;
}

async function joinFromTheFrontDoor(browser, base, service, bea) {
  await org(service, { unverified: BEA.email, invites: [{ email: BEA.email, role: "member", inviter: "Ada" }, { email: BEA.email, org: "Globex", role: "guest", inviter: "Hank" }] });
  const { context, page } = await openConfigured(browser, base, "/app/work/spaces", bea);
  check("a user without an organisation on a work page is sent to /app/work", await shown(page, '[data-work="no-org"]'));
  check("and the address says so", path(page) === "/app/work", path(page));
  check("the front door offers to create one", await shown(page, '[data-work="no-org"] a[href="/app/work/onboarding"]'));
  await page.click("[data-account]");
  check("the account menu says an invite waits", await shown(page, '[role="menuitem"]:has-text("You have an invite waiting")'));
  await page.keyboard.press("Escape");

  check("an unconfirmed address sees the e-mail gate in place of the invite", await shown(page, "[data-verify-email]"));
  check("and no Join yet", (await page.locator("[data-invite]").count()) === 0);
  await shot(page, "work-no-org-gate-light");
  await page.click('[data-verify-email] button:has-text("Send code")');
  check("sending asks for the code", await shown(page, "[data-verify-email] input[autocomplete=one-time-code]"));
  const code = await (async () => {
    const shownCode = await page.locator("[data-dev-code]").getAttribute("data-dev-code").catch(() => null);
    return shownCode ?? (await control(service, "mail")).verify[BEA.email];
  })();
  check("a code was made for the address", /^\d{6}$/.test(code ?? ""), String(code));
  const confirm = page.locator('[data-verify-email] button:has-text("Confirm")');
  await page.fill("[data-verify-email] input[autocomplete=one-time-code]", "12ab3");
  check("Confirm waits for six digits (letters are not taken)", await confirm.isDisabled());
  await page.fill("[data-verify-email] input[autocomplete=one-time-code]", code);
  await confirm.click();
  check("once confirmed, the invite shows who sent it, the organisation and the role", await shown(page, '[data-invite]:has-text("Ada invited you to join Northwind"):has-text("As Member")'));
  await shot(page, "work-no-org-invite-light");
  await page.click('[data-invite]:has-text("Globex") button:has-text("Not now")');
  check("Not now puts an invite away and leaves the other", (await gone(page, '[data-invite]:has-text("Globex")')) && (await page.locator("[data-invite]").count()) === 1);
  await checkAxe(page, "the front door");

  await page.click('[data-invite] button:has-text("Join")');
  check("joining opens the area with its navigation", await shown(page, '[data-work="ready"] [data-nav="home"][aria-current="page"]'));
  check("at /app/work", path(page) === "/app/work", path(page));
  check("beside the organisation's name, the role", (await page.textContent("[data-org-name]")) === "Northwind" && (await page.textContent("[data-role-label]")) === "Member");
  const chips = await page.$$eval("[data-nav]", (els) => els.map((e) => e.getAttribute("data-nav")));
  check("a member's chips: no admin", JSON.stringify(chips) === JSON.stringify(["home", "ask", "spaces", "teammates", "workflows", "approvals"]), JSON.stringify(chips));
  const state = await org(service, {});
  check("the service has Bea as a member", state.members.some((m) => m.email === BEA.email && m.role === "member"));
  check("and recorded the join in the organisation's audit log", state.audit.some((e) => e.action === "org.invite.accept"));
  await context.close();
}

async function viewerLandsOnAsk(browser, base, service, bea) {
  await org(service, { role: { email: BEA.email, role: "viewer" } });
  const { context, page } = await openConfigured(browser, base, "/app/work", bea);
  check("a viewer who opens /app/work lands on ask", await eventually(async () => path(page) === "/app/work/ask"));
  check("with ask as the only chip", await shown(page, '[data-work="ready"] [data-nav="ask"][aria-current="page"]'));
  check("and no other", (await page.locator("[data-nav]").count()) === 1);
  await page.goto(base + "/app/work/approvals");
  check("a page the viewer may not use says so with the organisation's name", await shown(page, '[data-work="no-access"]:has-text("Ask an admin of Northwind")'));
  await shot(page, "work-viewer-light");
  await context.close();
}

async function approvalsCount(browser, base, service) {
  const { context, page } = await openConfigured(browser, base, "/app/work", service.signedIn);
  check("the owner's area opens with every chip", await shown(page, '[data-work="ready"][data-role="owner"] [data-nav="admin"][href="/app/work/admin/members"]'));
  check("no count while nothing waits", (await page.locator("[data-approvals-count]").count()) === 0);
  await page.click("[data-account]");
  check("the account menu of someone in an organisation has no For teams", await shown(page, '[role="menuitem"]:has-text("Sign out")') && (await page.locator('[role="menuitem"]:has-text("For teams")').count()) === 0);
  await page.keyboard.press("Escape");
  await org(service, { approvals: [{ tool: "pay_bill", args: { amount: 12.5, payee: "Acme Supplies" } }] });
  check("an approval published to the members shows in the count", await shown(page, '[data-nav="approvals"] [data-approvals-count="1"]'));
  await org(service, {
    approvals: [{ tool: "send", args: { to: "ops@example.com" }, leavesOrg: true, risk: { reversibility: 3, money: 0, reach: 3, sensitivity: 2 }, requester: { name: "Finance helper", kind: "agent" } }],
  });
  check("and the count rises with the next", await shown(page, '[data-nav="approvals"] [data-approvals-count="2"]'));
  await shot(page, "work-owner-light");
  await checkAxe(page, "the area's frame");
  await page.waitForTimeout(1_500);
  await checkIdle(context, page, "work area");
  await context.close();
}

/** The owner's home: the day's approvals, knowledge to settle, the meeting bot and its notes, then the idle home. */
async function home(browser, base, service) {
  await org(service, { meetings: { stepMs: 150 } });
  const { context, page } = await openConfigured(browser, base, "/app/work", service.signedIn);
  await shown(page, '[data-page="work-home"] h1');
  const greeting = await page.textContent('[data-page="work-home"] h1');
  check("the home greets by the part of the day and first name", /^Good (morning|afternoon|evening), Ada$/.test(greeting ?? ""), greeting);
  check("and counts what waits in the organisation", await shown(page, '[data-page="work-home"]:has-text("2 approvals waiting in Northwind")'));
  const approval = page.locator('[data-approval]:has-text("Send ops@example.com")');
  check("an approval that sends data out says so, with its risk chips", await shown(page, '[data-approval]:has-text("Send ops@example.com"):has-text("Sends data outside Northwind") [data-risk]'));
  check("a payment shows its amount in the title", await shown(page, '[data-approval]:has-text("Pay Acme Supplies $12.50")'));
  check("only teammates not retired have a digest", await shown(page, '[data-digest]:has-text("Finance helper"):has-text("31 tasks done · 9 proposals accepted")') && (await page.locator("[data-digest]").count()) === 1);
  check("knowledge health: 3 verified, 2 open gaps, 3 conflicts, 1 due for review", (await page.locator("[data-health] > *").allTextContents()).join("|") === "3Verified answers|2Open gaps|3Open conflicts|1Due for review", (await page.locator("[data-health] > *").allTextContents()).join("|"));
  check("and the first two conflicts", (await page.locator("[data-conflict]").count()) === 2);
  await shot(page, "work-home-light");

  await page.click('[data-access-request] button:has-text("Share it")');
  check("Share it shares the document", await shown(page, '[data-access-request][data-status="approved"]:has-text("Shared with Grace Hopper")'));
  await page.locator('[data-gap] button:has-text("Draft it")').first().click();
  check("Draft it writes a draft", await shown(page, '[data-gap]:has-text("Draft written")'));
  const audit = (await org(service, {})).audit.map((e) => e.action);
  check("the service recorded both", audit.includes("knowledge.access.approve") && audit.includes("knowledge.answer"), audit.join(" "));

  const sent = [];
  page.on("request", (r) => {
    if (r.url().includes("/v1/meetings/") && r.method() !== "GET") sent.push({ method: r.method(), path: new URL(r.url()).pathname, body: r.postDataJSON() });
  });
  await page.click('button:has-text("Send Quarn to a meeting")');
  const form = "[data-meeting-form]";
  await shown(page, form);
  await page.fill(`${form} input[type=url]`, "https://evilzoom.us/j/1");
  await page.click('dialog button:has-text("Send the bot")');
  check("a link on another host is refused", await shown(page, '[role="alert"]:has-text("Paste a Zoom, Google Meet, Microsoft Teams or Webex meeting link")'));
  check("with no request made", sent.length === 0, JSON.stringify(sent));
  await page.fill(`${form} input[type=url]`, "https://acme.zoom.us/j/123");
  await page.fill(`${form} input >> nth=1`, "Launch sync");
  await page.selectOption(`${form} select >> nth=1`, { label: "Finance helper" });
  check("choosing a teammate names the drawer after it", await shown(page, 'dialog:has-text("Send Finance helper to a meeting")'));
  await page.fill(`${form} input >> nth=2`, " Grace@Northwind.example;bob@y.io ");
  await page.click(`${form} [role="switch"]`);
  await shot(page, "work-meeting-drawer-light");
  await page.click('dialog button:has-text("Send the bot")');
  check("the toast names the teammate's notes bot", await shown(page, ':text("Finance helper · Quarn notes (AI) is on the way to the meeting")'));
  const bot = sent.find((r) => r.path === "/v1/meetings/bot");
  check("the bot was sent with the attendees split and lower-cased", JSON.stringify(bot?.body?.attendees) === JSON.stringify(["grace@northwind.example", "bob@y.io"]) && bot?.body?.meetingUrl === "https://acme.zoom.us/j/123", JSON.stringify(bot));
  check("and the changed auto-join saved", sent.some((r) => r.method === "PUT" && r.path === "/v1/meetings/settings" && r.body.autoJoin === true), JSON.stringify(sent));
  check("the meeting moves to notes ready", await shown(page, '[data-meeting][data-status="ready"]:has-text("Launch sync"):has-text("Notes ready")'));
  await page.click('[data-meeting]:has-text("Launch sync")');
  check("its notes: decisions, action items filed as a teammate's task, the follow-up and the CRM update", await shown(page, '[data-notes]:has-text("Launch on the 14th"):has-text("Filed as a task for Finance helper"):has-text("Waiting for approval"):has-text("1 CRM update waiting")'));
  await shot(page, "work-meeting-notes-light");
  await page.keyboard.press("Escape");
  await checkAxe(page, "the home");

  await org(service, { meetings: { configured: false } });
  await page.click('button:has-text("Send Quarn to a meeting")');
  check("without a meeting provider the drawer says so", await shown(page, 'dialog:has-text("Meeting bots aren’t set up yet")'));
  await page.keyboard.press("Escape");
  await org(service, { meetings: { configured: true } });

  await page.locator("#work-home-ask").fill("Who approves refunds?");
  await page.keyboard.press("Enter");
  check("Enter in the ask box opens ask with the question", await eventually(async () => page.url().endsWith("/app/work/ask?q=Who%20approves%20refunds%3F")), page.url());
  await page.goBack();
  await approval.click();
  const id = await eventually(async () => path(page) === "/app/work/approvals" && new URL(page.url()).hash.length > 1);
  check("an approval opens /app/work/approvals#id", id, page.url());
  await page.goBack();
  await shown(page, "[data-health]");
  await page.waitForTimeout(1_500);
  await checkIdle(context, page, "work home");
  await context.close();
}

async function forTeams(browser, base, service) {
  const dee = await newAccount(service, { email: "dee@example.com", password: "yet another long password 3", name: "Dee" });
  const { context, page } = await openConfigured(browser, base, "/app", dee);
  await page.click("[data-account]");
  await page.click('[role="menuitem"]:has-text("For teams")');
  check("For teams in the account menu of a user without an organisation or invite opens onboarding", await eventually(async () => path(page) === "/app/work/onboarding"));
  await context.close();
}

async function loadFailure(browser, base, service) {
  await control(service, "force", { method: "GET", path: "/v1/orgs/mine", status: 500, message: "down", times: 1 });
  const { context, page } = await openConfigured(browser, base, "/app/work", service.signedIn);
  check("an organisation that fails to load says so with Try again", await shown(page, '[data-work="error"] button:has-text("Try again")'));
  await page.click('[data-work="error"] button:has-text("Try again")');
  check("trying again loads it", await shown(page, '[data-work="ready"]'));
  await context.close();
}

async function moreShots(browser, base, service, bea) {
  if (!SHOTS) return;
  const fresh = await newAccount(service, { email: "cy@example.com", password: "another long password 2", name: "Cy" });
  await org(service, { invites: [{ email: "cy@example.com", role: "admin", inviter: "Ada" }] });
  for (const [theme, viewport, suffix] of [
    ["dark", { width: 1100, height: 760 }, "dark"],
    ["light", { width: 480, height: 860 }, "narrow-light"],
    ["dark", { width: 480, height: 860 }, "narrow-dark"],
  ]) {
    let { context, page } = await openConfigured(browser, base, "/app/work", fresh, { theme, viewport });
    await shown(page, "[data-invite]");
    await shot(page, `work-no-org-${suffix}`);
    await context.close();
    ({ context, page } = await openConfigured(browser, base, "/app/work", service.signedIn, { theme, viewport }));
    await shown(page, '[data-approvals-count="2"]');
    await shot(page, `work-owner-${suffix}`);
    await context.close();
  }
  void bea;
}

process.exitCode = await runPageTest({
  name: "work",
  page: PAGE,
  mode: "test",
  fallback: true,
  service: true,
  run: async (url, browser, service) => {
    const base = new URL(url).origin;
    service.signedIn = await signedInConfig(service);
    await firstRunSeen(service);
    const bea = await newAccount(service, BEA);
    await joinFromTheFrontDoor(browser, base, service, bea);
    await viewerLandsOnAsk(browser, base, service, bea);
    await approvalsCount(browser, base, service);
    await home(browser, base, service);
    await forTeams(browser, base, service);
    await loadFailure(browser, base, service);
    await moreShots(browser, base, service, bea);
  },
});
