/* global process */
// The front end's layers, bottom to top, and the ESLint rules that keep imports going down them:
//   core -> kit -> content -> features -> app
// A file may import from its own layer or one below. A feature imports another feature only
// through that feature's index.ts, and only one that FEATURE_DEPS lists for it (the list has no
// circle, so features never import each other in one). Nothing imports web/app. Browser-suite
// pages and suites (e2e folders) mount the app as a user meets it, so they may import anything;
// nothing but them imports the shared harness in web/e2e. A second rule reports import circles
// whose files lie in different folders.

import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, normalize, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

export const WEB_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "..");

export const LAYERS = { core: 1, kit: 2, content: 3, feature: 4, app: 5 };
export const FEATURES = ["auth", "conversation", "runs", "files", "code", "time", "memory", "work", "account", "learning"];

/** Which features each feature may import (through their index.ts). */
export const FEATURE_DEPS = {
  auth: ["learning"],
  conversation: [],
  runs: ["conversation"],
  files: [],
  code: [],
  time: [],
  memory: ["conversation"],
  work: [],
  account: ["conversation", "work"],
  learning: ["conversation", "work"],
};

/** Throws when FEATURE_DEPS has a circle. */
export function checkFeatureDeps(deps = FEATURE_DEPS) {
  const state = new Map();
  const visit = (f, trail) => {
    if (state.get(f) === "done") return;
    if (state.get(f) === "open") throw new Error(`feature circle: ${[...trail, f].join(" -> ")}`);
    state.set(f, "open");
    for (const d of deps[f] ?? []) visit(d, [...trail, f]);
    state.set(f, "done");
  };
  for (const f of Object.keys(deps)) visit(f, []);
}
checkFeatureDeps();

const posix = (p) => p.split(sep).join("/");

/** Where a file (relative to web/, posix) sits: its layer, feature and whether it is test harness. */
export function placeOf(rel) {
  const top = rel.split("/")[0];
  const harness = rel.split("/").includes("e2e") || rel.endsWith(".e2e.mjs");
  if (top === "core" || top === "kit" || top === "content" || top === "app") return { layer: top, feature: null, harness };
  if (FEATURES.includes(top)) return { layer: "feature", feature: top, harness };
  if (top === "e2e") return { layer: "e2e", feature: null, harness: true };
  return { layer: null, feature: null, harness }; // locales, test support, scripts, config
}

/** The reason an import from `from` to `to` (both relative to web/) breaks the layers, or null. */
export function layerProblem(from, to) {
  const a = placeOf(from);
  const b = placeOf(to);
  if (a.harness) return null;
  if (b.layer === "e2e") return "only browser suites and their pages import the shared harness in e2e/";
  if (b.layer === null || a.layer === null) return null;
  if (b.layer === "app" && a.layer !== "app") return "nothing imports web/app: offer a slot that web/app fills";
  if (LAYERS[b.layer] > LAYERS[a.layer]) return `${a.layer === "feature" ? a.feature : a.layer} may not import from the ${b.layer === "feature" ? `feature ${b.feature}` : b.layer} layer above it`;
  if (a.layer === "feature" && b.layer === "feature" && a.feature !== b.feature) {
    if (to !== `${b.feature}/index.ts`) return `import the feature ${b.feature} through ${b.feature}/index.ts, not its inside`;
    if (!FEATURE_DEPS[a.feature]?.includes(b.feature)) return `the feature ${a.feature} may not import ${b.feature} (FEATURE_DEPS)`;
  }
  return null;
}

const EXTS = ["", ".ts", ".tsx", ".mjs", ".mts", ".d.mts", ".js", "/index.ts", "/index.tsx"];

/** The file a relative specifier names, absolute, or null. */
export function resolveImport(fromAbs, spec) {
  if (!spec.startsWith(".")) return null;
  const base = resolve(dirname(fromAbs), spec.replace(/\?.*$/, ""));
  for (const x of EXTS) {
    try {
      if (statSync(base + x).isFile()) return base + x;
    } catch {
      // not this one
    }
  }
  return null;
}

const IMPORT_RE = /(?:import|export)\s[^'"]*?from\s*["']([^"']+)["']|import\s*\(\s*["']([^"']+)["']\s*\)|import\s+["']([^"']+)["']/g;

/** Every file's relative imports under `dir` (absolute paths), skipping built and installed trees. */
export function importGraph(dir = WEB_DIR) {
  const graph = new Map();
  const walk = (d) => {
    for (const e of readdirSync(d, { withFileTypes: true })) {
      if (e.name === "node_modules" || e.name === "dist" || e.name.startsWith(".")) continue;
      const p = join(d, e.name);
      if (e.isDirectory()) walk(p);
      else if (/\.(tsx?|mjs)$/.test(e.name)) {
        const targets = [];
        for (const m of readFileSync(p, "utf8").matchAll(IMPORT_RE)) {
          const t = resolveImport(p, m[1] ?? m[2] ?? m[3]);
          if (t && t.startsWith(dir + sep)) targets.push(t);
        }
        graph.set(p, targets);
      }
    }
  };
  walk(dir);
  return graph;
}

/** The import circles (strongly connected sets of files) whose files lie in more than one folder. */
export function crossFolderCircles(graph) {
  let next = 0;
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const found = [];
  const connect = (v) => {
    index.set(v, next);
    low.set(v, next++);
    stack.push(v);
    onStack.add(v);
    for (const w of graph.get(v) ?? []) {
      if (!index.has(w)) {
        connect(w);
        low.set(v, Math.min(low.get(v), low.get(w)));
      } else if (onStack.has(w)) low.set(v, Math.min(low.get(v), index.get(w)));
    }
    if (low.get(v) === index.get(v)) {
      const set = [];
      let w;
      do {
        w = stack.pop();
        onStack.delete(w);
        set.push(w);
      } while (w !== v);
      if (new Set(set.map((f) => dirname(f))).size > 1) found.push(set.sort());
    }
  };
  for (const v of graph.keys()) if (!index.has(v)) connect(v);
  return found;
}

const webRel = (abs) => posix(relative(WEB_DIR, abs));

const layersRule = {
  meta: { type: "problem", schema: [], docs: { description: "imports go down the front end's layers" } },
  create(context) {
    const file = context.filename;
    const from = webRel(file);
    if (from.startsWith("..")) return {};
    const check = (node, source) => {
      if (typeof source?.value !== "string") return;
      const target = resolveImport(file, source.value);
      if (!target) return;
      const problem = layerProblem(from, webRel(target));
      if (problem) context.report({ node: source, message: `${source.value}: ${problem}` });
    };
    return {
      ImportDeclaration: (node) => check(node, node.source),
      ExportNamedDeclaration: (node) => node.source && check(node, node.source),
      ExportAllDeclaration: (node) => check(node, node.source),
      ImportExpression: (node) => node.source.type === "Literal" && check(node, node.source),
    };
  },
};

// The circles are found once per lint run, over the whole tree.
let circles = null;
const circleRule = {
  meta: { type: "problem", schema: [], docs: { description: "no import circle across folders" } },
  create(context) {
    circles ??= crossFolderCircles(importGraph());
    const file = normalize(context.filename);
    const mine = circles.find((set) => set.includes(file));
    if (!mine) return {};
    return {
      Program: (node) =>
        context.report({ node, message: `in an import circle across folders: ${mine.map(webRel).join(", ")}` }),
    };
  },
};

export default { rules: { imports: layersRule, "no-cross-folder-circle": circleRule } };

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  // `node scripts/layers.mjs`: every import that breaks the layers, and every circle.
  const graph = importGraph();
  let bad = 0;
  for (const [f, ts] of graph)
    for (const t of ts) {
      const p = layerProblem(webRel(f), webRel(t));
      if (p) {
        bad++;
        process.stdout.write(`${webRel(f)} -> ${webRel(t)}: ${p}\n`);
      }
    }
  for (const set of crossFolderCircles(graph)) process.stdout.write(`circle: ${set.map(webRel).join(" ")}\n`);
  process.exitCode = bad ? 1 : 0;
}
