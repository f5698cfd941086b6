// What a "graph" or "chart" block holds: a chart block is always a chart; a graph block may
// carry chart data too, since models mix the two up.
import { isPlainObject, type ChartSpec, type GraphSpec } from "../../core/schemas";
import { looksLikeChart } from "../../core/schemas";
import { normalizeChart, parseChartSpec, type ChartOptions, type ChartResult } from "./chart";
import { validateGraph } from "./graph";
import { jsonError, relaxedJson } from "./json";
import { englishText } from "./say";

export type VisualResult =
  | { ok: true; kind: "graph"; spec: GraphSpec; warnings: string[] }
  | { ok: true; kind: "chart"; spec: ChartSpec; warnings: string[] }
  | { ok: false; kind: "graph" | "chart"; error: string };

const CHART_SIGNS = ["type", "kind", "chart", "chartType"];
const CHART_FIELDS = ["series", "datasets", "labels", "values"];

function chartSigns(data: unknown): boolean {
  if (!isPlainObject(data)) return false;
  return CHART_SIGNS.some((k) => typeof data[k] === "string") || CHART_FIELDS.some((k) => k in data);
}

const asChart = (r: ChartResult): VisualResult => (r.ok ? { ok: true, kind: "chart", spec: r.spec, warnings: r.warnings } : { ok: false, kind: "chart", error: r.error });

export function parseVisual(lang: "graph" | "chart", body: string, options: ChartOptions = {}): VisualResult {
  if (lang === "chart") return asChart(parseChartSpec(body, options));
  let data: unknown;
  try {
    data = relaxedJson(body);
  } catch (err) {
    return { ok: false, kind: "graph", error: jsonError("graph", body, err) };
  }
  let chart: ChartResult | null = null;
  if (looksLikeChart(data)) {
    chart = normalizeChart(data, options);
    if (chart.ok) return asChart(chart);
  }
  const graph = validateGraph(data);
  if (graph.ok) {
    const say = options.say ?? englishText;
    return { ok: true, kind: "graph", spec: graph.spec, warnings: graph.warnings.map((w) => say(w.key, w.params)) };
  }
  if (chartSigns(data)) return asChart(chart ?? normalizeChart(data, options));
  return { ok: false, kind: "graph", error: graph.error };
}
