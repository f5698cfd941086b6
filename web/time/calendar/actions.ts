// What the calendar asks the service for besides its store: free slots for the ask bar, a plan of
// the day and a time for one to-do, each turned into what the page shows (suggestions on the grid,
// a start and end).

import { addDays, dayKey, dayStart, type DayKey } from "../tasks/days";
import type { TimeEvent, Todo } from "../types";
import { findRange, FIND_SLOTS, type FindAsk } from "./quick";

export interface PlanningApi {
  findTime(request: Record<string, unknown>): Promise<unknown>;
  planDay(date: string, todoIds: string[]): Promise<unknown>;
}

const MINUTE_MS = 60_000;
const iso = (ms: number) => new Date(ms).toISOString();
const rec = (v: unknown): Record<string, unknown> => (v && typeof v === "object" ? (v as Record<string, unknown>) : {});
const when = (v: unknown) => (typeof v === "string" && Number.isFinite(Date.parse(v)) ? Date.parse(v) : null);

/** Slots from a find-time answer, in order, each with a start before its end. */
export function readSlots(answer: unknown): [number, number][] {
  const list = Array.isArray(answer) ? answer : rec(answer).slots;
  if (!Array.isArray(list)) return [];
  const out: [number, number][] = [];
  for (const s of list) {
    const start = when(rec(s).start);
    const end = when(rec(s).end);
    if (start !== null && end !== null && end > start) out.push([start, end]);
  }
  return out;
}

/** Ghost events for the free slots of an ask ("find 45 min for review tomorrow"). */
export async function findGhosts(api: PlanningApi, ask: FindAsk, now: number, weekStart: number): Promise<TimeEvent[]> {
  const [from, to] = findRange(ask.range, now, weekStart);
  const answer = await api.findTime({ durationMin: ask.minutes, from: iso(from), to: iso(to), count: FIND_SLOTS });
  return readSlots(answer).map(([start, end]) => ({ id: `ghost:${start}`, title: ask.title, start: iso(start), end: iso(end), editable: false }));
}

/** Ghost events for a day's plan, one per to-do ("plan:" + its id). */
export async function planGhosts(api: PlanningApi, day: DayKey): Promise<TimeEvent[]> {
  const blocks = rec(await api.planDay(day, [])).blocks;
  if (!Array.isArray(blocks)) return [];
  const out: TimeEvent[] = [];
  for (const b of blocks) {
    const r = rec(b);
    const start = when(r.start);
    const end = when(r.end);
    if (typeof r.todoId !== "string" || start === null || end === null || end <= start) continue;
    out.push({ id: `plan:${r.todoId}`, title: typeof r.title === "string" ? r.title : "", start: iso(start), end: iso(end), todoId: r.todoId, editable: false });
  }
  return out;
}

/**
 * When a to-do gets its block of time: the first free slot of an hour (priority 2 or more) or
 * half an hour between now and the second midnight ahead; without one, tomorrow at 09:00.
 */
export async function blockFor(api: PlanningApi, todo: Todo, now: number): Promise<[number, number]> {
  const minutes = (todo.priority ?? 0) >= 2 ? 60 : 30;
  const today = dayKey(now);
  const until = dayStart(addDays(today, 2))!.getTime();
  const slot = readSlots(await api.findTime({ durationMin: minutes, from: iso(now), to: iso(until), count: 1 }))[0];
  if (slot) return slot;
  const start = dayStart(addDays(today, 1))!;
  start.setHours(9, 0, 0, 0);
  return [start.getTime(), start.getTime() + minutes * MINUTE_MS];
}
