// The month view: six weeks of seven days, each day drawing a few of its items and "+N more";
// a day's number opens it in the day view, an empty part of a day makes an event there at 09:00,
// and an editable event dragged to another day moves there by whole days.

import { memo, useMemo, useState, type DragEvent } from "react";
import { useLocale, useTranslations } from "../../core/i18n/provider";
import { cx } from "../../kit/cx";
import { daysBetween, dayKey, dayStart, formatter, type DayKey } from "../tasks/days";
import type { TimeEvent } from "../types";
import { timeText } from "./GridBody";
import { isLaneEvent } from "./grid";
import { monthCells } from "./views";
import styles from "./views.module.css";

const EVENT_DRAG = "application/x-quarn-event";

export interface MonthProps {
  days: readonly DayKey[];
  anchor: DayKey;
  events: readonly TimeEvent[];
  phone: boolean;
  colorOf: (e: TimeEvent) => string;
  selectedId: string | null;
  openDay: (day: DayKey) => void;
  open: (e: TimeEvent) => void;
  createOn: (day: DayKey) => void;
  moveByDays: (e: TimeEvent, days: number) => void;
}

export const MonthView = memo(function MonthView(p: MonthProps) {
  const t = useTranslations("app.time.calendar");
  const locale = useLocale();
  const cells = useMemo(() => monthCells(p.events, p.days, p.phone ? 2 : 3), [p.events, p.days, p.phone]);
  const [dropDay, setDropDay] = useState<DayKey | null>(null);
  const today = dayKey();
  const month = p.anchor.slice(0, 7);
  const weekday = formatter(locale, { weekday: p.phone ? "narrow" : "short" });
  const dayName = formatter(locale, { weekday: "long", month: "long", day: "numeric" });
  const byId = useMemo(() => new Map(p.events.map((e) => [e.id, e])), [p.events]);

  const drop = (day: DayKey) => (ev: DragEvent) => {
    const id = ev.dataTransfer.getData(EVENT_DRAG);
    setDropDay(null);
    const e = byId.get(id);
    if (!e) return;
    ev.preventDefault();
    const from = e.allDay && typeof e.startDate === "string" ? e.startDate : dayKey(Date.parse(String(e.start)));
    const shift = daysBetween(from, day);
    if (shift) p.moveByDays(e, shift);
  };

  return (
    <div className={styles.month} role="grid" aria-label={t("gridLabel")} data-month>
      <div className={styles.monthHeads} role="row">
        {p.days.slice(0, 7).map((d) => (
          <span key={d} role="columnheader" className={styles.monthHead}>
            {weekday.format(dayStart(d)!)}
          </span>
        ))}
      </div>
      <div className={styles.monthBody}>
        {Array.from({ length: 6 }, (_, w) => (
          <div key={w} className={styles.monthWeek} role="row">
            {p.days.slice(w * 7, w * 7 + 7).map((day) => {
              const cell = cells.get(day)!;
              const date = dayStart(day)!;
              return (
                <div
                  key={day}
                  role="gridcell"
                  className={cx(styles.monthDay, day.slice(0, 7) !== month && styles.otherMonth, dropDay === day && styles.dropTarget)}
                  data-day={day}
                  data-today={day === today || undefined}
                  onClick={(e) => {
                    if (e.target === e.currentTarget) p.createOn(day);
                  }}
                  onDragOver={(e) => {
                    if (!e.dataTransfer.types.includes(EVENT_DRAG)) return;
                    e.preventDefault();
                    setDropDay(day);
                  }}
                  onDragLeave={() => setDropDay((d) => (d === day ? null : d))}
                  onDrop={drop(day)}
                >
                  <button type="button" className={cx(styles.monthNumber, day === today && styles.todayNumber)} aria-label={t("openDay", { day: dayName.format(date) })} onClick={() => p.openDay(day)} data-open-day>
                    {date.getDate()}
                  </button>
                  {cell.shown.map((e) => {
                    const lane = isLaneEvent(e);
                    const editable = e.editable !== false && !e.occurrenceOf;
                    const start = Date.parse(String(e.start));
                    return (
                      <button
                        key={e.id}
                        type="button"
                        className={cx(styles.monthItem, lane && styles.monthLane, p.selectedId === e.id && styles.selected, e.id.startsWith("ghost") && styles.ghost)}
                        style={{ ["--ev" as string]: p.colorOf(e) }}
                        draggable={editable}
                        data-event-id={e.id}
                        onDragStart={(ev) => {
                          ev.dataTransfer.setData(EVENT_DRAG, e.id);
                          ev.dataTransfer.effectAllowed = "move";
                        }}
                        onClick={() => p.open(e)}
                      >
                        {!lane && Number.isFinite(start) && <span className={styles.monthTime}>{timeText(locale, start)}</span>}
                        <span className={styles.monthTitle}>{typeof e.title === "string" && e.title.trim() ? e.title : t("untitled")}</span>
                      </button>
                    );
                  })}
                  {cell.more > 0 && (
                    <button type="button" className={styles.monthMore} onClick={() => p.openDay(day)} data-more={cell.more}>
                      {t("more", { count: cell.more })}
                    </button>
                  )}
                </div>
              );
            })}
          </div>
        ))}
      </div>
    </div>
  );
});
