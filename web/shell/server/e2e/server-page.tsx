// Test page for the server switch's browser test (server.e2e.mjs): the real boot of the main
// window with a stand-in for the desktop that fetches discovery documents, and "restarts" on a
// chosen server by reloading with it as the current one (kept in session storage, as the desktop
// keeps it in its settings).

import "../../theme/tokens.css";
import "../../theme/base.css";
import type { Bridge } from "../../bridge";
import type { AppInfo, ServerChoice } from "../../host/types";
import { bootWindow } from "../../start/boot-window";

const page = window as unknown as { __e2eConfig?: { apiUrl: string }; __e2eDesktop?: { chosen: unknown[] } };
const cloudApi = page.__e2eConfig?.apiUrl ?? "http://127.0.0.1:9";
const SECRETS = "e2e.secrets";
const SERVER = "e2e.server";
const secrets: Record<string, string> = JSON.parse(sessionStorage.getItem(SECRETS) ?? "{}");
const server = JSON.parse(sessionStorage.getItem(SERVER) ?? "null") as ServerChoice | null;
const chosen: unknown[] = [];

const info: AppInfo = {
  version: "0.0.0-e2e",
  env: "local",
  apiUrl: server?.apiUrl ?? cloudApi,
  edgeUrl: server?.edgeUrl ?? cloudApi,
  webUrl: server?.webUrl ?? "https://quarn.test",
  server,
  serverSwitch: true,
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
        sessionStorage.setItem(SECRETS, JSON.stringify(secrets));
        return null as T;
      case "secret_delete":
        delete secrets[key];
        sessionStorage.setItem(SECRETS, JSON.stringify(secrets));
        return null as T;
      case "server_discover": {
        // The desktop does not follow redirects either; it reports them by their status.
        const res = await fetch(String(args.server) + "/.well-known/quarn.json", { redirect: "manual" });
        return { status: res.type === "opaqueredirect" ? 302 : res.status, body: await res.text() } as T;
      }
      case "server_choose":
        chosen.push(args.server);
        if (args.server) sessionStorage.setItem(SERVER, JSON.stringify(args.server));
        else sessionStorage.removeItem(SERVER);
        setTimeout(() => location.assign("/signin"), 50);
        return null as T;
      default:
        return null as T;
    }
  },
  async invokeRaw<T>(): Promise<T> {
    return null as T;
  },
  async listen() {
    return () => {};
  },
};

page.__e2eDesktop = { chosen };

bootWindow({ desktop: true, bridge, fetch: (input, init) => window.fetch(input, init) });
