// @vitest-environment jsdom
// Connecting this computer: the button's waiting on a manual clock, and the helpers that tell
// which computer is likely this one and what the local runner row shows.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Host } from "../../core/host/types";
import type { Computer } from "../../core/session/devices";
import en from "../../locales/en/app/connectComputer.json";
import settings from "../../locales/en/app/settings.json";
import { testDom } from "../../test/dom";
import { ConnectThisComputerButton, type ConnectHints } from "./ConnectThisComputerButton";
import { FullAccessRow, LocalRunnerRow } from "./ThisComputerRows";
import { browserOs, connectModes, likelyThisComputer, pollUntil, runnerView } from "./logic";

beforeEach(() => vi.useFakeTimers({ now: 1_000_000 }));
afterEach(() => vi.useRealTimers());
const dom = testDom({ messages: { app: { connectComputer: en, settings } } });

const webHost = { kind: "web", origin: () => "https://web.quarn.ai" } as unknown as Host;
const text = () => dom.container.textContent ?? "";
const has = (selector: string) => dom.container.querySelector(selector) !== null;

function button({ host = webHost, switched = false, connectAt = Infinity, hints }: { host?: Host; switched?: boolean; connectAt?: number; hints?: ConnectHints } = {}) {
  const start = Date.now();
  const onConnected = vi.fn();
  const isConnected = vi.fn(async () => Date.now() - start >= connectAt);
  const appSwitch = vi.fn(() => new Promise<boolean>((ok) => setTimeout(() => ok(switched), 2_500)));
  dom.render(<ConnectThisComputerButton host={host} isConnected={isConnected} onConnected={onConnected} hints={hints} appSwitch={appSwitch} />);
  dom.click("Connect this computer");
  return { onConnected, isConnected, appSwitch };
}

describe("ConnectThisComputerButton", () => {
  it("in a browser without the app: the install guide after 2.5 s and no waiting line left", async () => {
    const { appSwitch } = button();
    await dom.tick(0);
    expect(appSwitch).toHaveBeenCalledWith("ferolt://connect-computer");
    expect(text()).toContain("Opening the Quarn app on this computer…");
    await dom.tick(2_499);
    expect(has("[data-install-guide]")).toBe(false);
    await dom.tick(1);
    expect(has("[data-install-guide]")).toBe(true);
    expect(has("[data-connect-waiting]")).toBe(false);
  });

  it("a computer that comes online at 3 s ends the waiting through onConnected, polled every 1.5 s", async () => {
    const { onConnected, isConnected } = button({ switched: true, connectAt: 3_000 });
    await dom.tick(2_999);
    expect(onConnected).not.toHaveBeenCalled();
    expect(isConnected).toHaveBeenCalledTimes(2); // at 0 and 1.5 s
    await dom.tick(1);
    expect(onConnected).toHaveBeenCalledTimes(1);
    expect(has("[data-connect-waiting]")).toBe(false);
    expect(has("[data-install-guide]")).toBe(false);
    await dom.tick(130_000);
    expect(isConnected).toHaveBeenCalledTimes(3);
    expect(has("[data-connect-error]")).toBe(false);
  });

  it.each([
    ["nothing named", undefined, "The Quarn app didn't answer. Open it and try again."],
    ["the 10 s hint named one", "Studio Mac", null],
  ])("no computer in 120 s, %s", async (_, named, error) => {
    button({ switched: true, hints: { maybeThis: () => named ?? null } });
    await dom.tick(10_000);
    expect(has("[data-install-guide]")).toBe(true);
    if (named) expect(text()).toContain(`If this computer is ${named}, it is already connected.`);
    await dom.tick(109_999);
    expect(has("[data-connect-waiting]")).toBe(true);
    await dom.tick(1);
    expect(has("[data-connect-waiting]")).toBe(false);
    expect(dom.container.querySelector("[data-connect-error]")?.textContent ?? null).toBe(error);
  });

  it("on the desktop: asks the desktop to pair, shows its refusal, and says nothing on cancelled", async () => {
    for (const [failure, shown] of [
      ["This computer is already connected as Studio.", "This computer is already connected as Studio."],
      ["cancelled", null],
    ] as const) {
      const connectThisComputer = vi.fn(() => Promise.reject(new Error(failure)));
      button({ host: { ...webHost, kind: "desktop", connectThisComputer } as unknown as Host });
      await dom.tick(0);
      expect(connectThisComputer).toHaveBeenCalledTimes(1);
      expect(has("[data-connect-waiting]")).toBe(false);
      expect(dom.container.querySelector("[data-connect-error]")?.textContent ?? null).toBe(shown);
      expect(has("[data-install-guide]")).toBe(false);
      dom.unmount();
    }
  });

  it("the check hint stops before any waiting", async () => {
    const { appSwitch, isConnected } = button({ hints: { check: () => ({ kind: "already", name: "Desk" }) } });
    await dom.tick(0);
    expect(text()).toContain("This computer is already connected as Desk.");
    expect(appSwitch).not.toHaveBeenCalled();
    expect(isConnected).not.toHaveBeenCalled();
  });
});

const pc = (id: string, os: string, online = true): Computer => ({ id, name: id, os, online });

describe("which computer is this one", () => {
  it.each<[string, Computer[], string, string | null]>([
    ["the only online Mac", [pc("Studio", "macOS 15"), pc("Box", "linux")], "mac", "Studio"],
    ["two online Macs name neither", [pc("Studio", "macOS 15"), pc("Air", "darwin 24")], "mac", null],
    ["an offline match is not it", [pc("Studio", "macOS 15", false)], "mac", null],
    ["any Linux family", [pc("Box", "Ubuntu 24.04")], "linux", "Box"],
    ["Windows", [pc("PC", "Windows 11"), pc("Studio", "macOS")], "windows", "PC"],
    ["an unknown browser system", [pc("Studio", "macOS 15")], "other", null],
  ])("%s", (_, rows, os, name) => {
    expect(likelyThisComputer(rows, os as never)).toBe(name);
  });

  it.each([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15", "mac"],
    ["Mozilla/5.0 (iPad; CPU OS 17_5 like Mac OS X)", "other"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "windows"],
    ["Mozilla/5.0 (X11; Linux x86_64)", "linux"],
    ["Mozilla/5.0 (Linux; Android 14)", "other"],
  ])("browserOs %s", (ua, os) => {
    expect(browserOs(ua)).toBe(os);
  });

  it.each([
    [{ kind: "web" }, { connect: true, codeOpen: false }],
    [{ kind: "mobile" }, { connect: false, codeOpen: true }],
    [{ kind: "desktop", connectThisComputer: async () => {} }, { connect: false, codeOpen: true }],
  ])("connectModes %o", (host, modes) => {
    expect(connectModes(host as never)).toEqual(modes);
  });
});

describe("pollUntil", () => {
  it("waits the interval after each run ends, counts a failure as not yet, and stops on true or stop()", async () => {
    const answers = ["fail", false, true];
    const step = vi.fn(async () => {
      const next = answers.shift() ?? false;
      if (next === "fail") throw new Error("offline");
      return next as boolean;
    });
    pollUntil(step, 1_500);
    await vi.advanceTimersByTimeAsync(1_499);
    expect(step).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(step).toHaveBeenCalledTimes(3);
    const other = vi.fn(async () => false);
    const stop = pollUntil(other, 1_500);
    stop();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(other).toHaveBeenCalledTimes(1);
  });
});

describe("the local runner row", () => {
  it.each<[unknown, string]>([
    [null, "unavailable"],
    [{ enabled: false, state: "running" }, "off"],
    [{ enabled: true, state: "running" }, "running"],
    [{ enabled: true, state: "paused" }, "preparing"],
  ])("%o shows %s", (status, state) => {
    expect(runnerView(status).state).toBe(state);
  });

  it("reads the status at once and every 4 s; paused reads Getting ready…, a failed read unavailable", async () => {
    const answers: unknown[] = [{ enabled: true, state: "paused" }, "fail"];
    const status = vi.fn(async () => {
      const next = answers.shift();
      if (next === "fail") throw new Error("down");
      return next ?? { enabled: true, state: "running" };
    });
    dom.render(<LocalRunnerRow host={{ localRunner: { status, set: vi.fn(), setPreferred: vi.fn() } } as unknown as Host} />);
    await dom.tick(0);
    const line = () => dom.container.querySelector("[data-runner-state]")?.textContent;
    expect(line()).toBe("Getting ready…");
    await dom.tick(4_000);
    expect(line()).toBe("Start the Quarn AI helper on this computer to use this.");
    await dom.tick(4_000);
    expect(line()).toBe("Running on this computer.");
    expect(status).toHaveBeenCalledTimes(3);
  });
});

describe("the full access row", () => {
  const sw = () => dom.container.querySelector<HTMLButtonElement>('button[role=switch][aria-label="Full access to this computer"]')!;
  const hint = () => dom.container.querySelector("[data-full-access-hint]")?.textContent;

  it.each<[string, Error | null, { on: string; hint: string }]>([
    ["confirmed", null, { on: "true", hint: en.fullAccess.hintOn }],
    ["dismissed", new Error("cancelled"), { on: "false", hint: en.fullAccess.hintOff }],
    ["failed", new Error("The helper's config.json is not a JSON object."), { on: "false", hint: "The helper's config.json is not a JSON object." }],
  ])("%s: the switch waits for the desktop's answer, taking no second press meanwhile", async (_case, failure, after) => {
    let answer!: () => void;
    const set = vi.fn(() => new Promise<void>((ok, no) => (answer = () => (failure ? no(failure) : ok()))));
    dom.render(<FullAccessRow host={{ fullAccess: { get: async () => false, set } } as unknown as Host} />);
    await dom.tick(0);
    act(() => sw().click());
    expect(set).toHaveBeenCalledWith(true);
    expect([sw().getAttribute("aria-checked"), sw().disabled]).toEqual(["false", true]);
    await act(async () => answer());
    await dom.tick(0);
    expect({ on: sw().getAttribute("aria-checked"), hint: hint() }).toEqual(after);
    expect(sw().disabled).toBe(false);
  });
});
