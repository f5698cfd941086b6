import { describe, expect, it } from "vitest";
import type { ChartSpec } from "../../core/schemas";
import { chartNumberFormat, chartUnitFormat, normalizeChart, parseChartSpec } from "./chart";
import { parseVisual } from "./visual";
import { arcPath, buildChart, chartCsv, chartHit, chartLegend, chartTable, chartValueCount, histogramBins, roundedBar, tooltipRows, tooltipText, withHidden } from "./chartLayout";

const ok = (r: ReturnType<typeof normalizeChart>) => {
  if (!r.ok) throw new Error(r.error);
  return r;
};
const chart = (spec: Partial<ChartSpec> & Pick<ChartSpec, "series">): ChartSpec => ({ version: 1, type: "bar", ...spec });

describe("normalising chart data", () => {
  it.each<[string, unknown, Partial<ChartSpec>, string[]]>([
    ["a donut with values", { type: "donut", labels: ["a", "b"], values: [1, 2] }, { type: "pie", labels: ["a", "b"], series: [{ values: [1, 2] }] }, []],
    [
      "rows with numbers as text",
      { data: [{ month: "Jan", sales: "1,200" }] },
      { type: "bar", labels: ["Jan"], series: [{ name: "sales", values: [1200] }] },
      ["Values were written as text."],
    ],
    [
      "rows with a value field and a category",
      { items: [{ category: "A", value: "$5" }, { category: "B", value: "12%" }, { category: "C", value: "n/a" }] },
      { labels: ["A", "B", "C"], series: [{ values: [5, 12, null] }] },
      ["Values were written as text.", "Not a number, left as a gap: C"],
    ],
    [
      "Chart.js datasets",
      { type: "line", labels: ["Q1", "Q2"], datasets: [{ label: "Revenue", data: [3, 4], borderColor: "#ff0000" }] },
      { type: "line", series: [{ name: "Revenue", values: [3, 4], color: "#ff0000" }] },
      [],
    ],
    ["a series map", { series: { North: [1, 2], South: [3] } }, { labels: ["1", "2"], series: [{ name: "North", values: [1, 2] }, { name: "South", values: [3, null] }] }, []],
    ["x and y lists", { x: [1, 2, "three"], y: [2, 4, 6] }, { type: "scatter", series: [{ x: [1, 2], y: [2, 4] }] }, ["series[0]: 1 point(s) without numbers were left out."]],
    ["x and y lists of a line", { type: "line", x: ["Mon", "Tue"], y: [5, 7] }, { type: "line", labels: ["Mon", "Tue"], series: [{ values: [5, 7] }] }, []],
    ["scatter rows", { type: "points", points: [{ x: 1, y: 2 }, { x: 3, y: 4 }] }, { type: "scatter", series: [{ x: [1, 3], y: [2, 4] }] }, []],
    ["an unknown type", { type: "radar", labels: ["a"], values: [1] }, { type: "bar" }, ['Unknown chart type "radar", drawn as a bar chart.']],
    [
      "a histogram with more series and a bin count",
      { type: "distribution", series: [{ values: [1, 2, "x", 3] }, { values: [9] }], binCount: 40.4, x_axis: " Score " },
      { type: "histogram", series: [{ values: [1, 2, 3] }], bins: 30, x_label: "Score" },
      ["Not a number, left as a gap: 3"],
    ],
    [
      "a pie with two series",
      { type: "pie", labels: ["a"], series: [{ name: "one", values: [1] }, { values: [2] }] },
      { series: [{ name: "one", values: [1] }] },
      ["A pie chart shows one series; the others were left out."],
    ],
  ])("%s", (_name, data, expected, warnings) => {
    const r = ok(normalizeChart(data));
    expect(r.spec).toMatchObject(expected);
    expect(r.warnings).toEqual(warnings);
  });

  it("merges a pie past 12 slices into Other", () => {
    const labels = Array.from({ length: 15 }, (_, i) => `s${i + 1}`);
    const r = ok(normalizeChart({ type: "pie", labels, values: labels.map((_, i) => i + 1) }, { otherLabel: "Rest" }));
    expect(r.spec.labels).toEqual([...labels.slice(0, 11), "Rest"]);
    expect(r.spec.series[0]!.values).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 + 13 + 14 + 15]);
    expect(r.warnings).toEqual(["Slices past 11 were merged into one."]);
  });

  it("cuts what is past the limits and says so", () => {
    const many = Array.from({ length: 10 }, (_, i) => ({ name: `s${i}`, values: [i] }));
    expect(ok(normalizeChart({ series: many })).warnings).toEqual(["Only the first 8 series are shown."]);
    const long = ok(normalizeChart({ values: Array.from({ length: 130 }, (_, i) => i), title: "t".repeat(130), labels: ["L".repeat(70)] }));
    expect(long.spec.labels).toHaveLength(100);
    expect(long.spec.labels![0]).toBe("L".repeat(59) + "…");
    expect([...long.spec.title!]).toHaveLength(120);
    expect(long.warnings).toEqual(["Only the first 100 values are shown."]);
    const gaps = ok(normalizeChart({ labels: "abcdefg".split(""), values: [true, {}, "x", "y", "z", "w", 1] }));
    expect(gaps.warnings).toEqual(["Not a number, left as a gap: a, b, c, d, e, …"]);
    const points = ok(normalizeChart({ x: Array.from({ length: 2100 }, (_, i) => i), y: Array.from({ length: 2100 }, (_, i) => i) }));
    expect(points.spec.series[0]!.x).toHaveLength(2000);
    expect(points.warnings).toEqual(["Only the first 2000 points are shown."]);
  });

  it("reports data that cannot be drawn", () => {
    expect(parseChartSpec('{"labels": ["a"], "values": [1]')).toEqual({ ok: false, error: "The chart data is not valid JSON (line 1, column 32)." });
    expect(parseChartSpec('{"name": "Ann"}')).toEqual({ ok: false, error: "This chart needs labels and series (or rows of label and value)." });
    expect(parseChartSpec('{"type": "bar"}')).toEqual({ ok: false, error: "series: This chart needs labels and series (or rows of label and value)." });
    expect(parseChartSpec('{"values": [null, "x"]}')).toEqual({ ok: false, error: "series: the chart needs at least one number" });
    expect(parseChartSpec('{"type": "pie", "values": [0, 0]}')).toEqual({ ok: false, error: "series[0].values: a pie needs at least one value above 0" });
  });

  it("translates warnings through the caller's say", () => {
    const r = ok(normalizeChart({ type: "ring" , values: [1] }, { say: (key, params) => `${key}:${JSON.stringify(params)}` }));
    expect(r.warnings).toEqual(['chart.unknownType:{"raw":"ring"}']);
  });
});

describe("number texts", () => {
  it("formats full and compact numbers with units", () => {
    const f = chartNumberFormat("en-US");
    expect(f.full(1234.567)).toBe("1,234.57");
    expect(f.value(999)).toBe("999");
    expect(f.value(1234567)).toBe("1.2M");
    expect(chartUnitFormat("$", f.full)(-5)).toBe("-$5");
    expect(chartUnitFormat("€ bn", f.full)(3)).toBe("€3 bn");
    expect(chartUnitFormat("%", f.full)(12)).toBe("12%");
    expect(chartUnitFormat("kg", f.full)(2)).toBe("2 kg");
  });
});

describe("chart layout", () => {
  const W = 480;
  const H = 300;

  it("lays out grouped bars inside the plot, rounding only their outer ends", () => {
    const spec = chart({ labels: ["A", "B"], series: [{ values: [3, -1] }, { values: [2, null] }] });
    const c = buildChart(spec, { width: W, height: H });
    expect(c.bars.map((b) => [b.series, b.index])).toEqual([[0, 0], [1, 0], [0, 1]]);
    for (const b of c.bars) {
      expect(b.x).toBeGreaterThanOrEqual(c.plot.x);
      expect(b.x + b.w).toBeLessThanOrEqual(c.plot.x + c.plot.w + 0.01);
      expect(b.y).toBeGreaterThanOrEqual(c.plot.y - 0.01);
      expect(b.y + b.h).toBeLessThanOrEqual(c.plot.y + c.plot.h + 0.01);
    }
    // Both bars of category A sit side by side, 2 pixels apart; the negative one hangs below zero.
    const [a0, a1, b0] = c.bars as [typeof c.bars[0], typeof c.bars[0], typeof c.bars[0]];
    expect(a1.x - (a0.x + a0.w)).toBeCloseTo(2, 1);
    expect(b0.y).toBeCloseTo(c.zero, 1);
    expect(c.valueTicks.map((t) => t.value)).toEqual([-1, 0, 1, 2, 3]);
    expect(a0.path).toContain("A4 4");
    expect(b0.path).toMatch(/V[\d.]+A4 4/);
  });

  it("stacks by sign and rounds only the outermost bar", () => {
    const spec = chart({ stacked: true, labels: ["A"], series: [{ values: [2] }, { values: [3] }, { values: [-1] }] });
    const c = buildChart(spec, { width: W, height: H });
    const [first, second, neg] = c.bars;
    expect(first!.path).not.toContain("A");
    expect(second!.path).toContain("A4 4");
    expect(neg!.path).toContain("A4 4");
    expect(second!.y + second!.h).toBeCloseTo(first!.y, 1);
    expect(c.valueTicks[c.valueTicks.length - 1]!.value).toBeGreaterThanOrEqual(5);
    expect(tooltipText(tooltipRows(spec, c, { index: 0 }))).toBe("A, 1: 2, 2: 3, 3: -1, Total: 4");
  });

  it("rotates crowded category labels and shows every k-th", () => {
    const labels = Array.from({ length: 60 }, (_, i) => `Category number ${i}`);
    const c = buildChart(chart({ labels, series: [{ values: labels.map((_, i) => i) }] }), { width: W, height: H });
    expect(c.categories[0]!.rotate).toBe(-35);
    expect(c.categories[0]!.text).toBe("Category number…");
    const gap = c.categories[1]!.x - c.categories[0]!.x;
    expect(gap).toBeGreaterThanOrEqual(18);
    expect(c.gutters.bottom).toBeLessThanOrEqual(90);
  });

  it("draws horizontal bars with the labels in the left gutter", () => {
    const c = buildChart(chart({ type: "barh", labels: ["Short", "A much longer label than fits in the gutter at all"], series: [{ values: [5, 9] }] }), { width: W, height: H });
    expect(c.horizontal).toBe(true);
    expect(c.gutters.left).toBeLessThanOrEqual(W * 0.4);
    expect(c.categories[1]!.text.endsWith("…")).toBe(true);
    expect(c.bars[1]!.w).toBeGreaterThan(c.bars[0]!.w);
    expect(chartHit(c, c.plot.x + 5, c.bands[1]!.centre)).toEqual({ index: 1 });
  });

  it("breaks lines at gaps and closes areas to zero", () => {
    const spec = chart({ type: "area", labels: ["a", "b", "c", "d"], series: [{ values: [1, null, 2, 3] }] });
    const c = buildChart(spec, { width: W, height: H });
    expect(c.lines[0]!.path.match(/M/g)).toHaveLength(2);
    expect(c.areas[0]!.path.match(/Z/g)).toHaveLength(2);
    expect(c.dots).toHaveLength(3);
    expect(c.valueTicks[0]!.value).toBe(0);
  });

  it("starts a line at zero only when its minimum is small", () => {
    const low = buildChart(chart({ type: "line", series: [{ values: [10, 100] }] }), { width: W, height: H });
    const high = buildChart(chart({ type: "line", series: [{ values: [90, 100] }] }), { width: W, height: H });
    expect(low.valueTicks[0]!.value).toBe(0);
    expect(high.valueTicks[0]!.value).toBeGreaterThan(50);
  });

  it("builds a ring of slices from 12 o'clock and finds the slice under the pointer", () => {
    const spec = chart({ type: "pie", labels: ["a", "b", "c"], series: [{ name: "Votes", values: [1, 1, 2] }] });
    const c = buildChart(spec, { width: 300, height: 200 });
    expect(c.pie).toEqual({ cx: 150, cy: 100, outer: 94, inner: 58.28 });
    expect(c.slices.map((s) => [s.start, s.end])).toEqual([[0, Math.PI / 2], [Math.PI / 2, Math.PI], [Math.PI, 2 * Math.PI]]);
    expect(chartHit(c, 150 + 80, 100 - 5)).toEqual({ index: 0 });
    expect(chartHit(c, 150 - 80, 100)).toEqual({ index: 2 });
    expect(chartHit(c, 150, 100)).toBeNull();
    expect(tooltipText(tooltipRows(spec, c, { index: 2 }))).toBe("c, Votes: 2");
    expect(chartLegend(spec).map((e) => [e.label, e.share])).toEqual([["a", 0.25], ["b", 0.25], ["c", 0.5]]);
    const whole = buildChart(chart({ type: "pie", series: [{ values: [0, 5] }] }), { width: 300, height: 200 });
    expect(whole.slices[1]!.path.match(/A/g)).toHaveLength(4);
    expect(whole.slices[0]!.path).toBe("");
  });

  it("draws a histogram as bars of its bin counts", () => {
    const spec = chart({ type: "histogram", bins: 2, series: [{ values: [1, 2, 3, 4, 4] }], unit: "kg" });
    expect(histogramBins([1, 2, 3, 4, 4], 2)).toEqual({ edges: [1, 2.5, 4], counts: [2, 3] });
    // Without a bin count the edges are round and the largest value still has a bin.
    expect(histogramBins([52, 55, 61, 64, 65, 67, 70, 71, 72, 80, 97])).toEqual({ edges: [50, 60, 70, 80, 90, 100], counts: [2, 4, 3, 1, 1] });
    expect(histogramBins([7, 7, 7], 2)).toEqual({ edges: [6.5, 7, 7.5], counts: [0, 3] });
    const c = buildChart(spec, { width: W, height: H });
    expect(c.type).toBe("histogram");
    expect(c.labels).toEqual(["1 kg–2.5 kg", "2.5 kg–4 kg"]);
    expect(c.bars.map((b) => b.value)).toEqual([2, 3]);
    expect(c.bars[0]!.w).toBeCloseTo(c.bands[0]!.end - c.bands[0]!.start - 1.5, 1);
    expect(tooltipText(tooltipRows(spec, c, { index: 1 }, { count: "Anzahl" }))).toBe("2.5 kg–4 kg, Anzahl: 3");
  });

  it("finds the nearest scatter dot", () => {
    const spec = chart({ type: "scatter", x_label: "Height", series: [{ name: "A", x: [1, 2], y: [3, 4] }, { name: "B", x: [5], y: [1] }] });
    const c = buildChart(spec, { width: W, height: H });
    const b = c.points.find((p) => p.series === 1)!;
    expect(chartHit(c, b.x + 5, b.y - 5)).toEqual({ index: 0, series: 1 });
    expect(chartHit(c, b.x + 30, b.y)).toBeNull();
    expect(tooltipText(tooltipRows(spec, c, { index: 0, series: 1 }))).toBe("B, Height: 5, y: 1");
  });

  it("makes arcs and bars as paths", () => {
    expect(arcPath(0, 0, 10, 5, 0, Math.PI / 2)).toBe("M0 -10A10 10 0 0 1 10 0L5 0A5 5 0 0 0 0 -5Z");
    expect(roundedBar(0, 0, 10, 20, 0, "up")).toBe("M0 0H10V20H0Z");
    expect(roundedBar(0, 0, 10, 20, 4, "right")).toBe("M0 0H6A4 4 0 0 1 10 4V16A4 4 0 0 1 6 20H0Z");
  });
});

describe("tables and CSV", () => {
  it("lays out tables with gaps and guards CSV cells against formulas", () => {
    const spec = chart({
      labels: ["=SUM(A1)", "+1", "-x", "@me", "\tTab", "-5", "Plain, \"quoted\"", "-1+1|cmd"],
      x_label: "Name",
      y_label: "Amount",
      unit: "$",
      series: [{ values: [1, null, -2, 3.5, 4, 5, 6, 7] }],
    });
    expect(chartTable(spec).rows[1]).toEqual(["+1", "–"]);
    expect(chartTable(spec).head).toEqual(["Name", "Amount"]);
    expect(chartCsv(spec).split("\r\n")).toEqual([
      "Name,Amount ($)",
      "'=SUM(A1),1",
      "'+1,",
      "'-x,-2",
      "'@me,3.5",
      "'\tTab,4",
      "-5,5",
      '"Plain, ""quoted""",6',
      "'-1+1|cmd,7",
    ]);
    expect(chartValueCount(spec)).toBe(7);
  });

  it("writes scatter and histogram tables", () => {
    const scatter = chart({ type: "scatter", series: [{ name: "A", x: [1], y: [2] }, { name: "B", x: [3, 4], y: [5, 6] }] });
    expect(chartCsv(scatter)).toBe("Series,x,y\r\nA,1,2\r\nB,3,5\r\nB,4,6");
    expect(chartValueCount(scatter)).toBe(3);
    const hist = chart({ type: "histogram", bins: 2, x_label: "Score", series: [{ values: [0, 10] }] });
    expect(chartTable(hist, { count: "Count" })).toEqual({ head: ["Score", "Count"], rows: [["0–5", "1"], ["5–10", "1"]] });
  });
});

describe("chart and graph blocks of odd shapes", () => {
  it.each([
    ['{"type":"bar","labels":[{"toString":1},{"valueOf":2},[],null],"series":[{"name":"a","values":[1,2,3,4]}]}', true],
    ['{"type":"pie","labels":[null,[],{}],"series":[{"name":{"toString":1},"values":["x",{},null]}]}', false],
    ['{"type":"constructor","labels":"abc","series":{"name":[]}}', false],
    ['{"__proto__":{"type":"pie"},"labels":["a"],"series":[{"values":[1]}]}', true],
    ['{"rows":[{"label":{"toString":1},"value":1}]}', true],
    ["[1,2,3]", false],
  ])("%s is drawn or explained, never thrown", (body, drawn) => {
    const r = parseChartSpec(body);
    expect(r.ok).toBe(drawn);
    if (r.ok) for (const label of r.spec.labels ?? []) expect(typeof label).toBe("string");
  });

  it.each(["y = constructor(x)", "y = toString(x) + __proto__", "f(x) = hasOwnProperty", "y = x^" + "(".repeat(3000)])("graph %s is drawn or explained", (body) => {
    expect(() => parseVisual("graph", body)).not.toThrow();
  });
});

describe("series hidden from the legend", () => {
  it("become empty series, zero slices or dotless scatters, and the scale follows what is left", () => {
    const bars = chart({ labels: ["a", "b"], series: [{ values: [1, 2] }, { values: [100, 200] }] });
    const shown = withHidden(bars, new Set([1]));
    expect(shown.series[1]?.values).toEqual([null, null]);
    const ticks = buildChart(shown, { width: 400, height: 300 }).valueTicks.map((t) => t.value);
    expect(Math.max(...ticks)).toBeLessThan(10);
    expect(withHidden(chart({ type: "pie", series: [{ values: [1, 2, 3] }] }), new Set([0, 2])).series[0]?.values).toEqual([0, 2, 0]);
    const scatter = withHidden(chart({ type: "scatter", series: [{ x: [1, 2], y: [3, 4] }] }), new Set([0]));
    const built = buildChart(scatter, { width: 400, height: 300 });
    expect(built.points).toEqual([]);
    expect(built.xTicks.every((t) => Number.isFinite(t.pos))).toBe(true);
  });
});
