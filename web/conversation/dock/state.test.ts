import { describe, expect, it } from "vitest";
import type { ToolCall } from "../chat-model/types";
import {
  EMPTY_DOCK,
  SNAPSHOT_MAX,
  browserToolStarted,
  chatChanged,
  close,
  openAtStart,
  pinTool,
  readDock,
  show,
  toggle,
  writeDock,
  type DockState,
  type Panel,
} from "./state";

const empty = (): DockState => ({ ...EMPTY_DOCK, panels: [], focusedCallId: null });
const call = (over: Partial<ToolCall>): ToolCall => ({
  id: "c1",
  name: "browser_type",
  args: null,
  preview: null,
  status: "done",
  startedAt: 1,
  endedAt: 2,
  textOffset: 0,
  ...over,
});
const panel = (over: Partial<Panel>): Panel => ({ id: "x", kind: "activity", title: "", pinned: false, sessionId: null, ...over });

describe("reading the stored panel", () => {
  it.each([
    [900, 760],
    [100, 340],
    [512.4, 512],
    ["wide", 440],
    [null, 440],
  ])("a stored width of %s reads as %s", (width, expected) => {
    expect(readDock(JSON.stringify({ v: 1, panels: [], width })).width).toBe(expected);
  });

  it("gives the defaults for unreadable text", () => {
    expect(readDock("{not json")).toMatchObject({ panels: [], open: false, width: 440, follow: true, activeId: null });
  });

  it("keeps pinned and browser panels, drops duplicates, and falls back to the first panel", () => {
    const stored = JSON.stringify({
      v: 1,
      panels: [
        panel({ id: "activity", kind: "activity" }),
        panel({ id: "browser", kind: "browser", sessionId: "s1" }),
        panel({ id: "tool:a", kind: "tool", pinned: true }),
        panel({ id: "tool:a", kind: "tool", pinned: true, title: "again" }),
        { id: "odd", kind: "hologram", pinned: true },
      ],
      activeId: "activity",
    });
    const record = readDock(stored);
    expect(record.panels.map((p) => p.id)).toEqual(["browser", "tool:a"]);
    expect(record.panels[0]!.pinned).toBe(false);
    expect(record.activeId).toBe("browser");
  });
});

describe("across a reload", () => {
  it("keeps a pinned tool panel but not an unpinned activity panel", () => {
    let s = show(empty(), "activity", { sessionId: "s1" });
    s = pinTool(s, call({ id: "c9", name: "web_search", args: { query: "lisbon hotels" } }), "s1");
    const again = readDock(writeDock(s));
    expect(again.panels.map((p) => p.id)).toEqual(["tool:c9"]);
    expect(again.panels[0]!.title).toBe("Searched the web “lisbon hotels”");
    expect(again.activeId).toBe("tool:c9");
  });

  it.each([
    [true, 1280, true, true],
    [true, 900, true, false],
    [false, 1280, true, false],
    [true, 1280, false, false],
  ])("open %s, window %s px, something pinned %s: opens at start %s", (open, width, pinned, expected) => {
    const record = { ...EMPTY_DOCK, open, panels: [panel({ id: "tool:a", kind: "tool", pinned })] };
    expect(openAtStart(record, width)).toBe(expected);
  });
});

describe("typed secrets never reach storage", () => {
  const SECRET = "Tr0ub4dor&3";
  const typed = [
    call({ name: "browser_type", args: { selector: "#password", text: "hunter2" }, preview: "hunter2", result: { text: 'typed "hunter2"', images: [] } }),
    call({ name: "browser_type", args: { selector: "#q", text: SECRET }, result: { json: { echo: SECRET }, images: [] } }),
    call({ name: "browser_type", args: { ref: "e4", text: "4111 1111 1111 1111" } }),
    call({ name: "browser_exec", args: { code: `type_text("${SECRET}")` }, preview: `type_text("${SECRET}")` }),
  ];
  it.each(typed.map((c) => [c.args?.selector ?? c.args?.code ?? c.args?.ref, c] as const))("pinning a type step (%s) stores only the masked text", (_what, c) => {
    const stored = writeDock(pinTool(empty(), c, "s1"));
    for (const secret of ["hunter2", SECRET, "4111 1111 1111 1111"]) expect(stored).not.toContain(secret);
    expect(stored).toMatch(/••••/);
  });

  it("leaves ordinary typed text alone", () => {
    const stored = writeDock(pinTool(empty(), call({ args: { selector: "#search", text: "cheap flights" } }), "s1"));
    expect(stored).toContain("cheap flights");
  });
});

describe("large snapshots", () => {
  it("keep only the last small image, then only ok and the start of the text", () => {
    const big = "A".repeat(70_000);
    const small = (n: number) => `${n}`.repeat(50_000);
    const withImages = call({ name: "browser_screenshot", result: { ok: true, images: [small(1), big, small(2)], text: "shot" } });
    const kept = JSON.parse(writeDock(pinTool(empty(), withImages, null))).panels[0].snapshot;
    expect(kept.result.images).toEqual([small(2)]);

    const longText = call({ name: "browser_snapshot", result: { ok: false, images: [], text: "t".repeat(SNAPSHOT_MAX + 10) } });
    const cut = JSON.parse(writeDock(pinTool(empty(), longText, null))).panels[0].snapshot;
    expect(cut.result).toEqual({ ok: false, images: [], text: "t".repeat(4_000) });
  });
});

describe("opening and closing", () => {
  it("a browser step opens the panel on wide windows only, and not when follow is off", () => {
    expect(browserToolStarted(empty(), "s1", true)).toMatchObject({ open: true, activeId: "browser" });
    const narrow = browserToolStarted(empty(), "s1", false);
    expect(narrow.open).toBe(false);
    expect(narrow.panels.map((p) => p.id)).toEqual(["browser"]);
    expect(browserToolStarted({ ...empty(), follow: false }, "s1", true).panels).toEqual([]);
  });

  it("closing makes the previous panel active and closes the panel with the last one", () => {
    let s = show(show(show(empty(), "activity"), "files"), "notes");
    s = close(s, "notes");
    expect(s.activeId).toBe("files");
    s = close(close(s, "files"), "activity");
    expect(s).toMatchObject({ open: false, panels: [], activeId: null });
  });

  it("opening from closed drops stale unpinned panels of no chat", () => {
    const s: DockState = { ...empty(), open: false, panels: [panel({ id: "activity" }), panel({ id: "files", kind: "files", sessionId: "s1" })] };
    const opened = toggle(s);
    expect(opened.open).toBe(true);
    expect(opened.panels.map((p) => p.id)).toEqual(["files"]);
    expect(toggle(opened).open).toBe(false);
  });

  it("the first chat drops other chats' browser panels; a later change drops the old chat's unpinned panels", () => {
    const s: DockState = {
      ...empty(),
      open: true,
      panels: [panel({ id: "browser", kind: "browser", sessionId: "s1" }), panel({ id: "tool:a", kind: "tool", pinned: true, sessionId: "s1" })],
    };
    expect(chatChanged(s, "s2", null, true, true).panels.map((p) => p.id)).toEqual(["tool:a"]);
    const reopened = chatChanged({ ...s, open: true }, "s1", null, true, true);
    expect(reopened.open).toBe(true);
    const later = chatChanged({ ...s, focusedCallId: "c1", panels: [...s.panels, panel({ id: "activity", sessionId: "s1" })] }, "s2", "s1", false, true);
    expect(later.panels.map((p) => p.id)).toEqual(["tool:a"]);
    expect(later.focusedCallId).toBeNull();
  });
});
