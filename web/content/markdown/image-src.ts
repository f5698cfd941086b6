// Which image addresses in messages load as they are: the page's own object URLs, inline pictures
// of the common formats, in-app paths, and secure addresses on this page's host or the product's
// own domain. Anything else could make the page call a third party or carry other content.

const MAKER_DOMAIN = "quarn.ai";
const INLINE = /^data:image\/(?:png|jpeg|gif|webp|avif);base64,[a-z0-9+/=\s]*$/i;
const INLINE_SVG = /^data:image\/svg\+xml[;,]/i;

/** The address when an image may load from it, else null (shown as a link or not at all). */
export function imageSrc(src: string | null | undefined, pageHost: string = typeof location === "undefined" ? "" : location.host): string | null {
  const text = (src ?? "").trim();
  if (text === "") return null;
  if (text.startsWith("blob:")) return text;
  if (text.toLowerCase().startsWith("data:")) return INLINE.test(text) || INLINE_SVG.test(text) ? text : null;
  if (text.startsWith("/")) return /^\/(?![/\\])/.test(text) && !/[\s\\]/.test(text) ? text : null;
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if (url.protocol !== "https:" || url.username || url.password) return null;
  const host = url.hostname.toLowerCase();
  const own = (pageHost !== "" && url.host.toLowerCase() === pageHost.toLowerCase()) || host === MAKER_DOMAIN || host.endsWith(`.${MAKER_DOMAIN}`);
  return own ? url.href : null;
}
