// @vitest-environment jsdom
// The device switch: each mode's way on and off, and what a refusal leaves behind.

import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Host } from "../../core/host";
import { testDom } from "../../test/dom";
import { NOTIFY_CHANGE_EVENT, NOTIFY_DEVICE_KEY, deviceSwitchOn, notifyMode, setupHint } from "./mode";
import { NotifySetupError, switchOff, switchOn, useNotifySetup, type NotifySetup, type PushClient } from "./setup";
import { createChatNotifier } from "./tracker";

const client = (patch: Partial<PushClient> = {}): PushClient => ({
  vapidPublicKey: async () => "BPkey",
  setPushToken: vi.fn(async () => ({})),
  clearPushToken: vi.fn(async () => ({})),
  ...patch,
});

const desktop = (patch: Partial<Host> = {}) => ({ kind: "desktop", notify: async () => {}, ...patch }) as unknown as Host;

let announced = 0;
const onChange = () => announced++;
beforeEach(() => {
  localStorage.clear();
  announced = 0;
  window.addEventListener(NOTIFY_CHANGE_EVENT, onChange);
});
afterEach(() => {
  window.removeEventListener(NOTIFY_CHANGE_EVENT, onChange);
  vi.unstubAllGlobals();
});

const dom = testDom();

const codeOf = (p: Promise<unknown>) => p.then(() => "ok", (e: unknown) => (e instanceof NotifySetupError ? e.code : String(e)));

describe("switching on", () => {
  it.each<[string, Host, string]>([
    ["local, granted", desktop(), "local"],
    ["local, permission refused", desktop({ notifyPermission: async () => "denied" }), "denied"],
    ["native, refused", desktop({ push: { enable: async () => "denied", disable: async () => {} } }), "denied"],
    ["native, failed", desktop({ push: { enable: async () => "failed", disable: async () => {} } }), "failed"],
    ["native, on", desktop({ push: { enable: async () => "ok", disable: async () => {} } }), "native"],
    ["no way to notify", { kind: "mobile" } as unknown as Host, "unavailable"],
  ])("%s", async (_name, host, outcome) => {
    const code = await codeOf(switchOn(host, client()));
    const stored = localStorage.getItem(NOTIFY_DEVICE_KEY);
    if (code === "ok") {
      expect(stored).toBe(outcome);
      expect(announced).toBe(1);
    } else {
      expect(code).toBe(outcome);
      expect(stored).toBeNull();
      expect(announced).toBe(0);
    }
  });

  it("web push: a refused permission asks nothing more of the service; no key means unavailable", async () => {
    const register = vi.fn();
    vi.stubGlobal("navigator", { ...navigator, serviceWorker: { register } });
    vi.stubGlobal("PushManager", function PushManager() {});
    const permission = vi.fn(async () => "denied");
    vi.stubGlobal("Notification", { requestPermission: permission, permission: "default" });
    const web = { kind: "web" } as unknown as Host;
    expect(notifyMode(web)).toBe("webpush");
    const c = client();
    expect(await codeOf(switchOn(web, c))).toBe("denied");
    expect(register).not.toHaveBeenCalled();
    permission.mockResolvedValue("granted");
    expect(await codeOf(switchOn(web, client({ vapidPublicKey: async () => null })))).toBe("unavailable");
    expect(localStorage.getItem(NOTIFY_DEVICE_KEY)).toBeNull();
  });
});

it("switching off clears the switch even when the service fails", async () => {
  localStorage.setItem(NOTIFY_DEVICE_KEY, "native");
  const disable = vi.fn(async () => {
    throw new Error("offline");
  });
  await expect(switchOff(desktop({ push: { enable: async () => "ok", disable } }), client())).rejects.toThrow("offline");
  expect(localStorage.getItem(NOTIFY_DEVICE_KEY)).toBeNull();
  expect(announced).toBe(1);
});

it("older data stored as \"1\" counts as on", () => {
  localStorage.setItem(NOTIFY_DEVICE_KEY, "1");
  expect(deviceSwitchOn("local")).toBe(true);
  localStorage.setItem(NOTIFY_DEVICE_KEY, "webpush");
  expect(deviceSwitchOn("local")).toBe(false);
});

it("the hook reports a refusal and stays off", async () => {
  let setup!: NotifySetup;
  function Probe({ host }: { host: Host }) {
    setup = useNotifySetup(host, client());
    return null;
  }
  dom.render(<Probe host={desktop({ notifyPermission: async () => "denied" })} />);
  let code = "";
  await act(async () => {
    code = await codeOf(setup.set(true));
  });
  expect(code).toBe("denied");
  expect(setup).toMatchObject({ mode: "local", on: false, busy: false });
  dom.render(<Probe host={desktop()} />);
  await act(async () => void (await setup.set(true)));
  expect(setup.on).toBe(true);
});

it.each([
  ["Mozilla/5.0 (iPhone; CPU iPhone OS 15_7 like Mac OS X)", false, "updateIos"],
  ["Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X)", false, "homeScreen"],
  ["Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X)", true, "updateIos"],
  ["Mozilla/5.0 (X11; Linux x86_64)", false, null],
])("setup hint for %s (installed %s)", (userAgent, installed, hint) => {
  expect(setupHint({ userAgent }, installed, false)).toBe(hint);
});

it("a device switched on locally moves over to the host's push once the notifier starts", async () => {
  localStorage.setItem(NOTIFY_DEVICE_KEY, "local");
  const enable = vi.fn(async () => "ok" as const);
  const notifier = createChatNotifier({ host: desktop({ push: { enable, disable: async () => {} } }), client: client(), inFront: () => false, prefs: { allowed: () => true } });
  await vi.waitFor(() => expect(localStorage.getItem(NOTIFY_DEVICE_KEY)).toBe("native"));
  expect(enable).toHaveBeenCalledOnce();
  notifier.dispose();
});
