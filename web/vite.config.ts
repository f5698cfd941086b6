import { readdirSync, readFileSync } from "node:fs";
import { availableParallelism } from "node:os";
import { join } from "node:path";
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { messagesPlugin } from "./locales/pipeline.mjs";
import { pdfjsAssets } from "./scripts/pdfjs-assets.mjs";

/** Where the built diff worker is served. */
const DIFF_WORKER = "assets/diff-worker-CKIPUC1E.js";

// Test files that replace modules (vi.mock) each run in a fresh module graph: in the shared one, a
// module an earlier file already loaded keeps its real imports, and the replacement stays for the
// files after (which then test a stand-in).
function mockingTests(dir = "."): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const path = join(dir, e.name);
    if (e.isDirectory()) return ["node_modules", "dist", "e2e", ".git"].includes(e.name) ? [] : mockingTests(path);
    return /\.test\.tsx?$/.test(e.name) && /\bvi\.(?:do)?[mM]ock\(/.test(readFileSync(path, "utf8")) ? [path] : [];
  });
}
const MOCKING = mockingTests();

// The program embeds dist/ and serves it at its own origin; WebKitGTK 2.50 is the oldest engine that runs it.
export default defineConfig({
  // messagesPlugin: one module per locale and catalogue kind, loaded on demand.
  plugins: [react(), messagesPlugin(), pdfjsAssets()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: ["es2022", "safari16"],
    // No inline script may appear in the page: the policy admits scripts only by hash of files.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    sourcemap: false,
  },
  worker: {
    format: "es",
    rolldownOptions: {
      output: {
        // The diff worker is served at the same address by every build; other workers keep
        // hashed names.
        entryFileNames: (chunk) => (chunk.facadeModuleId?.endsWith("/content/diff/worker.ts") ? DIFF_WORKER : "assets/[name]-[hash].js"),
      },
    },
  },
  test: {
    environment: "node",
    // The suite shares the machine with the C++ tests under ctest -j; a busy core must not
    // turn a slow import or a seeded property run into a failure.
    testTimeout: 30_000,
    hookTimeout: 30_000,
    // Worker threads start and load each test file's imports and environment in about half the
    // CPU time of the default child processes.
    pool: "threads",
    // Test files share their worker's modules and environment instead of loading them afresh for
    // each file: less than half the CPU of a run. Stubbed globals and mocks go back after each test.
    isolate: false,
    unstubGlobals: true,
    restoreMocks: true,
    // One run for the whole suite (shards each transform and import the shared modules again);
    // at least two workers, as Vitest's own choice (the cores less one) is a single one on a
    // small machine.
    maxWorkers: Math.max(2, availableParallelism() - 1),
    projects: [
      // (Each project names its own files: lists given here would be joined to the project's.)
      { extends: true, test: { name: "shared", include: ["**/*.test.ts", "**/*.test.tsx"], exclude: ["node_modules", "dist", "e2e", ...MOCKING] } },
      { extends: true, test: { name: "isolated", include: MOCKING, isolate: true } },
    ],
  },
});
