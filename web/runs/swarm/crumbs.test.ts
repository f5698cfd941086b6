import { describe, expect, it } from "vitest";
import { applySwarmRun, emptySwarmState } from "../state/events";
import { breadcrumb, fitFold } from "./crumbs";
import { buildSwarmRows } from "./tree";

const RUN = "run_0123456789ab";
// The root agent, then a chain four helpers deep: Plan › Look › Read › Note.
const tree = buildSwarmRows(
  applySwarmRun(
    emptySwarmState(),
    {
      run: { id: RUN, status: "running" },
      members: [
        { id: "root", kind: "root", goal: "chat", status: "running" },
        { id: "a", kind: "child", goal: "Plan", parent_id: "root", status: "running" },
        { id: "b", kind: "child", goal: "Look", parent_id: "a", status: "running" },
        { id: "c", kind: "child", goal: "Read", parent_id: "b", status: "running" },
        { id: "d", kind: "child", goal: "Note", parent_id: "c", status: "running" },
      ],
    },
    0,
  ),
  { name: "Quarn", status: "running", activity: "" },
);
const names = (crumbs: { name: string }[]) => crumbs.map((c) => c.name);

describe("the asker's path", () => {
  it.each([
    ["a", 0, ["Quarn", "Plan"]],
    ["c", 0, ["Quarn", "…", "Look", "Read"]],
    ["d", 0, ["Quarn", "…", "Read", "Note"]],
    ["d", 1, ["Quarn", "…", "Note"]],
    ["d", 2, ["…", "Note"]],
    ["a", 1, ["Quarn", "Plan"]],
  ] as const)("to %s, folded %s", (id, fold, want) => {
    expect(names(breadcrumb(tree, tree.nodes[`${RUN}:${id}`]!, fold))).toEqual(want);
  });

  it("keeps the whole middle on the “…” step", () => {
    expect(breadcrumb(tree, tree.nodes[`${RUN}:d`]!, 1)[1]?.title).toBe("Plan › Look › Read");
  });

  it("folds no further than the line needs", () => {
    const node = tree.nodes[`${RUN}:d`]!;
    const foldings = ([0, 1, 2] as const).map((f) => breadcrumb(tree, node, f));
    const width = (text: string) => text.length * 10;
    // Unfolded: 50 + 10 + 40 + 40 text and three separators of 5.
    expect(fitFold(foldings, width, 5, 155)).toBe(0);
    expect(fitFold(foldings, width, 5, 154)).toBe(1);
    expect(fitFold(foldings, width, 5, 60)).toBe(2);
    expect(fitFold(foldings, width, 5, 10)).toBe(2);
  });
});
