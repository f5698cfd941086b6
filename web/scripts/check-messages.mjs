#!/usr/bin/env node
/* global process, console */
// Checks the message catalogues against each other and against the code:
//  - every catalogue file is well-formed and every message parses;
//  - every key the code uses exists in English (errors fail the check);
//  - translations hold no keys English lacks, the same kind of value, the arguments, tags and
//    select options English has, every plural category of the locale's rules, and "#" where
//    English shows the count;
//  - per locale, how many English messages have no translation yet, which texts are identical
//    to English (outside stay.json and the glossary's words) and which texts use another word
//    for a glossary term (reported, not failed; --list-missing prints the keys, --notes or
//    --locale the notes). A locale marked "complete" in locales.json fails on a missing text,
//    on an avoided glossary word, and when more than a small share of its texts equal English.
// Usage: node scripts/check-messages.mjs [--list-missing] [--notes] [--locale <code>]

import { existsSync, readFileSync, readdirSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import ts from "typescript";
import { IntlMessageFormat } from "intl-messageformat";
import { KINDS, LOCALES_DIR, readCatalogue } from "../locales/pipeline.mjs";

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

// Element types of the parsed message (intl-messageformat's AST).
const LITERAL = 0;
const SELECT = 5;
const PLURAL = 6;
const POUND = 7;
const KIND_NAMES = { 1: "text", 2: "number", 3: "date", 4: "time", 5: "select", 6: "plural" };

const PARSE_OPTIONS = { ignoreTag: true, requiresOtherClause: false };
const parseAst = (text) => new IntlMessageFormat(text, "en", undefined, PARSE_OPTIONS).getAst();

function collectArgs(els, names) {
  for (const el of els) {
    if (KIND_NAMES[el.type]) names.add(el.value);
    if (el.options) for (const opt of Object.values(el.options)) collectArgs(opt.value, names);
    if (el.children) collectArgs(el.children, names);
  }
  return names;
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
 * What a message is built from: argument kinds by name, select options by argument, every
 * plural with its cases (and whether each case shows "#"), and the words it shows (all cases,
 * without arguments or tags) for the wording checks.
 */
function shapeOf(ast, text) {
  const shape = { args: new Map(), selects: new Map(), plurals: [], words: "" };
  const words = [];
  const walk = (els) => {
    for (const el of els) {
      if (el.type === LITERAL) words.push(el.value);
      const kind = KIND_NAMES[el.type];
      if (kind && !shape.args.has(el.value)) shape.args.set(el.value, el.type === PLURAL && el.pluralType === "ordinal" ? "selectordinal" : kind);
      if (el.type === SELECT) {
        const options = shape.selects.get(el.value) ?? new Set();
        for (const key of Object.keys(el.options)) options.add(key);
        shape.selects.set(el.value, options);
      }
      if (el.type === PLURAL) {
        const cases = new Map(Object.entries(el.options).map(([key, opt]) => [key, opt.value.some((e) => e.type === POUND)]));
        shape.plurals.push({ name: el.value, ordinal: el.pluralType === "ordinal", cases });
      }
      if (el.options) for (const opt of Object.values(el.options)) walk(opt.value);
    }
  };
  if (ast) walk(ast);
  else words.push(text);
  shape.words = words.join(" ").replace(TAG, " ");
  return shape;
}

/**
 * What a message needs: its argument names and tags, its shape, or the problem with its
 * syntax. Messages without "{" are shown as written, so they are not parsed.
 */
export function inspectMessage(text) {
  const problems = [];
  let args = new Set();
  let ast = null;
  if (text.includes("{")) {
    try {
      ast = parseAst(text);
      args = collectArgs(ast, new Set());
    } catch (err) {
      problems.push(`does not parse: ${err instanceof Error ? err.message : String(err)}`);
    }
    if (!problems.length && text.includes("'")) {
      // An ASCII apostrophe before a brace starts ICU quoting: "'{name}'" shows the braces.
      // Compare with the reading where apostrophes mean nothing.
      let loose = null;
      try {
        loose = collectArgs(parseAst(text.replaceAll("'", "\u2019")), new Set());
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
  const shape = problems.length && text.includes("{") ? null : shapeOf(ast, text);
  return { args, tags: tags.names, problems, shape };
}

// ---- plural rules -----------------------------------------------------------------------

// Counts a plural case is tried against: enough to meet every category of the 23 locales
// (Arabic "many" starts at 11, the French one at a million) and decimals.
const SAMPLE_COUNTS = [
  ...Array.from({ length: 1101 }, (_, i) => i),
  1e4, 1e5, 1e6, 2e6, 1e7, 1e9,
  ...Array.from({ length: 30 }, (_, i) => [i + 0.5, i + 0.25]).flat(),
];
const pluralCache = new Map();

/**
 * The categories a locale's plural rules use, and those that stand for one number only
 * (Arabic "two" is 2 and nothing else, so its case may write the number as a word).
 */
export function pluralCategories(code, ordinal = false) {
  const id = `${code}/${ordinal ? "ordinal" : "cardinal"}`;
  let found = pluralCache.get(id);
  if (!found) {
    const rules = new Intl.PluralRules(code, { type: ordinal ? "ordinal" : "cardinal" });
    const members = new Map();
    for (const n of SAMPLE_COUNTS) {
      const category = rules.select(n);
      const list = members.get(category) ?? [];
      if (list.length < 2) list.push(n);
      members.set(category, list);
    }
    const all = rules.resolvedOptions().pluralCategories;
    // A category first met at a million (French, Spanish, Italian, Portuguese "many") falls back
    // to "other" as the formatter reads it, so a translation need not repeat its text there.
    const rare = new Set(all.filter((c) => c !== "other" && (members.get(c) ?? []).every((n) => n >= 1e6)));
    found = { all, required: all.filter((c) => !rare.has(c)), single: new Set(all.filter((c) => members.get(c)?.length === 1)) };
    pluralCache.set(id, found);
  }
  return found;
}

// ---- comparing a translation with English -----------------------------------------------

/** Merges the shapes of a list's texts into one. */
function mergeShapes(shapes) {
  const merged = { args: new Map(), selects: new Map(), plurals: [], words: "" };
  for (const s of shapes) {
    for (const [name, kind] of s.args) if (!merged.args.has(name)) merged.args.set(name, kind);
    for (const [name, options] of s.selects) merged.selects.set(name, new Set([...(merged.selects.get(name) ?? []), ...options]));
    merged.plurals.push(...s.plurals);
  }
  merged.words = shapes.map((s) => s.words).join(" ");
  return merged;
}

const list = (items, open = "{", close = "}") => items.map((i) => `${open}${i}${close}`).join(", ");

/**
 * The faults of a translation against English: arguments, tags and select options that differ,
 * and plurals that lack a category of the locale's rules or drop English's "#".
 */
export function compareMessage(code, en, tr) {
  const faults = [];
  const missingArgs = [...en.args.keys()].filter((a) => !tr.args.has(a));
  const extraArgs = [...tr.args.keys()].filter((a) => !en.args.has(a));
  if (missingArgs.length) faults.push(`drops ${list(missingArgs)}, which English shows`);
  if (extraArgs.length) faults.push(`uses ${list(extraArgs)}, which English does not pass`);
  for (const [name, kind] of tr.args) {
    const enKind = en.args.get(name);
    const structural = (k) => k === "select" || k === "plural" || k === "selectordinal";
    if (enKind && enKind !== kind && (structural(kind) || structural(enKind))) {
      faults.push(`has {${name}} as a ${kind} but English as a ${enKind}`);
    }
  }
  const missingTags = [...en.tags].filter((t) => !tr.tags.has(t));
  const extraTags = [...tr.tags].filter((t) => !en.tags.has(t));
  if (missingTags.length) faults.push(`drops ${list(missingTags, "<", ">")}, which English has`);
  if (extraTags.length) faults.push(`uses ${list(extraTags, "<", ">")}, which English does not have`);
  for (const [name, options] of en.selects) {
    const own = tr.selects.get(name);
    if (!own) continue; // reported as a changed argument above
    const lacking = [...options].filter((o) => !own.has(o));
    const extra = [...own].filter((o) => !options.has(o));
    if (lacking.length) faults.push(`{${name}} select lacks ${lacking.map((o) => `"${o}"`).join(", ")}`);
    if (extra.length) faults.push(`{${name}} select has ${extra.map((o) => `"${o}"`).join(", ")}, which English does not`);
  }
  for (const plural of tr.plurals) {
    const { all, required, single } = pluralCategories(code, plural.ordinal);
    const lacking = required.filter((c) => !plural.cases.has(c));
    if (lacking.length) faults.push(`{${plural.name}} plural lacks ${lacking.map((c) => `"${c}"`).join(", ")} (${code} uses ${all.join(", ")})`);
    // Where English shows the count, so does the translation, except in a case that stands
    // for one number only ("one" in German is 1, and may say "ein").
    const enPound = new Map();
    for (const p of en.plurals) if (p.name === plural.name) for (const [key, pound] of p.cases) enPound.set(key, enPound.get(key) || pound);
    for (const [key, pound] of plural.cases) {
      if (pound || key.startsWith("=") || single.has(key)) continue;
      if (enPound.has(key) ? enPound.get(key) : enPound.get("other")) faults.push(`{${plural.name}} plural drops # in its "${key}" case`);
    }
  }
  return faults;
}

// ---- texts that stay English, and the glossary ------------------------------------------

const LETTER = /\p{L}/u;
export const escapeRegExp = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const lower = (s, code) => s.toLocaleLowerCase(code);

/**
 * The texts that may stay as in English: `stay.json` at the catalogue root ({keys, texts}: keys
 * and words that stay in every language, such as the product's name, file types and units).
 */
export function readStay(dir = LOCALES_DIR) {
  const file = join(dir, "stay.json");
  if (!existsSync(file)) return { keys: new Set(), texts: [], errors: [] };
  try {
    const raw = JSON.parse(readFileSync(file, "utf8"));
    const strings = (v) => (Array.isArray(v) ? v.filter((x) => typeof x === "string") : []);
    return { keys: new Set(strings(raw.keys)), texts: strings(raw.texts), errors: [] };
  } catch (err) {
    return { keys: new Set(), texts: [], errors: [`stay.json: ${err instanceof Error ? err.message : String(err)}`] };
  }
}

/**
 * Whether a text identical to English may stay so: it shows no words once the words that stay
 * (everywhere, or in this language: its `stay` list and glossary words equal to English) are
 * taken out — "{size} MB", "Quarn AI", a German "Chat".
 */
export function staysEnglish(words, stayWords, code) {
  return !LETTER.test(staysEnglishRest(words, stayWords, code));
}

// Built once per list of words (each locale's list is made once per check).
const stayPatterns = new WeakMap();

/** A text, lower-cased, without the words that stay. */
function staysEnglishRest(words, stayWords, code) {
  let byCode = stayPatterns.get(stayWords);
  if (!byCode) stayPatterns.set(stayWords, (byCode = new Map()));
  let pattern = byCode.get(code);
  if (pattern === undefined) {
    // Longest first, so "Google Workspace" goes whole before "Google" could.
    const alternatives = [...new Set(stayWords.map((w) => lower(w, code)))].sort((a, b) => b.length - a.length).map(escapeRegExp);
    pattern = alternatives.length ? new RegExp(`(?<![\\p{L}\\p{N}])(?:${alternatives.join("|")})(?![\\p{L}\\p{N}])`, "gu") : null;
    byCode.set(code, pattern);
  }
  const text = lower(words, code);
  return pattern ? text.replace(pattern, " ") : text;
}

const strings = (v) => (Array.isArray(v) ? v.filter((x) => typeof x === "string" && x.trim()) : []);

/**
 * A locale's glossary (`<code>/glossary.json`). English's lists the terms and the English words
 * that name each ({terms: {id: {en: [...]}}}); another locale's gives its register and, per term,
 * the word to use, the forms that count as that word (stems, for languages that inflect) and
 * the words a translation should not use for it.
 */
export function readGlossary(code, dir = LOCALES_DIR) {
  const file = join(dir, code, "glossary.json");
  const shown = `${code}/glossary.json`;
  if (!existsSync(file)) return null;
  const errors = [];
  let raw;
  try {
    raw = JSON.parse(readFileSync(file, "utf8"));
  } catch (err) {
    return { terms: new Map(), stay: [], errors: [`${shown}: ${err instanceof Error ? err.message : String(err)}`] };
  }
  const terms = new Map();
  if (!isObject(raw) || !isObject(raw.terms)) errors.push(`${shown}: needs a "terms" object`);
  else {
    for (const [id, entry] of Object.entries(raw.terms)) {
      if (!isObject(entry)) {
        errors.push(`${shown}: term "${id}" is not an object`);
        continue;
      }
      if (code === "en") {
        const en = strings(entry.en);
        if (!en.length) errors.push(`${shown}: term "${id}" lists no English words`);
        terms.set(id, { en, pattern: new RegExp(`(?<![\\p{L}\\p{N}])(?:${en.map(escapeRegExp).join("|")})(?![\\p{L}\\p{N}])`, "iu") });
      } else {
        if (typeof entry.use !== "string" || !entry.use.trim()) errors.push(`${shown}: term "${id}" has no "use" text`);
        const forms = strings(entry.forms);
        terms.set(id, {
          use: String(entry.use ?? ""),
          forms: (forms.length ? forms : [String(entry.use ?? "")]).map((f) => lower(f, code)),
          avoid: strings(entry.avoid).map((word) => ({ word, low: lower(word, code) })),
        });
      }
    }
  }
  if (code !== "en" && (typeof raw?.register !== "string" || !raw.register.trim())) errors.push(`${shown}: needs a "register" saying how the app addresses the user`);
  return { terms, stay: isObject(raw) ? strings(raw.stay) : [], errors };
}

// Scripts written without spaces between words: a word can only be looked for anywhere.
const UNSPACED = new Set(["ja", "zh-CN", "zh-TW", "th"]);
/**
 * Whether `text` shows the (lower-cased) word: where it starts a word, so that an inflected form
 * counts ("компьютера") and another word holding its letters does not ("ПК" in "кнопку").
 */
const shows = (text, low, code) =>
  text.includes(low) && (UNSPACED.has(code) || new RegExp(`(?<![\\p{L}\\p{M}\\p{N}])${escapeRegExp(low)}`, "u").test(text));

/**
 * Glossary notes for one translated text: where English uses a term, a translation that shows
 * a word the glossary rules out for it ("avoided") or none of the term's own forms ("absent").
 */
export function glossaryFindings(code, enTermIds, words, glossary) {
  const text = lower(words, code);
  const findings = [];
  const used = enTermIds.map((id) => glossary.terms.get(id)).filter(Boolean);
  for (const id of enTermIds) {
    const term = glossary.terms.get(id);
    if (!term) continue;
    // A word ruled out for one term may be the right word for another term the text also has.
    const avoided = term.avoid.filter(({ low }) => shows(text, low, code) && !used.some((t) => t !== term && t.forms.some((f) => f.includes(low) || low.includes(f))));
    if (avoided.length) findings.push({ id, kind: "avoided", word: avoided[0].word, use: term.use });
    else if (!term.forms.some((f) => text.includes(f))) findings.push({ id, kind: "absent", use: term.use });
  }
  return findings;
}

// ---- locales ----------------------------------------------------------------------------

/** The locale table: code and whether the locale is declared done (`"complete": true`). */
export function readLocaleTable(dir = LOCALES_DIR) {
  const table = JSON.parse(readFileSync(join(dir, "locales.json"), "utf8"));
  return table.map((row) => ({ code: row.code, complete: row.complete === true }));
}

// A done locale may keep this share of its texts identical to English (beyond the stay list).
export const IDENTICAL_SHARE = 0.05;

/**
 * Checks every locale's catalogue. Answers the errors (which fail the check) and, per other
 * locale, the missing keys, the texts identical to English and the glossary notes (reported;
 * in a locale declared complete, missing texts, too many identical ones and avoided glossary
 * words are errors too).
 */
export function checkCatalogues(dir = LOCALES_DIR, table = readLocaleTable(dir)) {
  const errors = [];
  const english = readLocale("en", dir);
  errors.push(...english.errors);
  const stay = readStay(dir);
  errors.push(...stay.errors);
  const enGlossary = readGlossary("en", dir) ?? { terms: new Map(), stay: [], errors: [] };
  errors.push(...enGlossary.errors);

  const { leaves: enLeaves, namespaces: enNamespaces } = flatten(english.tree);
  const enInfo = new Map();
  for (const [key, value] of enLeaves) {
    const shapes = [];
    const tags = new Set();
    for (const text of textsOf(value)) {
      const found = inspectMessage(text);
      for (const p of found.problems) errors.push(`en: ${key} ${p}`);
      for (const t of found.tags) tags.add(t);
      if (found.shape) shapes.push(found.shape);
    }
    const shape = { ...mergeShapes(shapes), tags };
    // Names that stay ("Google Workspace") do not use the app's terms.
    const termWords = stay.texts.length ? staysEnglishRest(shape.words, stay.texts, "en") : shape.words;
    const terms = [...enGlossary.terms].filter(([, t]) => t.pattern.test(termWords)).map(([id]) => id);
    enInfo.set(key, { shape, terms });
  }

  const missing = new Map();
  const identical = new Map();
  const notes = new Map();
  for (const { code, complete } of table) {
    if (code === "en") continue;
    const locale = readLocale(code, dir);
    errors.push(...locale.errors);
    const localeNotes = [];
    const glossary = readGlossary(code, dir);
    if (!glossary) (complete ? errors : localeNotes).push(`${code}: has no glossary.json`);
    else {
      errors.push(...glossary.errors);
      const lacking = [...enGlossary.terms.keys()].filter((id) => !glossary.terms.has(id));
      const unknown = [...glossary.terms.keys()].filter((id) => !enGlossary.terms.has(id));
      if (lacking.length) errors.push(`${code}/glossary.json: lacks the terms ${lacking.join(", ")}`);
      if (unknown.length) errors.push(`${code}/glossary.json: ${unknown.join(", ")} ${unknown.length === 1 ? "is not a term" : "are not terms"} of en/glossary.json`);
    }
    // Words that may stay as in English here: everywhere-words, this language's own list, and
    // glossary words it writes as English does.
    const stayWords = [...stay.texts, ...(glossary?.stay ?? [])];
    if (glossary) for (const [id, term] of glossary.terms) {
      const en = enGlossary.terms.get(id);
      // A language that uses the English word ("agent") uses its English forms too ("agents").
      if (en && en.en.some((w) => lower(w, code) === lower(term.use, code))) stayWords.push(term.use, ...en.en);
    }

    const { leaves } = flatten(locale.tree);
    const same = [];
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
      const shapes = [];
      const tags = new Set();
      let broken = false;
      for (const text of textsOf(value)) {
        const found = inspectMessage(text);
        for (const p of found.problems) errors.push(`${code}: ${key} ${p}`);
        for (const t of found.tags) tags.add(t);
        if (found.shape) shapes.push(found.shape);
        else broken = true;
      }
      if (broken) continue;
      const shape = { ...mergeShapes(shapes), tags };
      for (const fault of compareMessage(code, info.shape, shape)) errors.push(`${code}: ${key} ${fault}`);

      const enTexts = textsOf(en);
      const trTexts = textsOf(value);
      if (enTexts.length === trTexts.length && enTexts.every((t, i) => t.trim() === trTexts[i].trim())) {
        if (!stay.keys.has(key) && !staysEnglish(shape.words, stayWords, code)) same.push(key);
        continue; // an English text uses English words
      }
      if (glossary) {
        for (const f of glossaryFindings(code, info.terms, shape.words, glossary)) {
          const line = f.kind === "avoided"
            ? `${code}: ${key} says "${f.word}" for the glossary's "${f.id}" (use "${f.use}")`
            : `${code}: ${key} does not use "${f.use}" for the glossary's "${f.id}"`;
          (complete && f.kind === "avoided" ? errors : localeNotes).push(line);
        }
      }
    }
    const lacking = [...enLeaves.keys()].filter((key) => !leaves.has(key));
    missing.set(code, lacking);
    identical.set(code, same);
    if (complete) {
      for (const key of lacking) errors.push(`${code}: ${key} is missing, and ${code} is declared complete`);
      if (same.length > IDENTICAL_SHARE * Math.max(leaves.size, 1)) {
        errors.push(`${code}: ${same.length} of ${leaves.size} texts are identical to English (more than ${IDENTICAL_SHARE * 100} %); translate them or add the words that stay to stay.json or the glossary's "stay"`);
      }
    }
    for (const key of same) localeNotes.push(`${code}: ${key} is identical to English`);
    notes.set(code, localeNotes);
  }
  return { errors, english: { leaves: enLeaves, namespaces: enNamespaces }, missing, identical, notes };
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
  const showNotes = argv.includes("--notes") || only !== null;
  const { errors, english, missing, notes } = checkCatalogues(localesDir);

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
  const noted = [...notes].filter(([code, list]) => list.length && (!only || code === only));
  if (noted.length) {
    console.log(`notes (texts identical to English, glossary words; reported${showNotes ? "" : ", --notes lists them"}):`);
    console.log("  " + noted.map(([code, list]) => `${code} ${list.length}`).join(", "));
    if (showNotes) for (const [, list] of noted) for (const line of list) console.log(`note: ${line}`);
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
