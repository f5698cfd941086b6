// The work area's translator: the pages install the translator of the messages "app.work.kit",
// and the area's pure helpers (formatters, labels, audit lines) read through it, falling back to
// the English text when none is installed or a key is missing.

import { createTranslator, type Translator } from "../core/i18n/translator";
import type { MessageParams } from "../core/i18n";
import { translateOr } from "../kit/text";

let installed: Translator | null = null;
const english = createTranslator("en-US", {}, "app.work.kit", { onMissing: () => {} });

/** Makes the area's helpers speak the language of `t` (the messages "app.work.kit"); null removes it. */
export function installWorkTranslator(t: Translator | null): void {
  installed = t;
}

/** The installed translator, or null. */
export const workTranslator = (): Translator | null => installed;

/** The locale the area's numbers and dates are written in. */
export const workLocale = (): string => installed?.locale ?? "en-US";

/** A kit message: the installed translator's text, else the English one formatted. */
export function kitText(key: string, englishText: string, values?: MessageParams): string {
  return installed ? translateOr(installed, key, englishText, values) : english.format(englishText, values);
}

/**
 * A table of labels whose values are looked up when read, through `translate` with the English
 * default. It has no prototype, so a name from the service ("__proto__", "constructor") finds
 * nothing rather than an inherited member.
 */
export function localisedTable<K extends string>(defaults: Readonly<Record<K, string>>, translate: (key: K, english: string) => string): Readonly<Record<K, string>> {
  const table = Object.create(null) as Record<K, string>;
  for (const key of Object.keys(defaults) as K[]) {
    Object.defineProperty(table, key, { enumerable: true, get: () => translate(key, defaults[key]) });
  }
  return Object.freeze(table);
}

/** The value of a prototype-free lookup for a name from outside, or undefined. */
export function lookUp<V>(table: Readonly<Record<string, V>>, name: unknown): V | undefined {
  return typeof name === "string" && Object.hasOwn(table, name) ? table[name] : undefined;
}
