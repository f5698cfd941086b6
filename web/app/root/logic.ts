// The frame's rules that need no page: the rail's items and which one is current, the texts of
// live events, pairing codes in the address, and signing out.

import { isPlainObject } from "../../core/guards";
import { isUserDataKey } from "../../core/user-data";
import { isSignInAddress } from "../../core/client/helpers";

// ---- navigation rail ------------------------------------------------------------------------

export const RAIL_ITEMS = [
  { id: "chat", path: "/app", icon: "chat" },
  { id: "code", path: "/app/code", icon: "code" },
  { id: "tasks", path: "/app/tasks", icon: "check-circle" },
  { id: "calendar", path: "/app/calendar", icon: "calendar" },
  { id: "agents", path: "/app/agents", icon: "agent" },
  { id: "automations", path: "/app/automations", icon: "bolt" },
  { id: "files", path: "/app/files", icon: "folder" },
  { id: "connections", path: "/app/connections", icon: "plug" },
  { id: "work", path: "/app/work", icon: "people" },
  { id: "memory", path: "/app/memory", icon: "memory" },
  { id: "devices", path: "/app/devices", icon: "devices" },
  { id: "activity", path: "/app/activity", icon: "clock" },
  { id: "payments", path: "/app/payments", icon: "card" },
  { id: "settings", path: "/app/settings", icon: "settings" },
] as const;

export type RailItemId = (typeof RAIL_ITEMS)[number]["id"];

const under = (path: string, prefix: string) => path === prefix || path.startsWith(prefix + "/");

/** The rail item whose path prefixes the current one; "/app" itself marks none. */
export function currentRailItem(pathname: string): RailItemId | null {
  const path = pathname.replace(/\/+$/, "") || "/";
  if (under(path, "/app/w")) return path === "/app/w" ? null : "chat";
  if (under(path, "/app/connect")) return path === "/app/connect" ? null : "connections";
  for (const item of RAIL_ITEMS) {
    if (item.path !== "/app" && under(path, item.path)) return item.id;
  }
  return null;
}

/** The chat page, which puts its own chat list into the sidebar (the frame shows it elsewhere). */
export const isChatPage = (pathname: string): boolean => (pathname.replace(/\/+$/, "") || "/") === "/app";

/** The sidebar's panel for a path. */
export const sidebarPanel = (pathname: string): "code" | "chats" => (under(pathname.replace(/\/+$/, ""), "/app/code") ? "code" : "chats");

/** Print pages show without the frame. */
export const isPrintPath = (pathname: string): boolean => pathname.startsWith("/app/learn/print/");

// ---- live events ----------------------------------------------------------------------------

export const SUMMARY_MAX = 140;

/** Whitespace collapsed and cut to 140 characters (139 and "…"). */
export function shortSummary(text: string): string {
  const flat = text.replace(/\s+/g, " ").trim();
  const chars = Array.from(flat);
  return chars.length <= SUMMARY_MAX ? flat : chars.slice(0, SUMMARY_MAX - 1).join("") + "…";
}

export interface AutomationToast {
  /** Message key in "app.frame.toast" and its values. */
  message: "automationNeedsYou" | "automationFailed" | "automationSummary" | "automationDone";
  values: Record<string, string>;
  kind: "info" | "success" | "error";
  chat: string | null;
}

/** The toast of an "automation.run" event, or null when its status asks for none. */
export function automationToast(body: unknown): AutomationToast | null {
  if (!isPlainObject(body)) return null;
  const name = typeof body.name === "string" && body.name.trim() ? body.name.trim() : "Quarn";
  const chat = typeof body.sessionId === "string" && body.sessionId ? body.sessionId : typeof body.chatId === "string" && body.chatId ? body.chatId : null;
  const summary = typeof body.summary === "string" ? shortSummary(body.summary) : "";
  switch (body.status) {
    case "needs_input":
      return { message: "automationNeedsYou", values: { name }, kind: "info", chat };
    case "failed":
      return { message: "automationFailed", values: { name }, kind: "error", chat };
    case "ok":
      return summary
        ? { message: "automationSummary", values: { name, summary }, kind: "success", chat }
        : { message: "automationDone", values: { name }, kind: "success", chat };
    default:
      return null;
  }
}

// ---- signing out ----------------------------------------------------------------------------

/** Removes the signed-in user's own data from this browser. */
export function purgeUserKeys(storage: Storage | null = safeLocalStorage()): void {
  if (!storage) return;
  const doomed: string[] = [];
  for (let i = 0; i < storage.length; i++) {
    const key = storage.key(i);
    if (key !== null && isUserDataKey(key)) doomed.push(key);
  }
  for (const key of doomed) {
    try {
      storage.removeItem(key);
    } catch {
      // Nothing more to do for a key that cannot be removed.
    }
  }
}

function safeLocalStorage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

/** The sign-in address, with the place to come back to (never a sign-in page itself). */
export function signInPath({ next, reason }: { next?: string | null; reason?: string | null } = {}): string {
  const query = new URLSearchParams();
  if (reason) query.set("reason", reason);
  if (next && next.startsWith("/") && !next.startsWith("//") && !isSignInAddress(next)) query.set("next", next);
  const text = query.toString();
  return "/signin" + (text ? `?${text}` : "");
}

// ---- the sidebar ----------------------------------------------------------------------------

export const SIDEBAR_KEY = "ferolt:chats:collapsed";
/** From this width up the sidebar is a column; below it an overlay. */
export const WIDE_MIN_PX = 768;

export interface SidebarWindow {
  secondary: boolean;
  initialSidebar: boolean | null;
  setSidebar(open: boolean): void;
}

/**
 * Whether the sidebar starts open on a wide screen: a chat window as the desktop last saw it,
 * the main window as this browser remembers it.
 */
export function initialSidebarOpen(win: SidebarWindow | null | undefined, storage: Pick<Storage, "getItem"> | null): boolean {
  if (win?.secondary) return win.initialSidebar ?? true;
  try {
    return storage?.getItem(SIDEBAR_KEY) !== "1";
  } catch {
    return true;
  }
}

/** Keeps a wide screen's choice: the chat window tells the desktop, the main window stores it. */
export function rememberSidebar(open: boolean, win: SidebarWindow | null | undefined, storage: Pick<Storage, "setItem" | "removeItem"> | null): void {
  if (win?.secondary) {
    win.setSidebar(open);
    return;
  }
  try {
    if (open) storage?.removeItem(SIDEBAR_KEY);
    else storage?.setItem(SIDEBAR_KEY, "1");
  } catch {
    // Not kept; the next start opens it again.
  }
}
