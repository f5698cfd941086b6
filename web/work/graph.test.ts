import { describe, expect, it } from "vitest";
import { layoutGraph, levelsOf, readGraph, NODE_GAP, NODE_H, NODE_MIN_W, SIDE_LANE } from "./graph";

const node = (id: string, next: string[] = [], type = "agent", config: Record<string, unknown> = {}) => ({ id, type, config, next });

/** A small seeded random source, so a failing graph can be found again. */
function random(seed: number) {
  let s = seed >>> 0;
  return () => ((s = (Math.imul(s, 1664525) + 1013904223) >>> 0) / 2 ** 32);
}

function randomGraph(seed: number) {
  const r = random(seed);
  const count = 1 + Math.floor(r() * 14);
  const ids = Array.from({ length: count }, (_, i) => `n${i}`);
  // Cycles, self loops, dangling names and repeated ids all appear.
  const pick = () => (r() < 0.1 ? "ghost" : ids[Math.floor(r() * count)]!);
  const nodes = ids.map((id) => node(id, Array.from({ length: Math.floor(r() * 4) }, pick), r() < 0.2 ? "condition" : "agent"));
  if (r() < 0.3) nodes.push(node(ids[0]!, ["n1"]));
  return { nodes };
}

describe("workflow graph layout", () => {
  it("holds its properties over random graphs with cycles and dangling edges", () => {
    for (let seed = 1; seed <= 400; seed++) {
      const nodes = readGraph(randomGraph(seed));
      const width = [180, 420, 900][seed % 3]!;
      const layout = layoutGraph(nodes, width);
      const ctx = `seed ${seed}`;
      expect(new Set(nodes.map((n) => n.id)).size, ctx).toBe(nodes.length);
      for (const [, level] of levelsOf(nodes)) expect(level, ctx).toBeLessThan(nodes.length + nodes.length);
      const rows = new Set(layout.nodes.map((n) => n.row)).size;
      expect(layout.height, ctx).toBe(40 + rows * 64 + (rows - 1) * 40);
      for (const n of layout.nodes) {
        expect(n.w, ctx).toBeGreaterThanOrEqual(NODE_MIN_W);
        expect(n.w, ctx).toBeLessThanOrEqual(280);
        expect(n.x, ctx).toBeGreaterThanOrEqual(0);
        expect(n.x + n.w, ctx).toBeLessThanOrEqual(layout.width);
      }
      for (const a of layout.nodes)
        for (const b of layout.nodes)
          if (a !== b && a.row === b.row) expect(a.x + a.w + NODE_GAP <= b.x + 0.001 || b.x + b.w + NODE_GAP <= a.x + 0.001, ctx).toBe(true);
      const ids = new Set(nodes.map((n) => n.id));
      for (const e of layout.edges) expect(ids.has(e.from) && ids.has(e.to), ctx).toBe(true);
    }
  });

  it("keeps reached levels below the node count, also when the second node points back to the first", () => {
    const nodes = readGraph({ nodes: [node("a", ["b"]), node("b", ["a"])] });
    expect([...levelsOf(nodes)]).toEqual([["a", 0], ["b", 1]]);
    const layout = layoutGraph(nodes, 600);
    expect(layout.edges.map((e) => [e.from, e.to, e.kind])).toEqual([["a", "b", "down"], ["b", "a", "side"]]);
  });

  it("draws an edge that skips a level on the right and reserves the lane for it", () => {
    const straight = layoutGraph(readGraph({ nodes: [node("a", ["b"]), node("b", ["c"]), node("c")] }), 600);
    const skipping = layoutGraph(readGraph({ nodes: [node("a", ["b", "c"]), node("b", ["c"]), node("c")] }), 600);
    expect(skipping.edges.find((e) => e.from === "a" && e.to === "c")?.kind).toBe("side");
    // The same width holds 56 px less for the nodes: the lane is kept clear of them.
    const right = (l: typeof straight) => Math.max(...l.nodes.map((n) => n.x + n.w));
    expect(skipping.width).toBe(600);
    expect(right(skipping)).toBeLessThanOrEqual(600 - SIDE_LANE - 20);
    expect(right(straight)).toBeGreaterThan(right(skipping));
  });

  it("widens a crowded row instead of shrinking its nodes", () => {
    const nodes = readGraph({ nodes: [node("t", ["a", "b", "c", "d", "e", "f"]), ...["a", "b", "c", "d", "e", "f"].map((id) => node(id))] });
    const layout = layoutGraph(nodes, 320);
    expect(layout.width).toBeGreaterThan(320);
    expect(Math.min(...layout.nodes.map((n) => n.w))).toBe(NODE_MIN_W);
    const first = layout.nodes.find((n) => n.id === "t")!;
    expect(first.y).toBe(20);
    expect(layout.nodes.find((n) => n.id === "a")!.y).toBe(20 + 104);
    expect(layout.height).toBe(40 + 2 * NODE_H + 40);
  });

  it("reads a malformed graph without breaking", () => {
    const cases: [unknown, string[]][] = [
      [null, []],
      [{ nodes: "x" }, []],
      [{ nodes: [null, 3, { type: "agent" }, { id: "a", next: "b" }, { id: "b", next: [1, "ghost", "a", "a"] }, { id: "a" }] }, ["a:b", "b:a"]],
      [{ nodes: [{ id: "x", config: { label: { html: "<b>" } } }] }, ["x:"]],
    ];
    for (const [graph, want] of cases) expect(readGraph(graph).map((n) => `${n.id}:${n.next.join(",")}`)).toEqual(want);
    expect(readGraph({ nodes: [{ id: "x", config: { label: 5 } }] })[0]!.label).toBe("");
    expect(layoutGraph([], 500)).toEqual({ width: 500, height: 0, nodes: [], edges: [] });
  });

  it("names a condition's edges by its branches, else yes then no", () => {
    const named = layoutGraph(readGraph({ nodes: [node("c", ["a", "b"], "condition", { branches: ["over", "under"] }), node("a"), node("b")] }), 600);
    const bare = layoutGraph(readGraph({ nodes: [node("c", ["a", "b"], "condition"), node("a"), node("b")] }), 600);
    expect(named.edges.map((e) => e.label)).toEqual(["over", "under"]);
    expect(bare.edges.map((e) => e.label)).toEqual(["yes", "no"]);
  });
});
