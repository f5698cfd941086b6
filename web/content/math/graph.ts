// Function graphs: validating a GraphSpec, compiling its formulas, choosing a view, sampling curves
// adaptively (so tan breaks at its asymptotes instead of drawing walls), clipping, shading
// inequalities, and the geometry the SVG is drawn from.
import { GraphSpecSchema, type GraphSpec } from "../../core/schemas";
import { compile, ExprError, type Compiled } from "./expr";
import { formatCoord, formatTick, niceTicks } from "./ticks";
import { safeColor } from "./color";

export const GRAPH_PALETTE = ["#2563eb", "#dc2626", "#16a34a", "#9333ea", "#ea580c", "#0891b2"] as const;

export type Range = [number, number];
export interface View {
  x: Range;
  y: Range;
}
export type GraphItem = GraphSpec["items"][number];
export type Slider = NonNullable<GraphSpec["sliders"]>[number];
export interface Warning {
  key: string;
  params: Record<string, string | number>;
}

const ITEM_KINDS = "fn, param, polar, point, segment, vector, ineq or vline";
const TAU = 2 * Math.PI;

/** A schema path as people read it: items[2].expr ("graph" when empty). */
export function where(path: readonly PropertyKey[], empty = "graph"): string {
  let out = "";
  for (const k of path) out += typeof k === "number" ? `[${k}]` : out ? `.${String(k)}` : String(k);
  return out || empty;
}

// ---- formulas ---------------------------------------------------------------------------

const FN_LEFT = /^\s*(?:y|[a-z]\s*\(\s*x\s*\))\s*=/i;
const POLAR_LEFT = /^\s*r\s*(?:\(\s*(?:theta|θ|t)\s*\))?\s*=/i;

/** A formula without its left side: "y = x^2", "g(x) = x^2" and "r(θ) = 2" name what they draw. */
export function formulaBody(kind: "fn" | "ineq" | "polar", text: string): string {
  return text.replace(kind === "polar" ? POLAR_LEFT : FN_LEFT, "");
}

type Formula = { field: string; text: string; vars: string[] };

function formulasOf(item: GraphItem, sliders: string[]): Formula[] {
  const texts = (pairs: [string, unknown][], vars: string[]) =>
    pairs.filter((p): p is [string, string] => typeof p[1] === "string").map(([field, text]) => ({ field, text, vars }));
  switch (item.kind) {
    case "fn":
    case "ineq":
      return [{ field: "expr", text: formulaBody(item.kind, item.expr), vars: ["x", ...sliders] }];
    case "param":
      return texts([["x", item.x], ["y", item.y]], ["t", ...sliders]);
    case "polar":
      return [{ field: "r", text: formulaBody("polar", item.r), vars: ["theta", "t", ...sliders] }];
    case "point":
      return texts([["x", item.x], ["y", item.y]], sliders);
    case "segment":
    case "vector":
      return texts([["from[0]", item.from[0]], ["from[1]", item.from[1]], ["to[0]", item.to[0]], ["to[1]", item.to[1]]], sliders);
    case "vline":
      return texts([["x", item.x]], sliders);
  }
}

export type GraphValidation = { ok: true; spec: GraphSpec; warnings: Warning[] } | { ok: false; error: string };

export function validateGraph(data: unknown): GraphValidation {
  const parsed = GraphSpecSchema.safeParse(data);
  if (!parsed.success) {
    const issues = parsed.error.issues;
    const isRange = (i: (typeof issues)[number]) => i.code === "custom" && i.path.length === 1 && (i.path[0] === "x" || i.path[0] === "y");
    const isSlider = (i: (typeof issues)[number]) => i.code === "custom" && i.path.length === 2 && i.path[0] === "sliders";
    const first = issues.find((i) => !isRange(i) && !isSlider(i));
    if (first) {
      if (first.code === "invalid_union" && first.path[0] === "items" && first.path[first.path.length - 1] === "kind") {
        return { ok: false, error: `${where(first.path.slice(0, -1))}: unknown kind (use ${ITEM_KINDS}).` };
      }
      return { ok: false, error: `${where(first.path)}: ${first.message}` };
    }
    const slider = issues.find(isSlider);
    if (slider) {
      const s = (data as { sliders: { name: string }[] }).sliders[slider.path[1] as number];
      return { ok: false, error: `slider ${s?.name}: min must be less than max.` };
    }
    const range = issues.find(isRange) as (typeof issues)[number];
    return { ok: false, error: `${String(range.path[0])}: the range must go from low to high.` };
  }
  const spec = parsed.data;
  const warnings: Warning[] = [];
  for (const s of spec.sliders ?? []) {
    if (s.value !== undefined && (s.value < s.min || s.value > s.max)) warnings.push({ key: "graph.sliderOutside", params: { name: s.name } });
  }
  const sliders = (spec.sliders ?? []).map((s) => s.name);
  for (const [i, item] of spec.items.entries()) {
    for (const f of formulasOf(item, sliders)) {
      try {
        compile(f.text, f.vars);
      } catch (err) {
        if (!(err instanceof ExprError)) throw err;
        return { ok: false, error: `items[${i}].${f.field}: ${err.message}` };
      }
    }
  }
  return { ok: true, spec, warnings };
}

// ---- prepared items -----------------------------------------------------------------------

export type Scope = Record<string, number>;

export type PreparedItem =
  | { kind: "fn" | "ineq"; item: GraphItem; index: number; color: string; f: Compiled; domain: Range | null }
  | { kind: "param"; item: GraphItem; index: number; color: string; fx: Compiled; fy: Compiled; t: Range }
  | { kind: "polar"; item: GraphItem; index: number; color: string; r: Compiled; theta: Range }
  | { kind: "point"; item: GraphItem; index: number; color: string; at: [number, number] }
  | { kind: "segment" | "vector"; item: GraphItem; index: number; color: string; from: [number, number]; to: [number, number] }
  | { kind: "vline"; item: GraphItem; index: number; color: string; x: number }
  | { kind: "error"; item: GraphItem; index: number; color: string; error: string };

/** Slider values, each replaced by a finite number the caller passes for its name. */
export function sliderScope(spec: GraphSpec, values: Readonly<Record<string, number>> = {}): Scope {
  const scope: Scope = {};
  for (const s of spec.sliders ?? []) {
    const given = values[s.name];
    scope[s.name] = typeof given === "number" && Number.isFinite(given) ? given : (s.value ?? s.min);
  }
  return scope;
}

export function prepareItems(spec: GraphSpec, scope: Scope): PreparedItem[] {
  const sliders = Object.keys(scope);
  return spec.items.map((item, index) => {
    const color = safeColor(item.color) ?? (GRAPH_PALETTE[index % GRAPH_PALETTE.length] as string);
    const base = { item, index, color };
    let current = "";
    const cc = (text: string, vars: string[]) => {
      current = text;
      return compile(text, vars);
    };
    const num = (v: number | string) => (typeof v === "number" ? v : cc(v, sliders)(scope));
    try {
      switch (item.kind) {
        case "fn":
        case "ineq":
          return { ...base, kind: item.kind, f: cc(formulaBody(item.kind, item.expr), ["x", ...sliders]), domain: item.kind === "fn" ? (item.domain ?? null) : null };
        case "param":
          return { ...base, kind: "param", fx: cc(item.x, ["t", ...sliders]), fy: cc(item.y, ["t", ...sliders]), t: item.t ?? [0, TAU] };
        case "polar":
          return { ...base, kind: "polar", r: cc(formulaBody("polar", item.r), ["theta", "t", ...sliders]), theta: item.theta ?? [0, TAU] };
        case "point":
          return { ...base, kind: "point", at: [num(item.x), num(item.y)] };
        case "segment":
        case "vector":
          return { ...base, kind: item.kind, from: [num(item.from[0]), num(item.from[1])], to: [num(item.to[0]), num(item.to[1])] };
        case "vline":
          return { ...base, kind: "vline", x: num(item.x) };
        default:
          return { ...base, kind: "error", error: "Unknown graph item." };
      }
    } catch (err) {
      if (!(err instanceof ExprError)) throw err;
      return { ...base, kind: "error", error: `Can't read "${current}": ${err.message}` };
    }
  });
}

// A point of a curve at parameter t, in world units.
function curveOf(p: PreparedItem, scope: Scope): ((t: number) => [number, number]) | null {
  const s: Scope = { ...scope };
  switch (p.kind) {
    case "fn":
    case "ineq":
      return (t) => {
        s.x = t;
        return [t, p.f(s)];
      };
    case "param":
      return (t) => {
        s.t = t;
        return [p.fx(s), p.fy(s)];
      };
    case "polar":
      return (t) => {
        s.theta = t;
        s.t = t;
        const r = p.r(s);
        return [r * Math.cos(t), r * Math.sin(t)];
      };
    default:
      return null;
  }
}

// ---- view -------------------------------------------------------------------------------

function samples(fn: (t: number) => [number, number], [a, b]: Range, n = 200): [number, number][] {
  const out: [number, number][] = [];
  for (let i = 0; i <= n; i++) out.push(fn(a + ((b - a) * i) / n));
  return out;
}

function extent(values: number[]): Range | null {
  let lo = Infinity;
  let hi = -Infinity;
  for (const v of values) {
    if (!Number.isFinite(v)) continue;
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  return lo <= hi ? [lo, hi] : null;
}

const quantile = (sorted: number[], q: number) => sorted[Math.round(q * (sorted.length - 1))] as number;

export function resetView(spec: GraphSpec, items: PreparedItem[], scope: Scope, width: number, height: number): View {
  const hasFunctions = items.some((p) => p.kind === "fn" || p.kind === "ineq");
  const curveSamples = new Map<PreparedItem, [number, number][]>();
  for (const p of items) {
    const c = curveOf(p, scope);
    if (c && p.kind === "param") curveSamples.set(p, samples(c, p.t));
    if (c && p.kind === "polar") curveSamples.set(p, samples(c, p.theta));
  }

  let x: Range;
  if (spec.x) x = [spec.x[0], spec.x[1]];
  else {
    const xs: number[] = [];
    for (const p of items) {
      if (p.kind === "point") xs.push(p.at[0]);
      else if (p.kind === "segment" || p.kind === "vector") xs.push(p.from[0], p.to[0]);
      else if (p.kind === "vline") xs.push(p.x);
    }
    for (const list of curveSamples.values()) for (const [sx] of list) xs.push(sx);
    const e = extent(xs);
    if (!e) x = [-10, 10];
    else {
      let [lo, hi] = e;
      if (hasFunctions) {
        lo = Math.min(lo, -10);
        hi = Math.max(hi, 10);
      }
      const pad = hi - lo === 0 ? 1 : (hi - lo) * 0.1;
      x = [lo - pad, hi + pad];
    }
  }

  let y: Range;
  let equalAspectDone = false;
  if (spec.y) y = [spec.y[0], spec.y[1]];
  else {
    const fys: number[] = [];
    for (const p of items) {
      if (p.kind !== "fn" && p.kind !== "ineq") continue;
      const lo = Math.max(x[0], p.domain?.[0] ?? -Infinity);
      const hi = Math.min(x[1], p.domain?.[1] ?? Infinity);
      if (!(hi >= lo)) continue;
      const c = curveOf(p, scope) as (t: number) => [number, number];
      for (const [, v] of samples(c, [lo, hi])) if (Number.isFinite(v)) fys.push(v);
    }
    const others: number[] = [];
    for (const p of items) {
      if (p.kind === "point") others.push(p.at[1]);
      else if (p.kind === "segment" || p.kind === "vector") others.push(p.from[1], p.to[1]);
    }
    for (const list of curveSamples.values()) for (const [, sy] of list) others.push(sy);
    let range = extent(others);
    if (fys.length) {
      const sorted = [...fys].sort((a, b) => a - b);
      const q3 = quantile(sorted, 0.03);
      const q97 = quantile(sorted, 0.97);
      const r = Math.max(q97 - q3, 1e-9);
      const min = sorted[0] as number;
      const max = sorted[sorted.length - 1] as number;
      const lo = min >= q3 - 2 * r ? min : q3;
      const hi = max <= q97 + 2 * r ? max : q97;
      range = range ? [Math.min(range[0], lo), Math.max(range[1], hi)] : [lo, hi];
    }
    if (!range) {
      const half = ((x[1] - x[0]) / 2) * (height / width);
      y = [-half, half];
      equalAspectDone = true;
    } else {
      let [lo, hi] = range;
      if (hi - lo === 0) {
        lo -= 1;
        hi += 1;
      }
      const span = hi - lo;
      if (lo > 0 && lo <= 0.25 * span) lo = 0;
      if (hi < 0 && -hi <= 0.25 * span) hi = 0;
      const pad = (hi - lo) * 0.08;
      y = [lo - pad, hi + pad];
    }
  }

  if (!hasFunctions && !equalAspectDone) {
    const ux = (x[1] - x[0]) / width;
    const uy = (y[1] - y[0]) / height;
    if (ux > uy && !spec.y) {
      const c = (y[0] + y[1]) / 2;
      const half = (ux * height) / 2;
      y = [c - half, c + half];
    } else if (ux < uy && !spec.x) {
      const c = (x[0] + x[1]) / 2;
      const half = (uy * width) / 2;
      x = [c - half, c + half];
    }
  }
  return { x, y };
}

// ---- screen mapping -----------------------------------------------------------------------

export function toScreen(view: View, w: number, h: number, x: number, y: number): [number, number] {
  return [((x - view.x[0]) / (view.x[1] - view.x[0])) * w, h - ((y - view.y[0]) / (view.y[1] - view.y[0])) * h];
}

export function toWorld(view: View, w: number, h: number, sx: number, sy: number): [number, number] {
  return [view.x[0] + (sx / w) * (view.x[1] - view.x[0]), view.y[0] + ((h - sy) / h) * (view.y[1] - view.y[0])];
}

export function pan(view: View, dx: number, dy: number, w: number, h: number): View {
  const mx = (-dx / w) * (view.x[1] - view.x[0]);
  const my = (dy / h) * (view.y[1] - view.y[0]);
  return { x: [view.x[0] + mx, view.x[1] + mx], y: [view.y[0] + my, view.y[1] + my] };
}

/** The narrowest and widest view span: past them the numbers lose their meaning. */
export const VIEW_MIN_SPAN = 1e-6;
export const VIEW_MAX_SPAN = 1e7;

const spanAllowed = (lo: number, hi: number) => Number.isFinite(lo) && Number.isFinite(hi) && hi - lo >= VIEW_MIN_SPAN && hi - lo <= VIEW_MAX_SPAN;

/** The view zoomed by `factor` around the screen point; the same view when the result would be too narrow or too wide. */
export function zoom(view: View, factor: number, px: number, py: number, w: number, h: number): View {
  if (!(factor > 0) || !Number.isFinite(factor)) return view;
  const [wx, wy] = toWorld(view, w, h, px, py);
  const xs = (view.x[1] - view.x[0]) / factor;
  const ys = (view.y[1] - view.y[0]) / factor;
  const x0 = wx - (px / w) * xs;
  const y0 = wy - ((h - py) / h) * ys;
  const next: View = { x: [x0, x0 + xs], y: [y0, y0 + ys] };
  return spanAllowed(next.x[0], next.x[1]) && spanAllowed(next.y[0], next.y[1]) ? next : view;
}

/** Zoom steps of the buttons and of a double click. */
export const ZOOM_BUTTON = 1.4;
export const ZOOM_DOUBLE_CLICK = 1.6;

/**
 * The zoom factor of one wheel turn: the delta in pixels (lines count 16, pages 400), clamped to
 * ±300 so one flick of a free-spinning wheel cannot fly past the drawing.
 */
export function wheelZoomFactor(deltaY: number, deltaMode = 0): number {
  const px = deltaY * (deltaMode === 1 ? 16 : deltaMode === 2 ? 400 : 1);
  const clamped = Math.max(-300, Math.min(300, Number.isFinite(px) ? px : 0));
  return Math.exp(-0.0022 * clamped);
}

// ---- sampling ---------------------------------------------------------------------------

export interface Sample {
  x: number;
  y: number;
  sx: number;
  sy: number;
}
interface Probe extends Sample {
  t: number;
  ok: boolean;
}

/** Evaluations one curve may spend before refining stops. */
const SAMPLE_BUDGET = 200_000;

export function sampleCurve(fn: (t: number) => [number, number], [a, b]: Range, n: number, view: View, w: number, h: number): Sample[][] {
  const paths: Sample[][] = [];
  let cur: Sample[] | null = null;
  let spent = 0;
  const maxJump = Math.max(w, h);
  const probe = (t: number): Probe => {
    spent++;
    const [x, y] = fn(t);
    const [sx, sy] = toScreen(view, w, h, x, y);
    return { t, x, y, sx, sy, ok: Number.isFinite(sx) && Number.isFinite(sy) };
  };
  const add = (p: Probe) => {
    if (!cur) paths.push((cur = []));
    cur.push({ x: p.x, y: p.y, sx: p.sx, sy: p.sy });
  };
  const end = () => {
    cur = null;
  };
  const refine = (p0: Probe, p1: Probe, depth: number): void => {
    if (!p0.ok && !p1.ok) {
      end();
      return;
    }
    if (p0.ok !== p1.ok) {
      if (depth < 14 && spent < SAMPLE_BUDGET) {
        const m = probe((p0.t + p1.t) / 2);
        refine(p0, m, depth + 1);
        refine(m, p1, depth + 1);
      } else {
        end();
        if (p1.ok) add(p1);
      }
      return;
    }
    const m = probe((p0.t + p1.t) / 2);
    if (!m.ok) {
      refine(p0, m, depth + 1);
      refine(m, p1, depth + 1);
      return;
    }
    const jump = Math.abs(p1.sx - p0.sx) > maxJump || Math.abs(p1.sy - p0.sy) > maxJump;
    if (depth >= 7 || spent >= SAMPLE_BUDGET) {
      const between =
        m.sx >= Math.min(p0.sx, p1.sx) && m.sx <= Math.max(p0.sx, p1.sx) && m.sy >= Math.min(p0.sy, p1.sy) && m.sy <= Math.max(p0.sy, p1.sy);
      if (jump && !between) end();
      add(p1);
      return;
    }
    const off = Math.hypot(m.sx - (p0.sx + p1.sx) / 2, m.sy - (p0.sy + p1.sy) / 2);
    if (off > 0.5 || jump) {
      refine(p0, m, depth + 1);
      refine(m, p1, depth + 1);
    } else add(p1);
  };
  if (!(b > a) || !Number.isFinite(a) || !Number.isFinite(b)) return paths;
  let prev = probe(a);
  if (prev.ok) add(prev);
  for (let i = 1; i <= n; i++) {
    const next = probe(a + ((b - a) * i) / n);
    refine(prev, next, 0);
    prev = next;
  }
  return paths;
}

// ---- clipping and paths -------------------------------------------------------------------

type Seg = { x0: number; y0: number; x1: number; y1: number; cutEnd: boolean };

/** Liang–Barsky clipping of a segment to a box; null when it lies outside. */
export function clipSegment(x0: number, y0: number, x1: number, y1: number, box: { x0: number; y0: number; x1: number; y1: number }): Seg | null {
  const dx = x1 - x0;
  const dy = y1 - y0;
  let t0 = 0;
  let t1 = 1;
  const edges: [number, number][] = [
    [-dx, x0 - box.x0],
    [dx, box.x1 - x0],
    [-dy, y0 - box.y0],
    [dy, box.y1 - y0],
  ];
  for (const [p, q] of edges) {
    if (p === 0) {
      if (q < 0) return null;
      continue;
    }
    const r = q / p;
    if (p < 0) {
      if (r > t1) return null;
      if (r > t0) t0 = r;
    } else {
      if (r < t0) return null;
      if (r < t1) t1 = r;
    }
  }
  return { x0: x0 + t0 * dx, y0: y0 + t0 * dy, x1: x0 + t1 * dx, y1: y0 + t1 * dy, cutEnd: t1 < 1 };
}

const r1 = (v: number) => Math.round(v * 10) / 10;

export function pathOf(paths: Sample[][], w: number, h: number): string {
  const box = { x0: -w, y0: -h, x1: 2 * w, y1: 2 * h };
  let d = "";
  for (const path of paths) {
    let last: string | null = null;
    for (let i = 1; i < path.length; i++) {
      const a = path[i - 1] as Sample;
      const b = path[i] as Sample;
      const c = clipSegment(a.sx, a.sy, b.sx, b.sy, box);
      if (!c) {
        last = null;
        continue;
      }
      const start = `${r1(c.x0)} ${r1(c.y0)}`;
      const stop = `${r1(c.x1)} ${r1(c.y1)}`;
      if (start !== last) d += `M${start}`;
      d += `L${stop}`;
      last = c.cutEnd ? null : stop;
    }
  }
  return d;
}

function shadeOf(paths: Sample[][], op: string, w: number, h: number): string {
  const edge = op === ">" || op === ">=" ? 0 : h;
  const cx = (v: number) => r1(Math.min(w, Math.max(0, v)));
  const cy = (v: number) => r1(Math.min(h, Math.max(0, v)));
  let d = "";
  for (const path of paths) {
    if (path.length < 2) continue;
    const first = path[0] as Sample;
    const last = path[path.length - 1] as Sample;
    d += `M${cx(first.sx)} ${edge}`;
    for (const p of path) d += `L${cx(p.sx)} ${cy(p.sy)}`;
    d += `L${cx(last.sx)} ${edge}Z`;
  }
  return d;
}

// ---- the built graph ----------------------------------------------------------------------

export interface AxisTicks {
  step: number;
  values: number[];
  labels: string[];
  positions: number[];
}

export interface BuiltItem {
  kind: GraphItem["kind"];
  index: number;
  color: string;
  label?: string;
  /** SVG path of the curve or line. */
  d: string;
  /** Shaded region of an inequality; arrowhead of a vector. */
  fill?: string;
  dashed: boolean;
  points: Sample[];
  error?: string;
}

export interface BuiltGraph {
  width: number;
  height: number;
  view: View;
  title?: string;
  grid: boolean;
  axes: boolean;
  xTicks: AxisTicks;
  yTicks: AxisTicks;
  gridPath: string;
  axisX: number;
  axisY: number;
  axisXInView: boolean;
  axisYInView: boolean;
  items: BuiltItem[];
  scope: Scope;
}

export interface GraphOptions {
  width: number;
  height: number;
  view?: View;
  sliders?: Readonly<Record<string, number>>;
}

function axisTicks(lo: number, hi: number, n: number, toPos: (v: number) => number): AxisTicks {
  const t = niceTicks(lo, hi, n);
  return { step: t.step, values: t.values, labels: t.values.map((v) => formatTick(v, t.step)), positions: t.values.map((v) => r1(toPos(v))) };
}

function buildItem(p: PreparedItem, scope: Scope, view: View, w: number, h: number): BuiltItem {
  const label = "label" in p.item && typeof p.item.label === "string" ? p.item.label : undefined;
  const out: BuiltItem = { kind: p.item.kind, index: p.index, color: p.color, label, d: "", dashed: false, points: [] };
  const scr = (x: number, y: number) => toScreen(view, w, h, x, y);
  switch (p.kind) {
    case "error":
      out.error = p.error;
      return out;
    case "fn":
    case "ineq": {
      const lo = Math.max(view.x[0], p.domain?.[0] ?? -Infinity);
      const hi = Math.min(view.x[1], p.domain?.[1] ?? Infinity);
      if (!(hi > lo)) return out;
      const n = Math.max(4, Math.ceil(((hi - lo) / (view.x[1] - view.x[0])) * (w / 2.5)));
      const paths = sampleCurve(curveOf(p, scope) as (t: number) => [number, number], [lo, hi], n, view, w, h);
      out.d = pathOf(paths, w, h);
      out.points = paths.flat();
      if (p.kind === "ineq" && p.item.kind === "ineq") {
        out.fill = shadeOf(paths, p.item.op, w, h);
        out.dashed = p.item.op === "<" || p.item.op === ">";
      } else {
        out.dashed = p.item.kind === "fn" && p.item.dashed === true;
      }
      return out;
    }
    case "param":
    case "polar": {
      const range = p.kind === "param" ? p.t : p.theta;
      const paths = sampleCurve(curveOf(p, scope) as (t: number) => [number, number], range, p.kind === "param" ? 300 : 360, view, w, h);
      out.d = pathOf(paths, w, h);
      out.points = paths.flat();
      return out;
    }
    case "point": {
      const [sx, sy] = scr(p.at[0], p.at[1]);
      if (Number.isFinite(sx) && Number.isFinite(sy)) out.points = [{ x: p.at[0], y: p.at[1], sx: r1(sx), sy: r1(sy) }];
      return out;
    }
    case "segment":
    case "vector": {
      const [ax, ay] = scr(p.from[0], p.from[1]);
      const [bx, by] = scr(p.to[0], p.to[1]);
      if (![ax, ay, bx, by].every(Number.isFinite)) return out;
      const ends = [
        { x: p.from[0], y: p.from[1], sx: ax, sy: ay },
        { x: p.to[0], y: p.to[1], sx: bx, sy: by },
      ];
      out.d = pathOf([ends], w, h);
      out.points = ends;
      const len = Math.hypot(bx - ax, by - ay);
      if (p.kind === "vector" && len > 0) {
        const size = Math.min(10, len);
        const ux = (bx - ax) / len;
        const uy = (by - ay) / len;
        const baseX = bx - ux * size;
        const baseY = by - uy * size;
        const half = size / 2;
        out.fill = `M${r1(bx)} ${r1(by)}L${r1(baseX - uy * half)} ${r1(baseY + ux * half)}L${r1(baseX + uy * half)} ${r1(baseY - ux * half)}Z`;
      }
      return out;
    }
    case "vline": {
      const [sx] = scr(p.x, 0);
      if (Number.isFinite(sx) && sx >= 0 && sx <= w) out.d = `M${r1(sx)} 0V${h}`;
      return out;
    }
  }
}

/** The automatic view of a graph at this size and these slider values. */
export function autoView(spec: GraphSpec, options: GraphOptions): View {
  const scope = sliderScope(spec, options.sliders);
  return resetView(spec, prepareItems(spec, scope), scope, options.width, options.height);
}

export function buildGraph(spec: GraphSpec, options: GraphOptions): BuiltGraph {
  const { width: w, height: h } = options;
  const scope = sliderScope(spec, options.sliders);
  const prepared = prepareItems(spec, scope);
  const view = options.view ?? resetView(spec, prepared, scope, w, h);
  const xTicks = axisTicks(view.x[0], view.x[1], Math.max(2, Math.floor(w / 80)), (v) => toScreen(view, w, h, v, 0)[0]);
  const yTicks = axisTicks(view.y[0], view.y[1], Math.max(2, Math.floor(h / 50)), (v) => toScreen(view, w, h, 0, v)[1]);
  let gridPath = "";
  for (const x of xTicks.positions) gridPath += `M${x} 0V${h}`;
  for (const y of yTicks.positions) gridPath += `M0 ${y}H${w}`;
  const [ox, oy] = toScreen(view, w, h, 0, 0);
  return {
    width: w,
    height: h,
    view,
    title: spec.title,
    grid: spec.grid ?? true,
    axes: spec.axes ?? true,
    xTicks,
    yTicks,
    gridPath,
    axisX: r1(Math.min(h, Math.max(0, oy))),
    axisY: r1(Math.min(w, Math.max(0, ox))),
    axisXInView: view.y[0] <= 0 && view.y[1] >= 0,
    axisYInView: view.x[0] <= 0 && view.x[1] >= 0,
    items: prepared.map((p) => buildItem(p, scope, view, w, h)),
    scope,
  };
}

export interface NearPoint {
  item: number;
  x: number;
  y: number;
  sx: number;
  sy: number;
  label: string;
}

/** How close the pointer must come to a curve point to snap to it. */
export const SNAP_PX = 18;

const pairText = (graph: BuiltGraph, x: number, y: number) =>
  `(${formatCoord(x, graph.view.x[1] - graph.view.x[0])}, ${formatCoord(y, graph.view.y[1] - graph.view.y[0])})`;

/**
 * What the pointer reads: the nearest curve point within the snap distance, else the world
 * coordinates under the pointer (item -1).
 */
export function pointerReadout(graph: BuiltGraph, px: number, py: number): NearPoint {
  const near = nearestPoint(graph, px, py, SNAP_PX);
  if (near) return near;
  const [x, y] = toWorld(graph.view, graph.width, graph.height, px, py);
  return { item: -1, x, y, sx: px, sy: py, label: pairText(graph, x, y) };
}

export function nearestPoint(graph: BuiltGraph, px: number, py: number, radius = 24): NearPoint | null {
  let best: { item: BuiltItem; p: Sample } | null = null;
  let bestD = radius;
  for (const item of graph.items) {
    for (const p of item.points) {
      const d = Math.hypot(p.sx - px, p.sy - py);
      if (d <= bestD) {
        bestD = d;
        best = { item, p };
      }
    }
  }
  if (!best) return null;
  const { item, p } = best;
  const pair = pairText(graph, p.x, p.y);
  return { item: item.index, x: p.x, y: p.y, sx: p.sx, sy: p.sy, label: item.label ? `${item.label} ${pair}` : pair };
}
