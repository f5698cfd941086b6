// What the time grid draws, with no behaviour of its own: the hour gutter and one column per day
// holding the work hours, the now-line and the laid-out boxes of the timed events. The grid
// around it reads presses from the data attributes (day, event id, resize handle).

import { memo, useMemo, type CSSProperties, type ReactNode } from "react";
import { cx } from "../../kit/cx";
import { formatter, type DayKey } from "../tasks/days";
import type { TimeEvent } from "../types";
import { boxAcross, boxDown, boxForm, conflicts, layoutColumns, segmentsByDay, type Placed, type Segment } from "./grid";
import styles from "./calendar.module.css";

export interface GridLabels {
  untitled: string;
  conflict: string;
  syncing: string;
  syncError: string;
}

/** Where a box being moved or resized is drawn meanwhile. */
export interface Moving {
  id: string;
  day: DayKey;
  start: number;
  end: number;
  /** A copy: the original stays where it is, fully drawn. */
  copy: boolean;
}

export interface GridBodyProps {
  days: readonly DayKey[];
  /** Timed events to draw (lane events are left out by the layout). */
  events: readonly TimeEvent[];
  hourPx: number;
  today: DayKey;
  /** Minutes since midnight for the now-line, or null when today is not shown. */
  nowMin: number | null;
  workStart: number;
  workEnd: number;
  workDays: readonly number[];
  colorOf: (e: TimeEvent) => string;
  locale: string;
  labels: GridLabels;
  selectedId?: string | null;
  moving?: Moving | null;
  dropDay?: DayKey | null;
  /** What else a column shows on top (the draft). */
  extra?: (day: DayKey) => ReactNode;
}

const HOURS = Array.from({ length: 24 }, (_, h) => h);

export const timeText = (locale: string, ms: number) => formatter(locale, { hour: "numeric", minute: "2-digit" }).format(ms);

/** Box geometry as the element's style: its data decides its place and colour. */
export function boxStyle(start: number, end: number, placed: Pick<Placed<unknown>, "col" | "cols" | "span"> | null, hourPx: number, color: string, minPx = 18): CSSProperties {
  const { top, height } = boxDown(start, end, hourPx, minPx);
  const { left, width } = placed ? boxAcross(placed.col, placed.cols, placed.span) : { left: 0, width: 1 };
  return {
    top,
    height,
    insetInlineStart: `calc(${left * 100}% + 2px)`,
    width: `calc(${width * 100}% - 4px)`,
    zIndex: placed ? placed.col + 1 : 1,
    ["--ev" as string]: color,
  };
}

interface BoxProps {
  segment: Segment;
  placed: Placed<Segment>;
  hourPx: number;
  color: string;
  conflict: boolean;
  selected: boolean;
  origin: boolean;
  locale: string;
  labels: GridLabels;
}

const EventBox = memo(function EventBox({ segment, placed, hourPx, color, conflict, selected, origin, locale, labels }: BoxProps) {
  const e = segment.event;
  const style = boxStyle(segment.start, segment.end, placed, hourPx, color, e.occurrenceOf ? 20 : 18);
  const form = boxForm(style.height as number);
  const title = typeof e.title === "string" && e.title.trim() ? e.title : labels.untitled;
  const start = Date.parse(String(e.start));
  const end = Date.parse(String(e.end));
  const times = Number.isFinite(start) && Number.isFinite(end) ? `${timeText(locale, start)} – ${timeText(locale, end)}` : "";
  const editable = e.editable !== false && !e.recurringEventId;
  const answer = e.myResponse ?? null;
  const unanswered = e.attendees?.some((a) => a.self && (!a.response || a.response === "needsAction"));
  return (
    <div
      role="button"
      tabIndex={0}
      className={cx(
        styles.box,
        placed.cols > 1 && styles.shared,
        form === "line" && styles.line,
        form === "full" && styles.full,
        selected && styles.selected,
        origin && styles.origin,
        e.occurrenceOf && styles.occurrence,
        answer === "declined" && styles.declined,
        (answer === "tentative" || unanswered) && styles.tentative,
        e.syncState === "pending" && styles.pending,
        e.syncState === "error" && styles.failed,
      )}
      style={style}
      data-event-id={e.id}
      data-day={segment.day}
      data-editable={editable || undefined}
      data-automation={e.occurrenceOf}
      data-conflict={conflict || undefined}
      data-sync={e.syncState ?? undefined}
      aria-label={`${title}, ${times}`}
    >
      <span className={styles.boxTitle} dir="auto">{title}</span>
      {form !== "line" || (style.height as number) >= 26 ? <span className={styles.boxTime}>{times}</span> : null}
      {(style.height as number) >= 56 && typeof e.location === "string" && e.location ? <span className={styles.boxPlace}>{e.location}</span> : null}
      {(conflict || e.syncState === "error") && (
        <span className={styles.marks}>
          {conflict && (
            <span title={labels.conflict} aria-label={labels.conflict} data-conflict-mark>
              ⚠
            </span>
          )}
          {e.syncState === "error" && (
            <span title={labels.syncError} aria-label={labels.syncError}>
              !
            </span>
          )}
        </span>
      )}
      {editable && !segment.after && !segment.before && <span className={styles.resize} data-resize aria-hidden="true" />}
    </div>
  );
});

function hourLabel(locale: string, h: number): string {
  return formatter(locale, { hour: "numeric" }).format(new Date(2000, 0, 1, h));
}

/** The gutter's hour labels; the first (midnight) is left out, it would sit on the edge. */
export const Gutter = memo(function Gutter({ hourPx, locale }: { hourPx: number; locale: string }) {
  return (
    <div className={styles.gutter} aria-hidden="true">
      {HOURS.slice(1).map((h) => (
        <span key={h} className={styles.hour} style={{ top: h * hourPx }}>
          {hourLabel(locale, h)}
        </span>
      ))}
    </div>
  );
});

export const GridBody = memo(function GridBody(p: GridBodyProps) {
  const { days, events, hourPx } = p;
  const byDay = useMemo(() => segmentsByDay(events, days), [events, days]);
  const laid = useMemo(
    () =>
      days.map((day) => {
        const segs = byDay.get(day) ?? [];
        return {
          day,
          placed: layoutColumns(
            segs,
            (s) => s.start,
            (s) => s.end,
            (s) => s.event.id,
          ),
          conflicting: conflicts(segs),
        };
      }),
    [byDay, days],
  );
  const moving = p.moving ?? null;
  return (
    <div className={styles.columns} style={{ height: 24 * hourPx }} data-columns>
      {laid.map(({ day, placed, conflicting }) => {
        const weekday = new Date(`${day}T00:00`).getDay();
        const off = !p.workDays.includes(weekday);
        const movingHere = moving && moving.day === day ? placed.find((x) => x.item.event.id === moving.id) : undefined;
        const movingEvent = moving ? (movingHere?.item.event ?? events.find((e) => e.id === moving.id)) : undefined;
        return (
          <div key={day} className={cx(styles.column, off && styles.offDay, p.dropDay === day && styles.dropTarget)} data-day={day} data-today={day === p.today || undefined}>
            <div className={styles.work} style={{ top: (p.workStart * hourPx) / 60, height: ((p.workEnd - p.workStart) * hourPx) / 60 }} />
            {placed.map((x) => (
              <EventBox
                key={x.item.event.id}
                segment={x.item}
                placed={x}
                hourPx={hourPx}
                color={p.colorOf(x.item.event)}
                conflict={conflicting.has(x.item.event.id)}
                selected={p.selectedId === x.item.event.id}
                origin={!!moving && !moving.copy && moving.id === x.item.event.id}
                locale={p.locale}
                labels={p.labels}
              />
            ))}
            {moving && moving.day === day && movingEvent && (
              <div className={cx(styles.box, styles.dragging)} style={boxStyle(moving.start, moving.end, null, hourPx, p.colorOf(movingEvent))} data-moving={moving.copy ? "copy" : "move"}>
                <span className={styles.boxTitle} dir="auto">{typeof movingEvent.title === "string" && movingEvent.title ? movingEvent.title : p.labels.untitled}</span>
              </div>
            )}
            {p.nowMin !== null && day === p.today && <div className={styles.nowLine} style={{ top: (p.nowMin * hourPx) / 60 }} data-now-line />}
            {p.extra?.(day)}
          </div>
        );
      })}
    </div>
  );
});
