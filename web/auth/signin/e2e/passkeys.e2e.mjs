#!/usr/bin/env node
/* global process, window, document, URL, fetch */
// Browser test of passkey sign-in in a browser page (the web host) against the local service,
// with Chromium's virtual authenticator standing in for the user's device: a passkey is added to
// the account through real WebAuthn creation, then signs in through the e-mail field's autofill
// and through the "Sign in with a passkey" button; a failed sign-in is tried again after a pause;
// the service refuses a replayed answer.
// With QUARN_SHOTS=<folder> it also saves screenshots of the passkey offer, light and dark.

import { SHOTS, check, control, openWebHost, runPageTest, shot, signInByPassword, virtualAuthenticator, shown, WAIT_MS } from "../../../e2e/browser-test.mjs";




const path = (page) => new URL(page.url()).pathname + new URL(page.url()).search;
const landed = (page, where, timeout = WAIT_MS) => page.waitForURL((u) => u.pathname + u.search === where, { timeout }).then(() => true, () => false);
const calls = async (service, key) => (await control(service, "counters"))[key] ?? 0;



/**
 * Signs out and leaves the app. Signed out, the app goes to the sign-in page, whose autofill
 * would sign straight back in with the passkey: no ceremony starts until the test opens a page.
 */
async function signOut(page) {
  await page.route("**/v1/auth/passkey/options", (route) => route.abort());
  await page.evaluate(() => window.__e2ePasskeys.signOut());
  await page.goto("about:blank");
  await page.unroute("**/v1/auth/passkey/options");
}
const inApp = (page) => shown(page, '[data-frame="app"]');

/** The passkey is made in the browser, then signs in through autofill; its answer cannot be used again. */
async function autofill(browser, base, service) {
  const { context, page } = await openWebHost(browser, service);
  const { cdp, authenticatorId } = await virtualAuthenticator(context, page);
  check("signed in by password first", await signInByPassword(page, base));
  const added = await page.evaluate(() => window.__e2ePasskeys.register("Laptop"));
  const { credentials } = await cdp.send("WebAuthn.getCredentials", { authenticatorId });
  check("a passkey is added through the browser's WebAuthn creation", added?.passkey?.name === "Laptop" && credentials.length === 1 && credentials[0].isResidentCredential, JSON.stringify(added));
  const signedBefore = credentials[0]?.signCount ?? 0;
  await signOut(page);

  // The signed answer waits until the form was looked at.
  let sent = null;
  let release;
  const looked = new Promise((ok) => (release = ok));
  await page.route("**/v1/auth/passkey/verify", async (route) => {
    sent = route.request().postData();
    await looked;
    await route.continue();
  });
  await control(service, "reset-counters");
  await page.goto(base + "/signin?next=/app/tasks");
  await shown(page, "#auth-email");
  check("the e-mail field offers passkeys to the browser's autofill", (await page.getAttribute("#auth-email", "autocomplete")) === "username webauthn");
  release();
  check("choosing the passkey in autofill signs in and goes to the next page", (await landed(page, "/app/tasks")) && (await inApp(page)), path(page));
  check("one ceremony, one verification", (await calls(service, "POST /v1/auth/passkey/options")) === 1 && (await calls(service, "POST /v1/auth/passkey/verify")) === 1, JSON.stringify(await control(service, "counters")));
  const { credentials: after } = await cdp.send("WebAuthn.getCredentials", { authenticatorId });
  check("the authenticator signed once more", after[0]?.signCount === signedBefore + 1, `${signedBefore} → ${after[0]?.signCount}`);

  const replay = await fetch(`${service.apiUrl}/v1/auth/passkey/verify`, { method: "POST", headers: { "content-type": "application/json" }, body: sent });
  check("the same signed answer sent again is refused: its challenge was used", replay.status === 401, String(replay.status));
  await context.close();
}

/**
 * A sign-in that fails is tried again after a pause: here the challenge expires before the
 * answer arrives (the service's clock jumps past its lifetime), and the next attempt signs in.
 */
async function retry(browser, base, service) {
  const { context, page } = await openWebHost(browser, service);
  const { cdp, authenticatorId } = await virtualAuthenticator(context, page);
  check("signed in by password first", await signInByPassword(page, base));
  await page.evaluate(() => window.__e2ePasskeys.register("Phone"));
  await signOut(page);

  let delayed = false;
  await page.route("**/v1/auth/passkey/verify", async (route) => {
    if (!delayed) {
      delayed = true;
      await control(service, "settings", { clockSkewMs: 6 * 60_000 });
    }
    await route.continue();
  });
  await control(service, "reset-counters");
  await page.goto(base + "/signin");
  const failed = await shown(page, '[role="alert"]:has-text("Passkey sign-in expired")');
  check("a sign-in whose challenge expired is refused and said so", failed);
  await shot(page, "signin-passkey-error-light");
  check("then tried again and signed in", (await landed(page, "/app", 30_000)) && (await inApp(page)), path(page));
  check("two ceremonies", (await calls(service, "POST /v1/auth/passkey/options")) === 2, JSON.stringify(await control(service, "counters")));
  await control(service, "settings", { clockSkewMs: 0 });
  await cdp.send("WebAuthn.removeVirtualAuthenticator", { authenticatorId });
  await context.close();
}

/** A browser without passkey autofill: the button signs in; a server without passkeys offers none. */
async function button(browser, base, service) {
  const { context, page } = await openWebHost(browser, service);
  await context.addInitScript(() => {
    window.PublicKeyCredential.isConditionalMediationAvailable = async () => false;
  });
  const { cdp, authenticatorId } = await virtualAuthenticator(context, page);
  check("signed in by password first", await signInByPassword(page, base));
  await page.evaluate(() => window.__e2ePasskeys.register("Tablet"));
  await signOut(page);

  await control(service, "reset-counters");
  await page.goto(base + "/signin?next=/app/memory");
  await shown(page, '[data-provider="passkey"]');
  check("without autofill the e-mail field is a plain one and no ceremony waits", (await page.getAttribute("#auth-email", "autocomplete")) === "email" && (await calls(service, "POST /v1/auth/passkey/options")) === 0);
  await shot(page, "signin-passkey-light");
  await page.click('[data-provider="passkey"]');
  check("the passkey button signs in", (await landed(page, "/app/memory")) && (await inApp(page)), path(page));

  // The user turns the device down.
  await signOut(page);
  await cdp.send("WebAuthn.setUserVerified", { authenticatorId, isUserVerified: false });
  await cdp.send("WebAuthn.clearCredentials", { authenticatorId });
  await control(service, "reset-counters");
  await page.goto(base + "/signin");
  await shown(page, '[data-provider="passkey"]');
  await page.click('[data-provider="passkey"]');
  await page.waitForFunction(() => !document.querySelector('[data-provider="passkey"][aria-busy]'), null, { timeout: 60_000 });
  const asked = await calls(service, "POST /v1/auth/passkey/options");
  check("a passkey check that is turned down is quiet", asked === 1 && !(await page.isVisible('[role="alert"]')) && path(page) === "/signin", `${asked} ${path(page)}`);

  await control(service, "settings", { passkeys: false });
  await page.goto(base + "/signin");
  await shown(page, "#auth-email");
  check("a server without passkeys offers none", !(await page.isVisible('[data-provider="passkey"]')));
  await control(service, "settings", { passkeys: true });
  await context.close();
}

async function shots(browser, base, service) {
  if (!SHOTS) return;
  for (const theme of ["light", "dark"]) {
    for (const [size, viewport] of [["wide", { width: 1200, height: 800 }], ["narrow", { width: 420, height: 820 }]]) {
      const { context, page } = await openWebHost(browser, service, { theme, viewport });
      await page.goto(base + "/signin");
      await shown(page, '[data-provider="passkey"]');
      await shot(page, `web-signin-passkey-${theme}-${size}`);
      await context.close();
    }
  }
}

process.exitCode = await runPageTest({
  name: "passkeys",
  page: "auth/signin/e2e/web-signin.html",
  spa: true,
  service: true,
  // WebAuthn needs a host name for its relying party: "localhost", not an address.
  run: async (base, browser, service) => {
    const local = base.replace("127.0.0.1", "localhost");
    await autofill(browser, local, service);
    await retry(browser, local, service);
    await button(browser, local, service);
    await shots(browser, local, service);
  },
});
