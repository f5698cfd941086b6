#!/usr/bin/env node
/* global process, console, window, localStorage, sessionStorage, document, fetch, URL */
// Browser test of choosing a server: the sign-in page's badge and dialog against the local
// service's discovery documents (refusals, the trust box for other addresses), the switch and
// back with the user's local data kept apart, and a new server's setup wizard (a wrong setup code,
// then the right one). With QUARN_SHOTS=<folder> it also saves the dialog and the wizard, light
// and dark, narrow and wide.

import { SHOTS, check, control, runPageTest, shot, shown } from "../../../e2e/browser-test.mjs";

async function open(browser, base, service, { theme = "light", viewport = { width: 1100, height: 760 }, path = "/signin" } = {}) {
  const context = await browser.newContext({ viewport, colorScheme: theme });
  await context.addInitScript((apiUrl) => {
    window.__e2eConfig = { apiUrl };
  }, service.apiUrl);
  const page = await context.newPage();
  page.on("pageerror", (err) => console.log(`page error: ${err.message}`));
  await page.goto(base + path);
  await page.waitForSelector("[data-page]");
  return { context, page };
}

const dialog = "dialog[open]";
const badgeReads = (page, text) =>
  page.waitForFunction((t) => document.querySelector('[data-testid="server-badge"]')?.textContent === t, text).then(() => true, () => false);
const button = (page, text) => page.locator(`${dialog} button:text-is("${text}")`);


async function typeAddress(page, address) {
  await page.click('[data-testid="server-badge"]');
  await shown(page, dialog);
  await page.click(`${dialog} label:has-text("Self-hosted server")`);
  await page.fill(`${dialog} input[autocomplete="url"]`, address);
  await button(page, "Continue").click();
}

async function refusals(browser, base, service, address) {
  const { context, page } = await open(browser, base, service);
  check("the badge names the built-in service", (await page.textContent('[data-testid="server-badge"]')) === "Server: Quarn Cloud");
  await typeAddress(page, "app.quarn.ai");
  check("the maker's domain is refused before any request", await shown(page, `${dialog} [role="alert"]:has-text("choose Quarn Cloud")`));
  for (const [variant, text] of [
    ["bad-endpoints", "aren’t safe to use"],
    ["redirect", "sends you somewhere else"],
    ["oversize", "isn’t a Quarn server"],
  ]) {
    await control(service, "discovery", { variant });
    await page.fill(`${dialog} input[autocomplete="url"]`, address);
    await button(page, "Continue").click();
    check(`a ${variant} document is refused`, await shown(page, `${dialog} [role="alert"]:has-text("${text}")`));
  }
  await control(service, "discovery", { variant: "other-hosts" });
  await button(page, "Continue").click();
  await shown(page, `${dialog} :text("Trust this server?")`);
  const connect = button(page, "Connect");
  check("another host is listed and Connect waits for the box", (await page.textContent(`${dialog} ul`)) === "localhost" && (await connect.isDisabled()));
  await page.check(`${dialog} input[type="checkbox"]`);
  check("ticking the box enables Connect", await connect.isEnabled());
  await button(page, "Back").click();
  check("Back returns to the form with the address", (await page.inputValue(`${dialog} input[autocomplete="url"]`)) === address);
  await control(service, "discovery", {});
  await context.close();
}

async function switchAndBack(browser, base, service, address) {
  await control(service, "settings", { edition: "self-hosted", needsSetup: true });
  const { context, page } = await open(browser, base, service);
  await page.evaluate(() => localStorage.setItem("ferolt:draft:c1", "a cloud draft"));
  await typeAddress(page, address);
  await shown(page, `${dialog} :text("Trust this server?")`);
  check("a server to set up says so", await page.isVisible(`${dialog} :text("isn’t set up yet")`));
  await button(page, "Connect").click();
  check("after the restart the badge names the new server", await badgeReads(page, `Server: ${address}`));
  check("and its setup wizard shows", (await page.getAttribute("[data-page]", "data-step")) === "token");
  check("the cloud's draft is put aside", (await page.evaluate(() => [localStorage.getItem("ferolt:draft:c1"), localStorage.getItem("quarn:server:cloud.:ferolt:draft:c1")])).join() === ",a cloud draft");

  await page.click('[data-testid="server-badge"]');
  await page.click(`${dialog} label:has-text("Quarn Cloud")`);
  await button(page, "Continue").click();
  // The same local service stands behind both, so the built-in one shows its wizard too.
  check("back on the built-in service", await badgeReads(page, "Server: Quarn Cloud"));
  check("its draft is back", (await page.evaluate(() => localStorage.getItem("ferolt:draft:c1"))) === "a cloud draft");
  await context.close();
}

async function setUpServer(browser, base, service, address) {
  const { context, page } = await open(browser, base, service);
  await typeAddress(page, address);
  await button(page, "Connect").click();
  await badgeReads(page, `Server: ${address}`);
  await page.goto(base + "/signin#setup=wrong-code");
  await shown(page, '[data-step="account"]');
  check("a setup link skips the code step and leaves the address", new URL(page.url()).hash === "" && (await page.textContent("[data-page] p")) === "Step 1 of 3");
  await shot(page, "setup-account-light");
  await page.fill("#setup-name", "Owner");
  await page.fill("#setup-email", "no-at-sign");
  await page.click('button[type="submit"]');
  check("a bad e-mail stops at its field", await shown(page, '[role="alert"]:has-text("Enter a valid email address.")'));
  await page.fill("#setup-email", "owner@example.com");
  await page.fill("#setup-password", "long enough pass");
  await page.click('button[type="submit"]');
  await page.click('label:has-text("People I invite"), button:has-text("People I invite")');
  await page.click('button[type="submit"]');
  await shown(page, '[data-step="model"]');
  await page.click('button:text-is("Skip for now")');
  check("a wrong code goes back to the code step", await shown(page, '[data-step="token"] [role="status"]:has-text("setup code isn’t right"), [data-step="token"] [role="alert"]:has-text("setup code isn’t right")'));
  await page.fill("#setup-code", "https://srv.example/signin#setup=local-setup-code");
  await page.click('button[type="submit"]');
  await page.click('button[type="submit"]');
  check("who can join keeps the choice made before", await page.isChecked('[data-join-mode="invite-only"] input'));
  await page.click('button[type="submit"]');
  await shown(page, '[data-step="model"]');
  await page.fill("[data-llm-secret]", "sk-typed-for-openai");
  await page.selectOption("[data-setup-provider]", "ollama");
  check("another provider gets its own empty field", (await page.getAttribute("[data-llm-secret]", "type")) === "url" && (await page.inputValue("[data-llm-secret]")) === "");
  await page.fill("[data-llm-secret]", "192.168.1.20:11434");
  await page.click('button[type="submit"]');
  check("an Ollama address without its scheme is refused", await shown(page, '[data-llm-error="needUrl"]'));
  await page.fill("[data-llm-secret]", "http://192.168.1.20:11434");
  await page.fill("[data-llm-model]", "llama3");
  await page.click('button[type="submit"]');
  check("the right code sets the server up and opens the app", await page.waitForURL((u) => u.pathname === "/app").then(() => true, () => false), page.url());
  const config = await (await fetch(service.apiUrl + "/v1/config")).json();
  check("the server is set up as invite-only", config.needsSetup === false && config.registrationMode === "invite-only", JSON.stringify(config));
  const server = await control(service, "self-hosted", {});
  check("with the provider chosen in the wizard", server.llm.length === 1 && server.llm[0].provider === "ollama" && server.llm[0].baseUrl === "http://192.168.1.20:11434" && server.llm[0].model === "llama3", JSON.stringify(server.llm));
  await context.close();

  const fresh = await open(browser, base, service, { path: "/signup" });
  check("its sign-up page says it is invite-only", await shown(fresh.page, ':text("This server is invite-only.")'));
  await fresh.context.close();
}

async function shots(browser, base, service, address) {
  if (!SHOTS) return;
  await control(service, "discovery", { variant: "other-hosts" });
  await control(service, "settings", { needsSetup: true });
  for (const theme of ["light", "dark"]) {
    for (const [size, viewport] of [["wide", { width: 1100, height: 760 }], ["narrow", { width: 420, height: 760 }]]) {
      const { context, page } = await open(browser, base, service, { theme, viewport });
      await page.click('[data-testid="server-badge"]');
      await page.click(`${dialog} label:has-text("Self-hosted server")`);
      await page.fill(`${dialog} input[autocomplete="url"]`, address);
      await shot(page, `server-dialog-${theme}-${size}`);
      await button(page, "Continue").click();
      await shown(page, `${dialog} :text("Trust this server?")`);
      await shot(page, `server-confirm-${theme}-${size}`);
      await page.check(`${dialog} input[type="checkbox"]`);
      await button(page, "Connect").click();
      await badgeReads(page, `Server: ${address}`);
      await shot(page, `setup-token-${theme}-${size}`);
      await page.fill("#setup-code", "local-setup-code");
      await page.click('button[type="submit"]');
      await page.fill("#setup-email", "owner@example.com");
      await page.fill("#setup-password", "long enough pass");
      await page.click('button[type="submit"]');
      await shown(page, '[data-step="join"]');
      await shot(page, `setup-join-${theme}-${size}`);
      await page.click('button[type="submit"]');
      await page.selectOption("[data-setup-provider]", "ollama");
      await page.click('button[type="submit"]');
      await shown(page, '[data-llm-error="needUrl"]');
      await shot(page, `setup-model-${theme}-${size}`);
      await page.evaluate(() => sessionStorage.clear());
      await context.close();
    }
  }
}

process.exitCode = await runPageTest({
  name: "server",
  page: "auth/server/e2e/server.html",
  spa: true,
  service: true,
  run: async (base, browser, service) => {
    const address = new URL(service.apiUrl).host;
    await refusals(browser, base, service, address);
    await switchAndBack(browser, base, service, address);
    await setUpServer(browser, base, service, address);
    await shots(browser, base, service, address);
  },
});
