import { DEFAULT_LOCALE, LOCALE_CODES, type LocaleCode } from "./locales";

// Paths the website serves the same in every language.
const FIXED_PREFIXES = ["/_next/", "/api/", "/install/", "/capture/", "/c/", "/s/", "/.well-known/"];
const FIXED_PATHS = new Set(["/config.json", "/sitemap.xml", "/robots.txt", "/manifest.webmanifest"]);
const FILE_NAME = /\.[A-Za-z0-9]{2,5}$/;

function isFixed(pathname: string): boolean {
  if (pathname === "/app" || pathname.startsWith("/app/")) return true;
  if (FIXED_PATHS.has(pathname)) return true;
  if (FIXED_PREFIXES.some((prefix) => pathname.startsWith(prefix))) return true;
  const last = pathname.slice(pathname.lastIndexOf("/") + 1);
  return FILE_NAME.test(last);
}

/** A website path in the given locale: "/pricing" → "/fr/pricing"; English has no prefix. */
export function localisedPath(path: string, locale: LocaleCode): string {
  if (!path.startsWith("/") || path.startsWith("//")) return path;
  const cut = path.search(/[?#]/);
  const pathname = cut < 0 ? path : path.slice(0, cut);
  const rest = cut < 0 ? "" : path.slice(cut);
  if (isFixed(pathname)) return path;
  let bare = pathname;
  const first = pathname.split("/")[1] ?? "";
  if (LOCALE_CODES.some((code) => code.toLowerCase() === first.toLowerCase())) {
    bare = pathname.slice(first.length + 1) || "/";
  }
  if (locale === DEFAULT_LOCALE) return bare + rest;
  return `/${locale}${bare === "/" ? "" : bare}${rest}`;
}
