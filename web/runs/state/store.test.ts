import { describe, expect, it, vi } from "vitest";
import { ManualClock } from "../../core/live/test/clock";
import { AmbrelApiError } from "../../core/client/errors";
import type { RunSnapshot, SwarmRequestOptions } from "../../core/client/methods/swarm";
import { SwarmStore } from "./store";
import { applySubagentEvent, emptySwarmState } from "./events";
import { buildSwarmRows, swarmAttentionItems, visibleRows } from "../swarm/tree";
import { helperQuestions, workingHelpers } from "../swarm/helpers";

const RUN = "run_0123456789ab";
const asleep = () => new AmbrelApiError({ status: 503, code: "asleep", message: "asleep" });

/** A store over a fake instance that records each run read with its no-wake flag. */
function setup(status = "running") {
  const clock = new ManualClock(1_800_000_000_000);
  const reads: [string, boolean][] = [];
  let fail: (() => Error) | null = null;
  const swarm = {
    snapshots: vi.fn(async (_s: string, _o?: SwarmRequestOptions): Promise<RunSnapshot[]> => [{ run: { id: RUN, status, root_session_id: "s1" }, members: [], board: [], messages: [] }]),
    run: vi.fn(async (id: string, o?: SwarmRequestOptions): Promise<RunSnapshot> => {
      reads.push([id, o?.noWake === true]);
      if (fail) throw fail();
      return { run: { id, status: "running", root_session_id: "s1" }, members: [], board: [], messages: [] };
    }),
  };
  const log = vi.fn();
  const onNotice = vi.fn();
  const store = new SwarmStore({ swarm, timers: clock, log, onNotice });
  return { clock, reads, swarm, store, log, onNotice, failWith: (f: (() => Error) | null) => (fail = f) };
}

const approval = { request_id: "r1", command: "rm x", swarm: { run_id: RUN, member_id: "m1" } };

describe("SwarmStore timings", () => {
  it("re-reads a run 3.5 s after an approval request, without waking the instance", async () => {
    const t = setup();
    t.store.setSocket(true);
    await t.store.open("s1");
    t.store.apply("s1", "approval.request", approval);
    await t.clock.advance(3_499);
    expect(t.reads).toEqual([]);
    await t.clock.advance(1);
    expect(t.reads).toEqual([[RUN, true]]);
  });

  it("reads a run 1.2 s after it first shows up, once", async () => {
    const t = setup();
    t.store.setSocket(true);
    t.store.apply("s1", "subagent.start", { swarm_run_id: "run_aaaaaaaaaaaa", member_id: "m1" });
    t.store.apply("s1", "subagent.tool", { swarm_run_id: "run_aaaaaaaaaaaa", member_id: "m1", tool: "shell" });
    await t.clock.advance(1_199);
    expect(t.reads).toEqual([]);
    await t.clock.advance(1);
    expect(t.reads).toEqual([["run_aaaaaaaaaaaa", true]]);
  });

  it("parks a run on asleep and resumes 400 ms after the instance reports running", async () => {
    const t = setup();
    await t.store.open("s1");
    t.failWith(asleep);
    await t.clock.advance(5_000);
    expect(t.reads).toHaveLength(1);
    await t.clock.advance(20_000);
    expect(t.reads).toHaveLength(1);
    expect(t.log).not.toHaveBeenCalled();
    t.failWith(null);
    t.store.setInstance("running");
    await t.clock.advance(399);
    expect(t.reads).toHaveLength(1);
    await t.clock.advance(1);
    expect(t.reads).toHaveLength(2);
  });

  it.each([
    ["socket down: every 5 s", false, false, 5_000],
    ["socket up, live feed proven: every 60 s", true, true, 60_000],
  ])("polls active runs — %s", async (_, up, proven, every) => {
    const t = setup();
    t.store.setSocket(up);
    await t.store.open("s1");
    if (proven) t.store.apply("s1", "swarm.notice", { text: "" }, t.clock.now(), "account");
    await t.clock.advance(every - 1);
    expect(t.reads).toHaveLength(0);
    await t.clock.advance(1);
    expect(t.reads).toHaveLength(1);
  });

  it("does not poll with the socket up but unproven, nor halted, nor when every run finished", async () => {
    for (const [up, halted, status] of [
      [true, false, "running"],
      [false, true, "running"],
      [false, false, "done"],
    ] as const) {
      const t = setup(status);
      t.store.setSocket(up, halted);
      await t.store.open("s1");
      await t.clock.advance(120_000);
      expect(t.reads).toEqual([]);
    }
  });

  it("reload reads after 300 ms and wakes the instance; ensure shares one read", async () => {
    const t = setup("done");
    await t.store.open("s1");
    t.store.reload(RUN);
    await t.clock.advance(300);
    expect(t.reads).toEqual([[RUN, false]]);
    await Promise.all([t.store.ensure("run_b"), t.store.ensure("run_b")]);
    expect(t.reads.filter(([id]) => id === "run_b")).toHaveLength(1);
  });

  it("at a turn's end reads at once every run not yet seen settled, and not the settled ones", async () => {
    const t = setup("done");
    await t.store.open("s1");
    t.store.apply("s1", "subagent.start", { swarm_run_id: "run_bbbbbbbbbbbb", member_id: "m1" });
    t.store.refresh("end");
    await t.clock.advance(0);
    expect(t.reads).toEqual([["run_bbbbbbbbbbbb", true]]);
  });

  it("reads the chat's runs once per open, passively without waking, and starts over on another chat", async () => {
    const t = setup();
    await t.store.open("s1", true, true);
    await t.store.open("s1", true, true);
    expect(t.swarm.snapshots.mock.calls).toEqual([["s1", { noWake: true }]]);
    await t.store.open("s1");
    await t.store.open("s1");
    expect(t.swarm.snapshots).toHaveBeenCalledTimes(2);
    t.store.open("s2", false);
    expect(t.store.getState().runs).toEqual({});
    t.store.apply("s1", "subagent.start", { swarm_run_id: RUN, member_id: "m1" });
    expect(t.store.getState().runs).toEqual({});
  });

  it("logs a failed open once and drops answers that arrive after dispose", async () => {
    const t = setup();
    t.swarm.snapshots.mockRejectedValue(new Error("down"));
    await t.store.open("s1");
    await t.store.open("s1");
    expect(t.log.mock.calls.map((c) => c[0])).toEqual(["[swarm] reading this chat's helpers failed"]);
    t.swarm.snapshots.mockResolvedValue([{ run: { id: RUN }, members: [], board: [], messages: [] }]);
    const opening = t.store.open("s9");
    t.store.dispose();
    await opening;
    expect(t.store.getState().runs).toEqual({});
    expect(t.clock.delays()).toEqual([]);
  });

  it("tells onNotice about a fresh notice only", async () => {
    const t = setup();
    await t.store.open("s1");
    t.store.apply("s1", "swarm.notice", { text: "Old", at: t.clock.now() - 40_000 });
    t.store.apply("s1", "swarm.notice", { text: "Budget nearly spent", level: "warn" });
    expect(t.onNotice.mock.calls.map((c) => c[0].text)).toEqual(["Budget nearly spent"]);
  });
});

/** Shapes of agent data that once replaced the whole chat with the error screen. */
describe("SwarmStore takes hostile team data without breaking the views over it", () => {
  const member = (id: string) => ({ swarm_run_id: RUN, member_id: id, goal: `Goal of ${id}` });
  const cases: [string, (s: SwarmStore) => void, string[]][] = [
    ["a member named constructor", (s) => s.apply("s1", "subagent.start", member("constructor")), ["constructor"]],
    ["a member named __proto__ with a step", (s) => (s.apply("s1", "subagent.start", member("__proto__")), s.apply("s1", "subagent.tool", { ...member("__proto__"), tool_name: "x" })), ["__proto__"]],
    ["a run named toString", (s) => s.apply("s1", "subagent.start", { swarm_run_id: "toString", member_id: "m1" }), ["m1"]],
    ["a run named hasOwnProperty with an approval", (s) => s.apply("s1", "approval.request", { request_id: "hasOwnProperty", swarm: { run_id: "hasOwnProperty", member_id: "valueOf" } }), []],
    ["an asked question from a member named constructor", (s) => s.applyAsk({ kind: "question", run_id: "constructor", member_id: "constructor", id: 3, body: "Which?" }), ["constructor"]],
    ["a socket event whose member is an object and run a list", (s) => s.apply("s1", "subagent.start", { swarm_run_id: ["x"], member_id: {}, task_index: "x" }, 0, "account"), ["task_0"]],
    [
      "a run record of odd shapes from the socket",
      (s) => {
        s.apply("s1", "swarm.run", { id: "__proto__", status: {}, member: { id: "toString", parent_id: "toString", depth: "x" }, choice: [] }, 0, "account");
        s.apply("s1", "swarm.board", { swarm_run_id: "__proto__", item: { id: "constructor", version: {} } }, 0, "account");
        s.apply("s1", "swarm.screen", { node: "constructor", holder: "hasOwnProperty" }, 0, "account");
        s.apply("s1", "approval.responded", { request_id: "constructor", choice: {} }, 0, "account");
      },
      ["toString"],
    ],
    ["a finished approval whose id is a built-in name", (s) => (s.applyAsk({ request_id: "toString", run_id: RUN, member_id: "m1" }), s.applyAskDone({ requestId: "toString" })), []],
  ];
  it.each(cases)("%s", async (_, play, members) => {
    const t = setup();
    await t.store.open("s1");
    play(t.store);
    const state = t.store.getState();
    const tree = buildSwarmRows(state, { name: "Quarn", status: "running", activity: "" });
    expect(() => [workingHelpers(state), helperQuestions(state), swarmAttentionItems(state), visibleRows(tree, new Set(Object.keys(tree.nodes)))]).not.toThrow();
    for (const run of Object.values(state.runs)) expect(Array.isArray(run.approvals) && Array.isArray(run.messages)).toBe(true);
    const names = Object.values(state.runs).flatMap((r) => Object.keys(r.members));
    for (const id of members) expect(names).toContain(id);
    // No built-in of a plain object is ever read as a run, a member or a node.
    for (const name of ["constructor", "toString", "hasOwnProperty", "__proto__"]) {
      for (const table of [state.runs, state.screens, tree.nodes, ...Object.values(state.runs).flatMap((r) => [r.members, r.board, r.resolved])]) {
        const entry: unknown = (table as Record<string, unknown>)[name];
        expect(typeof entry === "function" || (entry !== undefined && !Object.hasOwn(table, name))).toBe(false);
      }
    }
  });

  it("keeps a run to its 1,000 members and draws a chain of them, each at its depth", () => {
    let state = emptySwarmState();
    for (let i = 0; i < 1_200; i++) state = applySubagentEvent(state, "subagent.start", { swarm_run_id: RUN, member_id: `m${i}`, parent_id: i ? `m${i - 1}` : null }, 0);
    const tree = buildSwarmRows(state, { name: "Quarn", status: "running", activity: "" });
    expect(tree.size).toBe(1_000);
    expect(tree.nodes[`${RUN}:m999`]?.depth).toBe(1_000);
    expect(visibleRows(tree, new Set(Object.keys(tree.nodes)))).toHaveLength(1_001);
  });
});
