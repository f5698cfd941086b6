// What every web view does at load, before anything renders: the theme, the error log, which
// kind of window this is, and what a chat window learns from its own address. Then, in the
// desktop, the window's host is built and installed.

import type { Ambrel } from "../core/client/ambrel";
import { desktopBridge, hasDesktopBridge, type Bridge } from "../core/bridge";
import { DesktopHost } from "../core/host/desktop-host";
import { setHost } from "../core/host/current";
import { httpFetch } from "../core/host/http-fetch";
import type { AppInfo, FetchFn, Host, WindowBoot } from "../core/host/types";
import { WebHost } from "../core/host/web-host";
import { takeLocaleFromAddress } from "../core/i18n/storage";
import { createNotices, type Notices } from "./overlay/notices";
import { applyTheme } from "../kit/theme";

export type WindowKind = "quickask" | "approval" | "main";

const MAX_CHAT_PARAM = 200;

export const MAIN_BOOT: WindowBoot = { label: "main", secondary: false, sidebar: null, path: null };

declare global {
  interface Window {
    __quarnErrors?: string[];
    __quarn?: { host: Host; getAmbrel: () => Promise<Ambrel> };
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

/** One short text per uncaught error or unhandled rejection, in arrival order. */
function installErrorLog(): void {
  const log: string[] = (window.__quarnErrors = []);
  window.addEventListener("error", (e) => {
    // The layout engine's notice that resize observations were put off to the next frame carries
    // no error and is no fault of the page; it only shows on a slow, loaded machine.
    if (e.error == null && e.message.startsWith("ResizeObserver loop")) return;
    log.push(`${e.message} @${e.filename}:${e.lineno}`);
  });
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
  // A "lang" in the address becomes the stored choice that the locale root then reads.
  takeLocaleFromAddress();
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

export interface DesktopStart {
  info: AppInfo;
  host: DesktopHost;
  notices: Notices;
  /** The window's bridge, for the few desktop calls made outside the host (the tray's next meeting). */
  bridge: Bridge;
}

/**
 * Builds the window's desktop host (once per `app_info` answer) and starts gathering what the
 * notices show. Both subscribe to the desktop's events here, before the window reports ready.
 */
export function startDesktopShell({ info, boot, bridge = desktopBridge, fetch = httpFetch }: ShellOptions): DesktopStart {
  const host = new DesktopHost({ info, boot, bridge, fetch });
  installHost(host);
  return { info, host, notices: createNotices(host), bridge };
}

/** Installs the page's host and marks the document with its kind. */
export function installHost(host: Host): void {
  setHost(host);
  document.documentElement.dataset.hostKind = host.kind;
}

/**
 * `window.__quarn` = {host, getAmbrel}, in the development server and test builds (`--mode
 * test`, which the end-to-end program embeds) only: it hands the secret store and the desktop's
 * fetch to any script of the page. The condition is a constant of the build, written in place so
 * the minifier drops the publishing code from the front end the program ships. The client's code
 * loads on first use.
 */
export function publishHost(host: Host): void {
  if (import.meta.env.DEV || import.meta.env.MODE === "test")
    window.__quarn = { host, getAmbrel: () => import("../core/client/ambrel").then((m) => m.getAmbrel()) };
}

/** Outside the desktop: the web host, installed. */
export function startWebShell(): Host {
  const host = new WebHost();
  installHost(host);
  return host;
}

export { hasDesktopBridge };
