import { describe, expect, it } from "vitest";
import { applySubagentEvent, applySwarmRun, emptySwarmState } from "../state/events";
import { helperQuestions, workingHelpers } from "./helpers";
import { swarmTitle } from "./titles";

describe("helper names", () => {
  it.each([
    ["the first sentence", "Find three facts about owls. Then write them down.", "Find three facts about owls"],
    ["a persona line dropped", "You are a careful researcher.\nCheck the sources of the draft", "Check the sources of the draft"],
    ["a persona alone is kept", "You are a careful researcher.", "You are a careful researcher"],
    ["long goals cut at a word", `Compare ${"very ".repeat(20)}long lists`, "Compare very very very very very very very very very very very…"],
    ["empty", "", ""],
  ])("%s", (_, goal, want) => {
    expect(swarmTitle(goal)).toBe(want);
    expect([...swarmTitle(goal)].length).toBeLessThanOrEqual(64);
  });
});

const RUN = "run_0123456789ab";
const T = 1_800_000_000_000;

function teamState() {
  let s = applySwarmRun(
    emptySwarmState(),
    {
      run: { id: RUN, status: "running", created_at: T / 1000 },
      members: [
        { id: "root", kind: "root", goal: "the chat", status: "running" },
        { id: "b", kind: "child", goal: "Write it up.", status: "running", order: 2 },
        { id: "a", kind: "child", goal: "Look it up.", status: "running", order: 1 },
      ],
      board: [],
      messages: [
        { id: 1, from_id: "b", to_id: "user", kind: "question", body: "Short or long?", options: ["Short", "Long"], created_at: T / 1000 },
        { id: 3, from_id: "a", to_id: "user", kind: "question", body: "Which source?", created_at: T / 1000, read_at: T / 1000 + 20 },
        { id: 4, from_id: "user", to_id: "a", kind: "answer", body: "The first", reply_to: 3, meta: { via: "timer", after_s: 20 }, created_at: T / 1000 + 20 },
      ],
    },
    T,
  );
  s = applySubagentEvent(s, "subagent.tool", { swarm_run_id: RUN, member_id: "a", tool: "web_search", preview: "owls" }, T);
  return s;
}

describe("what the chat shows of its helpers", () => {
  it("lists the helpers of running teams in task order, without the root, with what each needs and does", () => {
    const list = workingHelpers(teamState());
    expect(list.map((h) => [h.memberId, h.name, h.needs, h.step])).toEqual([
      ["a", "Look it up", 0, "owls"],
      ["b", "Write it up", 1, null],
    ]);
    const over = applySwarmRun(teamState(), { run: { id: RUN, status: "done" }, members: [], board: [], messages: [] }, T);
    expect(workingHelpers(over)).toEqual([]);
  });

  it("pairs each question with its answer, and says when the timer gave it", () => {
    const qs = helperQuestions(teamState());
    expect(qs.map((q) => [q.message.id, q.asker, q.answer])).toEqual([
      [1, "Write it up", null],
      [3, "Look it up", { text: "The first", afterS: 20 }],
    ]);
  });

  it("reads a team-size question: its allowance note, and the mode the run took when the timer settled it", () => {
    const ask = { id: 7, from_id: "root", to_id: "user", kind: "question", body: "How big a team?", created_at: T / 1000 };
    const open = applySwarmRun(
      emptySwarmState(),
      { run: { id: RUN, status: "running" }, members: [], board: [], messages: [{ ...ask, meta: { choice: { mode: "smart", cap: 10, used: 9, near_limit: true } } }] },
      T,
    );
    expect(helperQuestions(open).map((q) => [q.team, q.answer])).toEqual([[{ nearLimit: true, cap: 10, used: 9 }, null]]);
    const settled = applySwarmRun(
      open,
      { run: { id: RUN, status: "running", choice: { mode: "smart", via: "timer" } }, members: [], board: [], messages: [{ ...ask, read_at: T / 1000 + 30, meta: { choice: { mode: "smart" }, via: "timer", after_s: 30 } }] },
      T,
    );
    expect(helperQuestions(settled).map((q) => q.answer)).toEqual([{ text: "smart", afterS: 30 }]);
  });
});
