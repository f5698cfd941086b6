// A live function graph: grid, axes, curves, shaded inequalities, points and vectors, with
// sliders, dragging, zoom (buttons, double click, pinch, the keyboard, and the wheel once the
// graph was clicked, in full screen or with Ctrl), full screen, and a readout that snaps to the
// curve point nearest the pointer or else gives the pointer's coordinates.
import { useEffect, useId, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent, type PointerEvent } from "react";
import type { GraphSpec } from "../../../core/schemas";
import { useTranslations } from "../../../core/i18n";
import { autoView, buildGraph, pan, pointerReadout, wheelZoomFactor, zoom, ZOOM_BUTTON, ZOOM_DOUBLE_CLICK, type BuiltGraph, type NearPoint, type View } from "../graph";
import { formatNumber } from "../ticks";
import { plotHeight, useFullScreen, useWidth } from "./hooks";
import { SvgTooltip } from "./SvgTooltip";
import styles from "./Visual.module.css";

export interface GraphViewProps {
  spec: GraphSpec;
  warnings?: readonly string[];
}

// Tick labels this close to an edge would be cut in half.
const inside = (pos: number | undefined, size: number) => pos !== undefined && pos >= 12 && pos <= size - 12;

export function GraphView({ spec, warnings = [] }: GraphViewProps) {
  const t = useTranslations("app.math.render");
  const hintId = useId();
  const [frameRef, width] = useWidth<HTMLDivElement>(560);
  const [figureRef, full, toggleFull] = useFullScreen<HTMLElement>();
  const height = full && typeof window !== "undefined" ? Math.max(240, window.innerHeight - 160) : plotHeight(width);
  const [sliders, setSliders] = useState<Record<string, number>>({});
  const [userView, setUserView] = useState<View | null>(null);
  const [hover, setHover] = useState<NearPoint | null>(null);
  // The wheel zooms only once the graph was clicked, so scrolling past it keeps scrolling the page.
  const [armed, setArmed] = useState(false);
  const svgRef = useRef<SVGSVGElement | null>(null);
  const drag = useRef<{ x: number; y: number; view: View; id: number } | null>(null);
  const pointers = useRef(new Map<number, { x: number; y: number }>());
  const pinch = useRef<{ distance: number; view: View; px: number; py: number } | null>(null);

  // The automatic view follows the size, not the sliders, so sliding does not rescale the plot.
  const initial = useMemo(() => autoView(spec, { width, height }), [spec, width, height]);
  const view = userView ?? initial;
  const graph: BuiltGraph = useMemo(() => buildGraph(spec, { width, height, view, sliders }), [spec, width, height, view, sliders]);

  const zoomBy = (factor: number, px = width / 2, py = height / 2) => setUserView(zoom(view, factor, px, py, width, height));

  // A touchpad pinch arrives as a wheel with Ctrl held, so it zooms whether or not the graph was clicked.
  const wheelOn = armed || full;
  useEffect(() => {
    const svg = svgRef.current;
    if (!svg) return;
    const onWheel = (e: WheelEvent) => {
      if (!wheelOn && !e.ctrlKey && !e.metaKey) return;
      e.preventDefault();
      const r = svg.getBoundingClientRect();
      setUserView(zoom(view, wheelZoomFactor(e.deltaY, e.deltaMode), e.clientX - r.left, e.clientY - r.top, width, height));
    };
    svg.addEventListener("wheel", onWheel, { passive: false });
    return () => svg.removeEventListener("wheel", onWheel);
  }, [view, width, height, wheelOn]);

  const local = (e: PointerEvent<SVGSVGElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    return [e.clientX - r.left, e.clientY - r.top] as const;
  };
  const spread = () => {
    const [a, b] = [...pointers.current.values()];
    return a && b ? { distance: Math.hypot(a.x - b.x, a.y - b.y), mx: (a.x + b.x) / 2, my: (a.y + b.y) / 2 } : null;
  };
  const onPointerDown = (e: PointerEvent<SVGSVGElement>) => {
    if (e.button !== 0) return;
    setArmed(true);
    pointers.current.set(e.pointerId, { x: e.clientX, y: e.clientY });
    e.currentTarget.setPointerCapture?.(e.pointerId);
    const two = pointers.current.size === 2 ? spread() : null;
    if (two && two.distance > 0) {
      // A second finger turns the drag into a pinch around the fingers' midpoint.
      const r = e.currentTarget.getBoundingClientRect();
      drag.current = null;
      pinch.current = { distance: two.distance, view, px: two.mx - r.left, py: two.my - r.top };
      return;
    }
    if (pointers.current.size === 1) drag.current = { x: e.clientX, y: e.clientY, view, id: e.pointerId };
  };
  const onPointerMove = (e: PointerEvent<SVGSVGElement>) => {
    if (pointers.current.has(e.pointerId)) pointers.current.set(e.pointerId, { x: e.clientX, y: e.clientY });
    const p = pinch.current;
    const two = p ? spread() : null;
    if (p && two) {
      setUserView(zoom(p.view, two.distance / p.distance, p.px, p.py, width, height));
      setHover(null);
      return;
    }
    const d = drag.current;
    if (d && d.id === e.pointerId) {
      setUserView(pan(d.view, e.clientX - d.x, e.clientY - d.y, width, height));
      setHover(null);
      return;
    }
    const [px, py] = local(e);
    setHover(pointerReadout(graph, px, py));
  };
  const endDrag = (e: PointerEvent<SVGSVGElement>) => {
    pointers.current.delete(e.pointerId);
    if (pointers.current.size < 2) pinch.current = null;
    drag.current = null;
  };
  const onDoubleClick = (e: MouseEvent<SVGSVGElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    zoomBy(ZOOM_DOUBLE_CLICK, e.clientX - r.left, e.clientY - r.top);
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
    else if (e.key === "+" || e.key === "=") zoomBy(ZOOM_BUTTON);
    else if (e.key === "-" || e.key === "_") zoomBy(1 / ZOOM_BUTTON);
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
    <figure ref={figureRef} className={`${styles.figure} ${styles.withTools} ${full ? styles.full : ""}`}>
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
          onPointerLeave={() => {
            setHover(null);
            setArmed(false);
          }}
          onDoubleClick={onDoubleClick}
          onKeyDown={onKeyDown}
          data-wheel={wheelOn ? "zoom" : "scroll"}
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
              {hover.item >= 0 ? <circle className={styles.hoverDot} cx={hover.sx} cy={hover.sy} r={5} stroke={graph.items[hover.item]?.color} /> : null}
              <SvgTooltip x={hover.sx} y={hover.sy} width={width} height={height} lines={[hover.label]} />
            </>
          ) : null}
        </svg>
        <p id={hintId} className={styles.hidden}>
          {t("graphKeys")}
        </p>
      </div>
      <div className={styles.tools}>
        <button type="button" className={styles.tool} aria-label={t("zoomIn")} title={t("zoomIn")} onClick={() => zoomBy(ZOOM_BUTTON)}>
          <svg viewBox="0 0 16 16" aria-hidden="true">
            <path d="M8 3v10M3 8h10" />
          </svg>
        </button>
        <button type="button" className={styles.tool} aria-label={t("zoomOut")} title={t("zoomOut")} onClick={() => zoomBy(1 / ZOOM_BUTTON)}>
          <svg viewBox="0 0 16 16" aria-hidden="true">
            <path d="M3 8h10" />
          </svg>
        </button>
        <button type="button" className={styles.tool} aria-label={t("resetView")} title={t("resetView")} disabled={!userView} onClick={() => setUserView(null)}>
          <svg viewBox="0 0 16 16" aria-hidden="true">
            <path d="M3.5 8a4.5 4.5 0 1 0 1.3-3.2M3.5 2.5v2.8h2.8" />
          </svg>
        </button>
        <button type="button" className={styles.tool} aria-label={full ? t("exitFullScreen") : t("fullScreen")} title={full ? t("exitFullScreen") : t("fullScreen")} aria-pressed={full} onClick={toggleFull}>
          <svg viewBox="0 0 16 16" aria-hidden="true">
            {full ? <path d="M6 2.5V6H2.5M10 2.5V6h3.5M6 13.5V10H2.5M10 13.5V10h3.5" /> : <path d="M2.5 6V2.5H6M10 2.5h3.5V6M2.5 10v3.5H6M13.5 10v3.5H10" />}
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
