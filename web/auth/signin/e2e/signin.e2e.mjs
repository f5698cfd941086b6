#!/usr/bin/env node
/* global process, console, fetch, window, document, URL, sessionStorage, setTimeout, MutationObserver */
// Browser test of the sign-in pages: the real boot of the main window with a stand-in for the
// desktop (secrets in memory, the addresses it opens recorded, deep links sent by the test), the
// local service for the network, driven in Debian's Chromium. Password, e-mailed code (resend
// wait, reload), reset and sign-up (typed into at once on a slowed page); errors at their fields; the 429 countdown; provider sign-in
// through the "auth" link with the attempt's value, and links that must be refused; no passkeys.
// With QUARN_SHOTS=<folder> it also saves screenshots, light and dark, narrow and wide.

import { randomBytes } from "node:crypto";
import { DEMO, SHOTS, TOKENS_SECRET, check, control, runPageTest, shot, shown } from "../../../e2e/browser-test.mjs";

async function open(browser, base, path, service, { theme = "light", viewport = { width: 1100, height: 760 } } = {}) {
  const context = await browser.newContext({ viewport, colorScheme: theme });
  await context.addInitScript((apiUrl) => {
    window.__e2eConfig = { apiUrl };
  }, service.apiUrl);
  const page = await context.newPage();
  page.on("pageerror", (err) => console.log(`page error: ${err.message}`));
  await page.goto(base + path);
  await page.waitForSelector("[data-page] form, [data-page='auth-callback']");
  return { context, page };
}

const path = (page) => new URL(page.url()).pathname + new URL(page.url()).search;
const tokens = (page) => page.evaluate((k) => window.__e2eDesktop.secrets[k] ?? null, TOKENS_SECRET);
const errorText = (page) => page.textContent('[role="alert"]').catch(() => null);
const submit = (page) => page.click('button[type="submit"]');
const landed = (page, where) => page.waitForURL((u) => u.pathname + u.search === where).then(() => true, () => false);
const mail = async (service, email) => (await control(service, "mail")).codes[email.toLowerCase()];


async function password(browser, base, service) {
  const { context, page } = await open(browser, base, "/signin?next=/app/tasks", service);
  // The service offers passkeys; the desktop program does not.
  const counters = await control(service, "counters");
  check(
    "no passkey offer in the desktop program",
    !(await page.isVisible('[data-provider="passkey"]')) && (await page.getAttribute("#auth-email", "autocomplete")) === "email" && !counters["POST /v1/auth/passkey/options"],
  );
  await page.fill("#auth-email", "not-an-address");
  await submit(page);
  check("an invalid address is refused at its field", (await errorText(page)) === "Enter a valid email address." && (await page.getAttribute("#auth-email", "aria-invalid")) === "true");

  await page.fill("#auth-email", DEMO.email);
  await page.fill("#auth-password", "wrong password");
  await submit(page);
  await shown(page, '[role="alert"]:has-text("Wrong email or password.")');
  const focused = await page.evaluate(() => document.activeElement?.id);
  check("a wrong password is shown at the password, which is focused, with a reset offered", focused === "auth-password" && (await page.isVisible('[role="alert"] button:has-text("Reset password")')), String(focused));
  await shot(page, "signin-error-light");

  await page.fill("#auth-password", DEMO.password);
  await submit(page);
  check("the right password lands on the next page", await landed(page, "/app/tasks"), path(page));
  check("in the app frame", await shown(page, '[data-frame="app"]'));
  const stored = JSON.parse((await tokens(page)) ?? "{}");
  check("the tokens are in the desktop's secret store", typeof stored.accessToken === "string" && typeof stored.deviceId === "string");
  await page.goto(base + "/signin?next=/app/files");
  check("opening the sign-in page signed in goes to the destination", await landed(page, "/app/files"), path(page));
  await context.close();
}

/** Continues on the sign-in page that `callbackError` went back to: a fresh start is not needed. */
async function countdown(page, service) {
  await control(service, "force", { method: "POST", path: "/v1/auth/login", status: 429, code: "rate_limited", message: "Too many attempts", details: { retryAfterSec: 75 } });
  await page.fill("#auth-email", DEMO.email);
  await page.fill("#auth-password", "whatever1");
  await submit(page);
  await shown(page, 'button[type="submit"]:has-text("1:1")');
  const first = await page.textContent('button[type="submit"]');
  await page.waitForTimeout(2100);
  const later = await page.textContent('button[type="submit"]');
  check("a 429 of 75 s shows 1:15 and counts down", first === "1:15" && (later === "1:13" || later === "1:12"), `${first} → ${later}`);
  check("the button waits", await page.isDisabled('button[type="submit"]'));
  await page.fill("#auth-email", "someone@example.com");
  check("another address is not held back", (await page.textContent('button[type="submit"]')) === "Sign in");
}

async function signUp(browser, base, service) {
  const { context, page } = await open(browser, base, "/signup?for=student", service);
  await page.fill("#auth-name", "Grace");
  await page.fill("#auth-email", DEMO.email);
  await page.fill("#auth-password", "short");
  await submit(page);
  check("a short password is refused before sending", (await errorText(page)) === "Use at least 8 characters.");
  await page.fill("#auth-password", "long enough password");
  await submit(page);
  await shown(page, '[role="alert"]:has-text("There’s already an account")');
  check("a taken address offers signing in instead", await page.isVisible('[role="alert"] a:has-text("Sign in instead")'));
  await shot(page, "signup-error-light");

  await control(service, "force", { method: "POST", path: "/v1/auth/signup", status: 400, code: "invalid", message: "Invalid request", details: { fields: [{ path: "device" }, { path: "name" }] } });
  await page.fill("#auth-email", "new.person@example.com");
  await submit(page);
  await shown(page, '[role="alert"]:has-text("Enter your name")');
  check("a service's field error goes to its field", (await page.getAttribute("#auth-name", "aria-invalid")) === "true" && (await page.evaluate(() => document.activeElement?.id)) === "auth-name");

  // A reload keeps what was typed (not the password).
  await page.reload();
  await page.waitForSelector("#auth-name");
  check("a reload restores the name and address", (await page.inputValue("#auth-name")) === "Grace" && (await page.inputValue("#auth-email")) === "new.person@example.com");
  await page.fill("#auth-password", "long enough password");
  await submit(page);
  check("a new account is made and lands in the app", (await landed(page, "/app")) && (await shown(page, '[data-frame="app"]')));
  const { accessToken } = JSON.parse((await tokens(page)) ?? "{}");
  const profile = await fetch(`${service.apiUrl}/v1/edu/profile`, { headers: { authorization: `Bearer ${accessToken}` } }).then((r) => r.json());
  check("the learning role it was made for is in its profile", profile.role === "student", JSON.stringify(profile));
  check("the draft is gone", (await page.evaluate(() => sessionStorage.getItem("quarn.auth.draft"))) === null);
  await context.close();
}

/**
 * Typed into at once as the sign-up form shows, on a page slowed six times whose frames come late
 * (as on a loaded machine): the person clicks into Email a moment after the form shows and types,
 * and the form's own "first empty field" focus never pulls the focus out of the field chosen.
 */
async function typedAtOnce(browser, base, service) {
  for (let run = 0; run < 3; run++) {
    const context = await browser.newContext({ viewport: { width: 1100, height: 760 } });
    await context.addInitScript((apiUrl) => {
      window.__e2eConfig = { apiUrl };
      const frame = window.requestAnimationFrame.bind(window);
      window.requestAnimationFrame = (fn) => frame((t) => setTimeout(() => fn(t), 300));
      // The click into Email, 50 ms after the form shows.
      new MutationObserver((_, watch) => {
        const email = document.querySelector("#auth-email");
        if (!email) return;
        watch.disconnect();
        setTimeout(() => email.focus(), 50);
      }).observe(document, { childList: true, subtree: true });
    }, service.apiUrl);
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send("Emulation.setCPUThrottlingRate", { rate: 6 });
    await page.goto(base + "/signup");
    await page.waitForFunction(() => document.activeElement?.id === "auth-email");
    const email = `bar31${run}@example.com`;
    // Keys go wherever the focus is, as a person's do.
    await page.keyboard.type(email, { delay: 30 });
    await page.focus("#auth-name");
    await page.keyboard.type("Bar Tester");
    const fields = [await page.inputValue("#auth-email"), await page.inputValue("#auth-name")];
    check(`sign-up typed into at once keeps each character in its field (${run + 1})`, fields[0] === email && fields[1] === "Bar Tester", JSON.stringify(fields));
    await context.close();
  }
}

async function emailCode(browser, base, service) {
  const email = "code.user@example.com";
  const { context, page } = await open(browser, base, "/signin", service);
  await page.click('label:has-text("Email code")');
  await page.fill("#auth-email", email);
  await submit(page);
  await shown(page, "#auth-code");
  const sentText = await page.textContent('p:has-text("We sent")');
  check("the code step names the address", sentText === `We sent a 6-digit code to ${email}.`, sentText ?? "");
  check("the embedded build shows no echoed code", !(await page.isVisible("text=Staging only")));
  const resend = await page.textContent('[data-action="resend"]');
  check("a new code waits 30 s", /^Send a new code in 0:(30|2\d)$/.test(resend ?? "") && (await page.isDisabled('[data-action="resend"]')), resend ?? "");

  await page.reload();
  check("a reload returns to the code field for the same address", await shown(page, "#auth-code"));
  check("with the resend wait still running", /^Send a new code in 0:(0[1-9]|[12]\d|30)$/.test((await page.textContent('[data-action="resend"]')) ?? ""));
  await shot(page, "signin-code-light");

  const code = await mail(service, email);
  await page.fill("#auth-code", "");
  await page.type("#auth-code", "00 0a");
  check("letters and spaces typed into the code are dropped", (await page.inputValue("#auth-code")) === "000");
  await page.fill("#auth-code", "");
  await page.type("#auth-code", code);
  check("the sixth digit signs in", (await landed(page, "/app")) && (await tokens(page)) !== null);
  await context.close();
}

async function reset(browser, base, service) {
  const email = "grace.reset@example.com";
  await fetch(`${service.apiUrl}/v1/auth/signup`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ email, password: "old password 1", name: "G", device: { name: "n", platform: "linux", publicKey: randomBytes(32).toString("base64url") } }),
  });
  const { context, page } = await open(browser, base, "/signin", service);
  await page.click('button:has-text("Forgot password?")');
  await page.fill("#auth-email", email);
  await submit(page);
  await shown(page, "#auth-new-password");
  await page.type("#auth-code", await mail(service, email));
  // Focus moves on the frame after the one that shows the digit: wait for it rather than race it.
  const moved = await page
    .waitForFunction(() => document.activeElement?.id === "auth-new-password", null)
    .then(() => true, () => false);
  check("the sixth digit of a reset code moves to the new password", moved, String(await page.evaluate(() => document.activeElement?.id)));
  await page.fill("#auth-new-password", "new password 2");
  await submit(page);
  check("setting the new password signs in", await landed(page, "/app"));
  const login = await fetch(`${service.apiUrl}/v1/auth/login`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ email, password: "new password 2", device: { name: "n", platform: "linux", publicKey: randomBytes(32).toString("base64url") } }),
  });
  check("the new password works", login.status === 200, String(login.status));
  await context.close();
}

/** Follows the address the program opened in the system browser to the link the provider sends back. */
async function providerLink(url, query = "") {
  const res = await fetch(url + query, { redirect: "manual" });
  return res.headers.get("location");
}

async function lastOpened(page, count) {
  await page.waitForFunction((n) => window.__e2eDesktop.opened.length >= n, count);
  return page.evaluate(() => window.__e2eDesktop.opened.at(-1));
}

const emit = (page, link) => page.evaluate((l) => window.__e2eDesktop.emit("deep-link", l), link);
const callbackDetail = async (page) => (await shown(page, '[data-page="auth-callback"][data-state="failed"]')) && page.textContent("[data-detail]");

async function provider(browser, base, service) {
  const { context, page } = await open(browser, base, "/signin?next=/app/memory", service);
  await page.click('[data-provider="google"]');
  const first = await lastOpened(page, 1);
  const firstLink = await providerLink(first);
  const attempt = new URL(firstLink).searchParams.get("attempt");
  check("the provider opens in the system browser, its link carries the attempt's value", firstLink.startsWith("quarn://auth?exchange=") && /^[0-9a-f]{32}$/.test(attempt ?? ""), firstLink);

  // Another program's link, made with its own device and its own value.
  const forged = await fetch(`${service.apiUrl}/v1/auth/oauth/google/start`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ app: true, attempt: "f".repeat(32), device: { name: "x", platform: "linux", publicKey: randomBytes(32).toString("base64url") } }),
  }).then((r) => r.json());
  const forgedLink = await providerLink(forged.url, "&email=mallory@example.com");
  await emit(page, forgedLink);
  const refusedOther = await callbackDetail(page);
  check("a link with another attempt's value is refused", refusedOther?.includes("doesn’t belong to the sign-in started in this window") && (await tokens(page)) === null, refusedOther ?? "");

  await page.goto(base + "/signin?next=/app/memory");
  await page.waitForSelector('[data-provider="google"]');
  await page.click('[data-provider="google"]');
  const second = await lastOpened(page, 1);
  const missing = new URL(await providerLink(second));
  missing.searchParams.delete("attempt");
  await emit(page, missing.toString());
  check("a link without the value is refused", (await callbackDetail(page)) !== null && (await tokens(page)) === null);

  // The right value but another device's exchange code: the service refuses it.
  await page.goto(base + "/signin?next=/app/memory");
  await page.waitForSelector('[data-provider="google"]');
  await page.click('[data-provider="google"]');
  const third = await lastOpened(page, 1);
  const value = new URL(await providerLink(third)).searchParams.get("attempt");
  const stolen = new URL(forgedLink);
  const other = await fetch(`${service.apiUrl}/v1/auth/oauth/google/start`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ app: true, attempt: value, device: { name: "x", platform: "linux", publicKey: randomBytes(32).toString("base64url") } }),
  }).then((r) => r.json());
  stolen.search = new URL(await providerLink(other.url, "&email=mallory@example.com")).search;
  await emit(page, stolen.toString());
  const refusedDevice = await callbackDetail(page);
  check("an exchange code started by another device is refused by the service", refusedDevice === "This sign-in was started on another device." && (await tokens(page)) === null, refusedDevice ?? "");

  // Two attempts: the second fails the first without a message; only the second's link signs in.
  await page.goto(base + "/signin?next=/app/memory");
  await page.waitForSelector('[data-provider="google"]');
  await page.click('[data-provider="google"]');
  const a = await providerLink(await lastOpened(page, 1));
  await page.click('[data-provider="apple"]');
  await lastOpened(page, 2);
  await page.waitForTimeout(200);
  check("starting again ends the first attempt quietly", !(await page.isVisible('[role="alert"]')));
  await emit(page, a);
  check("the first attempt's link is refused", (await callbackDetail(page)) !== null);
  await page.goto(base + "/signin?next=/app/memory");
  await page.waitForSelector('[data-provider="apple"]');
  await page.click('[data-provider="apple"]');
  const c = await providerLink(await lastOpened(page, 1), "&email=apple.user@example.com");
  await emit(page, c);
  check("the current attempt's link signs in and goes to the next page", (await landed(page, "/app/memory")) && (await tokens(page)) !== null, path(page));
  await context.close();
}

async function singleSignOn(browser, base, service) {
  const { context, page } = await open(browser, base, "/signin", service);
  await page.click('button:has-text("Sign in with SSO")');
  await page.fill("#auth-email", "someone@nosso.example");
  await submit(page);
  check("an address without single sign-on is told so", (await errorText(page)) === "Single sign-on isn’t set up for nosso.example.");
  await page.fill("#auth-email", "Someone@SSO.example");
  await submit(page);
  const link = await providerLink(await lastOpened(page, 1));
  check("single sign-on opens the organisation's start with the attempt's value", new URL(link).searchParams.get("attempt")?.length === 32, link);
  await emit(page, link);
  check("its link signs in", (await landed(page, "/app")) && (await tokens(page)) !== null);
  await context.close();
}

/** Answers the page, back on the sign-in page and signed out. */
async function callbackError(browser, base, service) {
  const text = "Access  denied:\n see https://idp.example/help?id=1 or write to admin@corp.example  ";
  const { context, page } = await open(browser, base, "/auth/callback?error=" + encodeURIComponent(text), service);
  const detail = await callbackDetail(page);
  check("a provider's error is shown cleaned", detail === "“Access denied: see or write to”", detail ?? "");
  check("and removed from the address", path(page) === "/auth/callback", path(page));
  await page.click('button:has-text("Back to sign in")');
  check("back to sign in", (await landed(page, "/signin")) && (await shown(page, "#auth-email")));
  return { context, page };
}

async function shots(browser, base, service) {
  if (!SHOTS) return;
  for (const theme of ["light", "dark"]) {
    for (const [size, viewport] of [["wide", { width: 1200, height: 800 }], ["narrow", { width: 420, height: 820 }]]) {
      for (const where of ["/signin", "/signup"]) {
        const { context, page } = await open(browser, base, where, service, { theme, viewport });
        await shot(page, `${where.slice(1)}-${theme}-${size}`);
        if (where === "/signin") {
          await page.fill("#auth-email", DEMO.email);
          await page.fill("#auth-password", "nope nope");
          await submit(page);
          await shown(page, '[role="alert"]');
          await shot(page, `signin-error-${theme}-${size}`);
        }
        await context.close();
      }
    }
  }
}

process.exitCode = await runPageTest({
  name: "signin",
  page: "auth/signin/e2e/signin.html",
  spa: true,
  service: true,
  run: async (base, browser, service) => {
    await password(browser, base, service);
    const { context, page } = await callbackError(browser, base, service);
    await countdown(page, service);
    await context.close();
    await signUp(browser, base, service);
    await typedAtOnce(browser, base, service);
    await emailCode(browser, base, service);
    await reset(browser, base, service);
    await provider(browser, base, service);
    await singleSignOn(browser, base, service);
    await shots(browser, base, service);
  },
});
