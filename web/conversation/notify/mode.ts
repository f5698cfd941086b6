// How this device can notify, and the per-device switch the user turned on.

import type { Host } from "../../core/host";

export type NotifyMode = "native" | "local" | "webpush" | "none";

export const NOTIFY_DEVICE_KEY = "quarn.notify.device";
/** Window event telling every listener in the page that the device switch changed. */
export const NOTIFY_CHANGE_EVENT = "quarn-notify-change";

/** Whether this browser has service workers, a push manager and notifications. */
export function webPushSupported(): boolean {
  return (
    typeof navigator !== "undefined" &&
    "serviceWorker" in navigator &&
    typeof window !== "undefined" &&
    "PushManager" in window &&
    "Notification" in window
  );
}

export function notifyMode(host: Host): NotifyMode {
  if (host.push) return "native";
  if (host.kind === "desktop") return "local";
  if (host.kind === "web" && webPushSupported()) return "webpush";
  if (host.notify) return "local";
  return "none";
}

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

/** The mode that was switched on ("1" in older data), or null when off. */
export function readDeviceSwitch(): string | null {
  try {
    return storage()?.getItem(NOTIFY_DEVICE_KEY) ?? null;
  } catch {
    return null;
  }
}

/** Stores (or, with null, clears) the switch and tells the page. */
export function writeDeviceSwitch(mode: NotifyMode | null): void {
  try {
    if (mode) storage()?.setItem(NOTIFY_DEVICE_KEY, mode);
    else storage()?.removeItem(NOTIFY_DEVICE_KEY);
  } catch {
    // Storage refused (private mode): the switch lasts for this page only through the event.
  }
  if (typeof window !== "undefined") window.dispatchEvent(new Event(NOTIFY_CHANGE_EVENT));
}

/** Whether the stored switch is on for this mode (web push checks its subscription instead). */
export function deviceSwitchOn(mode: NotifyMode): boolean {
  const stored = readDeviceSwitch();
  return mode !== "none" && (stored === mode || stored === "1");
}

/** Calls fn whenever the switch changes, in this page or (through storage) another. */
export function onDeviceSwitch(fn: () => void): () => void {
  if (typeof window === "undefined") return () => {};
  const onStorage = (e: StorageEvent) => {
    if (e.key === NOTIFY_DEVICE_KEY || e.key === null) fn();
  };
  window.addEventListener(NOTIFY_CHANGE_EVENT, fn);
  window.addEventListener("storage", onStorage);
  return () => {
    window.removeEventListener(NOTIFY_CHANGE_EVENT, fn);
    window.removeEventListener("storage", onStorage);
  };
}

export type SetupHint = "updateIos" | "homeScreen" | null;

/**
 * What a web page on an Apple phone or tablet without web push must do first: update iOS (before
 * 16.4, or already on the home screen) or add the page to the home screen.
 */
export function setupHint(
  nav: { userAgent: string; maxTouchPoints?: number; platform?: string; standalone?: boolean } | undefined = typeof navigator ===
  "undefined"
    ? undefined
    : (navigator as Navigator & { standalone?: boolean }),
  standaloneDisplay = typeof matchMedia === "function" && matchMedia("(display-mode: standalone)").matches,
  pushSupported = webPushSupported(),
): SetupHint {
  if (!nav || pushSupported) return null;
  const ua = nav.userAgent;
  const apple = /iPhone|iPad|iPod/.test(ua) || (nav.platform === "MacIntel" && (nav.maxTouchPoints ?? 0) > 1);
  if (!apple) return null;
  const version = /OS (\d+)[_.](\d+)/.exec(ua);
  const major = version ? Number(version[1]) : 0;
  const minor = version ? Number(version[2]) : 0;
  const before164 = version !== null && (major < 16 || (major === 16 && minor < 4));
  const installed = standaloneDisplay || nav.standalone === true;
  return before164 || installed ? "updateIos" : "homeScreen";
}
