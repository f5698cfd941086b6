// The coding bridge's connection: one window at a time asks the desktop for the helper's
// bridge and shares it with the others on a broadcast channel. The token opens Git pushes and
// coding runs on this computer, so it stays in memory: never in storage, only between this
// origin's windows.

import type { BridgeAddress } from "../core/client";
import { isPlainObject } from "../core/guards";

/** The name of the cross-window lock and of the broadcast channel. */
export const BRIDGE_CHANNEL = "quarn.factory-bridge";
/** How long a working bridge is trusted before the desktop is asked again. */
export const BRIDGE_RECHECK_MS = 15_000;

/** The wait after the n-th failed attempt in a row (n from 1). */
export function bridgeRetryMs(failures: number): number {
  return Math.min(1_000 + failures * 500, 5_000);
}

export function asBridge(value: unknown): BridgeAddress | null {
  if (!isPlainObject(value)) return null;
  const { url, token } = value;
  return typeof url === "string" && url && typeof token === "string" && token ? { url, token } : null;
}

export interface BridgeLoopDeps {
  /** Asks the desktop for the bridge. */
  ask(): Promise<BridgeAddress | null>;
  /** Takes a bridge into use and pings it: whether it answered. */
  apply(bridge: BridgeAddress): Promise<boolean>;
  /** Tells the other windows. */
  publish(bridge: BridgeAddress): void;
  /** Waits (or ends early when the signal aborts). */
  sleep(ms: number, signal: AbortSignal): Promise<void>;
  signal: AbortSignal;
}

/** Asks, pings and waits until the signal aborts: 15 s after a success, a growing wait after failures. */
export async function bridgeLoop(d: BridgeLoopDeps): Promise<void> {
  let failures = 0;
  while (!d.signal.aborted) {
    let bridge: BridgeAddress | null = null;
    try {
      bridge = await d.ask();
    } catch {
      bridge = null;
    }
    if (d.signal.aborted) return;
    let ok = false;
    if (bridge) {
      try {
        ok = await d.apply(bridge);
      } catch {
        ok = false;
      }
    }
    if (d.signal.aborted) return;
    if (ok && bridge) {
      failures = 0;
      d.publish(bridge);
      await d.sleep(BRIDGE_RECHECK_MS, d.signal);
    } else {
      failures += 1;
      await d.sleep(bridgeRetryMs(failures), d.signal);
    }
  }
}

export function abortableSleep(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve) => {
    if (signal.aborted) return resolve();
    const timer = setTimeout(done, ms);
    function done() {
      clearTimeout(timer);
      signal.removeEventListener("abort", done);
      resolve();
    }
    signal.addEventListener("abort", done);
  });
}

type Message = { type: "bridge"; bridge: BridgeAddress } | { type: "hello" };

export interface ShareOptions {
  ask: () => Promise<BridgeAddress | null>;
  apply: (bridge: BridgeAddress) => Promise<boolean>;
  /** A bridge another window sent. */
  received: (bridge: BridgeAddress) => void;
  signal: AbortSignal;
  locks?: LockManager | null;
  channel?: BroadcastChannel | null;
  sleep?: BridgeLoopDeps["sleep"];
}

/**
 * Runs the loop in the window that holds the lock; every window listens on the channel. A
 * window that opens says hello, so the holder sends it the bridge without waiting its 15 s.
 */
export function shareBridge(o: ShareOptions): void {
  const channel = o.channel ?? (typeof BroadcastChannel === "undefined" ? null : new BroadcastChannel(BRIDGE_CHANNEL));
  let mine: BridgeAddress | null = null;
  let holder = false;
  const post = (m: Message) => {
    try {
      channel?.postMessage(m);
    } catch {
      // A closed channel: nobody to tell.
    }
  };
  const onMessage = (e: MessageEvent) => {
    const data: unknown = e.data;
    if (!isPlainObject(data)) return;
    if (data.type === "hello") {
      if (holder && mine) post({ type: "bridge", bridge: mine });
      return;
    }
    if (data.type !== "bridge" || holder) return;
    const bridge = asBridge(data.bridge);
    if (bridge) o.received(bridge);
  };
  channel?.addEventListener("message", onMessage);
  o.signal.addEventListener("abort", () => {
    channel?.removeEventListener("message", onMessage);
    if (!o.channel) channel?.close();
  });
  post({ type: "hello" });

  const run = () => {
    holder = true;
    return bridgeLoop({
      ask: o.ask,
      apply: o.apply,
      publish: (bridge) => {
        mine = bridge;
        post({ type: "bridge", bridge });
      },
      sleep: o.sleep ?? abortableSleep,
      signal: o.signal,
    }).finally(() => {
      holder = false;
    });
  };
  const locks = o.locks === undefined ? (typeof navigator === "undefined" ? null : (navigator.locks ?? null)) : o.locks;
  if (!locks) {
    void run();
    return;
  }
  locks.request(BRIDGE_CHANNEL, { signal: o.signal }, run).catch(() => {
    // Aborted while waiting for the lock: the page went.
  });
}
