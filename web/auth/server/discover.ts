// Finding out what a typed server announces, and holding it to what this program accepts.

import type { FetchFn, ServerChoice } from "../../core/host/types";
import { isIpHost, isLocalHost, isLoopbackHost, isOfficialHost, isPrivateHost, parseStrictUrl, ServerError } from "./address";

export const DISCOVERY_PATH = "/.well-known/quarn.json";
const MAX_DOCUMENT = 16_384;
const MAX_VERSION = 40;

export interface DiscoveredServer extends ServerChoice {
  edition: "cloud" | "self-hosted";
  version: string;
  needsSetup: boolean;
  otherHosts: string[];
  insecure: boolean;
}

type Endpoint = "apiUrl" | "edgeUrl" | "webUrl";
const ALLOWED: Record<Endpoint, readonly string[]> = {
  apiUrl: ["https", "http"],
  edgeUrl: ["wss", "ws", "https", "http"],
  webUrl: ["https", "http"],
};

async function fetchDocument(origin: string, fetchFn: FetchFn, timeoutMs: number): Promise<unknown> {
  const url = origin + DISCOVERY_PATH;
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), timeoutMs);
  try {
    let res: Response;
    let text: string;
    try {
      res = await fetchFn(url, {
        redirect: "manual",
        credentials: "omit",
        cache: "no-store",
        referrerPolicy: "no-referrer",
        headers: { accept: "application/json" },
        signal: abort.signal,
      });
      if (res.type === "opaqueredirect" || res.redirected || (res.status >= 300 && res.status < 400) || (res.url && res.url !== url)) {
        throw new ServerError("redirected");
      }
      if (!res.ok) throw new ServerError(res.status >= 500 ? "unreachable" : "notQuarn");
      text = await res.text();
    } catch (err) {
      throw err instanceof ServerError ? err : new ServerError("unreachable");
    }
    if (text.length > MAX_DOCUMENT) throw new ServerError("notQuarn");
    try {
      return JSON.parse(text) as unknown;
    } catch {
      throw new ServerError("notQuarn");
    }
  } finally {
    clearTimeout(timer);
  }
}

/** Asks the server at `origin` for its discovery document and checks every address it names. */
export async function discoverServer(origin: string, fetchFn: FetchFn, timeoutMs = 10_000): Promise<DiscoveredServer> {
  const base = parseStrictUrl(origin);
  if (!base || (base.scheme !== "https" && base.scheme !== "http")) throw new ServerError("invalid");
  const doc = await fetchDocument(`${base.scheme}://${base.host}`, fetchFn, timeoutMs);
  if (typeof doc !== "object" || doc === null) throw new ServerError("notQuarn");
  const d = doc as Record<string, unknown>;
  if (d.service !== "quarn" || (d.edition !== "cloud" && d.edition !== "self-hosted")) throw new ServerError("notQuarn");

  const originLocal = isLocalHost(base.hostname);
  const originLoopback = isLoopbackHost(base.hostname);
  let insecure = base.scheme === "http";
  const otherHosts: string[] = [];
  const endpoints = {} as Record<Endpoint, string>;
  for (const key of ["apiUrl", "edgeUrl", "webUrl"] as const) {
    const raw = d[key];
    const url = typeof raw === "string" ? parseStrictUrl(raw) : null;
    if (!url || !ALLOWED[key].includes(url.scheme)) throw new ServerError("badEndpoints");
    const plain = url.scheme === "http" || url.scheme === "ws";
    if (
      // Plain http or ws only on a local network, for the endpoint's own host too (as the desktop rules).
      (plain && (base.scheme === "https" || !originLocal || !isLocalHost(url.hostname))) ||
      (isLoopbackHost(url.hostname) && !originLoopback) ||
      (isPrivateHost(url.hostname) && !originLocal) ||
      isOfficialHost(url.hostname)
    ) {
      throw new ServerError("badEndpoints");
    }
    insecure ||= plain;
    const sameSite = url.hostname === base.hostname || (!isIpHost(base.hostname) && url.hostname.endsWith("." + base.hostname));
    if (!sameSite && !otherHosts.includes(url.hostname)) otherHosts.push(url.hostname);
    endpoints[key] = (plain ? "http://" : "https://") + url.host + url.path.replace(/\/+$/, "");
  }
  return {
    origin: `${base.scheme}://${base.host}`,
    ...endpoints,
    edition: d.edition,
    version: typeof d.version === "string" ? d.version.slice(0, MAX_VERSION) : "",
    needsSetup: d.needsSetup === true,
    otherHosts,
    insecure,
  };
}
