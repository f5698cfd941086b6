// A bridge for tests: records every command with its arguments and answers from a table.

import { CommandError, type Bridge, type Listener } from "../bridge";
import type { AppInfo } from "./types";

type Args = Record<string, unknown>;
/** A fixed answer, or a function of the arguments (which may throw or return a promise). */
export type Answer = ((args: Args) => unknown) | string | number | boolean | null | Uint8Array | readonly unknown[] | { [k: string]: unknown };

export interface RecordedCall {
  command: string;
  args: Record<string, unknown>;
}

/** An answer that fails the command with the desktop's text. */
export const fail =
  (text: string) =>
  (): never => {
    throw new CommandError("test", text);
  };

export function recordingBridge(answers: Record<string, Answer> = {}) {
  const calls: RecordedCall[] = [];
  const listeners = new Map<string, Set<Listener>>();
  const reply = async (command: string, args: Args) => {
    calls.push({ command, args });
    const a = answers[command];
    return typeof a === "function" ? a(args) : (a ?? null);
  };
  const bridge: Bridge = {
    invoke: (command, args = {}) => reply(command, args) as Promise<never>,
    invokeRaw: (command, bytes, headers = {}) => reply(command, { bytes, headers }) as Promise<never>,
    async listen(event, fn) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(fn);
      return () => void set.delete(fn);
    },
  };
  return {
    bridge,
    calls,
    /** Delivers a desktop event as the page's dispatcher would. */
    emit(event: string, payload: unknown) {
      for (const fn of [...(listeners.get(event) ?? [])]) fn(payload);
    },
    listening: (event: string) => listeners.get(event)?.size ?? 0,
  };
}

/** An `app_info` answer of a desktop with a helper, on Linux, without updates or a server switch. */
export function testAppInfo(patch: Partial<AppInfo> = {}): AppInfo {
  return {
    version: "1",
    env: "local",
    apiUrl: "http://a",
    edgeUrl: "http://e",
    webUrl: "http://w",
    server: null,
    serverSwitch: false,
    os: "linux",
    deviceName: "d",
    tray: false,
    updatesConfigured: false,
    nodeBundled: true,
    nativeApproval: false,
    logDir: "/tmp",
    ...patch,
  };
}
