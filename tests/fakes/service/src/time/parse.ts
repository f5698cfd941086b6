// The service's reading of a typed line: a day word ("today", "tomorrow", a weekday, "next week")
// and a clock time ("at 3pm", "15:30") give a to-do's due day and time; the rest is the title.
// There is no model: these few words are all it knows, read in the service's own time zone.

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

/** {kind "todo", title, dueDate?, dueAt?}, or {kind "none"} when nothing but a title was read. */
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
  title = title.replace(/\s+/g, " ").trim();
  if (!day && !clock) return { kind: "none", title: text.trim() };
  const due = day ?? new Date(now.getFullYear(), now.getMonth(), now.getDate());
  const out: Doc = { kind: "todo", title: title || text.trim(), dueDate: dayKey(due) };
  if (clock) {
    due.setHours(clock[0], clock[1], 0, 0);
    out.dueAt = due.toISOString();
  }
  return out;
}
