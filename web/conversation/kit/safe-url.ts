// Links from untrusted text (agent replies, web pages the agent read, service answers) are
// followed only when they lead to the web or to a mail program: no script, data or file URLs.

const SAFE_SCHEMES = new Set(["http:", "https:", "mailto:"]);

const isControl = (code: number) => code <= 0x1f || code === 0x7f;

/** Whether a text holds C0 control characters or DEL. */
export function hasControlChars(text: string): boolean {
  for (let i = 0; i < text.length; i++) if (isControl(text.charCodeAt(i))) return true;
  return false;
}

const withoutControls = (text: string) => (hasControlChars(text) ? [...text].filter((c) => !isControl(c.charCodeAt(0))).join("") : text);

/**
 * The absolute URL when `url` (resolved against `base`, the page's address by default) has
 * the scheme http, https or mailto; null otherwise.
 */
export function safeUrl(url: string | null | undefined, base?: string | URL | null): string | null {
  if (typeof url !== "string") return null;
  // Browsers drop these before parsing, so "java\tscript:" would otherwise slip past the check.
  const cleaned = withoutControls(url).trim();
  if (cleaned === "") return null;
  let parsed: URL;
  try {
    parsed = new URL(cleaned, base ?? (typeof location !== "undefined" ? location.href : undefined));
  } catch {
    return null;
  }
  return SAFE_SCHEMES.has(parsed.protocol) ? parsed.href : null;
}

/** An in-app path: one leading slash (not two, which would name another host), no backslashes. */
export function isAppPath(url: string): boolean {
  return /^\/(?![/\\])/.test(url) && !url.includes("\\") && !hasControlChars(url);
}
