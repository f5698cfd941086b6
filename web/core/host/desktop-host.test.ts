// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { DesktopHost, MAX_PICKED_BYTES, MAX_SAVED_BYTES } from "./desktop-host";
import { fail, recordingBridge, type Answer } from "./testing";
import type { AppInfo } from "./types";

const INFO: AppInfo = {
  version: "26.1203.1006",
  env: "production",
  apiUrl: "https://api.quarn.test",
  edgeUrl: "https://edge.quarn.test",
  webUrl: "https://quarn.test",
  server: null,
  serverSwitch: true,
  os: "macos",
  deviceName: "Study PC",
  tray: true,
  updatesConfigured: true,
  nodeBundled: true,
  nativeApproval: true,
  logDir: "/tmp/log",
};

function setup(answers: Record<string, Answer> = {}, info: Partial<AppInfo> = {}) {
  const rec = recordingBridge(answers);
  const host = new DesktopHost({ info: { ...INFO, ...info }, bridge: rec.bridge });
  return { host, ...rec };
}

const settle = () => new Promise((r) => setTimeout(r, 0));
const SERVER = { origin: "https://s.example", apiUrl: "https://s.example/api", edgeUrl: "wss://s.example/edge", webUrl: "https://s.example" };

type Row = [
  label: string,
  answers: Record<string, Answer>,
  run: (h: DesktopHost) => unknown,
  calls: [string, Record<string, unknown>][],
  result: unknown,
];

// Every member of the host, the commands it sends (in order, with their exact arguments) and
// what it makes of the answer.
const TABLE: Row[] = [
  ["windows.open", {}, (h) => h.windows.open("c1"), [["open_chat_window", { chatId: "c1", helper: null }]], undefined],
  ["windows.open with helper", { open_chat_window: "win-2" }, (h) => h.windows.open("c1", "h1"), [["open_chat_window", { chatId: "c1", helper: "h1" }]], undefined],
  ["windows.setChat", { window_set_chat: "win-3" }, (h) => h.windows.setChat("c1", null, "Trip"), [["window_set_chat", { chatId: "c1", helper: null, title: "Trip" }]], "win-3"],
  ["windows.setChat, nothing else shows it", {}, (h) => h.windows.setChat("c1", "h", null), [["window_set_chat", { chatId: "c1", helper: "h", title: null }]], null],
  ["windows.setSidebar absorbs failures", { window_set_sidebar: fail("no") }, (h) => h.windows.setSidebar(false), [["window_set_sidebar", { open: false }]], undefined],
  ["reopenAtLaunch.get false", { windows_reopen: false }, (h) => h.windows.reopenAtLaunch.get(), [["windows_reopen", { on: null }]], false],
  ["reopenAtLaunch.get null", {}, (h) => h.windows.reopenAtLaunch.get(), [["windows_reopen", { on: null }]], true],
  ["reopenAtLaunch.get failure", { windows_reopen: fail("x") }, (h) => h.windows.reopenAtLaunch.get(), [["windows_reopen", { on: null }]], true],
  ["reopenAtLaunch.set", { windows_reopen: true }, (h) => h.windows.reopenAtLaunch.set(false), [["windows_reopen", { on: false }]], undefined],
  [
    "server.discover",
    { server_discover: { status: 200, body: '{"service":"quarn"}' } },
    async (h) => {
      const r = await h.server!.discover("https://s.example/.well-known/quarn.json", { redirect: "manual" });
      return [r.status, r.url, await r.text()];
    },
    [["server_discover", { server: "https://s.example" }]],
    [200, "https://s.example/.well-known/quarn.json", '{"service":"quarn"}'],
  ],
  ["server.choose", { server_choose: "ignored" }, (h) => h.server!.choose(SERVER), [["server_choose", { server: SERVER }]], undefined],
  ["server.choose built-in", {}, (h) => h.server!.choose(null), [["server_choose", { server: null }]], undefined],
  ["secrets().get", { secret_get: "k1" }, (h) => h.secrets().get("ambrel.deviceKey"), [["secret_get", { key: "ambrel.ambrel.deviceKey" }]], "k1"],
  [
    "secrets().set of the tokens",
    {},
    (h) => h.secrets().set("ambrel.tokens", "t"),
    [["secret_set", { key: "ambrel.ambrel.tokens", value: "t" }], ["session_state", { signedIn: true }]],
    undefined,
  ],
  [
    "secrets().delete of the tokens",
    {},
    (h) => h.secrets().delete("ambrel.tokens"),
    [["secret_delete", { key: "ambrel.ambrel.tokens" }], ["session_state", { signedIn: false }]],
    undefined,
  ],
  ["openExternal", {}, (h) => h.openExternal("https://x.test/"), [["open_external", { url: "https://x.test/" }]], undefined],
  ["connectThisComputer", { computer_state: { paired: false } }, (h) => h.connectThisComputer(), [["computer_state", {}], ["pair_start", {}]], undefined],
  ["connectThisComputer, state unreadable", { computer_state: fail("x") }, (h) => h.connectThisComputer(), [["computer_state", {}], ["pair_start", {}]], undefined],
  [
    "connectThisComputer, already paired",
    { computer_state: { paired: true, name: "Desk" } },
    (h) => h.connectThisComputer().catch((e: Error) => e.message),
    [["computer_state", {}]],
    "This computer is already connected as Desk.",
  ],
  [
    "connectThisComputer, already paired, no name",
    { computer_state: { paired: true, name: null } },
    (h) => h.connectThisComputer().catch((e: Error) => e.message),
    [["computer_state", {}]],
    "This computer is already connected as Study PC.",
  ],
  ["removeThisComputer", { remove_computer: "devices.signOutPartial" }, (h) => h.removeThisComputer(), [["remove_computer", {}]], "devices.signOutPartial"],
  [
    "localNode",
    { computer_state: { paired: true, nodeId: "n1", name: "" } },
    (h) => h.localNode(),
    [["computer_state", {}]],
    { nodeId: "n1", name: "Study PC", os: "macos" },
  ],
  ["localNode, not paired", { computer_state: { paired: false, nodeId: "n1" } }, (h) => h.localNode(), [["computer_state", {}]], null],
  ["localNode, failure", { computer_state: fail("x") }, (h) => h.localNode(), [["computer_state", {}]], null],
  ["showPairCode", {}, (h) => h.showPairCode(), [], undefined],
  ["updater.check", { update_check: { version: "27.1", notes: "n" } }, (h) => h.updater!.check(), [["update_check", {}]], { version: "27.1" }],
  ["updater.check, up to date", {}, (h) => h.updater!.check(), [["update_check", {}]], null],
  ["updater.install", {}, (h) => h.updater!.install(), [["update_install", {}]], undefined],
  ["safari.enabled", { computer_state: { reachable: true, browsers: ["safari"] } }, (h) => h.safari!.enabled(), [["computer_state", {}]], true],
  ["safari.enabled, unreachable", { computer_state: { reachable: false, browsers: ["safari"] } }, (h) => h.safari!.enabled(), [["computer_state", {}]], null],
  ["safari.set", {}, (h) => h.safari!.set(true), [["computer_set_browser", { browser: "safari", on: true }]], undefined],
  ["safari.requestAccess", {}, (h) => h.safari!.requestAccess!(), [["computer_request_access", { pane: "automation" }]], undefined],
  ["quarnChrome.enabled", { computer_state: { reachable: true, browsers: ["safari"] } }, (h) => h.quarnChrome!.enabled(), [["computer_state", {}]], false],
  ["quarnChrome.set", {}, (h) => h.quarnChrome!.set(false), [["computer_set_browser", { browser: "quarn-chrome", on: false }]], undefined],
  ["fullAccess.get", { computer_full_access_get: true }, (h) => h.fullAccess!.get(), [["computer_full_access_get", {}]], true],
  ["fullAccess.get, failure", { computer_full_access_get: fail("x") }, (h) => h.fullAccess!.get(), [["computer_full_access_get", {}]], false],
  ["fullAccess.set", {}, (h) => h.fullAccess!.set(true), [["computer_full_access_set", { on: true }]], undefined],
  ["codingKeys.list", { coding_keys: { codex: { set: true } } }, (h) => h.codingKeys!.list(), [["coding_keys", {}]], { codex: { set: true } }],
  ["codingKeys.list, null", {}, (h) => h.codingKeys!.list(), [["coding_keys", {}]], {}],
  ["codingKeys.list, failure", { coding_keys: fail("x") }, (h) => h.codingKeys!.list(), [["coding_keys", {}]], {}],
  ["codingKeys.set", {}, (h) => h.codingKeys!.set("codex", "sk"), [["coding_key_set", { agent: "codex", key: "sk" }]], undefined],
  ["codingKeys.clear", {}, (h) => h.codingKeys!.clear("codex"), [["coding_key_clear", { agent: "codex" }]], undefined],
  ["codingKeys.check", { coding_key_check: { ok: true } }, (h) => h.codingKeys!.check("codex"), [["coding_key_check", { agent: "codex" }]], { ok: true }],
  [
    "codingKeys.check passes failures on",
    { coding_key_check: fail("Update the Quarn AI app to add API keys.") },
    (h) => h.codingKeys!.check("codex").catch(String),
    [["coding_key_check", { agent: "codex" }]],
    "Update the Quarn AI app to add API keys.",
  ],
  ["pickFolder", { computer_add_folder: { path: "/home/a/p", enabled: true } }, (h) => h.pickFolder!(), [["computer_add_folder", {}]], "/home/a/p"],
  ["pickFolder, cancelled", {}, (h) => h.pickFolder!(), [["computer_add_folder", {}]], null],
  [
    "factoryBridge",
    { factory_bridge: { url: "http://127.0.0.1:9/", token: "t" } },
    (h) => h.factoryBridge!(),
    [["factory_bridge", { origin: location.origin }]],
    { url: "http://127.0.0.1:9/", token: "t" },
  ],
  ["factoryBridge, failure", { factory_bridge: fail("x") }, (h) => h.factoryBridge!(), [["factory_bridge", { origin: location.origin }]], null],
  ["localRunner.status", { runner_status: { enabled: true } }, (h) => h.localRunner!.status(), [["runner_status", {}]], { enabled: true }],
  ["localRunner.status, failure", { runner_status: fail("x") }, (h) => h.localRunner!.status(), [["runner_status", {}]], null],
  ["localRunner.set", {}, (h) => h.localRunner!.set(true), [["runner_set", { on: true }]], undefined],
  ["localRunner.setPreferred", {}, (h) => h.localRunner!.setPreferred(false), [["runner_set_preferred", { preferred: false }]], undefined],
  ["localLogin", { local_login: { token: "t", auth_json: "{}" } }, (h) => h.localLogin("codex"), [["local_login", { which: "codex" }]], { token: "t", authJson: "{}" }],
  ["localLogin, token only", { local_login: { token: "t" } }, (h) => h.localLogin("claude"), [["local_login", { which: "claude" }]], { token: "t" }],
  [
    "pickFiles",
    {
      pick_files: [
        { path: "/a.txt", name: "a.txt", size: 2, mime: "text/plain" },
        { path: "/b.bin", name: "b.bin", size: 1, mime: "application/octet-stream" },
      ],
      read_picked: ({ path }) => (path === "/a.txt" ? new Uint8Array([104, 105]) : new Uint8Array([7])),
    },
    async (h) => Promise.all((await h.pickFiles()).map(async (f) => [f.name, f.type, f.size, f.path, f.blob.type, [...new Uint8Array(await f.blob.arrayBuffer())]])),
    [["pick_files", { accept: [], multiple: true }], ["read_picked", { path: "/a.txt" }], ["read_picked", { path: "/b.bin" }]],
    [
      ["a.txt", "text/plain", 2, "/a.txt", "text/plain", [104, 105]],
      ["b.bin", "application/octet-stream", 1, "/b.bin", "application/octet-stream", [7]],
    ],
  ],
  ["pickFiles, cancelled", { pick_files: [] }, (h) => h.pickFiles({ accept: [".pdf"], multiple: false }), [["pick_files", { accept: [".pdf"], multiple: false }]], []],
  ["saveFile, cancelled", {}, (h) => h.saveFile("a.txt", new Blob(["x"])), [["save_file_target", { name: "a.txt" }]], undefined],
  ["share falls back to the clipboard", {}, (h) => h.share({ title: "T", text: "hi", url: "https://x.test" }), [["copy_text", { text: "hi\nhttps://x.test" }]], undefined],
  ["share of a link only", {}, (h) => h.share({ title: "T", text: "", url: "https://x.test" }), [["copy_text", { text: "https://x.test" }]], undefined],
  ["approve", { native_approve: "deny" }, (h) => h.approve!({ title: "T" }), [["native_approve", { title: "T", body: null, rows: [] }]], "deny"],
  ["approve, prompt unavailable", { native_approve: "unavailable" }, (h) => h.approve!({ title: "T", body: "b", rows: [1] }), [["native_approve", { title: "T", body: "b", rows: [1] }]], "once"],
  ["approve, dismissed", {}, (h) => h.approve!({ title: "T" }), [["native_approve", { title: "T", body: null, rows: [] }]], null],
  ["notify with a chat path", {}, (h) => h.notify({ title: "T", path: "/app?s=c42" }), [["notify", { title: "T", body: null, chatId: "c42", path: "/app?s=c42" }]], undefined],
  ["notify without a path", {}, (h) => h.notify({ title: "T", body: "B" }), [["notify", { title: "T", body: "B", chatId: null }]], undefined],
  ["notify with a path but no chat", {}, (h) => h.notify({ title: "T", path: "/app/tasks" }), [["notify", { title: "T", body: null, chatId: null, path: "/app/tasks" }]], undefined],
  ["ready", { window_ready: fail("x") }, (h) => h.ready(), [["window_ready", {}]], undefined],
];

describe("DesktopHost members and their commands", () => {
  it.each(TABLE)("%s", async (_label, answers, run, calls, result) => {
    const { host, calls: seen } = setup(answers);
    expect(await run(host)).toEqual(result);
    await settle(); // let calls that are not awaited go out
    expect(seen.map((c) => [c.command, c.args])).toStrictEqual(calls);
  });

  it("sends a saved file raw with its path percent-encoded", async () => {
    const { host, calls } = setup({ save_file_target: "/home/a/My file?.txt" });
    const blob = new Blob(["hello"]);
    await host.saveFile("My file?.txt", blob);
    expect(calls.map((c) => c.command)).toEqual(["save_file_target", "save_file"]);
    expect(calls[1]!.args).toEqual({ bytes: blob, headers: { "x-save-path": "%2Fhome%2Fa%2FMy%20file%3F.txt" } });
  });

  it("describes itself from the application information", () => {
    const { host } = setup({}, { os: "linux", nativeApproval: false, updatesConfigured: false });
    expect(host.platform).toBe("linux");
    expect(host.kind).toBe("desktop");
    expect(host.caps).toEqual({
      files: true,
      camera: false,
      scan: false,
      dictate: false,
      haptics: false,
      push: false,
      share: true,
      nativeApproval: false,
      node: true,
      desktopChrome: true,
      updates: false,
      localCli: false,
    });
    expect(host.runtime).toEqual({ apiUrl: INFO.apiUrl, edgeUrl: INFO.edgeUrl, webUrl: INFO.webUrl });
    expect(host.device).toEqual({ name: "Study PC", platform: "linux" });
    expect(host.version).toBe("26.1203.1006");
    expect(host.origin()).toBe("https://quarn.test");
    expect(host.noticeClicks).toBe(true);
    expect(host.windows.label).toBe("main");
  });

  it.each([
    ["serverSwitch", { serverSwitch: false }, ["server"]],
    ["updatesConfigured", { updatesConfigured: false }, ["updater"]],
    ["nativeApproval", { nativeApproval: false }, ["approve"]],
    ["os", { os: "windows" }, ["safari"]],
    ["nodeBundled", { nodeBundled: false }, ["helper", "safari", "quarnChrome", "fullAccess", "codingKeys", "pickFolder", "factoryBridge", "localRunner"]],
  ] as [string, Partial<AppInfo>, string[]][])("leaves members out when %s says so", (_flag, info, absent) => {
    const full = setup().host as unknown as Record<string, unknown>;
    const host = setup({}, info).host as unknown as Record<string, unknown>;
    for (const name of absent) {
      expect(name in full).toBe(true);
      expect(name in host).toBe(false);
    }
    expect("fetch" in host).toBe(false);
  });

  it("reports its current server and keeps the server's secrets apart", async () => {
    const { host, calls } = setup({}, { server: SERVER });
    expect(host.server!.current).toEqual(SERVER);
    await host.secrets().set("ambrel.deviceKey", "k");
    expect(calls[0]!.args.key).toMatch(/^ambrel\.srv\.[0-9a-f]{32}\.ambrel\.deviceKey$/);
  });
});

describe("DesktopHost events", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it("queues in-app paths until the router listens, then hands each to every listener", () => {
    const { host, emit } = setup();
    emit("deep-link", "quarn://calendar");
    emit("notice-open", "/app?s=c1");
    emit("deep-link", "ferolt://w/abc");
    const first: string[] = [];
    host.onDeepLink((p) => first.push(p));
    expect(first).toEqual(["/app/calendar", "/app?s=c1", "/app/w/abc"]);

    const second: string[] = [];
    const off = host.onDeepLink((p) => second.push(p));
    emit("deep-link", "quarn://tasks");
    off();
    emit("deep-link", "quarn://devices");
    expect(first).toEqual(["/app/calendar", "/app?s=c1", "/app/w/abc", "/app/tasks", "/app/devices"]);
    expect(second).toEqual(["/app/tasks"]);
  });

  it("delivers only in-app notification paths", () => {
    const { host, emit } = setup();
    const got: string[] = [];
    host.onDeepLink((p) => got.push(p));
    for (const p of ["//evil.test/app", "/apps", "/app#top", "/app?s=c1", "/app", "/app/tasks", "https://x.test/app", 42, null])
      emit("notice-open", p);
    expect(got).toEqual(["/app#top", "/app?s=c1", "/app", "/app/tasks"]);
  });

  it("opens the connections page and tells the banner on a pairing link; ignores links it does not know", () => {
    const { host, emit } = setup();
    const got: string[] = [];
    const connect = vi.fn();
    window.addEventListener("quarn:connect-computer", connect);
    host.onDeepLink((p) => got.push(p));
    emit("deep-link", "https://quarn.test/app");
    emit("deep-link", "quarn://nowhere");
    emit("deep-link", "quarn://auth?exchange=x"); // no sign-in waiting
    emit("deep-link", "ferolt://connect-computer");
    window.removeEventListener("quarn:connect-computer", connect);
    expect(got).toEqual(["/app/connections"]);
    expect(connect).toHaveBeenCalledTimes(1);
  });

  it("hands a Quick Ask question to the chat page with a fresh nonce", () => {
    const { host, emit } = setup();
    const got: string[] = [];
    host.onDeepLink((p) => got.push(p));
    emit("quick-ask", { text: "x".repeat(5000) });
    emit("quick-ask", { text: "again?" });
    const [a, b] = got.map((p) => new URL(p, "https://h.test"));
    expect(a!.pathname).toBe("/app");
    expect(a!.searchParams.get("q")).toBe("x".repeat(4000));
    expect(a!.searchParams.get("send")).toBe("1");
    expect(b!.searchParams.get("q")).toBe("again?");
    expect(b!.searchParams.get("qn")).toMatch(/^[A-Za-z0-9_-]{32}$/);
    expect(b!.searchParams.get("qn")).not.toBe(a!.searchParams.get("qn"));
    expect(window.__feroltQuickAsk).toEqual({ nonce: b!.searchParams.get("qn") });
    expect(Object.isFrozen(window.__feroltQuickAsk)).toBe(true);
  });

  it("watches the chat windows once, however many listeners", async () => {
    const { host, emit, calls, listening } = setup({ chat_windows: [{ chat: "c1", label: "win-1" }] });
    const a: Map<string, string>[] = [];
    const b: Map<string, string>[] = [];
    host.windows.onChange((m) => a.push(new Map(m)));
    const offB = host.windows.onChange((m) => b.push(new Map(m)));
    expect(a).toEqual([new Map()]);
    expect(b).toEqual([new Map()]);
    await settle();
    expect(calls.filter((c) => c.command === "chat_windows")).toHaveLength(1);
    expect(listening("chat-windows")).toBe(1);
    expect(a.at(-1)).toEqual(new Map([["c1", "win-1"]]));

    offB();
    emit("chat-windows", [{ chat: "c2|h", label: "win-2" }, { chat: 3, label: "win-3" }, null, { chat: "c4" }]);
    expect(a.at(-1)).toEqual(new Map([["c2|h", "win-2"]]));
    emit("chat-windows", { not: "a list" });
    expect(a.at(-1)).toEqual(new Map());
    expect(b).toHaveLength(2);

    const late: Map<string, string>[] = [];
    host.windows.onChange((m) => late.push(new Map(m)));
    expect(late).toEqual([new Map()]);
  });

  it("passes the desktop's and the page's visibility on", () => {
    const { host, emit } = setup();
    const seen: boolean[] = [];
    const off = host.onVisibility((v) => seen.push(v));
    emit("visibility", false);
    emit("visibility", "yes");
    document.dispatchEvent(new Event("visibilitychange"));
    off();
    emit("visibility", true);
    document.dispatchEvent(new Event("visibilitychange"));
    expect(seen).toEqual([false, document.visibilityState === "visible"]);
  });

  it("tells of a ready update with its version, and stops even before the subscription completed", async () => {
    const rec = recordingBridge();
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const listen = rec.bridge.listen;
    rec.bridge.listen = async (event, fn) => {
      if (event === "update-available") await gate;
      return listen(event, fn);
    };
    const host = new DesktopHost({ info: INFO, bridge: rec.bridge });
    const early = vi.fn();
    host.updater!.onReady(early)();
    release();
    await settle();
    expect(rec.listening("update-available")).toBe(0);

    const got: string[] = [];
    host.updater!.onReady((v) => got.push(v));
    await settle();
    rec.emit("update-available", "27.0.1");
    rec.emit("update-available", { version: "27.0.2", notes: "" });
    rec.emit("update-available", null);
    expect(got).toEqual(["27.0.1", "27.0.2"]);
    expect(early).not.toHaveBeenCalled();
  });

  it("reports the window ready only once every event subscription made before is in place", async () => {
    const rec = recordingBridge();
    const pending: (() => void)[] = [];
    const listen = rec.bridge.listen;
    rec.bridge.listen = (event, fn) => new Promise((resolve) => pending.push(() => resolve(listen(event, fn))));
    const host = new DesktopHost({ info: INFO, bridge: rec.bridge });
    host.updater!.onReady(() => {});
    host.ready();
    await settle();
    expect(rec.calls).toEqual([]);
    expect(pending).toHaveLength(4);
    for (const go of pending.slice(0, 3)) go();
    await settle();
    expect(rec.calls).toEqual([]);
    pending[3]!();
    await settle();
    expect(rec.calls.map((c) => c.command)).toEqual(["window_ready"]);
    expect(["deep-link", "notice-open", "quick-ask", "update-available"].map(rec.listening)).toEqual([1, 1, 1, 1]);
  });

  it("ends every subscription it made on dispose", async () => {
    const { host, listening } = setup({ chat_windows: [] });
    host.windows.onChange(() => {});
    host.updater!.onReady(() => {});
    const vis = vi.fn();
    host.onVisibility(vis);
    await settle();
    const events = ["deep-link", "notice-open", "quick-ask", "chat-windows", "update-available", "visibility"];
    expect(events.map(listening)).toEqual([1, 1, 1, 1, 1, 1]);
    host.dispose();
    expect(events.map(listening)).toEqual([0, 0, 0, 0, 0, 0]);
    document.dispatchEvent(new Event("visibilitychange"));
    expect(vis).not.toHaveBeenCalled();
  });

  it("shows the pairing code through a window event", () => {
    const { host } = setup();
    const seen = vi.fn();
    window.addEventListener("quarn:show-pair-code", seen);
    host.showPairCode();
    window.removeEventListener("quarn:show-pair-code", seen);
    expect(seen).toHaveBeenCalledTimes(1);
  });
});

describe("DesktopHost sign-in through the system browser", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it("resolves with the auth link; a second start fails the first and waits itself", async () => {
    const { host, emit, calls } = setup();
    const first = host.authSession("https://quarn.test/signin?1");
    const second = host.authSession("https://quarn.test/signin?2");
    await expect(first).rejects.toThrow("Sign-in was started again.");
    emit("deep-link", "quarn://auth/other?exchange=x"); // not an auth link
    emit("deep-link", "quarn://auth/callback?exchange=abc");
    await expect(second).resolves.toBe("quarn://auth/callback?exchange=abc");
    expect(calls.map((c) => c.args)).toEqual([{ url: "https://quarn.test/signin?1" }, { url: "https://quarn.test/signin?2" }]);
  });

  it("gives up after ten minutes", async () => {
    vi.useFakeTimers();
    const { host, emit } = setup();
    const wait = host.authSession("https://quarn.test/signin");
    const outcome = wait.catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(599_999);
    emit("deep-link", "quarn://open");
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toBe("Sign-in timed out. Try again.");
    // A late link finds no one waiting.
    emit("deep-link", "quarn://auth?exchange=late");
  });

  it("fails with the opener's error and stops waiting", async () => {
    const { host, emit } = setup({ open_external: fail("That kind of link can't be opened from here.") });
    await expect(host.authSession("file:///etc/passwd")).rejects.toThrow("That kind of link can't be opened from here.");
    emit("deep-link", "quarn://auth?exchange=x");
  });
});

describe("DesktopHost size limits", () => {
  it("refuses a pick with a file over 64 MB before reading any file", async () => {
    const { host, calls } = setup({
      pick_files: [
        { path: "/small", name: "small.txt", size: 10, mime: "text/plain" },
        { path: "/edge", name: "edge.bin", size: MAX_PICKED_BYTES, mime: "" },
        { path: "/big", name: "big.mov", size: MAX_PICKED_BYTES + 1, mime: "video/quicktime" },
      ],
    });
    await expect(host.pickFiles()).rejects.toThrow("“big.mov” is larger than 64 MB.");
    expect(calls.map((c) => c.command)).toEqual(["pick_files"]);
  });

  it("refuses a save over 1 GB before asking for a target", async () => {
    const { host, calls } = setup({ save_file_target: "/x" });
    const huge = { size: MAX_SAVED_BYTES + 1 } as Blob;
    await expect(host.saveFile("big.zip", huge)).rejects.toThrow("That file is too large to save from here (limit 1 GB).");
    expect(calls).toEqual([]);
    const edge = { size: MAX_SAVED_BYTES } as Blob;
    await host.saveFile("edge.zip", edge);
    expect(calls.map((c) => c.command)).toEqual(["save_file_target", "save_file"]);
  });
});
