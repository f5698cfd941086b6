
import { lookupTable } from "./guards";// Links the desktop forwards ("quarn:" and "ferolt:" schemes; its own menu and tray send
// "ferolt://" + a route name), and the Quick Ask hand-off to the chat page.

export type DeepLink = { kind: "auth"; url: string } | { kind: "pair" } | { kind: "path"; path: string };

const MAX_LINK = 8_192;
const MAX_QUESTION = 4_000;
const ID = /^[A-Za-z0-9_-]{1,128}$/;

const ROUTES: Record<string, string> = lookupTable({
  open: "/app",
  chat: "/app",
  connections: "/app/connections",
  devices: "/app/devices",
  computer: "/app/devices",
  payments: "/app/payments",
  settings: "/app/settings",
  memory: "/app/settings",
  activity: "/app/activity",
  calendar: "/app/calendar",
  today: "/app/tasks",
  tasks: "/app/tasks",
  agents: "/app/agents",
  automations: "/app/automations",
});

/** The first n characters, counted as Unicode scalar values. */
export function firstChars(text: string, n: number): string {
  const chars = Array.from(text);
  return chars.length <= n ? text : chars.slice(0, n).join("");
}

const trimSlashes = (s: string) => s.replace(/^\/+|\/+$/g, "");

/** What a forwarded link asks for, or null when it is not one of ours. */
export function parseDeepLink(link: string): DeepLink | null {
  if (typeof link !== "string" || Array.from(link).length > MAX_LINK) return null;
  let url: URL;
  try {
    url = new URL(link);
  } catch {
    return null;
  }
  if (url.protocol !== "ferolt:" && url.protocol !== "quarn:") return null;

  let name: string;
  let rest: string;
  if (url.host) {
    name = url.host;
    rest = url.pathname;
  } else {
    const path = url.pathname.replace(/^\/+/, "");
    const cut = path.indexOf("/");
    name = cut < 0 ? path : path.slice(0, cut);
    rest = cut < 0 ? "" : path.slice(cut);
  }
  name = name.toLowerCase();
  const query = url.searchParams;

  if (name === "auth") {
    const sub = trimSlashes(rest);
    if ((sub === "" || sub === "callback") && (query.has("exchange") || query.has("error"))) return { kind: "auth", url: link };
    return null;
  }
  if (name === "connect-computer") return { kind: "pair" };
  if (name === "w" || name === "workspace") {
    const id = trimSlashes(rest);
    return { kind: "path", path: ID.test(id) ? "/app/w/" + id : "/app" };
  }
  const route = Object.hasOwn(ROUTES, name) ? ROUTES[name] : undefined;
  if (route === undefined) return null;

  if (name === "connections") {
    const auto = query.get("auto");
    if (auto === "claude_code" || auto === "codex") return { kind: "path", path: route + "?auto=" + auto };
  }
  if (name === "open" || name === "chat") {
    // The question is only filled in, never sent: a link cannot make the chat send.
    const out = new URLSearchParams();
    const q = query.get("q");
    if (q !== null && q.trim() !== "") out.set("q", firstChars(q, MAX_QUESTION));
    const session = query.get("session");
    if (session !== null && ID.test(session)) out.set("s", session);
    const qs = out.toString();
    return { kind: "path", path: qs ? route + "?" + qs : route };
  }
  return { kind: "path", path: route };
}

declare global {
  interface Window {
    __feroltQuickAsk?: Readonly<{ nonce: string }>;
  }
}

function base64url(bytes: Uint8Array): string {
  let bin = "";
  for (const b of bytes) bin += String.fromCharCode(b);
  return btoa(bin).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

/**
 * Hands a Quick Ask question to the chat page. Only the page holding the fresh nonce sends it
 * automatically, so a link that merely carries send=1 cannot make the chat send.
 */
export function quickAskPath(text: string): string {
  const nonce = base64url(crypto.getRandomValues(new Uint8Array(24)));
  if (typeof window !== "undefined") {
    Object.defineProperty(window, "__feroltQuickAsk", {
      value: Object.freeze({ nonce }),
      configurable: true,
      writable: false,
    });
  }
  const qs = new URLSearchParams({ q: firstChars(text, MAX_QUESTION), send: "1", qn: nonce });
  return "/app?" + qs.toString();
}

/**
 * Whether the chat page may send the question in its address by itself: only for the address of
 * the latest Quick Ask hand-off, which carries that hand-off's nonce.
 */
export function mayAutoSend(query: URLSearchParams): boolean {
  const nonce = typeof window === "undefined" ? undefined : window.__feroltQuickAsk?.nonce;
  return query.get("send") === "1" && typeof nonce === "string" && nonce !== "" && query.get("qn") === nonce;
}
