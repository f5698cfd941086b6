// The calendar's arithmetic, apart from any component: which days a view shows, where a box sits
// in its day column, which row of the all-day lane an event takes, how a press or a drag turns
// into times, and which events overlap.

import { dayKey, dayStart, addDays, type DayKey } from "../tasks/days";
import { eventSpan, occurrenceMs } from "../reducer";
import type { Occurrence, TimeEvent } from "../types";

export type CalendarView = "day" | "3day" | "week" | "month" | "agenda";
export type GridView = "day" | "3day" | "week";

export const CALENDAR_VIEWS: readonly CalendarView[] = ["day", "3day", "week", "month", "agenda"];
export const GRID_DAYS: Record<GridView, number> = { day: 1, "3day": 3, week: 7 };
export const isGridView = (v: string): v is GridView => v in GRID_DAYS;

export const MINUTE_MS = 60_000;
export const DAY_MIN = 1_440;
export const SNAP_MIN = 15;
/** Every event is laid out as at least this long. */
export const MIN_EVENT_MIN = 15;
export const DEFAULT_COLOR = "#7b6cf2";
export const PHONE_MAX_PX = 767;

/** Sizes of the grid: an hour's height and the hour gutter, smaller on phones. */
export const gridSizes = (phone: boolean) => ({ hourPx: phone ? 44 : 48, gutterPx: phone ? 48 : 56 });

// ---- what sits beside the days -------------------------------------------------------------------

/** Widths of the side column and the Today panel (as their styles set them). */
export const SIDE_COLUMN_PX = 236;
export const TODAY_PANEL_PX = 300;
// The least a view needs to show a title in each day: a week's column keeps about a dozen
// characters of a title, two overlapping events half of that each.
const VIEW_MIN_PX: Record<CalendarView, number> = { day: 360, "3day": 56 + 3 * 120, week: 56 + 7 * 100, month: 7 * 100, agenda: 480 };

/**
 * What the page's own width (not the window's: the chat list may take part of it) leaves beside
 * the view: the Today panel first, as the user opened it, then the side column. A panel that does
 * not fit lies over the view; the side column's parts go to the bar and its menu.
 */
export function besideView(view: CalendarView, pagePx: number, panelOpen: boolean): { panel: boolean; side: boolean } {
  const need = VIEW_MIN_PX[view];
  const panel = pagePx >= need + TODAY_PANEL_PX;
  const side = pagePx >= need + SIDE_COLUMN_PX + (panel && panelOpen ? TODAY_PANEL_PX : 0);
  return { panel, side };
}

// ---- views and ranges ---------------------------------------------------------------------------

/** The first day of the week holding `anchor`, for a week starting on `weekStart` (0 Sunday). */
export function weekStartOf(anchor: DayKey, weekStart: number): DayKey {
  const d = dayStart(anchor);
  if (!d) return anchor;
  return addDays(anchor, -((d.getDay() - weekStart + 7) % 7));
}

/** The days a time-grid view shows around its anchor. */
export function viewDays(view: GridView, anchor: DayKey, weekStart: number): DayKey[] {
  const first = view === "week" ? weekStartOf(anchor, weekStart) : anchor;
  return Array.from({ length: GRID_DAYS[view] }, (_, i) => addDays(first, i));
}

/** [from, to) of a list of days, in milliseconds of local time. */
export function daysRange(days: readonly DayKey[]): [number, number] {
  const from = dayStart(days[0] ?? dayKey())!.getTime();
  const to = dayStart(addDays(days.at(-1) ?? dayKey(), 1))!.getTime();
  return [from, to];
}

/** The anchor one step back (-1) or forward (1). */
export function stepAnchor(view: GridView, anchor: DayKey, dir: 1 | -1): DayKey {
  return addDays(anchor, dir * GRID_DAYS[view]);
}

/** A YYYY-MM-DD text that names a real day, else null. */
export function readDay(text: string | null | undefined): DayKey | null {
  if (!text || !/^\d{4}-\d{2}-\d{2}$/.test(text)) return null;
  const d = dayStart(text);
  return d && dayKey(d) === text ? text : null;
}

/** The view to open: the asked one, else the stored one, else the agenda on phones and the week elsewhere. */
export function initialView(asked: string | null, stored: string | null, phone: boolean): CalendarView {
  const known = (v: string | null): v is CalendarView => v !== null && (CALENDAR_VIEWS as readonly string[]).includes(v);
  if (known(asked)) return asked;
  if (known(stored)) return stored;
  return phone ? "agenda" : "week";
}

// ---- times --------------------------------------------------------------------------------------

/**
 * Where a time falls in the column of `day`, in minutes on the wall clock (10:00 is 600 on a day
 * the clocks change too); before or after the day, minutes past its ends (outside 0..1440).
 * New times are made back from these minutes by `atMinute`: one rule for positions and moves.
 */
export function minutesIn(day: DayKey, ms: number): number {
  const from = dayStart(day)!.getTime();
  const to = dayStart(addDays(day, 1))!.getTime();
  if (ms < from) return (ms - from) / MINUTE_MS;
  if (ms >= to) return DAY_MIN + (ms - to) / MINUTE_MS;
  const d = new Date(ms);
  return d.getHours() * 60 + d.getMinutes() + (d.getSeconds() * 1_000 + d.getMilliseconds()) / MINUTE_MS;
}

/** The time `min` minutes after local midnight of `day`, counted on the wall clock. */
export function atMinute(day: DayKey, min: number): number {
  const d = dayStart(day)!;
  d.setMinutes(min);
  return d.getTime();
}

export const snap = (min: number) => Math.round(min / SNAP_MIN) * SNAP_MIN;
export const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/**
 * Start and end minutes of a draft made by pressing at `pressed` and letting go at `released`.
 * A drag shorter than 15 minutes counts as a tap, however its ends snap.
 */
export function draftSpan(pressed: number, released: number, defaultMin: number): [number, number] {
  const a = clamp(snap(pressed), 0, DAY_MIN);
  const b = clamp(snap(released), 0, DAY_MIN);
  if (Math.abs(released - pressed) >= SNAP_MIN && a !== b) return [Math.min(a, b), Math.max(a, b)];
  const length = clamp(defaultMin, SNAP_MIN, DAY_MIN);
  const start = clamp(Math.floor(pressed / SNAP_MIN) * SNAP_MIN, 0, DAY_MIN - length);
  return [start, start + length];
}

/** The start minute of an event of `length` minutes moved to `wanted`: snapped, inside the day. */
export const movedStart = (wanted: number, length: number) => clamp(snap(wanted), 0, Math.max(0, DAY_MIN - length));

/** The end minute of an event starting at `start` resized to `wanted`: snapped, 15 minutes at least. */
export const resizedEnd = (start: number, wanted: number) => clamp(snap(wanted), start + SNAP_MIN, DAY_MIN);

/** An event from `start` to `end` moved by `step` minutes on the wall clock, kept inside its day and as long as it was. */
export function nudged(start: number, end: number, step: number): [number, number] {
  const day = dayKey(new Date(start));
  const from = atMinute(day, movedStart(minutesIn(day, start) + step, (end - start) / MINUTE_MS));
  return [from, from + (end - start)];
}

/** An event's end moved by `step` minutes on the wall clock: 15 minutes long at least, inside its day. */
export function stretched(start: number, end: number, step: number): number {
  const day = dayKey(new Date(start));
  return atMinute(day, resizedEnd(minutesIn(day, start), minutesIn(day, end) + step));
}

/** Where a to-do dropped at `minute` is scheduled: 15 minutes earlier, snapped, 00:00 to 23:30. */
export const dropStart = (minute: number) => clamp(snap(minute - 15), 0, DAY_MIN - 30);

// ---- what a day column holds ------------------------------------------------------------------

/** A timed event's piece within one day. */
export interface Segment {
  event: TimeEvent;
  day: DayKey;
  /** Minutes within the day. */
  start: number;
  end: number;
  /** The event began on an earlier day, or goes on past this one. */
  before: boolean;
  after: boolean;
}

/** Events drawn in the all-day lane: all-day ones and those of 24 hours or more. */
export function isLaneEvent(e: TimeEvent): boolean {
  if (e.allDay) return true;
  const span = eventSpan(e);
  return span !== null && span[1] - span[0] >= 86_400_000;
}

/** The timed events cut into one segment per day they touch among `days`. */
export function segmentsByDay(events: readonly TimeEvent[], days: readonly DayKey[]): Map<DayKey, Segment[]> {
  const out = new Map<DayKey, Segment[]>(days.map((d) => [d, []]));
  const bounds = days.map((d) => [d, dayStart(d)!.getTime(), dayStart(addDays(d, 1))!.getTime()] as const);
  for (const event of events) {
    if (isLaneEvent(event)) continue;
    const span = eventSpan(event);
    if (!span) continue;
    const [s, e] = span;
    for (const [day, from, to] of bounds) {
      // A zero-length event still shows at its start.
      if (!(s < to && (e > from || (s === e && s >= from)))) continue;
      out.get(day)!.push({
        event,
        day,
        start: minutesIn(day, Math.max(s, from)),
        end: Math.min(DAY_MIN, minutesIn(day, Math.min(e, to))),
        before: s < from,
        after: e > to,
      });
    }
  }
  return out;
}

export interface Placed<T> {
  item: T;
  col: number;
  cols: number;
  span: number;
}

/**
 * Columns of a day's boxes. Each counts as at least 15 minutes; sorted by start, longer first,
 * then id; a cluster is a chain of overlapping boxes; each takes the first column free by its
 * start; its span reaches over the consecutive columns to its right that hold nothing
 * overlapping it, and stops at the first that does.
 */
export function layoutColumns<T>(items: readonly T[], startOf: (t: T) => number, endOf: (t: T) => number, idOf: (t: T) => string): Placed<T>[] {
  const boxes = items.map((item) => {
    const start = startOf(item);
    return { item, start, end: Math.max(endOf(item), start + MIN_EVENT_MIN), id: idOf(item) };
  });
  boxes.sort((a, b) => a.start - b.start || b.end - a.end || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  const out: Placed<T>[] = [];
  let cluster: typeof boxes = [];
  let columns: (typeof boxes)[] = [];
  let clusterEnd = -Infinity;
  const finish = () => {
    const cols = columns.length;
    const colOf = new Map<(typeof boxes)[number], number>();
    columns.forEach((list, c) => list.forEach((b) => colOf.set(b, c)));
    for (const b of cluster) {
      const col = colOf.get(b)!;
      let span = 1;
      for (let c = col + 1; c < cols; c++) {
        if (columns[c]!.some((o) => o.start < b.end && b.start < o.end)) break;
        span++;
      }
      out.push({ item: b.item, col, cols, span });
    }
    cluster = [];
    columns = [];
  };
  for (const b of boxes) {
    if (b.start >= clusterEnd && cluster.length) finish();
    cluster.push(b);
    clusterEnd = cluster.length === 1 ? b.end : Math.max(clusterEnd, b.end);
    const free = columns.find((list) => list.at(-1)!.end <= b.start);
    if (free) free.push(b);
    else columns.push([b]);
  }
  if (cluster.length) finish();
  return out;
}

/** Where a placed box sits across its column, as fractions of the width (the page adds the gaps). */
export function boxAcross(col: number, cols: number, span: number): { left: number; width: number } {
  const left = col / cols;
  const width = cols > 1 && col + span < cols ? Math.min((cols - col) / cols, (span * 1.7) / cols) : span / cols;
  return { left, width };
}

/** A box's top and height in pixels: its duration less 2 px, at least `minPx`. */
export function boxDown(start: number, end: number, hourPx: number, minPx = 18): { top: number; height: number } {
  const top = (start * hourPx) / 60;
  return { top, height: Math.max(minPx, ((Math.max(end, start + MIN_EVENT_MIN) - start) * hourPx) / 60 - 2) };
}

/** How much a box shows, by its height. */
export const boxForm = (heightPx: number) => (heightPx < 34 ? "line" : heightPx >= 64 ? "full" : "short");

/** Ids of events that overlap another of the same day, declined ones and automations' runs left out. */
export function conflicts(segments: readonly Segment[]): Set<string> {
  const out = new Set<string>();
  const live = segments.filter((s) => s.event.myResponse !== "declined" && !s.event.occurrenceOf && s.end > s.start).sort((a, b) => a.start - b.start);
  let active: Segment[] = [];
  for (const s of live) {
    active = active.filter((a) => a.end > s.start);
    if (active.length) {
      out.add(s.event.id);
      for (const a of active) out.add(a.event.id);
    }
    active.push(s);
  }
  return out;
}

// ---- the all-day lane ---------------------------------------------------------------------------

export interface LaneItem {
  event: TimeEvent;
  /** First and last day index covered among the shown days. */
  first: number;
  last: number;
  row: number;
  /** It began before the first shown day, or ends after the last. */
  before: boolean;
  after: boolean;
}

/** Days an all-day or long event covers: its start day to its last day (at least one). */
function laneDays(e: TimeEvent): [DayKey, DayKey] | null {
  if (e.allDay && typeof e.startDate === "string" && readDay(e.startDate)) {
    const end = readDay(typeof e.endDate === "string" ? e.endDate : null);
    const last = end && end > e.startDate ? addDays(end, -1) : e.startDate;
    return [e.startDate, last];
  }
  const span = eventSpan(e);
  if (!span) return null;
  // A timed event ending exactly at midnight does not reach into that day.
  return [dayKey(span[0]), dayKey(Math.max(span[0], span[1] - 1))];
}

/** The lane's rows: sorted by start, longer first, then id; each takes the first row free by its first shown day. */
export function laneRows(events: readonly TimeEvent[], days: readonly DayKey[]): LaneItem[] {
  if (!days.length) return [];
  const firstDay = days[0]!;
  const lastDay = days.at(-1)!;
  const index = new Map(days.map((d, i) => [d, i]));
  const items: (Omit<LaneItem, "row"> & { from: DayKey; to: DayKey })[] = [];
  for (const event of events) {
    if (!isLaneEvent(event)) continue;
    const covered = laneDays(event);
    if (!covered) continue;
    const [from, to] = covered;
    if (to < firstDay || from > lastDay) continue;
    items.push({ event, from, to, first: index.get(from < firstDay ? firstDay : from)!, last: index.get(to > lastDay ? lastDay : to)!, before: from < firstDay, after: to > lastDay });
  }
  items.sort((a, b) => (a.from < b.from ? -1 : a.from > b.from ? 1 : 0) || (a.to > b.to ? -1 : a.to < b.to ? 1 : 0) || (a.event.id < b.event.id ? -1 : 1));
  const rowsEnd: number[] = [];
  return items.map(({ from: _from, to: _to, ...item }) => {
    let row = rowsEnd.findIndex((end) => end < item.first);
    if (row < 0) row = rowsEnd.push(item.last) - 1;
    else rowsEnd[row] = item.last;
    return { ...item, row };
  });
}

// ---- what is shown ------------------------------------------------------------------------------

export interface ShowOptions {
  hiddenCalendars: ReadonlySet<string>;
  showDeclined: boolean;
}

/** The events of [from, to) the grid shows: visible calendars, not cancelled, declined only when asked. */
export function shownEvents(events: Iterable<TimeEvent>, from: number, to: number, o: ShowOptions): TimeEvent[] {
  const out: TimeEvent[] = [];
  for (const e of events) {
    if (e.status === "cancelled") continue;
    if (e.myResponse === "declined" && !o.showDeclined) continue;
    if (e.calendarId && o.hiddenCalendars.has(e.calendarId)) continue;
    const span = eventSpan(e);
    if (!span || !(span[0] < to && (span[1] > from || span[0] >= from))) continue;
    out.push(e);
  }
  return out;
}

/** An automation's run drawn on the grid: at least 15 minutes long, not editable, opening the automation. */
export function occurrenceEvent(o: Occurrence): TimeEvent | null {
  const at = occurrenceMs(o);
  if (!Number.isFinite(at)) return null;
  const minutes = Math.max(MIN_EVENT_MIN, typeof o.durationMin === "number" ? o.durationMin : 0);
  return {
    id: `occ:${o.automationId}:${at}`,
    title: typeof o.name === "string" ? o.name : "",
    start: new Date(at).toISOString(),
    end: new Date(at + minutes * MINUTE_MS).toISOString(),
    color: typeof o.color === "string" ? o.color : null,
    editable: false,
    occurrenceOf: o.automationId,
  };
}

/** An event's colour: its own, else its calendar's, else the default. */
export function eventColor(e: TimeEvent, calendarColor: (id: string) => unknown): string {
  const own = typeof e.color === "string" && e.color ? e.color : null;
  const cal = e.calendarId ? calendarColor(e.calendarId) : null;
  return own ?? (typeof cal === "string" && cal ? cal : DEFAULT_COLOR);
}

/** Where the grid scrolls to: two hours before now when today shows, else an hour before work starts. */
export function scrollMinute(days: readonly DayKey[], now: number, workStart: string): number {
  if (days.includes(dayKey(now))) return Math.max(0, minutesIn(dayKey(now), now) - 120);
  const m = /^(\d{1,2}):(\d{2})$/.exec(workStart);
  const start = m ? Number(m[1]) * 60 + Number(m[2]) : 9 * 60;
  return Math.max(0, start - 60);
}

/** Start of a new event made by the button or "n": now + 15 min to the nearest half hour when today shows, else 09:00 of the anchor. */
export function newEventStart(days: readonly DayKey[], anchor: DayKey, now: number): number {
  if (days.includes(dayKey(now))) return Math.round((now + 15 * MINUTE_MS) / (30 * MINUTE_MS)) * 30 * MINUTE_MS;
  return atMinute(anchor, 9 * 60);
}
