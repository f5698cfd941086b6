// Chart data as models write it (rows of objects, Chart.js datasets, a series map, numbers as
// "1,200" or "$5") normalised into one chart spec, with warnings for whatever was changed.
import {
  CHART_LIMITS,
  ChartSpecSchema,
  chartSeriesOf,
  chartTypeOf,
  cutChars,
  isPlainObject,
  looksLikeChart,
  unwrapChartData,
  withinChars,
  type ChartSpec,
  type ChartType,
} from "../../core/schemas";
import { where, type Warning } from "./graph";
import { jsonError, relaxedJson } from "./json";
import { englishText, type Say } from "./say";

export const CHART_NEEDS_DATA = "This chart needs labels and series (or rows of label and value).";

export interface ChartOptions {
  say?: Say;
  otherLabel?: string;
}

export type ChartResult = { ok: true; spec: ChartSpec; warnings: string[] } | { ok: false; error: string };

type RawSeries = { name?: unknown; values?: unknown; x?: unknown; y?: unknown; color?: unknown };

const TYPE_KEYS = ["type", "kind", "chart", "chartType"];
const VALUE_FIELDS = ["value", "y", "count", "amount", "total"];
const isPlainValue = (v: unknown) => v === null || ["number", "string", "boolean"].includes(typeof v);

// ---- values -----------------------------------------------------------------------------

type Read = { value: number | null; text?: true; bad?: true };

const PLAIN_NUMBER = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:e[+-]?\d+)?$/i;

/** A chart value: a finite number, null for a gap, or text such as "1,200", "$5" or "12%". */
export function readChartValue(v: unknown): Read {
  if (typeof v === "number") return Number.isFinite(v) ? { value: v } : { value: null, bad: true };
  if (v === null || v === undefined) return { value: null };
  if (typeof v !== "string") return { value: null, bad: true };
  const s = v
    .replace(/[\s\u00a0\u202f,]/g, "")
    .replace(/^([+-]?)[$€£¥₹]/, "$1")
    .replace(/%$/, "");
  if (!PLAIN_NUMBER.test(s)) return { value: null, bad: true };
  const n = Number(s);
  return Number.isFinite(n) ? { value: n, text: true } : { value: null, bad: true };
}

const isNumericText = (v: unknown) => typeof v === "string" && readChartValue(v).value !== null;
const hasNumber = (v: unknown) => (typeof v === "number" && Number.isFinite(v)) || isNumericText(v);

function cut(text: unknown, max: number): string | undefined {
  if (typeof text !== "string") return undefined;
  const t = text.trim();
  if (t === "") return undefined;
  return withinChars(t, max) ? t : cutChars(t, max - 1) + "…";
}

// ---- series -----------------------------------------------------------------------------

type Found = { series: RawSeries[]; labels: unknown[] | null; type?: ChartType };

const seriesFromObject = (o: Record<string, unknown>, name?: unknown): RawSeries => ({
  name: o.name ?? o.label ?? name,
  values: o.values ?? o.data,
  x: o.x,
  y: o.y,
  color: o.color,
});

function findSeries(d: Record<string, unknown>, type: ChartType | null, typed: boolean): Found | null {
  const labels = Array.isArray(d.labels) ? d.labels : null;
  if (Array.isArray(d.series)) {
    if (d.series.every(isPlainValue)) return { series: [{ values: d.series }], labels };
    return { series: d.series.filter(isPlainObject).map((o) => seriesFromObject(o)), labels };
  }
  if (isPlainObject(d.series)) {
    const series = Object.entries(d.series).map(([name, v]): RawSeries => (isPlainObject(v) ? seriesFromObject(v, name) : { name, values: v }));
    return { series, labels };
  }
  if (Array.isArray(d.datasets)) {
    const series = d.datasets.filter(isPlainObject).map((o): RawSeries => ({ name: o.label ?? o.name, values: o.data ?? o.values, color: o.borderColor }));
    return { series, labels };
  }
  if (Array.isArray(d.values)) return { series: [{ values: d.values }], labels };
  const rows = chartSeriesOf(d);
  if (!rows && Array.isArray(d.x) && Array.isArray(d.y)) {
    // Without a type x and y are a scatter; with another type, x holds the categories.
    if (!typed || type === "scatter") return { series: [{ x: d.x, y: d.y }], labels: null, type: "scatter" };
    return { series: [{ values: d.y }], labels: d.x };
  }
  if (rows) return fromRows(rows, type);
  return null;
}

function fromRows(rows: Record<string, unknown>[], type: ChartType | null): Found | null {
  const keys: string[] = [];
  for (const r of rows) for (const k of Object.keys(r)) if (!keys.includes(k)) keys.push(k);
  const present = (k: string) => rows.some((r) => Object.prototype.hasOwnProperty.call(r, k));
  if (type === "scatter") return { series: [{ x: rows.map((r) => r.x), y: rows.map((r) => r.y) }], labels: null };
  const labelField =
    ["label", "name", "category", "x"].find(present) ??
    keys.find((k) => {
      if (VALUE_FIELDS.includes(k)) return false;
      const first = rows.find((r) => typeof r[k] === "string")?.[k];
      return first !== undefined && !isNumericText(first);
    });
  const labels = rows.map((r, i) => (labelField !== undefined && r[labelField] !== undefined ? r[labelField] : i + 1));
  const valueField = VALUE_FIELDS.find(present);
  if (valueField) return { series: [{ values: rows.map((r) => r[valueField]) }], labels };
  const series = keys
    .filter((k) => k !== labelField && rows.some((r) => hasNumber(r[k])))
    .map((k): RawSeries => ({ name: k, values: rows.map((r) => r[k]) }));
  return series.length ? { series, labels } : null;
}

// ---- normalisation --------------------------------------------------------------------------

const asList = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
/** A label as text: a text or number as it is; anything else (blank, null, an object) is its position. */
const labelText = (v: unknown, i: number) =>
  typeof v === "string" && v.trim() !== "" ? v : typeof v === "number" || typeof v === "boolean" ? String(v) : String(i + 1);

export function normalizeChart(data: unknown, options: ChartOptions = {}): ChartResult {
  const say = options.say ?? englishText;
  const d = unwrapChartData(data);
  if (!isPlainObject(d) || !looksLikeChart(d)) return { ok: false, error: CHART_NEEDS_DATA };
  const warnings: Warning[] = [];
  const warn = (key: string, params: Record<string, string | number> = {}) => {
    if (!warnings.some((w) => w.key === key && JSON.stringify(w.params) === JSON.stringify(params))) warnings.push({ key, params });
  };

  const raw = TYPE_KEYS.map((k) => d[k]).find((v): v is string => typeof v === "string");
  let type: ChartType = chartTypeOf(d) ?? "bar";
  if (raw !== undefined && chartTypeOf(d) === null) warn("chart.unknownType", { raw });
  const found = findSeries(d, chartTypeOf(d), raw !== undefined);
  if (!found || found.series.length === 0) return { ok: false, error: `series: ${CHART_NEEDS_DATA}` };
  if (found.type) type = found.type;

  let series = found.series;
  if (type === "pie" && series.length > 1) {
    series = series.slice(0, 1);
    warn("chart.pieOneSeries");
  } else if (type === "histogram") {
    series = series.slice(0, 1);
  } else if (series.length > CHART_LIMITS.series) {
    series = series.slice(0, CHART_LIMITS.series);
    warn("chart.seriesCut", { limit: CHART_LIMITS.series });
  }

  const gapLabels: string[] = [];
  const read = (v: unknown, label: string): number | null => {
    const r = readChartValue(v);
    if (r.text) warn("chart.textValues");
    if (r.bad && !gapLabels.includes(label)) gapLabels.push(label);
    return r.value;
  };
  const base = (s: RawSeries) => {
    const out: { name?: string; color?: string } = {};
    const name = typeof s.name === "number" ? String(s.name) : cut(s.name, 80);
    if (name !== undefined) out.name = name;
    if (typeof s.color === "string" && s.color.trim() !== "" && withinChars(s.color.trim(), 32)) out.color = s.color.trim();
    return out;
  };

  const spec: Record<string, unknown> = { version: 1, type };
  if (type === "scatter") {
    spec.series = series.map((s, i) => {
      const xs = asList(s.x);
      const ys = asList(s.y);
      const x: number[] = [];
      const y: number[] = [];
      let dropped = 0;
      for (let j = 0; j < Math.max(xs.length, ys.length); j++) {
        const a = readChartValue(xs[j]);
        const b = readChartValue(ys[j]);
        if (a.text || b.text) warn("chart.textValues");
        if (a.value === null || b.value === null) dropped++;
        else {
          x.push(a.value);
          y.push(b.value);
        }
      }
      if (dropped) warn("chart.pointsDropped", { path: `series[${i}]`, count: dropped });
      if (x.length > CHART_LIMITS.points) {
        x.length = y.length = CHART_LIMITS.points;
        warn("chart.pointsCut", { limit: CHART_LIMITS.points });
      }
      return { ...base(s), x, y };
    });
  } else if (type === "histogram") {
    const s = series[0] as RawSeries;
    let values = asList(s.values)
      .map((v, i) => read(v, String(i + 1)))
      .filter((v): v is number => v !== null);
    if (values.length > CHART_LIMITS.values) {
      values = values.slice(0, CHART_LIMITS.values);
      warn("chart.valuesCut", { limit: CHART_LIMITS.values });
    }
    spec.series = [{ ...base(s), values }];
  } else {
    const rawLabels = found.labels ?? [];
    const count = Math.max(rawLabels.length, ...series.map((s) => asList(s.values).length));
    let labels = Array.from({ length: count }, (_, i) => labelText(rawLabels[i], i));
    let values = series.map((s) => Array.from({ length: count }, (_, i) => read(asList(s.values)[i], labels[i] as string)));
    if (type === "pie" && count > CHART_LIMITS.pieSlices) {
      const keep = CHART_LIMITS.pieSlices - 1;
      const first = values[0] as (number | null)[];
      const rest = first.slice(keep).reduce<number>((sum, v) => sum + (v ?? 0), 0);
      labels = [...labels.slice(0, keep), options.otherLabel ?? "Other"];
      values = [[...first.slice(0, keep), rest]];
      warn("chart.slicesMerged", { count: keep });
    }
    if (labels.length > CHART_LIMITS.labels) {
      labels = labels.slice(0, CHART_LIMITS.labels);
      values = values.map((v) => v.slice(0, CHART_LIMITS.labels));
      warn("chart.valuesCut", { limit: CHART_LIMITS.labels });
    }
    spec.labels = labels.map((l) => (withinChars(l, 60) ? l : cutChars(l, 59) + "…"));
    spec.series = series.map((s, i) => ({ ...base(s), values: values[i] }));
  }
  if (gapLabels.length) {
    const shown = gapLabels.slice(0, 5).join(", ") + (gapLabels.length > 5 ? ", …" : "");
    warn("chart.gaps", { labels: shown });
  }

  const copy = (name: string, keys: string[], max: number) => {
    for (const k of keys) {
      const v = cut(d[k], max);
      if (v !== undefined) {
        spec[name] = v;
        return;
      }
    }
  };
  copy("title", ["title"], 120);
  copy("x_label", ["x_label", "xLabel", "x_axis", "xAxisLabel"], 80);
  copy("y_label", ["y_label", "yLabel", "y_axis", "yAxisLabel"], 80);
  copy("unit", ["unit", "units"], 16);
  copy("caption", ["caption", "source", "note"], 200);
  if (typeof d.stacked === "boolean") spec.stacked = d.stacked;
  if (type === "histogram") {
    const bins = [d.bins, d.bin_count, d.binCount].find((v): v is number => typeof v === "number" && Number.isFinite(v) && v >= 2);
    if (bins !== undefined) spec.bins = Math.min(CHART_LIMITS.bins, Math.round(bins));
  }

  const parsed = ChartSpecSchema.safeParse(spec);
  if (!parsed.success) {
    const first = parsed.error.issues[0];
    return { ok: false, error: `${where(first?.path ?? [], "chart")}: ${first?.message ?? CHART_NEEDS_DATA}` };
  }
  return { ok: true, spec: parsed.data, warnings: warnings.map((w) => say(w.key, w.params)) };
}

/** English text of a chart or graph warning. */
export const chartWarningText = (w: Warning) => englishText(w.key, w.params);

export function parseChartSpec(body: string, options: ChartOptions = {}): ChartResult {
  let data: unknown;
  try {
    data = relaxedJson(body);
  } catch (err) {
    return { ok: false, error: jsonError("chart", body, err) };
  }
  if (!looksLikeChart(data)) return { ok: false, error: CHART_NEEDS_DATA };
  return normalizeChart(data, options);
}

// ---- number texts -----------------------------------------------------------------------

export interface ChartNumberFormat {
  full(v: number): string;
  compact(v: number): string;
  /** Axis and value texts: compact from 1,000 in magnitude. */
  value(v: number): string;
}

const formats = new Map<string, ChartNumberFormat>();

export function chartNumberFormat(locale?: string): ChartNumberFormat {
  const key = locale ?? "";
  const cached = formats.get(key);
  if (cached) return cached;
  const fullFmt = new Intl.NumberFormat(locale, { maximumFractionDigits: 2 });
  const oneDecimal = new Intl.NumberFormat(locale, { maximumFractionDigits: 1 });
  const full = (v: number) => fullFmt.format(v);
  let compact = (v: number) => {
    const a = Math.abs(v);
    for (const [size, suffix] of [[1e12, "T"], [1e9, "B"], [1e6, "M"], [1e3, "k"]] as const) {
      if (a >= size) return oneDecimal.format(v / size) + suffix;
    }
    return oneDecimal.format(v);
  };
  try {
    const c = new Intl.NumberFormat(locale, { notation: "compact", maximumFractionDigits: 1 });
    if (c.format(1234567).length < full(1234567).length) compact = (v) => c.format(v);
  } catch {
    // No compact notation here: the suffix form stays.
  }
  const format: ChartNumberFormat = { full, compact, value: (v) => (Math.abs(v) >= 1000 ? compact(v) : full(v)) };
  if (formats.size < 50) formats.set(key, format);
  return format;
}

const CURRENCY = /^[$€£¥₹]/;

/** Numbers with the chart's unit: "−$5", "12%", "5 kg". */
export function chartUnitFormat(unit: string | undefined, format: (v: number) => string): (v: number) => string {
  if (!unit) return format;
  if (CURRENCY.test(unit)) {
    const sign = unit[0] as string;
    const rest = unit.slice(1);
    return (v) => {
      const s = format(v);
      const neg = s.startsWith("-") || s.startsWith("\u2212");
      return neg ? `${s[0]}${sign}${s.slice(1)}${rest}` : `${sign}${s}${rest}`;
    };
  }
  const gap = /^\p{L}/u.test(unit) ? " " : "";
  return (v) => `${format(v)}${gap}${unit}`;
}
