// What the credential dialog offers with a site login: whether the user's own browser extension
// is connected (so a sign-in kept there can serve too), and the sites the user already saved
// logins for, as suggestions for the site field.

import { isPlainObject } from "../../core/guards";

const EXTENSIONS = new Set(["chrome", "safari"]);

const listOf = (answer: unknown, field: string): unknown[] =>
  Array.isArray(answer) ? answer : isPlainObject(answer) && Array.isArray(answer[field]) ? (answer[field] as unknown[]) : [];

/** Whether the connections list the browser extension ("chrome" or "safari") as connected. */
export function extensionConnected(connections: unknown): boolean {
  return listOf(connections, "connections").some((c) => isPlainObject(c) && typeof c.id === "string" && EXTENSIONS.has(c.id) && c.connected === true && c.needsReconnect !== true);
}

/** The sites of the saved site logins, each once, in their order. */
export function savedSites(logins: unknown): string[] {
  const sites = listOf(logins, "logins").flatMap((l) => {
    if (!isPlainObject(l)) return [];
    const site = [l.site, l.domain, l.origin].find((v): v is string => typeof v === "string" && v.trim() !== "");
    return site ? [site.trim()] : [];
  });
  return [...new Set(sites)];
}
