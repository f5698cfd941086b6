import { isPlainObject, omit, text } from "./text";
import { z } from "./zod";
import { lookupTable } from "../guards";

export const CHART_TYPES = ["bar", "barh", "line", "area", "pie", "scatter", "histogram"] as const;
export type ChartType = (typeof CHART_TYPES)[number];

export const CHART_LIMITS = { series: 8, labels: 100, values: 500, points: 2000, pieSlices: 12, bins: 30 } as const;

const finite = () => z.number().refine(Number.isFinite, { message: "must be a finite number" });

const ChartSeriesSchema = z.object({
  name: text(80).optional(),
  values: z.array(finite().nullable()).max(CHART_LIMITS.values).optional(),
  x: z.array(finite()).max(CHART_LIMITS.points).optional(),
  y: z.array(finite()).max(CHART_LIMITS.points).optional(),
  color: text(32).optional(),
});

export const ChartSpecSchema = z
  .object({
    version: z.literal(1),
    type: z.enum(CHART_TYPES).default("bar"),
    title: text(120).optional(),
    labels: z.array(text(60)).max(CHART_LIMITS.labels).optional(),
    series: z.array(ChartSeriesSchema).min(1).max(CHART_LIMITS.series),
    x_label: text(80).optional(),
    y_label: text(80).optional(),
    stacked: z.boolean().optional(),
    unit: text(16).optional(),
    caption: text(200).optional(),
    bins: z.number().int().min(2).max(CHART_LIMITS.bins).optional(),
  })
  .superRefine((spec, ctx) => {
    let numbers = 0;
    spec.series.forEach((s, i) => {
      if (spec.type === "scatter") {
        if (!s.x || !s.y || s.x.length === 0 || s.x.length !== s.y.length) {
          ctx.addIssue({ code: "custom", path: ["series", i], message: "a scatter series needs x and y lists of the same length" });
        } else numbers += s.x.length;
        return;
      }
      if (!s.values || s.values.length === 0) {
        ctx.addIssue({ code: "custom", path: ["series", i, "values"], message: "values must be a non-empty list of numbers" });
        return;
      }
      numbers += s.values.filter((v) => v !== null).length;
    });
    if (spec.type !== "scatter" && numbers === 0 && spec.series.every((s) => s.values && s.values.length > 0)) {
      ctx.addIssue({ code: "custom", path: ["series"], message: "the chart needs at least one number" });
    }
    if (spec.type === "pie") {
      const values = spec.series[0]?.values ?? [];
      if (values.some((v) => v !== null && v < 0)) {
        ctx.addIssue({ code: "custom", path: ["series", 0, "values"], message: "pie values must not be negative" });
      } else if (!values.some((v) => v !== null && v > 0)) {
        ctx.addIssue({ code: "custom", path: ["series", 0, "values"], message: "a pie needs at least one value above 0" });
      }
    }
  });
export type ChartSpec = z.infer<typeof ChartSpecSchema>;

const range = () =>
  z.tuple([finite(), finite()]).refine(([a, b]) => a < b, { message: "a range needs min < max" });
const coord = () => z.union([finite(), text(200)]);
const color = () => text(32).optional();
const label = () => text(80).optional();

const GraphItemSchema = z.discriminatedUnion("kind", [
  z.object({ kind: z.literal("fn"), expr: text(400, 1), color: color(), label: label(), domain: range().optional(), dashed: z.boolean().optional() }),
  z.object({ kind: z.literal("param"), x: text(400, 1), y: text(400, 1), t: range().optional(), color: color(), label: label() }),
  z.object({ kind: z.literal("polar"), r: text(400, 1), theta: range().optional(), color: color(), label: label() }),
  z.object({ kind: z.literal("point"), x: coord(), y: coord(), label: label(), color: color() }),
  z.object({ kind: z.literal("segment"), from: z.tuple([coord(), coord()]), to: z.tuple([coord(), coord()]), color: color(), label: label() }),
  z.object({ kind: z.literal("vector"), from: z.tuple([coord(), coord()]), to: z.tuple([coord(), coord()]), color: color(), label: label() }),
  z.object({ kind: z.literal("ineq"), expr: text(400, 1), op: z.enum(["<", "<=", ">", ">="]), color: color(), label: label() }),
  z.object({ kind: z.literal("vline"), x: coord(), color: color(), label: label() }),
]);

export const GraphSpecSchema = z.object({
  version: z.literal(1),
  title: text(120).optional(),
  x: range().optional(),
  y: range().optional(),
  grid: z.boolean().optional(),
  axes: z.boolean().optional(),
  items: z.array(GraphItemSchema).min(1).max(24),
  sliders: z
    .array(
      z
        .object({
          name: z.string().regex(/^[A-Za-z]\w{0,11}$/),
          min: finite(),
          max: finite(),
          step: finite().refine((s) => s > 0, { message: "step must be above 0" }).optional(),
          value: finite().optional(),
        })
        .refine((s) => s.min < s.max, { message: "a slider needs min < max" }),
    )
    .max(8)
    .optional(),
});
export type GraphSpec = z.infer<typeof GraphSpecSchema>;

const CHART_FIELDS = ["labels", "datasets", "series", "values", "x", "y", "items", "rows", "bars", "points"];
const WRAPPER_KEYS = ["graph", "chart", "spec", "data"];
const SERIES_KEYS = ["items", "data", "rows", "bars", "points"];
const TYPE_KEYS = ["type", "kind", "chart", "chartType"];

const TYPE_ALIASES: Record<string, ChartType> = lookupTable({
  column: "bar",
  vertical_bar: "bar",
  horizontal_bar: "barh",
  hbar: "barh",
  horizontalbar: "barh",
  doughnut: "pie",
  donut: "pie",
  points: "scatter",
  lines: "line",
  spline: "line",
  hist: "histogram",
  distribution: "histogram",
});

const isPlainValue = (v: unknown) => v === null || ["number", "string", "boolean"].includes(typeof v);

// Takes chart data out of the wrappers models like to put around it.
export function unwrapChartData(data: unknown): unknown {
  if (!isPlainObject(data)) return data;
  let d: Record<string, unknown> = data;
  const keys = Object.keys(d);
  if (keys.length === 1 && WRAPPER_KEYS.includes(keys[0] as string) && isPlainObject(d[keys[0] as string])) {
    d = d[keys[0] as string] as Record<string, unknown>;
  }
  const inner = d.data;
  if (isPlainObject(inner) && CHART_FIELDS.some((f) => f in inner)) {
    return { ...omit(d, ["data"]), ...inner };
  }
  if (
    Array.isArray(inner) &&
    inner.every(isPlainValue) &&
    !("values" in d) &&
    !("series" in d) &&
    !("datasets" in d) &&
    (chartTypeOf(d) !== null || "labels" in d)
  ) {
    const { data: values, ...rest } = d;
    return { ...rest, values };
  }
  return d;
}

// The chart type named by already unwrapped data, or null.
export function chartTypeOf(data: unknown): ChartType | null {
  if (!isPlainObject(data)) return null;
  const raw = TYPE_KEYS.map((k) => data[k]).find((v): v is string => typeof v === "string");
  if (raw === undefined) return null;
  const t = raw.trim().toLowerCase().replace(/[\s-]+/g, "_");
  if ((CHART_TYPES as readonly string[]).includes(t)) return t as ChartType;
  return TYPE_ALIASES[t] ?? null;
}

// The first non-empty list of objects among the fields that usually hold the data points.
export function chartSeriesOf(data: unknown): Record<string, unknown>[] | null {
  if (!isPlainObject(data)) return null;
  for (const k of SERIES_KEYS) {
    const v = data[k];
    if (Array.isArray(v) && v.length > 0 && v.every(isPlainObject)) return v as Record<string, unknown>[];
  }
  return null;
}

const hasKind = (list: unknown) => Array.isArray(list) && list.some((o) => isPlainObject(o) && typeof o.kind === "string");
const nonEmptyList = (v: unknown) => Array.isArray(v) && v.length > 0;

// True for data that should be drawn as a chart (and not as a function graph).
export function looksLikeChart(data: unknown): boolean {
  const d = unwrapChartData(data);
  if (!isPlainObject(d)) return false;
  const series = chartSeriesOf(d);
  if (hasKind(series) || hasKind(d.items)) return false;
  if (series) return true;
  if (Array.isArray(d.series) || isPlainObject(d.series)) return true;
  if (Array.isArray(d.datasets) || Array.isArray(d.values)) return true;
  if (!("items" in d) && nonEmptyList(d.x) && nonEmptyList(d.y)) return true;
  return chartTypeOf(d) !== null;
}
