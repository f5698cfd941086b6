import { describe, expect, it } from "vitest";
import { seeded, pick } from "../../test/random";
import { cronOccurrences, nextOccurrences, parseCron, unreadableSchedule } from "./next";

// A fixed zone with a daylight-saving change: clocks go forward on 8 March 2026 at 02:00 and back
// on 1 November 2026 at 02:00.
const ZONE = "America/New_York";
const wallFormat = new Intl.DateTimeFormat("en-US", { timeZone: ZONE, hourCycle: "h23", year: "numeric", month: "2-digit", day: "2-digit", hour: "2-digit", minute: "2-digit", weekday: "short" });

/** "Mon 2026-03-09 09:00" as the zone's wall clock shows an instant. */
function wall(t: number): string {
  const p: Record<string, string> = {};
  for (const part of wallFormat.formatToParts(t)) p[part.type] = part.value;
  return `${p.weekday} ${p.year}-${p.month}-${p.day} ${p.hour}:${p.minute}`;
}

/** The instant the zone's wall clock reads "2026-03-06 10:50" (the first one, when it reads it twice). */
function at(text: string): number {
  const [date = "", time = "00:00"] = text.split(" ");
  const [y, mo, d] = date.split("-").map(Number) as [number, number, number];
  const [h, mi] = time.split(":").map(Number) as [number, number];
  const naive = Date.UTC(y, mo - 1, d, h, mi);
  for (let offsetH = -6; offsetH <= -3; offsetH++) {
    const t = naive - offsetH * 3_600_000;
    if (wall(t).endsWith(`${date} ${time}`)) return t;
  }
  throw new Error(`no such wall time ${text}`);
}

const cron = (text: string, now: string, count = 5) => cronOccurrences(text, at(now), count, ZONE).map(wall);

describe("cron times", () => {
  it.each([
    ["every 15 minutes from 9 to 10 on weekdays, asked on a Friday at 10:50", "*/15 9-10 * * 1-5", "2026-03-06 10:50", ["Mon 2026-03-09 09:00", "Mon 2026-03-09 09:15", "Mon 2026-03-09 09:30", "Mon 2026-03-09 09:45", "Mon 2026-03-09 10:00"]],
    ["the 13th or a Friday when both day fields are set", "0 12 13 * 5", "2026-02-01 00:00", ["Fri 2026-02-06 12:00", "Fri 2026-02-13 12:00", "Fri 2026-02-20 12:00", "Fri 2026-02-27 12:00", "Fri 2026-03-06 12:00"]],
    ["the 13th of any weekday when only the day of month is set", "0 12 13 * *", "2026-02-01 00:00", ["Fri 2026-02-13 12:00", "Fri 2026-03-13 12:00", "Mon 2026-04-13 12:00", "Wed 2026-05-13 12:00", "Sat 2026-06-13 12:00"]],
    ["7 is Sunday", "30 8 * * 7", "2026-02-02 00:00", ["Sun 2026-02-08 08:30", "Sun 2026-02-15 08:30", "Sun 2026-02-22 08:30", "Sun 2026-03-01 08:30", "Sun 2026-03-08 08:30"]],
    ["a range ending on 7 wraps to Sunday", "0 7 * * 6-7", "2026-02-02 00:00", ["Sat 2026-02-07 07:00", "Sun 2026-02-08 07:00", "Sat 2026-02-14 07:00", "Sun 2026-02-15 07:00", "Sat 2026-02-21 07:00"]],
    ["month and day names as the schema's check accepts them", "0 9 * jan,Mar MON-wed", "2026-02-25 00:00", ["Mon 2026-03-02 09:00", "Tue 2026-03-03 09:00", "Wed 2026-03-04 09:00", "Mon 2026-03-09 09:00", "Tue 2026-03-10 09:00"]],
    ["a step from a start runs to the field's end", "50/5 6 1 * *", "2026-02-01 00:00", ["Sun 2026-02-01 06:50", "Sun 2026-02-01 06:55", "Sun 2026-03-01 06:50", "Sun 2026-03-01 06:55", "Wed 2026-04-01 06:50"]],
    ["a minute that is now is not counted", "0 9 * * *", "2026-02-02 09:00", ["Tue 2026-02-03 09:00", "Wed 2026-02-04 09:00", "Thu 2026-02-05 09:00", "Fri 2026-02-06 09:00", "Sat 2026-02-07 09:00"]],
    ["an hour skipped by the clocks going forward does not happen that day", "30 2 * * *", "2026-03-07 12:00", ["Mon 2026-03-09 02:30", "Tue 2026-03-10 02:30", "Wed 2026-03-11 02:30", "Thu 2026-03-12 02:30", "Fri 2026-03-13 02:30"]],
    ["the hour after the change is kept", "0 3 * * *", "2026-03-07 12:00", ["Sun 2026-03-08 03:00", "Mon 2026-03-09 03:00", "Tue 2026-03-10 03:00", "Wed 2026-03-11 03:00", "Thu 2026-03-12 03:00"]],
    ["the hour the clocks go back through is seen twice", "15 1 * * *", "2026-10-31 12:00", ["Sun 2026-11-01 01:15", "Sun 2026-11-01 01:15", "Mon 2026-11-02 01:15", "Tue 2026-11-03 01:15", "Wed 2026-11-04 01:15"]],
    ["29 February in the next leap year is beyond the 400 days searched", "0 0 29 2 *", "2026-01-01 00:00", []],
  ])("%s", (_what, text, now, want) => {
    expect(cron(text, now)).toEqual(want);
  });

  it.each([
    ["a part without its end", "0 9 5- * *"],
    ["a step of 0", "*/0 * * * *"],
    ["an end far past the field", "0-999999999 * * * *"],
    ["a minute past the field", "61 * * * *"],
    ["a day that never comes", "0 0 31 2 *"],
    ["a reversed range", "0 9 * * 5-1"],
    ["a name in the wrong field", "0 9 mon * *"],
    ["four fields", "0 9 * *"],
    ["six fields", "0 9 * * * *"],
  ])("%s finds nothing, at once", (_what, text) => {
    const started = performance.now();
    expect(cron(text, "2026-01-01 00:00")).toEqual([]);
    expect(performance.now() - started).toBeLessThan(2_000);
  });

  it("evaluates on the browser's own clock when no zone is given", () => {
    const friday = new Date(2026, 2, 6, 10, 50).getTime();
    const got = cronOccurrences("*/15 9-10 * * 1-5", friday, 5).map((t) => new Date(t));
    expect(got.map((d) => [d.getDay(), d.getDate(), d.getHours(), d.getMinutes()])).toEqual([
      [1, 9, 9, 0],
      [1, 9, 9, 15],
      [1, 9, 9, 30],
      [1, 9, 9, 45],
      [1, 9, 10, 0],
    ]);
  });

  // Random cron texts against random times around both changes: the times come out strictly
  // increasing, later than now, and each one matches every field on the zone's wall clock.
  it("every time found is later than the one before and matches every field", () => {
    const random = seeded(84);
    const fieldText = (min: number, max: number, names: readonly string[] = []) => {
      const n = () => min + Math.floor(random() * (max - min + 1));
      const value = () => (names.length && random() < 0.3 ? pick(random, names) : String(n()));
      const part = () => {
        const shape = random();
        if (shape < 0.2) return "*";
        if (shape < 0.4) return `*/${1 + Math.floor(random() * 20)}`;
        if (shape < 0.6) {
          const a = n();
          return `${a}-${a + Math.floor(random() * (max - a + 1))}`;
        }
        if (shape < 0.7) return `${n()}/${1 + Math.floor(random() * 10)}`;
        return value();
      };
      return Array.from({ length: 1 + Math.floor(random() * 3) }, part).join(",");
    };
    const starts = [at("2026-03-07 20:00"), at("2026-10-31 20:00"), at("2026-02-27 23:59")];
    for (let round = 0; round < 300; round++) {
      const text = [fieldText(0, 59), fieldText(0, 23), fieldText(1, 31), fieldText(1, 12, ["jan", "mar", "nov", "dec"]), fieldText(0, 7, ["sun", "mon", "fri"])].join(" ");
      const now = pick(random, starts) + Math.floor(random() * 86_400_000);
      const found = cronOccurrences(text, now, 6, ZONE);
      const c = parseCron(text)!;
      let last = now;
      for (const t of found) {
        const shown = wall(t);
        const [weekday = "", date = "", time = ""] = shown.split(" ");
        const [, month, day] = date.split("-").map(Number) as [number, number, number];
        const [hour, minute] = time.split(":").map(Number) as [number, number];
        const dow = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"].indexOf(weekday);
        const domOk = c.dayOfMonth.values.has(day);
        const dowOk = c.dayOfWeek.values.has(dow);
        const dayOk = c.dayOfMonth.restricted && c.dayOfWeek.restricted ? domOk || dowOk : domOk && dowOk;
        const ok = t > last && t % 60_000 === 0 && c.minute.has(minute) && c.hour.has(hour) && c.month.has(month) && dayOk;
        if (!ok) throw new Error(`${text} from ${wall(now)}: ${shown} after ${wall(last)}`);
        last = t;
      }
    }
  });
});

describe("next run times", () => {
  const local = (h: number, m = 0) => new Date(2026, 2, 6, h, m).getTime();
  const hours = (ds: Date[]) => ds.map((d) => `${d.getHours()}:${String(d.getMinutes()).padStart(2, "0")}`);

  it.each([
    ["every hour from 09:00, asked at 10:30", { type: "every", minutes: 60, startAt: new Date(local(9)).toISOString() }, local(10, 30), ["11:00", "12:00", "13:00", "14:00", "15:00"]],
    ["asked on a boundary, the boundary is past", { type: "every", minutes: 60, startAt: new Date(local(9)).toISOString() }, local(11), ["12:00", "13:00", "14:00", "15:00", "16:00"]],
    ["a start still to come is the first", { type: "every", minutes: 30, startAt: new Date(local(18)).toISOString() }, local(10), ["18:00", "18:30", "19:00", "19:30", "20:00"]],
    ["without a start, from now", { type: "every", minutes: 90 }, local(10), ["11:30", "13:00", "14:30", "16:00", "17:30"]],
    ["once, later", { type: "at", at: new Date(local(17)).toISOString() }, local(10), ["17:00"]],
    ["once, already past", { type: "at", at: new Date(local(9)).toISOString() }, local(10), []],
    ["an unreadable time", { type: "at", at: "soon" }, local(10), []],
    ["no period", { type: "every", minutes: 0 }, local(10), []],
    ["a period past the range of dates", { type: "every", minutes: 1e15 }, local(10), []],
    ["rules are the service's", { type: "rrule", rrule: "RRULE:FREQ=DAILY" }, local(10), []],
    ["event triggers have no times", { type: "webhook" }, local(10), []],
  ])("%s", (_what, trigger, now, want) => {
    expect(hours(nextOccurrences(trigger, now))).toEqual(want);
  });

  it.each([
    [{ type: "every", minutes: 1e15 }, true],
    [{ type: "every", minutes: -5 }, true],
    [{ type: "at", at: "soon" }, true],
    [{ type: "every", minutes: 60 }, false],
    [{ type: "at", at: new Date(local(9)).toISOString() }, false],
    [{ type: "cron", cron: "0 9 * * *" }, false],
  ])("%j is unreadable: %s", (trigger, want) => {
    expect(unreadableSchedule(trigger, local(10))).toBe(want);
  });

  it("gives as many as asked", () => {
    expect(nextOccurrences({ type: "cron", cron: "* * * * *" }, local(10), 3)).toHaveLength(3);
    expect(nextOccurrences({ type: "every", minutes: 5 }, local(10), 0)).toEqual([]);
  });
});
