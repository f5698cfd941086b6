#!/usr/bin/env node
/* global process, console, window */
// Browser test of the platform client across pages: starts the local service, builds the test
// page (two-pages.html) with the project's Vite config, serves it on 127.0.0.1 and drives two
// pages of one Chromium profile through playwright-core. Real Web Locks, broadcast channels and
// IndexedDB: pages starting together end with one device key, a 401 in both pages costs one
// refresh, and a sign-out in one page signs the other out and gives the browser a new key.

import { DEMO, check, control, eventually, runPageTest } from "../../../e2e/browser-test.mjs";

const call = (page, name, ...args) => page.evaluate(([n, a]) => window.e2e[n](...a), [name, args]);

async function openPage(context, url) {
  const page = await context.newPage();
  page.on("pageerror", (err) => console.log(`page error: ${err.message}`));
  await page.goto(url);
  await page.waitForFunction(() => window.e2e !== undefined);
  return page;
}

async function run(url, browser, service) {
  const context = await browser.newContext();
  // Two pages start together with nothing stored: one key between them.
  const [a, b] = await Promise.all([openPage(context, url), openPage(context, url)]);
  const [keyA, keyB] = await Promise.all([call(a, "publicKey"), call(b, "publicKey")]);
  check("two pages starting together make one device key", keyA === keyB && keyA.length === 43, `${keyA} / ${keyB}`);

  const deviceId = await call(a, "signIn", DEMO.email, DEMO.password);
  check("the first page signs in", typeof deviceId === "string" && (await call(a, "signedIn")));
  // A page open before the sign-in learns of it only at its next start; a page opened now restores it.
  check("a page open before the sign-in stays signed out", !(await call(b, "signedIn")));
  await b.close();
  const d = await openPage(context, url);
  check("a page opened later restores the sign-in", await call(d, "signedIn"));

  // Both pages signed in meet a 401 at once.
  await control(service, "reset-counters");
  await control(service, "expire-access");
  const both = await Promise.all([call(a, "me"), call(d, "me")]);
  const after = await control(service, "counters");
  check("two pages meeting a 401 share one refresh", after["POST /v1/auth/refresh"] === 1, JSON.stringify(after));
  check("both pages' requests are answered", both.every((e) => e === DEMO.email), JSON.stringify(both));
  const [tokenA, tokenD] = await Promise.all([call(a, "accessToken"), call(d, "accessToken")]);
  check("both pages hold the same new token", tokenA === tokenD);

  await call(a, "signOut");
  // The other page hears of it through a broadcast channel, a moment later. (waitForFunction
  // would take the predicate's promise itself as a truthy answer, so poll from here.)
  check("signing out in one page signs the other out", await eventually(async () => !(await call(d, "signedIn")), 20_000));
  check("the other page is told", await eventually(async () => (await d.evaluate(() => window.e2e.events)).includes("out"), 20_000));
  const [newA, newD] = await Promise.all([call(a, "publicKey"), call(d, "publicKey")]);
  check("after signing out the browser has one new device key", newA === newD && newA !== keyA, `${newA} / ${newD}`);
  await context.close();
}

process.exitCode = await runPageTest({
  name: "client",
  page: "core/client/e2e/two-pages.html",
  service: "query",
  run,
});
