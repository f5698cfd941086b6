import { describe, expect, it } from "vitest";
import type { ScreenFrame } from "../../core/schemas/liveViews";
import { FrameStore } from "./view";

const frame = (id: number, at: number): ScreenFrame => ({ deviceId: "d", id, w: 1, h: 1, screenW: 1, screenH: 1, at, data: "", cursor: null, agentCursor: null });

describe("frame store", () => {
  it("keeps the newer frame with the time it arrived, and tells subscribers only then", () => {
    let clock = 100;
    const store = new FrameStore(() => clock);
    let told = 0;
    store.subscribe(() => told++);
    store.put(frame(2, 10));
    clock = 200;
    store.put(frame(1, 5));
    expect(store.get("d")).toEqual({ frame: frame(2, 10), at: 100 });
    expect(told).toBe(1);
    store.put(frame(3, 11));
    expect(store.get("d")?.at).toBe(200);
    expect(told).toBe(2);
  });
});
