// A live function graph: grid, axes, curves, shaded inequalities, points and vectors, with
// sliders, dragging, zoom buttons (or Ctrl + wheel, or the keyboard) and a readout of the point
// nearest the pointer.
import { useEffect, useId, useMemo, useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import type { GraphSpec } from "../../../core/schemas";
import { useTranslations } from "../../../core/i18n";
import { autoView, buildGraph, nearestPoint, pan, zoom, type BuiltGraph, type NearPoint, type View } from "../graph";
import { formatNumber } from "../ticks";
import { plotHeight, useWidth } from "./hooks";
import { SvgTooltip } from "./SvgTooltip";
import styles from "./Visual.module.css";

export interface GraphViewProps {
  spec: GraphSpec;
  warnings?: readonly string[];
}

const ZOOM_STEP = 1.25;
// Tick labels this close to an edge would be cut in half.
const inside = (pos: number | undefined, size: number) => pos !== undefined && pos >= 12 && pos <= size - 12;

export function GraphView({ spec, warnings = [] }: GraphViewProps) {
  const t = useTranslations("app.math.render");
  const hintId = useId();
  const [frameRef, width] = useWidth<HTMLDivElement>(560);
  const height = plotHeight(width);
  const [sliders, setSliders] = useState<Record<string, number>>({});
  const [userView, setUserView] = useState<View | null>(null);
  const [hover, setHover] = useState<NearPoint | null>(null);
  const svgRef = useRef<SVGSVGElement | null>(null);
  const drag = useRef<{ x: number; y: number; view: View; id: number } | null>(null);

  // The automatic view follows the size, not the sliders, so sliding does not rescale the plot.
  const initial = useMemo(() => autoView(spec, { width, height }), [spec, width, height]);
  const view = userView ?? initial;
  const graph: BuiltGraph = useMemo(() => buildGraph(spec, { width, height, view, sliders }), [spec, width, height, view, sliders]);

  const zoomBy = (factor: number, px = width / 2, py = height / 2) => setUserView(zoom(view, factor, px, py, width, height));

  // Ctrl + wheel (and pinching on a touchpad) zooms; a plain wheel keeps scrolling the page.
  useEffect(() => {
    const svg = svgRef.current;
    if (!svg) return;
    const onWheel = (e: WheelEvent) => {
      if (!e.ctrlKey && !e.metaKey) return;
      e.preventDefault();
      const r = svg.getBoundingClientRect();
      setUserView(zoom(view, Math.exp(-e.deltaY * 0.002), e.clientX - r.left, e.clientY - r.top, width, height));
    };
    svg.addEventListener("wheel", onWheel, { passive: false });
    return () => svg.removeEventListener("wheel", onWheel);
  }, [view, width, height]);

  const local = (e: PointerEvent<SVGSVGElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    return [e.clientX - r.left, e.clientY - r.top] as const;
  };
  const onPointerDown = (e: PointerEvent<SVGSVGElement>) => {
    if (e.button !== 0) return;
    drag.current = { x: e.clientX, y: e.clientY, view, id: e.pointerId };
    e.currentTarget.setPointerCapture?.(e.pointerId);
  };
  const onPointerMove = (e: PointerEvent<SVGSVGElement>) => {
    const d = drag.current;
    if (d && d.id === e.pointerId) {
      setUserView(pan(d.view, e.clientX - d.x, e.clientY - d.y, width, height));
      setHover(null);
      return;
    }
    const [px, py] = local(e);
    setHover(nearestPoint(graph, px, py));
  };
  const endDrag = () => {
    drag.current = null;
  };
  const onKeyDown = (e: KeyboardEvent<SVGSVGElement>) => {
    const moves: Record<string, [number, number]> = {
      ArrowLeft: [width / 10, 0],
      ArrowRight: [-width / 10, 0],
      ArrowUp: [0, height / 10],
      ArrowDown: [0, -height / 10],
    };
    const move = moves[e.key];
    if (move) setUserView(pan(view, move[0], move[1], width, height));
    else if (e.key === "+" || e.key === "=") zoomBy(ZOOM_STEP);
    else if (e.key === "-" || e.key === "_") zoomBy(1 / ZOOM_STEP);
    else if (e.key === "0") setUserView(null);
    else return;
    e.preventDefault();
  };

  const labelled = graph.items.filter((i) => i.label && !i.error && i.kind !== "point");
  const errors = graph.items.filter((i) => i.error);
  const xLabelY = Math.min(height - 6, Math.max(14, graph.axisX + 16));
  const yLabelRight = graph.axisY < 36;
  const yLabelX = yLabelRight ? graph.axisY + 6 : graph.axisY - 6;

  return (
    <figure className={`${styles.figure} ${styles.withTools}`}>
      {spec.title ? <figcaption className={styles.title}>{spec.title}</figcaption> : <div className={styles.toolRow} />}
      <div className={styles.frame} ref={frameRef}>
        <svg
          ref={svgRef}
          className={styles.plot}
          width={width}
          height={height}
          viewBox={`0 0 ${width} ${height}`}
          role="img"
          aria-label={spec.title ?? t("graph")}
          aria-describedby={hintId}
          tabIndex={0}
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={endDrag}
          onPointerCancel={endDrag}
          onPointerLeave={() => setHover(null)}
          onKeyDown={onKeyDown}
        >
          {graph.grid ? <path className={styles.grid} d={graph.gridPath} /> : null}
          {graph.axes && graph.axisXInView ? <path className={styles.axis} d={`M0 ${graph.axisX}H${width}`} /> : null}
          {graph.axes && graph.axisYInView ? <path className={styles.axis} d={`M${graph.axisY} 0V${height}`} /> : null}
          {graph.axes ? (
            <g className={styles.tickLabels} aria-hidden="true">
              {graph.xTicks.values.map((v, i) =>
                (v === 0 && graph.axisYInView) || !inside(graph.xTicks.positions[i], width) ? null : (
                  <text key={`x${v}`} x={graph.xTicks.positions[i]} y={xLabelY} textAnchor="middle">
                    {graph.xTicks.labels[i]}
                  </text>
                ),
              )}
              {graph.yTicks.values.map((v, i) =>
                (v === 0 && graph.axisXInView) || !inside(graph.yTicks.positions[i], height) ? null : (
                  <text key={`y${v}`} x={yLabelX} y={(graph.yTicks.positions[i] ?? 0) + 4} textAnchor={yLabelRight ? "start" : "end"}>
                    {graph.yTicks.labels[i]}
                  </text>
                ),
              )}
              {graph.axisXInView && graph.axisYInView ? (
                <text x={yLabelX} y={xLabelY} textAnchor={yLabelRight ? "start" : "end"}>
                  0
                </text>
              ) : null}
            </g>
          ) : null}
          {graph.items.map((item) => (
            <g key={item.index}>
              {item.fill && item.kind === "ineq" ? <path d={item.fill} fill={item.color} className={styles.shade} /> : null}
              {item.d ? (
                <path
                  d={item.d}
                  stroke={item.color}
                  className={item.kind === "vline" || item.kind === "segment" ? styles.line : styles.curve}
                  strokeDasharray={item.dashed ? "6 5" : undefined}
                />
              ) : null}
              {item.fill && item.kind === "vector" ? <path d={item.fill} fill={item.color} /> : null}
              {item.kind === "point" || item.kind === "segment"
                ? item.points.map((p, i) => <circle key={i} cx={p.sx} cy={p.sy} r={item.kind === "point" ? 4.5 : 3} fill={item.color} />)
                : null}
              {item.kind === "point" && item.label && item.points[0] ? (
                <text className={styles.pointLabel} x={item.points[0].sx + 8} y={item.points[0].sy - 8}>
                  {item.label}
                </text>
              ) : null}
            </g>
          ))}
          {hover ? (
            <>
              <circle className={styles.hoverDot} cx={hover.sx} cy={hover.sy} r={5} stroke={graph.items[hover.item]?.color} />
              <SvgTooltip x={hover.sx} y={hover.sy} width={width} height={height} lines={[hover.label]} />
            </>
          ) : null}
        </svg>
        <p id={hintId} className={styles.hidden}>
          {t("graphKeys")}
        </p>
      </div>
      <div className={styles.tools}>
        <button type="button" className={styles.tool} aria-label={t("zoomIn")} title={t("zoomIn")} onClick={() => zoomBy(ZOOM_STEP)}>
          <svg viewBox="0 0 16 16" aria-hidden="true">
            <path d="M8 3v10M3 8h10" />
          </svg>
        </button>
        <button type="button" className={styles.tool} aria-label={t("zoomOut")} title={t("zoomOut")} onClick={() => zoomBy(1 / ZOOM_STEP)}>
          <svg viewBox="0 0 16 16" aria-hidden="true">
            <path d="M3 8h10" />
          </svg>
        </button>
        <button type="button" className={styles.tool} aria-label={t("resetView")} title={t("resetView")} disabled={!userView} onClick={() => setUserView(null)}>
          <svg viewBox="0 0 16 16" aria-hidden="true">
            <path d="M3.5 8a4.5 4.5 0 1 0 1.3-3.2M3.5 2.5v2.8h2.8" />
          </svg>
        </button>
      </div>
      {spec.sliders?.length ? (
        <fieldset className={styles.sliders}>
          <legend className={styles.hidden}>{t("sliders")}</legend>
          {spec.sliders.map((s) => {
            const value = graph.scope[s.name] ?? s.min;
            return (
              <label key={s.name} className={styles.slider}>
                <span className={styles.sliderName}>{s.name}</span>
                <input
                  type="range"
                  min={s.min}
                  max={s.max}
                  step={s.step ?? (s.max - s.min) / 100}
                  value={value}
                  onChange={(e) => setSliders((old) => ({ ...old, [s.name]: Number(e.target.value) }))}
                />
                <output className={styles.sliderValue}>{formatNumber(value)}</output>
              </label>
            );
          })}
        </fieldset>
      ) : null}
      {labelled.length ? (
        <ul className={styles.legend} aria-label={t("legend")}>
          {labelled.map((i) => (
            <li key={i.index}>
              <svg className={styles.swatch} viewBox="0 0 12 12" aria-hidden="true">
                <rect width="12" height="12" rx="3" fill={i.color} />
              </svg>
              {i.label}
            </li>
          ))}
        </ul>
      ) : null}
      {errors.length ? (
        <ul className={styles.errors}>
          {errors.map((i) => (
            <li key={i.index}>{i.error}</li>
          ))}
        </ul>
      ) : null}
      <Notes warnings={warnings} />
    </figure>
  );
}

export function Notes({ warnings }: { warnings: readonly string[] }) {
  const t = useTranslations("app.math.render");
  if (!warnings.length) return null;
  return (
    <ul className={styles.notes} aria-label={t("notes")}>
      {warnings.map((w) => (
        <li key={w}>{w}</li>
      ))}
    </ul>
  );
}
