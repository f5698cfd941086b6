#!/usr/bin/env node
/* global process, window */
// Browser test of payments in a browser page (the web host) against the local service, with
// Chromium's virtual authenticator standing in for the user's device: a payment the service
// proposes shows in its chat and in the other chats' banner; approving it first sets up a passkey
// and then approves with a fresh assertion, and the card follows the payment to "Paid". A
// payment the bank must confirm is reviewed from the payments page; closing the test bank sheet
// leaves it waiting with "Confirm with your bank", which completes it.
// With QUARN_SHOTS=<folder> it also saves screenshots of the card in each state, the review
// dialog, the bank sheet, the banner and the payments page, light and dark.

import { DEMO, SHOTS, check, control, openWebHost, runPageTest, shot, signInByPassword, virtualAuthenticator, shown } from "./browser-test.mjs";



const card = (id) => `[data-payment="${id}"]`;
const calls = async (service, key) => (await control(service, "counters"))[key] ?? 0;



const propose = (service, body) => control(service, "payment-propose", body);

/** A payment in its chat: set up a passkey on Approve, approve with it, follow it to Paid. */
async function approveInChat(browser, base, service) {
  const { context, page } = await openWebHost(browser, service);
  const { cdp, authenticatorId } = await virtualAuthenticator(context, page);
  check("signed in", await signInByPassword(page, base));
  await control(service, "payment-card", { brand: "visa", number: "4242424242424242", expMonth: 3, expYear: 2029 });
  const mine = await propose(service, { sessionId: "s_pay", merchant: { name: "Blue Bottle Coffee", domain: "bluebottlecoffee.com" }, amountMinor: 4200, newMerchant: true });
  const other = await propose(service, { sessionId: "s_other", merchant: { name: "City Books", domain: "citybooks.example" }, amountMinor: 1899, purpose: "A paperback" });

  await page.goto(base + "/app/e2e/chat?s=s_pay");
  check("the proposed payment shows in its chat, at the call that asked for it", await shown(page, `[data-testid=assistant-row] ${card(mine.id)}[data-state=proposed]`));
  const text = await page.innerText(card(mine.id));
  check("the card says what, to whom and how much, with the countdown", text.includes("Pay Blue Bottle Coffee?") && text.includes("First payment to this merchant") && /Expires in \d+:\d\d/.test(text) && text.includes("Approve $42.00"), text);
  const banner = await page.innerText('[data-banner="payments"]').catch(() => "");
  check("the banner shows the other chat's payment, not this one's", banner.includes("$18.99 to City Books") && !banner.includes("Blue Bottle"), banner);
  await shot(page, "payments-card-proposed-light");

  await control(service, "reset-counters");
  await page.click(`${card(mine.id)} [data-approve]`);
  check("Approve first asks to set up a passkey for this browser", await shown(page, "[data-create-passkey]"));
  await shot(page, "payments-passkey-sheet-light");
  await page.click("[data-create-passkey]");
  check("then the same flow approves and the card follows the payment to Paid", await shown(page, `${card(mine.id)}[data-state=succeeded]`, 60_000));
  const { credentials } = await cdp.send("WebAuthn.getCredentials", { authenticatorId });
  check("one passkey made, and it signed the approval", credentials.length === 1 && credentials[0].signCount >= 1, JSON.stringify(credentials.map((c) => c.signCount)));
  check(
    "one registration, one assertion for this payment, one approval",
    (await calls(service, "POST /v1/passkeys/register/verify")) === 1 && (await calls(service, "POST /v1/passkeys/assert/options")) === 1 && (await calls(service, "POST /v1/payments/:id/approve")) === 1,
    JSON.stringify(await control(service, "counters")),
  );
  const paid = await page.innerText(card(mine.id));
  check("the paid card names the card it used and the order", paid.includes("Paid with Visa ••4242") && /Order\s+Q-/.test(paid), paid);
  await shot(page, "payments-card-paid-light");
  return { context, page, other };
}

/** A payment the bank must confirm, reviewed from the payments page with the test bank sheet. */
async function bankFromPaymentsPage({ context, page }, base, service) {
  const bank = await propose(service, { sessionId: null, merchant: { name: "Alpine Rail", domain: "alpinerail.example" }, amountMinor: 12900, currency: "EUR", purpose: "Two train tickets", bank: true });
  await page.goto(base + "/app/payments");
  check("the payments page lists it under Waiting for you", await shown(page, `[data-waiting="${bank.id}"]`));
  await shot(page, "payments-page-light");
  await page.click(`[data-waiting="${bank.id}"] >> text=Review`);
  check("Review opens the payment's card in a dialog", await shown(page, `dialog ${card(bank.id)}[data-state=proposed]`));
  await shot(page, "payments-review-light");
  await page.click(`dialog ${card(bank.id)} [data-approve]`);
  check("after the approval the test bank sheet asks for the bank's check", await shown(page, "[data-bank-sheet]", 60_000));
  const sheet = await page.innerText("dialog:has([data-bank-sheet])");
  check("the sheet says it stands in for the bank, with the amount and merchant", sheet.includes("Test mode: this stands in for your bank’s 3-D Secure check.") && sheet.includes("€129.00") && sheet.includes("to Alpine Rail"), sheet);
  await shot(page, "payments-bank-sheet-light");
  await page.keyboard.press("Escape");
  check("closing it leaves the payment waiting with Confirm with your bank", await shown(page, `${card(bank.id)}[data-state=requires_action] [data-resume]`));
  const waiting = await page.innerText(card(bank.id));
  check("and says the bank can be confirmed later", waiting.includes("You can confirm with your bank any time before the request expires."), waiting);
  await shot(page, "payments-card-bank-light");
  await page.click(`${card(bank.id)} [data-resume]`);
  await shown(page, "[data-bank-sheet]");
  await page.click('[data-bank="complete"]');
  check("Complete confirms it and the card follows it to Paid", await shown(page, `${card(bank.id)}[data-state=succeeded]`, 60_000));

  // Removing the passkey needs the user in person: the service asks, the password confirms.
  await page.keyboard.press("Escape");
  await page.click("[data-passkey] >> text=Remove");
  await page.click('dialog >> button:has-text("Remove")');
  check("removing a passkey asks to confirm it's you", await shown(page, "dialog #identity-password"));
  await shot(page, "payments-passkey-step-up-light");
  await page.fill("dialog #identity-password", DEMO.password);
  await page.click('dialog [data-method="password"]');
  check("and once confirmed the passkey is gone", await page.waitForSelector("[data-passkey]", { state: "detached", timeout: 30_000 }).then(() => true, () => false));
  await context.close();
}

/** The screenshots of every state, light and dark, from fixtures the service keeps. */
async function shots(browser, base, service) {
  if (!SHOTS) return;
  const past = -3600;
  await propose(service, { sessionId: "s_shots", merchant: { name: "Blue Bottle Coffee", domain: "bluebottlecoffee.com" }, amountMinor: 4200, purpose: "Two bags of coffee beans" });
  await propose(service, { sessionId: "s_shots", merchant: { name: "Duffel Air", domain: "duffel.example" }, amountMinor: 64_000, purpose: "Flight to Lisbon", routes: [{ kind: "merchant_api", available: true }, { kind: "network_token", available: true }], preferredRoute: "merchant_api", overLimit: { kind: "per_purchase", perPurchaseMinor: 50_000, currency: "USD", raiseTo: { perPurchaseMinor: 70_000 } } });
  await propose(service, { sessionId: "s_shots", expiresInSec: past, merchant: { name: "Green Grocer", domain: "grocer.example" }, amountMinor: 2350 });
  await propose(service, { sessionId: "s_shots", status: "declined", merchant: { name: "Gadget Hub", domain: "gadgets.example" }, amountMinor: 9900 });
  await propose(service, { sessionId: "s_shots", status: "requires_action", bank: true, merchant: { name: "Alpine Rail", domain: "alpinerail.example" }, amountMinor: 12_900, currency: "EUR" });
  await propose(service, { sessionId: "s_shots", status: "succeeded", merchant: { name: "Paper Co", domain: "paper.example" }, amountMinor: 1500, fields: { route: "network_token", method: { brand: "visa", last4: "4242" }, amountCapturedMinor: 1500, refundable: true, reference: "PC-1042", verifiedBy: "stripe" } });
  for (const theme of ["light", "dark"]) {
    const { context, page } = await openWebHost(browser, service, { theme });
    await signInByPassword(page, base);
    await page.goto(base + "/app/e2e/chat?s=s_shots");
    await shown(page, "[data-payment]");
    await shot(page, `payments-chat-bottom-${theme}`);
    // A wheel notch up lets go of the bottom.
    await page.mouse.move(700, 400);
    for (let i = 0; i < 12; i++) await page.mouse.wheel(0, -600);
    await shot(page, `payments-chat-top-${theme}`);
    await page.mouse.wheel(0, 900);
    await shot(page, `payments-chat-middle-${theme}`);
    await page.goto(base + "/app/payments");
    await shown(page, "[data-waiting]");
    await shot(page, `payments-page-${theme}`);
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.locator("[data-history]").first().scrollIntoViewIfNeeded();
    await shot(page, `payments-history-${theme}`);
    await page.click("[data-waiting] >> text=Review");
    await shown(page, "dialog [data-payment]");
    await shot(page, `payments-review-${theme}`);
    await page.keyboard.press("Escape");
    await page.goto(base + "/app/devices");
    await shown(page, '[data-banner="payments"]');
    await shot(page, `payments-banner-${theme}`);
    await context.close();
  }
}

process.exitCode = await runPageTest({
  name: "payments",
  page: "e2e/payments.html",
  spa: true,
  service: true,
  // WebAuthn needs a host name for its relying party: "localhost", not an address.
  run: async (base, browser, service) => {
    const local = base.replace("127.0.0.1", "localhost");
    await bankFromPaymentsPage(await approveInChat(browser, local, service), local, service);
    await shots(browser, local, service);
  },
});
