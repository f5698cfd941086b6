// Addresses of pages that several features link to.

/** The chat page showing one chat. */
export const chatPath = (sessionId: string) => "/app?s=" + encodeURIComponent(sessionId);

/**
 * Query parameters that make a page act as it opens (answer an approval, pair a device, confirm
 * a saved card, send a question, open a dialog). They are honoured only when the page is opened
 * from outside (a notification, a deep link, the address on load), and links written by the
 * agent lose them.
 */
export const ACTING_PARAMS: readonly string[] = ["approve", "choice", "pair", "setup", "setup_intent", "setup_intent_client_secret", "redirect_status", "send", "qn", "notice", "auto"];

/**
 * An address of this application without its acting parameters: an in-app path ("/app?…") or an
 * absolute address at `origin`. Any other address comes back as it is.
 */
export function withoutActingParams(href: string, origin: string | null): string {
  const inApp = href.startsWith("/") && !href.startsWith("//");
  if (!inApp && (origin === null || !href.toLowerCase().startsWith(origin.toLowerCase()))) return href;
  let url: URL;
  try {
    url = new URL(href, origin ?? "http://app.invalid");
  } catch {
    return href;
  }
  if (!inApp && url.origin !== origin) return href;
  const names = [...new Set(url.searchParams.keys())];
  if (!names.some((name) => ACTING_PARAMS.includes(name))) return href;
  for (const name of ACTING_PARAMS) url.searchParams.delete(name);
  return inApp ? url.pathname + url.search + url.hash : url.href;
}
