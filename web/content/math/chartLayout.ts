// Screen geometry of charts (bars, lines, areas, pie, scatter, histogram) and what is read off
// them: hit testing, tooltips, legend, table and CSV.
import type { ChartSpec } from "../../core/schemas";
import { csvRow } from "../../core/csv";
import { chartNumberFormat, chartUnitFormat, type ChartNumberFormat } from "./chart";
import { safeColor } from "./color";
import { GRAPH_PALETTE } from "./graph";
import { niceTicks } from "./ticks";

export const CHART_PALETTE = [...GRAPH_PALETTE, "#ca8a04", "#db2777", "#4f46e5", "#65a30d", "#0d9488", "#64748b"] as const;
const CHAR_W = 6.6;

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}
export interface Tick {
  value: number;
  pos: number;
  label: string;
}
export interface CategoryLabel {
  index: number;
  text: string;
  x: number;
  y: number;
  anchor: "start" | "middle" | "end";
  rotate: number;
}
export interface Band {
  start: number;
  end: number;
  centre: number;
}
export interface Bar {
  series: number;
  index: number;
  value: number;
  x: number;
  y: number;
  w: number;
  h: number;
  path: string;
}
export interface SeriesPath {
  series: number;
  path: string;
}
export interface Dot {
  series: number;
  index: number;
  x: number;
  y: number;
  value: number;
}
export interface Slice {
  index: number;
  label: string;
  value: number;
  share: number;
  start: number;
  end: number;
  path: string;
  color: string;
}

export interface BuiltChart {
  type: ChartSpec["type"];
  width: number;
  height: number;
  plot: Box;
  horizontal: boolean;
  stacked: boolean;
  valueTicks: Tick[];
  xTicks: Tick[];
  zero: number;
  labels: string[];
  categories: CategoryLabel[];
  bands: Band[];
  bars: Bar[];
  lines: SeriesPath[];
  areas: SeriesPath[];
  dots: Dot[];
  points: Dot[];
  slices: Slice[];
  pie: { cx: number; cy: number; outer: number; inner: number } | null;
  gutters: { left: number; right: number; top: number; bottom: number };
  colors: string[];
}

export interface ChartLayoutOptions {
  width: number;
  height: number;
  format?: ChartNumberFormat;
  /** Compact number texts on the value axis at every size. */
  compact?: boolean;
}

const r2 = (v: number) => Math.round(v * 100) / 100;
const textWidth = (s: string) => [...s].length * CHAR_W;
const cutTo = (s: string, n: number) => ([...s].length > n ? [...s].slice(0, Math.max(1, n - 1)).join("") + "…" : s);

export const seriesColor = (spec: ChartSpec, i: number) => safeColor(spec.series[i]?.color) ?? (CHART_PALETTE[i % CHART_PALETTE.length] as string);

// ---- histogram ----------------------------------------------------------------------------

export interface Bins {
  edges: number[];
  counts: number[];
}

export function histogramBins(values: readonly (number | null)[], bins?: number): Bins {
  const v = values.filter((x): x is number => typeof x === "number" && Number.isFinite(x));
  if (!v.length) return { edges: [], counts: [] };
  let lo = Math.min(...v);
  let hi = Math.max(...v);
  let n = Math.max(2, Math.min(30, bins ?? Math.ceil(Math.log2(v.length) + 1)));
  let width = (hi - lo) / n;
  if (lo === hi) {
    lo -= 0.5;
    hi += 0.5;
    width = (hi - lo) / n;
  } else if (bins === undefined) {
    // Without a bin count, round edges (50–60, 60–70) read better than exact ones.
    const step = niceTicks(0, hi - lo, n).step;
    const start = Math.floor(lo / step) * step;
    const count = Math.floor((hi - start) / step + 1e-9) + 1;
    if (step > 0 && count <= 30) {
      [lo, width, n] = [start, step, count];
    }
  }
  const edges = Array.from({ length: n + 1 }, (_, i) => Number((lo + i * width).toPrecision(12)));
  const counts = new Array<number>(n).fill(0);
  for (const x of v) counts[Math.min(n - 1, Math.floor((x - lo) / width + 1e-9))]!++;
  return { edges, counts };
}

const binLabels = (b: Bins, fmt: (v: number) => string) => b.counts.map((_, i) => `${fmt(b.edges[i] as number)}–${fmt(b.edges[i + 1] as number)}`);

/** Categories and series values as drawn (a histogram becomes its bin counts). */
function categoryData(spec: ChartSpec, fmt: (v: number) => string): { labels: string[]; values: (number | null)[][] } {
  if (spec.type === "histogram") {
    const b = histogramBins(spec.series[0]?.values ?? [], spec.bins);
    return { labels: binLabels(b, fmt), values: [b.counts] };
  }
  const series = spec.type === "pie" ? spec.series.slice(0, 1) : spec.series;
  const values = series.map((s) => s.values ?? []);
  const count = Math.max(spec.labels?.length ?? 0, ...values.map((v) => v.length));
  const labels = Array.from({ length: count }, (_, i) => spec.labels?.[i] ?? String(i + 1));
  return { labels, values: values.map((v) => Array.from({ length: count }, (_, i) => v[i] ?? null)) };
}

// ---- shapes -------------------------------------------------------------------------------

const polar = (cx: number, cy: number, r: number, a: number) => [r2(cx + r * Math.sin(a)), r2(cy - r * Math.cos(a))] as const;

/** A ring segment from angle a0 to a1 (radians, 0 at 12 o'clock, clockwise); a full ring as half arcs. */
export function arcPath(cx: number, cy: number, outer: number, inner: number, a0: number, a1: number): string {
  if (a1 - a0 >= 2 * Math.PI - 1e-9) {
    const ring = (r: number, sweep: 0 | 1) =>
      `M${r2(cx)} ${r2(cy - r)}A${r2(r)} ${r2(r)} 0 1 ${sweep} ${r2(cx)} ${r2(cy + r)}A${r2(r)} ${r2(r)} 0 1 ${sweep} ${r2(cx)} ${r2(cy - r)}Z`;
    return ring(outer, 1) + (inner > 0 ? ring(inner, 0) : "");
  }
  const large = a1 - a0 > Math.PI ? 1 : 0;
  const [ox0, oy0] = polar(cx, cy, outer, a0);
  const [ox1, oy1] = polar(cx, cy, outer, a1);
  const [ix1, iy1] = polar(cx, cy, inner, a1);
  const [ix0, iy0] = polar(cx, cy, inner, a0);
  return `M${ox0} ${oy0}A${r2(outer)} ${r2(outer)} 0 ${large} 1 ${ox1} ${oy1}L${ix1} ${iy1}A${r2(inner)} ${r2(inner)} 0 ${large} 0 ${ix0} ${iy0}Z`;
}

export type BarDirection = "up" | "down" | "right" | "left";

/** A bar whose end in `dir` has rounded corners (radius 0 for square ends). */
export function roundedBar(x: number, y: number, w: number, h: number, radius: number, dir: BarDirection): string {
  const vertical = dir === "up" || dir === "down";
  const r = r2(Math.max(0, Math.min(radius, vertical ? w / 2 : h / 2, vertical ? h : w)));
  const [X, Y, W, H] = [r2(x), r2(y), r2(w), r2(h)];
  const R = r2(X + W);
  const B = r2(Y + H);
  if (r === 0) return `M${X} ${Y}H${R}V${B}H${X}Z`;
  const a = (ex: number, ey: number) => `A${r} ${r} 0 0 1 ${r2(ex)} ${r2(ey)}`;
  switch (dir) {
    case "up":
      return `M${X} ${B}V${r2(Y + r)}${a(X + r, Y)}H${r2(R - r)}${a(R, Y + r)}V${B}Z`;
    case "down":
      return `M${R} ${Y}V${r2(B - r)}${a(R - r, B)}H${r2(X + r)}${a(X, B - r)}V${Y}Z`;
    case "right":
      return `M${X} ${Y}H${r2(R - r)}${a(R, Y + r)}V${r2(B - r)}${a(R - r, B)}H${X}Z`;
    case "left":
      return `M${R} ${B}H${r2(X + r)}${a(X, B - r)}V${r2(Y + r)}${a(X + r, Y)}H${R}Z`;
  }
}

// ---- value axis ---------------------------------------------------------------------------

function valueRange(spec: ChartSpec, values: (number | null)[][], stacked: boolean): [number, number] {
  const all: number[] = [];
  if (spec.type === "scatter") for (const s of spec.series) all.push(...(s.y ?? []));
  else if (stacked) {
    const count = values[0]?.length ?? 0;
    for (let i = 0; i < count; i++) {
      let pos = 0;
      let neg = 0;
      for (const s of values) {
        const v = s[i] ?? null;
        if (v === null) continue;
        if (v >= 0) pos += v;
        else neg += v;
      }
      all.push(pos, neg);
    }
  } else for (const s of values) for (const v of s) if (v !== null) all.push(v);
  let lo = all.length ? Math.min(...all) : 0;
  let hi = all.length ? Math.max(...all) : 0;
  if (spec.type === "line" || spec.type === "scatter") {
    const fromZero = lo >= 0 && lo <= hi / 4;
    const pad = (hi - lo) * 0.06;
    lo = fromZero ? 0 : lo - pad;
    hi += pad;
  } else {
    lo = Math.min(lo, 0);
    hi = Math.max(hi, 0);
  }
  if (hi === lo) {
    if (lo === 0) return [0, 1];
    const d = Math.max(1, Math.abs(lo) * 0.1);
    return [lo - d, hi + d];
  }
  return [lo, hi];
}

function wholeTicks(lo: number, hi: number, n: number): { lo: number; hi: number; values: number[] } {
  const t = niceTicks(lo, hi, n);
  if (!t.step) return { lo, hi, values: [lo, hi] };
  const first = Math.floor(lo / t.step + 1e-9);
  const last = Math.ceil(hi / t.step - 1e-9);
  const values: number[] = [];
  for (let k = first; k <= last; k++) values.push(Math.abs(k) < 1e-9 ? 0 : Number((k * t.step).toPrecision(12)));
  return { lo: values[0] as number, hi: values[values.length - 1] as number, values };
}

// ---- layout -------------------------------------------------------------------------------

export function buildChart(spec: ChartSpec, options: ChartLayoutOptions): BuiltChart {
  const { width: W, height: H } = options;
  const format = options.format ?? chartNumberFormat();
  const valueText = chartUnitFormat(spec.unit, options.compact ? format.compact : format.value);
  const { labels, values } = categoryData(spec, valueText);
  const seriesCount = values.length;
  const stacked = spec.stacked === true && seriesCount > 1 && (spec.type === "bar" || spec.type === "barh" || spec.type === "area");
  const horizontal = spec.type === "barh";
  const colors = spec.series.map((_, i) => seriesColor(spec, i));
  const out: BuiltChart = {
    type: spec.type,
    width: W,
    height: H,
    plot: { x: 0, y: 0, w: W, h: H },
    horizontal,
    stacked,
    valueTicks: [],
    xTicks: [],
    zero: 0,
    labels,
    categories: [],
    bands: [],
    bars: [],
    lines: [],
    areas: [],
    dots: [],
    points: [],
    slices: [],
    pie: null,
    gutters: { left: 0, right: 0, top: 0, bottom: 0 },
    colors,
  };

  if (spec.type === "pie") return layoutPie(out, values[0] ?? []);

  const [lo0, hi0] = valueRange(spec, values, stacked);
  const available = horizontal ? W - 80 : H - 38;
  const tickCount = Math.max(2, Math.floor(available / (horizontal ? 90 : 64)));
  const ticks = wholeTicks(lo0, hi0, tickCount);
  const tickLabels = ticks.values.map(valueText);
  const widest = Math.max(0, ...tickLabels.map(textWidth));
  const count = labels.length;

  let left: number;
  let right = 8;
  let bottom = 22 + (horizontal ? (spec.y_label ? 16 : 0) : spec.x_label ? 16 : 0);
  const top = 12;
  let shownLabels = labels;
  let rotate = 0;
  let every = 1;
  if (horizontal) {
    const longest = Math.max(0, ...labels.map(textWidth));
    left = Math.min(W * 0.4, longest + 10);
    const fit = Math.max(1, Math.floor((left - 10) / CHAR_W));
    shownLabels = labels.map((l) => cutTo(l, fit));
    left += spec.x_label ? 16 : 0;
    right += textWidth(tickLabels[tickLabels.length - 1] ?? "") / 2;
  } else {
    left = Math.max(28, widest + 10) + (spec.y_label ? 16 : 0);
    if (spec.type !== "scatter" && count > 0) {
      const band = (W - left - right) / count;
      const longest = Math.max(0, ...labels.map(textWidth));
      if (longest + 6 > band) {
        rotate = -35;
        shownLabels = labels.map((l) => cutTo(l, 16));
        const labelWidth = Math.max(0, ...shownLabels.map(textWidth));
        bottom = Math.min(90, labelWidth * Math.sin((35 * Math.PI) / 180) + 22) + (spec.x_label ? 16 : 0);
        every = Math.max(1, Math.ceil(18 / Math.max(band, 1e-9)));
      }
    }
  }
  const plot: Box = { x: r2(left), y: top, w: r2(Math.max(1, W - left - right)), h: r2(Math.max(1, H - top - bottom)) };
  out.plot = plot;
  out.gutters = { left: r2(left), right: r2(right), top, bottom: r2(bottom) };

  const span = ticks.hi - ticks.lo || 1;
  const scale = horizontal ? (v: number) => plot.x + ((v - ticks.lo) / span) * plot.w : (v: number) => plot.y + plot.h - ((v - ticks.lo) / span) * plot.h;
  out.valueTicks = ticks.values.map((v, i) => ({ value: v, pos: r2(scale(v)), label: tickLabels[i] as string }));
  out.zero = r2(scale(Math.min(ticks.hi, Math.max(ticks.lo, 0))));

  if (spec.type === "scatter") return layoutScatter(out, spec, scale, format);

  const along = horizontal ? plot.h : plot.w;
  const start = horizontal ? plot.y : plot.x;
  const band = along / Math.max(1, count);
  out.bands = labels.map((_, i) => ({ start: r2(start + band * i), end: r2(start + band * (i + 1)), centre: r2(start + band * (i + 0.5)) }));
  out.categories = shownLabels.flatMap((text, i): CategoryLabel[] => {
    if (i % every !== 0) return [];
    const c = (out.bands[i] as Band).centre;
    if (horizontal) return [{ index: i, text, x: r2(plot.x - 6), y: c, anchor: "end", rotate: 0 }];
    return [{ index: i, text, x: c, y: r2(plot.y + plot.h + (rotate ? 10 : 15)), anchor: rotate ? "end" : "middle", rotate }];
  });

  if (spec.type === "bar" || spec.type === "barh" || spec.type === "histogram") layoutBars(out, spec, values, band, scale, stacked);
  else layoutLines(out, spec, values, scale, stacked);
  return out;
}

function layoutPie(out: BuiltChart, values: (number | null)[]): BuiltChart {
  const vals = values.map((v) => Math.max(0, v ?? 0));
  const total = vals.reduce((a, b) => a + b, 0);
  const outer = Math.max(10, Math.min(out.width, out.height) / 2 - 6);
  const inner = outer * 0.62;
  const cx = out.width / 2;
  const cy = out.height / 2;
  out.pie = { cx: r2(cx), cy: r2(cy), outer: r2(outer), inner: r2(inner) };
  const positive = vals.filter((v) => v > 0).length;
  const gap = 0.75 / ((outer + inner) / 2);
  let angle = 0;
  out.slices = vals.map((v, index) => {
    const a = total > 0 ? (v / total) * 2 * Math.PI : 0;
    const s = { index, label: out.labels[index] ?? "", value: v, share: total > 0 ? v / total : 0, start: angle, end: angle + a, path: "", color: CHART_PALETTE[index % CHART_PALETTE.length] as string };
    if (v > 0) {
      const inset = positive > 1 ? Math.min(a / 4, gap) : 0;
      s.path = positive > 1 ? arcPath(cx, cy, outer, inner, angle + inset, angle + a - inset) : arcPath(cx, cy, outer, inner, 0, 2 * Math.PI);
    }
    angle += a;
    return s;
  });
  return out;
}

function layoutScatter(out: BuiltChart, spec: ChartSpec, scale: (v: number) => number, format: ChartNumberFormat): BuiltChart {
  const xs = spec.series.flatMap((s) => s.x ?? []);
  // Every series hidden from the legend: an empty frame, not NaN.
  let lo = xs.length ? Math.min(...xs) : 0;
  let hi = xs.length ? Math.max(...xs) : 1;
  const pad = hi - lo === 0 ? 1 : (hi - lo) * 0.06;
  lo -= pad;
  hi += pad;
  const { plot } = out;
  const sx = (v: number) => plot.x + ((v - lo) / (hi - lo)) * plot.w;
  const t = niceTicks(lo, hi, Math.max(2, Math.floor(plot.w / 80)));
  out.xTicks = t.values.map((v) => ({ value: v, pos: r2(sx(v)), label: format.value(v) }));
  spec.series.forEach((s, series) => {
    (s.x ?? []).forEach((x, index) => {
      const y = (s.y ?? [])[index] as number;
      out.points.push({ series, index, x: r2(sx(x)), y: r2(scale(y)), value: y });
    });
  });
  return out;
}

function layoutBars(out: BuiltChart, spec: ChartSpec, values: (number | null)[][], band: number, scale: (v: number) => number, stacked: boolean): void {
  const S = values.length;
  const hist = spec.type === "histogram";
  const group = hist ? Math.max(1, band - 1.5) : stacked ? Math.min(band * 0.78, 64) : Math.min(band * 0.78, 64 * S + 2 * (S - 1));
  const barW = hist || stacked ? group : Math.max(1, (group - 2 * (S - 1)) / S);
  const zero = scale(0);
  out.bands.forEach((b, i) => {
    const groupStart = b.centre - group / 2;
    let pos = 0;
    let neg = 0;
    // The outermost bar of each sign in a stack gets the rounded end.
    let lastPos = -1;
    let lastNeg = -1;
    values.forEach((s, k) => {
      const v = s[i] ?? null;
      if (v !== null && v > 0) lastPos = k;
      if (v !== null && v < 0) lastNeg = k;
    });
    values.forEach((s, k) => {
      const v = s[i] ?? null;
      if (v === null || v === 0) return;
      let from = 0;
      if (stacked) {
        from = v >= 0 ? pos : neg;
        if (v >= 0) pos += v;
        else neg += v;
      }
      const a = stacked ? scale(from) : zero;
      const e = scale(from + v);
      const offset = stacked ? groupStart : groupStart + k * (barW + 2);
      const rounded = !stacked || k === (v > 0 ? lastPos : lastNeg);
      const dir: BarDirection = out.horizontal ? (v >= 0 ? "right" : "left") : v >= 0 ? "up" : "down";
      const box = out.horizontal
        ? { x: Math.min(a, e), y: offset, w: Math.abs(e - a), h: barW }
        : { x: offset, y: Math.min(a, e), w: barW, h: Math.abs(e - a) };
      out.bars.push({
        series: k,
        index: i,
        value: v,
        x: r2(box.x),
        y: r2(box.y),
        w: r2(box.w),
        h: r2(box.h),
        path: roundedBar(box.x, box.y, box.w, box.h, rounded ? 4 : 0, dir),
      });
    });
  });
}

function layoutLines(out: BuiltChart, spec: ChartSpec, values: (number | null)[][], scale: (v: number) => number, stacked: boolean): void {
  const area = spec.type === "area";
  const count = out.bands.length;
  const level = new Array<number>(count).fill(0);
  values.forEach((s, series) => {
    const base = [...level];
    const tops = s.map((v, i) => (v === null ? null : (stacked ? (base[i] as number) : 0) + v));
    if (stacked) s.forEach((v, i) => (level[i] = (level[i] as number) + (v ?? 0)));
    let line = "";
    let fill = "";
    let run: number[] = [];
    const flush = () => {
      if (!run.length) return;
      const pts = run.map((i) => `${(out.bands[i] as Band).centre} ${r2(scale(tops[i] as number))}`);
      line += `M${pts.join("L")}`;
      if (area) {
        const back = [...run].reverse().map((i) => `${(out.bands[i] as Band).centre} ${r2(scale(stacked ? (base[i] as number) : 0))}`);
        fill += `M${pts.join("L")}L${back.join("L")}Z`;
      }
      run = [];
    };
    s.forEach((v, i) => {
      if (v === null) flush();
      else run.push(i);
    });
    flush();
    out.lines.push({ series, path: line });
    if (area) out.areas.push({ series, path: fill });
    if (count <= 24) {
      s.forEach((v, index) => {
        if (v !== null) out.dots.push({ series, index, x: (out.bands[index] as Band).centre, y: r2(scale(tops[index] as number)), value: v });
      });
    }
  });
}

// ---- reading the chart --------------------------------------------------------------------

export interface ChartHit {
  index: number;
  series?: number;
}

export function chartHit(chart: BuiltChart, px: number, py: number): ChartHit | null {
  if (chart.pie) {
    const { cx, cy, outer, inner } = chart.pie;
    const d = Math.hypot(px - cx, py - cy);
    if (d < 0.8 * inner || d > outer + 6) return null;
    let a = Math.atan2(px - cx, cy - py);
    if (a < 0) a += 2 * Math.PI;
    const s = chart.slices.find((x) => x.value > 0 && a >= x.start && a < x.end);
    return s ? { index: s.index } : null;
  }
  const { plot } = chart;
  if (chart.type === "scatter") {
    let best: ChartHit | null = null;
    let bestD = 18;
    for (const p of chart.points) {
      const d = Math.hypot(p.x - px, p.y - py);
      if (d <= bestD) {
        bestD = d;
        best = { index: p.index, series: p.series };
      }
    }
    return best;
  }
  if (px < plot.x || px > plot.x + plot.w || py < plot.y || py > plot.y + plot.h) return null;
  const p = chart.horizontal ? py : px;
  const i = chart.bands.findIndex((b) => p >= b.start && p < b.end);
  return i < 0 ? null : { index: i };
}

export interface ChartWords {
  x?: string;
  y?: string;
  count?: string;
  total?: string;
  series?: string;
  /** The name of a series without one, by its number from 1. */
  seriesName?: (n: number) => string;
}

export interface TooltipRow {
  name?: string;
  value: string;
}
export interface Tooltip {
  title: string;
  rows: TooltipRow[];
  total?: TooltipRow;
}

const seriesLabel = (spec: ChartSpec, i: number, words: ChartWords) => spec.series[i]?.name ?? words.seriesName?.(i + 1) ?? String(i + 1);

export function tooltipRows(spec: ChartSpec, chart: BuiltChart, hit: ChartHit, words: ChartWords = {}, format = chartNumberFormat()): Tooltip {
  const fmt = chartUnitFormat(spec.unit, format.full);
  const many = spec.series.length > 1;
  if (spec.type === "scatter") {
    const s = hit.series ?? 0;
    const series = spec.series[s];
    const title = many ? seriesLabel(spec, s, words) : (spec.title ?? series?.name ?? "");
    return {
      title,
      rows: [
        { name: spec.x_label ?? words.x ?? "x", value: format.full(series?.x?.[hit.index] ?? NaN) },
        { name: spec.y_label ?? words.y ?? "y", value: fmt(series?.y?.[hit.index] ?? NaN) },
      ],
    };
  }
  const title = chart.labels[hit.index] ?? "";
  if (spec.type === "histogram") {
    const b = histogramBins(spec.series[0]?.values ?? [], spec.bins);
    return { title, rows: [{ name: words.count ?? "Count", value: format.full(b.counts[hit.index] ?? 0) }] };
  }
  if (spec.type === "pie") {
    const v = spec.series[0]?.values?.[hit.index] ?? null;
    return { title, rows: [{ name: spec.series[0]?.name ?? spec.y_label, value: v === null ? "–" : fmt(v) }] };
  }
  const rows: TooltipRow[] = [];
  let total = 0;
  spec.series.forEach((s, i) => {
    const v = s.values?.[hit.index] ?? null;
    if (v === null) return;
    total += v;
    rows.push({ name: many ? seriesLabel(spec, i, words) : (s.name ?? spec.y_label), value: fmt(v) });
  });
  const tip: Tooltip = { title, rows };
  if (chart.stacked) tip.total = { name: words.total ?? "Total", value: fmt(total) };
  return tip;
}

export function tooltipText(tip: Tooltip): string {
  const row = (r: TooltipRow) => (r.name ? `${r.name}: ${r.value}` : r.value);
  return [tip.title, ...tip.rows.map(row), ...(tip.total ? [row(tip.total)] : [])].filter((s) => s !== "").join(", ");
}

export interface LegendEntry {
  label: string;
  color: string;
  share?: number;
}

export function chartLegend(spec: ChartSpec, words: ChartWords = {}): LegendEntry[] {
  if (spec.type === "pie") {
    const values = (spec.series[0]?.values ?? []).map((v) => Math.max(0, v ?? 0));
    const total = values.reduce((a, b) => a + b, 0);
    return values.map((v, i) => ({ label: spec.labels?.[i] ?? String(i + 1), color: CHART_PALETTE[i % CHART_PALETTE.length] as string, share: total > 0 ? v / total : 0 }));
  }
  if (spec.series.length < 2) return [];
  return spec.series.map((_, i) => ({ label: seriesLabel(spec, i, words), color: seriesColor(spec, i) }));
}

/**
 * The chart with the legend entries in `hidden` switched off: a pie's slices become zero, other
 * charts' series become empty, so colours and positions of the rest stay where they were.
 */
export function withHidden(spec: ChartSpec, hidden: ReadonlySet<number>): ChartSpec {
  if (!hidden.size) return spec;
  if (spec.type === "pie") {
    const [first, ...rest] = spec.series;
    if (!first) return spec;
    return { ...spec, series: [{ ...first, values: (first.values ?? []).map((v, i) => (hidden.has(i) ? 0 : v)) }, ...rest] };
  }
  return {
    ...spec,
    series: spec.series.map((s, i) => {
      if (!hidden.has(i)) return s;
      if (spec.type === "scatter") return { ...s, x: [], y: [] };
      return { ...s, values: (s.values ?? []).map(() => null) };
    }),
  };
}

export interface ChartTable {
  head: string[];
  rows: string[][];
}

type Cell = string | number | null;

function tableCells(spec: ChartSpec, words: ChartWords, num: (v: number) => Cell, yHead: string): { head: string[]; rows: Cell[][] } {
  if (spec.type === "scatter") {
    const many = spec.series.length > 1;
    const head = [...(many ? [words.series ?? "Series"] : []), spec.x_label ?? words.x ?? "x", yHead || (words.y ?? "y")];
    const rows = spec.series.flatMap((s, i) => (s.x ?? []).map((x, j): Cell[] => [...(many ? [seriesLabel(spec, i, words)] : []), num(x), num((s.y ?? [])[j] as number)]));
    return { head, rows };
  }
  if (spec.type === "histogram") {
    const b = histogramBins(spec.series[0]?.values ?? [], spec.bins);
    const labels = binLabels(b, (v) => String(num(v)));
    return { head: [spec.x_label ?? "", words.count ?? "Count"], rows: b.counts.map((c, i) => [labels[i] as string, c]) };
  }
  const series = spec.type === "pie" ? spec.series.slice(0, 1) : spec.series;
  const head = [spec.x_label ?? "", ...series.map((s, i) => s.name ?? (series.length === 1 && yHead ? yHead : seriesLabel(spec, i, words)))];
  const count = Math.max(spec.labels?.length ?? 0, ...series.map((s) => s.values?.length ?? 0));
  const rows = Array.from({ length: count }, (_, i): Cell[] => [spec.labels?.[i] ?? String(i + 1), ...series.map((s) => {
    const v = s.values?.[i] ?? null;
    return v === null ? null : num(v);
  })]);
  return { head, rows };
}

export function chartTable(spec: ChartSpec, words: ChartWords = {}, format = chartNumberFormat()): ChartTable {
  const fmt = chartUnitFormat(spec.unit, format.full);
  const { head, rows } = tableCells(spec, words, (v) => fmt(v), spec.y_label ?? "");
  return { head, rows: rows.map((r) => r.map((c) => (c === null ? "–" : String(c)))) };
}

export function chartCsv(spec: ChartSpec, words: ChartWords = {}): string {
  const yHead = spec.y_label ? (spec.unit ? `${spec.y_label} (${spec.unit})` : spec.y_label) : "";
  const { head, rows } = tableCells(spec, words, (v) => Number(v.toPrecision(12)), yHead);
  return [head, ...rows].map(csvRow).join("\r\n");
}

export function chartValueCount(spec: ChartSpec): number {
  if (spec.type === "scatter") return spec.series.reduce((n, s) => n + Math.min(s.x?.length ?? 0, s.y?.length ?? 0), 0);
  return spec.series.reduce((n, s) => n + (s.values ?? []).filter((v) => v !== null && Number.isFinite(v)).length, 0);
}
