// Stores on the shop platform live under its own domain; a bare store name gets it appended.
export const SHOP_DOMAIN_SUFFIX = ".myshopify.com";

const STORE_RE = /^[a-z0-9][a-z0-9-]{0,60}$/;

export function normaliseShopDomain(input: string): string | null {
  if (typeof input !== "string") return null;
  let s = input.trim().toLowerCase();
  if (s.length === 0 || s.length > 300) return null;
  if (/^[a-z][a-z0-9+.-]*:\/\//.test(s)) {
    try {
      s = new URL(s).host;
    } catch {
      return null;
    }
  }
  s = s.split(/[/?#]/, 1)[0] ?? "";
  const name = s.endsWith(SHOP_DOMAIN_SUFFIX) ? s.slice(0, -SHOP_DOMAIN_SUFFIX.length) : s;
  return STORE_RE.test(name) ? name + SHOP_DOMAIN_SUFFIX : null;
}

// The platform's admin access tokens: one of three published prefixes, then letters and digits.
const SHOP_TOKEN_RE = /^(?:shpat|shpca|shppa)_[A-Za-z0-9]{16,}$/;

export function looksLikeShopToken(text: string): boolean {
  return typeof text === "string" && text.length <= 256 && SHOP_TOKEN_RE.test(text.trim());
}
