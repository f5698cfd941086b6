// A data chart: bars, lines, areas, a ring, scatter dots or a histogram, with a legend whose
// entries switch series (or slices) off and on, a tooltip under the pointer (or the arrow keys),
// the data as a table, exports as PNG, SVG and CSV, a copy as an image, and full screen.
import { useId, useMemo, useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import type { ChartSpec } from "../../../core/schemas";
import { useLocale, useTranslations } from "../../../core/i18n";
import { copyPng, saveMade, standaloneSvg, svgFile, svgToPng, type ImageOutcome } from "../../../kit/svg-image";
import { chartNumberFormat } from "../chart";
import { buildChart, chartCsv, chartHit, chartLegend, chartTable, tooltipRows, tooltipText, withHidden, type ChartHit, type ChartWords } from "../chartLayout";
import { plotHeight, useFullScreen, useWidth } from "./hooks";
import { Notes } from "./GraphView";
import { SvgTooltip } from "./SvgTooltip";
import styles from "./Visual.module.css";

export interface ChartViewProps {
  spec: ChartSpec;
  warnings?: readonly string[];
}

export function ChartView({ spec, warnings = [] }: ChartViewProps) {
  const t = useTranslations("app.math.render");
  const tc = useTranslations("app.math.chart");
  const locale = useLocale();
  const hintId = useId();
  const [frameRef, width] = useWidth<HTMLDivElement>(560);
  const pie = spec.type === "pie";
  const height = pie ? Math.min(300, plotHeight(width, 0.5)) : plotHeight(width, 0.55);
  const [hit, setHit] = useState<ChartHit | null>(null);
  const [table, setTable] = useState(false);
  const [hidden, setHidden] = useState<ReadonlySet<number>>(() => new Set());
  const [status, setStatus] = useState("");
  const [figureRef, full, toggleFull] = useFullScreen<HTMLElement>();
  const svgRef = useRef<SVGSVGElement | null>(null);
  const format = useMemo(() => chartNumberFormat(locale), [locale]);
  const words: ChartWords = useMemo(
    () => ({ count: tc("count"), total: tc("total"), series: tc("series"), seriesName: (n: number) => tc("seriesNumber", { n }) }),
    [tc],
  );
  const shown = useMemo(() => withHidden(spec, hidden), [spec, hidden]);
  const chart = useMemo(() => buildChart(shown, { width, height, format, compact: width < 360 }), [shown, width, height, format]);
  const legend = useMemo(() => chartLegend(spec, words), [spec, words]);
  const tip = hit ? tooltipRows(shown, chart, hit, words, format) : null;
  const toggle = (i: number) => {
    setHit(null);
    setHidden((old) => {
      const next = new Set(old);
      if (!next.delete(i)) next.add(i);
      return next;
    });
  };

  const onPointerMove = (e: PointerEvent<SVGSVGElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    setHit(chartHit(chart, e.clientX - r.left, e.clientY - r.top));
  };
  // The arrow keys walk the categories (or slices, or the first series' dots).
  const count = spec.type === "scatter" ? chart.points.filter((p) => p.series === 0).length : chart.type === "pie" ? chart.slices.length : chart.bands.length;
  const onKeyDown = (e: KeyboardEvent<SVGSVGElement>) => {
    const step = e.key === "ArrowRight" || e.key === "ArrowDown" ? 1 : e.key === "ArrowLeft" || e.key === "ArrowUp" ? -1 : 0;
    if (step && count > 0) {
      const next = hit ? (hit.index + step + count) % count : step > 0 ? 0 : count - 1;
      setHit(spec.type === "scatter" ? { index: next, series: 0 } : { index: next });
      e.preventDefault();
    } else if (e.key === "Escape" && hit) {
      setHit(null);
      e.preventDefault();
    }
  };

  const base = (spec.title ?? t("chart")).replace(/[^\p{L}\p{N} _-]+/gu, "").trim() || "chart";
  const say = (outcome: ImageOutcome) => setStatus(t(outcome === "copied" ? "imageCopied" : outcome === "saved" ? "fileSaved" : "imageFailed"));
  // The picture is of what is shown, without the tooltip, on the plot's own background.
  const picture = () => {
    const svg = svgRef.current;
    if (!svg) throw new Error("no chart");
    return standaloneSvg(svg);
  };
  const png = () => svgToPng(picture(), svgRef.current ? getComputedStyle(svgRef.current).backgroundColor || "#ffffff" : "#ffffff");
  const saveCsv = async () => say(await saveMade(`${base}.csv`, () => new Blob([chartCsv(spec, words)], { type: "text/csv" })));
  const saveSvg = async () => say(await saveMade(`${base}.svg`, () => svgFile(picture())));
  const savePng = async () => say(await saveMade(`${base}.png`, png));
  const copyImage = async () => say(await copyPng(png, `${base}.png`));

  const plot = chart.plot;
  const band = hit && !pie && spec.type !== "scatter" ? chart.bands[hit.index] : undefined;
  const hitPoint = hit && spec.type === "scatter" ? chart.points.find((p) => p.series === hit.series && p.index === hit.index) : undefined;
  const tipAt = (() => {
    if (!hit) return null;
    if (hitPoint) return [hitPoint.x, hitPoint.y];
    if (pie && chart.pie) {
      const s = chart.slices[hit.index];
      const a = s ? (s.start + s.end) / 2 : 0;
      const r = (chart.pie.outer + chart.pie.inner) / 2;
      return [chart.pie.cx + r * Math.sin(a), chart.pie.cy - r * Math.cos(a)];
    }
    if (!band) return null;
    return chart.horizontal ? [plot.x + plot.w / 2, band.centre] : [band.centre, plot.y + 24];
  })();
  const tipLines = tip ? [tip.title, ...tip.rows.map((r) => (r.name ? `${r.name}: ${r.value}` : r.value)), ...(tip.total ? [`${tip.total.name}: ${tip.total.value}`] : [])] : [];

  return (
    <figure ref={figureRef} className={`${styles.figure} ${full ? styles.full : ""}`}>
      {spec.title ? <figcaption className={styles.title}>{spec.title}</figcaption> : null}
      <div className={styles.frame} ref={frameRef}>
        <svg
          ref={svgRef}
          className={styles.plot}
          width={width}
          height={height}
          viewBox={`0 0 ${width} ${height}`}
          role="img"
          aria-label={spec.title ?? t("chart")}
          aria-describedby={hintId}
          tabIndex={0}
          onPointerMove={onPointerMove}
          onPointerLeave={() => setHit(null)}
          onKeyDown={onKeyDown}
          onBlur={() => setHit(null)}
        >
          {!pie ? (
            <g aria-hidden="true">
              {chart.valueTicks.map((tk) =>
                chart.horizontal ? (
                  <path key={tk.value} className={styles.grid} d={`M${tk.pos} ${plot.y}V${plot.y + plot.h}`} />
                ) : (
                  <path key={tk.value} className={styles.grid} d={`M${plot.x} ${tk.pos}H${plot.x + plot.w}`} />
                ),
              )}
              {chart.xTicks.map((tk) => (
                <path key={`x${tk.value}`} className={styles.grid} d={`M${tk.pos} ${plot.y}V${plot.y + plot.h}`} />
              ))}
              <g className={styles.tickLabels}>
                {chart.valueTicks.map((tk) =>
                  chart.horizontal ? (
                    <text key={tk.value} x={tk.pos} y={plot.y + plot.h + 16} textAnchor="middle">
                      {tk.label}
                    </text>
                  ) : (
                    <text key={tk.value} x={plot.x - 8} y={tk.pos + 4} textAnchor="end">
                      {tk.label}
                    </text>
                  ),
                )}
                {chart.xTicks.map((tk) => (
                  <text key={`x${tk.value}`} x={tk.pos} y={plot.y + plot.h + 16} textAnchor="middle">
                    {tk.label}
                  </text>
                ))}
                {chart.categories.map((c) => (
                  <text key={c.index} x={c.x} y={c.y} textAnchor={c.anchor} transform={c.rotate ? `rotate(${c.rotate} ${c.x} ${c.y})` : undefined}>
                    {c.text}
                  </text>
                ))}
              </g>
              {spec.x_label ? (
                chart.horizontal ? (
                  <text className={styles.axisTitle} transform={`translate(12 ${plot.y + plot.h / 2}) rotate(-90)`} textAnchor="middle">
                    {spec.x_label}
                  </text>
                ) : (
                  <text className={styles.axisTitle} x={plot.x + plot.w / 2} y={height - 4} textAnchor="middle">
                    {spec.x_label}
                  </text>
                )
              ) : null}
              {spec.y_label ? (
                chart.horizontal ? (
                  <text className={styles.axisTitle} x={plot.x + plot.w / 2} y={height - 4} textAnchor="middle">
                    {spec.y_label}
                  </text>
                ) : (
                  <text className={styles.axisTitle} transform={`translate(12 ${plot.y + plot.h / 2}) rotate(-90)`} textAnchor="middle">
                    {spec.y_label}
                  </text>
                )
              ) : null}
            </g>
          ) : null}
          {band ? (
            <rect
              data-export="skip"
              className={styles.band}
              x={chart.horizontal ? plot.x : band.start}
              y={chart.horizontal ? band.start : plot.y}
              width={chart.horizontal ? plot.w : band.end - band.start}
              height={chart.horizontal ? band.end - band.start : plot.h}
            />
          ) : null}
          {chart.areas.map((a) => (
            <path key={`a${a.series}`} d={a.path} fill={chart.colors[a.series]} className={styles.area} />
          ))}
          {chart.bars.map((b) => (
            <path key={`b${b.series}-${b.index}`} d={b.path} fill={chart.colors[b.series]} className={hit && hit.index !== b.index ? styles.dim : undefined} />
          ))}
          {chart.lines.map((l) => (
            <path key={`l${l.series}`} d={l.path} stroke={chart.colors[l.series]} className={styles.curve} />
          ))}
          {chart.dots.map((d) => (
            <circle key={`d${d.series}-${d.index}`} cx={d.x} cy={d.y} r={hit?.index === d.index ? 4.5 : 3} fill={chart.colors[d.series]} className={styles.dot} />
          ))}
          {chart.points.map((p) => (
            <circle key={`p${p.series}-${p.index}`} cx={p.x} cy={p.y} r={p === hitPoint ? 5.5 : 3.5} fill={chart.colors[p.series]} className={styles.scatterDot} />
          ))}
          {chart.slices.map((s) =>
            s.path ? <path key={`s${s.index}`} d={s.path} fill={s.color} className={hit && hit.index !== s.index ? styles.dim : undefined} /> : null,
          )}
          {!pie && spec.type !== "scatter" ? (
            chart.horizontal ? (
              <path className={styles.axis} d={`M${chart.zero} ${plot.y}V${plot.y + plot.h}`} />
            ) : (
              <path className={styles.axis} d={`M${plot.x} ${chart.zero}H${plot.x + plot.w}`} />
            )
          ) : null}
          {tipAt && tipLines.length ? <SvgTooltip x={tipAt[0] as number} y={tipAt[1] as number} width={width} height={height} lines={tipLines} bold={1} /> : null}
        </svg>
        <p id={hintId} className={styles.hidden}>
          {t("chartKeys")}
        </p>
        <p className={styles.hidden} aria-live="polite">
          {tip ? tooltipText(tip) : ""}
        </p>
      </div>
      {legend.length ? (
        <ul className={styles.legend} aria-label={t("legend")}>
          {legend.map((e, i) => (
            <li key={i}>
              <button type="button" className={styles.legendEntry} aria-pressed={!hidden.has(i)} title={hidden.has(i) ? t("showSeries") : t("hideSeries")} onClick={() => toggle(i)}>
                <svg className={styles.swatch} viewBox="0 0 12 12" aria-hidden="true">
                  <rect width="12" height="12" rx="3" fill={e.color} />
                </svg>
                {e.label}
                {e.share !== undefined ? <span className={styles.share}>{t("share", { share: e.share })}</span> : null}
              </button>
            </li>
          ))}
        </ul>
      ) : null}
      {spec.caption ? <p className={styles.caption}>{spec.caption}</p> : null}
      <Notes warnings={warnings} />
      <div className={styles.actions}>
        <button type="button" className={styles.button} aria-expanded={table} onClick={() => setTable((v) => !v)}>
          {table ? t("hideTable") : t("showTable")}
        </button>
        <button type="button" className={styles.button} onClick={() => void savePng()}>
          {t("savePng")}
        </button>
        <button type="button" className={styles.button} onClick={() => void saveSvg()}>
          {t("saveSvg")}
        </button>
        <button type="button" className={styles.button} onClick={() => void saveCsv()}>
          {t("saveCsv")}
        </button>
        <button type="button" className={styles.button} onClick={() => void copyImage()}>
          {t("copyImage")}
        </button>
        <button type="button" className={styles.button} aria-pressed={full} onClick={toggleFull}>
          {full ? t("exitFullScreen") : t("fullScreen")}
        </button>
        <span className={styles.status} role="status">
          {status}
        </span>
      </div>
      {table ? <DataTable spec={spec} words={words} locale={locale} /> : null}
    </figure>
  );
}

function DataTable({ spec, words, locale }: { spec: ChartSpec; words: ChartWords; locale: string }) {
  const data = useMemo(() => chartTable(spec, words, chartNumberFormat(locale)), [spec, words, locale]);
  return (
    <div className={styles.tableWrap}>
      <table className={styles.table}>
        <thead>
          <tr>
            {data.head.map((h, i) => (
              <th key={i} scope="col">
                {h}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {data.rows.map((row, i) => (
            <tr key={i}>
              {row.map((c, j) =>
                j === 0 ? (
                  <th key={j} scope="row">
                    {c}
                  </th>
                ) : (
                  <td key={j}>{c}</td>
                ),
              )}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
