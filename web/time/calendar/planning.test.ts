// The local service's free-time search and day plans, which the calendar's suggestions come from.
import { describe, expect, it } from "vitest";
import { busyTimes, freeSlots, planBlocks } from "../../../tests/fakes/service/src/time/planning";

// Wednesday 10 March 2027, local time.
const at = (d: number, h: number, m = 0) => new Date(2027, 2, d, h, m).getTime();
const work = { workStart: "09:00", workEnd: "17:00", workDays: [1, 2, 3, 4, 5] };
const hhmm = (ms: number) => `${new Date(ms).getDate()} ${String(new Date(ms).getHours()).padStart(2, "0")}:${String(new Date(ms).getMinutes()).padStart(2, "0")}`;

describe("free slots", () => {
  const busy = busyTimes([
    { start: new Date(at(10, 9)).toISOString(), end: new Date(at(10, 10, 10)).toISOString() },
    { start: new Date(at(10, 11)).toISOString(), end: new Date(at(10, 16, 30)).toISOString() },
    { start: new Date(at(10, 10, 30)).toISOString(), end: new Date(at(10, 11)).toISOString(), myResponse: "declined" },
    { allDay: true, startDate: "2027-03-10", endDate: "2027-03-11" },
  ]);

  it.each([
    // From 08:00: work starts at 9, busy to 10:10 (next quarter 10:15), 45 min fits 10:15; then the day is full until 16:30, too short; Thursday 09:00.
    ["around events and past the end of the day", at(10, 8), at(12, 0), 45, 3, ["10 10:15", "11 09:00", "11 09:45"]],
    ["declined and all-day events leave time free", at(10, 10, 15), at(10, 11), 30, 3, ["10 10:15"]],
    // Friday 16:30: an hour no longer fits, and the weekend is off.
    ["weekends are skipped", at(12, 16, 30), at(16, 0), 60, 2, ["15 09:00", "15 10:00"]],
    ["nothing fits", at(10, 11), at(10, 17), 60, 3, []],
  ])("%s", (_what, from, to, minutes, count, want) => {
    expect(freeSlots(busy, from, to, minutes, count, work).map((s) => hhmm(s.start))).toEqual(want);
  });

  it("never gives slots that overlap busy time or one another", () => {
    const slots = freeSlots(busy, at(10, 0), at(17, 0), 50, 10, work);
    expect(slots).toHaveLength(10);
    for (const s of slots) {
      expect(s.end - s.start).toBe(50 * 60_000);
      expect(busy.some(([a, b]) => a < s.end && s.start < b)).toBe(false);
    }
    for (let i = 1; i < slots.length; i++) expect(slots[i]!.start).toBeGreaterThanOrEqual(slots[i - 1]!.end);
  });
});

describe("a day's plan", () => {
  it("gives the important to-dos an hour first, the rest half an hour, leaving out what does not fit", () => {
    const todos = [
      { id: "a", title: "Email", sortKey: "a" },
      { id: "b", title: "Budget", priority: 2, sortKey: "b" },
      { id: "c", title: "Done", doneAt: "2027-03-10T08:00:00Z" },
      { id: "d", title: "Has time", scheduledEventId: "e1" },
      { id: "e", title: "Mine later", sortKey: "c" },
    ];
    const busy: [number, number][] = [[at(10, 10), at(10, 16, 15)]];
    const blocks = planBlocks(todos, busy, "2027-03-10", at(10, 8), work);
    expect(blocks.map((b) => [b.todoId, hhmm(Date.parse(String(b.start))), hhmm(Date.parse(String(b.end)))])).toEqual([
      ["b", "10 09:00", "10 10:00"],
      ["a", "10 16:15", "10 16:45"],
    ]);
  });
});
