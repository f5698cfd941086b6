// Connecting the computer in front of the user: how the page offers it, which online computer is
// likely this one, the wait for the desktop application to take over a deep link, and the
// settings rows' state of the local runner.

import type { Computer } from "../../core/session/devices";
import type { Host } from "../../core/host/types";
import { repeat } from "./poll";

export type BrowserOs = "mac" | "windows" | "linux" | "other";

/** This browser's system, from its user agent. */
export function browserOs(userAgent: string = typeof navigator === "undefined" ? "" : navigator.userAgent): BrowserOs {
  if (/Mac/.test(userAgent) && !/iPhone|iPad/.test(userAgent)) return "mac";
  if (/Windows/.test(userAgent)) return "windows";
  if (/Linux/.test(userAgent) && !/Android/.test(userAgent)) return "linux";
  return "other";
}

function osOf(text: unknown): BrowserOs {
  const os = typeof text === "string" ? text.toLowerCase() : "";
  if (os.startsWith("mac") || os.startsWith("darwin")) return "mac";
  if (os.startsWith("win")) return "windows";
  if (/linux|ubuntu|debian|fedora|arch/.test(os)) return "linux";
  return "other";
}

const isOnline = (c: Computer) => c.online === true;

/** The ids of the computers online now. */
export function onlineIds(computers: readonly Computer[] | null): Set<string> {
  return new Set((computers ?? []).filter(isOnline).map((c) => c.id));
}

/** The first online computer that was not online when `before` was taken: the one that just connected. */
export function firstNewOnline(computers: readonly Computer[] | null, before: ReadonlySet<string>): Computer | null {
  return (computers ?? []).find((c) => isOnline(c) && !before.has(c.id)) ?? null;
}

/** The name of the only online computer whose system matches this browser's, else null. */
export function likelyThisComputer(computers: readonly Computer[] | null, os: BrowserOs = browserOs()): string | null {
  if (os === "other") return null;
  const matches = (computers ?? []).filter((c) => isOnline(c) && osOf(c.os) === os);
  return matches.length === 1 ? (matches[0]!.name ?? null) : null;
}

/** Whether the page offers the connect button (a browser that is not a phone) and opens the code field at once. */
export function connectModes(host: Pick<Host, "kind" | "connectThisComputer">): { connect: boolean; codeOpen: boolean } {
  const phone = host.kind === "mobile";
  const desktop = typeof host.connectThisComputer === "function";
  return { connect: !phone && !desktop, codeOpen: phone || desktop };
}

export type DownloadSystem = BrowserOs | "linuxDeb" | "android";

export const DOWNLOAD_PATHS: Readonly<Record<DownloadSystem, string>> = {
  mac: "/files/quarn-ai-mac.zip",
  windows: "/files/quarn-ai-windows-setup.exe",
  linux: "/files/quarn-ai-linux.AppImage",
  linuxDeb: "/files/quarn-ai-linux.deb",
  android: "/files/quarn-ai.apk",
  other: "/downloads",
};

/** A download path as a link: relative on the web, on the service's own site elsewhere. */
export function downloadUrl(path: string, host: Pick<Host, "kind" | "origin">): string {
  return host.kind === "web" ? path : host.origin().replace(/\/+$/, "") + path;
}

export const APP_SWITCH_MS = 2_500;

/**
 * Opens `url` and answers, after 2.5 s, whether the window lost the focus or the page was hidden
 * meanwhile: the sign that an application took the link over.
 */
export function waitForAppSwitch(
  url: string,
  { open = (u: string) => window.location.assign(u), win = window, doc = document }: { open?: (url: string) => void; win?: Pick<Window, "addEventListener" | "removeEventListener">; doc?: Pick<Document, "addEventListener" | "removeEventListener" | "visibilityState"> } = {},
): Promise<boolean> {
  return new Promise((resolve) => {
    let switched = false;
    const blur = () => {
      switched = true;
    };
    const visibility = () => {
      if (doc.visibilityState === "hidden") switched = true;
    };
    win.addEventListener("blur", blur);
    doc.addEventListener("visibilitychange", visibility);
    setTimeout(() => {
      win.removeEventListener("blur", blur);
      doc.removeEventListener("visibilitychange", visibility);
      resolve(switched);
    }, APP_SWITCH_MS);
    try {
      open(url);
    } catch {
      // No handler for the scheme: the page stays, which the wait reports.
    }
  });
}

/**
 * Runs `step`, then again `interval` ms after each run ends, until it answers true or the answer's
 * stop function is called. A step that fails counts as false.
 */
export function pollUntil(step: () => Promise<boolean>, interval: number): () => void {
  return repeat(async () => ((await step().catch(() => false)) ? null : interval));
}

export const RUNNER_STATES = ["off", "preparing", "claiming", "starting", "running", "waiting", "standby", "stopping", "error"] as const;
export type RunnerState = (typeof RUNNER_STATES)[number] | "unavailable";

/** What the local runner row shows of the desktop's answer. */
export function runnerView(status: unknown): { state: RunnerState; enabled: boolean; preferred: boolean; detail: string } {
  if (typeof status !== "object" || status === null) return { state: "unavailable", enabled: false, preferred: false, detail: "" };
  const s = status as { enabled?: unknown; state?: unknown; preferred?: unknown; detail?: unknown };
  const enabled = s.enabled !== false;
  const known = (RUNNER_STATES as readonly unknown[]).includes(s.state) ? (s.state as RunnerState) : "preparing";
  return { state: enabled ? known : "off", enabled, preferred: s.preferred === true, detail: typeof s.detail === "string" && s.detail ? s.detail : "?" };
}
