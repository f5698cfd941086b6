import { describe, expect, it } from "vitest";
import { AmbrelApiError } from "../../core/client";
import { HIDDEN_POLL_MS, POLL_MS, watchMediaJob } from "./media-job";

/** Timers run by hand; `flush` lets pending reads settle. */
function harness(answers: (() => unknown)[], hidden = () => false) {
  const timers: { fn: () => void; ms: number }[] = [];
  const seen: unknown[] = [];
  let gone = 0;
  let reads = 0;
  const stop = watchMediaJob({
    read: async () => {
      const next = answers[Math.min(reads++, answers.length - 1)]!;
      return next();
    },
    onJob: (job) => seen.push(job.state),
    onGone: () => gone++,
    hidden,
    setTimer: (fn, ms) => {
      const timer = { fn, ms };
      timers.push(timer);
      return timer;
    },
    clearTimer: (timer) => timers.splice(timers.indexOf(timer as (typeof timers)[number]), 1),
  });
  const flush = () => new Promise((ok) => setTimeout(ok, 0));
  const tick = async () => {
    const t = timers.shift();
    t?.fn();
    await flush();
    return t?.ms;
  };
  return { timers, seen, stop, flush, tick, gone: () => gone, reads: () => reads };
}

describe("following a media download", () => {
  it("reads every 2 s while working, 10 s while hidden, and stops when it ends", async () => {
    let hidden = false;
    const h = harness([() => ({ state: "downloading" }), () => ({ state: "converting" }), () => ({ state: "done" })], () => hidden);
    await h.flush();
    expect(h.timers.map((t) => t.ms)).toEqual([POLL_MS]);
    hidden = true;
    await h.tick();
    expect(h.timers.map((t) => t.ms)).toEqual([HIDDEN_POLL_MS]);
    await h.tick();
    expect(h.seen).toEqual(["downloading", "converting", "done"]);
    expect(h.timers).toHaveLength(0);
  });

  it("a vanished job is gone; other failures are read again; stopping ends it", async () => {
    const missing = harness([() => Promise.reject(new AmbrelApiError({ status: 404, code: "not_found", message: "Not found" }))]);
    await missing.flush();
    expect([missing.gone(), missing.timers.length]).toEqual([1, 0]);

    const flaky = harness([() => Promise.reject(new Error("offline")), () => ({ state: "downloading" })]);
    await flaky.flush();
    expect(flaky.timers).toHaveLength(1);
    await flaky.tick();
    expect(flaky.seen).toEqual(["downloading"]);
    expect(flaky.timers).toHaveLength(1);
    flaky.stop();
    expect(flaky.timers).toHaveLength(0);
  });
});
