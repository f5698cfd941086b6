#!/usr/bin/env node
/* global process, console */
// Builds every browser suite's test page ahead, into <out>/<mode>/<page>: one Vite build per mode
// for all the pages, where each suite's own build bundled the same modules again (the build runs
// this; the suites find the pages through QUARN_E2E_PAGES, see browser-test.mjs).
//
//   node e2e/build-pages.mjs <out>

import { resolve } from "node:path";
import { buildPages } from "./browser-test.mjs";

// The suites' pages (and the benchmarks' quick runs') by the Vite mode they are built in
// (runPageTest's `mode`). A page missing here still works: its suite builds it itself.
const PAGES = {
  production: [
    "conversation/chat/e2e/chat.html",
    "content/diff/e2e/diff.html",
    "content/preview/e2e/pdf-bench.html",
    "e2e/composer.html",
    "e2e/i18n.html",
    "e2e/markdown-bench.html",
    "e2e/markdown.html",
    "e2e/mascot.html",
    "e2e/math.html",
    "e2e/messages.html",
    "e2e/outbox.html",
    "e2e/payments.html",
    "runs/approval/e2e/approval.html",
    "core/client/e2e/two-pages.html",
    "auth/server/e2e/server.html",
    "auth/signin/e2e/signin.html",
    "auth/signin/e2e/web-signin.html",
    "memory/e2e/memory.html",
  ],
  test: ["conversation/dock/e2e/dock.html", "kit/gallery/gallery.html", "app/e2e/frame.html"],
};

const out = process.argv[2];
if (!out) {
  console.error("usage: node e2e/build-pages.mjs <out>");
  process.exit(2);
}
for (const [mode, pages] of Object.entries(PAGES)) await buildPages(pages, resolve(out, mode), mode);
