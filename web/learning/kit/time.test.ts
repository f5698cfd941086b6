import { describe, expect, it } from "vitest";
import { clockTime, daysUntil, relativeDay } from "./time";

// Times are built in the machine's own zone: in a zone with clock changes (Europe's last Sundays
// of March and October) these days are 23 and 25 hours long.
const local = (y: number, m: number, d: number, h = 0, min = 0) => new Date(y, m - 1, d, h, min);

describe("clockTime", () => {
  it.each([
    [3725, "1:02:05"],
    [125, "2:05"],
    [0, "0:00"],
    [-5, "0:00"],
    [59.9, "0:59"],
    [3600, "1:00:00"],
  ])("%s s reads %s", (s, text) => expect(clockTime(s)).toBe(text));
});

describe("daysUntil", () => {
  it.each([
    [local(2026, 3, 30, 0, 30), local(2026, 3, 28, 23, 30), 2],
    [local(2026, 10, 26, 0, 10), local(2026, 10, 24, 23, 50), 2],
    [local(2026, 3, 28, 12), local(2026, 3, 30, 8), -2],
    [local(2026, 5, 1, 23, 59), local(2026, 5, 1, 0, 1), 0],
    [local(2026, 12, 31, 23), local(2027, 1, 1, 1), -1],
    [null, local(2026, 5, 1), null],
    ["soon", local(2026, 5, 1), null],
  ])("from %s to %s", (date, now, days) => expect(daysUntil(date, now)).toBe(days));
});

describe("relativeDay", () => {
  const t = (key: string, p?: Record<string, string>) => `${key}${p?.time ? " " + p.time : ""}`;
  const now = local(2026, 3, 27, 10).getTime(); // a Friday, two days before a spring clock change
  const iso = (d: Date) => d.toISOString();
  it.each([
    [iso(local(2026, 3, 27, 9, 5)), "today 9:05"],
    [iso(local(2026, 3, 28, 18, 30)), "tomorrow 18:30"],
    [iso(local(2026, 3, 26, 18, 30)), "yesterday"],
    [iso(local(2026, 3, 30, 9)), "Monday"],
    [iso(local(2026, 4, 4, 9)), "Apr 4"],
    ["", ""],
    ["not a time", ""],
  ])("%s reads %s", (when, text) => expect(relativeDay(when, now, "en", t)).toBe(text));
});
