// Day keys ("YYYY-MM-DD", local dates) and what a to-do's days mean: its due day, the day it
// shows under, how it moves to another day, and how a day is named.

import type { Todo } from "../types";

export type DayKey = string;

const pad = (n: number) => String(n).padStart(2, "0");

/** The local date of a time, as a day key. */
export function dayKey(at: Date | number = new Date()): DayKey {
  const d = typeof at === "number" ? new Date(at) : at;
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

const DAY_RE = /^(\d{4})-(\d{2})-(\d{2})$/;

/** Local midnight of a day key, or null for text that is not one. */
export function dayStart(key: string): Date | null {
  const m = DAY_RE.exec(key);
  if (!m) return null;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return Number.isNaN(d.getTime()) ? null : d;
}

export function addDays(key: DayKey, n: number): DayKey {
  const d = dayStart(key);
  if (!d) return key;
  d.setDate(d.getDate() + n);
  return dayKey(d);
}

/** Whole days from `a` to `b` (calendar days, whatever the clock change between them). */
export function daysBetween(a: DayKey, b: DayKey): number {
  const x = dayStart(a);
  const y = dayStart(b);
  if (!x || !y) return Number.NaN;
  return Math.round((Date.UTC(y.getFullYear(), y.getMonth(), y.getDate()) - Date.UTC(x.getFullYear(), x.getMonth(), x.getDate())) / 86_400_000);
}

/** The coming Monday: one to seven days ahead. */
export function nextMonday(today: DayKey): DayKey {
  const d = dayStart(today);
  if (!d) return today;
  return addDays(today, (8 - d.getDay()) % 7 || 7);
}

const isDay = (v: unknown): v is string => typeof v === "string" && DAY_RE.test(v);

/** `dueDate`, else the local date of `dueAt`, else null. */
export function dueDay(todo: Todo): DayKey | null {
  if (isDay(todo.dueDate)) return todo.dueDate;
  if (typeof todo.dueAt === "string") {
    const ms = Date.parse(todo.dueAt);
    if (Number.isFinite(ms)) return dayKey(ms);
  }
  return null;
}

export const plannedDay = (todo: Todo): DayKey | null => (isDay(todo.plannedFor) ? todo.plannedFor : null);

/** The local date a done to-do was done on. */
export function doneDay(todo: Todo): DayKey | null {
  const ms = typeof todo.doneAt === "string" ? Date.parse(todo.doneAt) : Number.NaN;
  return Number.isFinite(ms) ? dayKey(ms) : null;
}

/** The day after `today` it next shows under: planned then, else due then; null when neither is later. */
export function nextDay(todo: Todo, today: DayKey): DayKey | null {
  const planned = plannedDay(todo);
  if (planned && planned > today) return planned;
  const due = dueDay(todo);
  return due && due > today ? due : null;
}

/** The patch that moves a to-do to day `to` (null: no day). */
export function reschedule(todo: Todo, to: DayKey | null): Partial<Todo> {
  if (to === null) return { plannedFor: null, dueDate: null, dueAt: null };
  if (!dueDay(todo)) return { plannedFor: to };
  const patch: Partial<Todo> = { dueDate: to };
  const at = typeof todo.dueAt === "string" ? new Date(todo.dueAt) : null;
  const target = dayStart(to);
  if (at && !Number.isNaN(at.getTime()) && target) {
    target.setHours(at.getHours(), at.getMinutes(), at.getSeconds(), at.getMilliseconds());
    patch.dueAt = target.toISOString();
  }
  const planned = plannedDay(todo);
  if (planned && planned !== to) patch.plannedFor = null;
  return patch;
}

export type DayWord = "today" | "tomorrow" | "yesterday";

const formatters = new Map<string, Intl.DateTimeFormat>();
export function formatter(locale: string | undefined, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = `${locale ?? ""}|${JSON.stringify(options)}`;
  let f = formatters.get(key);
  if (!f) formatters.set(key, (f = new Intl.DateTimeFormat(locale, options)));
  return f;
}

/** A day and time as the time pages write them ("Thu, Dec 17, 1:36 PM" in English). */
export const dayAndTime = (ms: number, locale?: string): string =>
  formatter(locale, { weekday: "short", day: "numeric", month: "short", hour: "numeric", minute: "2-digit" }).format(ms);

/**
 * How a day is named from `today`: a word for the three nearest days, the weekday up to six days
 * ahead, else the month and day (with the year when it is another year).
 */
export function dayLabel(key: DayKey, today: DayKey, words: (w: DayWord) => string, locale?: string): string {
  const d = dayStart(key);
  if (!d) return key;
  const n = daysBetween(today, key);
  if (n === 0) return words("today");
  if (n === 1) return words("tomorrow");
  if (n === -1) return words("yesterday");
  if (n > 1 && n <= 6) return formatter(locale, { weekday: "long" }).format(d);
  const sameYear = key.slice(0, 4) === today.slice(0, 4);
  return formatter(locale, sameYear ? { month: "short", day: "numeric" } : { month: "short", day: "numeric", year: "numeric" }).format(d);
}
