// Links from outside (the agent, the service, a message) are followed only when they lead to
// the web, to an e-mail, or to a page of this application.

import { withoutActingParams } from "../core/router/paths";

export { httpsOnHosts } from "./link-hosts";

const SAFE_SCHEMES = new Set(["http:", "https:", "mailto:"]);

const isControl = (code: number) => code <= 0x1f || code === 0x7f;

/** Whether a text holds C0 control characters or DEL. */
export function hasControlChars(text: string): boolean {
  for (let i = 0; i < text.length; i++) if (isControl(text.charCodeAt(i))) return true;
  return false;
}

/** An in-app path: one leading slash, never "//" or "/\" which browsers read as another host. */
export function isAppPath(url: string): boolean {
  return /^\/(?![/\\])/.test(url) && !/[\s\\]/.test(url) && !hasControlChars(url);
}

/**
 * The link as an absolute http, https or mailto address, or an in-app path ("/app/…") as it
 * stands; null for anything else (javascript:, data:, file:, protocol-relative "//host", …).
 * With `base`, a relative link is first made absolute against it.
 */
export function safeUrl(url: string | null | undefined, base?: string): string | null {
  const text = (url ?? "").trim();
  if (!text) return null;
  if (base !== undefined) {
    try {
      const parsed = new URL(text, base);
      return SAFE_SCHEMES.has(parsed.protocol) && !hasControlChars(text) ? parsed.href : null;
    } catch {
      return null;
    }
  }
  if (text.startsWith("/")) return isAppPath(text) ? text : null;
  let parsed: URL;
  try {
    parsed = new URL(text);
  } catch {
    return null;
  }
  return SAFE_SCHEMES.has(parsed.protocol) ? parsed.href : null;
}

/**
 * A link someone else wrote (the agent, a page it read, the service) as the page may follow it:
 * a safe link, and one that leads into this application without any parameter that would act
 * on arrival (answer an approval, pair a device…); null when it is not safe.
 */
export function inertLink(url: string | null | undefined): string | null {
  const safe = safeUrl(url);
  return safe === null ? null : withoutActingParams(safe, typeof location === "undefined" ? null : location.origin);
}

/** Opens a safe link in a new browsing context with no opener and no referrer; false when not safe. */
export function openExternalSafe(url: string): boolean {
  const safe = safeUrl(url);
  if (!safe || safe.startsWith("/")) return false;
  window.open(safe, "_blank", "noopener,noreferrer");
  return true;
}
