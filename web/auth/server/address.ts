// Reading server addresses strictly: what a user types and what a server announces about itself.

export type ServerErrorCode =
  | "empty"
  | "invalid"
  | "official"
  | "insecure"
  | "notQuarn"
  | "badEndpoints"
  | "redirected"
  | "unreachable";

export class ServerError extends Error {
  override readonly name = "ServerError";
  constructor(readonly code: ServerErrorCode) {
    super(code);
  }
}

/** The built-in service's own domain: it is chosen as the default, never by address. */
export const OFFICIAL_DOMAIN = "quarn.ai";

export interface StrictUrl {
  scheme: "http" | "https" | "ws" | "wss";
  /** Host name or bracketed IPv6 address, lower case, without port. */
  hostname: string;
  /** hostname plus ":port" unless the port is the scheme's default. */
  host: string;
  /** "" or a path starting with "/". */
  path: string;
}

const MAX_URL = 300;
const DEFAULT_PORT: Record<StrictUrl["scheme"], number> = { http: 80, https: 443, ws: 80, wss: 443 };
const SHAPE = /^([A-Za-z][A-Za-z0-9+.-]*):\/\/(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9_.-]+)(?::([0-9]{1,5}))?(\/[A-Za-z0-9._~/-]*)?$/;
const LABEL = /^[a-z0-9_](?:[a-z0-9_-]{0,61}[a-z0-9_])?$/;
const IPV4_PART = /^(?:0|[1-9][0-9]{0,2})$/;

function ipv4(host: string): [number, number, number, number] | null {
  const parts = host.split(".");
  if (parts.length !== 4 || !parts.every((p) => IPV4_PART.test(p))) return null;
  const [a = 0, b = 0, c = 0, d = 0] = parts.map(Number);
  return [a, b, c, d].every((n) => n <= 255) ? [a, b, c, d] : null;
}

/** The first 16-bit group of a bracketed IPv6 address, or null when it is not one. */
function ipv6First(bracketed: string): number | null {
  let parsed: string;
  try {
    parsed = new URL(`http://${bracketed}/`).hostname;
  } catch {
    return null;
  }
  const first = parsed.slice(1, -1).split(":")[0] ?? "";
  return first === "" ? 0 : parseInt(first, 16);
}

function validHost(host: string): boolean {
  if (host.startsWith("[")) return ipv6First(host) !== null;
  if (host.length > 253) return false;
  const labels = host.split(".");
  if (!labels.every((l) => LABEL.test(l))) return false;
  const last = labels[labels.length - 1] ?? "";
  if (/^[0-9]+$/.test(last) || last.startsWith("0x")) return ipv4(host) !== null;
  return true;
}

/** Parses an absolute address by the narrow rules servers and users are held to; null when it breaks one. */
export function parseStrictUrl(text: string): StrictUrl | null {
  if (text.length > MAX_URL) return null;
  const m = SHAPE.exec(text);
  if (!m?.[1] || !m[2]) return null;
  const scheme = m[1].toLowerCase();
  if (scheme !== "http" && scheme !== "https" && scheme !== "ws" && scheme !== "wss") return null;
  const hostname = m[2].toLowerCase();
  if (!validHost(hostname)) return null;
  let host = hostname;
  if (m[3] !== undefined) {
    const port = Number(m[3]);
    if (port < 1 || port > 65535) return null;
    if (port !== DEFAULT_PORT[scheme]) host += ":" + port;
  }
  const path = m[4] ?? "";
  if (path.split("/").some((seg) => seg === "." || seg === "..")) return null;
  return { scheme, hostname, host, path };
}

export function isLoopbackHost(hostname: string): boolean {
  if (hostname === "localhost" || hostname.endsWith(".localhost")) return true;
  if (hostname.startsWith("[")) return ipv6Loopback(hostname);
  const v4 = ipv4(hostname);
  return v4 !== null && v4[0] === 127;
}

function ipv6Loopback(bracketed: string): boolean {
  try {
    return new URL(`http://${bracketed}/`).hostname === "[::1]";
  } catch {
    return false;
  }
}

export function isPrivateHost(hostname: string): boolean {
  if (hostname.startsWith("[")) {
    const first = ipv6First(hostname);
    if (first === null) return false;
    return (first & 0xfe00) === 0xfc00 || (first & 0xffc0) === 0xfe80;
  }
  const v4 = ipv4(hostname);
  if (!v4) return false;
  return v4[0] === 10 || (v4[0] === 172 && v4[1] >= 16 && v4[1] <= 31) || (v4[0] === 192 && v4[1] === 168);
}

/** Loopback or a private network: the hosts that may be reached over plain http. */
export const isLocalHost = (hostname: string): boolean => isLoopbackHost(hostname) || isPrivateHost(hostname);

export const isOfficialHost = (hostname: string): boolean =>
  hostname === OFFICIAL_DOMAIN || hostname.endsWith("." + OFFICIAL_DOMAIN);

export const isIpHost = (hostname: string): boolean => hostname.startsWith("[") || ipv4(hostname) !== null;

export interface ServerInput {
  origin: string;
  host: string;
  insecure: boolean;
}

/** Reads a typed server address into an origin, or throws a `ServerError`. */
export function normaliseServerInput(text: string): ServerInput {
  const typed = text.trim();
  if (!typed) throw new ServerError("empty");
  let candidate = typed;
  if (!/^[A-Za-z]+:\/\//.test(typed)) {
    candidate = "https://" + typed;
    const guess = parseStrictUrl(candidate);
    if (guess && isLocalHost(guess.hostname)) candidate = "http://" + typed;
  }
  const url = parseStrictUrl(candidate);
  if (!url || (url.scheme !== "https" && url.scheme !== "http")) throw new ServerError("invalid");
  if (isOfficialHost(url.hostname)) throw new ServerError("official");
  if (url.scheme === "http" && !isLocalHost(url.hostname)) throw new ServerError("insecure");
  return { origin: `${url.scheme}://${url.host}`, host: url.host, insecure: url.scheme === "http" };
}
