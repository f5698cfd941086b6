// Small helpers the sign-in pages use.

import { LOCALE_CODES } from "../i18n/locales";

/** Control characters, DEL and backslashes can turn a path into another address. */
function hasUnsafeCharacter(path: string): boolean {
  for (let i = 0; i < path.length; i++) {
    const c = path.charCodeAt(i);
    if (c < 0x20 || c === 0x7f || c === 0x5c) return true;
  }
  return false;
}

const SIGN_IN_PAGES = new Set(["signin", "signup"]);

/** Whether a path is a sign-in or sign-up page (in any language): no place to come back to. */
export function isSignInAddress(path: string): boolean {
  const parts = path.split(/[?#]/, 1)[0]!.split("/").filter((p) => p !== "");
  const first = parts[0]?.toLowerCase() ?? "";
  const page = LOCALE_CODES.some((code) => code.toLowerCase() === first) ? parts[1] : parts[0];
  return SIGN_IN_PAGES.has(page?.toLowerCase() ?? "");
}

/** The path when it stays inside this site and is not a sign-in page, else "/app". */
export function safeNextPath(path: string | null | undefined, origin: string = typeof location === "undefined" ? "http://localhost" : location.origin): string {
  if (typeof path !== "string" || !path.startsWith("/") || path.startsWith("//") || hasUnsafeCharacter(path) || isSignInAddress(path)) return "/app";
  try {
    return new URL(path, origin).origin === new URL(origin).origin ? path : "/app";
  } catch {
    return "/app";
  }
}

const BROWSERS: [RegExp, string][] = [
  [/\bEdg(e|A|iOS)?\//, "Edge"],
  [/\b(Firefox|FxiOS)\//, "Firefox"],
  [/\b(Chrome|CriOS)\//, "Chrome"],
  [/\bSafari\//, "Safari"],
];
const SYSTEMS: [RegExp, string][] = [
  [/\b(iPhone|iPad|iPod)\b/, "iOS"],
  [/\bAndroid\b/, "Android"],
  [/\b(Macintosh|Mac OS X)\b/, "macOS"],
  [/\bWindows\b/, "Windows"],
  [/\bLinux\b/, "Linux"],
];

/** How a browser names itself when it signs in, such as "Firefox on Linux". */
export function webDeviceName(userAgent: string = typeof navigator === "undefined" ? "" : navigator.userAgent): string {
  const browser = BROWSERS.find(([re]) => re.test(userAgent))?.[1] ?? "Browser";
  const system = SYSTEMS.find(([re]) => re.test(userAgent))?.[1] ?? "web";
  return `${browser} on ${system}`;
}
