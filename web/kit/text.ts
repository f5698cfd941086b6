// Small text helpers for pages: a catalogue text with an English stand-in, and dates.
import type { MessageParams, Translator } from "../core/i18n";
import { toMillis } from "../core/format";

/** The catalogue text when the key exists, else the English template formatted with `values`. */
export function translateOr(t: Translator, key: string, template: string, values?: MessageParams): string {
  return t.has(key) ? t(key, values) : t.format(template, values);
}

/** Short month, day and year ("Mar 4, 2026" in English); "" for a time that is not one. */
export function formatDate(time: unknown, locale?: string): string {
  const ms = toMillis(time);
  if (ms === null) return "";
  try {
    return new Intl.DateTimeFormat(locale, { month: "short", day: "numeric", year: "numeric" }).format(ms);
  } catch {
    return new Intl.DateTimeFormat("en", { month: "short", day: "numeric", year: "numeric" }).format(ms);
  }
}
