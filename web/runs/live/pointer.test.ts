import { describe, expect, it } from "vitest";
import type { ScreenFrame } from "../../core/schemas/liveViews";
import { pointerPlans } from "./pointer";
import type { ScreenDevice } from "./steer";

const frame = (over: Partial<ScreenFrame> = {}): ScreenFrame => ({ deviceId: "d", id: 1, w: 400, h: 200, screenW: 800, screenH: 400, at: 0, data: "", cursor: null, agentCursor: { x: 100, y: 50 }, ...over });
const activity = (over: Partial<NonNullable<ScreenDevice["activity"]>> = {}): ScreenDevice["activity"] => ({ sessionId: "s", callId: "c", tool: "computer_use", kind: "computer", title: "Clicking Send", state: "running", startedAt: 10_000, ...over });
const plan = (f: ScreenFrame, a: ScreenDevice["activity"], now: number) => pointerPlans(f, a, now, "Still working…");

describe("the agent's pointer", () => {
  it("goes to the target with the kind of click while the action runs, and just after", () => {
    expect(plan(frame(), activity(), 11_000)).toEqual([{ x: 0.25, y: 0.25, label: "Clicking Send", mark: "click" }]);
    expect(plan(frame(), activity({ title: "Double-click the icon" }), 11_000)[0]?.mark).toBe("double");
    expect(plan(frame(), activity({ state: "done", endedAt: 12_000 }), 12_600)[0]?.mark).toBe("click");
  });

  it("rests in the bottom right once the action is over, and goes 3 s after it ended", () => {
    expect(plan(frame(), activity({ state: "done", endedAt: 12_000 }), 12_601)).toEqual([{ x: 358 / 400, y: 158 / 200, label: "Clicking Send", mark: null }]);
    expect(plan(frame(), activity({ state: "done", endedAt: 12_000 }), 15_001)).toEqual([]);
  });

  it("says it is still working after 4 s, unless it waits", () => {
    expect(plan(frame(), activity(), 14_001)[0]?.label).toBe("Still working…");
    expect(plan(frame(), activity({ title: "Waiting for the page" }), 20_000)[0]?.label).toBe("Waiting for the page");
  });

  it("draws nothing over a picture that shows its own pointer; labels several agents by name", () => {
    expect(plan(frame({ cursorInFrame: true }), activity(), 11_000)).toEqual([]);
    const agents = [
      { x: 200, y: 100, label: "Ada", verb: "Right-click", busy: true },
      { x: 0, y: 0, label: "Bo", verb: null, busy: false },
    ];
    expect(plan(frame({ agents }), activity(), 11_000)).toEqual([
      { x: 0.5, y: 0.5, label: "Ada · Right-click", mark: "right" },
      { x: 358 / 400, y: (200 - 42 - 34) / 200, label: "Bo · Clicking Send", mark: null },
    ]);
  });
});
