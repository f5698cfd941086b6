import { describe, expect, it } from "vitest";
import type { TimeEvent } from "../types";
import { addMonths, agendaRows, drawnRows, grownLength, monthCells, monthDays, movedByDays, rowOffsets, stepView, AGENDA_MAX_DAYS } from "./views";

const at = (day: string, h: number, m = 0) => new Date(`${day}T${String(h).padStart(2, "0")}:${String(m).padStart(2, "0")}:00`).toISOString();
const timed = (id: string, day: string, h: number): TimeEvent => ({ id, title: id, start: at(day, h), end: at(day, h + 1) });
const allDay = (id: string, startDate: string, endDate: string): TimeEvent => ({ id, title: id, allDay: true, startDate, endDate });

describe("the month view", () => {
  it("shows six weeks from the week start on or before the 1st", () => {
    const days = monthDays("2027-03-20", 1);
    expect([days.length, days[0], days.at(-1)]).toEqual([42, "2027-03-01", "2027-04-11"]);
    expect(monthDays("2027-03-20", 0)[0]).toBe("2027-02-28");
  });

  it("draws at most the limit a day and counts the rest, all-day rows crossing the day included", () => {
    const days = monthDays("2027-03-10", 0);
    const events = [allDay("trip", "2027-03-09", "2027-03-12"), timed("a", "2027-03-10", 9), timed("b", "2027-03-10", 11), timed("c", "2027-03-10", 14), timed("d", "2027-03-11", 9)];
    for (const max of [2, 3]) {
      const cells = monthCells(events, days, max);
      for (const [day, total] of [["2027-03-10", 4], ["2027-03-11", 2], ["2027-03-09", 1], ["2027-03-12", 0]] as const) {
        const cell = cells.get(day)!;
        expect(cell.shown.length + cell.more, `${day} at most ${max}`).toBe(total);
        expect(cell.shown.length).toBeLessThanOrEqual(max);
        // With more than fits, one slot is given up for the "+N more" line.
        expect(cell.more === 0 ? total <= max : cell.shown.length === max - 1).toBe(true);
      }
    }
    expect(monthCells(events, days, 3).get("2027-03-10")!.shown.map((e) => e.id)).toEqual(["trip", "a"]);
  });

  it("moves an event by whole days, all-day ones keeping their dates", () => {
    expect(movedByDays(allDay("x", "2027-03-08", "2027-03-11"), 2)).toEqual({ allDay: true, startDate: "2027-03-10", endDate: "2027-03-13" });
    expect(movedByDays(timed("y", "2027-03-08", 9), -1)).toEqual({ start: at("2027-03-07", 9), end: at("2027-03-07", 10) });
  });

  it.each([
    ["2027-01-31", 1, "2027-02-28"],
    ["2028-01-31", 1, "2028-02-29"],
    ["2027-03-31", -1, "2027-02-28"],
    ["2027-12-15", 1, "2028-01-15"],
  ])("a month from %s by %i is %s", (day, n, want) => {
    expect(addMonths(day, n)).toBe(want);
  });

  it("steps each view by its own length", () => {
    expect(["day", "3day", "week", "month", "agenda"].map((v) => stepView(v as never, "2027-03-31", 1))).toEqual(["2027-04-01", "2027-04-03", "2027-04-07", "2027-04-30", "2027-04-14"]);
  });
});

describe("the agenda", () => {
  const days = Array.from({ length: 5 }, (_, i) => `2027-03-${String(8 + i).padStart(2, "0")}`);

  it("gives rows to days with items and to today, all-day items first", () => {
    const rows = agendaRows([timed("late", "2027-03-10", 15), allDay("off", "2027-03-10", "2027-03-11"), timed("early", "2027-03-12", 8)], days, "2027-03-09");
    expect(rows.map((r) => (r.kind === "event" ? r.event.id : r.kind === "day" ? r.day : r.kind))).toEqual(["2027-03-09", "empty", "2027-03-10", "off", "late", "2027-03-12", "early"]);
    expect(rowOffsets(rows).height).toBe(3 * 40 + 44 + 3 * 60);
  });

  it("draws from 6 rows above the visible top to 400 px below the bottom", () => {
    const tops = Array.from({ length: 100 }, (_, i) => i * 50);
    expect(drawnRows(tops, 0, 500)).toEqual([0, 18]);
    // Top row 20 (1000 px); the limit is 1000 + 500 + 400 = 1900 px, below row 38.
    expect(drawnRows(tops, 1_010, 500)).toEqual([14, 39]);
    expect(drawnRows(tops, 10_000, 500)).toEqual([93, 100]);
    expect(drawnRows([], 0, 500)).toEqual([0, 0]);
  });

  it("grows by 30 days near its end, up to 180", () => {
    expect(grownLength(30, 0, 800, 2_000)).toBe(30);
    expect(grownLength(30, 700, 800, 2_000)).toBe(60);
    let length = 30;
    for (let i = 0; i < 10; i++) length = grownLength(length, 1_000, 800, 1_500);
    expect(length).toBe(AGENDA_MAX_DAYS);
  });
});
