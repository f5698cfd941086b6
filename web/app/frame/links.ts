// Links in the window: in-app addresses stay with the router, everything else opens outside the
// app (the system browser), since the window shows only the app itself.

export interface LinkInfo {
  href: string;
  target: string;
  download: boolean;
}

/**
 * The address to open outside for a plain click on a link, or null to leave the click alone.
 * `page` is the current address; `appOrigin` the web application's address on the web.
 */
export function outsideTarget(link: LinkInfo, page: string, appOrigin: string, isRoute: (path: string) => boolean): string | null {
  let url: URL;
  try {
    url = new URL(link.href, page);
  } catch {
    return null;
  }
  const here = new URL(page);
  // Compared by scheme and host: an address of a scheme of its own has the opaque origin "null".
  const own = url.protocol === here.protocol && url.host === here.host;
  // The page's own scheme counts too: in the desktop the app is served from a scheme of its own.
  if (!own && url.protocol !== "http:" && url.protocol !== "https:") return null;
  if (own && link.download) return null;
  const target = link.target.toLowerCase();
  if (own && target !== "_blank" && isRoute(url.pathname)) return null;
  return own ? appOrigin.replace(/\/+$/, "") + url.pathname + url.search + url.hash : url.href;
}

/** Watches clicks on the document (before the page's own handlers) and opens outside links outside. */
export function interceptLinks(openExternal: (url: string) => unknown, appOrigin: () => string, isRoute: (path: string) => boolean): () => void {
  const onClick = (e: MouseEvent) => {
    if (e.defaultPrevented || e.button !== 0) return;
    const anchor = (e.target as Element | null)?.closest?.("a[href]");
    if (!(anchor instanceof HTMLAnchorElement)) return;
    const target = outsideTarget(
      { href: anchor.getAttribute("href") ?? "", target: anchor.target, download: anchor.hasAttribute("download") },
      location.href,
      appOrigin(),
      isRoute,
    );
    if (target === null) return;
    e.preventDefault();
    e.stopPropagation();
    void Promise.resolve(openExternal(target)).catch((err: unknown) => console.error("[quarn] link not opened", err));
  };
  document.addEventListener("click", onClick, true);
  return () => document.removeEventListener("click", onClick, true);
}
