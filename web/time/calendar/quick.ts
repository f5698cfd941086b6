// The quick bar's reading of what was typed: the ask mode's "find 45 min for review tomorrow",
// the time range each range word stands for, and the service's parse answer as a preview.

import { addDays, dayKey, dayStart, type DayKey } from "../tasks/days";
import { weekStartOf } from "./grid";

export const PARSE_AFTER_MS = 260;
export const PARSE_MIN_CHARS = 3;
export const FIND_SLOTS = 3;

export type FindRange = "today" | "tomorrow" | "this week" | "next week";

export interface FindAsk {
  minutes: number;
  title: string;
  range: FindRange;
}

const FIND = /^\s*find\s+(\d+(?:[.,]\d+)?)\s*(hours?|hrs?|h|minutes?|mins?|m)(?![a-z])\s*(.*?)\s*$/i;
const RANGE_AT_END = /(?:^|\s)(today|tomorrow|this\s+week|next\s+week)$/i;

/** The ask text as a search for free time, or null when it is not one (it goes to the chat). */
export function parseFind(text: string, focusTime: string): FindAsk | null {
  const m = FIND.exec(text);
  if (!m) return null;
  const n = Number(m[1]!.replace(",", "."));
  const minutes = Math.max(5, Math.round(/^h/i.test(m[2]!) ? n * 60 : n));
  let rest = m[3]!;
  let range: FindRange = "this week";
  const r = RANGE_AT_END.exec(rest);
  if (r) {
    range = r[1]!.toLowerCase().replace(/\s+/, " ") as FindRange;
    rest = rest.slice(0, r.index);
  }
  rest = rest.replace(/^(?:for|to)(?:\s+|$)/i, "").trim();
  const title = rest ? rest[0]!.toUpperCase() + rest.slice(1) : focusTime;
  return { minutes, title, range };
}

const midnight = (day: DayKey) => dayStart(day)!.getTime();

/** [from, to) in milliseconds for a range word, from `now`. */
export function findRange(range: FindRange, now: number, weekStart: number): [number, number] {
  const today = dayKey(now);
  const nextWeek = addDays(weekStartOf(today, weekStart), 7);
  switch (range) {
    case "today":
      return [now, midnight(addDays(today, 1))];
    case "tomorrow":
      return [midnight(addDays(today, 1)), midnight(addDays(today, 2))];
    case "next week":
      return [midnight(nextWeek), midnight(addDays(nextWeek, 7))];
    case "this week": {
      // The same time of day on the next week start.
      const d = new Date(now);
      const end = dayStart(nextWeek)!;
      end.setHours(d.getHours(), d.getMinutes(), d.getSeconds(), d.getMilliseconds());
      return [now, end.getTime()];
    }
  }
}

export type Preview =
  | { kind: "event"; title: string; start: number | null; end: number | null; durationMin: number | null; location: string | null }
  | { kind: "todo"; title: string; dueDate: DayKey | null };

const str = (v: unknown): v is string => typeof v === "string" && v.trim() !== "";
const time = (v: unknown) => (str(v) && Number.isFinite(Date.parse(v)) ? Date.parse(v) : null);

/** The service's parse answer as the bar previews and submits it; a to-do when it read no event. */
export function readPreview(answer: unknown, typed: string): Preview {
  const a = answer && typeof answer === "object" ? (answer as Record<string, unknown>) : {};
  const title = str(a.title) ? a.title.trim() : typed.trim();
  if ((a.kind ?? a.type) === "event") {
    const duration = typeof a.durationMin === "number" && a.durationMin > 0 ? a.durationMin : null;
    return { kind: "event", title, start: time(a.start), end: time(a.end), durationMin: duration, location: str(a.location) ? a.location : null };
  }
  const dueAt = time(a.dueAt);
  const dueDate = str(a.dueDate) && /^\d{4}-\d{2}-\d{2}$/.test(a.dueDate) ? a.dueDate : dueAt !== null ? dayKey(dueAt) : null;
  return { kind: "todo", title, dueDate };
}

/** An event preview's end: its own, else its length, else the default length. */
export function previewEnd(p: Extract<Preview, { kind: "event" }>, defaultMin: number): number | null {
  if (p.start === null) return null;
  if (p.end !== null && p.end > p.start) return p.end;
  return p.start + (p.durationMin ?? defaultMin) * 60_000;
}
