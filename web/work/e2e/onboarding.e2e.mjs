#!/usr/bin/env node
/* global process, URL, fetch, window, Buffer */
// Browser test of creating an organisation in a desktop window's real boot, frame and router
// against the local service, in Debian's Chromium: a new account through the five steps — the
// company with its proposed domain, the TXT record checked before and after it is published,
// Slack installed through the desktop's opener and polled until active, Drive opening the
// connections page outside, a file uploaded into the company space, two kits started in shadow,
// and invitations sent by role. With QUARN_SHOTS=<folder> it saves screenshots, light, dark and
// narrow.

import { THEMES, check, control, eventually, openConfigured, runPageTest, shot, shown, signedUpConfig } from "../../e2e/browser-test.mjs";

const org = (service, body) => control(service, "org", body);

async function onboard(browser, base, service) {
  const nia = await signedUpConfig(service, { email: "nia@acme.com", password: "a long enough password 1", name: "Nia Park" });
  await control(service, "firstrun", { email: "nia@acme.com", settings: { onboarding: { seenAt: "2026-01-01T00:00:00Z", interests: [] } } });
  // The Slack install finishes a moment after the browser comes back from it.
  await org(service, { installMs: 1_500 });
  const { context, page } = await openConfigured(browser, base, "/app/work/onboarding", nia);
  const step = (name) => `[data-onboarding="${name}"]`;
  check("a new account starts at the company step with its address's domain proposed", await shown(page, `${step("company")} [data-field="domain"]`) && (await page.inputValue(`${step("company")} [data-field="domain"]`)) === "acme.com");
  await page.click(`${step("company")} button:has-text("Create organization")`);
  check("the name is asked for", await shown(page, `${step("company")}:has-text("Enter your company’s name.")`));
  await page.fill(`${step("company")} [data-field="name"]`, "Acme");
  await page.fill(`${step("company")} [data-field="domain"]`, "Acme.COM");
  await shot(page, "onboarding-company-light");
  await page.click(`${step("company")} button:has-text("Create organization")`);

  check("the domain step shows the TXT record to publish", await shown(page, `${step("domain")} [data-record]:has-text("acme.com")`));
  const held = await org(service, {});
  check("the organisation was made with its domain in lower case", held.orgs.some((o) => o.name === "Acme") && held.domains.some((d) => d.domain === "acme.com" && d.verifiedAt === null));
  await page.click(`${step("domain")} button:has-text("Check now")`);
  check("checking before the record is published says it is not there yet", await shown(page, `${step("domain")}:has-text("The record isn’t there yet")`));
  await shot(page, "onboarding-domain-light");
  await org(service, { publish: { domain: "acme.com" } });
  await page.click(`${step("domain")} button:has-text("Check now")`);
  check("once published it is verified", await shown(page, `${step("domain")}:has-text("acme.com is verified.")`));
  await page.click(`${step("domain")} button:has-text("Continue")`);

  const opened = () => page.evaluate(() => window.__e2eDesktop.calls.filter((c) => c.command === "open_external").map((c) => c.args.url));
  await page.click(`${step("apps")} [data-app="slack"] button:has-text("Install")`);
  check("Slack's install opens outside the app", await eventually(async () => (await opened()).some((u) => /\/v1\/integrations\/slack\/oauth\?state=/.test(u))));
  const install = (await opened()).find((u) => u.includes("/v1/integrations/slack/oauth"));
  await fetch(install, { redirect: "manual" });
  check("the step polls until the install turns active", await shown(page, `${step("apps")} [data-app="slack"][data-state="active"]`));
  await page.click(`${step("apps")} [data-connect="drive"]`);
  check("Google Drive opens the connections page beside the app", await eventually(async () => (await opened()).some((u) => new URL(u).pathname === "/app/connections")));
  await page.setInputFiles(`${step("apps")} [data-file-picker]`, [{ name: "handbook.txt", mimeType: "text/plain", buffer: Buffer.from("How we work at Acme.") }]);
  check("a file is uploaded", await shown(page, `${step("apps")} [data-uploaded="1"]`));
  const knowledge = await control(service, "knowledge", {});
  const company = knowledge.spaces.find((s) => s.kind === "company" && s.members.some((m) => m.role === "owner") && knowledge.uploads.some((u) => u.spaceId === s.id && u.name === "handbook.txt"));
  check("into the new organisation's company space", company?.name === "Company", JSON.stringify(knowledge.uploads));
  await shot(page, "onboarding-apps-light");
  await page.click(`${step("apps")} button:has-text("Continue")`);

  await page.click(`${step("kits")} [data-kit="finance-ap"]`);
  await page.click(`${step("kits")} [data-kit="support-copilot"]`);
  check("two kits picked offer to start both", await shown(page, `${step("kits")} button:has-text("Start both")`));
  await shot(page, "onboarding-kits-light");
  await page.setViewportSize({ width: 480, height: 900 });
  await shot(page, "onboarding-kits-narrow-light", { fullPage: true });
  await page.setViewportSize({ width: 1100, height: 760 });
  await page.click(`${step("kits")} button:has-text("Start both")`);
  check("the invite step follows", await shown(page, step("invite")));
  const acme = (await org(service, {})).orgs.find((o) => o.name === "Acme");
  const agents = (await control(service, "governance", {})).agents.filter((a) => a.orgId === acme.id);
  check("both teammates started in shadow", agents.length === 2 && agents.every((a) => a.stage === "shadow"), JSON.stringify(agents.map((a) => a.stage)));

  await page.click(`${step("invite")} button:has-text("Send invitations")`);
  check("no address is refused", await shown(page, `${step("invite")}:has-text("Add at least one email address.")`));
  await page.fill(`${step("invite")} [data-field="emails"]`, "vic@acme.com, ann@acme.com; mo@acme.com vic@acme.com");
  await page.selectOption(`[data-invitee="vic@acme.com"] select`, "viewer");
  await page.selectOption(`[data-invitee="ann@acme.com"] select`, "admin");
  await shot(page, "onboarding-invite-light");
  await page.click(`${step("invite")} button:has-text("Send invitations")`);
  check("the results list the invitations", await shown(page, `${step("invite")}[data-done] [data-invite-result]`));
  const invites = (await org(service, {})).invites.filter((i) => i.orgId === acme.id).map((i) => `${i.email}:${i.role}`);
  check("sent by role: viewer, then member, then admin", JSON.stringify(invites) === JSON.stringify(["vic@acme.com:viewer", "mo@acme.com:member", "ann@acme.com:admin"]), JSON.stringify(invites));
  await shot(page, "onboarding-done-light");
  await page.click(`${step("invite")} button:has-text("Open Acme")`);
  check("and the organisation opens", await shown(page, '[data-work="ready"] [data-org-name]:has-text("Acme")'));
  await org(service, { installMs: 0 });
  await context.close();
  for (const theme of THEMES) {
    const again = await openConfigured(browser, base, "/app/work/onboarding", nia, { theme, viewport: { width: 480, height: 900 } });
    const atDomain = await shown(again.page, '[data-onboarding="domain"]:has-text("acme.com is verified.")');
    if (theme === "light") check("a user with an organisation starts at the domain step", atDomain);
    await shot(again.page, `onboarding-narrow-${theme}`, { fullPage: true });
    await again.context.close();
  }
}

process.exitCode = await runPageTest({
  name: "work onboarding",
  page: "app/e2e/frame.html",
  mode: "test",
  fallback: true,
  service: true,
  run: async (url, browser, service) => {
    await onboard(browser, new URL(url).origin, service);
  },
});
