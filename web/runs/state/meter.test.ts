import { describe, expect, it, vi } from "vitest";
import { acceptMeter, ContextMeterStore, costText, emptyMeter, meterLevel, meterUsage, percentText } from "./meter";

const meter = (over: Record<string, unknown> = {}) => ({ ...emptyMeter("s1"), source: "exact", used_tokens: 1_000, ...over });

describe("context meter", () => {
  it.each([
    ["a good meter", meter(), true],
    ["used tokens unknown", meter({ used_tokens: null }), true],
    ["an older version", meter({ v: 1 }), false],
    ["no window", meter({ window_tokens: "big" }), false],
    ["no compactions", meter({ compactions: null }), false],
  ])("accepts %s: %s", (_, raw, ok) => expect(acceptMeter(raw) !== null).toBe(ok));

  it("estimates usage with what is pending", () => {
    expect(meterUsage(meter())).toEqual({ used: 1_000, estimate: false });
    expect(meterUsage(meter(), { images: 2, chars: 36 })).toEqual({ used: 4_010, estimate: true });
    expect(meterUsage(null)).toEqual({ used: 0, estimate: true });
  });

  it.each([
    [237_500, false, "full"],
    [10, true, "full"],
    [1_000, false, "ok"],
  ])("level of %i (flagged %s) -> %s", (used, flagged, want) => expect(meterLevel(meter(), used, flagged)).toBe(want));

  it("levels by window share below the compaction line", () => {
    const big = meter({ compact_at_tokens: 10_000_000 });
    expect([0.74, 0.75, 0.9].map((f) => meterLevel(big, f * big.window_tokens))).toEqual(["ok", "warn", "high"]);
  });

  it("writes percents and costs", () => {
    expect([0.05, 3.14159, 42.6].map(percentText)).toEqual(["<0.1%", "3.1%", "43%"]);
    expect([costText(0.0004), costText(0.1234), costText(12.345, true)]).toEqual(["<$0.001", "$0.123", "~$12.35"]);
  });

  it("keeps the newest meter per chat, 32 chats at most", async () => {
    const store = new ContextMeterStore(async () => meter({ updated_at: 9, used_tokens: 5 }));
    const heard = vi.fn();
    store.subscribe(heard);
    store.push("s1", meter({ updated_at: 5 }));
    store.push("s1", meter({ updated_at: 3, used_tokens: 1 }));
    store.push("s1", { v: 1 });
    expect(store.latest("s1")?.updated_at).toBe(5);
    await store.refresh("s1");
    expect(store.latest("s1")?.used_tokens).toBe(5);
    for (let i = 0; i < 32; i++) store.set(`x${i}`, emptyMeter());
    expect(store.latest("s1")).toBeNull();
    expect(store.latest("x31")).not.toBeNull();
    store.compacting("x1", true);
    expect(store.compactingNow("x1")).toBe(true);
    expect(heard).toHaveBeenCalledTimes(2 + 32 + 1);
  });
});
