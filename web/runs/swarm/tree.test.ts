import { describe, expect, it } from "vitest";
import { applySwarmRun, emptySwarmState } from "../state/events";
import type { SwarmState } from "../../core/schemas/swarm";
import { buildSwarmRows, settledRunStatus, swarmTreeKeyNav, visibleRows, type VisibleRow } from "./tree";

const T = 1_800_000_000; // seconds
const ROOT = { name: "Quarn", status: "done" as const, activity: "" };

function withRuns(runs: { id: string; status: string; created: number; finished?: number; members?: Record<string, unknown>[]; messages?: Record<string, unknown>[] }[]): SwarmState {
  return runs.reduce(
    (s, r) =>
      applySwarmRun(
        s,
        {
          run: { id: r.id, status: r.status, created_at: T + r.created, ...(r.finished !== undefined ? { finished_at: T + r.finished } : {}) },
          members: r.members ?? [{ id: "m", kind: "child", goal: `Work of ${r.id}`, status: r.status === "running" ? "running" : "done" }],
          board: [],
          messages: r.messages ?? [],
        },
        (T + 1_000) * 1000,
      ),
    emptySwarmState(),
  );
}

describe("the helper tree", () => {
  it("folds finished runs older than the fourth newest under “earlier”, and keeps the rest at the root", () => {
    const tree = buildSwarmRows(
      withRuns([
        { id: "r1", status: "done", created: 0, finished: 10 },
        { id: "r2", status: "done", created: 20, finished: 30 },
        { id: "r3", status: "done", created: 40, finished: 200 },
        { id: "r4", status: "done", created: 100, finished: 110 },
        { id: "r5", status: "running", created: 120 },
      ]),
      ROOT,
    );
    expect(tree.nodes.earlier?.children).toEqual(["r1:m"]);
    expect(tree.root.children).toEqual(["earlier", "r2:m", "r3:m", "r4:m", "r5:m"]);
    expect([tree.size, tree.active]).toEqual([5, 1]);
    // One that finished after the fourth newest began stays out.
    const late = withRuns([0, 20, 40, 100, 120].map((c, i) => ({ id: `r${i + 1}`, status: "done", created: c, finished: i === 0 ? 25 : c + 5 })));
    expect(buildSwarmRows(late, ROOT).nodes.earlier).toBeUndefined();
  });

  it("puts a helper under its parent, under the root when the parent is missing or the chain loops", () => {
    const tree = buildSwarmRows(
      withRuns([
        {
          id: "r1",
          status: "running",
          created: 0,
          members: [
            { id: "lead", kind: "child", goal: "Lead", status: "running", order: 1 },
            { id: "sub", kind: "child", goal: "Sub", parent_id: "lead", status: "running", order: 2 },
            { id: "lost", kind: "child", goal: "Lost", parent_id: "nobody", status: "running", order: 3 },
            { id: "a", kind: "child", goal: "A", parent_id: "b", status: "running", order: 4 },
            { id: "b", kind: "child", goal: "B", parent_id: "a", status: "running", order: 5 },
          ],
        },
      ]),
      ROOT,
    );
    expect(tree.root.children).toEqual(["r1:lead", "r1:lost", "r1:a", "r1:b"]);
    expect(tree.nodes["r1:lead"]?.children).toEqual(["r1:sub"]);
    expect(tree.nodes["r1:sub"]?.depth).toBe(2);
  });

  it("counts a question on its asker and above it, and reuses unchanged nodes", () => {
    const state = withRuns([
      {
        id: "r1",
        status: "running",
        created: 0,
        members: [
          { id: "lead", kind: "child", goal: "Lead", status: "running", order: 1 },
          { id: "sub", kind: "child", goal: "Sub", parent_id: "lead", status: "running", order: 2 },
        ],
        messages: [{ id: 7, from_id: "sub", to_id: "user", kind: "question", body: "Which?", created_at: T }],
      },
    ]);
    const tree = buildSwarmRows(state, ROOT);
    expect(tree.nodes["r1:sub"]?.status).toBe("waiting");
    expect([tree.nodes["r1:sub"]?.needs.length, tree.nodes["r1:lead"]?.needsBelow, tree.root.needsBelow]).toEqual([1, 1, 1]);
    const again = buildSwarmRows(state, ROOT, tree);
    expect(again.nodes["r1:lead"]).toBe(tree.nodes["r1:lead"]);
  });
});

describe("tree keys", () => {
  const rows: VisibleRow[] = [
    { key: "root", parentKey: null, hasChildren: true, open: true },
    { key: "r:a", parentKey: "root", hasChildren: true, open: false },
    { key: "r:b", parentKey: "root", hasChildren: true, open: true },
    { key: "r:c", parentKey: "r:b", hasChildren: false, open: false },
  ];
  it.each([
    ["Down moves down", "r:a", "ArrowDown", false, { focus: "r:b" }],
    ["Down at the end stays", "r:c", "ArrowDown", false, null],
    ["Up at the top leaves the tree", "root", "ArrowUp", false, { leave: true }],
    ["Home and End", "r:b", "End", false, { focus: "r:c" }],
    ["Enter opens the helper", "r:c", "Enter", false, { activate: "r:c" }],
    ["Space too", "r:a", " ", false, { activate: "r:a" }],
    ["Right opens a closed branch", "r:a", "ArrowRight", false, { open: "r:a" }],
    ["Right on an open branch goes to its first child", "r:b", "ArrowRight", false, { focus: "r:c" }],
    ["Left closes an open branch", "r:b", "ArrowLeft", false, { close: "r:b" }],
    ["Left on a leaf goes to its parent", "r:c", "ArrowLeft", false, { focus: "r:b" }],
    ["right to left: Left opens", "r:a", "ArrowLeft", true, { open: "r:a" }],
    ["right to left: Right goes to the parent", "r:c", "ArrowRight", true, { focus: "r:b" }],
  ] as const)("%s", (_, current, key, rtl, want) => {
    expect(swarmTreeKeyNav(rows, current, key, rtl)).toEqual(want);
  });

  it("shows the rows under open nodes only", () => {
    const tree = buildSwarmRows(withRuns([{ id: "r", status: "running", created: 0, members: [{ id: "a", kind: "child", goal: "A", status: "running" }, { id: "c", kind: "child", goal: "C", parent_id: "a", status: "running" }] }]), ROOT);
    expect(visibleRows(tree, new Set(["root"])).map((r) => r.key)).toEqual(["root", "r:a"]);
    expect(visibleRows(tree, new Set(["root", "r:a"])).map((r) => r.key)).toEqual(["root", "r:a", "r:c"]);
  });
});

describe("a run the chat still says it works with", () => {
  const member = (id: string, status: string) => ({ id, kind: "child", goal: id, status });
  it.each([
    ["a stopped run", "stopped", ["running", "done"], "stopped"],
    ["an interrupted run", "interrupted", ["running"], "interrupted"],
    ["a failed run", "failed", ["done"], "failed"],
    ["a running run whose helpers all failed", "running", ["failed", "failed"], "failed"],
    ["a running run whose helpers all finished", "running", ["done", "done"], "done"],
    ["a run still at work", "running", ["done", "running"], null],
    ["a run not yet staffed", "running", [], null],
  ])("%s reads as over: %s", (_, status, members, want) => {
    const state = withRuns([{ id: "r", status, created: 0, members: members.map((s, i) => member(`m${i}`, s)) }]);
    expect(settledRunStatus(state.runs.r)).toBe(want);
  });
});
