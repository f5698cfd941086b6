import table from "../../locales/locales.json";

/** The supported locales, in the order the language picker lists them. */
export const LOCALE_CODES = [
  "en", "fr", "es", "de", "it", "pt-BR", "nl", "sv", "pl", "tr", "ru", "uk",
  "ja", "ko", "zh-CN", "zh-TW", "hi", "id", "vi", "th", "ar", "fa", "he",
] as const;

export type LocaleCode = (typeof LOCALE_CODES)[number];
export type Direction = "ltr" | "rtl";

export interface LocaleRecord {
  /** The language's own name for itself. */
  native: string;
  english: string;
  dir: Direction;
  /** Social-preview locale, e.g. "en_US". */
  preview: string;
  /** Writing system, set on the document so styles can pick fonts. */
  script: string;
}

export const DEFAULT_LOCALE: LocaleCode = "en";

// locales.json is shared with the catalogue pipeline; the code list above must match it
// (a unit test holds them together).
export const LOCALES: Readonly<Record<LocaleCode, LocaleRecord>> = Object.freeze(
  Object.fromEntries(
    table.map((row) => [
      row.code,
      Object.freeze({
        native: row.native,
        english: row.english,
        dir: row.dir === "rtl" ? "rtl" : "ltr",
        preview: row.preview,
        script: row.script,
      } satisfies LocaleRecord),
    ]),
  ) as Record<LocaleCode, LocaleRecord>,
);

export function isLocaleCode(value: unknown): value is LocaleCode {
  return typeof value === "string" && (LOCALE_CODES as readonly string[]).includes(value);
}

export function directionOf(code: LocaleCode): Direction {
  return LOCALES[code].dir;
}

export function isRtl(code: LocaleCode): boolean {
  return directionOf(code) === "rtl";
}
