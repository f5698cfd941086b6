import { describe, expect, it } from "vitest";
import { BACK_ONLINE_MS, GateModel, PROBE_TIMEOUT_MS, probeService, type Timers } from "./gate";

/** Timers that run only when the test moves the clock. */
function fakeClock() {
  let now = 0;
  let seq = 0;
  const pending = new Map<number, { at: number; fn: () => void; ms: number }>();
  const timers: Timers = {
    setTimeout(fn, ms) {
      pending.set(++seq, { at: now + ms, fn, ms });
      return seq;
    },
    clearTimeout(h) {
      pending.delete(h as number);
    },
  };
  return {
    timers,
    /** The delays of the timers waiting now. */
    waiting: () => [...pending.values()].map((t) => t.ms),
    async advance(ms: number) {
      const end = now + ms;
      for (;;) {
        const next = [...pending.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
        if (!next) break;
        pending.delete(next[0]);
        now = next[1].at;
        next[1].fn();
        await settle();
      }
      now = end;
    },
  };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("the probe", () => {
  it.each([
    [404, true],
    [401, true],
    [499, true],
    [503, false],
    [500, false],
  ])("an answer %i means reachable: %s", async (status, reachable) => {
    const urls: string[] = [];
    const fetchFn = async (url: RequestInfo | URL, init?: RequestInit) => {
      urls.push(`${String(url)} ${init?.cache}`);
      return new Response(null, { status });
    };
    expect(await probeService("http://api.test/", fetchFn)).toBe(reachable);
    expect(urls).toEqual(["http://api.test/v1/config no-store"]);
  });

  it("counts a network failure and a time-out as unreachable", async () => {
    expect(await probeService("http://api.test", async () => Promise.reject(new TypeError("Failed to fetch")))).toBe(false);
    const clock = fakeClock();
    const hanging = (_: RequestInfo | URL, init?: RequestInit) =>
      new Promise<Response>((_, reject) => init?.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError"))));
    const result = probeService("http://api.test", hanging, clock.timers);
    expect(clock.waiting()).toEqual([PROBE_TIMEOUT_MS]);
    await clock.advance(PROBE_TIMEOUT_MS);
    expect(await result).toBe(false);
  });
});

describe("the gate", () => {
  function gate(answers: boolean[]) {
    const clock = fakeClock();
    let probes = 0;
    const model = new GateModel(async () => answers[probes++] ?? false, clock.timers);
    return { model, clock, probes: () => probes };
  }

  it("lets the window in at the first answer, and never probes again", async () => {
    const { model, probes } = gate([true]);
    expect(model.get().phase).toBe("checking");
    model.check();
    model.check();
    await settle();
    expect(model.get()).toEqual({ phase: "online", probing: false });
    model.check();
    await settle();
    expect(probes()).toBe(1);
  });

  it("retries after 5, 10, 20 and 40 s, then every 60 s, and shows “back” before letting the window in", async () => {
    const { model, clock, probes } = gate([false, false, false, false, false, false, false, true]);
    model.check();
    await settle();
    const delays: number[] = [];
    while (model.get().phase === "offline") {
      const [wait] = clock.waiting();
      delays.push(wait!);
      await clock.advance(wait!);
    }
    expect(delays).toEqual([5_000, 10_000, 20_000, 40_000, 60_000, 60_000, 60_000]);
    expect(probes()).toBe(8);
    expect(model.get().phase).toBe("back");
    await clock.advance(BACK_ONLINE_MS - 1);
    expect(model.get().phase).toBe("back");
    await clock.advance(1);
    expect(model.get().phase).toBe("online");
  });

  it("a probe on demand replaces the waiting retry, and nothing starts while one runs", async () => {
    const clock = fakeClock();
    const answers: ((ok: boolean) => void)[] = [];
    const model = new GateModel(() => new Promise<boolean>((r) => answers.push(r)), clock.timers);
    model.check();
    answers[0]!(false);
    await settle();
    expect(clock.waiting()).toEqual([5_000]);
    model.check();
    expect(model.get()).toEqual({ phase: "offline", probing: true });
    expect(clock.waiting()).toEqual([]);
    model.check();
    expect(answers).toHaveLength(2);
    answers[1]!(false);
    await settle();
    expect(clock.waiting()).toEqual([10_000]);
  });
});
