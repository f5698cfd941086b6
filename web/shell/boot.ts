// What every web view does at load, before anything renders: the theme, the error log, which
// kind of window this is, and what a chat window learns from its own address. Then, in the
// desktop, the host is built, installed and published, and the window reports that it is ready.

import { getAmbrel } from "./client/ambrel";
import { desktopBridge, hasDesktopBridge, type Bridge } from "./bridge";
import { DesktopHost } from "./host/desktop-host";
import { setHost } from "./host/current";
import { httpFetch } from "./host/http-fetch";
import type { AppInfo, FetchFn, Host, WindowBoot } from "./host/types";
import { WebHost } from "./host/web-host";

export type WindowKind = "quickask" | "approval" | "main";

export const THEME_KEY = "ambrel:theme";
const MAX_CHAT_PARAM = 200;

export const MAIN_BOOT: WindowBoot = { label: "main", secondary: false, sidebar: null, path: null };

declare global {
  interface Window {
    __quarnErrors?: string[];
    __quarn?: { host: Host; getAmbrel: typeof getAmbrel };
  }
}

/** The location hash without its "#" or "#/": two special kinds, anything else is the main view. */
export function windowKind(hash: string): WindowKind {
  const name = hash.replace(/^#\/?/, "");
  return name === "quickask" || name === "approval" ? name : "main";
}

/** A chat window's label, chat and layout from its query; the main window's values otherwise. */
export function windowBoot(search: string): WindowBoot {
  const q = new URLSearchParams(search);
  const label = q.get("win") ?? "";
  if (!/^win-\d{1,6}$/.test(label)) return { ...MAIN_BOOT };
  const inner = new URLSearchParams();
  const chat = q.get("chat");
  if (chat !== null && chat.length < MAX_CHAT_PARAM) {
    inner.set("s", chat);
    const helper = q.get("helper");
    if (helper !== null && helper.length < MAX_CHAT_PARAM) inner.set("helper", helper);
  }
  const query = inner.toString();
  const sb = q.get("sb");
  return { label, secondary: true, sidebar: sb === "1" ? true : sb === "0" ? false : null, path: "/app" + (query ? "?" + query : "") };
}

/** Dark when asked for, or when not asked for light and the system prefers dark. */
export function isDark(stored: string | null, systemDark: boolean): boolean {
  return stored === "dark" || (stored !== "light" && systemDark);
}

function applyTheme(): void {
  let dark = false;
  try {
    dark = isDark(localStorage.getItem(THEME_KEY), matchMedia("(prefers-color-scheme: dark)").matches);
  } catch {
    // Storage refused: the page stays light.
  }
  document.documentElement.dataset.theme = dark ? "dark" : "light";
  let meta = document.querySelector<HTMLMetaElement>('meta[name="color-scheme"]');
  if (!meta) {
    meta = document.createElement("meta");
    meta.name = "color-scheme";
    document.head.append(meta);
  }
  meta.content = dark ? "dark" : "light";
}

/** One short text per uncaught error or unhandled rejection, in arrival order. */
function installErrorLog(): void {
  const log: string[] = (window.__quarnErrors = []);
  window.addEventListener("error", (e) => log.push(`${e.message} @${e.filename}:${e.lineno}`));
  window.addEventListener("unhandledrejection", (e) => {
    const r: unknown = e.reason;
    log.push("rejection: " + (r instanceof Error ? (r.stack ?? r.message) : String(r)));
  });
}

export interface LoadedWindow {
  kind: WindowKind;
  boot: WindowBoot;
}

/** The load sequence up to the first render. */
export function loadWindow(): LoadedWindow {
  document.documentElement.classList.add("js");
  applyTheme();
  installErrorLog();
  const kind = windowKind(location.hash);
  const boot = windowBoot(location.search);
  if (boot.path) history.replaceState(history.state, "", boot.path);
  document.documentElement.dataset.view = kind;
  return { kind, boot };
}

/** The text of a start failure: the error itself when it is a text, else its message. */
export function startErrorText(err: unknown): string {
  if (typeof err === "string") return err;
  if (err instanceof Error) return err.message;
  return "";
}

export interface ShellOptions {
  info: AppInfo;
  boot: WindowBoot;
  bridge?: Bridge;
  fetch?: FetchFn;
}

/**
 * Builds the desktop host, installs and publishes it, then reports the window ready. The host's
 * event subscriptions are made as it is built and `ready` waits for them, so nothing the desktop
 * held for this window until then is lost.
 */
export function startDesktopShell({ info, boot, bridge = desktopBridge, fetch = httpFetch }: ShellOptions): DesktopHost {
  const host = new DesktopHost({ info, boot, bridge, fetch });
  setHost(host);
  document.documentElement.dataset.hostKind = host.kind;
  window.__quarn = { host, getAmbrel };
  host.ready();
  return host;
}

/** Outside the desktop: the web host, installed. */
export function startWebShell(): Host {
  const host = new WebHost();
  setHost(host);
  document.documentElement.dataset.hostKind = host.kind;
  return host;
}

export { hasDesktopBridge };
