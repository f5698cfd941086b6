// The month, agenda and mini-month arithmetic, apart from any component: which days each shows,
// how many items a month cell draws before "+N more", the agenda's rows, which of them are drawn
// for a scroll position and when the agenda grows.

import { eventSpan } from "../reducer";
import { addDays, dayKey, dayStart, type DayKey } from "../tasks/days";
import type { TimeEvent } from "../types";
import { isLaneEvent, laneRows, weekStartOf, GRID_DAYS, type CalendarView } from "./grid";

export const MONTH_DAYS = 42;
export const AGENDA_START_DAYS = 30;
export const AGENDA_GROW_DAYS = 30;
export const AGENDA_MAX_DAYS = 180;
export const AGENDA_STEP_DAYS = 14;
/** The agenda grows once the scroll comes this close to its end. */
export const AGENDA_GROW_WITHIN_PX = 600;
export const AGENDA_ROWS_ABOVE = 6;
export const AGENDA_PX_BELOW = 400;
export const AGENDA_ROW_PX = { day: 40, event: 60, occurrence: 44, empty: 44 } as const;

/** The six weeks of a month view: from the week start on or before the 1st of the anchor's month. */
export function monthDays(anchor: DayKey, weekStart: number): DayKey[] {
  const first = weekStartOf(`${anchor.slice(0, 7)}-01`, weekStart);
  return Array.from({ length: MONTH_DAYS }, (_, i) => addDays(first, i));
}

/** The days a view shows: the grid views, six weeks, or the agenda's current length. */
export function daysOf(view: CalendarView, anchor: DayKey, weekStart: number, agendaDays = AGENDA_START_DAYS): DayKey[] {
  if (view === "month") return monthDays(anchor, weekStart);
  if (view === "agenda") return Array.from({ length: agendaDays }, (_, i) => addDays(anchor, i));
  const first = view === "week" ? weekStartOf(anchor, weekStart) : anchor;
  return Array.from({ length: GRID_DAYS[view] }, (_, i) => addDays(first, i));
}

/** The same day of month one month on (or back), clipped to that month's length. */
export function addMonths(day: DayKey, n: number): DayKey {
  const [y, m, d] = day.split("-").map(Number) as [number, number, number];
  const target = new Date(y, m - 1 + n, 1);
  const last = new Date(target.getFullYear(), target.getMonth() + 1, 0).getDate();
  return dayKey(new Date(target.getFullYear(), target.getMonth(), Math.min(d, last)));
}

/** The anchor one step back (-1) or forward (1): 1, 3 or 7 days, a month, or 14 days. */
export function stepView(view: CalendarView, anchor: DayKey, dir: 1 | -1): DayKey {
  if (view === "month") return addMonths(anchor, dir);
  if (view === "agenda") return addDays(anchor, dir * AGENDA_STEP_DAYS);
  return addDays(anchor, dir * GRID_DAYS[view]);
}

// ---- month ----------------------------------------------------------------------------------

export interface MonthCell {
  /** Items drawn: the all-day rows crossing the day first (in their lane order), then by time. */
  shown: TimeEvent[];
  /** How many more items the day holds than it draws. */
  more: number;
}

const startMs = (e: TimeEvent) => eventSpan(e)?.[0] ?? 0;

/**
 * Each day's items, at most `max` drawn; when there are more, one slot less is used so the
 * "+N more" line fits, and N counts the rest.
 */
export function monthCells(events: readonly TimeEvent[], days: readonly DayKey[], max: number): Map<DayKey, MonthCell> {
  const lists = new Map<DayKey, TimeEvent[]>(days.map((d) => [d, []]));
  for (const item of [...laneRows(events, days)].sort((a, b) => a.row - b.row)) {
    for (let i = item.first; i <= item.last; i++) lists.get(days[i]!)!.push(item.event);
  }
  const timed = events.filter((e) => !isLaneEvent(e)).sort((a, b) => startMs(a) - startMs(b) || (a.id < b.id ? -1 : 1));
  for (const e of timed) {
    const day = dayKey(startMs(e));
    lists.get(day)?.push(e);
  }
  const out = new Map<DayKey, MonthCell>();
  for (const [day, items] of lists) {
    const fits = items.length <= max;
    const shown = fits ? items : items.slice(0, Math.max(0, max - 1));
    out.set(day, { shown, more: items.length - shown.length });
  }
  return out;
}

/** A month view's drop: the event moved by whole days, all-day events keeping their date form. */
export function movedByDays(e: TimeEvent, days: number): Record<string, unknown> | null {
  if (e.allDay && typeof e.startDate === "string") {
    const end = typeof e.endDate === "string" && e.endDate > e.startDate ? e.endDate : addDays(e.startDate, 1);
    return { allDay: true, startDate: addDays(e.startDate, days), endDate: addDays(end, days) };
  }
  const span = eventSpan(e);
  if (!span) return null;
  const shift = (ms: number) => {
    const d = new Date(ms);
    d.setDate(d.getDate() + days);
    return d.toISOString();
  };
  return { start: shift(span[0]), end: shift(span[1]) };
}

// ---- agenda ---------------------------------------------------------------------------------

export type AgendaRow =
  | { kind: "day"; key: string; day: DayKey }
  | { kind: "event" | "occurrence"; key: string; day: DayKey; event: TimeEvent }
  | { kind: "empty"; key: string; day: DayKey };

/**
 * The agenda's rows: a head for each day that has items, and for today, whose empty day says
 * "Nothing planned"; in a day the all-day items come first, then the rest by time.
 */
export function agendaRows(events: readonly TimeEvent[], days: readonly DayKey[], today: DayKey): AgendaRow[] {
  const byDay = new Map<DayKey, TimeEvent[]>(days.map((d) => [d, []]));
  for (const item of laneRows(events, days)) for (let i = item.first; i <= item.last; i++) byDay.get(days[i]!)!.push(item.event);
  const timed = events.filter((e) => !isLaneEvent(e)).sort((a, b) => startMs(a) - startMs(b) || (a.id < b.id ? -1 : 1));
  for (const e of timed) byDay.get(dayKey(startMs(e)))?.push(e);
  const rows: AgendaRow[] = [];
  for (const [day, items] of byDay) {
    if (!items.length && day !== today) continue;
    rows.push({ kind: "day", key: `d:${day}`, day });
    if (!items.length) rows.push({ kind: "empty", key: `n:${day}`, day });
    for (const event of items) rows.push({ kind: event.occurrenceOf ? "occurrence" : "event", key: `e:${day}:${event.id}`, day, event });
  }
  return rows;
}

/** Each row's top and the list's whole height. */
export function rowOffsets(rows: readonly AgendaRow[]): { tops: number[]; height: number } {
  const tops: number[] = [];
  let y = 0;
  for (const r of rows) {
    tops.push(y);
    y += AGENDA_ROW_PX[r.kind];
  }
  return { tops, height: y };
}

/** [first, end) of the rows drawn: from 6 rows above the visible top to 400 px below the bottom. */
export function drawnRows(tops: readonly number[], scrollTop: number, viewport: number): [number, number] {
  if (!tops.length) return [0, 0];
  let top = 0;
  while (top + 1 < tops.length && tops[top + 1]! <= scrollTop) top++;
  const limit = scrollTop + viewport + AGENDA_PX_BELOW;
  let end = top;
  while (end < tops.length && tops[end]! < limit) end++;
  return [Math.max(0, top - AGENDA_ROWS_ABOVE), end];
}

/** The agenda's length after a scroll: 30 days more when within 600 px of its end, 180 at most. */
export function grownLength(length: number, scrollTop: number, viewport: number, height: number): number {
  if (height - (scrollTop + viewport) > AGENDA_GROW_WITHIN_PX) return length;
  return Math.min(AGENDA_MAX_DAYS, length + AGENDA_GROW_DAYS);
}

// ---- mini month -----------------------------------------------------------------------------

/** The days the mini month marks as shown: the view's days, or the anchor alone in month and agenda. */
export function markedDays(view: CalendarView, anchor: DayKey, days: readonly DayKey[]): Set<DayKey> {
  return new Set(view === "month" || view === "agenda" ? [anchor] : days);
}

/** The first of the month holding `day`. */
export const monthOf = (day: DayKey): DayKey => `${day.slice(0, 7)}-01`;

/** Whether a day lies in the month starting `month`. */
export const inMonth = (day: DayKey, month: DayKey) => day.slice(0, 7) === month.slice(0, 7);

/** Midnight of a day as milliseconds. */
export const dayMs = (day: DayKey) => dayStart(day)!.getTime();
