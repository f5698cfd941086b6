import { describe, expect, it } from "vitest";
import { watchAskOf } from "./watch";
import { mergeTabs } from "./view";

describe("what a step tells the live screens", () => {
  it("reads the device, the computer's name and the tab from the call", () => {
    expect(watchAskOf({ id: "x", callId: "call_1", args: { node: " Studio ", tab: "t1" } }, "computer")).toEqual({ kind: "computer", callId: "call_1", deviceId: null, name: "Studio", tab: "t1" });
    expect(watchAskOf({ id: "x", args: { device_id: "dev_1", node: 5 } }, "browser")).toEqual({ kind: "browser", callId: "x", deviceId: "dev_1", name: null, tab: null });
  });
});

describe("the agent's tabs", () => {
  it("keeps a tab the view no longer lists as closed", () => {
    const tab = (id: string) => ({ id, title: id, url: "", active: false, loading: true, busy: true, openedBy: "agent" as const, handoff: null });
    const view = { version: 1 as const, state: "ready" as const, epoch: "e", seq: 2, tabs: [tab("b")], pointer: null, pointerEvents: [] };
    expect(mergeTabs([tab("a"), tab("b")], view)).toEqual([tab("b"), { ...tab("a"), closed: true, busy: false, loading: false }]);
  });
});
