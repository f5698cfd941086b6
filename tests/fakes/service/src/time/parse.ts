// The service's reading of a typed line: a day word ("today", "tomorrow", a weekday, "next week")
// and a clock time ("at 3pm", "15:30") make an event at that time ("for 45 min" / "for 2h" its
// length, "at <Place>" or "@ place" its location); a day word alone makes a to-do due that day;
// the rest is the title. There is no model: these few words are all it knows, read in the
// service's own time zone.

import type { Doc } from "./data";

const WEEKDAYS = ["sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"];
const pad = (n: number) => String(n).padStart(2, "0");
const dayKey = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

function dayFrom(word: string, now: Date): Date | null {
  const d = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  if (word === "today" || word === "tonight") return d;
  if (word === "tomorrow") {
    d.setDate(d.getDate() + 1);
    return d;
  }
  if (word === "next week") {
    d.setDate(d.getDate() + ((8 - d.getDay()) % 7 || 7));
    return d;
  }
  const wd = WEEKDAYS.indexOf(word);
  if (wd < 0) return null;
  d.setDate(d.getDate() + ((wd - d.getDay() + 7) % 7 || 7));
  return d;
}

/**
 * {kind "event", title, start, end?, location?} when a clock time was read, {kind "todo", title,
 * dueDate} for a day alone, or {kind "none"} when nothing but a title was read.
 */
export function parseLine(text: string, nowMs: number): Doc {
  const now = new Date(nowMs);
  let title = ` ${text} `;
  let day: Date | null = null;
  const dayRe = new RegExp(`\\s(?:on\\s+)?(today|tonight|tomorrow|next week|${WEEKDAYS.join("|")})(?=\\s)`, "i");
  const dm = dayRe.exec(title);
  if (dm) {
    day = dayFrom((dm[1] as string).toLowerCase(), now);
    title = title.slice(0, dm.index) + title.slice(dm.index + dm[0].length);
  }
  let clock: [number, number] | null = null;
  const tm = /\s(?:at\s+)?(\d{1,2})(?::(\d{2}))?\s*(am|pm)?(?=\s)/i.exec(title);
  if (tm && (tm[2] !== undefined || tm[3] !== undefined)) {
    let h = Number(tm[1]);
    const m = Number(tm[2] ?? 0);
    const half = tm[3]?.toLowerCase();
    if (half === "pm" && h < 12) h += 12;
    if (half === "am" && h === 12) h = 0;
    if (h < 24 && m < 60) {
      clock = [h, m];
      title = title.slice(0, tm.index) + title.slice(tm.index + tm[0].length);
    }
  }
  let minutes: number | null = null;
  const lm = /\sfor\s+(\d+(?:[.,]\d+)?)\s*(h|hrs?|hours?|m|mins?|minutes?)(?=\s)/i.exec(title);
  if (lm && clock) {
    const n = Number((lm[1] as string).replace(",", "."));
    minutes = Math.round(/^h/i.test(lm[2] as string) ? n * 60 : n);
    title = title.slice(0, lm.index) + title.slice(lm.index + lm[0].length);
  }
  let location: string | null = null;
  const pm = /\s(?:@\s*|at\s+(?=[A-Z]))(.+?)\s*$/.exec(title);
  if (pm && clock) {
    location = (pm[1] as string).trim();
    title = title.slice(0, pm.index);
  }
  title = title.replace(/\s+/g, " ").trim();
  if (!day && !clock) return { kind: "none", title: text.trim() };
  const due = day ?? new Date(now.getFullYear(), now.getMonth(), now.getDate());
  if (!clock) return { kind: "todo", title: title || text.trim(), dueDate: dayKey(due) };
  due.setHours(clock[0], clock[1], 0, 0);
  const out: Doc = { kind: "event", title: title || text.trim(), start: due.toISOString() };
  if (minutes && minutes > 0) Object.assign(out, { end: new Date(due.getTime() + minutes * 60_000).toISOString(), durationMin: minutes });
  if (location) out.location = location;
  return out;
}
