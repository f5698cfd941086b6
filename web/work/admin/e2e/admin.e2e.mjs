#!/usr/bin/env node
/* global process, URL, fetch, navigator, window, location, localStorage, sessionStorage */
// Browser test of the organisation's administration in a desktop window's real boot, frame and
// router against the local service, in Debian's Chromium: the owner invites two addresses (one
// skipped) and copies a link, changes a role and offboards someone (their delegations counted);
// nests a group and sets its members; adds a domain, publishes its record and checks it; saves
// OIDC twice without retyping the secret; creates a SCIM token; installs Slack through its
// address. A member who may only read sees no role menu or invites; an admin reads the sign-on
// refusal. With QUARN_SHOTS=<folder> it saves screenshots, light, dark and narrow.

import { checkAxe, check, checkIdle, control, eventually, firstRunSeen, gone, openConfigured, runPageTest, settled, shot, shown, signedInConfig, signedUpConfig, SHOTS } from "../../../e2e/browser-test.mjs";

const PAGE = "app/e2e/frame.html";
const org = (service, body) => control(service, "org", body);
const path = (page) => new URL(page.url()).pathname;

/** Makes an account in the demo company with `role`, and answers the desktop stand-in's configuration with it signed in. */
async function member(service, account, role) {
  const config = await signedUpConfig(service, account);
  await control(service, "firstrun", { email: account.email, settings: { onboarding: { seenAt: "2026-01-01T00:00:00Z", interests: [] } } });
  await org(service, { organisation: { email: account.email, name: "Northwind", role } });
  return config;
}

async function open(browser, base, service, where, config = service.signedIn, options = {}) {
  const opened = await openConfigured(browser, base, where, config, options);
  await opened.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: base });
  return opened;
}
const clipboard = (page) => page.evaluate(() => navigator.clipboard.readText());

async function people(browser, base, service) {
  await org(service, { mail: false, delegations: ["grace@northwind.example"] });
  const { context, page } = await open(browser, base, service, "/app/work/admin");
  check("the admin area opens at its first section", await eventually(async () => path(page) === "/app/work/admin/members"), path(page));
  check("with the side navigation and the section's title", await shown(page, '[data-admin="members"] [data-admin-nav="members"][aria-current="page"]') && (await shown(page, 'h1:has-text("Members")')));
  await shown(page, "[data-member]");
  const order = await page.$$eval("[data-member]", (els) => els.map((e) => `${e.getAttribute("data-member")}:${e.getAttribute("data-kind")}`));
  check("people first, then agents", order.at(-1) === "Finance helper:agent" && order.slice(0, -1).every((x) => x.endsWith(":person")), order.join(" "));
  check("the owner has a You tag and no role menu of their own", await shown(page, '[data-member="ada@example.com"]:has-text("You")') && (await page.locator('[data-member="ada@example.com"] [data-role-menu]').count()) === 0);
  check("an agent shows Teammate", await shown(page, '[data-member="Finance helper"]:has-text("Teammate")'));
  await page.fill('[data-member-search]', "GRACE");
  check("search filters by name or e-mail, case ignored", await eventually(async () => (await page.locator("[data-member]").count()) === 1));
  await page.fill('[data-member-search]', "");

  // Invite: one new, one already a member.
  await page.click('button:has-text("Invite people")');
  await page.click('button:has-text("Send invites")');
  check("an empty invite says so", await shown(page, '[role="alert"]:has-text("Add at least one email address.")'));
  await page.fill("[data-invite-form] textarea", "Lin@Example.org; grace@northwind.example, nope");
  await page.click('button:has-text("Send invites")');
  check("a bad address is named", await shown(page, '[role="alert"]:has-text("nope isn\'t an email address.")'));
  await page.fill("[data-invite-form] textarea", "Lin@Example.org; grace@northwind.example, lin@example.org");
  const roles = await page.$$eval("[data-invite-form] select option", (els) => els.map((e) => e.value));
  check("the invite dialog never offers owner", !roles.includes("owner") && roles.includes("admin"), roles.join(","));
  await page.check('[data-invite-form] label:has-text("Everyone") input');
  await shot(page, "admin-invite-light");
  await page.click('button:has-text("Send invites")');
  check("the skipped address is listed with its reason", await shown(page, '[data-skipped="grace@northwind.example"]:has-text("already a member")'));
  check("the toast counts the invited", await shown(page, ':text("1 person invited")'));
  check("and the link to pass on by hand is shown", await shown(page, '[data-invite-result]:has-text("lin@example.org") input'));
  const link = await page.inputValue("[data-invite-result] input");
  await page.click('[data-invite-result] button:has-text("Copy")');
  check("the link copies", await eventually(async () => (await clipboard(page)) === link), link);
  await page.click('button:has-text("Done")');
  check("the pending invite is listed", await shown(page, '[data-pending-invite="lin@example.org"]:has-text("invited by Ada")'));
  const sent = (await org(service, {})).invites.find((i) => i.email === "lin@example.org");
  check("the service lowered the address and kept its group", sent?.groupIds?.length === 1, JSON.stringify(sent));

  // An expired invite, resent: a new link is copied.
  await org(service, { invites: [{ email: "old@example.org", days: -1, inviter: "Ada" }] });
  await page.reload();
  check("an expired invite has its tag", await shown(page, '[data-pending-invite="old@example.org"]:has-text("Expired")'));
  await page.click('[data-pending-invite="old@example.org"] button:has-text("Resend")');
  check("resending an expired invite copies its new link", await shown(page, ':text("A new link for old@example.org was copied")'));
  check("and the clipboard holds it", /\/join\?token=/.test(await clipboard(page)));
  await page.click('[data-pending-invite="old@example.org"] button:has-text("Revoke")');
  check("revoke takes it off", await gone(page, '[data-pending-invite="old@example.org"]'));

  // Role change and offboarding.
  await page.selectOption('[data-member="grace@northwind.example"] [data-role-menu]', "admin");
  check("a role change toasts the new role", await shown(page, ':text("Grace Hopper is now Admin")'));
  check("and the service has it", (await org(service, {})).members.find((m) => m.email === "grace@northwind.example")?.role === "admin");
  await page.click('[data-member="grace@northwind.example"] button:has-text("Remove Grace Hopper")');
  check("Remove asks first, listing what happens", await shown(page, 'dialog [data-offboard]:has-text("suspended"):has-text("delegated")'));
  await shot(page, "admin-offboard-light");
  await page.click('dialog button:has-text("Remove")');
  check("the toast counts the revoked delegations", await shown(page, ':text("Grace Hopper was removed. 2 delegations were revoked.")'));
  check("and the row shows Suspended", await shown(page, '[data-member="grace@northwind.example"]:has-text("Suspended")'));
  // As the user sees it once the Remove dialog has gone (a closing dialog fades its text).
  await gone(page, "dialog");
  await checkAxe(page, "the members page");
  await shot(page, "admin-members-light");
  await settled(page);
  await checkIdle(context, page, "members page");
  await context.close();
}

async function groups(browser, base, service) {
  const { context, page } = await open(browser, base, service, "/app/work/admin/groups");
  check("the groups: SCIM-managed ones say so", await shown(page, '[data-group="Engineering"]:has-text("SCIM")'));
  await page.click('button:has-text("New group")');
  await page.click('dialog button:has-text("Create group")');
  check("a group needs a name", await shown(page, '[role="alert"]:has-text("Give the group a name.")'));
  await page.fill("[data-group-form] input", "Platform");
  await page.selectOption("[data-group-form] select", { label: "Engineering" });
  await page.click('dialog button:has-text("Create group")');
  check("a new group nests inside its parent, indented", await shown(page, '[data-group="Platform"][data-depth="1"]:has-text("inside Engineering")'));
  const order = await page.$$eval("[data-group]", (els) => els.map((e) => e.getAttribute("data-group")));
  check("children follow their parent", order.indexOf("Platform") === order.indexOf("Engineering") + 1, order.join(","));
  await page.click('[data-group="Engineering"] button:has-text("Rename")');
  const parents = await page.$$eval("[data-group-form] select option", (els) => els.map((e) => e.textContent));
  check("a group can't be put inside itself or a group inside it", !parents.includes("Engineering") && !parents.includes("Platform"), parents.join(","));
  await page.keyboard.press("Escape");
  await page.click('[data-group="Platform"] button:has-text("Members")');
  await page.check('[data-group-drawer] [data-pick="Ada"] input');
  await page.check('[data-group-drawer] [data-pick="Finance helper"] input');
  check("the drawer counts who is chosen", await shown(page, ':text("2 selected")'));
  await shot(page, "admin-group-drawer-light");
  await page.click('button:has-text("Save members")');
  check("saving sets the group's members", await shown(page, '[data-group="Platform"]:has-text("2 members")'));
  const saved = (await org(service, {})).audit.some((e) => e.action === "org.group.members");
  check("and the service recorded it", saved);
  await page.click('[data-group="Platform"] button:has-text("Delete Platform")');
  check("delete asks first", await shown(page, 'dialog:has-text("Delete Platform?")'));
  await page.click('dialog button:has-text("Delete group")');
  check("and deletes", await gone(page, '[data-group="Platform"]'));
  await checkAxe(page, "the groups page");
  await shot(page, "admin-groups-light");
  await context.close();
}

async function domains(browser, base, service) {
  const { context, page } = await open(browser, base, service, "/app/work/admin/domains");
  await shown(page, "[data-domain-form]");
  await page.fill("[data-domain-form] input", "-acme.com");
  await page.click('button:has-text("Add domain")');
  check("a domain starting with a hyphen is refused", await shown(page, '[role="alert"]:has-text("Enter a domain such as example.com.")'));
  await page.fill("[data-domain-form] input", " Northwind.EXAMPLE ");
  await page.click('button:has-text("Add domain")');
  check("a domain is added trimmed and in lower case, with its TXT record", await shown(page, '[data-domain="northwind.example"][data-verified="no"] [data-record]:has-text("TXT")'));
  await page.click('[data-domain="northwind.example"] button:has-text("Check now")');
  check("Check now before the record is published says so, with the DNS delay", await shown(page, ':text("No TXT record found for northwind.example yet")'));
  await shot(page, "admin-domains-light");
  await org(service, { publish: { domain: "northwind.example" } });
  await page.click('[data-domain="northwind.example"] button:has-text("Check now")');
  check("once published, Check now verifies it", await shown(page, '[data-domain="northwind.example"][data-verified="yes"]:has-text("Verified")'));
  check("with a toast", await shown(page, ':text("northwind.example is verified")'));
  await context.close();
}

async function signOn(browser, base, service) {
  const { context, page } = await open(browser, base, service, "/app/work/admin/sso");
  await shown(page, "[data-sso-form]");
  const field = (label) => page.getByLabel(label, { exact: true });
  await page.click('[data-sso-form] button:has-text("Save")');
  check("an empty OIDC form names each missing field", await shown(page, ':text("Client ID is required.")') && (await shown(page, ':text("Client secret is required.")')));
  await field("Issuer URL").fill("https://login.northwind.example");
  await field("Client ID").fill("quarn-app");
  await field("Client secret").fill("very-secret-1");
  const puts = [];
  page.on("request", (r) => {
    if (r.method() === "PUT" && r.url().endsWith("/v1/orgs/current/sso")) puts.push(r.postDataJSON());
  });
  await page.click('[data-sso-form] button:has-text("Save")');
  check("saved", await shown(page, ':text("Single sign-on saved")'));
  check("the secret field is empty afterwards and says one is saved", (await field("Client secret").inputValue()) === "" && (await shown(page, ':text("A secret is saved. Leave this empty to keep it.")')));
  const held = async () => Object.values((await org(service, {})).sso)[0];
  const first = (await held())?.clientSecretHash;
  await page.click('[data-sso-form] [role="switch"]');
  await page.click('[data-sso-form] button:has-text("Save")');
  check("saving again without the secret does not ask for it", await eventually(async () => puts.length === 2));
  check("the second save sent no secret", !("clientSecret" in (puts[1]?.config ?? {})) && puts[1]?.enforce === true, JSON.stringify(puts[1]));
  check("and the service still holds the first", (await held())?.clientSecretHash === first && typeof first === "string");
  check("the values to paste: the redirect URI", await shown(page, '[data-paste] input[value*="/callback"]'));

  await page.click('[data-scim] button:has-text("Create token")');
  check("a SCIM token shows once, with its warning", await shown(page, '[data-scim-token]:has-text("Copy this token now")'));
  const token = await page.inputValue("[data-scim-token] input");
  check("it is the bearer token and the service keeps only its hash", token.startsWith("scim_") && !JSON.stringify(await org(service, {})).includes(token));
  check("nothing of the secret or the token is in the address or storage", await page.evaluate((tok) => !location.href.includes(tok) && !JSON.stringify({ ...localStorage, ...sessionStorage }).includes(tok) && !JSON.stringify({ ...localStorage, ...sessionStorage }).includes("very-secret-1"), token));
  await page.click('[data-scim] button:has-text("Rotate token")');
  check("rotating asks first", await shown(page, 'dialog:has-text("Rotate the SCIM token?")'));
  await page.click('dialog button:has-text("Rotate token")');
  check("and shows the new token", await eventually(async () => (await page.inputValue("[data-scim-token] input")) !== token));
  await page.locator("[data-sso-form]").scrollIntoViewIfNeeded();
  await shot(page, "admin-sso-light");
  await checkAxe(page, "the sign-on page");
  await context.close();
}

async function chatApps(browser, base, service) {
  await org(service, { integrations: { teams: { configured: false } } });
  const { context, page } = await open(browser, base, service, "/app/work/admin/slack");
  check("Slack not connected yet", await shown(page, '[data-chat-app="slack"][data-state="none"]'));
  await page.click('button:has-text("Add to Slack")');
  const openedUrl = () => page.evaluate(() => window.__e2eDesktop.calls.filter((c) => c.command === "open_external").map((c) => c.args.url).at(-1) ?? null);
  await eventually(async () => (await openedUrl()) !== null);
  const opened = await openedUrl();
  check("Add opens the install address outside the app", /\/v1\/integrations\/slack\/oauth\?state=/.test(opened ?? ""), String(opened));
  // The browser outside follows the address: the service installs and sends it back.
  const res = await fetch(opened, { redirect: "manual", headers: {} });
  check("the install sends the browser back with ?slack=installed", /\/app\/work\/admin\/slack\?slack=installed$/.test(res.headers.get("location") ?? ""), res.headers.get("location"));
  check("the page reads the state again and shows the workspace", await shown(page, '[data-chat-app="slack"][data-state="active"]:has-text("Northwind HQ")'));
  await page.goto(new URL(res.headers.get("location")).pathname.replace(/^/, base) + "?slack=installed");
  check("coming back toasts the connection", await shown(page, ':text("Slack is connected")'));
  check("and the query leaves the address", await eventually(async () => new URL(page.url()).search === ""));
  await shot(page, "admin-slack-light");
  await page.click('button:has-text("Remove from Slack")');
  check("remove disconnects, with the reason", await shown(page, '[data-chat-app="slack"]:has-text("Removed: Removed by Ada")'));
  await page.click('[data-admin-nav="teams"]');
  check("an app the deployment lacks says so", await shown(page, '[data-chat-app="teams"][data-state="unavailable"]:has-text("Microsoft Teams isn\'t available yet")'));
  await page.click('[data-admin-nav="gchat"]');
  check("Google Chat asks for a verified domain first", await shown(page, '[data-chat-app="gchat"] a[href="/app/work/admin/domains"]'));
  check("and offers no Add until then", await page.locator('[data-chat-app="gchat"] button:has-text("Add to Google Chat")').isDisabled());
  await context.close();
  await org(service, { integrations: { teams: { configured: true } } });
}

async function readOnly(browser, base, service) {
  const sec = await member(service, { email: "sam@example.com", password: "a long enough password 4", name: "Sam Reed" }, "security_admin");
  let { context, page } = await open(browser, base, service, "/app/work/admin/members", sec);
  check("a member who may only read sees the list", await shown(page, '[data-member="ada@example.com"]'));
  check("without role menus, Remove or invites", (await page.locator("[data-role-menu]").count()) === 0 && (await page.locator('button:has-text("Invite people")').count()) === 0 && (await page.locator("[data-pending]").count()) === 0);
  await context.close();

  const ian = await member(service, { email: "ian@example.com", password: "a long enough password 5", name: "Ian" }, "admin");
  ({ context, page } = await open(browser, base, service, "/app/work/admin/sso", ian));
  check("an admin reads the sign-on refusal", await shown(page, `[data-admin="refused"]:has-text("Your role can't open Single sign-on. Ask an owner or admin if you need it.")`));
  await page.goto(base + "/app/work/admin/nowhere");
  check("an unknown section says so with a way back", await shown(page, '[data-admin="not-found"] a[href="/app/work"]'));
  await page.goto(base + "/app/work/admin/members");
  await shown(page, "[data-role-menu]");
  const offered = await page.$$eval('[data-member="sam@example.com"] [data-role-menu] option:not([disabled])', (els) => els.map((e) => e.value));
  check("an admin is offered no owner and no billing admin", JSON.stringify(offered) === JSON.stringify(["admin", "security_admin", "member", "guest", "viewer"]), offered.join(","));
  await context.close();
}

async function moreShots(browser, base, service) {
  if (!SHOTS) return;
  for (const [theme, viewport, suffix] of [
    ["dark", { width: 1100, height: 760 }, "dark"],
    ["light", { width: 480, height: 860 }, "narrow-light"],
    ["dark", { width: 480, height: 860 }, "narrow-dark"],
  ]) {
    for (const section of ["members", "groups", "domains", "sso", "slack"]) {
      const { context, page } = await open(browser, base, service, `/app/work/admin/${section}`, service.signedIn, { theme, viewport });
      await shown(page, `[data-admin="${section}"] h1`);
      await shown(page, "[data-members], [data-groups], [data-domains], [data-sso], [data-chat-app]");
      await shot(page, `admin-${section}-${suffix}`);
      await context.close();
    }
  }
}

process.exitCode = await runPageTest({
  name: "work admin",
  page: PAGE,
  mode: "test",
  fallback: true,
  service: true,
  run: async (url, browser, service) => {
    const base = new URL(url).origin;
    service.signedIn = await signedInConfig(service);
    await firstRunSeen(service);
    await people(browser, base, service);
    await groups(browser, base, service);
    await chatApps(browser, base, service);
    await domains(browser, base, service);
    await signOn(browser, base, service);
    await readOnly(browser, base, service);
    await moreShots(browser, base, service);
  },
});
