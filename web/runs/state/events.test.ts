import { describe, expect, it } from "vitest";
import { applySubagentEvent, applySwarmAsk, applySwarmAskDone, applySwarmRun, emptySwarmState, eventRunId, mergeTextChunks } from "./events";
import type { SwarmState } from "../../core/schemas/swarm";

const NOW = 1_800_000_000_000;
const RUN = "run_0123456789ab";
const who = { swarm_run_id: RUN, member_id: "m1" };

/** Applies [kind, payload, at] events in order. */
const play = (events: [string, Record<string, unknown>, number?][], state: SwarmState = emptySwarmState()) =>
  events.reduce((s, [kind, p, at]) => applySubagentEvent(s, kind, { ...who, ...p }, at ?? NOW), state);
const member = (s: SwarmState, id = "m1") => s.runs[RUN]!.members[id]!;

describe("which run and member an event names", () => {
  it.each([
    [{ swarm_run_id: "run_x", run_id: RUN }, "run_x"],
    [{ run_id: RUN }, RUN],
    [{ run_id: "chat_run_7", delegation_id: "42" }, "d_42"],
    [{ run_id: "chat_run_7" }, "run_live"],
  ])("%j -> %s", (p, want) => expect(eventRunId(p)).toBe(want));

  it("creates members in arrival order, by task index when unnamed", () => {
    const s = [{ task_index: 2 }, { member_id: "b" }].reduce((st, p) => applySubagentEvent(st, "subagent.start", { run_id: RUN, ...p }, NOW), emptySwarmState());
    expect(Object.keys(s.runs[RUN]!.members)).toEqual(["task_2", "b"]);
    expect(s.runs[RUN]!.members.b!.order).toBe(1);
    expect(s.runs[RUN]!.createdAt).toBe(NOW);
  });
});

describe("member status", () => {
  it.each([
    ["a late tool event after done", [["subagent.complete", {}], ["subagent.tool", { tool: "shell", call_id: "c9" }]], "done"],
    ["a late start after failing", [["subagent.complete", { status: "error" }], ["subagent.start", {}]], "failed"],
    ["a restart after a run-level interruption", [["subagent.complete", { status: "interrupted" }], ["subagent.start", {}]], "running"],
    ["the service's interruption after a user stop", [["swarm.run", { id: RUN, member: { member_id: "m1", status: "stopped" } }], ["subagent.complete", { status: "interrupted" }]], "stopped"],
    ["a snapshot saying running after done", [["subagent.complete", { status: "success" }], ["swarm.run", { id: RUN, member: { member_id: "m1", status: "running" } }]], "done"],
  ] as [string, [string, Record<string, unknown>][], string][])("%s", (_, events, want) => {
    expect(member(play([["subagent.start", {}], ...events])).status).toBe(want);
  });
});

describe("steps", () => {
  it("adds, de-duplicates, finishes and skips internal tools", () => {
    const s = play([
      ["subagent.start", {}],
      ["subagent.text", { delta: "thinking" }],
      ["subagent.tool", { tool: "read_file", args: { path: "a" }, call_id: "c1" }],
      ["subagent.tool", { tool: "read_file", args: { path: "a" }, call_id: "c1" }],
      ["subagent.tool", { tool: "_memo" }],
      ["subagent.tool", { tool: "shell", preview: "ls" }],
      ["subagent.tool", { tool: "shell", preview: "ls" }],
      ["subagent.tool_done", { tool: "read_file", call_id: "c1", is_error: true, duration_ms: 40 }],
      ["subagent.tool_done", { tool: "shell" }, NOW + 500],
      ["subagent.tool_done", { tool: "grep" }],
    ]);
    const m = member(s);
    expect(m.steps.map((x) => [x.name, x.done ?? false, x.isError ?? false])).toEqual([
      ["read_file", true, true],
      ["shell", true, false],
      ["grep", true, false],
    ]);
    expect(m.steps[0]!.durationMs).toBe(40);
    expect(m.steps[1]!.durationMs).toBe(500);
    expect(m.toolCount).toBe(2);
    expect(m.liveText).toBe("");
  });
});

describe("streamed text", () => {
  const text = (pieces: [number, number, string, number?][]) =>
    member(play([["subagent.start", {}], ...pieces.map(([generation, offset, delta, at]): [string, Record<string, unknown>, number] => ["subagent.text", { generation, offset, delta }, at ?? NOW])]));

  it.each([
    ["appends in order", [[1, 0, "Hello "], [1, 6, "world"]], "Hello world", 0],
    ["joins an overlap once", [[1, 0, "Hello wo"], [1, 6, "world"]], "Hello world", 0],
    ["ignores a repeat inside", [[1, 0, "Hello world"], [1, 2, "llo"]], "Hello world", 0],
    ["holds a piece past a hole until it fills", [[1, 0, "Hel"], [1, 6, "world"], [1, 3, "lo "]], "Hello world", 1],
    ["drops an older generation", [[2, 0, "new"], [1, 3, "old"]], "new", 0],
    ["restarts on a newer generation, counting a late start", [[1, 0, "old"], [2, 4, "new"]], "new", 1],
  ] as [string, [number, number, string][], string, number][])("%s", (_, pieces, want, gaps) => {
    const m = text(pieces);
    expect(m.liveText).toBe(want);
    expect(m.livePos?.gaps).toBe(gaps);
  });

  it("drops text of a generation a step just closed, takes it a second later", () => {
    const closed = play([["subagent.start", {}], ["subagent.text", { generation: 1, offset: 0, delta: "a" }], ["subagent.tool", { tool: "shell" }]]);
    expect(member(play([["subagent.text", { generation: 1, offset: 1, delta: "b" }, NOW + 500]], closed)).liveText).toBe("");
    expect(member(play([["subagent.text", { generation: 1, offset: 0, delta: "ab" }, NOW + 1_500]], closed)).liveText).toBe("ab");
  });

  it("keeps the last 8,000 characters and ignores finished members", () => {
    const long = text([[1, 0, "x".repeat(7_000)], [1, 7_000, "y".repeat(2_000)]]);
    expect(long.liveText).toHaveLength(8_000);
    expect(long.livePos?.start).toBe(1_000);
    const s = play([["subagent.start", {}], ["subagent.complete", {}], ["subagent.text", { delta: "late" }]]);
    expect(member(s).liveText).toBe("");
  });

  it("merges pieces in either order, null across a hole", () => {
    expect(mergeTextChunks({ at: 3, text: "def" }, { at: 0, text: "abcd" })).toEqual({ at: 0, text: "abcdef" });
    expect(mergeTextChunks({ at: 0, text: "ab" }, { at: 3, text: "d" })).toBeNull();
  });
});

describe("notices", () => {
  const notice = (text: string, at: number, run_id?: string) => ["swarm.notice", { text, run_id, swarm_run_id: undefined }, at] as [string, Record<string, unknown>, number];

  it("drops auto-approval echoes and repeats within 5 s, keeps the newest 20", () => {
    let s = play([notice("Helper ran ls: allowed by Auto.", NOW), notice("Budget low", NOW), notice("Budget low", NOW + 4_000), notice("Budget low", NOW + 6_000)]);
    expect(s.notices.map((n) => n.at)).toEqual([NOW, NOW + 6_000]);
    s = play(Array.from({ length: 21 }, (_, i) => notice(`n${i}`, NOW + 10_000 + i)), s);
    expect(s.notices).toHaveLength(20);
    expect(s.notices[0]!.text).toBe("n1");
  });

  it("puts a notice naming a known run on that run", () => {
    const s = play([["subagent.start", {}], notice("Helper stuck", NOW, RUN)]);
    expect(s.runs[RUN]!.notices.map((n) => n.text)).toEqual(["Helper stuck"]);
    expect(s.notices).toEqual([]);
  });
});

describe("approvals", () => {
  const request = (id: string, at: number) => ["approval.request", { request_id: id, command: "rm x", swarm: { run_id: RUN, member_id: "m1" } }, at] as [string, Record<string, unknown>, number];

  it("keeps a live approval a fresh snapshot misses, and marks an older one answered elsewhere", () => {
    const s = play([request("r_new", NOW - 2_000), request("r_old", NOW - 4_000)]);
    const after = applySwarmRun(s, { run: { id: RUN }, approvals: [] }, NOW);
    expect(after.runs[RUN]!.approvals.map((a) => a.request_id)).toEqual(["r_new"]);
    expect(after.runs[RUN]!.resolved.r_old?.state).toBe("elsewhere");
    // A stale snapshot takes nothing away.
    expect(applySwarmRun(s, { run: { id: RUN }, approvals: [], stale: true }, NOW).runs[RUN]!.approvals).toHaveLength(2);
  });

  it.each([
    ["approval.responded", { choice: "deny" }, "denied"],
    ["approval.responded", { choice: "once", via: "phone" }, "allowed"],
    ["approval.expired", {}, "expired"],
  ])("%s %j -> %s, and a repeat request stays out", (kind, extra, want) => {
    const s = play([request("r1", NOW), [kind, { request_id: "r1", ...extra }], request("r1", NOW + 10)]);
    expect(s.runs[RUN]!.approvals).toEqual([]);
    expect(s.runs[RUN]!.resolved.r1?.state).toBe(want);
  });

  it("updates a repeated request field by field, keeping its first time", () => {
    const s = play([request("r1", NOW), ["approval.request", { request_id: "r1", command: "rm y", swarm: { run_id: RUN, member_id: "m1" } }, NOW + 900]]);
    expect(s.runs[RUN]!.approvals.map((a) => [a.command, a.at])).toEqual([["rm y", NOW]]);
  });
});

describe("asks pushed by the service", () => {
  it("adds a question from an unknown member as waiting, and closes it by message id", () => {
    const path = [{ member_id: "root" }, { member_id: "m2" }, { member_id: "m3" }];
    let s = applySwarmAsk(emptySwarmState(), { kind: "question", swarm_run_id: RUN, member_id: "m3", message_id: 7, body: "Which port?", options: ["80", "8080"], path }, NOW);
    expect(member(s, "m3")).toMatchObject({ status: "waiting", parentId: "m2", depth: 2 });
    expect(s.runs[RUN]!.messages[0]).toMatchObject({ id: 7, from_id: "m3", to_id: "user", kind: "question", read_at: null });
    s = applySwarmAskDone(s, { requestId: `${RUN}:7` }, NOW + 1_000);
    expect(s.runs[RUN]!.messages[0]!.read_at).toBe(NOW / 1000 + 1);
  });

  it("adds an approval with its pattern key and resolves it", () => {
    let s = applySwarmAsk(emptySwarmState(), { kind: "approval", swarm_run_id: RUN, member_id: "m1", request_id: "r1", command: "git push", pattern_key: "git push *" }, NOW);
    expect(s.runs[RUN]!.approvals[0]).toMatchObject({ request_id: "r1", pattern_key: "git push *" });
    s = applySwarmAskDone(s, { requestId: "r1", choice: "always", via: "chat" }, NOW);
    expect(s.runs[RUN]!.resolved.r1).toMatchObject({ state: "allowed", choice: "always", via: "chat" });
  });
});

describe("board, messages and screens", () => {
  it("keeps the newer board item, merges messages and drops a matched echo, moves screens", () => {
    const s = play([
      ["swarm.board", { item: { id: "b1", status: "doing", version: 3 } }],
      ["swarm.board", { item: { id: "b1", status: "todo", version: 2 } }],
      ["swarm.message", { message: { id: -1, from_id: "user", to_id: "m1", kind: "steer", body: "go" } }],
      ["swarm.message", { message: { id: 5, from_id: "user", to_id: "m1", kind: "steer", body: "go" } }],
      ["swarm.screen", { node: "laptop", holder: "m1", holder_goal: "Click" }],
      ["swarm.screen", { node: "desk", holder: "m1" }],
      ["swarm.screen", { node: "laptop" }],
    ]);
    expect(s.runs[RUN]!.board.b1!.status).toBe("doing");
    expect(s.runs[RUN]!.messages.map((m) => m.id)).toEqual([5]);
    expect(Object.keys(s.screens)).toEqual(["desk"]);
  });

  it("leaves the state it was given alone", () => {
    const before = play([["subagent.start", {}]]);
    const copy = structuredClone(before);
    play([["subagent.tool", { tool: "shell" }], ["subagent.complete", {}]], before);
    expect(before).toEqual(copy);
  });
});
