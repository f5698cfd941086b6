// The console's overview (stats, the daily-active chart, usage by tool, the tutor policy and the
// connections) and its classes tab.

import { useState, type ReactNode } from "react";
import { useLocale, useTranslations } from "../../core/i18n";
import { ToolGlyph } from "../../kit/icons";
import { cx } from "../../kit/cx";
import { useEduData } from "../use-edu";
import { ColorDot, LearnBadge, LearnSection, LearnStat } from "../kit/page";
import { LearnEmpty, LoadState, ToolTile } from "../kit/parts";
import { isToolKey } from "../study/tools";
import type { SchoolApi, SchoolClass, SchoolRecord } from "./api";
import { activePercent, axisTicks, classLine, formatStudyMinutes, formatTurnaround, fullPolicy, matchClasses, modeName, policyChips, type Chip, type ConsoleTab, type T } from "./logic";
import styles from "./school.module.css";

export function Chips({ chips }: { chips: Chip[] }) {
  const t = useTranslations("app.learn.school");
  return (
    <ul className={styles.chips}>
      {chips.map((c) => (
        <li key={c.key} className={styles.chip} data-chip={c.key} data-locked={c.locked || undefined}>
          {c.label}
          {c.locked && (
            <span className={styles.lockMark} title={t("chips.locked")} aria-label={t("chips.locked")} role="img">
              <ToolGlyph name="lock" size={12} />
            </span>
          )}
        </li>
      ))}
    </ul>
  );
}

export function OverviewTab({ record, open }: { record: SchoolRecord; open: (tab: ConsoleTab) => void }) {
  const t = useTranslations("app.learn.school");
  const tt = t as T;
  const { counts, usage, lms } = record;
  const policy = fullPolicy(record.policy);
  const pct = activePercent(usage.weeklyActive, counts.students, counts.teachers);
  const most = Math.max(0, ...usage.byTool.map((u) => u.count));
  const mode = modeName(policy.defaults.tutorMode, tt);
  const bold = { b: (chunks: ReactNode[]) => <b>{chunks}</b> };
  return (
    <div className={styles.stack}>
      <div className={styles.stats}>
        <LearnStat label={t("overview.classes")} value={counts.classes} />
        <LearnStat label={t("overview.teachers")} value={counts.teachers} hint={counts.admins > 0 ? t("overview.admins", { count: counts.admins }) : undefined} />
        <LearnStat label={t("overview.students")} value={counts.students} hint={counts.under13 > 0 ? t("overview.under13", { count: counts.under13 }) : undefined} />
        <LearnStat label={t("overview.active")} value={usage.weeklyActive} hint={t("overview.activePct", { pct })} />
        <LearnStat label={t("overview.study")} value={formatStudyMinutes(usage.studyMinutes, tt)} />
        <LearnStat label={t("overview.turnaround")} value={formatTurnaround(usage.gradingTurnaroundHours, tt)} hint={t("overview.turnaroundHint")} />
        <LearnStat label={t("overview.submissions")} value={usage.submissions7d} />
      </div>

      <LearnSection title={t("overview.daily")} description={t("overview.dailyHint")}>
        <DailyChart daily={usage.daily} />
      </LearnSection>

      <LearnSection title={t("overview.tools")} description={t("overview.toolsHint")}>
        {usage.byTool.length === 0 ? (
          <p className={styles.muted}>{t("overview.noTools")}</p>
        ) : (
          <ul className={styles.tools}>
            {usage.byTool.map((u) => (
              <li key={u.tool} className={styles.toolRow} data-tool-row={u.tool}>
                <ToolTile tool={isToolKey(u.tool) ? u.tool : "tutor"} size="sm" />
                <span className={styles.toolName}>{t.has(`overview.toolNames.${u.tool}`) ? t(`overview.toolNames.${u.tool}`) : u.tool}</span>
                <span className={styles.toolBar} aria-hidden="true">
                  <span style={{ width: `${most > 0 ? (u.count / most) * 100 : 0}%` }} />
                </span>
                <span className={styles.toolCount}>{u.count}</span>
              </li>
            ))}
          </ul>
        )}
      </LearnSection>

      <div className={styles.pair}>
        <LearnSection
          title={t("overview.policy")}
          actions={
            <button type="button" className={styles.linkButton} onClick={() => open("policies")}>
              {t("overview.edit")}
            </button>
          }
        >
          <Chips chips={policyChips(policy.defaults, policy.locks, tt)} />
          <p className={styles.muted} data-testid="mode-line">
            {t.rich(policy.locks.tutorMode ? "overview.modeLocked" : "overview.modeOpen", { mode, ...bold })}
          </p>
        </LearnSection>
        <LearnSection
          title={t("overview.connections")}
          actions={
            <button type="button" className={styles.linkButton} onClick={() => open("lms")}>
              {t("overview.manage")}
            </button>
          }
        >
          <ul className={styles.connections}>
            <li data-connection="classroom">
              <span>{lms.classroom.domain ? t("overview.classroomAt", { domain: lms.classroom.domain }) : t("overview.classroom")}</span>
              <span className={styles.muted}>{t("overview.linked", { count: lms.classroom.linkedClasses })}</span>
            </li>
            <li data-connection="canvas">
              <span>{lms.canvas.host ? t("overview.canvasAt", { host: lms.canvas.host }) : t("overview.canvas")}</span>
              <span className={styles.muted}>{lms.canvas.keyConfigured ? t("overview.linked", { count: lms.canvas.linkedClasses }) : t("overview.notSetUp")}</span>
            </li>
          </ul>
        </LearnSection>
      </div>
    </div>
  );
}

const CHART_PX = 184;

function DailyChart({ daily }: { daily: { day: string; active: number }[] }) {
  const t = useTranslations("app.learn.school.overview");
  const locale = useLocale();
  const [hover, setHover] = useState<number | null>(null);
  const ticks = axisTicks(Math.max(0, ...daily.map((d) => d.active)));
  const top = ticks[ticks.length - 1] || 1;
  const noon = (day: string) => new Date(`${day}T12:00:00Z`);
  const short = (day: string) => noon(day).toLocaleDateString(locale, { weekday: "short", timeZone: "UTC" });
  const long = (day: string) => noon(day).toLocaleDateString(locale, { weekday: "long", month: "short", day: "numeric", timeZone: "UTC" });
  const lit = hover ?? daily.length - 1;
  const name = t("chartName", { list: daily.map((d) => t("pair", { day: short(d.day), count: d.active })).join(", ") });
  const tip = hover !== null ? daily[hover] : undefined;
  return (
    <div className={styles.chart}>
      <div className={styles.plot} style={{ height: CHART_PX }} role="group" aria-label={name} onMouseLeave={() => setHover(null)}>
        {ticks.map((v) => (
          <div key={v} className={styles.gridLine} style={{ bottom: `${(v / top) * 100}%` }} aria-hidden="true">
            <span>{v}</span>
          </div>
        ))}
        <div className={styles.bars}>
          {daily.map((d, i) => {
            const px = d.active > 0 ? Math.max(2, (d.active / top) * CHART_PX) : 0;
            return (
              <button
                key={d.day}
                type="button"
                className={cx(styles.barSlot, i === lit && styles.barLit)}
                aria-label={t("bar", { day: short(d.day), count: d.active })}
                data-day={d.day}
                onMouseEnter={() => setHover(i)}
                onFocus={() => setHover(i)}
                onBlur={() => setHover((h) => (h === i ? null : h))}
              >
                <span className={styles.bar} style={{ height: px }} />
              </button>
            );
          })}
        </div>
        {tip && (
          <div role="tooltip" className={styles.tip} data-testid="chart-tip" style={{ insetInlineStart: `${((hover! + 0.5) / daily.length) * 100}%` }}>
            <strong>{long(tip.day)}</strong>
            <span>{t("tipCount", { count: tip.active })}</span>
          </div>
        )}
      </div>
      <div className={styles.days} aria-hidden="true">
        {daily.map((d) => (
          <span key={d.day}>{short(d.day)}</span>
        ))}
      </div>
      <table className={styles.hidden}>
        <thead>
          <tr>
            <th>{t("day")}</th>
            <th>{t("count")}</th>
          </tr>
        </thead>
        <tbody>
          {daily.map((d) => (
            <tr key={d.day}>
              <td>{short(d.day)}</td>
              <td>{d.active}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

export function ClassesTab({ api }: { api: SchoolApi }) {
  const t = useTranslations("app.learn.school");
  const tt = t as T;
  const classes = useEduData<{ classes: SchoolClass[] }>("school-classes", () => api.schoolClasses());
  const [q, setQ] = useState("");
  if (!classes.data) return <LoadState error={classes.error} status={classes.status} onRetry={classes.reload} />;
  const all = classes.data.classes;
  const shown = matchClasses(all, q);
  return (
    <div className={styles.stack}>
      <div className={styles.toolbar}>
        <input type="search" className={styles.search} placeholder={t("classes.search")} aria-label={t("classes.search")} value={q} onChange={(e) => setQ(e.target.value)} data-testid="class-search" />
        <span className={styles.muted}>{t("classes.count", { count: all.length })}</span>
      </div>
      {shown.length === 0 ? (
        <LearnEmpty glyph="school" title={all.length ? t("classes.noMatch") : t("classes.none")} compact>
          {all.length ? t("classes.noMatchText") : t("classes.noneText")}
        </LearnEmpty>
      ) : (
        <ul className={styles.cards}>
          {shown.map((c) => (
            <li key={c.id} className={styles.card} data-class={c.name}>
              <div className={styles.cardHead}>
                <ColorDot color={c.color || "var(--text-3)"} />
                <strong>{c.name}</strong>
                {c.lms === "classroom" && <LearnBadge tone="accent">{t("classes.classroom")}</LearnBadge>}
                {c.lms === "canvas" && <LearnBadge tone="accent">{t("classes.canvas")}</LearnBadge>}
              </div>
              <p className={styles.muted}>{classLine(c, tt)}</p>
              <p className={styles.muted}>
                {t("classes.teacherLine", { teacher: c.teacher?.name || t("classes.noTeacher") })}
                {t("classes.students", { count: c.students })}
                {" · "}
                {t("classes.assignments", { count: c.assignments })}
              </p>
              <Chips chips={policyChips(c.policy, c.locks, tt)} />
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
