// Whether a link leads to one of a few known services: host names compared, never substrings,
// so "evilzoom.us" and "zoom.us.example.org" are not "zoom.us". Free of the page, so the local
// service checks links the same way.

/**
 * The link as https on one of `hosts` or a subdomain of one (host names compared, never
 * substrings), with no user part; null otherwise.
 */
export function httpsOnHosts(url: unknown, hosts: readonly string[]): string | null {
  if (typeof url !== "string") return null;
  let u: URL;
  try {
    u = new URL(url.trim());
  } catch {
    return null;
  }
  if (u.protocol !== "https:" || u.username || u.password) return null;
  const host = u.hostname.toLowerCase().replace(/\.$/, "");
  return hosts.some((h) => host === h || host.endsWith(`.${h}`)) ? u.href : null;
}
