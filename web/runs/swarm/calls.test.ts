import { expect, it } from "vitest";
import { matchScreenshotsToCalls } from "./calls";

it("ties runs to the calls that started them: by id, then the latest earlier call of another turn within two minutes", () => {
  const calls = [
    { id: "c1", name: "delegate_task", turnId: "t1", at: 1_000 },
    { id: "c2", name: "delegate_task", turnId: "t1", at: 2_000 },
    { id: "c3", name: "code_delegate", turnId: "t2", at: 10_000 },
    { id: "c4", name: "delegate_task", turnId: "t3", at: 20_000 },
    { id: "c5", name: "web_search", turnId: "t3", at: 20_500 },
  ];
  const runs = [
    { id: "r1", callId: "c1", createdAt: 1_500, hasHelpers: true },
    { id: "r2", callId: null, createdAt: 11_000, hasHelpers: true },
    { id: "r3", callId: null, createdAt: 20_000 + 120_001, hasHelpers: true },
    { id: "r4", callId: null, createdAt: 5_000, hasHelpers: false },
  ];
  const m = matchScreenshotsToCalls(calls, runs);
  expect([...m.runOfCall]).toEqual([
    ["c1", "r1"],
    ["c3", "r2"],
  ]);
  // c2 shares r1's turn; c4's run came too late to be its own.
  expect([...m.hidden]).toEqual(["c2"]);
  expect(m.alone).toEqual(["r3"]);
});
