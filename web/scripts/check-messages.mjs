#!/usr/bin/env node
/* global process, console */
// Checks the message catalogues against each other and against the code:
//  - every catalogue file is well-formed and every message parses;
//  - every key the code uses exists in English (errors fail the check);
//  - translations hold no keys English lacks, the same kind of value, and no arguments or
//    tags English does not pass;
//  - per locale, how many English messages have no translation yet (reported, not failed;
//    --list-missing prints the keys).
// Usage: node scripts/check-messages.mjs [--list-missing] [--locale <code>]

import { readFileSync, readdirSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import ts from "typescript";
import { IntlMessageFormat } from "intl-messageformat";
import { KINDS, LOCALES_DIR, readCatalogue, readLocaleCodes } from "../locales/pipeline.mjs";

const WEB_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const SKIP_DIRS = new Set(["node_modules", "dist", ".vite"]);

// ---- catalogues -------------------------------------------------------------------------

const isObject = (v) => typeof v === "object" && v !== null && !Array.isArray(v);
// The texts of a leaf; malformed leaves were already reported by the pipeline.
const textsOf = (value) =>
  typeof value === "string" ? [value] : Array.isArray(value) ? value.filter((v) => typeof v === "string") : [];

/** Leaves (texts and lists) by full key, and every namespace (sub-tree) key. */
export function flatten(tree, prefix = "", leaves = new Map(), namespaces = new Set()) {
  for (const [key, value] of Object.entries(tree)) {
    const full = prefix ? `${prefix}.${key}` : key;
    if (isObject(value)) {
      namespaces.add(full);
      flatten(value, full, leaves, namespaces);
    } else {
      leaves.set(full, value);
    }
  }
  return { leaves, namespaces };
}

/** One locale's whole catalogue, shaped as the app sees it: {…website namespaces, app}. */
export function readLocale(code, dir = LOCALES_DIR) {
  const errors = [];
  const parts = {};
  for (const kind of KINDS) {
    const { tree, errors: found } = readCatalogue(code, kind, dir);
    parts[kind] = tree;
    errors.push(...found);
  }
  return { tree: { ...parts.site, app: parts.app }, errors };
}

const ARGUMENT_TYPES = new Set([1, 2, 3, 4, 5, 6]); // argument, number, date, time, select, plural

function collectArgs(els, names) {
  for (const el of els) {
    if (ARGUMENT_TYPES.has(el.type)) names.add(el.value);
    if (el.options) for (const opt of Object.values(el.options)) collectArgs(opt.value, names);
    if (el.children) collectArgs(el.children, names);
  }
  return names;
}

function parseArgs(text) {
  const ast = new IntlMessageFormat(text, "en", undefined, { ignoreTag: true, requiresOtherClause: false }).getAst();
  return collectArgs(ast, new Set());
}

const TAG = /<(\/?)([A-Za-z][A-Za-z0-9_-]*)\s*(\/?)>/g;

/** Tag names of a message, and whether its tags nest properly. */
export function messageTags(text) {
  const names = new Set();
  const stack = [];
  let balanced = true;
  for (const [, closing, name, selfClosing] of text.matchAll(TAG)) {
    names.add(name);
    if (selfClosing) continue;
    if (!closing) stack.push(name);
    else if (stack.pop() !== name) balanced = false;
  }
  return { names, balanced: balanced && stack.length === 0 };
}

/**
 * What a message needs: its argument names and tags, or the problem with its syntax.
 * Messages without "{" are shown as written, so they are not parsed.
 */
export function inspectMessage(text) {
  const problems = [];
  let args = new Set();
  if (text.includes("{")) {
    try {
      args = parseArgs(text);
    } catch (err) {
      problems.push(`does not parse: ${err instanceof Error ? err.message : String(err)}`);
    }
    if (!problems.length) {
      // An ASCII apostrophe before a brace starts ICU quoting: "'{name}'" shows the braces.
      // Compare with the reading where apostrophes mean nothing.
      let loose = null;
      try {
        loose = parseArgs(text.replaceAll("'", "\u2019"));
      } catch {
        // Only parses with quoting: the quotes escape braces on purpose.
      }
      const hidden = loose ? [...loose].filter((name) => !args.has(name)) : [];
      if (hidden.length) {
        problems.push(`an apostrophe quotes away {${hidden.join("}, {")}}; write ’ or '' instead`);
      }
    }
  } else if (text.includes("''")) {
    problems.push("has no arguments, so '' is shown as two apostrophes");
  }
  const tags = messageTags(text);
  if (!tags.balanced) problems.push("has tags that do not open and close in order");
  return { args, tags: tags.names, problems };
}

/** Checks every locale's catalogue. Answers errors, and per other locale the missing keys. */
export function checkCatalogues(dir = LOCALES_DIR, codes = readLocaleCodes(dir)) {
  const errors = [];
  const english = readLocale("en", dir);
  errors.push(...english.errors);
  const { leaves: enLeaves, namespaces: enNamespaces } = flatten(english.tree);
  const enInfo = new Map();
  for (const [key, value] of enLeaves) {
    const info = { args: new Set(), tags: new Set() };
    for (const text of textsOf(value)) {
      const found = inspectMessage(text);
      for (const p of found.problems) errors.push(`en: ${key} ${p}`);
      for (const a of found.args) info.args.add(a);
      for (const t of found.tags) info.tags.add(t);
    }
    enInfo.set(key, info);
  }

  const missing = new Map();
  for (const code of codes) {
    if (code === "en") continue;
    const locale = readLocale(code, dir);
    errors.push(...locale.errors);
    const { leaves } = flatten(locale.tree);
    for (const [key, value] of leaves) {
      const en = enLeaves.get(key);
      if (en === undefined) {
        errors.push(`${code}: ${key} is not an English key`);
        continue;
      }
      if (typeof en !== typeof value || Array.isArray(en) !== Array.isArray(value)) {
        errors.push(`${code}: ${key} is ${Array.isArray(value) ? "a list" : "a text"} but English has ${Array.isArray(en) ? "a list" : "a text"}`);
        continue;
      }
      const info = enInfo.get(key);
      for (const text of textsOf(value)) {
        const found = inspectMessage(text);
        for (const p of found.problems) errors.push(`${code}: ${key} ${p}`);
        const extraArgs = [...found.args].filter((a) => !info.args.has(a));
        if (extraArgs.length) errors.push(`${code}: ${key} uses {${extraArgs.join("}, {")}}, which English does not pass`);
        const extraTags = [...found.tags].filter((t) => !info.tags.has(t));
        if (extraTags.length) errors.push(`${code}: ${key} uses <${extraTags.join(">, <")}>, which English does not have`);
      }
    }
    missing.set(code, [...enLeaves.keys()].filter((key) => !leaves.has(key)));
  }
  return { errors, english: { leaves: enLeaves, namespaces: enNamespaces }, missing };
}

// ---- code -------------------------------------------------------------------------------

const APP_KEY = /^app(\.[A-Za-z0-9_-]+)+$/;
// Helpers that take a key relative to a fixed namespace (the key is the first argument).
const KEY_FUNCTIONS = new Map([["clientText", "app.lib"]]);

const join2 = (ns, key) => (ns ? (key ? `${ns}.${key}` : ns) : key);

function unwrap(node) {
  while (
    ts.isParenthesizedExpression(node) ||
    ts.isAsExpression(node) ||
    ts.isNonNullExpression(node) ||
    ts.isSatisfiesExpression(node) ||
    ts.isTypeAssertionExpression(node)
  ) {
    node = node.expression;
  }
  return node;
}

const literalText = (node) =>
  node && (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) ? node.text : undefined;

/**
 * The keys a source file uses through translators, clientText and "app." literals:
 * {key, kind, line} with kind "text" (must be a message), "value" (any value), "namespace"
 * (must be a sub-tree), "prefix" (some key must start with it) or "any" (key or namespace).
 */
export function findKeyUses(source, fileName = "file.tsx") {
  const kind = fileName.endsWith(".tsx") ? ts.ScriptKind.TSX : ts.ScriptKind.TS;
  const file = ts.createSourceFile(fileName, source, ts.ScriptTarget.Latest, true, kind);
  const uses = [];
  const consumed = new Set();
  const scopes = [new Map()];
  const lineOf = (node) => file.getLineAndCharacterOfPosition(node.getStart(file)).line + 1;
  const add = (key, kindOfUse, node) => uses.push({ key, kind: kindOfUse, line: lineOf(node) });

  const bound = (name) => {
    for (let i = scopes.length - 1; i >= 0; i--) if (scopes[i].has(name)) return scopes[i].get(name);
    return undefined;
  };

  /** The namespace of a translator expression, or undefined when it is none we know. */
  const namespaceOf = (expr) => {
    expr = unwrap(expr);
    if (ts.isIdentifier(expr)) return bound(expr.text);
    if (!ts.isCallExpression(expr)) return undefined;
    const callee = unwrap(expr.expression);
    if (ts.isIdentifier(callee) && callee.text === "useTranslations") {
      if (!expr.arguments.length) return "";
      const ns = literalText(expr.arguments[0]);
      if (ns !== undefined) consumed.add(expr.arguments[0]);
      return ns;
    }
    if (ts.isIdentifier(callee) && callee.text === "createTranslator") {
      if (expr.arguments.length < 3) return "";
      const ns = literalText(expr.arguments[2]);
      if (ns !== undefined) consumed.add(expr.arguments[2]);
      return ns;
    }
    if (ts.isPropertyAccessExpression(callee) && callee.name.text === "sub") {
      const base = namespaceOf(callee.expression);
      const name = literalText(expr.arguments[0]);
      if (base === undefined || name === undefined) return undefined;
      consumed.add(expr.arguments[0]);
      return join2(base, name);
    }
    return undefined;
  };

  /** Records the key(s) an argument expression can take. */
  const keyArg = (ns, arg, kindOfUse) => {
    if (!arg) return;
    arg = unwrap(arg);
    const text = literalText(arg);
    if (text !== undefined) {
      consumed.add(arg);
      add(join2(ns, text), kindOfUse, arg);
    } else if (ts.isConditionalExpression(arg)) {
      keyArg(ns, arg.whenTrue, kindOfUse);
      keyArg(ns, arg.whenFalse, kindOfUse);
    } else if (ts.isTemplateExpression(arg)) {
      const head = arg.head.text;
      if (head.includes(".")) add(join2(ns, head.slice(0, head.lastIndexOf(".") + 1)), "prefix", arg);
    } else if (ts.isBinaryExpression(arg) && arg.operatorToken.kind === ts.SyntaxKind.PlusToken) {
      const head = literalText(unwrap(arg.left));
      if (head !== undefined && head.includes(".")) {
        consumed.add(unwrap(arg.left));
        add(join2(ns, head.slice(0, head.lastIndexOf(".") + 1)), "prefix", arg);
      }
    }
  };

  const visit = (node) => {
    const scoped = ts.isBlock(node) || ts.isSourceFile(node) || ts.isFunctionLike(node) || ts.isModuleBlock(node) || ts.isCaseBlock(node);
    if (scoped && !ts.isSourceFile(node)) scopes.push(new Map());

    if (ts.isVariableDeclaration(node) && ts.isIdentifier(node.name) && node.initializer) {
      const ns = namespaceOf(node.initializer);
      if (ns !== undefined) {
        scopes[scopes.length - 1].set(node.name.text, ns);
        if (ns) add(ns, "namespace", node.initializer);
      }
    } else if (ts.isCallExpression(node)) {
      const callee = unwrap(node.expression);
      const direct = namespaceOf(callee);
      if (direct !== undefined) {
        // t("key"), or useTranslations("ns")("key")
        keyArg(direct, node.arguments[0], "text");
      } else if (ts.isPropertyAccessExpression(callee)) {
        const method = callee.name.text;
        if (method === "rich" || method === "raw") {
          const ns = namespaceOf(callee.expression);
          if (ns !== undefined) keyArg(ns, node.arguments[0], method === "rich" ? "text" : "value");
        }
      } else if (ts.isIdentifier(callee) && KEY_FUNCTIONS.has(callee.text)) {
        keyArg(KEY_FUNCTIONS.get(callee.text), node.arguments[0], "text");
      } else if (ts.isIdentifier(callee) && callee.text === "useTranslations" && node.arguments[0]) {
        const ns = literalText(node.arguments[0]);
        if (ns) add(ns, "namespace", node.arguments[0]);
      }
    }

    ts.forEachChild(node, visit);

    const isModuleName = node.parent && (ts.isImportDeclaration(node.parent) || ts.isExportDeclaration(node.parent) || ts.isExternalModuleReference(node.parent));
    if ((ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) && !consumed.has(node) && !isModuleName && APP_KEY.test(node.text)) {
      add(node.text, "any", node);
    }
    if (scoped && !ts.isSourceFile(node)) scopes.pop();
  };
  visit(file);
  // A namespace given to useTranslations inline is recorded both ways; keep one.
  const seen = new Set();
  return uses.filter((u) => {
    const id = `${u.key}\u0000${u.kind}\u0000${u.line}`;
    if (seen.has(id)) return false;
    seen.add(id);
    return true;
  });
}

/** Whether a use is satisfied by the English catalogue. */
export function useIsKnown(use, english) {
  switch (use.kind) {
    case "text":
      return typeof english.leaves.get(use.key) === "string";
    case "value":
      return english.leaves.has(use.key) || english.namespaces.has(use.key);
    case "namespace":
      return english.namespaces.has(use.key);
    case "prefix":
      for (const key of english.leaves.keys()) if (key.startsWith(use.key)) return true;
      return false;
    default:
      return english.leaves.has(use.key) || english.namespaces.has(use.key);
  }
}

function sourceFiles(dir, out = []) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    if (entry.name.startsWith(".") || SKIP_DIRS.has(entry.name)) continue;
    const path = join(dir, entry.name);
    if (entry.isDirectory()) sourceFiles(path, out);
    else if (/\.(ts|tsx)$/.test(entry.name) && !/\.d\.ts$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name)) out.push(path);
  }
  return out;
}

// ---- main -------------------------------------------------------------------------------

const USE_WORDS = { text: "message", value: "key", namespace: "namespace", prefix: "keys starting", any: "key" };

export function main(argv = process.argv.slice(2), webDir = WEB_DIR, localesDir = LOCALES_DIR) {
  const listMissing = argv.includes("--list-missing");
  const only = argv.includes("--locale") ? argv[argv.indexOf("--locale") + 1] : null;
  const { errors, english, missing } = checkCatalogues(localesDir);

  const unknown = [];
  let used = 0;
  for (const path of sourceFiles(webDir)) {
    const shown = relative(webDir, path).split(sep).join("/");
    for (const use of findKeyUses(readFileSync(path, "utf8"), path)) {
      used++;
      if (!useIsKnown(use, english)) unknown.push(`${shown}:${use.line}: ${USE_WORDS[use.kind]} "${use.key}" is not in the English catalogue`);
    }
  }

  console.log(`messages: ${english.leaves.size} English keys; ${used} uses in code checked`);
  const total = english.leaves.size;
  const rows = [...missing].filter(([code]) => !only || code === only);
  if (rows.length) {
    console.log("untranslated (falls back to English):");
    console.log("  " + rows.map(([code, keys]) => `${code} ${keys.length}/${total}`).join(", "));
  }
  if (listMissing) {
    for (const [code, keys] of rows) for (const key of keys) console.log(`${code}\t${key}`);
  }
  const problems = [...unknown, ...errors];
  for (const p of problems) console.error(`error: ${p}`);
  if (problems.length) {
    console.error(`check-messages: ${problems.length} problem${problems.length === 1 ? "" : "s"}`);
    return 1;
  }
  return 0;
}

if (process.argv[1] && import.meta.url === pathToFileURL(resolve(process.argv[1])).href) {
  process.exitCode = main();
}
