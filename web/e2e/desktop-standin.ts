// The desktop as browser tests' pages see it: app_info from the test, a secret store kept in
// session storage (so it outlives reloads, as the keyring outlives restarts), events the test
// sends, and whatever other commands a page answers itself.

import type { Bridge, Listener } from "../core/bridge";
import type { AppInfo } from "../core/host/types";

export type CommandHandler = (args: Record<string, unknown>) => unknown;

const SAVED = "e2e.secrets";

export const E2E_INFO: AppInfo = {
  version: "0.0.0-e2e",
  env: "local",
  apiUrl: "http://127.0.0.1:9",
  edgeUrl: "http://127.0.0.1:9",
  webUrl: "https://quarn.test",
  server: null,
  serverSwitch: false,
  os: "linux",
  deviceName: "e2e",
  tray: false,
  updatesConfigured: false,
  nodeBundled: false,
  nativeApproval: false,
  logDir: "/tmp",
};

export function standInDesktop(info: AppInfo, commands: Record<string, CommandHandler> = {}) {
  const listeners = new Map<string, Set<Listener>>();
  const secrets: Record<string, string> = JSON.parse(sessionStorage.getItem(SAVED) ?? "{}");
  const save = () => sessionStorage.setItem(SAVED, JSON.stringify(secrets));
  const bridge: Bridge = {
    async invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
      const key = String(args.key ?? "");
      switch (command) {
        case "app_info":
          return info as T;
        case "secret_get":
          return (secrets[key] ?? null) as T;
        case "secret_set":
          secrets[key] = String(args.value);
          save();
          return null as T;
        case "secret_delete":
          delete secrets[key];
          save();
          return null as T;
        default:
          return ((await commands[command]?.(args)) ?? null) as T;
      }
    },
    async invokeRaw<T>(): Promise<T> {
      return null as T;
    },
    async listen(event: string, fn: Listener) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(fn);
      return () => void set.delete(fn);
    },
  };
  const emit = (event: string, payload: unknown) => {
    for (const fn of [...(listeners.get(event) ?? [])]) fn(payload);
  };
  return { bridge, secrets, emit };
}
