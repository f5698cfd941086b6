// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import type { Bridge } from "./bridge";
import { isDark, MAIN_BOOT, startDesktopShell, windowBoot, windowKind } from "./boot";
import { currentHostOrNull } from "./host/current";
import { recordingBridge } from "./host/testing";
import type { AppInfo } from "./host/types";

describe("the window's kind and boot values", () => {
  it.each([
    ["", "main"],
    ["#quickask", "quickask"],
    ["#/approval", "approval"],
    ["#approvals", "main"],
  ])("hash %j is %s", (hash, kind) => expect(windowKind(hash)).toBe(kind));

  it.each([
    ["", MAIN_BOOT],
    ["?win=main&chat=c1", MAIN_BOOT],
    ["?win=win-1234567", MAIN_BOOT],
    ["?win=win-3", { label: "win-3", secondary: true, sidebar: null, path: "/app" }],
    ["?win=win-3&chat=c%201&helper=run_1%3Am&sb=1", { label: "win-3", secondary: true, sidebar: true, path: "/app?s=c+1&helper=run_1%3Am" }],
    [`?win=win-3&chat=${"c".repeat(200)}&helper=h&sb=0`, { label: "win-3", secondary: true, sidebar: false, path: "/app" }],
    [`?win=win-3&chat=c&helper=${"h".repeat(200)}`, { label: "win-3", secondary: true, sidebar: null, path: "/app?s=c" }],
  ])("query %j", (search, boot) => expect(windowBoot(search)).toEqual(boot));

  it.each([
    ["dark", false, true],
    ["light", true, false],
    [null, true, true],
    ["sepia", false, false],
  ])("stored theme %j with a dark system %s is dark: %s", (stored, system, dark) => expect(isDark(stored, system)).toBe(dark));
});

const INFO: AppInfo = {
  version: "1.2.3",
  env: "local",
  apiUrl: "http://127.0.0.1:1",
  edgeUrl: "http://127.0.0.1:2",
  webUrl: "http://127.0.0.1:1",
  server: null,
  serverSwitch: true,
  os: "linux",
  deviceName: "box",
  tray: false,
  updatesConfigured: true,
  nodeBundled: false,
  nativeApproval: false,
  logDir: "/tmp",
};

it("the desktop shell installs and publishes its host, listening to the desktop before it reports ready", async () => {
  const rec = recordingBridge();
  const listenedAtReady: number[] = [];
  const bridge: Bridge = {
    ...rec.bridge,
    invoke<T>(command: string, args?: Record<string, unknown>) {
      if (command === "window_ready") listenedAtReady.push(rec.listening("deep-link"), rec.listening("notice-open"), rec.listening("quick-ask"));
      return rec.bridge.invoke<T>(command, args);
    },
  };
  const host = startDesktopShell({ info: INFO, boot: MAIN_BOOT, bridge, fetch: () => Promise.reject(new Error("unused")) });
  expect(currentHostOrNull()).toBe(host);
  expect(window.__quarn?.host).toBe(host);
  expect(document.documentElement.dataset.hostKind).toBe("desktop");
  await new Promise((r) => setTimeout(r, 0));
  expect(rec.calls.map((c) => c.command)).toEqual(["window_ready"]);
  expect(listenedAtReady).toEqual([1, 1, 1]);

  // A deep link the desktop held until ready reaches the router whenever it registers.
  rec.emit("deep-link", "quarn://chat?session=c9");
  const paths: string[] = [];
  host.onDeepLink((p) => paths.push(p));
  expect(paths).toEqual(["/app?s=c9"]);
  host.dispose();
});
