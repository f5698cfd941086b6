import { describe, expect, it } from "vitest";
import { chartSeriesOf, ChartSpecSchema, chartTypeOf, GraphSpecSchema, looksLikeChart, unwrapChartData } from "./charts";

describe("chart detection", () => {
  it("unwraps a wrapped chart whose data is a list of numbers", () => {
    const data = { chart: { type: "donut", labels: ["a"], data: [1] } };
    const d = unwrapChartData(data);
    expect(d).toEqual({ type: "donut", labels: ["a"], values: [1] });
    expect(chartTypeOf(d)).toBe("pie");
    expect(looksLikeChart(data)).toBe(true);
  });

  it("lays an inner data object over the rest", () => {
    expect(unwrapChartData({ title: "Sales", type: "bar", data: { labels: ["Q1"], series: [{ values: [3] }] } })).toEqual({
      title: "Sales",
      type: "bar",
      labels: ["Q1"],
      series: [{ values: [3] }],
    });
  });

  it.each([
    [{ type: " Horizontal-Bar " }, "barh"],
    [{ kind: "column" }, "bar"],
    [{ chartType: "spline" }, "line"],
    [{ chart: "Distribution" }, "histogram"],
    [{ type: "points" }, "scatter"],
    [{ type: "area" }, "area"],
    [{ type: "radar" }, null],
    [{ type: 3, kind: "lines" }, "line"],
  ])("chartTypeOf(%j) = %s", (data, type) => {
    expect(chartTypeOf(data)).toBe(type);
  });

  it.each([
    ["a list of data points", { rows: [{ label: "a", value: 1 }] }, true],
    ["a series list", { series: [] }, true],
    ["datasets", { datasets: [{ data: [1] }] }, true],
    ["x and y lists", { x: [1, 2], y: [3, 4] }, true],
    ["a recognised type alone", { type: "pie" }, true],
    ["graph items with kinds", { items: [{ kind: "fn", expr: "x^2" }] }, false],
    ["graph spec wrapped", { graph: { version: 1, items: [{ kind: "fn", expr: "sin(x)" }] } }, false],
    ["an unrelated object", { name: "Ann", age: 3 }, false],
    ["empty x list", { x: [], y: [1] }, false],
    ["not an object", [1, 2, 3], false],
  ])("looksLikeChart: %s", (_name, data, expected) => {
    expect(looksLikeChart(data)).toBe(expected);
  });

  it("takes the first non-empty list of objects as the series", () => {
    expect(chartSeriesOf({ items: [], data: [1], rows: [{ a: 1 }], bars: [{ b: 2 }] })).toEqual([{ a: 1 }]);
    expect(chartSeriesOf({ data: [1, 2] })).toBeNull();
  });
});

describe("ChartSpecSchema", () => {
  const messages = (spec: unknown) => {
    const r = ChartSpecSchema.safeParse(spec);
    return r.success ? [] : r.error.issues.map((i) => i.message);
  };

  it("defaults the type to bar", () => {
    expect(ChartSpecSchema.parse({ version: 1, series: [{ values: [1, null, 2] }] }).type).toBe("bar");
  });

  it.each([
    [{ type: "scatter", series: [{ x: [1, 2], y: [1] }] }, ["a scatter series needs x and y lists of the same length"]],
    [{ type: "scatter", series: [{ x: [], y: [] }] }, ["a scatter series needs x and y lists of the same length"]],
    [{ type: "line", series: [{ values: [] }] }, ["values must be a non-empty list of numbers"]],
    [{ type: "line", series: [{ values: [null, null] }] }, ["the chart needs at least one number"]],
    [{ type: "pie", series: [{ values: [3, -1] }] }, ["pie values must not be negative"]],
    [{ type: "pie", series: [{ values: [0, 0] }] }, ["a pie needs at least one value above 0"]],
    [{ type: "pie", series: [{ values: [1, 2] }, { values: [-5] }] }, []],
  ])("%j", (spec, expected) => {
    expect(messages({ version: 1, ...spec })).toEqual(expected);
  });

  it("enforces the size limits", () => {
    expect(ChartSpecSchema.safeParse({ version: 1, series: Array(9).fill({ values: [1] }) }).success).toBe(false);
    expect(ChartSpecSchema.safeParse({ version: 1, series: [{ values: Array(501).fill(1) }] }).success).toBe(false);
    expect(ChartSpecSchema.safeParse({ version: 1, labels: ["x".repeat(61)], series: [{ values: [1] }] }).success).toBe(false);
    expect(ChartSpecSchema.safeParse({ version: 1, series: [{ values: [Infinity] }] }).success).toBe(false);
  });
});

describe("GraphSpecSchema", () => {
  it.each([
    [{ items: [{ kind: "fn", expr: "x^2", domain: [-2, 2] }], x: [-5, 5] }, true],
    [{ items: [{ kind: "point", x: 1, y: "a^2", label: "P" }], sliders: [{ name: "a", min: 0, max: 3, step: 0.5 }] }, true],
    [{ items: [{ kind: "segment", from: [0, 0], to: [1, "b"] }] }, true],
    [{ items: [] }, false],
    [{ items: [{ kind: "fn", expr: "x" }], x: [5, -5] }, false],
    [{ items: [{ kind: "ineq", expr: "y > x", op: "!=" }] }, false],
    [{ items: [{ kind: "fn", expr: "x" }], sliders: [{ name: "2a", min: 0, max: 1 }] }, false],
    [{ items: [{ kind: "fn", expr: "x" }], sliders: [{ name: "a", min: 0, max: 1, step: 0 }] }, false],
    [{ items: [{ kind: "blob" }] }, false],
  ])("%j valid: %s", (spec, ok) => {
    expect(GraphSpecSchema.safeParse({ version: 1, ...spec }).success).toBe(ok);
  });
});
