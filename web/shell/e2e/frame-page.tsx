// Test page for the browser test of the window frame (frame.e2e.mjs): the real boot of a
// window, with a stand-in for the desktop in the page, the local service for the network, and
// one extra page that always fails to render.

import "../theme/tokens.css";
import "../theme/base.css";
import { CommandError, type Bridge, type Listener } from "../bridge";
import type { AppInfo } from "../host/types";
import { ROUTES, type RouteRecord } from "../router/routes";
import { bootWindow } from "../start/boot-window";

interface DesktopConfig {
  apiUrl: string;
  /** When set, app_info fails with this text. */
  appInfoError?: string;
}

interface StandIn {
  emit(event: string, payload: unknown): void;
  calls: { command: string; args: Record<string, unknown> }[];
}

declare global {
  interface Window {
    __e2eConfig?: DesktopConfig;
    __e2eDesktop?: StandIn;
  }
}

const config: DesktopConfig = window.__e2eConfig ?? { apiUrl: "http://127.0.0.1:9" };
const listeners = new Map<string, Set<Listener>>();
const calls: StandIn["calls"] = [];

const info: AppInfo = {
  version: "0.0.0-e2e",
  env: "local",
  apiUrl: config.apiUrl,
  edgeUrl: config.apiUrl,
  webUrl: "https://quarn.test",
  server: null,
  serverSwitch: false,
  os: "linux",
  deviceName: "e2e",
  tray: false,
  updatesConfigured: true,
  nodeBundled: false,
  nativeApproval: false,
  logDir: "/tmp",
};

const bridge: Bridge = {
  async invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    calls.push({ command, args });
    if (command === "app_info") {
      if (config.appInfoError !== undefined) throw new CommandError(command, config.appInfoError);
      return info as T;
    }
    return null as T;
  },
  async invokeRaw<T>(command: string): Promise<T> {
    calls.push({ command, args: {} });
    return null as T;
  },
  async listen(event: string, fn: Listener) {
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    set.add(fn);
    return () => void set.delete(fn);
  },
};

window.__e2eDesktop = {
  calls,
  emit(event, payload) {
    for (const fn of [...(listeners.get(event) ?? [])]) fn(payload);
  },
};

function Broken(): never {
  throw new Error("Render failed with Authorization: Bearer abcdefghijklmnopqrstuvwxyz0123");
}

const routes: RouteRecord[] = [...ROUTES];
// Before the catch-all "not found" route.
routes.splice(routes.length - 1, 0, { path: "/app/broken", element: Broken });

bootWindow({ desktop: true, bridge, fetch: (input, init) => window.fetch(input, init), routes });
