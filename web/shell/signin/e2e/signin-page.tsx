// Test page for the sign-in pages' browser test (signin.e2e.mjs): the real boot of the main
// window with a stand-in for the desktop that keeps its secrets in memory, records the addresses
// it is asked to open and sends the events the test gives it; the local service for the network.

import "../../theme/tokens.css";
import "../../theme/base.css";
import type { Bridge, Listener } from "../../bridge";
import type { AppInfo } from "../../host/types";
import { bootWindow } from "../../start/boot-window";

interface StandIn {
  emit(event: string, payload: unknown): void;
  opened: string[];
  secrets: Record<string, string>;
}

// What the test sets before any script, and what it drives the stand-in through.
const page = window as unknown as { __e2eConfig?: { apiUrl: string }; __e2eDesktop?: StandIn };
const apiUrl = page.__e2eConfig?.apiUrl ?? "http://127.0.0.1:9";
const listeners = new Map<string, Set<Listener>>();
// Kept across reloads of the page, as the keyring keeps them across starts of the program.
const SAVED = "e2e.secrets";
const secrets: Record<string, string> = JSON.parse(sessionStorage.getItem(SAVED) ?? "{}");
const opened: string[] = [];

const info: AppInfo = {
  version: "0.0.0-e2e",
  env: "local",
  apiUrl,
  edgeUrl: apiUrl,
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
        sessionStorage.setItem(SAVED, JSON.stringify(secrets));
        return null as T;
      case "secret_delete":
        delete secrets[key];
        sessionStorage.setItem(SAVED, JSON.stringify(secrets));
        return null as T;
      case "open_external":
        opened.push(String(args.url));
        return null as T;
      default:
        return null as T;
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

page.__e2eDesktop = {
  opened,
  secrets,
  emit(event, payload) {
    for (const fn of [...(listeners.get(event) ?? [])]) fn(payload);
  },
};

bootWindow({ desktop: true, bridge, fetch: (input, init) => window.fetch(input, init) });
