// Message formatting on top of intl-messageformat (ICU syntax), with this app's rules for
// what the library would otherwise reject: a missing `{name}` stays as the literal "{name}",
// a missing plural count is 0, a missing select value picks "other", a plural or select
// without a matching case and without "other" gives nothing, and a non-number given to
// `{name, number}` is shown as text. Tags are never parsed here (ignoreTag); the rich
// formatter handles them on the formatted text.

import IntlMessageFormat, { type Formatters } from "intl-messageformat";
import { isLocaleCode, isRtl } from "./locales";

/** Message arguments. Text and numbers are formatted; anything else is shown as its text. */
export type MessageParams = Readonly<Record<string, unknown>>;

type Ast = ReturnType<IntlMessageFormat["getAst"]>;

// The parser's element kinds (TYPE of @formatjs/icu-messageformat-parser).
const ARGUMENT = 1;
const NUMBER = 2;
const DATE = 3;
const TIME = 4;
const SELECT = 5;
const PLURAL = 6;
const TAG = 8;

interface Element {
  type: number;
  value: string;
  options?: Record<string, { value: Element[] }>;
  children?: Element[];
}

interface Prepared {
  /** The parsed message with an empty "other" case added wherever one was missing. */
  ast: Element[];
  names: string[];
  plain: Set<string>;
  numeric: Set<string>;
  plural: Set<string>;
  select: Set<string>;
}

/**
 * A text argument in rich formatting: it becomes its own part so that markup inside a value
 * (user or service text) is never read as a tag.
 */
export class OpaqueText {
  constructor(readonly text: string) {}
}

const prepared = new Map<string, Prepared | null>();
const instances = new Map<string, Map<string, IntlMessageFormat>>();
const formatters = new Map<string, Formatters>();
const reportedBroken = new Set<string>();

function memo<A extends unknown[], R>(make: (...args: A) => R): (...args: A) => R {
  const cache = new Map<string, R>();
  return (...args: A) => {
    const key = JSON.stringify(args);
    let hit = cache.get(key);
    if (hit === undefined) {
      hit = make(...args);
      cache.set(key, hit);
    }
    return hit;
  };
}

/** Number formats and plural rules, created once per locale and reused by every message. */
function formattersFor(locale: string): Formatters {
  let f = formatters.get(locale);
  if (!f) {
    f = {
      getNumberFormat: memo((l?: string | string[], o?: Intl.NumberFormatOptions) => new Intl.NumberFormat(l, o)),
      getDateTimeFormat: memo((l?: string | string[], o?: Intl.DateTimeFormatOptions) => new Intl.DateTimeFormat(l, o)),
      getPluralRules: memo((l?: string | string[], o?: Intl.PluralRulesOptions) => new Intl.PluralRules(l, o)),
    };
    formatters.set(locale, f);
  }
  return f;
}

function walk(els: Element[], p: Prepared): void {
  for (const el of els) {
    switch (el.type) {
      case ARGUMENT:
        p.plain.add(el.value);
        break;
      case NUMBER:
      case DATE:
      case TIME:
        p.numeric.add(el.value);
        break;
      case SELECT:
      case PLURAL:
        (el.type === SELECT ? p.select : p.plural).add(el.value);
        // "Else nothing": an absent "other" case is an empty one.
        if (el.options && !Object.hasOwn(el.options, "other")) el.options.other = { value: [] };
        for (const opt of Object.values(el.options ?? {})) walk(opt.value, p);
        break;
      case TAG:
        walk(el.children ?? [], p);
        break;
      default:
        continue;
    }
    if (el.type !== TAG && !p.names.includes(el.value)) p.names.push(el.value);
  }
}

/** A plural's offset that is not a whole number counts as 0 (the parser would refuse the message). */
function withNumericOffsets(text: string): string {
  return text.replace(/(,\s*plural\s*,\s*)offset\s*:\s*([^\s{}]*)/g, (whole, head: string, value: string) =>
    /^-?\d+$/.test(value) ? whole : `${head}offset:0`,
  );
}

/** Parses a message once per text; null when the text is not valid message syntax. */
function prepare(text: string): Prepared | null {
  let p = prepared.get(text);
  if (p !== undefined) return p;
  try {
    const ast = new IntlMessageFormat(withNumericOffsets(text), "en", undefined, { ignoreTag: true, requiresOtherClause: false }).getAst();
    p = { ast: ast as unknown as Element[], names: [], plain: new Set(), numeric: new Set(), plural: new Set(), select: new Set() };
    walk(p.ast, p);
  } catch (err) {
    p = null;
    if (!reportedBroken.has(text)) {
      reportedBroken.add(text);
      console.error(`[i18n] cannot parse message "${text}"`, err);
    }
  }
  prepared.set(text, p);
  return p;
}

/** The message with the given numeric elements turned into plain ones (for non-number values). */
function demote(els: Element[], names: Set<string>): Element[] {
  return els.map((el) => {
    if ((el.type === NUMBER || el.type === DATE || el.type === TIME) && names.has(el.value)) {
      return { type: ARGUMENT, value: el.value };
    }
    if (el.options) {
      const options: Record<string, { value: Element[] }> = {};
      for (const [k, opt] of Object.entries(el.options)) options[k] = { ...opt, value: demote(opt.value, names) };
      return { ...el, options };
    }
    return el;
  });
}

function instance(locale: string, text: string, p: Prepared, demoted: Set<string>): IntlMessageFormat {
  let perLocale = instances.get(locale);
  if (!perLocale) {
    perLocale = new Map();
    instances.set(locale, perLocale);
  }
  const key = demoted.size ? `${text}\u0000${[...demoted].sort().join(",")}` : text;
  let mf = perLocale.get(key);
  if (!mf) {
    const ast = (demoted.size ? demote(p.ast, demoted) : p.ast) as unknown as Ast;
    mf = new IntlMessageFormat(ast, locale, undefined, { formatters: formattersFor(locale) });
    perLocale.set(key, mf);
  }
  return mf;
}

const isNumeric = (v: unknown): v is number | bigint => typeof v === "number" || typeof v === "bigint";

// First-strong isolate … pop: a value placed into a right-to-left sentence keeps its own order
// and leaves the sentence's ("report.pdf" does not pull the words around it to the left).
const isolate = (v: string) => `\u2068${v}\u2069`;

function values(p: Prepared, params: MessageParams | undefined, rich: boolean, rtl: boolean) {
  const out: Record<string, unknown> = {};
  const demoted = new Set<string>();
  for (const name of p.names) {
    const v = params && Object.hasOwn(params, name) ? params[name] : undefined;
    // Rich formatting formats only text and numbers; other values are for tags.
    const usable = v !== undefined && v !== null && (!rich || typeof v === "string" || isNumeric(v));
    if (p.plural.has(name)) {
      out[name] = !usable ? 0 : typeof v === "number" ? v : Number(v);
    } else if (p.select.has(name)) {
      const text = usable ? String(v) : "other";
      // A value such as "constructor" must not find the object's inherited members.
      out[name] = text in Object.prototype ? "other" : text;
    } else if (!usable) {
      out[name] = `{${name}}`;
      if (p.numeric.has(name)) demoted.add(name);
    } else if (p.numeric.has(name) && !isNumeric(v) && !(v instanceof Date)) {
      out[name] = String(v);
      demoted.add(name);
    } else if (typeof v === "string") {
      const shown = rtl && v !== "" ? isolate(v) : v;
      out[name] = rich && !p.numeric.has(name) ? new OpaqueText(shown) : shown;
    } else if (isNumeric(v) || v instanceof Date) {
      out[name] = v;
    } else {
      out[name] = String(v);
    }
  }
  return { out, demoted };
}

const rtlLocale = (locale: string) => isLocaleCode(locale) && isRtl(locale);

/** Formats a message text for a locale. A text that does not parse is answered unchanged. */
export function formatMessage(locale: string, text: string, params?: MessageParams): string {
  if (!text.includes("{")) return text;
  const p = prepare(text);
  if (!p) return text;
  const { out, demoted } = values(p, params, false, rtlLocale(locale));
  try {
    const result = instance(locale, text, p, demoted).format(out as Record<string, string>);
    return Array.isArray(result) ? result.join("") : String(result);
  } catch (err) {
    console.error(`[i18n] cannot format message "${text}"`, err);
    return text;
  }
}

/**
 * Formats a message into pieces for the rich formatter: plain strings are formatted message
 * text (which may hold tags), `OpaqueText` pieces are argument values.
 */
export function formatPieces(locale: string, text: string, params?: MessageParams): (string | OpaqueText)[] {
  if (!text.includes("{")) return [text];
  const p = prepare(text);
  if (!p) return [text];
  const { out, demoted } = values(p, params, true, rtlLocale(locale));
  try {
    return instance(locale, text, p, demoted)
      .formatToParts(out as Record<string, string>)
      .map((part) => {
        const value: unknown = part.value;
        return value instanceof OpaqueText ? value : String(value);
      });
  } catch (err) {
    console.error(`[i18n] cannot format message "${text}"`, err);
    return [text];
  }
}
