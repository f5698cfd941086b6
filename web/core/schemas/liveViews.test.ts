import { describe, expect, it } from "vitest";
import {
  EMPTY_BROWSER_STATE,
  newerBrowserState,
  newerFrame,
  newerScreensState,
  parseBrowserFrame,
  parseBrowserState,
  parseScreensState,
  RemoteInputSchema,
  type BrowserFrame,
} from "./liveViews";

const tab = (id: string, extra: Record<string, unknown> = {}) => ({ id, title: "t", url: "https://example.com", active: false, loading: false, busy: false, openedBy: "agent", handoff: null, ...extra });
const pointer = { tab: "a", x: 10, y: 20, w: 100, h: 100, kind: "move", seq: 1, at: 1, source: "agent" };
const device = (deviceId: string, extra: Record<string, unknown> = {}) => ({
  deviceId,
  name: "Mac",
  os: "macos",
  online: true,
  canView: true,
  sessions: [],
  activity: null,
  ...extra,
});

describe("live browser state", () => {
  it("parses the empty state and a state with tabs", () => {
    expect(parseBrowserState(EMPTY_BROWSER_STATE)).toEqual(EMPTY_BROWSER_STATE);
    const s = parseBrowserState({ ...EMPTY_BROWSER_STATE, state: "ready", epoch: "e1", seq: 4, tabs: [tab("a", { active: true })], pointer });
    expect(s.tabs[0]?.active).toBe(true);
  });

  it("never shows a handed-off tab as busy", () => {
    const s = parseBrowserState({ ...EMPTY_BROWSER_STATE, tabs: [tab("a", { busy: true, handoff: { message: "Your turn", at: 5 } })] });
    expect(s.tabs[0]?.busy).toBe(false);
  });

  it.each([
    ["duplicate tab ids", { tabs: [tab("a"), tab("a")] }],
    ["two active tabs", { tabs: [tab("a", { active: true }), tab("b", { active: true })] }],
    ["33 tabs", { tabs: Array.from({ length: 33 }, (_, i) => tab(`t${i}`)) }],
    ["a pointer outside the view", { pointer: { ...pointer, x: 101 } }],
    ["a pointer with sequence 0", { pointer: { ...pointer, seq: 0 } }],
    ["a long epoch", { epoch: "e".repeat(65) }],
    ["another version", { version: 2 }],
  ])("throws on %s", (_name, patch) => {
    expect(() => parseBrowserState({ ...EMPTY_BROWSER_STATE, ...patch })).toThrow();
  });

  it("keeps the newer of two states within an epoch", () => {
    const a = { ...EMPTY_BROWSER_STATE, epoch: "e1", seq: 5 };
    expect(newerBrowserState(a, { ...a, seq: 4 })).toBe(a);
    const b = { ...a, seq: 6 };
    expect(newerBrowserState(a, b)).toBe(b);
    const restarted = { ...a, epoch: "e2", seq: 1 };
    expect(newerBrowserState(a, restarted)).toBe(restarted);
  });

  it("keeps the newer frame and checks frame data", () => {
    const f = (id: number, at: number): BrowserFrame => ({ tab: "a", id, w: 10, h: 10, at, data: "AAAA" });
    const a = f(5, 100);
    expect(newerFrame(a, f(4, 100))).toBe(a);
    expect(newerFrame(a, f(4, 101)).id).toBe(4); // a later picture wins even with a lower id
    expect(newerFrame(null, a)).toBe(a);
    expect(() => parseBrowserFrame({ ...a, data: "not base64!" })).toThrow();
    expect(() => parseBrowserFrame({ ...a, data: "A".repeat(2_000_001) })).toThrow();
  });
});

describe("live screens state", () => {
  it("drops an invalid computer entry but keeps the device", () => {
    const s = parseScreensState({ version: 1, seq: 1, devices: [device("d1", { computer: { takenOver: "yes" } }), device("d2", { computer: { takenOver: true, app: "Mail" } })] });
    expect(s.devices[0]?.computer).toBeUndefined();
    expect(s.devices[1]?.computer).toEqual({ takenOver: true, app: "Mail" });
  });

  it("refuses duplicate devices and keeps the higher sequence", () => {
    expect(() => parseScreensState({ version: 1, seq: 1, devices: [device("d"), device("d")] })).toThrow();
    const a = { version: 1 as const, seq: 3, devices: [] };
    expect(newerScreensState(a, { ...a, seq: 2 })).toBe(a);
    expect(newerScreensState(a, { ...a, seq: 3 })).not.toBe(a);
  });
});

describe("remote input", () => {
  it.each([
    [{ type: "click", fx: 0.5, fy: 1, button: "right" }, true],
    [{ type: "click", fx: 1.2, fy: 0 }, false],
    [{ type: "scroll", dy: -5000 }, true],
    [{ type: "scroll", dy: 5001 }, false],
    [{ type: "text", text: "" }, false],
    [{ type: "key", key: "Enter" }, true],
    [{ type: "navigate", action: "back" }, true],
    [{ type: "drag" }, false],
  ])("%j → %s", (input, ok) => {
    expect(RemoteInputSchema.safeParse(input).success).toBe(ok);
  });
});
