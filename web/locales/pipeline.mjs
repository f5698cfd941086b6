// Catalogue pipeline: turns the per-locale source files under web/locales into two modules per
// locale ("app" and "site"), served to the build as virtual modules so each becomes its own
// chunk that is loaded only when that locale is needed. The message checker reads the same
// sources through `readCatalogue`, so what it checks is exactly what ships.
//
// Source layout, for every locale code of locales.json:
//   <code>/app/<name>.json    the tree placed at app.<name>; a dotted file name nests
//                             ("work.kit.json" holds app.work.kit)
//   <code>/site/<name>.json   one website namespace (common, brandMark, auth, copy,
//                             browserSetup, brand), same dotted rule
// A leaf is a message text or a list of texts. A key may be defined by one file only.

import { readFileSync, readdirSync, existsSync } from "node:fs";
import { dirname, join, relative, sep } from "node:path";
import { fileURLToPath } from "node:url";

export const LOCALES_DIR = dirname(fileURLToPath(import.meta.url));
export const SITE_NAMESPACES = ["common", "brandMark", "auth", "copy", "browserSetup", "brand"];
export const KINDS = ["app", "site"];

const INDEX_ID = "virtual:quarn-messages";
const RESOLVED_PREFIX = "\0quarn-messages/";
const SEGMENT = /^[A-Za-z0-9_-]+$/;
// Names that would reach Object.prototype when a catalogue is walked as plain objects.
const RESERVED = new Set(["__proto__", "constructor", "prototype"]);

/** The locale codes in their table order. */
export function readLocaleCodes(dir = LOCALES_DIR) {
  const table = JSON.parse(readFileSync(join(dir, "locales.json"), "utf8"));
  return table.map((row) => row.code);
}

const isObject = (v) => typeof v === "object" && v !== null && !Array.isArray(v);

function checkTree(value, path, file, errors) {
  if (typeof value === "string") return;
  if (Array.isArray(value)) {
    if (!value.every((item) => typeof item === "string")) errors.push(`${file}: ${path} is a list with a non-text item`);
    return;
  }
  if (!isObject(value)) {
    errors.push(`${file}: ${path} is neither a text, a list of texts nor an object`);
    return;
  }
  for (const [key, child] of Object.entries(value)) {
    if (!SEGMENT.test(key) || RESERVED.has(key)) errors.push(`${file}: ${path}.${key}: key segments are letters, digits, "_" and "-" (and not ${[...RESERVED].join(", ")})`);
    checkTree(child, `${path}.${key}`, file, errors);
  }
}

function markOwner(value, full, file, owners) {
  owners.set(full, file);
  if (isObject(value)) for (const [key, child] of Object.entries(value)) markOwner(child, `${full}.${key}`, file, owners);
}

/**
 * Reads one locale's catalogue of one kind. Answers the assembled tree (for "app" the content of
 * the `app` namespace, for "site" an object of the website namespaces), the files it came from
 * and the problems found; a locale without sources is an empty tree.
 */
export function readCatalogue(code, kind, dir = LOCALES_DIR) {
  const folder = join(dir, code, kind);
  // The website file always carries its six namespaces, so every catalogue has one shape.
  const tree = kind === "site" ? Object.fromEntries(SITE_NAMESPACES.map((ns) => [ns, {}])) : {};
  const errors = [];
  const files = [];
  if (!existsSync(folder)) return { tree, files, errors };
  const owners = new Map();
  for (const name of readdirSync(folder).sort()) {
    if (!name.endsWith(".json")) continue;
    const file = join(folder, name);
    const shown = relative(dir, file).split(sep).join("/");
    files.push(file);
    const path = name.slice(0, -".json".length).split(".");
    if (!path.every((seg) => SEGMENT.test(seg) && !RESERVED.has(seg))) {
      errors.push(`${shown}: the file name must be dot-separated key segments`);
      continue;
    }
    if (kind === "site" && !SITE_NAMESPACES.includes(path[0])) {
      errors.push(`${shown}: "${path[0]}" is not a website namespace (${SITE_NAMESPACES.join(", ")})`);
      continue;
    }
    let value;
    try {
      value = JSON.parse(readFileSync(file, "utf8"));
    } catch (err) {
      errors.push(`${shown}: ${err instanceof Error ? err.message : String(err)}`);
      continue;
    }
    if (!isObject(value)) {
      errors.push(`${shown}: the file must hold one JSON object`);
      continue;
    }
    checkTree(value, (kind === "app" ? ["app", ...path] : path).join("."), shown, errors);
    placeAt(tree, path, value, shown, owners, errors, kind === "app" ? "app." : "");
  }
  return { tree, files, errors };
}

function placeAt(tree, path, value, file, owners, errors, shownPrefix) {
  // Walk to the file's node, then merge its members one by one so two files may share a
  // namespace as long as they define different keys.
  let node = tree;
  for (let i = 0; i < path.length; i++) {
    const seg = path[i];
    const full = path.slice(0, i + 1).join(".");
    if (node[seg] === undefined) node[seg] = {};
    else if (!isObject(node[seg])) {
      errors.push(`${file}: ${shownPrefix}${full} is already a message in ${owners.get(full)}`);
      return;
    }
    node = node[seg];
  }
  const mergeInto = (target, src, prefix) => {
    for (const [key, child] of Object.entries(src)) {
      const full = prefix ? `${prefix}.${key}` : key;
      if (target[key] === undefined) {
        target[key] = child;
        markOwner(child, full, file, owners);
      } else if (isObject(target[key]) && isObject(child)) {
        mergeInto(target[key], child, full);
      } else {
        errors.push(`${file}: ${shownPrefix}${full} is also defined in ${owners.get(full) ?? "another file"}`);
      }
    }
  };
  mergeInto(node, value, path.join("."));
}

/** Vite plugin serving "virtual:quarn-messages" (the loader table) and one module per locale and kind. */
export function messagesPlugin({ dir = LOCALES_DIR } = {}) {
  const codes = readLocaleCodes(dir);
  return {
    name: "quarn-messages",
    resolveId(id) {
      if (id === INDEX_ID) return RESOLVED_PREFIX + "index";
      if (id.startsWith(INDEX_ID + "/")) {
        const [code, kind] = id.slice(INDEX_ID.length + 1).split("/");
        // The last segment names the emitted chunk ("messages-fr-app-<hash>.js").
        if (codes.includes(code) && KINDS.includes(kind)) return `${RESOLVED_PREFIX}messages-${code}-${kind}`;
      }
      return null;
    },
    load(id) {
      if (!id.startsWith(RESOLVED_PREFIX)) return null;
      const rest = id.slice(RESOLVED_PREFIX.length);
      if (rest === "index") {
        this.addWatchFile(join(dir, "locales.json"));
        const rows = codes.map(
          (code) =>
            `  ${JSON.stringify(code)}: {\n` +
            KINDS.map((kind) => `    ${kind}: () => import(${JSON.stringify(`${INDEX_ID}/${code}/${kind}`)}),`).join("\n") +
            "\n  },",
        );
        return `export const loaders = {\n${rows.join("\n")}\n};\n`;
      }
      const [, code, kind] = /^messages-(.+)-(app|site)$/.exec(rest) ?? [];
      if (!code || !kind) return null;
      const { tree, files, errors } = readCatalogue(code, kind, dir);
      if (errors.length) this.error(`message catalogue ${code}/${kind}:\n  ${errors.join("\n  ")}`);
      for (const file of files) this.addWatchFile(file);
      // JSON.parse of one string literal is faster to start than the same object as code.
      return `export default JSON.parse(${JSON.stringify(JSON.stringify(tree))});\n`;
    },
    handleHotUpdate(ctx) {
      const rel = relative(dir, ctx.file);
      if (rel.startsWith("..") || !rel.endsWith(".json")) return;
      for (const mod of ctx.server.moduleGraph.idToModuleMap.values()) {
        if (mod.id?.startsWith(RESOLVED_PREFIX)) ctx.server.moduleGraph.invalidateModule(mod);
      }
      ctx.server.ws.send({ type: "full-reload" });
      return [];
    },
  };
}
