import { describe, expect, it } from "vitest";
import { ManualClock } from "../../core/live/test/clock";
import { JobFollower, POLL_MS } from "./job";
import type { GradingJob } from "./logic";

const job = (over: Partial<GradingJob> = {}): GradingJob => ({ id: "j1", assignmentId: "a1", status: "queued", total: 3, done: 0, failed: 0, ...over });
const event = (over: Record<string, unknown> = {}) => ({ type: "grading", assignmentId: "a1", jobId: "j1", status: "running", total: 3, ...over });

function follow(answers: (GradingJob | Error)[] = []) {
  const clock = new ManualClock(0);
  const log = { reloads: [] as number[], polls: [] as number[], ends: [] as string[], jobs: [] as GradingJob[] };
  const follower = new JobFollower(
    "a1",
    {
      poll: async () => {
        log.polls.push(clock.now());
        const next = answers.shift() ?? job({ status: "running" });
        if (next instanceof Error) throw next;
        return next;
      },
      onJob: (j) => log.jobs.push(j),
      reload: () => log.reloads.push(clock.now()),
      onEnd: (j) => log.ends.push(j.status),
    },
    clock,
  );
  return { clock, log, follower };
}

describe("following a grading job", () => {
  it("events reload at most once per 700 ms, the last one included", async () => {
    const { clock, log, follower } = follow();
    follower.start(job());
    for (let t = 0; t < 1_000; t += 100) {
      follower.event(event({ done: t / 100 }));
      await clock.advance(100);
    }
    await clock.advance(1_000);
    expect(log.reloads).toEqual([0, 700, 1_400]);
    expect(follower.current).toMatchObject({ status: "running", done: 9, total: 3 });
  });

  it("polls 2.5 s after each answer while the job runs, ignoring failed polls, and ends on a finished answer", async () => {
    const { clock, log, follower } = follow([job({ status: "running" }), new Error("offline"), job({ status: "done", done: 3 })]);
    follower.start(job());
    await clock.advance(POLL_MS * 4);
    expect(log.polls).toEqual([2_500, 5_000, 7_500]);
    expect(log.ends).toEqual(["done"]);
    expect(log.reloads).toEqual([7_500]);
    expect(clock.delays()).toEqual([]);
  });

  it("events and polls interleaved: the end reloads once whichever reports it first, and nothing follows", async () => {
    const { clock, log, follower } = follow([job({ status: "running", done: 1 }), job({ status: "done", done: 3 })]);
    follower.start(job());
    await clock.advance(600);
    follower.event(event({ done: 1 }));
    await clock.advance(2_000);
    follower.event(event({ done: 2 }));
    await clock.advance(100);
    follower.event(event({ status: "done", done: 3 }));
    await clock.advance(10_000);
    follower.event(event({ status: "done", done: 3 }));
    expect(log.polls).toEqual([2_500]);
    expect(log.reloads).toEqual([600, 2_600, 2_700]);
    expect(log.ends).toEqual(["done"]);
    expect(clock.delays()).toEqual([]);
  });

  it("a failure ends it too; a poll in flight when it ends changes nothing", async () => {
    let release: (j: GradingJob) => void = () => {};
    const clock = new ManualClock(0);
    const ends: string[] = [];
    let reloads = 0;
    const follower = new JobFollower("a1", { poll: () => new Promise((ok) => (release = ok)), onJob: () => {}, reload: () => reloads++, onEnd: (j) => ends.push(j.status) }, clock);
    follower.start(job({ status: "running" }));
    await clock.advance(POLL_MS);
    follower.event(event({ status: "failed", failed: 1 }));
    release(job({ status: "done" }));
    await clock.advance(POLL_MS * 2);
    expect(ends).toEqual(["failed"]);
    expect(reloads).toBe(1);
    expect(follower.current?.status).toBe("failed");
  });

  it("events that come before the answer starting the job win: the late answer changes nothing", async () => {
    const { clock, log, follower } = follow();
    follower.event(event({ status: "running", done: 2 }));
    follower.event(event({ status: "done", done: 3 }));
    expect(follower.start(job())).toBe(false);
    await clock.advance(POLL_MS * 2);
    expect(follower.current).toMatchObject({ status: "done", done: 3 });
    expect(log.ends).toEqual(["done"]);
    // The running event's reload, then the end's.
    expect(log.reloads).toEqual([0, 0]);
    expect(log.polls).toEqual([]);
  });

  it("stopping drops the timers and later events", async () => {
    const { clock, log, follower } = follow();
    follower.start(job());
    follower.event(event());
    follower.stop();
    follower.event(event({ status: "done" }));
    await clock.advance(POLL_MS * 2);
    expect(log.polls).toEqual([]);
    expect(log.ends).toEqual([]);
    expect(log.reloads).toEqual([0]);
  });
});
