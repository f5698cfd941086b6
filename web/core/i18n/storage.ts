import { LOCALES, isLocaleCode, type LocaleCode } from "./locales";
import { localeFromQuery } from "./resolve";

export const LOCALE_STORAGE_KEY = "quarn:locale";
export const LOCALE_COOKIE = "ferolt-locale";
export const LOCALE_CHANGED_EVENT = "quarn:locale-changed";
const COOKIE_MAX_AGE_S = 31_536_000;

/** The stored choice as written (local storage, else the cookie), or null. Not validated. */
export function readStoredLocale(): string | null {
  try {
    const value = window.localStorage.getItem(LOCALE_STORAGE_KEY);
    if (value) return value;
  } catch {
    // Storage may be unavailable (private modes); the cookie still counts.
  }
  try {
    for (const part of document.cookie.split(";")) {
      const eq = part.indexOf("=");
      if (eq < 0 || part.slice(0, eq).trim() !== LOCALE_COOKIE) continue;
      const value = decodeURIComponent(part.slice(eq + 1).trim());
      return value || null;
    }
  } catch {
    // An unreadable cookie is no choice.
  }
  return null;
}

/** Remembers the user's choice and tells this window (other windows see the storage event). */
export function storeLocale(code: LocaleCode): void {
  if (!isLocaleCode(code)) return;
  try {
    window.localStorage.setItem(LOCALE_STORAGE_KEY, code);
  } catch {
    // ignored: the cookie may still hold it
  }
  try {
    document.cookie = `${LOCALE_COOKIE}=${encodeURIComponent(code)}; path=/; max-age=${COOKIE_MAX_AGE_S}; SameSite=Lax`;
  } catch {
    // ignored
  }
  window.dispatchEvent(new CustomEvent<LocaleCode>(LOCALE_CHANGED_EVENT, { detail: code }));
}

/** Sets the document's language, writing direction and script. */
export function applyLocale(code: LocaleCode): void {
  const root = document.documentElement;
  const record = LOCALES[code];
  root.lang = code;
  root.dir = record.dir;
  root.dataset.script = record.script;
}

/** The browser's preferred languages, most preferred first. */
export function browserLanguages(): readonly string[] {
  if (typeof navigator === "undefined") return [];
  if (navigator.languages?.length) return navigator.languages;
  return navigator.language ? [navigator.language] : [];
}

/**
 * A `lang` query in the current address: stored as the user's choice and removed from the
 * address (the history entry is replaced). Answers the locale, or null when there is none.
 */
export function takeLocaleFromAddress(): LocaleCode | null {
  const url = new URL(window.location.href);
  if (!url.searchParams.has("lang")) return null;
  const code = localeFromQuery(url.search);
  url.searchParams.delete("lang");
  try {
    window.history.replaceState(window.history.state, "", url.pathname + url.search + url.hash);
  } catch {
    // An address that cannot be rewritten keeps its query; the choice still counts.
  }
  if (code) storeLocale(code);
  return code;
}
