import { expect, it } from "vitest";
import { applySwarmRun, emptySwarmState } from "../state/events";
import { matchRunsToCalls, matchScreenshotsToCalls } from "./calls";

it("ties runs to the calls that started them: by id, then the latest call of another turn up to two minutes after the run", () => {
  const calls = [
    { id: "c1", name: "delegate_task", turnId: "t1", at: 1_000 },
    { id: "c2", name: "delegate_task", turnId: "t1", at: 2_000 },
    { id: "c3", name: "code_delegate", turnId: "t2", at: 10_000 },
    { id: "c4", name: "delegate_task", turnId: "t3", at: 20_000 },
    { id: "c5", name: "web_search", turnId: "t3", at: 20_500 },
    { id: "c6", name: "delegate_task", turnId: "t4", at: 300_000 },
    { id: "c7", name: "delegate_task", turnId: "t5", at: 500_000 },
  ];
  const runs = [
    { id: "r1", callId: "c1", createdAt: 1_500, hasHelpers: true },
    { id: "r2", callId: null, createdAt: 11_000, hasHelpers: true },
    { id: "r3", callId: null, createdAt: 140_001, hasHelpers: true },
    { id: "r4", callId: null, createdAt: null, hasHelpers: false },
    // Stamped by the service a moment before its call reached the chat.
    { id: "r5", callId: null, createdAt: 299_000, hasHelpers: true },
    { id: "r6", callId: null, createdAt: 370_000, hasHelpers: true },
  ];
  const m = matchScreenshotsToCalls(calls, runs);
  expect([...m.runOfCall]).toEqual([
    ["c1", "r1"],
    ["c3", "r2"],
    ["c4", "r3"],
    ["c6", "r5"],
  ]);
  // c2 shares r1's turn; c7 began more than two minutes after r6, so r6 shows on its own.
  expect([...m.hidden]).toEqual(["c2"]);
  expect(m.alone).toEqual(["r6"]);
});

it("ties the chat's runs to the rows' calls: a team call by time, another starter only by its id", () => {
  const snap = (id: string, created: number, callId?: string) => ({
    run: { id, status: "running", created_at: created / 1000, ...(callId ? { call_id: callId } : {}) },
    members: [{ id: "m", kind: "child", goal: "g", status: "running" }],
  });
  const state = [snap("run_aaaaaaaaaaaa", 1_700_000_010_000), snap("run_bbbbbbbbbbbb", 1_700_000_500_000, "s1")].reduce((s, x) => applySwarmRun(s, x, 0), emptySwarmState());
  const m = matchRunsToCalls(
    [
      { id: "d1", name: "delegate_task", turnId: "t1", at: 1_700_000_000_000 },
      { id: "s1", name: "swarm_run", turnId: "t2", at: 1_700_000_400_000 },
    ],
    state,
  );
  expect([...m.runOfCall]).toEqual([
    ["d1", "run_aaaaaaaaaaaa"],
    ["s1", "run_bbbbbbbbbbbb"],
  ]);
  expect(m.alone).toEqual([]);
});
