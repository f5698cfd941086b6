import { describe, expect, it, vi } from "vitest";
import { AmbrelApiError } from "../../core/client/errors";
import { ManualClock } from "../../core/live/test/clock";
import type { InstanceRecord } from "../../core/session/instance";
import { WakeLoop } from "./loop";
import { retryWhileWaking } from "./retry";

const woke = { wokeAt: "2026-12-01T10:00:00Z", lastActiveAt: "2026-12-14T09:00:00Z" };

async function loopWith(instance: InstanceRecord, { live = false, wakeFails = null as unknown } = {}) {
  const clock = new ManualClock(1_000_000);
  const calls: { what: "wake" | "poll"; at: number }[] = [];
  let visible = true;
  const client = {
    wake: vi.fn(async () => {
      calls.push({ what: "wake", at: clock.now() });
      if (wakeFails && calls.length === 1) throw wakeFails;
      return instance;
    }),
    instance: vi.fn(async () => {
      calls.push({ what: "poll", at: clock.now() });
      return instance;
    }),
  };
  const answers: unknown[] = [];
  const errors: unknown[] = [];
  const loop = new WakeLoop({ client, timers: clock, visible: () => visible, onAnswer: (a) => answers.push(a), onWakeError: (e) => errors.push(e) });
  loop.see(instance, live);
  const stop = loop.start();
  // The first beat's request ends before time moves.
  await clock.advance(0);
  const since = (t0: number) => calls.filter((c) => c.at >= t0).map((c) => `${c.what}@${(c.at - t0) / 1000}`);
  return { clock, calls, since, loop, stop, client, answers, errors, hide: (hidden: boolean) => (visible = !hidden) };
}

describe("the wake and poll loop", () => {
  it("polls a queued instance every 5 s while visible and at most every 30 s while hidden", async () => {
    const t = await loopWith({ status: "provisioning", queue: { position: 3, etaSec: 90 }, ...woke });
    const t0 = t.clock.now();
    await t.clock.advance(15_000);
    expect(t.since(t0)).toEqual(["poll@0", "poll@6", "poll@12"]);
    t.hide(true);
    const t1 = t.clock.now();
    await t.clock.advance(60_000);
    // The last poll was at 12 s; a hidden page waits 30 s from it.
    expect(t.since(t1)).toEqual(["poll@27", "poll@57"]);
    t.stop();
  });

  it("polls every 1.5 s, or 4 s with the live connection open", async () => {
    const plain = await loopWith({ status: "waking", ...woke });
    await plain.clock.advance(4_500);
    expect(plain.calls.map((c) => c.what)).toEqual(["poll", "poll", "poll", "poll"]);
    plain.stop();
    const live = await loopWith({ status: "waking", ...woke }, { live: true });
    await live.clock.advance(9_000);
    expect(live.since(1_000_000)).toEqual(["poll@0", "poll@4.5", "poll@9"]);
    live.stop();
  });

  it("wakes a sleeping instance while visible, at most every 10 s (30 s in line), and never while hidden", async () => {
    const asleep = await loopWith({ status: "asleep", ...woke });
    await asleep.clock.advance(21_000);
    expect(asleep.since(1_000_000)).toEqual(["wake@0", "wake@10.5", "wake@21"]);
    asleep.hide(true);
    await asleep.clock.advance(60_000);
    expect(asleep.calls).toHaveLength(3);
    asleep.stop();

    const inLine = await loopWith({ status: "asleep", queue: { position: 1 }, ...woke });
    await inLine.clock.advance(31_500);
    expect(inLine.since(1_000_000)).toEqual(["wake@0", "wake@31.5"]);
    inLine.stop();
  });

  it("reports a failed wake and clears it at the next answer", async () => {
    const refused = new AmbrelApiError({ status: 503, code: "unavailable", message: "Ambrel is down" });
    const t = await loopWith({ status: "asleep", ...woke }, { wakeFails: refused });
    expect(t.errors).toEqual([refused]);
    await t.loop.wake();
    expect(t.errors).toEqual([refused, null]);
    t.stop();
  });
});

/** Moves the clock on a second at a time, so each retry's wait is set before time passes it. */
async function run(clock: ManualClock, ms: number) {
  await clock.advance(0);
  for (let t = 0; t < ms; t += 1_000) await clock.advance(1_000);
}

describe("retryWhileWaking", () => {
  const waking = () => new AmbrelApiError({ status: 503, code: "instance_unavailable", message: "Starting" });

  it("retries park refusals after 3 s then 5 s and tells once that it waits", async () => {
    const clock = new ManualClock(0);
    const at: number[] = [];
    const call = vi.fn(async () => {
      at.push(clock.now());
      if (at.length < 4) throw waking();
      return "history";
    });
    const onWaiting = vi.fn();
    const result = retryWhileWaking(call, { onWaiting, timers: clock });
    await run(clock, 20_000);
    await expect(result).resolves.toBe("history");
    expect(at).toEqual([0, 3_000, 8_000, 13_000]);
    expect(onWaiting).toHaveBeenCalledTimes(1);
  });

  it("throws other failures at once, and a park refusal once stopped or out of patience", async () => {
    const clock = new ManualClock(0);
    const other = new AmbrelApiError({ status: 500, code: "internal", message: "boom" });
    await expect(retryWhileWaking(async () => Promise.reject(other), { timers: clock })).rejects.toBe(other);

    let stopped = false;
    const stopping = retryWhileWaking(async () => Promise.reject(waking()), { timers: clock, stop: () => stopped });
    const caught = stopping.catch((e: unknown) => e);
    await run(clock, 1_000);
    stopped = true;
    await run(clock, 5_000);
    expect(await caught).toMatchObject({ code: "instance_unavailable" });

    const calls = vi.fn(async () => Promise.reject(waking()));
    const patient = retryWhileWaking(calls, { timers: clock, patienceMs: 10_000 }).catch((e: unknown) => e);
    await run(clock, 30_000);
    expect(await patient).toMatchObject({ code: "instance_unavailable" });
    // 0, 3, 8 and 13 s: the fourth failure comes after the 10 s of patience.
    expect(calls).toHaveBeenCalledTimes(4);
  });
});
