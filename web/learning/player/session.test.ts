import { describe, expect, it } from "vitest";
import { ManualClock } from "../../core/live/test/clock";
import type { CheckResult } from "../../content/math";
import { scoreBand, topicMastery } from "../question/mastery";
import { AttemptSession, deadlineOf, timerText, type PlayerApi } from "./session";
import type { Question } from "../types";

const questions: Question[] = [
  { id: "a", kind: "mcq", prompt_md: "A?", choices: [{ id: "x", md: "X" }, { id: "y", md: "Y" }], topic: "T1" },
  { id: "b", kind: "fill", prompt_md: "B?", topic: "T2" },
  { id: "c", kind: "truefalse", prompt_md: "C?", topic: "T2" },
];

function fakeApi(startedAt: number, limit: number | null) {
  const saved: { questionId: string; response: unknown }[] = [];
  let finished = 0;
  const api: PlayerApi = {
    startAttempt: async () => ({ id: "att", startedAt: new Date(startedAt).toISOString(), timeLimitSec: limit }),
    answer: async (_id, body) => {
      saved.push(body);
      const correct = body.response === "x" || body.response === true;
      return { correct, score: correct ? 1 : 0, max: 1, expected: "" } satisfies CheckResult;
    },
    finishAttempt: async () => {
      finished++;
      return { score: saved.length, max: 3, byTopic: {} };
    },
  };
  return { api, saved, finished: () => finished };
}

describe("a timed test", () => {
  it("hands itself in at 0 with the answers given, the open question's included", async () => {
    const clock = new ManualClock(Date.UTC(2026, 0, 5, 9));
    const { api, saved, finished } = fakeApi(clock.now(), 90);
    const s = new AttemptSession(api, { id: "q", questions, timeLimitSec: 600 }, { test: true, timers: clock });
    await s.start();
    expect(s.getState().deadline).toBe(clock.now() + 90_000);
    s.setValue("x");
    s.go(1);
    s.setValue("ATP");
    // Unchanged on leaving: not saved again.
    s.go(0);
    s.go(1);
    await clock.advance(30_000);
    expect(timerText(s.getState().left!)).toBe("1:00");
    s.go(2);
    s.setValue(true);
    await clock.advance(59_500);
    expect(s.getState().phase).toBe("running");
    expect(finished()).toBe(0);
    await clock.advance(500);
    expect(s.getState().phase).toBe("results");
    expect(s.getState().timedOut).toBe(true);
    expect(finished()).toBe(1);
    expect(saved).toEqual([
      { questionId: "a", response: "x" },
      { questionId: "b", response: "ATP" },
      { questionId: "c", response: true },
    ]);
    expect(clock.delays()).toEqual([]);
  });

  it("takes the quiz's limit when the attempt has none, and none makes it untimed", () => {
    const start = { startedAt: "2026-01-05T09:00:00.000Z" };
    expect(deadlineOf({ ...start, timeLimitSec: 60 }, 600, 0)).toBe(Date.parse(start.startedAt) + 60_000);
    expect(deadlineOf({ ...start, timeLimitSec: null }, 600, 0)).toBe(Date.parse(start.startedAt) + 600_000);
    expect(deadlineOf({ ...start, timeLimitSec: null }, null, 0)).toBeNull();
  });

  it("keeps a failed save's answer and does not hand in until it is saved", async () => {
    const clock = new ManualClock(0);
    const { api, saved, finished } = fakeApi(0, null);
    let refuse = true;
    const answer = api.answer;
    api.answer = async (id, body) => {
      if (refuse) throw new Error("Try again shortly");
      return answer(id, body);
    };
    const s = new AttemptSession(api, { id: "q", questions }, { test: true, timers: clock });
    await s.start();
    s.setValue("y");
    await s.submit();
    expect(s.getState().error).toBe("Try again shortly");
    expect(finished()).toBe(0);
    expect(s.getState().values.a).toBe("y");
    refuse = false;
    await s.submit();
    expect(saved).toEqual([{ questionId: "a", response: "y" }]);
    expect(s.getState().phase).toBe("results");
  });
});

describe("practice and the missed round", () => {
  it("checks each answer, moves on only once checked, and sums a local round here", async () => {
    const { api, finished } = fakeApi(0, null);
    let starts = 0;
    const start = api.startAttempt;
    api.startAttempt = (id) => (starts++, start(id));
    const s = new AttemptSession(api, { id: "q", questions: questions.slice(0, 2) }, { test: false, local: true });
    // A view mounted twice asks twice: one attempt.
    await Promise.all([s.start(), s.start()]);
    expect(starts).toBe(1);
    await s.next();
    expect(s.getState().index).toBe(0);
    await s.check("y");
    await s.next();
    await s.check("ATP");
    await s.next();
    const r = s.getState().results!;
    expect(finished()).toBe(0);
    expect(r).toEqual({ score: 0, max: 2, byTopic: { T1: { score: 0, max: 1 }, T2: { score: 0, max: 1 } }, missed: ["a", "b"] });
  });
});

describe("mastery and bands", () => {
  it("marks topics by ratio and sorts the weakest first", () => {
    const rows = topicMastery({ b: { score: 3, max: 5 }, a: { score: 4, max: 5 }, c: { score: 2.95, max: 5 }, z: { score: 0, max: 0 } });
    expect(rows.map((r) => [r.topic, r.status])).toEqual([
      ["z", "needs"],
      ["c", "needs"],
      ["b", "close"],
      ["a", "mastered"],
    ]);
  });

  it.each([
    [1, "outstanding"],
    [0.95, "outstanding"],
    [0.949, "strong"],
    [0.8, "strong"],
    [0.6, "good"],
    [0.4, "getting"],
    [0.39, "rough"],
  ])("scoreBand(%s) = %s", (ratio, band) => expect(scoreBand(ratio)).toBe(band));

  it.each([
    [0, "0:00"],
    [1, "0:01"],
    [59_001, "1:00"],
    [60_000, "1:00"],
    [3_599_500, "1:00:00"],
    [3_661_000, "1:01:01"],
  ])("timerText(%s) = %s", (ms, text) => expect(timerText(ms)).toBe(text));
});
