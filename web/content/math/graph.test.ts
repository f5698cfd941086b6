import { describe, expect, it } from "vitest";
import type { GraphSpec } from "../../core/schemas";
import { findFences, splitGraphBlocks } from "./fences";
import { buildGraph, clipSegment, nearestPoint, pan, resetView, prepareItems, sliderScope, toScreen, toWorld, validateGraph, wheelZoomFactor, zoom, type BuiltGraph } from "./graph";
import { relaxedJson } from "./json";
import { formatCoord, formatNumber, formatTick, niceTicks } from "./ticks";
import { parseVisual } from "./visual";
import { seededRandom } from "./expr";
import { buildChart, chartCsv, chartTable } from "./chartLayout";
import { findEduLinks } from "./links";

const spec = (items: GraphSpec["items"], rest: Partial<GraphSpec> = {}): GraphSpec => ({ version: 1, items, ...rest });
const W = 600;
const H = 400;

// The sub-paths of an SVG path as lists of points.
function subpaths(d: string): [number, number][][] {
  return d
    .split("M")
    .filter(Boolean)
    .map((part) => part.split("L").map((p) => p.trim().split(" ").map(Number) as [number, number]));
}

describe("finding blocks in Markdown", () => {
  it("cuts text and visual blocks, leaving an unclosed block incomplete and unparsed", () => {
    const text = [
      "Here:",
      "```graph",
      '{"version": 1, "items": [{"kind": "fn", "expr": "x^2"}]}',
      "```",
      "~~~~python",
      "print(1)",
      "~~~~",
      "Now a chart:",
      "  ```Chart  ",
      '{"labels": ["a"',
    ].join("\n");
    const parts = splitGraphBlocks(text);
    expect(parts.map((p) => p.type)).toEqual(["text", "visual", "text", "visual"]);
    expect(parts[1]).toMatchObject({ lang: "graph", complete: true, result: { ok: true, kind: "graph" } });
    expect(parts[2]).toEqual({ type: "text", text: "~~~~python\nprint(1)\n~~~~\nNow a chart:\n" });
    expect(parts[3]).toEqual({ type: "visual", lang: "chart", body: '{"labels": ["a"', complete: false, result: null });
  });

  it("closes a fence only with the same character, at least as long", () => {
    const fences = findFences("````graph\n```\n~~~~\n````\nafter\n```\n");
    expect(fences.map((f) => [f.lang, f.body, f.complete])).toEqual([
      ["graph", "```\n~~~~", true],
      ["", "", false],
    ]);
    expect(findFences("```a`b\n").filter((f) => f.lang === "a")).toEqual([]);
  });
});

describe("graph blocks", () => {
  it.each([
    ['{"version": 1, "items": [{"kind": "fn", "expr": "x"},],}', null],
    ['{"version": 1,\n "items": [{"kind": "fn", "expr": "x"}]\n', "The graph data is not valid JSON (line 2, column 40)."],
    ['{"version": 1, "items": [{"kind": "fn" "expr": "x"}]}', "The graph data is not valid JSON (line 1, column 40)."],
    ['{"version": 1, "items": [{"kind": "circle"}]}', "items[0]: unknown kind (use fn, param, polar, point, segment, vector, ineq or vline)."],
    ['{"version": 1, "items": []}', "items: Too small: expected array to have >=1 items"],
    ['{"version": 1, "x": [5, 1], "items": [{"kind": "fn", "expr": "x"}]}', "x: the range must go from low to high."],
    ['{"version": 1, "sliders": [{"name": "a", "min": 3, "max": 1}], "items": [{"kind": "fn", "expr": "a x"}]}', "slider a: min must be less than max."],
    ['{"version": 1, "items": [{"kind": "fn", "expr": "x + k"}]}', 'items[0].expr: Unknown variable "k" (use x) (at position 5)'],
    ['{"version": 1, "items": [{"kind": "param", "x": "cos t", "y": "sin(x)"}]}', 'items[0].y: Unknown variable "x" (use t) (at position 5)'],
    ['{"version": 1, "items": [{"kind": "point", "x": "a", "y": 1}]}', 'items[0].x: Unknown variable "a" (at position 1)'],
  ])("%s", (body, error) => {
    const r = parseVisual("graph", body);
    if (error === null) expect(r.ok).toBe(true);
    else expect(r).toEqual({ ok: false, kind: "graph", error });
  });

  it("reads the left side of a formula as a name, and warns about a slider outside its range", () => {
    const r = parseVisual("graph", JSON.stringify(spec([{ kind: "fn", expr: "G(x) = a x^2" }, { kind: "polar", r: "r(θ) = 1 + cos θ" }], { sliders: [{ name: "a", min: 0, max: 2, value: 5 }] })));
    expect(r).toMatchObject({ ok: true, kind: "graph", warnings: ["slider a: value is outside min..max."] });
    if (!r.ok || r.kind !== "graph") return;
    const g = buildGraph(r.spec, { width: W, height: H, sliders: { a: 1 }, view: { x: [-2, 2], y: [-1, 5] } });
    // y = x² through (1, 1) with a = 1.
    const [sx, sy] = toScreen(g.view, W, H, 1, 1);
    expect(nearestPoint(g, sx, sy, 3)).toMatchObject({ item: 0, label: "(1, 1)" });
    expect(g.items.every((i) => i.error === undefined && i.d.length > 0)).toBe(true);
  });

  it("takes chart data in a graph block as a chart, and says why chart-like data failed", () => {
    expect(parseVisual("graph", '{"type": "bar", "labels": ["a", "b"], "values": [1, 2]}')).toMatchObject({ ok: true, kind: "chart" });
    expect(parseVisual("graph", '{"type": "pie", "labels": ["a"], "values": [-1]}')).toEqual({ ok: false, kind: "chart", error: "series[0].values: pie values must not be negative" });
  });
});

describe("drawing graphs", () => {
  const build = (s: GraphSpec, view?: BuiltGraph["view"]) => buildGraph(s, { width: W, height: H, view });

  it("breaks tan at its asymptotes instead of drawing walls", () => {
    const g = build(spec([{ kind: "fn", expr: "tan(x)" }]));
    expect(g.view.x).toEqual([-10, 10]);
    const paths = subpaths(g.items[0]!.d);
    // Seven branches fall inside [−10, 10] (asymptotes at ±π/2, ±3π/2, ±5π/2).
    expect(paths.length).toBeGreaterThanOrEqual(7);
    for (const p of paths) {
      for (let i = 1; i < p.length; i++) {
        const [x0, y0] = p[i - 1]!;
        const [x1, y1] = p[i]!;
        // Steps stay small and x never runs backwards: no line crosses the plot at an asymptote.
        expect(x1).toBeGreaterThanOrEqual(x0);
        expect(Math.abs(y1 - y0)).toBeLessThan(2 * H);
      }
    }
    // No branch spans an asymptote: within one branch tan rises, so screen y falls.
    for (const p of paths) expect(p[p.length - 1]![1]).toBeLessThanOrEqual(p[0]![1]);
  });

  it("draws the parabola of g(x) = x^2 and keeps its points on the curve", () => {
    const g = build(spec([{ kind: "fn", expr: "g(x) = x^2", label: "g" }]));
    const item = g.items[0]!;
    expect(item.points.length).toBeGreaterThan(100);
    for (const p of item.points) expect(p.y).toBeCloseTo(p.x * p.x, 9);
    expect(g.view.y[0]).toBeLessThanOrEqual(0);
    const [sx, sy] = toScreen(g.view, W, H, 2, 4);
    const near = nearestPoint(g, sx + 2, sy, 24)!;
    expect(near.label).toMatch(/^g \(\d+(\.\d)?, \d+(\.\d)?\)$/);
    expect(near.x).toBeCloseTo(2, 0);
    expect(nearestPoint(g, -1000, -1000)).toBeNull();
  });

  it("shades inequalities toward the right edge and dashes strict ones", () => {
    const view = { x: [-5, 5] as [number, number], y: [-5, 5] as [number, number] };
    const above = build(spec([{ kind: "ineq", expr: "y = x", op: ">" }]), view).items[0]!;
    const below = build(spec([{ kind: "ineq", expr: "x", op: "<=" }]), view).items[0]!;
    expect(above.dashed).toBe(true);
    expect(below.dashed).toBe(false);
    expect(above.fill).toMatch(/^M0 0L/);
    expect(below.fill).toMatch(new RegExp(`^M0 ${H}L`));
    expect(above.fill).toMatch(/Z$/);
  });

  it("draws points, segments, vectors with arrowheads, and vertical lines inside the plot only", () => {
    const g = build(
      spec([
        { kind: "point", x: 1, y: "a", label: "P" },
        { kind: "vector", from: [0, 0], to: [3, 4] },
        { kind: "segment", from: [-1, -1], to: [1, 1] },
        { kind: "vline", x: 2 },
        { kind: "vline", x: 50 },
      ], { x: [-5, 5], sliders: [{ name: "a", min: 0, max: 5, value: 2 }] }),
    );
    expect(g.items[0]!.points[0]).toMatchObject({ x: 1, y: 2 });
    expect(g.items[1]!.fill).toMatch(/^M[\d.]+ [\d.]+L.*Z$/);
    expect(g.items[2]!.d).toMatch(/^M[\d.]+ [\d.]+L[\d.]+ [\d.]+$/);
    expect(g.items[3]!.d).toMatch(new RegExp(`V${H}$`));
    expect(g.items[4]!.d).toBe("");
  });

  it("gives a formula that fails with the sliders' values an error, not a crash", () => {
    const s = spec([{ kind: "fn", expr: "x" }, { kind: "point", x: "1/0", y: 1 }]);
    const g = build(s);
    expect(g.items[1]!.points).toEqual([]);
    const bad = prepareItems(spec([{ kind: "fn", expr: "x +" }]), {});
    expect(bad[0]).toMatchObject({ kind: "error", error: 'Can\'t read "x +": Expression ends too early (at position 4)' });
  });
});

describe("inequality labels", () => {
  it("are kept and named in the readout", () => {
    const r = validateGraph({ version: 1, x: [-5, 5], y: [-5, 5], items: [{ kind: "ineq", expr: "1", op: "<", label: "below one" }] });
    if (!r.ok) throw new Error(r.error);
    const g = buildGraph(r.spec, { width: W, height: H });
    expect(g.items[0]?.label).toBe("below one");
    const [sx, sy] = toScreen(g.view, W, H, 0, 1);
    expect(nearestPoint(g, sx, sy)?.label).toBe("below one (0, 1)");
  });
});

describe("views", () => {
  const view = (s: GraphSpec) => resetView(s, prepareItems(s, sliderScope(s)), sliderScope(s), W, H);

  it("chooses the automatic view", () => {
    // Functions: x from −10 to 10; y robust against a pole, snapped to 0, padded by 8%.
    const v = view(spec([{ kind: "fn", expr: "1/x^2" }]));
    expect(v.x).toEqual([-10, 10]);
    expect(v.y[0]).toBeCloseTo(-0.08 * v.y[1] / 1.08, 6);
    expect(v.y[1]).toBeLessThan(1000);
    // Only points: their extent, padded, with equal units on both axes.
    const p = view(spec([{ kind: "point", x: 0, y: 0 }, { kind: "point", x: 10, y: 2 }]));
    expect(p.x).toEqual([-1, 11]);
    expect((p.x[1] - p.x[0]) / W).toBeCloseTo((p.y[1] - p.y[0]) / H, 9);
    // Given ranges stay.
    expect(view(spec([{ kind: "fn", expr: "x" }], { x: [0, 1], y: [2, 3] }))).toEqual({ x: [0, 1], y: [2, 3] });
  });

  it("pans and zooms around the pointer", () => {
    const v = { x: [-10, 10] as [number, number], y: [-5, 5] as [number, number] };
    expect(pan(v, 60, -40, W, H)).toEqual({ x: [-12, 8], y: [-6, 4] });
    const z = zoom(v, 2, 150, 100, W, H);
    expect(toWorld(z, W, H, 150, 100)).toEqual(toWorld(v, W, H, 150, 100));
    expect(z.x[1] - z.x[0]).toBe(10);
    expect(toWorld(v, W, H, ...toScreen(v, W, H, 3, -2))).toEqual([3, -2]);
  });

  it("refuses a zoom past a span of 10^-6 or 10^7", () => {
    const v = { x: [-1, 1] as [number, number], y: [-1, 1] as [number, number] };
    expect(zoom(v, 1.9e6, 300, 200, W, H).x[1]).toBeLessThan(1);
    expect(zoom(v, 2.1e6, 300, 200, W, H)).toBe(v);
    expect(zoom(v, 1 / 4.9e6, 300, 200, W, H).x[1]).toBeGreaterThan(1);
    expect(zoom(v, 1 / 5.1e6, 300, 200, W, H)).toBe(v);
    expect(zoom(v, Number.NaN, 300, 200, W, H)).toBe(v);
  });

  it.each([
    ["pixels", 100, 0, Math.exp(-0.22)],
    ["lines of 16 px", -3, 1, Math.exp(0.0022 * 48)],
    ["a page, clamped to 300 px", 1, 2, Math.exp(-0.66)],
    ["a flick, clamped to -300 px", -5000, 0, Math.exp(0.66)],
  ])("turns a wheel delta in %s into a zoom factor", (_name, delta, mode, factor) => {
    expect(wheelZoomFactor(delta, mode)).toBeCloseTo(factor, 12);
  });

  it("clips segments to the box and reports a cut far end", () => {
    const box = { x0: 0, y0: 0, x1: 10, y1: 10 };
    expect(clipSegment(-5, 5, 5, 5, box)).toEqual({ x0: 0, y0: 5, x1: 5, y1: 5, cutEnd: false });
    expect(clipSegment(5, 5, 20, 5, box)).toEqual({ x0: 5, y0: 5, x1: 10, y1: 5, cutEnd: true });
    expect(clipSegment(-5, -5, -1, 20, box)).toBeNull();
  });
});

describe("ticks and number texts", () => {
  it.each([
    [0, 10, 5, 2, [0, 2, 4, 6, 8, 10]],
    [-1, 1, 4, 0.5, [-1, -0.5, 0, 0.5, 1]],
    [0.1, 0.35, 8, 0.05, [0.1, 0.15, 0.2, 0.25, 0.3, 0.35]],
    [3, 3, 8, 0, []],
    [0, Infinity, 8, 0, []],
  ])("niceTicks(%d, %d, %d)", (lo, hi, n, step, values) => {
    expect(niceTicks(lo, hi, n)).toEqual({ step, values });
  });

  it.each([
    [() => formatTick(0, 1), "0"],
    [() => formatTick(0.30000000000000004, 0.1), "0.3"],
    [() => formatTick(2500000, 500000), "2.5e6"],
    [() => formatTick(0.00015, 0.00005), "1.5e-4"],
    [() => formatNumber(Math.PI), "3.1416"],
    [() => formatNumber(1234567), "1.235e6"],
    [() => formatNumber(0.00001234), "1.234e-5"],
    [() => formatNumber(1e-12), "0"],
    [() => formatNumber(NaN), "NaN"],
    [() => formatCoord(-0.0001, 20), "0"],
    [() => formatCoord(1.23456, 2), "1.23"],
    [() => formatCoord(1.23456, 0.2), "1.235"],
  ])("%s", (fn, text) => {
    expect(fn()).toBe(text);
  });
});

describe("relaxed JSON", () => {
  it("reads JSON with trailing commas and keeps __proto__ an ordinary key", () => {
    const v = relaxedJson(' {"a": [1, 2,], "__proto__": {"x": 1}, "s": "\\u00e9\\n",} ') as Record<string, unknown>;
    expect(v.a).toEqual([1, 2]);
    expect(Object.getPrototypeOf(v)).toBe(Object.prototype);
    expect(Object.keys(v)).toEqual(["a", "__proto__", "s"]);
    expect(v.s).toBe("é\n");
    expect(() => relaxedJson("[1,,2]")).toThrow();
    expect(() => relaxedJson("[".repeat(5000))).toThrow(/invalid JSON/);
  });
});

describe("untrusted blocks", () => {
  it("draws or reports any block without throwing", () => {
    const random = seededRandom(11);
    const pick = <T,>(list: readonly T[]) => list[Math.floor(random() * list.length)] as T;
    const bits = ["x", "sin", "(", ")", "^", "2", "/", "0", "tan", "-", "|", "a", "t", "theta", "1e308", "*", "sqrt", "log", " "];
    const expr = () => Array.from({ length: 1 + Math.floor(random() * 12) }, () => pick(bits)).join("");
    const values = () => Array.from({ length: Math.floor(random() * 30) }, () => pick<unknown>([1, -2, 0, "3,5", null, "x", 1e300, "$-4", true]));
    for (let n = 0; n < 300; n++) {
      const data = pick([
        () => ({ version: 1, x: pick([undefined, [-1, 1], [0, 1e-9]]), sliders: [{ name: "a", min: 0, max: 1, value: random() }], items: [
          { kind: pick(["fn", "ineq"]), expr: expr(), op: pick(["<", ">="]), domain: pick([undefined, [-1, 2]]) },
          { kind: "param", x: expr(), y: expr() },
          { kind: "polar", r: expr() },
          { kind: "point", x: expr(), y: random() * 10 },
          { kind: pick(["vector", "segment"]), from: [0, expr()], to: [random(), 1] },
        ] }),
        () => ({ type: pick(["bar", "pie", "line", "area", "scatter", "histogram", "barh", "donut"]), stacked: random() < 0.5, labels: values(), values: values() }),
        () => ({ type: pick(["scatter", "line"]), x: values(), y: values(), series: pick([undefined, { A: values() }]) }),
        () => ({ rows: Array.from({ length: 5 }, () => ({ label: pick(["a", "b", 3]), value: pick(values()) })) }),
      ])();
      const body = JSON.stringify(data);
      for (const lang of ["graph", "chart"] as const) {
        const r = parseVisual(lang, random() < 0.1 ? body.slice(0, Math.floor(random() * body.length)) : body);
        if (!r.ok) {
          expect(r.error).toMatch(/\S/);
          continue;
        }
        if (r.kind === "graph") {
          const g = buildGraph(r.spec, { width: 300, height: 200 });
          nearestPoint(g, 150, 100);
          expect(g.items).toHaveLength(r.spec.items.length);
        } else {
          buildChart(r.spec, { width: 300, height: 200 });
          chartCsv(r.spec);
          chartTable(r.spec);
        }
      }
    }
  });

  it("finds study links", () => {
    const id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    expect(findEduLinks(`See [Quiz 1](ferolt-quiz:${id}) and [x](ferolt-cake:${id}) or [y](https://x.test).`)).toEqual([
      { label: "Quiz 1", target: `ferolt-quiz:${id}`, kind: "quiz", id, index: 4 },
    ]);
  });
});
