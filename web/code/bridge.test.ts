import { describe, expect, it } from "vitest";
import { bridgeLoop, bridgeRetryMs, shareBridge, BRIDGE_RECHECK_MS } from "./bridge";

const B = { url: "http://127.0.0.1:5000", token: "secret" };

/** Runs the loop with a fake sleep that records each wait and stops after `steps` waits. */
async function waits(answers: boolean[], steps: number) {
  const stop = new AbortController();
  const slept: number[] = [];
  const published: unknown[] = [];
  let i = 0;
  await bridgeLoop({
    ask: async () => B,
    apply: async () => answers[i++] ?? false,
    publish: (b) => published.push(b),
    sleep: async (ms) => {
      slept.push(ms);
      if (slept.length >= steps) stop.abort();
    },
    signal: stop.signal,
  });
  return { slept, published };
}

describe("the bridge loop", () => {
  it("waits longer after each failure in a row, up to 5 s, and 15 s after a success", async () => {
    const { slept } = await waits(Array(10).fill(false), 10);
    expect(slept).toEqual([1500, 2000, 2500, 3000, 3500, 4000, 4500, 5000, 5000, 5000]);
    expect(slept[5]).toBe(4000);
    expect(bridgeRetryMs(9)).toBe(5000);
  });

  it("publishes a bridge that answered and starts counting failures afresh", async () => {
    const { slept, published } = await waits([false, false, true, false], 4);
    expect(slept).toEqual([1500, 2000, BRIDGE_RECHECK_MS, 1500]);
    expect(published).toEqual([B]);
  });

  it("counts a desktop that does not answer as a failure", async () => {
    const stop = new AbortController();
    const slept: number[] = [];
    await bridgeLoop({
      ask: () => Promise.reject(new Error("down")),
      apply: async () => true,
      publish: () => {},
      sleep: async (ms) => {
        slept.push(ms);
        if (slept.length === 2) stop.abort();
      },
      signal: stop.signal,
    });
    expect(slept).toEqual([1500, 2000]);
  });
});

describe("sharing the bridge between windows", () => {
  it("only the window holding the lock asks; the other receives the bridge, also when it opens later", async () => {
    // Two windows of one origin: a real lock manager is not in the test's DOM, so a queue stands in.
    let held = false;
    const waiting: (() => void)[] = [];
    const locks = {
      request: (_name: string, _opts: unknown, fn: () => Promise<void>) => {
        const go = () => {
          held = true;
          return fn().finally(() => {
            held = false;
            waiting.shift()?.();
          });
        };
        if (!held) return go();
        return new Promise<void>((resolve) => waiting.push(() => void go().then(resolve)));
      },
    } as unknown as LockManager;
    const asks: string[] = [];
    const got: Record<string, unknown[]> = { a: [], b: [] };
    const stops = { a: new AbortController(), b: new AbortController() };
    const sleepUntilAbort = (_ms: number, signal: AbortSignal) => new Promise<void>((r) => signal.addEventListener("abort", () => r()));
    const start = (name: "a" | "b") =>
      shareBridge({
        ask: async () => {
          asks.push(name);
          return B;
        },
        apply: async () => true,
        received: (b) => got[name]!.push(b),
        signal: stops[name].signal,
        locks,
        sleep: sleepUntilAbort,
      });
    start("a");
    await new Promise((r) => setTimeout(r, 20));
    start("b");
    await new Promise((r) => setTimeout(r, 50));
    expect(asks).toEqual(["a"]);
    expect(got.b).toEqual([B]);
    expect(got.a).toEqual([]);
    stops.a.abort();
    stops.b.abort();
  });
});
