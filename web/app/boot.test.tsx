// @vitest-environment jsdom
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MAIN_BOOT, windowBoot, windowKind } from "./boot";
import type { Bridge } from "../core/bridge";
import { currentHostOrNull } from "../core/host/current";
import { fail, recordingBridge } from "../core/host/testing";
import type { AppInfo } from "../core/host/types";
import { bootWindow } from "./start/boot-window";
import { LOCALE_COOKIE } from "../core/i18n/storage";

// The signed-in frame needs an account; these tests are about the window around it.
vi.mock("./frame/layouts", async (original) => {
  const real = await original<typeof import("./frame/layouts")>();
  return { LAYOUTS: { ...real.LAYOUTS, app: ({ children }: { children?: unknown }) => children } };
});
// The chat page needs the signed-in application the layout above leaves out; a mark stands in.
vi.mock("../conversation/chat/Chat", () => ({ default: () => <section data-page="chat" /> }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("the window's kind and boot values", () => {
  it.each([
    ["", "main"],
    ["#quickask", "quickask"],
    ["#/approval", "approval"],
    ["#approval", "approval"],
    ["#approvals", "main"],
    ["#settings", "main"],
  ])("hash %j is %s", (hash, kind) => expect(windowKind(hash)).toBe(kind));

  it.each([
    ["", MAIN_BOOT],
    ["?win=main&chat=c1", MAIN_BOOT],
    ["?win=win-1234567", MAIN_BOOT],
    ["?win=win-3", { label: "win-3", secondary: true, sidebar: null, path: "/app" }],
    ["?win=win-3&chat=c1&helper=h1&sb=0", { label: "win-3", secondary: true, sidebar: false, path: "/app?s=c1&helper=h1" }],
    ["?win=win-3&chat=c%201&helper=run_1%3Am&sb=1", { label: "win-3", secondary: true, sidebar: true, path: "/app?s=c+1&helper=run_1%3Am" }],
    [`?win=win-3&chat=${"c".repeat(200)}&helper=h&sb=0`, { label: "win-3", secondary: true, sidebar: false, path: "/app" }],
    [`?win=win-3&chat=c&helper=${"h".repeat(200)}`, { label: "win-3", secondary: true, sidebar: null, path: "/app?s=c" }],
  ])("query %j", (search, boot) => expect(windowBoot(search)).toEqual(boot));
});

const INFO: AppInfo = {
  version: "1.2.3",
  env: "local",
  apiUrl: "http://127.0.0.1:1",
  edgeUrl: "http://127.0.0.1:2",
  webUrl: "http://127.0.0.1:1",
  server: null,
  serverSwitch: false,
  os: "linux",
  deviceName: "box",
  tray: false,
  updatesConfigured: true,
  nodeBundled: false,
  nativeApproval: false,
  logDir: "/tmp",
};

/** The service probe answers 404: the window goes straight through the offline gate. */
const reachable = async () => new Response("", { status: 404 });

// Up to 20 s: a lazily loaded page takes a while to import under a full parallel run.
// The first import of the chat page's modules takes seconds here, and far longer on a busy machine.
const PATIENCE_MS = 100_000;

async function until(check: () => boolean, what: string): Promise<void> {
  const end = Date.now() + PATIENCE_MS;
  while (Date.now() < end) {
    if (check()) return;
    await act(() => new Promise((r) => setTimeout(r, 10)));
  }
  throw new Error(`timed out waiting for ${what}: ${document.body.innerHTML.slice(0, 400)}`);
}

describe("booting a window", () => {
  let root: Root | null = null;

  beforeEach(() => {
    document.body.innerHTML = '<div id="root"></div>';
    window.scrollTo = () => {};
    localStorage.clear();
    // A language chosen by an earlier case is kept in a cookie too.
    document.cookie = `${LOCALE_COOKIE}=; path=/; max-age=0`;
  });
  afterEach(() => {
    act(() => root?.unmount());
    root = null;
  });

  const boot = (address: string, bridge: Bridge) => {
    history.replaceState(null, "", address);
    act(() => {
      root = bootWindow({ desktop: true, bridge, fetch: reachable });
    });
  };

  it("a chat window starts at its chat, with its label, after listening to the desktop", async () => {
    const rec = recordingBridge({ app_info: { ...INFO }, chat_windows: [] });
    const listening: string[] = [];
    const bridge: Bridge = {
      ...rec.bridge,
      invoke<T>(command: string, args?: Record<string, unknown>) {
        if (command === "window_ready")
          for (const e of ["deep-link", "notice-open", "quick-ask", "update-available"]) if (rec.listening(e)) listening.push(e);
        return rec.bridge.invoke<T>(command, args);
      },
    };
    boot("/index.html?win=win-3&chat=c1&helper=h1&sb=0&lang=de", bridge);
    expect(location.pathname + location.search).toBe("/app?s=c1&helper=h1");
    expect(document.documentElement.dataset.view).toBe("main");
    // "lang" became the stored choice.
    expect(localStorage.getItem("quarn:locale")).toBe("de");

    await until(() => document.querySelector('[data-page="chat"]') !== null, "the chat page");
    const host = currentHostOrNull();
    expect(host?.windows?.label).toBe("win-3");
    expect(window.__quarn?.host).toBe(host);
    expect(document.documentElement.dataset.hostKind).toBe("desktop");
    expect(rec.calls.filter((c) => c.command === "app_info")).toHaveLength(1);
    expect(rec.calls.some((c) => c.command === "window_ready")).toBe(true);
    expect(new Set(listening)).toEqual(new Set(["deep-link", "notice-open", "quick-ask", "update-available"]));

    // An update announced now reaches the notice; a deep link opens its page.
    act(() => rec.emit("update-available", "9.9.9"));
    // (in German, the language the window was opened in)
    await until(() => document.body.textContent!.includes("Quarn AI 9.9.9 ist bereit."), "the update notice");
    // (only the address is checked: this window never signed in, and every page a link names now
    // needs a session)
    act(() => rec.emit("deep-link", "quarn://connections"));
    await until(() => location.pathname === "/app/connections", "the connections address");
  }, PATIENCE_MS + 20_000);

  it.each([
    ["main", "/index.html", "boom", "Quarn AI could not start: boom"],
    ["quickask", "/index.html#quickask", "boom", "Quarn AI could not start: boom"],
    ["approval", "/index.html#approval", "", "Quarn AI could not start: The app could not start."],
  ])("a %s window whose app_info fails shows why", async (_kind, address, error, text) => {
    boot(address, recordingBridge({ app_info: fail(error) }).bridge);
    await until(() => document.querySelector(".start-failed") !== null, "the start failure");
    expect(document.querySelector(".start-failed")!.textContent).toBe(text);
  });

  it("the Quick Ask window shows its bar without waiting for app_info", async () => {
    const rec = recordingBridge({ app_info: () => new Promise(() => {}) });
    boot("/index.html#quickask", rec.bridge);
    await until(() => document.querySelector("[data-quickask] input") !== null, "the bar");
    expect(document.documentElement.dataset.view).toBe("quickask");
  });
});
