#!/usr/bin/env node
/* global process, console */
// `window.__quarn` hands the host (the secret store, the desktop's fetch) to any script of a
// page, so the front end the program ships must not contain it at all; the test build that the
// end-to-end program embeds must, or the search below has stopped finding what it looks for.
// Usage: node scripts/check-host-global.mjs --shipped <dist> [--test <test dist>]

import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";

/** The global's name as a whole identifier: `__quarnIpc` and `__quarnErrors` are other names. */
const GLOBAL = /__quarn(?![A-Za-z0-9_$])/;

/** The scripts and pages of a built front end that name the global. */
function filesNamingGlobal(dir) {
  const found = [];
  for (const entry of readdirSync(dir, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile() || !/\.(m?js|html)$/.test(entry.name)) continue;
    const path = join(entry.parentPath ?? entry.path, entry.name);
    if (GLOBAL.test(readFileSync(path, "utf8"))) found.push(relative(dir, path));
  }
  return found.sort();
}

function main(argv) {
  const arg = (name) => {
    const i = argv.indexOf(name);
    return i >= 0 ? argv[i + 1] : undefined;
  };
  const shipped = arg("--shipped");
  const test = arg("--test");
  if (!shipped) {
    console.error("usage: check-host-global.mjs --shipped <dist> [--test <test dist>]");
    return 2;
  }
  let failed = false;
  const leaks = filesNamingGlobal(shipped);
  if (leaks.length) {
    console.error(`the shipped front end publishes window.__quarn: ${leaks.join(", ")}`);
    failed = true;
  }
  if (test && filesNamingGlobal(test).length === 0) {
    console.error(`the test build (${test}) does not publish window.__quarn: the end-to-end tests cannot reach the host`);
    failed = true;
  }
  if (!failed) console.log(`no window.__quarn in ${shipped}${test ? `; the test build has it` : ""}`);
  return failed ? 1 : 0;
}

process.exitCode = main(process.argv.slice(2));
