#!/usr/bin/env node
/* global process, URL, fetch */
// Browser test of the organisation's approvals page in a desktop window's real boot, frame and
// router against the local service, in Debian's Chromium: a payment approval confirmed with a
// passkey set up on the spot (Chromium's virtual authenticator), the frame's count following;
// one decided 30 s ago still waiting; an approval arriving by event; an access request shared
// and its requester added to the space; an invitation link opened by the wrong account, switched
// with its token kept, and accepted by the right one. With QUARN_SHOTS=<folder> it saves screenshots, light,
// dark and narrow.

import { TOKENS_SECRET, THEMES, axe, check, control, eventually, firstRunSeen, openConfigured, runPageTest, shot, shown, signedInConfig, virtualAuthenticator } from "../../e2e/browser-test.mjs";

const PAGE = "app/e2e/frame.html";
const org = (service, body) => control(service, "org", body);
const count = (page) => page.locator("[data-approvals-count]").getAttribute("data-approvals-count").catch(() => null);

const PAYMENT = {
  title: "Approval",
  tool: "pay_bill",
  requesterKind: "agent",
  requesterName: "Finance helper",
  approver: "ada@example.com",
  requiresPasskey: true,
  tainted: true,
  reason: "Invoice INV-7 is due Friday",
  risk: { reversibility: 3, money: 2, reach: 1, sensitivity: 1 },
  argsPreview: { to: "ap@acme.example", amount: 120, currency: "USD", idempotencyKey: "k1", memo: "INV-7" },
};

async function decide(browser, base, service) {
  const result = await org(service, {
    approvals: [PAYMENT, { title: "Post to #ops", tool: "post", requesterName: "Ops bot", status: "approved", decidedBy: "ada@example.com", decidedAgoMs: 30_000, argsPreview: { channel: "#ops" } }],
  });
  const paymentId = result.approvals.find((a) => a.reason === PAYMENT.reason).id;
  const { context, page } = await openConfigured(browser, base, "/app/work/approvals", service.signedIn);
  await virtualAuthenticator(context, page);
  const card = `[data-approval="${paymentId}"]`;
  check("the payment's card shows its target, amount row and taint warning", await shown(page, `${card} [data-target]:has-text("ap@acme.example")`));
  check("with the amount as a row and plumbing keys left out", await shown(page, `${card} [data-args]:has-text("Amount")`) && (await page.locator(`${card} [data-args]:has-text("Idempotency")`).count()) === 0);
  check("and the taint warning and risk chips", await shown(page, `${card} [data-taint]`) && (await page.locator(`${card} [data-risk]`).count()) === 1);
  check("one decided 30 s ago is still among the waiting", await shown(page, '[data-approvals="waiting"] [data-status="approved"]:has-text("Post to #ops")'));
  check("the frame counts the pending approvals", await eventually(async () => (await count(page)) === "1"));
  await shot(page, "approvals-waiting-light");

  await page.fill(`${card} [data-note]`, "Paid on time");
  await page.click(`${card} button:has-text("Approve with passkey")`);
  check("with no passkey yet the card asks to set one up", await shown(page, `${card} [data-passkey-setup]:has-text("Approving payments to ap@acme.example needs a passkey on this device.")`));
  await shot(page, "approvals-passkey-light");
  await page.click(`${card} button:has-text("Add a passkey")`);
  check("the passkey made, the approval is confirmed with it", await shown(page, `${card}[data-status="approved"] [data-decided]:has-text("Paid on time")`));
  check("the frame's count follows", await eventually(async () => (await count(page)) === null));
  const stored = (await org(service, {})).approvals.find((a) => a.id === paymentId);
  check("the service holds the decision with its note", stored.status === "approved" && stored.note === "Paid on time");

  // An approval that arrives while the page is open shows without a reload.
  await org(service, { approvals: [{ title: "Send the Q3 summary", tool: "send", requesterName: "Ops bot", requesterKind: "agent", argsPreview: { recipients: ["a@x.io", "b@x.io", "c@x.io", "d@x.io", "e@x.io"] } }] });
  check("an approval arriving by event shows at once", await shown(page, '[data-approvals="waiting"] [data-status="pending"]:has-text("a@x.io, b@x.io, c@x.io, +2 more")'));
  check("and the count follows it", await eventually(async () => (await count(page)) === "1"));
  await page.click('[data-approvals="waiting"] [data-status="pending"] button:has-text("Deny")');
  check("denying needs no passkey", await shown(page, '[data-approvals="waiting"] [data-status="denied"]'));
  check("the approvals page has no serious accessibility finding", (await axe(page)).length === 0, (await axe(page)).join("; "));

  // An access request: shared, then its requester added to the space as a reader.
  const access = "[data-access]";
  check("the access request shows who asked for what", await shown(page, `${access}:has-text("Grace Hopper asked for “Q3 board deck” in Finance")`));
  await page.click(`${access} button:has-text("Share it")`);
  check("shared, it offers adding the requester to the space", await shown(page, `${access} button:has-text("Add to Finance")`));
  await page.click(`${access} button:has-text("Add to Finance")`);
  check("then says they can open it", await shown(page, `${access} [data-access-done]`));
  const spaces = await control(service, "knowledge", {});
  const finance = spaces.spaces.find((s) => s.name === "Finance");
  check("the space keeps its members and gains the requester as a reader", finance.members.some((m) => m.role === "owner") && finance.members.some((m) => m.role === "reader"), JSON.stringify(finance.members));
  await context.close();
}

/** Makes an account and answers the desktop stand-in's configuration with it signed in. */
async function newAccount(service, account) {
  const res = await fetch(`${service.apiUrl}/v1/auth/signup`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ ...account, device: { name: "e2e", platform: "linux", publicKey: "B".repeat(43) } }),
  });
  if (!res.ok) throw new Error(`signing up ${account.email}: ${res.status}`);
  const answer = await res.json();
  const record = { accessToken: answer.accessToken, refreshToken: answer.refreshToken, deviceId: answer.device.id, expiresAt: Date.now() + answer.expiresIn * 1000 };
  await control(service, "firstrun", { email: account.email, settings: { onboarding: { seenAt: "2026-01-01T00:00:00Z", interests: [] } } });
  return { apiUrl: service.apiUrl, edgeUrl: service.edgeUrl, secrets: { [TOKENS_SECRET]: JSON.stringify(record) } };
}

async function join(browser, base, service) {
  const bea = await newAccount(service, { email: "bea@example.com", password: "a long enough password 1", name: "Bea Lind" });
  await org(service, { invites: [{ email: "bea@example.com", org: "Globex", role: "member", inviter: "Hank", token: "tok-join-1" }] });
  const link = "/app/work/join?token=tok-join-1";
  {
    const { context, page } = await openConfigured(browser, base, link, service.signedIn);
    await page.click('[data-join="invite"] button:has-text("Accept")');
    check("an invite for another address says so and names it", await shown(page, '[data-join="wrong-account"]:has-text("bea@example.com")'));
    await shot(page, "join-wrong-account-light");
    await page.click('button:has-text("Switch account")');
    check("Switch account signs out and keeps the link's token to come back to", await eventually(async () => !new URL(page.url()).pathname.startsWith("/app/work/join") && decodeURIComponent(page.url()).includes("/app/work/join?token=tok-join-1")), page.url());
    await context.close();
  }
  const { context, page } = await openConfigured(browser, base, link, bea);
  await page.click('[data-join="invite"] button:has-text("Accept")');
  check("the right account joins and sees the organisation and role", await shown(page, '[data-join="joined"]:has-text("Welcome to Globex"):has-text("Member")'));
  await shot(page, "join-joined-light");
  await page.click('[data-join="joined"] button:has-text("Open the workspace")');
  check("and goes on to the work area", await eventually(async () => new URL(page.url()).pathname === "/app/work"));
  await context.close();
}

async function looks(browser, base, service) {
  await org(service, { approvals: [PAYMENT] });
  for (const theme of THEMES) {
    for (const [name, viewport] of [["wide", { width: 1180, height: 800 }], ["narrow", { width: 480, height: 900 }]]) {
      const { context, page } = await openConfigured(browser, base, "/app/work/approvals", service.signedIn, { theme, viewport });
      await shown(page, '[data-status="pending"] [data-args]');
      await shot(page, `approvals-${name}-${theme}`, { fullPage: true });
      await context.close();
    }
  }
}

process.exitCode = await runPageTest({
  name: "work approvals",
  page: PAGE,
  mode: "test",
  fallback: true,
  service: true,
  run: async (url, browser, service) => {
    // Passkeys belong to the service's relying party, "localhost".
    const base = new URL(url).origin.replace("127.0.0.1", "localhost");
    service.signedIn = await signedInConfig(service);
    await firstRunSeen(service);
    await decide(browser, base, service);
    await join(browser, base, service);
    await looks(browser, base, service);
  },
});
