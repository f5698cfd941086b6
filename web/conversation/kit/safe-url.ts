// Links from outside (the agent, the service, a message) are followed only when they lead to
// the web, to an e-mail, or to a page of this application.

const SAFE_SCHEMES = new Set(["http:", "https:", "mailto:"]);

/**
 * The link as an absolute http, https or mailto address, or an in-app path ("/app/…") as it
 * stands; null for anything else (javascript:, data:, file:, protocol-relative "//host", …).
 */
export function safeUrl(url: string): string | null {
  const text = url.trim();
  if (!text) return null;
  // In-app paths: one leading slash, never "//" or "/\" which browsers read as another host.
  if (text.startsWith("/")) return /^\/(?![/\\])/.test(text) && !/[\s\\]/.test(text) ? text : null;
  let parsed: URL;
  try {
    parsed = new URL(text);
  } catch {
    return null;
  }
  return SAFE_SCHEMES.has(parsed.protocol) ? parsed.href : null;
}

/** Opens a safe link in a new browsing context with no opener and no referrer; false when not safe. */
export function openExternalSafe(url: string): boolean {
  const safe = safeUrl(url);
  if (!safe || safe.startsWith("/")) return false;
  window.open(safe, "_blank", "noopener,noreferrer");
  return true;
}
