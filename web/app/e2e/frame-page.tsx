// Test page for the browser tests of the window frame (frame.e2e.mjs) and the signed-in frame
// (app/root/e2e/app.e2e.mjs): the real boot of a window, with a stand-in for the desktop
// in the page (its secrets in session storage), the local service for the network, one extra
// page that always fails to render, one that lists the devices store's computers, and one over
// the time store.

import "../../core/theme/tokens.css";
import "../../core/theme/base.css";
import { CommandError, type Bridge } from "../../core/bridge";
import { E2E_INFO, standInDesktop } from "../../e2e/desktop-standin";
import type { AppInfo } from "../../core/host/types";
import { useDevices, useDevicesStore, presenceOf, presenceText } from "../../conversation/devices";
import { useTranslations } from "../../core/i18n/provider";
import { ROUTES, type RouteRecord } from "../router/routes";
import { bootWindow } from "../start/boot-window";
import { TimeProbe } from "../../time/e2e/TimeProbe";

interface DesktopConfig {
  apiUrl: string;
  edgeUrl?: string;
  /** When set, app_info fails with this text. */
  appInfoError?: string;
  /** Whether the desktop has a tray (the main window then feeds it the next meeting). */
  tray?: boolean;
  /** Whether the helper ships with the desktop (which then offers the coding bridge). */
  nodeBundled?: boolean;
  /** The self-hosted server chosen, when one is. */
  server?: AppInfo["server"];
  /** What computer_state and pair_status answer, as the desktop has them from the helper. */
  computerState?: unknown;
  pairStatus?: unknown;
  /** What factory_bridge answers from the start (a test may also set it later). */
  bridge?: { url: string; token: string } | null;
  /** What update_check answers: the update found, or none. */
  updateCheck?: { version: string } | null;
}

interface StandIn {
  emit(event: string, payload: unknown): void;
  /** What factory_bridge answers, as the desktop has it from the helper (the test sets it). */
  bridge: { url: string; token: string } | null;
  /** The page's clock at each factory_bridge call. */
  bridgeAsks: number[];
  /** The computer's keyring for coding agents' keys, as the desktop keeps it. */
  codingKeys: Record<string, string>;
  /** Files the page saved through the desktop's save dialog, their bytes read as UTF-8 with any BOM kept. */
  saved: { name: string; path: string; text: string }[];
  calls: { command: string; args: Record<string, unknown> }[];
  secrets: Record<string, string>;
}

declare global {
  interface Window {
    __e2eConfig?: DesktopConfig;
    __e2eDesktop?: StandIn;
  }
}

const config: DesktopConfig = window.__e2eConfig ?? { apiUrl: "http://127.0.0.1:9" };
const calls: StandIn["calls"] = [];

// Secrets live in session storage, so a signed-in window stays signed in across reloads.
// As the real desktop: the server can be switched, and may be a self-hosted one; with the helper
// bundled it hands out the coding bridge the test gives it.
const desktop = standInDesktop(
  {
    ...E2E_INFO,
    apiUrl: config.apiUrl,
    edgeUrl: config.edgeUrl ?? config.apiUrl,
    updatesConfigured: true,
    tray: config.tray === true,
    server: config.server ?? null,
    serverSwitch: true,
    nodeBundled: config.nodeBundled === true,
  },
  {
    factory_bridge: () => {
      standIn.bridgeAsks.push(Date.now());
      return standIn.bridge;
    },
    save_file_target: ({ name }) => `/home/e2e/Downloads/${String(name)}`,
    computer_state: () => config.computerState ?? null,
    // As the desktop on a system without the coding agents' local sign-in answers.
    local_login: () => {
      throw new CommandError("local_login", "Connecting automatically works on macOS for now. Paste a token or use the code option instead.");
    },
    pair_status: () => config.pairStatus ?? { state: "idle" },
    update_check: () => config.updateCheck ?? null,
    coding_keys: () => Object.fromEntries(Object.keys(standIn.codingKeys).map((agent) => [agent, { set: true }])),
    coding_key_set: (args: Record<string, unknown>) => {
      standIn.codingKeys[String(args.agent)] = String(args.key);
      return null;
    },
    coding_key_clear: (args: Record<string, unknown>) => {
      delete standIn.codingKeys[String(args.agent)];
      return null;
    },
    // The agent answers through its own sign-in, or its key; a key starting "sk-bad" is refused.
    coding_key_check: (args: Record<string, unknown>) => {
      const key = standIn.codingKeys[String(args.agent)];
      const ok = !key?.startsWith("sk-bad");
      return { ok, ms: 640, message: ok ? null : "The key was refused." };
    },
  },
);

const bridge: Bridge = {
  async invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    calls.push({ command, args });
    if (command === "app_info" && config.appInfoError !== undefined) throw new CommandError(command, config.appInfoError);
    return desktop.bridge.invoke<T>(command, args);
  },
  async invokeRaw<T>(command: string, bytes: Uint8Array | ArrayBuffer | Blob, headers: Record<string, string> = {}): Promise<T> {
    calls.push({ command, args: {} });
    if (command === "save_file") {
      const path = decodeURIComponent(headers["x-save-path"] ?? "");
      const buffer = await new Blob([bytes as BlobPart]).arrayBuffer();
      standIn.saved.push({ name: path.split("/").pop() ?? "", path, text: new TextDecoder("utf-8", { ignoreBOM: true }).decode(buffer) });
    }
    return null as T;
  },
  listen: (event, fn) => desktop.bridge.listen(event, fn),
};

const standIn: StandIn = { calls, emit: desktop.emit, secrets: desktop.secrets, bridge: config.bridge ?? null, bridgeAsks: [], codingKeys: {}, saved: [] };
window.__e2eDesktop = standIn;

/** The user's computers with their presence, as the devices store has them. */
function DevicesProbe() {
  const store = useDevicesStore();
  const state = useDevices();
  const t = useTranslations("app.presence");
  return (
    <ul data-page="e2e-devices" data-source={state.source ?? ""}>
      {(state.computers ?? []).map((c) => (
        <li key={c.id} data-computer={c.id} data-online={String(store.online(c.id) === true)}>
          {c.name}: {presenceText(t, presenceOf({ online: store.online(c.id) === true, working: c.working, lastSeen: store.lastSeen(c.id) }))}
        </li>
      ))}
    </ul>
  );
}

function Broken(): never {
  throw new Error("Render failed with Authorization: Bearer abcdefghijklmnopqrstuvwxyz0123");
}

const routes: RouteRecord[] = [...ROUTES];
// Before the catch-all "not found" route.
routes.splice(routes.length - 1, 0, { path: "/app/broken", element: Broken }, { path: "/app/e2e-devices", element: DevicesProbe }, { path: "/app/e2e-time", element: TimeProbe });

bootWindow({ desktop: true, bridge, fetch: (input, init) => window.fetch(input, init), routes });
