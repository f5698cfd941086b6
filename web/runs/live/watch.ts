// A chat row's Watch / View / Watch live asks the open chat's live screens to show a device or a
// tab. The row and the pane never meet, so the ask waits here until the pane takes it (the pane
// loads lazily, and the device may only be known once the view is read).

import type { ToolCall } from "../../conversation";

export interface WatchAsk {
  kind: "browser" | "computer";
  callId: string;
  deviceId: string | null;
  name: string | null;
  tab: string | null;
}

/** The latest ask, numbered, with when it was made. */
let latest: { ask: WatchAsk; n: number; at: number } | null = null;
let version = 0;
const subs = new Set<() => void>();

export function askToWatch(ask: WatchAsk): void {
  latest = { ask, n: ++version, at: Date.now() };
  subs.forEach((fn) => fn());
}

export const latestWatchAsk = () => latest;
export const subscribeWatch = (fn: () => void) => {
  subs.add(fn);
  return () => void subs.delete(fn);
};

/** An ask a pane that just appeared still answers: one made a moment ago (the pane loads lazily). */
export const FRESH_ASK_MS = 10_000;

const argText = (args: unknown, keys: readonly string[]): string | null => {
  if (!args || typeof args !== "object") return null;
  for (const k of keys) {
    const v = (args as Record<string, unknown>)[k];
    if (typeof v === "string" && v.trim()) return v.trim();
  }
  return null;
};

/** What a tool call tells about where it worked: a device id, a computer's name, a tab. */
export function watchAskOf(call: Pick<ToolCall, "id" | "callId" | "args">, kind: WatchAsk["kind"]): WatchAsk {
  return {
    kind,
    callId: call.callId ?? call.id,
    deviceId: argText(call.args, ["device_id", "deviceId", "node_id", "nodeId"]),
    name: argText(call.args, ["node", "computer", "device", "host"]),
    tab: argText(call.args, ["tab", "tab_id", "tabId"]),
  };
}
