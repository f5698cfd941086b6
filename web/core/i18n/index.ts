// Messages and locales: the translator, locale choice and storage, and catalogue loading.
export { LOCALES, LOCALE_CODES, DEFAULT_LOCALE, isLocaleCode, directionOf, isRtl } from "./locales";
export type { LocaleCode, LocaleRecord, Direction } from "./locales";
export { createTranslator, mergeMessages, lookup, defaultOnMissing } from "./translator";
export type { Translator, TranslatorOptions, Messages, MessageValue, RichParams } from "./translator";
export type { MessageParams } from "./format";
export type { RichValue } from "./rich";
export { matchLocale, localeFromQuery, chooseLocale } from "./resolve";
export {
  storeLocale,
  applyLocale,
  readStoredLocale,
  browserLanguages,
  takeLocaleFromAddress,
  LOCALE_STORAGE_KEY,
  LOCALE_COOKIE,
  LOCALE_CHANGED_EVENT,
} from "./storage";
export { localisedPath } from "./paths";
export { loadMessages, createMessageLoader } from "./loader";
export type { MessageLoader, CatalogueLoaders } from "./loader";
export { LocaleProvider, LocaleRoot, useTranslations, useLocale, useSetLocale, setSelfHostedProbe } from "./provider";
export type { LocaleProviderProps, LocaleRootProps } from "./provider";
