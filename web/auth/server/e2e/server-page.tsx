// Test page for the server switch's browser test (server.e2e.mjs): the real boot of the main
// window with a stand-in for the desktop that fetches discovery documents, and "restarts" on a
// chosen server by reloading with it as the current one (kept in session storage, as the desktop
// keeps it in its settings).

import "../../../core/theme/tokens.css";
import "../../../core/theme/base.css";
import { E2E_INFO, standInDesktop } from "../../../e2e/desktop-standin";
import type { ServerChoice } from "../../../core/host/types";
import { bootWindow } from "../../../app/start/boot-window";

const page = window as unknown as { __e2eConfig?: { apiUrl: string } };
const cloudApi = page.__e2eConfig?.apiUrl ?? E2E_INFO.apiUrl;
const SERVER = "e2e.server";
const server = JSON.parse(sessionStorage.getItem(SERVER) ?? "null") as ServerChoice | null;

const { bridge } = standInDesktop(
  {
    ...E2E_INFO,
    apiUrl: server?.apiUrl ?? cloudApi,
    edgeUrl: server?.edgeUrl ?? cloudApi,
    webUrl: server?.webUrl ?? E2E_INFO.webUrl,
    server,
    serverSwitch: true,
  },
  {
    server_discover: async (args) => {
      // The desktop does not follow redirects either; it reports them by their status.
      const res = await fetch(String(args.server) + "/.well-known/quarn.json", { redirect: "manual" });
      return { status: res.type === "opaqueredirect" ? 302 : res.status, body: await res.text() };
    },
    server_choose: (args) => {
      if (args.server) sessionStorage.setItem(SERVER, JSON.stringify(args.server));
      else sessionStorage.removeItem(SERVER);
      setTimeout(() => location.assign("/signin"), 50);
    },
  },
);

bootWindow({ desktop: true, bridge, fetch: (input, init) => window.fetch(input, init) });
