// The event drawer's form, apart from the component: the repeat presets, the form read from an
// event and written back as the fields to send (all for a new event, only what changed for an
// existing one), which events ask "Apply to" first, and when a meeting link may be joined.

import { eventSpan } from "../reducer";
import { addDays, dayKey, dayStart, type DayKey } from "../tasks/days";
import type { Attendee, TimeEvent } from "../types";
import { httpsOnHosts } from "../../kit/safe-url";

const WEEKDAY_CODES = ["SU", "MO", "TU", "WE", "TH", "FR", "SA"];
export const REPEATS = ["none", "daily", "weekdays", "weekly", "monthly", "yearly"] as const;
export type Repeat = (typeof REPEATS)[number] | "custom";
export const REMINDERS: readonly (number | null)[] = [null, 0, 5, 10, 30, 60, 1_440];
export const NEW_EVENT_REMINDER = 10;
export const TIME_STEP_MIN = 5;
export const JOIN_BEFORE_MS = 5 * 60_000;
export const JOIN_CHECK_MS = 30_000;

/** The rule a preset stands for, from the start day (the weekly one repeats on its weekday). */
export function repeatRule(preset: Repeat, startDay: DayKey): string | null {
  switch (preset) {
    case "daily":
      return "RRULE:FREQ=DAILY";
    case "weekdays":
      return "RRULE:FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR";
    case "weekly":
      return `RRULE:FREQ=WEEKLY;BYDAY=${WEEKDAY_CODES[dayStart(startDay)!.getDay()]}`;
    case "monthly":
      return "RRULE:FREQ=MONTHLY";
    case "yearly":
      return "RRULE:FREQ=YEARLY";
    default:
      return null;
  }
}

/** Which preset an event's recurrence lines are; anything else reads as "custom". */
export function repeatOf(recurrence: readonly string[] | undefined, startDay: DayKey): Repeat {
  const rules = (recurrence ?? []).filter((l) => /^RRULE:/i.test(l));
  if (!recurrence?.length) return "none";
  if (rules.length !== 1 || recurrence.length !== 1) return "custom";
  const rule = rules[0]!.toUpperCase();
  return REPEATS.find((p) => p !== "none" && repeatRule(p, startDay) === rule) ?? "custom";
}

/** A repeating event, or one occurrence of one: changing or deleting it asks "Apply to" first. */
export const asksScope = (e: TimeEvent) => !!(e.recurringEventId || e.recurrence?.length || (e.originalStart && e.id.includes("~")));

/** One occurrence of a series (its recurrence belongs to the series, not to it). */
export const isOccurrence = (e: TimeEvent) => !!(e.recurringEventId || e.id.includes("~"));

// ---- the form -------------------------------------------------------------------------------

export interface EventForm {
  title: string;
  allDay: boolean;
  startDate: DayKey;
  /** HH:MM. */
  startTime: string;
  /** For all-day events, the last day (inclusive). */
  endDate: DayKey;
  endTime: string;
  calendarId: string;
  repeat: Repeat;
  /** The lines as they came, sent back unchanged while "custom". */
  recurrence: string[];
  location: string;
  addVideo: boolean;
  guests: string[];
  notifyGuests: boolean;
  reminder: number | null;
  notes: string;
}

const pad = (n: number) => String(n).padStart(2, "0");
export const hhmm = (ms: number) => {
  const d = new Date(ms);
  return `${pad(d.getHours())}:${pad(d.getMinutes())}`;
};
export const minutesOf = (t: string) => {
  const m = /^(\d{1,2}):(\d{2})$/.exec(t);
  return m ? Number(m[1]) * 60 + Number(m[2]) : 0;
};
/** Local time of a day and HH:MM. */
export const atTime = (day: DayKey, time: string) => {
  const d = dayStart(day)!;
  d.setMinutes(minutesOf(time));
  return d.getTime();
};

export function formOf(e: Partial<TimeEvent>, fallbackCalendar: string): EventForm {
  const span = eventSpan(e as TimeEvent);
  const start = span?.[0] ?? Date.now();
  const end = span?.[1] ?? start + 30 * 60_000;
  const allDay = e.allDay === true;
  const startDate = allDay && typeof e.startDate === "string" ? e.startDate : dayKey(start);
  const endDate = allDay && typeof e.endDate === "string" && e.endDate > startDate ? addDays(e.endDate, -1) : allDay ? startDate : dayKey(end);
  const recurrence = Array.isArray(e.recurrence) ? e.recurrence.filter((l): l is string => typeof l === "string") : [];
  return {
    title: typeof e.title === "string" ? e.title : "",
    allDay,
    startDate,
    startTime: hhmm(start),
    endDate,
    endTime: hhmm(end),
    calendarId: typeof e.calendarId === "string" ? e.calendarId : fallbackCalendar,
    repeat: repeatOf(recurrence, startDate),
    recurrence,
    location: typeof e.location === "string" ? e.location : "",
    addVideo: false,
    guests: (e.attendees ?? []).filter((a: Attendee) => !a.self && typeof a.email === "string").map((a) => a.email!),
    notifyGuests: true,
    reminder: Array.isArray(e.reminders) ? (typeof e.reminders[0] === "number" ? e.reminders[0] : null) : e.id ? null : NEW_EVENT_REMINDER,
    notes: typeof e.notes === "string" ? e.notes : "",
  };
}

/** A new start date carries the end date along when the end was before it or on the old start. */
export function withStartDate(f: EventForm, startDate: DayKey): EventForm {
  const carry = f.endDate < startDate || f.endDate === f.startDate;
  if (!carry) return { ...f, startDate };
  const shift = Math.round((dayStart(startDate)!.getTime() - dayStart(f.startDate)!.getTime()) / 86_400_000);
  const moved = addDays(f.endDate, shift);
  return { ...f, startDate, endDate: moved < startDate ? startDate : moved };
}

/** A new start time keeps the event's length (15 minutes at least) by moving the end. */
export function withStartTime(f: EventForm, startTime: string): EventForm {
  const length = Math.max(15, (atTime(f.endDate, f.endTime) - atTime(f.startDate, f.startTime)) / 60_000);
  const end = atTime(f.startDate, startTime) + length * 60_000;
  return { ...f, startTime, endDate: dayKey(end), endTime: hhmm(end) };
}

/** The time fields as sent: an all-day end before its start moves to it, and is sent as the day after; a timed end not after the start is start + 30 min. */
export function timeFields(f: EventForm): Record<string, unknown> {
  if (f.allDay) {
    const last = f.endDate < f.startDate ? f.startDate : f.endDate;
    return { allDay: true, startDate: f.startDate, endDate: addDays(last, 1) };
  }
  const start = atTime(f.startDate, f.startTime);
  let end = atTime(f.endDate, f.endTime);
  if (end <= start) end = start + 30 * 60_000;
  return { allDay: false, start: new Date(start).toISOString(), end: new Date(end).toISOString() };
}

function bodyOf(f: EventForm, untitled: string): Record<string, unknown> {
  const rule = f.repeat === "custom" ? f.recurrence : f.repeat === "none" ? [] : [repeatRule(f.repeat, f.startDate)!];
  return {
    title: f.title.trim() || untitled,
    calendarId: f.calendarId,
    ...timeFields(f),
    location: f.location.trim() || null,
    notes: f.notes || null,
    reminders: f.reminder === null ? [] : [f.reminder],
    recurrence: rule,
    attendees: f.guests.map((email) => ({ email })),
  };
}

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/**
 * What a save sends. A new event (no `before`) sends every field; an existing one only what
 * changed: the time fields together, the recurrence unless the event is one occurrence of a
 * series, the guests with `notifyGuests`, and `addVideo` when asked.
 */
export function savedFields(f: EventForm, before: EventForm | null, untitled: string, occurrence = false): Record<string, unknown> {
  const now = bodyOf(f, untitled);
  if (!before) {
    const out: Record<string, unknown> = { ...now };
    if (f.addVideo) out.addVideo = true;
    if (f.guests.length) out.notifyGuests = f.notifyGuests;
    return out;
  }
  const was = bodyOf(before, untitled);
  const out: Record<string, unknown> = {};
  for (const k of ["title", "calendarId", "location", "notes", "reminders"]) if (!same(now[k], was[k])) out[k] = now[k];
  const timeKeys = ["allDay", "start", "end", "startDate", "endDate"];
  if (timeKeys.some((k) => !same(now[k], was[k]))) for (const k of timeKeys) if (k in now) out[k] = now[k];
  if (!occurrence && !same(now.recurrence, was.recurrence)) out.recurrence = now.recurrence;
  if (!same(now.attendees, was.attendees)) Object.assign(out, { attendees: now.attendees, notifyGuests: f.notifyGuests });
  if (f.addVideo) out.addVideo = true;
  return out;
}

// ---- links ------------------------------------------------------------------------------------

/** Hosts of meeting services whose links get a Join button (and their subdomains). */
export const MEETING_HOSTS = ["zoom.us", "meet.google.com", "teams.microsoft.com", "teams.live.com", "webex.com", "whereby.com", "meet.jit.si", "gotomeeting.com", "bluejeans.com", "chime.aws"];

/** The link to join, when it is https on a known meeting host or a subdomain of one (host names compared, never substrings). */
export function joinLink(url: unknown): string | null {
  return httpsOnHosts(url, MEETING_HOSTS);
}

/** Join is the primary action from 5 minutes before the start until the end. */
export const joinSoon = (now: number, start: number, end: number) => now >= start - JOIN_BEFORE_MS && now < end;
