import { DEFAULT_LOCALE, LOCALE_CODES, type LocaleCode } from "./locales";

const TRADITIONAL_CHINESE = ["zh-tw", "zh_tw", "zh-hk", "zh_hk", "zh-hant", "zh_hant"];

/** The supported locale a language tag stands for, or null. */
export function matchLocale(text: string | null | undefined): LocaleCode | null {
  if (typeof text !== "string") return null;
  const tag = text.trim();
  if (!tag) return null;
  const lower = tag.toLowerCase();
  const exact = LOCALE_CODES.find((code) => code.toLowerCase() === lower);
  if (exact) return exact;
  if (TRADITIONAL_CHINESE.some((prefix) => lower.startsWith(prefix))) return "zh-TW";
  if (lower.startsWith("zh")) return "zh-CN";
  if (lower.startsWith("pt")) return "pt-BR";
  const base = lower.split(/[-_]/, 1)[0];
  return LOCALE_CODES.find((code) => code === base) ?? null;
}

/** The locale named by the `lang` query of an address's search part, or null. */
export function localeFromQuery(search: string): LocaleCode | null {
  return matchLocale(new URLSearchParams(search).get("lang"));
}

/** The stored choice when it names a locale, else the first preferred language that does, else English. */
export function chooseLocale(stored: string | null | undefined, browserLanguages: readonly string[] = []): LocaleCode {
  const fromStore = matchLocale(stored);
  if (fromStore) return fromStore;
  for (const lang of browserLanguages) {
    const code = matchLocale(lang);
    if (code) return code;
  }
  return DEFAULT_LOCALE;
}
