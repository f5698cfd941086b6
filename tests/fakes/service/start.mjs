#!/usr/bin/env node
// Starts the service from one bundle of its sources (dist/service.mjs), made again whenever a
// source is newer. Compiling every source on each start, as a TypeScript loader does, took about
// twice the CPU of a start from the bundle, and the tests start the service dozens of times.
// Takes the same options as src/main.ts.
//
//   node start.mjs [--api-port N] [--edge-port N] ...

import { mkdirSync, readdirSync, renameSync, statSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const bundle = join(here, "dist", "service.mjs");

/** The newest modification time under `dir` (folders too: they change when a file goes). */
function newest(dir) {
  let latest = statSync(dir).mtimeMs;
  for (const entry of readdirSync(dir, { withFileTypes: true, recursive: true }))
    latest = Math.max(latest, statSync(join(entry.parentPath, entry.name)).mtimeMs);
  return latest;
}

function builtAt() {
  try {
    return statSync(bundle).mtimeMs;
  } catch {
    return -1;
  }
}

// The to-do sort keys, the schedule checks and the next run times come from the front end's own
// modules (free of packages, as the bundle leaves those out).
const FROM_WEB = ["time/keys.ts", "time/automations/next.ts", "core/schemas/schedule.ts", "core/guards.ts"];
const changed = Math.max(newest(join(here, "src")), statSync(join(here, "package-lock.json")).mtimeMs, ...FROM_WEB.map((f) => statSync(join(here, "../../../web", f)).mtimeMs));
if (builtAt() <= changed) {
  // Loaded only to bundle: most starts find the bundle current.
  const { build } = await import("esbuild");
  // Several starts may bundle at once: each writes its own file and renames it into place.
  mkdirSync(dirname(bundle), { recursive: true });
  const own = `${bundle}.${process.pid}`;
  await build({
    entryPoints: [join(here, "src", "main.ts")],
    outfile: own,
    bundle: true,
    platform: "node",
    format: "esm",
    target: "node20",
    // The packages stay in node_modules, found from dist/ as from src/.
    packages: "external",
    logLevel: "warning",
  });
  renameSync(own, bundle);
}
await import(pathToFileURL(bundle).href);
