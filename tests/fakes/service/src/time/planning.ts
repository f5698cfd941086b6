// Free time and day plans over the account's stored events: working hours and work days from the
// calendar settings, busy time from every event that is neither cancelled nor declined (all-day
// ones leave the day free), in quarter-hour steps and the service's own time zone.

import type { Doc } from "./data";

const MINUTE_MS = 60_000;
const STEP_MS = 15 * MINUTE_MS;
const DAY_MS = 86_400_000;
/** How far ahead a search looks at most, whatever range it was given. */
const SEARCH_LIMIT_MS = 62 * DAY_MS;

export interface PlanSettings {
  workStart?: unknown;
  workEnd?: unknown;
  workDays?: unknown;
}

const minutesOf = (hhmm: unknown, fallback: number) => {
  const m = typeof hhmm === "string" ? /^(\d{1,2}):(\d{2})$/.exec(hhmm) : null;
  return m ? Number(m[1]) * 60 + Number(m[2]) : fallback;
};

/** [start, end) of the events that take time, sorted by start. */
export function busyTimes(events: readonly Doc[]): [number, number][] {
  const out: [number, number][] = [];
  for (const e of events) {
    if (e.allDay || e.status === "cancelled" || e.myResponse === "declined") continue;
    const s = Date.parse(String(e.start));
    const f = Date.parse(String(e.end));
    if (Number.isFinite(s) && Number.isFinite(f) && f > s) out.push([s, f]);
  }
  return out.sort((a, b) => a[0] - b[0]);
}

/** The working window of the day holding `ms`, or null on a day off. */
function workWindow(ms: number, s: PlanSettings): [number, number] | null {
  const d = new Date(ms);
  const days = Array.isArray(s.workDays) ? (s.workDays as unknown[]) : [1, 2, 3, 4, 5];
  if (!days.includes(d.getDay())) return null;
  const start = minutesOf(s.workStart, 9 * 60);
  const end = minutesOf(s.workEnd, 17 * 60);
  const at = (min: number) => new Date(d.getFullYear(), d.getMonth(), d.getDate(), 0, min).getTime();
  return end > start ? [at(start), at(end)] : null;
}

/**
 * Up to `count` free slots of `minutes` in [from, to) inside working hours, no two sharing time:
 * each search goes on from the end of the slot before it.
 */
export function freeSlots(busy: readonly [number, number][], from: number, to: number, minutes: number, count: number, s: PlanSettings): { start: number; end: number }[] {
  const length = Math.max(5, Math.round(minutes)) * MINUTE_MS;
  const taken = [...busy];
  const out: { start: number; end: number }[] = [];
  let t = Math.ceil(from / STEP_MS) * STEP_MS;
  const limit = Math.min(to, from + SEARCH_LIMIT_MS);
  while (out.length < count && t + length <= limit) {
    const win = workWindow(t, s);
    if (!win || t >= win[1]) {
      const next = new Date(t);
      t = new Date(next.getFullYear(), next.getMonth(), next.getDate() + 1).getTime();
      continue;
    }
    if (t < win[0]) {
      t = win[0];
      continue;
    }
    const end = t + length;
    const clash = taken.find(([a, b]) => a < end && t < b);
    if (end > win[1]) {
      t = win[1];
    } else if (clash) {
      t = Math.ceil(clash[1] / STEP_MS) * STEP_MS;
    } else {
      out.push({ start: t, end });
      taken.push([t, end]);
      t = end;
    }
  }
  return out;
}

/**
 * A day's plan: the open to-dos due, planned or overdue by `day` (or those named), most
 * important first, each given the next free working time of that day from `now` on: an hour for
 * priority 2 or more, else half an hour. Those that do not fit are left out.
 */
export function planBlocks(todos: readonly Doc[], busy: readonly [number, number][], day: string, now: number, s: PlanSettings): Doc[] {
  const [y, m, d] = day.split("-").map(Number) as [number, number, number];
  const dayFrom = new Date(y, m - 1, d).getTime();
  const dayTo = new Date(y, m - 1, d + 1).getTime();
  const open = todos
    .filter((t) => !t.doneAt && !t.scheduledEventId && t.assignee !== "quarn")
    .sort((a, b) => Number(b.priority ?? 0) - Number(a.priority ?? 0) || String(a.sortKey ?? "").localeCompare(String(b.sortKey ?? "")));
  const taken = [...busy];
  const out: Doc[] = [];
  for (const t of open) {
    const minutes = Number(t.priority ?? 0) >= 2 ? 60 : 30;
    const [slot] = freeSlots(taken, Math.max(dayFrom, now), dayTo, minutes, 1, s);
    if (!slot) continue;
    taken.push([slot.start, slot.end]);
    out.push({ todoId: t.id, title: t.title, start: new Date(slot.start).toISOString(), end: new Date(slot.end).toISOString() });
  }
  return out.sort((a, b) => String(a.start).localeCompare(String(b.start)));
}
