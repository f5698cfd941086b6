// The agenda: the days ahead as one virtual list (day heads, events, automations' runs, "Nothing
// planned" for an empty today); only the rows near the visible part are drawn, and the list grows
// by 30 days as the scroll nears its end.

import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useLocale, useTranslations } from "../../core/i18n/provider";
import { cx } from "../../kit/cx";
import { dayKey, dayStart, formatter, type DayKey } from "../tasks/days";
import type { TimeEvent } from "../types";
import { timeText } from "./GridBody";
import { isLaneEvent } from "./grid";
import { agendaRows, drawnRows, grownLength, rowOffsets, AGENDA_ROW_PX } from "./views";
import styles from "./views.module.css";

export interface AgendaProps {
  days: readonly DayKey[];
  events: readonly TimeEvent[];
  colorOf: (e: TimeEvent) => string;
  selectedId: string | null;
  open: (e: TimeEvent) => void;
  openDay: (day: DayKey) => void;
  /** The agenda's length in days, and a way to make it longer. */
  length: number;
  grow: (length: number) => void;
}

export const AgendaView = memo(function AgendaView(p: AgendaProps) {
  const t = useTranslations("app.time.calendar");
  const locale = useLocale();
  const today = dayKey();
  const rows = useMemo(() => agendaRows(p.events, p.days, today), [p.events, p.days, today]);
  const { tops, height } = useMemo(() => rowOffsets(rows), [rows]);
  const scroller = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 800 });
  const frame = useRef(0);

  const measure = () => {
    const el = scroller.current;
    if (!el) return;
    setView((v) => (v.top === el.scrollTop && v.height === el.clientHeight ? v : { top: el.scrollTop, height: el.clientHeight }));
  };
  useLayoutEffect(measure, []);
  useEffect(() => {
    const el = scroller.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => {
      ro.disconnect();
      cancelAnimationFrame(frame.current);
    };
  }, []);
  // A new anchor starts the list at its top.
  useLayoutEffect(() => {
    if (scroller.current) scroller.current.scrollTop = 0;
  }, [p.days[0]]); // eslint-disable-line react-hooks/exhaustive-deps

  // Near the end (also when the list is too short to scroll) the agenda asks for more days.
  useEffect(() => {
    const next = grownLength(p.length, view.top, view.height, height);
    if (next !== p.length) p.grow(next);
  }, [view, height, p]);

  const [first, end] = drawnRows(tops, view.top, view.height);
  const dayHead = formatter(locale, { weekday: "long", month: "long", day: "numeric" });
  return (
    <div
      ref={scroller}
      className={styles.agenda}
      aria-label={t("agendaLabel")}
      role="list"
      data-agenda
      data-length={p.length}
      onScroll={() => {
        cancelAnimationFrame(frame.current);
        frame.current = requestAnimationFrame(measure);
      }}
    >
      <div className={styles.agendaSpace} style={{ height }}>
        {rows.slice(first, end).map((r, i) => {
          const top = tops[first + i]!;
          const style = { top, height: AGENDA_ROW_PX[r.kind] };
          if (r.kind === "day") {
            return (
              <div key={r.key} role="listitem" className={cx(styles.agendaDay, r.day === today && styles.agendaToday)} style={style} data-agenda-day={r.day}>
                <button type="button" className={styles.agendaDayButton} onClick={() => p.openDay(r.day)}>
                  {dayHead.format(dayStart(r.day)!)}
                </button>
              </div>
            );
          }
          if (r.kind === "empty") {
            return (
              <div key={r.key} role="listitem" className={styles.agendaEmpty} style={style}>
                {t("nothingPlanned")}
              </div>
            );
          }
          const e = r.event;
          const start = Date.parse(String(e.start));
          const stop = Date.parse(String(e.end));
          const when = isLaneEvent(e) ? t("allDay") : Number.isFinite(start) && Number.isFinite(stop) ? `${timeText(locale, start)} – ${timeText(locale, stop)}` : "";
          return (
            <div key={r.key} role="listitem" className={styles.agendaRow} style={style}>
              <button
                type="button"
                className={cx(styles.agendaItem, r.kind === "occurrence" && styles.agendaRun, p.selectedId === e.id && styles.selected)}
                style={{ ["--ev" as string]: p.colorOf(e) }}
                data-event-id={e.id}
                onClick={() => p.open(e)}
              >
                <span className={styles.agendaWhen}>{when}</span>
                <span className={styles.agendaTitle}>{typeof e.title === "string" && e.title.trim() ? e.title : t("untitled")}</span>
                {r.kind === "event" && typeof e.location === "string" && e.location && <span className={styles.agendaPlace}>{e.location}</span>}
              </button>
            </div>
          );
        })}
      </div>
    </div>
  );
});
