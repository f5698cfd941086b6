// The reconnecting loop's pauses and kicks, on a manual clock with scripted attempts.

import { describe, expect, it } from "vitest";
import { AmbrelApiError } from "../client/errors";
import { openReconnectingStream, type Kick, type ReconnectingStreamOptions } from "./reconnecting";
import { ManualClock } from "./test/clock";

/** Attempts that fail as scripted (an error) or answer a stream that stays open (null). */
function scripted(outcomes: (Error | null)[]) {
  const clock = new ManualClock();
  const opened: number[] = [];
  const states: string[] = [];
  let kick: (kind: Kick) => void = () => {};
  const caller = new AbortController();
  const options = (extra: Partial<ReconnectingStreamOptions> = {}): ReconnectingStreamOptions => ({
    timers: clock,
    signal: caller.signal,
    kicks: (fn) => ((kick = fn), () => {}),
    onState: (s) => states.push(s),
    open: async (ctx) => {
      opened.push(clock.now());
      const outcome = outcomes.shift();
      if (outcome) throw outcome;
      return new Response(
        new ReadableStream({
          start(c) {
            ctx.signal.addEventListener("abort", () => c.error(ctx.signal.reason));
          },
        }),
      );
    },
    onEvent: () => {},
    ...extra,
  });
  return { clock, opened, states, caller, options, kick: (k: Kick) => kick(k) };
}

/** The pauses between attempts, read off the clock one at a time. */
async function pauses(clock: ManualClock, count: number): Promise<number[]> {
  const seen: number[] = [];
  await clock.advance(0);
  for (let i = 0; i < count; i++) {
    const [next] = clock.delays();
    seen.push(next as number);
    await clock.advance(next as number);
  }
  return seen;
}

const down = () => new TypeError("fetch failed");

describe("the pause between attempts", () => {
  it.each([
    ["the defaults", {}, [1_000, 2_000, 4_000, 8_000, 8_000]],
    ["a followed session's bounds", { minMs: 250, maxMs: 5_000 }, [500, 1_000, 2_000, 4_000, 5_000]],
  ])("doubles up to its bound with %s", async (_name, bounds, expected) => {
    const t = scripted(Array.from({ length: 6 }, down));
    const loop = openReconnectingStream(t.options(bounds));
    expect(await pauses(t.clock, 5)).toEqual(expected);
    t.caller.abort();
    await loop;
    expect(t.states.slice(0, 2)).toEqual(["connecting", "reconnecting"]);
  });

  it.each([
    [0, 750],
    [0.999_999, 1_250],
  ])("is jittered: random %d gives %d ms", async (random, expected) => {
    const t = scripted([down()]);
    t.clock.randomValue = random;
    const loop = openReconnectingStream(t.options());
    expect((await pauses(t.clock, 1))[0]).toBeCloseTo(expected, 0);
    t.caller.abort();
    await loop;
  });

  it("honours a 503's retry delay up to 60 s", async () => {
    const busy = new AmbrelApiError({ status: 503, code: "asleep", message: "zzz", retryAfterMs: 90_000 });
    const t = scripted([busy]);
    const loop = openReconnectingStream(t.options());
    expect(await pauses(t.clock, 1)).toEqual([60_000]);
    t.caller.abort();
    await loop;
  });

  it("ends at once on a kick", async () => {
    const t = scripted([down(), down()]);
    const loop = openReconnectingStream(t.options());
    await t.clock.advance(0);
    expect(t.opened).toHaveLength(1);
    t.kick("online");
    await t.clock.advance(0);
    expect(t.opened).toHaveLength(2);
    t.caller.abort();
    await loop;
  });
});

describe("an open attempt", () => {
  it("is given up and reopened at once on a kick only when it has been quiet long enough", async () => {
    const t = scripted([null, null]);
    const loop = openReconnectingStream(t.options());
    await t.clock.advance(0);
    await t.clock.advance(1_999);
    t.kick("online");
    await t.clock.advance(0);
    expect(t.opened).toHaveLength(1);
    await t.clock.advance(1);
    t.kick("online");
    await t.clock.advance(0);
    expect(t.opened).toEqual([t.opened[0], (t.opened[0] as number) + 2_000]);
    t.caller.abort();
    await loop;
  });

  it("is given up when silent for silenceMs once connected, connectMs before", async () => {
    const clock = new ManualClock();
    const opened: number[] = [];
    const caller = new AbortController();
    let answer: (() => void) | null = null;
    const loop = openReconnectingStream({
      timers: clock,
      signal: caller.signal,
      kicks: null,
      silenceMs: 10_000,
      connectMs: 30_000,
      // The first attempt never answers; the second answers and then stays silent.
      open: (ctx) => {
        opened.push(clock.now());
        return new Promise((resolve, reject) => {
          ctx.signal.addEventListener("abort", () => reject(ctx.signal.reason));
          if (opened.length > 1) answer = () => resolve(new Response(new ReadableStream({ start: (c) => ctx.signal.addEventListener("abort", () => c.error(ctx.signal.reason)) })));
        });
      },
      onEvent: () => {},
    });
    const start = clock.now();
    await clock.advance(29_000);
    expect(opened).toHaveLength(1);
    await clock.advance(1_000 + 1_000); // given up at 30 s, then a 1 s pause
    expect(opened).toEqual([start, start + 31_000]);
    answer!();
    await clock.advance(0);
    await clock.advance(9_999);
    expect(opened).toHaveLength(2);
    await clock.advance(1);
    await clock.advance(clock.delays()[0] as number);
    expect(opened).toHaveLength(3);
    caller.abort();
    await loop;
  });

  it("throws what `fatal` accepts and stops when `after` says so", async () => {
    const refused = new AmbrelApiError({ status: 404, code: "not_found", message: "gone" });
    const t = scripted([refused]);
    await expect(openReconnectingStream(t.options({ fatal: (e) => e === refused }))).rejects.toBe(refused);

    const u = scripted([down()]);
    const outcomes: unknown[] = [];
    await openReconnectingStream(u.options({ after: (o) => (outcomes.push(o), "stop") }));
    expect(outcomes).toEqual([{ got: false, error: expect.any(TypeError), stalled: false }]);
  });
});
