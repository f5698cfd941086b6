import { describe, expect, it } from "vitest";
import { applySwarmRun, emptySwarmState, foldSnapshots, normaliseStatus, toMs, type SwarmSnapshot, type SwarmState } from "./swarm";
import { normaliseTranscript } from "./swarm-transcript";

const NOW = 1_800_000_000_000;

const snap = (run: Record<string, unknown>, rest: Omit<SwarmSnapshot, "run"> = {}): SwarmSnapshot => ({ run: { id: "run_1", ...run }, ...rest });
const runOf = (s: SwarmState, id = "run_1") => s.runs[id]!;

describe("status words and times", () => {
  it.each([
    ["running", "running"],
    ["Completed", "done"],
    ["partial", "done"],
    ["timed_out", "failed"],
    ["blocked", "failed"],
    ["canceled", "stopped"],
    ["killed", "stopped"],
    ["pending", "queued"],
    ["interrupted", "interrupted"],
    ["weird", null],
    [3, null],
  ])("%s -> %s", (word, want) => expect(normaliseStatus(word)).toBe(want));

  it("reads seconds, milliseconds and date texts", () => {
    expect(toMs(1_800_000_000)).toBe(NOW);
    expect(toMs(NOW)).toBe(NOW);
    expect(toMs("1800000000")).toBe(NOW);
    expect(toMs("2027-01-15T08:00:00Z")).toBe(Date.parse("2027-01-15T08:00:00Z"));
    expect(toMs("soon")).toBeNull();
  });
});

describe("a run snapshot folded into the state", () => {
  it("fills the run, its members, board, messages, notices and screens", () => {
    const s = applySwarmRun(
      emptySwarmState(),
      snap(
        { title: "Fix the build", status: "completed", created_at: 1_800_000_000, finished_at: 1_800_000_060, spent_usd: 0.4, budget_usd: 2, call_id: "call_9", session_id: "s1", choice: { mode: "smart", cap: 3 } },
        {
          members: [
            { id: "root", kind: "root", status: "completed", depth: 1 },
            { id: "m1", goal: "Read the logs", status: "running", depth: 2, node: "dev-1", current_tool: { name: "read_file", preview: "build.log" }, waiting_on: { kind: "approval", detail: "q1" } },
          ],
          board: [{ id: "b1", status: "open", owner: "m1", version: 1, deps: ["b0", 5] }],
          messages: [
            { id: 2, from_id: "m1", to_id: "user", kind: "question", body: "Which branch?", created_at: 1_800_000_010 },
            { id: 3, from_id: "user", to_id: "m1", kind: "answer", body: "main", reply_to: 2, created_at: 1_800_000_020 },
            { id: 1, from_id: "root", to_id: "m1", kind: "shout", body: "go" },
          ],
          notices: [
            { text: "Helper started" },
            { text: "Run ls: allowed by Auto." },
            { text: "" },
          ],
          screens: [{ node: "dev-1", holder: "m1", holder_goal: "Read the logs", since: 1_800_000_005 }],
        },
      ),
      NOW,
    );
    const run = runOf(s);
    expect(run).toMatchObject({
      title: "Fix the build",
      status: "done",
      createdAt: NOW,
      finishedAt: NOW + 60_000,
      spentUsd: 0.4,
      budgetUsd: 2,
      callId: "call_9",
      rootSessionId: "s1",
      choice: { mode: "smart", cap: 3, used: null, via: null },
      membersCount: 2,
      loaded: true,
    });
    expect(run.members.root).toMatchObject({ kind: "root", status: "done", depth: 0, order: 0 });
    expect(run.members.m1).toMatchObject({ kind: "child", status: "running", depth: 1, order: 1, node: "dev-1", waitingOn: { kind: "approval", detail: "q1", until: null } });
    expect(run.members.m1!.steps).toEqual([{ name: "read_file", preview: "build.log", at: NOW }]);
    expect(run.board.b1).toMatchObject({ status: "open", owner: "m1", version: 1, deps: ["b0"] });
    expect(run.messages.map((m) => [m.id, m.kind, m.read_at])).toEqual([
      [1, "text", null],
      [2, "question", 1_800_000_020],
      [3, "answer", null],
    ]);
    expect(run.notices.map((n) => n.text)).toEqual(["Helper started"]);
    expect(s.screens).toEqual({ "dev-1": { node: "dev-1", holder: "m1", holder_goal: "Read the logs", since: 1_800_000_005 } });
  });

  it("never lowers spend or counts, keeps finished members finished and clears the end of a live run", () => {
    let s = applySwarmRun(emptySwarmState(), snap({ status: "failed", spent_usd: 1, members_count: 3 }, { members: [{ id: "m", status: "done", cost_usd: 0.5 }] }), NOW);
    expect(runOf(s).finishedAt).toBe(NOW);
    s = applySwarmRun(s, snap({ status: "running", spent_usd: 0.2, members_count: 1 }, { members: [{ id: "m", status: "running", cost_usd: 0.1 }] }), NOW + 1);
    expect(runOf(s)).toMatchObject({ status: "running", spentUsd: 1, membersCount: 3, finishedAt: null });
    expect(runOf(s).members.m).toMatchObject({ status: "done", costUsd: 0.5 });
    // A later terminal word still moves a finished member.
    s = applySwarmRun(s, snap({}, { members: [{ id: "m", status: "killed" }] }), NOW + 2);
    expect(runOf(s).members.m!.status).toBe("stopped");
  });

  it("keeps a board item unless the new one is newer or changed", () => {
    let s = applySwarmRun(emptySwarmState(), snap({}, { board: [{ id: "b", status: "open", owner: "a", version: 2, note: "first" }] }), NOW);
    s = applySwarmRun(s, snap({}, { board: [{ id: "b", status: "done", owner: "a", version: 1 }] }), NOW);
    s = applySwarmRun(s, snap({}, { board: [{ id: "b", status: "open", owner: "a", version: 2, note: "same" }] }), NOW);
    expect(runOf(s).board.b).toMatchObject({ status: "open", note: "first" });
    s = applySwarmRun(s, snap({}, { board: [{ id: "b", status: "claimed", owner: "b", version: 2 }] }), NOW);
    expect(runOf(s).board.b).toMatchObject({ status: "claimed", owner: "b" });
  });

  it("replaces stored messages only when they gain read_at, and drops local echoes once the real one exists", () => {
    const echo = { id: -1, from_id: "user", to_id: "m", kind: "steer", body: "faster" };
    let s = applySwarmRun(emptySwarmState(), snap({}, { messages: [echo, { id: -2, from_id: "user", to_id: "m", kind: "steer", body: "other" }, { id: 5, body: "a" }] }), NOW);
    s = applySwarmRun(s, snap({}, { messages: [{ id: 5, body: "changed" }, { id: 7, from_id: "user", to_id: "m", kind: "steer", body: "faster" }] }), NOW);
    expect(runOf(s).messages.map((m) => [m.id, m.body])).toEqual([
      [5, "a"],
      [7, "faster"],
      [-2, "other"],
    ]);
    s = applySwarmRun(s, snap({}, { messages: [{ id: 5, body: "read now", read_at: 1_800_000_000 }] }), NOW);
    expect(runOf(s).messages[0]).toMatchObject({ body: "read now", read_at: 1_800_000_000 });
  });

  it("drops repeated notices within 5 s and keeps the newest 20", () => {
    const notices = Array.from({ length: 21 }, (_, i) => ({ text: `n${i}`, at: NOW + i * 10_000 }));
    let s = applySwarmRun(emptySwarmState(), snap({}, { notices }), NOW);
    expect(runOf(s).notices.map((n) => n.text)).toEqual(notices.slice(1).map((n) => n.text));
    s = applySwarmRun(s, snap({}, { notices: [{ text: "n20", at: NOW + 200_000 + 4_000 }, { text: "n20", at: NOW + 200_000 + 6_000 }] }), NOW);
    expect(runOf(s).notices.filter((n) => n.text === "n20").map((n) => n.at)).toEqual([NOW + 200_000, NOW + 206_000]);
  });
});

describe("helper approvals across snapshots", () => {
  const ask = (id: string, at: number, extra: Record<string, unknown> = {}) => ({
    request_id: id,
    member_id: "m1",
    command: "rm -rf build",
    description: "Helper “Builder” on Laptop: Clean the build folder",
    choices: ["once", "deny"],
    at,
    ...extra,
  });

  it("builds each approval and strips the helper prefix", () => {
    const s = applySwarmRun(emptySwarmState(), snap({}, { approvals: [ask("q1", NOW, { execution_generation: 4, sensitive: true }), { request_id: "no-member" }] }), NOW);
    expect(runOf(s).approvals).toEqual([
      expect.objectContaining({ request_id: "q1", member_id: "m1", swarm_run_id: "run_1", runId: "run_1", description: "Clean the build folder", generation: 4, sensitive: true, choices: ["once", "deny"], at: NOW }),
    ]);
  });

  it.each([
    ["2 s ago stays", 2_000, false, ["q1"], undefined],
    ["4 s ago is answered elsewhere", 4_000, false, [], "elsewhere"],
    ["4 s ago under a stale snapshot stays", 4_000, true, ["q1"], undefined],
  ])("an approval that arrived %s", (_name, age, stale, want, outcome) => {
    const before = applySwarmRun(emptySwarmState(), snap({}, { approvals: [ask("q1", NOW - age)] }), NOW - age);
    const after = applySwarmRun(before, snap({}, { approvals: [], stale }), NOW);
    expect(runOf(after).approvals.map((a) => a.request_id)).toEqual(want);
    expect(runOf(after).resolved.q1?.state).toBe(outcome);
  });

  it("keeps the first arrival time and lets no answered approval come back", () => {
    let s = applySwarmRun(emptySwarmState(), snap({}, { approvals: [ask("q1", NOW)] }), NOW);
    s = applySwarmRun(s, snap({}, { approvals: [ask("q1", NOW + 9_000, { command: "rm -rf dist" })] }), NOW + 9_000);
    expect(runOf(s).approvals).toEqual([expect.objectContaining({ command: "rm -rf dist", at: NOW })]);
    const answered: SwarmState = { ...s, runs: { run_1: { ...runOf(s), approvals: [], resolved: { q1: { state: "allowed", choice: "once", via: "user", at: NOW } } } } };
    expect(runOf(applySwarmRun(answered, snap({}, { approvals: [ask("q1", NOW)] }), NOW + 10_000)).approvals).toEqual([]);
  });
});

it("folds several snapshots and ignores one without a run id", () => {
  const s = foldSnapshots(emptySwarmState(), [snap({ title: "A" }), { run: { title: "no id" } }, { run: { id: "run_2", title: "B" } }], NOW);
  expect(Object.values(s.runs).map((r) => [r.id, r.title])).toEqual([
    ["run_1", "A"],
    ["run_2", "B"],
  ]);
});

describe("a member's transcript page", () => {
  it.each([
    ["a list", [{ id: 2, role: "assistant", content: "b" }, { id: 1, role: "user", content: "a", timestamp: 1_800_000_000 }], null, ["1", "2"], "2"],
    ["messages with a cursor and status", { messages: [{ id: "x" }, { id: 3 }, { id: 3 }, { content: "no id" }, "junk"], cursor: 17, status: "completed" }, "done", ["3", "x"], "17"],
    ["items", { items: [{ id: 4 }], member: { status: "waiting" } }, "waiting", ["4"], "4"],
    ["nothing", { oops: true }, null, [], null],
  ])("from %s", (_name, answer, status, ids, cursor) => {
    const page = normaliseTranscript(answer);
    expect(page.messages.map((m) => String(m.id))).toEqual(ids);
    expect(page.cursor).toBe(cursor);
    expect(page.status).toBe(status);
  });

  it("gives each row a role, content and a time in milliseconds", () => {
    expect(normaliseTranscript([{ id: 1, created_at: 1_800_000_000, tool_calls: [] }]).messages).toEqual([
      { id: 1, role: "assistant", content: "", timestamp: NOW, created_at: 1_800_000_000, tool_calls: [] },
    ]);
  });
});
