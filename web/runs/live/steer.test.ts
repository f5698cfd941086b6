import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { RemoteInput } from "../../core/schemas/liveViews";
import {
  TextBatch,
  WheelBatch,
  activeScreens,
  browserTabPhase,
  inOrder,
  chatScreensLive,
  focusedDevices,
  isTap,
  keyToBrowserInput,
  keyToRemoteInput,
  navigableAddress,
  pointerFraction,
  pickScreen,
  pointerToBrowser,
  readBackoffMs,
  streamFreshness,
  type ScreenDevice,
} from "./steer";

describe("reading the view again", () => {
  it("waits 1, 2, 4, 8 s and then never more than 15 s", () => {
    expect([1, 2, 3, 4, 5, 6, 9].map(readBackoffMs)).toEqual([1_000, 2_000, 4_000, 8_000, 15_000, 15_000, 15_000]);
  });
});

describe("freshness on a manual clock", () => {
  it.each([
    ["connected", 1_000, 4_000, false, "fresh"],
    ["connected", 1_000, 4_001, false, "stale"],
    ["connected", 1_000, 60_000, true, "fresh"],
    ["reconnecting", 1_000, 1_000, false, "reconnecting"],
  ] as const)("%s, frame at %i, now %i, done %s → %s", (streamState, frameAt, now, done, want) => {
    expect(streamFreshness({ streamState, frameAt, now, done })).toBe(want);
  });

  it("a stale tile turns fresh when a new frame arrives", () => {
    let frameAt = 0;
    expect(streamFreshness({ streamState: "connected", frameAt, now: 5_000 })).toBe("stale");
    frameAt = 4_900;
    expect(streamFreshness({ streamState: "connected", frameAt, now: 5_000 })).toBe("fresh");
  });
});

const dev = (id: string, over: Partial<ScreenDevice> = {}): ScreenDevice => ({
  deviceId: id,
  name: id,
  os: "linux",
  online: true,
  canView: true,
  sessions: [],
  activity: null,
  ...over,
});
const closed = { open: false, focus: null, pager: false, page: null, expanded: null };

describe("watched and listed devices", () => {
  const devices = [...Array.from({ length: 10 }, (_, i) => dev(`d${i}`)), dev("off", { online: false }), dev("blind", { canView: false })];

  it("watches viewable devices, at most 8; only the focused one; only the page; none when closed", () => {
    expect(focusedDevices(devices, { ...closed, open: true })).toEqual(["d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7"]);
    expect(focusedDevices(devices, { ...closed, open: true, focus: "d:d9" })).toEqual(["d9"]);
    expect(focusedDevices(devices, { ...closed, open: true, pager: true, page: "d3" })).toEqual(["d3"]);
    expect(focusedDevices(devices, closed)).toEqual([]);
  });

  it("lists running first, then newest activity, then name; drops quiet ones unless pinned", () => {
    const list = [
      dev("quiet", { lastActivityAt: 0 }),
      dev("b", { name: "b", lastActivityAt: 9_000 }),
      dev("a", { name: "a", lastActivityAt: 9_000 }),
      dev("new", { lastActivityAt: 9_500 }),
      dev("run", { lastActivityAt: 1, activity: { sessionId: "s", callId: "c", tool: "t", kind: "computer", title: "x", state: "running", startedAt: 1 } }),
      dev("tab", { kind: "browser", lastActivityAt: 0 }),
      dev("pinned", { lastActivityAt: 0 }),
      dev("ended", { lastActivityAt: 0, activity: { sessionId: "s", callId: "c", tool: "t", kind: "computer", title: "x", state: "done", startedAt: 1, endedAt: 4_000 } }),
      dev("endedLong", { lastActivityAt: 0, activity: { sessionId: "s", callId: "c", tool: "t", kind: "computer", title: "x", state: "done", startedAt: 1, endedAt: 3_999 } }),
    ];
    const ids = activeScreens(list, { ...closed, expanded: "pinned" }, 10_000).map((d) => d.deviceId);
    expect(ids).toEqual(["run", "new", "a", "b", "ended", "pinned", "tab"]);
  });
});

describe("whether a chat has live screens", () => {
  const act = (sessionId: string, state: "running" | "done", endedAt?: number) => ({ sessionId, callId: "c", tool: "t", kind: "computer" as const, title: "x", state, startedAt: 1, ...(endedAt === undefined ? {} : { endedAt }) });
  it.each([
    ["a device working for this chat", [dev("d", { activity: act("s", "running") })], true],
    ["one working for another chat", [dev("d", { activity: act("other", "running") })], false],
    ["one that stopped for this chat a moment ago", [dev("d", { activity: act("s", "done", 4_000) })], true],
    ["one that stopped long ago", [dev("d", { activity: act("s", "done", 3_999) })], false],
    ["an idle device listed with this chat", [dev("d", { sessions: ["s"] })], false],
    ["a working device listed with this chat, its activity naming none", [dev("d", { sessions: ["s"], activity: act("", "running") })], true],
    ["devices online but idle", [dev("d"), dev("e", { kind: "browser" })], false],
  ] as const)("%s: %s", (_name, devices, want) => {
    expect(chatScreensLive(devices as unknown as ScreenDevice[], "s", 10_000)).toBe(want);
  });
});

describe("keys", () => {
  it.each([
    [{ key: "A", ctrlKey: true, shiftKey: true }, { type: "key", key: "Ctrl+Shift+a" }],
    [{ key: "c", metaKey: true, ctrlKey: true }, { type: "key", key: "Meta+Ctrl+c" }],
    [{ key: "Enter", ctrlKey: true }, { type: "key", key: "Ctrl+Enter" }],
    [{ key: "F5", ctrlKey: true }, null],
    [{ key: "a" }, { type: "text", text: "a" }],
    [{ key: "é" }, { type: "text", text: "é" }],
    [{ key: "Tab", shiftKey: true }, { type: "key", key: "Shift+Tab" }],
    [{ key: "ArrowLeft", shiftKey: true }, { type: "key", key: "ArrowLeft" }],
    [{ key: "Shift", shiftKey: true }, null],
    [{ key: "a", isComposing: true }, null],
    // The paste shortcut is left to the browser's paste event, which carries the text.
    [{ key: "v", ctrlKey: true }, null],
    [{ key: "V", metaKey: true, shiftKey: true }, null],
    [{ key: "Insert", shiftKey: true }, null],
    [{ key: "v", ctrlKey: true, altKey: true }, { type: "key", key: "Ctrl+v" }],
  ])("screen %j → %j", (e, want) => {
    expect(keyToRemoteInput(e)).toEqual(want);
  });

  it.each([
    [{ key: "Alt", altKey: true }, null],
    [{ key: "Control", ctrlKey: true }, null],
    [{ key: "a" }, { type: "text", text: "a" }],
    [{ key: "a", altKey: true }, { type: "key", key: "Alt+a" }],
    [{ key: "l", ctrlKey: true, metaKey: true, altKey: true }, { type: "key", key: "Control+Meta+Alt+l" }],
    [{ key: "Enter" }, { type: "key", key: "Enter" }],
    [{ key: "v", ctrlKey: true }, null],
  ])("browser tab %j → %j", (e, want) => {
    expect(keyToBrowserInput(e)).toEqual(want);
  });
});

describe("pointer", () => {
  const rect = { left: 100, top: 50, width: 300, height: 200 };

  it("clicks at fractions of the picture, nothing outside it", () => {
    expect(pointerFraction(200, 150, rect)).toEqual({ fx: 0.3333, fy: 0.5 });
    expect(pointerFraction(99, 150, rect)).toBeNull();
    expect(pointerFraction(200, 251, rect)).toBeNull();
  });

  it.each([
    [10, 0, 600, true],
    [11, 0, 100, false],
    [6, 8, 100, true],
    [0, 0, 601, false],
  ])("a touch moved %i,%i px over %i ms is a tap: %s", (dx, dy, ms, want) => {
    expect(isTap(dx, dy, ms)).toBe(want);
  });

  it("puts browser clicks in viewport pixels, kept inside", () => {
    expect(pointerToBrowser({ fx: 0.33333, fy: 1 }, { w: 1280, h: 800 })).toEqual({ x: 426.7, y: 800 });
    expect(pointerToBrowser({ fx: -0.5, fy: 2 }, { w: 100, h: 100 })).toEqual({ x: 0, y: 100 });
  });
});

describe("inputs in order", () => {
  it("posts each input after the last was answered, a slow or failed one included", async () => {
    const arrived: string[] = [];
    const answers: Array<() => void> = [];
    const settled: boolean[] = [];
    const send = inOrder(
      (input: string) =>
        new Promise<void>((ok, no) => {
          arrived.push(input);
          answers.push(input === "bad" ? () => no(new Error("refused")) : ok);
        }),
      (ok) => settled.push(ok),
    );
    send("key");
    send("bad");
    send("paste");
    await Promise.resolve();
    expect(arrived).toEqual(["key"]);
    for (let i = 0; i < 3; i++) {
      await vi.waitFor(() => expect(answers.length).toBe(i + 1));
      answers[i]!();
    }
    await vi.waitFor(() => expect(settled).toEqual([true, false, true]));
    expect(arrived).toEqual(["key", "bad", "paste"]);
  });
});

describe("batches on a manual clock", () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  it("sums wheel lines within 90 ms into one scroll of pixels, leaving zero axes out", () => {
    const sent: RemoteInput[] = [];
    const wheel = new WheelBatch((i) => sent.push(i));
    wheel.add(0, 3, 1);
    vi.advanceTimersByTime(50);
    wheel.add(0, 2, 1);
    vi.advanceTimersByTime(39);
    expect(sent).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(sent).toEqual([{ type: "scroll", dy: 80 }]);
    wheel.add(0, 100, 2);
    wheel.add(0, 100, 2);
    vi.advanceTimersByTime(90);
    expect(sent[1]).toEqual({ type: "scroll", dy: 5_000 });
    expect(sent[1]).not.toHaveProperty("dx");
  });

  it("gathers text for 140 ms after the last key and splits past 2,000 characters", () => {
    const sent: RemoteInput[] = [];
    const text = new TextBatch((i) => sent.push(i));
    text.add("h");
    vi.advanceTimersByTime(100);
    text.add("i");
    vi.advanceTimersByTime(139);
    expect(sent).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(sent).toEqual([{ type: "text", text: "hi" }]);
    text.add("x".repeat(2_001));
    expect(sent.slice(1).map((i) => (i.type === "text" ? i.text.length : 0))).toEqual([2_000, 1]);
  });
});

describe("the address bar", () => {
  it.each([
    ["example.com/a b", "https://example.com/a%20b"],
    ["http://example.com", "http://example.com/"],
    ["HTTPS://Example.com/x", "https://example.com/x"],
    ["localhost:8080/x", "https://localhost:8080/x"],
    ["javascript:alert(1)", null],
    ["file:///etc/passwd", null],
    ["data:text/html,hi", null],
    ["   ", null],
  ])("%s → %s", (text, want) => {
    expect(navigableAddress(text)).toBe(want);
  });
});

describe("tab phase", () => {
  it.each([
    [{ closed: true, handoff: {} }, true, "closed"],
    [{ handoff: {}, busy: true }, true, "waiting"],
    [{ busy: true }, false, "working"],
    [{ loading: true }, true, "working"],
    [{ loading: true }, false, "finished"],
    [{}, true, "idle"],
  ])("%j streaming %s → %s", (tab, streaming, want) => {
    expect(browserTabPhase(tab, streaming)).toBe(want);
  });
});

describe("the device of a tool call", () => {
  const act = (callId: string, sessionId = "s1") => ({ sessionId, callId, tool: "computer_use", kind: "computer" as const, title: "x", state: "running" as const, startedAt: 1 });
  const devices = [
    dev("a", { name: "Studio", activity: act("c1") }),
    dev("b", { name: "Laptop" }),
    dev("c", { name: "laptop", activity: act("c9", "s2") }),
    dev("d", { name: "Den" }),
  ];
  it.each([
    [{ deviceId: "d", callId: "c1" }, "d"],
    [{ deviceId: "gone", callId: "c1" }, "a"],
    [{ name: "STUDIO" }, "a"],
    [{ name: "laptop" }, "c"],
    [{ name: "nowhere", sessionId: "s1" }, "a"],
    [{ name: "nowhere", defaultDeviceId: "d" }, "d"],
    [{ sessionId: "s3", defaultDeviceId: "b" }, "b"],
    [{ sessionId: "s3" }, null],
  ])("%j → %s", (ask, want) => {
    expect(pickScreen(devices, ask)?.deviceId ?? null).toBe(want);
  });
});
