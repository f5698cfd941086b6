// Usage analytics over the last 30 days: four tiles, line charts of questions (with answers that
// cited sources), active people and hours saved per day, and bar lists, largest first.

import { useState, type PointerEvent } from "react";
import { isPlainObject } from "../../core/guards";
import { useTranslations } from "../../core/i18n/provider";
import { useAsync } from "../async";
import { useWork } from "../context";
import { workMoney, workShortDate } from "../format";
import { WorkLoader, WorkSection, WorkStat } from "../kit";
import { CHART_MARGIN, nearestIndex, niceMax } from "./governance";
import styles from "./admin.module.css";

type Rec = Record<string, unknown>;
const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const str = (v: unknown): string => (typeof v === "string" ? v : "");
const list = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter(isPlainObject) : []);
const DAYS = 30;

export default function Analytics() {
  const { client } = useWork();
  const [range] = useState(() => {
    const to = new Date();
    return { from: new Date(to.getTime() - DAYS * 86_400_000).toISOString(), to: to.toISOString() };
  });
  const load = useAsync(() => client.work.analytics(range.from, range.to).then((a) => (isPlainObject(a) ? a : {})), [client, range]);
  return <WorkLoader load={load}>{(data) => <Overview data={data} />}</WorkLoader>;
}

function Overview({ data }: { data: Rec }) {
  const t = useTranslations("app.work.admin.analytics");
  const series = list(data.series);
  const adoption = isPlainObject(data.adoption) ? data.adoption : {};
  const totals = isPlainObject(data.totals) ? data.totals : {};
  const spend = isPlainObject(data.spend) ? data.spend : {};
  const largest = (rows: Rec[], key: string) => [...rows].sort((a, b) => num(b[key]) - num(a[key]));
  return (
    <>
      <div className={styles.tiles} data-analytics-tiles="">
        <WorkStat label={t("peakDaily")} value={t("number", { value: num(adoption.peakDailyActive) })} hint={t("peopleInOrg", { count: num(adoption.members) })} />
        <WorkStat label={t("questionsAsked")} value={t("number", { value: num(totals.questions) })} hint={t("answeredWithSources", { count: num(totals.answersCited) })} />
        <WorkStat label={t("hoursSaved")} value={t("hours", { value: num(totals.hoursSaved) })} hint={t("tasksDone", { count: num(totals.tasksDone) })} />
        <WorkStat label={t("spent")} value={workMoney(num(spend.totalCents))} hint={t("lastDays", { count: DAYS })} />
      </div>
      <WorkSection title={t("questions")} sub={t("questionsSub")}>
        <LineChart label={t("questionsChart")} series={series} lines={[{ key: "questions", name: t("asked") }, { key: "answersCited", name: t("withSources") }]} />
      </WorkSection>
      <div className={styles.chartPair}>
        <WorkSection title={t("activePerDay")}>
          <LineChart label={t("activePerDay")} series={series} lines={[{ key: "activeUsers", name: t("activePerDay") }]} height={160} />
        </WorkSection>
        <WorkSection title={t("hoursPerDay")} sub={t("hoursSavedSub")}>
          <LineChart label={t("hoursPerDay")} series={series} lines={[{ key: "hoursSaved", name: t("hourUnit") }]} height={160} />
        </WorkSection>
      </div>
      <WorkSection title={t("tasksByTeammate")} sub={t("tasksSub")}>
        <Bars rows={largest(list(data.tasksByAgent), "done")} value="done" format={(v) => t("number", { value: v })} empty={t("noTeammates")} name="tasks" />
      </WorkSection>
      <div className={styles.chartPair}>
        <WorkSection title={t("spendByTeam")} sub={t("monthSub")}>
          <Bars rows={largest(list(spend.byTeam), "cents")} value="cents" format={(v) => workMoney(v)} empty={t("noSpend")} name="team" />
        </WorkSection>
        <WorkSection title={t("spendByTeammate")} sub={t("spendByTeammateSub")}>
          <Bars rows={largest(list(spend.byAgent), "cents")} value="cents" format={(v) => workMoney(v)} empty={t("noSpend")} name="agent" />
        </WorkSection>
      </div>
    </>
  );
}

const WIDTH = 560;

function LineChart({ label, series, lines, height = 200 }: { label: string; series: Rec[]; lines: { key: string; name: string }[]; height?: number }) {
  const t = useTranslations("app.work.charts");
  const [hover, setHover] = useState<number | null>(null);
  if (series.length === 0) return <p className={styles.muted}>{t("noData")}</p>;
  const { left, right, top, bottom } = CHART_MARGIN;
  const plotW = WIDTH - left - right;
  const plotH = height - top - bottom;
  const max = niceMax(series.flatMap((d) => lines.map((l) => num(d[l.key]))));
  const x = (i: number) => left + (series.length === 1 ? plotW / 2 : (i / (series.length - 1)) * plotW);
  const y = (v: number) => top + plotH - (v / max) * plotH;
  const labels = [...new Set([0, Math.floor((series.length - 1) / 2), series.length - 1])];
  const move = (e: PointerEvent<SVGSVGElement>) => {
    const box = e.currentTarget.getBoundingClientRect();
    const px = ((e.clientX - box.left) / box.width) * WIDTH - left;
    setHover(nearestIndex(px, plotW, series.length));
  };
  const day = hover === null ? null : series[hover];
  return (
    <figure className={styles.chart} data-chart={lines[0]!.key}>
      <svg viewBox={`0 0 ${WIDTH} ${height}`} height={height} className={styles.chartSvg} role="img" aria-label={label} onPointerMove={move} onPointerLeave={() => setHover(null)}>
        <line x1={left} x2={WIDTH - right} y1={top + plotH} y2={top + plotH} className={styles.axis} />
        <text x={left - 6} y={top + 4} textAnchor="end" className={styles.tick}>
          {max}
        </text>
        <text x={left - 6} y={top + plotH} textAnchor="end" className={styles.tick}>
          0
        </text>
        {labels.map((i) => (
          <text key={i} x={x(i)} y={height - 6} textAnchor={i === 0 ? "start" : i === series.length - 1 ? "end" : "middle"} className={styles.tick}>
            {workShortDate(str(series[i]!.date))}
          </text>
        ))}
        {lines.map((l, n) => (
          <polyline key={l.key} points={series.map((d, i) => `${x(i)},${y(num(d[l.key]))}`).join(" ")} className={n === 0 ? styles.line : styles.line2} fill="none" />
        ))}
        {hover !== null && <line x1={x(hover)} x2={x(hover)} y1={top} y2={top + plotH} className={styles.axis} />}
      </svg>
      <figcaption className={styles.muted} aria-live="polite" data-chart-day="">
        {day ? `${workShortDate(str(day.date))}: ${lines.map((l) => `${l.name} ${num(day[l.key])}`).join(" · ")}` : lines.map((l) => l.name).join(" · ")}
      </figcaption>
    </figure>
  );
}

function Bars({ rows, value, format, empty, name }: { rows: Rec[]; value: string; format: (v: number) => string; empty: string; name: string }) {
  if (rows.length === 0) return <p className={styles.muted}>{empty}</p>;
  const max = Math.max(1, ...rows.map((r) => num(r[value])));
  return (
    <ul className={styles.bars} data-bars={name}>
      {rows.map((r, i) => (
        <li key={`${str(r.name)}-${i}`} className={styles.bar} data-bar={str(r.name)}>
          <span className={styles.barName}>{str(r.name)}</span>
          <span className={styles.barTrack}>
            <span className={styles.barFill} style={{ inlineSize: `${(num(r[value]) / max) * 100}%` }} />
          </span>
          <span className={styles.barValue}>{format(num(r[value]))}</span>
        </li>
      ))}
    </ul>
  );
}
