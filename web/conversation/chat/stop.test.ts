import { describe, expect, it } from "vitest";
import { ManualClock } from "../../core/live/test/clock";
import { STOP_ATTEMPTS, stopWait, stopWithBackoff, waitUntilGone } from "./stop";

const offline = () => Promise.reject(new Error("offline"));
// Lets the first attempt reach its pause before the clock moves.
const settle = () => new Promise((ok) => setTimeout(ok, 0));

describe("stopping a run", () => {
  it("backs off 0.5, 1, 2, 4, 8 s and gives up after the last attempt while the run stays", async () => {
    const clock = new ManualClock(0);
    const tries: number[] = [];
    const done = stopWithBackoff("r1", {
      stopRun: () => (tries.push(clock.now()), offline()),
      activeRun: async () => "r1",
      superseded: () => false,
      timers: clock,
    });
    let outcome: string | null = null;
    void done.then((o) => (outcome = o));
    await settle();
    await clock.advance(60_000);
    expect(outcome).toBe("gave_up");
    expect(tries).toEqual([0, 500, 1_500, 3_500, 7_500, 15_500]);
    expect(tries.length).toBe(STOP_ATTEMPTS);
    expect([stopWait(0), stopWait(4), stopWait(10)]).toEqual([500, 8_000, 8_000]);
  });

  it("ends at once when stopped, when the run already ended (409), when it is gone or a newer stream took over", async () => {
    const clock = new ManualClock(0);
    const base = { activeRun: async () => "r1", superseded: () => false, timers: clock };
    expect(await stopWithBackoff("r1", { ...base, stopRun: async () => true })).toBe("stopped");
    expect(await stopWithBackoff("r1", { ...base, stopRun: async () => false })).toBe("ended");
    expect(await stopWithBackoff("r1", { ...base, stopRun: offline, activeRun: async () => null })).toBe("gone");
    expect(await stopWithBackoff("r1", { ...base, stopRun: offline, superseded: () => true })).toBe("superseded");
  });

  it("keeps trying when the state cannot be read either, and stops once the run is gone", async () => {
    const clock = new ManualClock(0);
    let reads = 0;
    const done = stopWithBackoff("r1", {
      stopRun: offline,
      activeRun: () => (++reads < 3 ? Promise.reject(new Error("offline")) : Promise.resolve("r2")),
      superseded: () => false,
      timers: clock,
    });
    let outcome: string | null = null;
    void done.then((o) => (outcome = o));
    await settle();
    await clock.advance(10_000);
    expect(outcome).toBe("gone");
    expect(reads).toBe(3);
  });

  it("waits for stopped runs to go, at most 10 s", async () => {
    const clock = new ManualClock(0);
    let active: string | null = "r1";
    let gone: boolean | null = null;
    void waitUntilGone(new Set(["r1"]), async () => active, clock).then((g) => (gone = g));
    await settle();
    await clock.advance(1_000);
    expect(gone).toBeNull();
    active = "r9";
    await clock.advance(250);
    expect(gone).toBe(true);
    let never: boolean | null = null;
    void waitUntilGone(new Set(["r1"]), async () => "r1", clock).then((g) => (never = g));
    await settle();
    await clock.advance(11_000);
    expect(never).toBe(false);
  });
});
