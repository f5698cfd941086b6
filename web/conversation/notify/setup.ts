// Turning notifications on and off for this device, in whichever way the device can show them.

import { useCallback, useEffect, useState } from "react";
import type { Host } from "../../core/host";
import { deviceSwitchOn, notifyMode, onDeviceSwitch, setupHint, writeDeviceSwitch, type NotifyMode, type SetupHint } from "./mode";

export type NotifySetupCode = "denied" | "failed" | "unavailable";

export class NotifySetupError extends Error {
  readonly code: NotifySetupCode;
  constructor(code: NotifySetupCode, message: string = code) {
    super(message);
    this.name = "NotifySetupError";
    this.code = code;
  }
}

/** The push calls of the platform client. */
export interface PushClient {
  vapidPublicKey(): Promise<string | null>;
  setPushToken(token: string, provider: string): Promise<unknown>;
  clearPushToken(): Promise<unknown>;
}

export const SERVICE_WORKER_PATH = "/sw.js";

function keyBytes(base64url: string): Uint8Array<ArrayBuffer> {
  const padded = base64url.replace(/-/g, "+").replace(/_/g, "/") + "=".repeat((4 - (base64url.length % 4)) % 4);
  const raw = atob(padded);
  const out = new Uint8Array(new ArrayBuffer(raw.length));
  for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
  return out;
}

function sameKey(a: ArrayBuffer | null | undefined, b: Uint8Array): boolean {
  if (!a || a.byteLength !== b.byteLength) return false;
  const x = new Uint8Array(a);
  return x.every((v, i) => v === b[i]);
}

async function currentSubscription(): Promise<PushSubscription | null> {
  const reg = await navigator.serviceWorker.getRegistration("/");
  return (await reg?.pushManager.getSubscription()) ?? null;
}

async function webPushOn(client: PushClient): Promise<void> {
  const permission = await Notification.requestPermission();
  if (permission !== "granted") throw new NotifySetupError("denied");
  const key = await client.vapidPublicKey();
  if (!key) throw new NotifySetupError("unavailable");
  let sub: PushSubscription;
  try {
    const reg = await navigator.serviceWorker.register(SERVICE_WORKER_PATH, { scope: "/" });
    await navigator.serviceWorker.ready;
    const wanted = keyBytes(key);
    const existing = await reg.pushManager.getSubscription();
    if (existing && sameKey(existing.options.applicationServerKey, wanted)) sub = existing;
    else {
      await existing?.unsubscribe();
      sub = await reg.pushManager.subscribe({ userVisibleOnly: true, applicationServerKey: wanted });
    }
  } catch (err) {
    throw new NotifySetupError("failed", err instanceof Error ? err.message : String(err));
  }
  try {
    await client.setPushToken(JSON.stringify(sub), "webpush");
  } catch (err) {
    // A subscription the service does not know would never deliver: drop it.
    await sub.unsubscribe().catch(() => {});
    throw new NotifySetupError("failed", err instanceof Error ? err.message : String(err));
  }
}

/** Turns notifications on for this device; rejects with a `NotifySetupError`. */
export async function switchOn(host: Host, client: PushClient, mode: NotifyMode = notifyMode(host)): Promise<void> {
  switch (mode) {
    case "native": {
      const answer = await host.push!.enable();
      if (answer === "denied" || answer === "failed") throw new NotifySetupError(answer);
      break;
    }
    case "webpush":
      await webPushOn(client);
      break;
    case "local":
      if (host.notifyPermission && (await host.notifyPermission()) !== "granted") throw new NotifySetupError("denied");
      break;
    case "none":
      throw new NotifySetupError("unavailable");
  }
  writeDeviceSwitch(mode);
}

/** Turns notifications off for this device; the switch is cleared even when the service fails. */
export async function switchOff(host: Host, client: PushClient, mode: NotifyMode = notifyMode(host)): Promise<void> {
  try {
    if (mode === "native") await host.push!.disable();
    else if (mode === "webpush") {
      await (await currentSubscription())?.unsubscribe();
      await client.clearPushToken();
    }
  } finally {
    writeDeviceSwitch(null);
  }
}

/** Whether notifications are on for this device in this mode. */
export async function notifyIsOn(mode: NotifyMode): Promise<boolean> {
  if (mode === "webpush") {
    if (Notification.permission !== "granted") return false;
    return (await currentSubscription().catch(() => null)) !== null;
  }
  return deviceSwitchOn(mode);
}

export interface NotifySetup {
  mode: NotifyMode;
  /** What an Apple mobile browser must do before it can be notified. */
  setup: SetupHint;
  on: boolean;
  busy: boolean;
  set(on: boolean): Promise<void>;
}

export function useNotifySetup(host: Host, client: PushClient): NotifySetup {
  const mode = notifyMode(host);
  const [on, setOn] = useState(() => mode !== "webpush" && deviceSwitchOn(mode));
  const [busy, setBusy] = useState(false);
  const [setup] = useState(() => (mode === "none" || mode === "local" ? setupHint() : null));

  useEffect(() => {
    let live = true;
    const reread = () => {
      void notifyIsOn(mode).then((v) => live && setOn(v));
    };
    reread();
    const off = onDeviceSwitch(reread);
    return () => {
      live = false;
      off();
    };
  }, [mode]);

  const set = useCallback(
    async (next: boolean) => {
      setBusy(true);
      try {
        if (next) await switchOn(host, client, mode);
        else await switchOff(host, client, mode);
      } finally {
        setBusy(false);
        setOn(await notifyIsOn(mode).catch(() => false));
      }
    },
    [host, client, mode],
  );

  return { mode, setup, on, busy, set };
}
