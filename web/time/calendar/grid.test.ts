import { describe, expect, it } from "vitest";
import type { TimeEvent } from "../types";
import { dayKey as dayKeyOf } from "../tasks/days";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "rolldown";
import { afterAll, beforeAll } from "vitest";
import { besideView, boxAcross, boxDown, conflicts, draftSpan, dropStart, laneRows, layoutColumns, movedStart, occurrenceEvent, resizedEnd, segmentsByDay, viewDays, MIN_EVENT_MIN } from "./grid";

/** A small seeded generator, so a failing case can be run again. */
function random(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1_664_525 + 1_013_904_223) >>> 0;
    return s / 2 ** 32;
  };
}

interface Box {
  id: string;
  start: number;
  end: number;
}
const layout = (boxes: Box[]) =>
  layoutColumns(
    boxes,
    (b) => b.start,
    (b) => b.end,
    (b) => b.id,
  );
const overlap = (a: Box, b: Box) => {
  const ae = Math.max(a.end, a.start + MIN_EVENT_MIN);
  const be = Math.max(b.end, b.start + MIN_EVENT_MIN);
  return a.start < be && b.start < ae;
};

describe("the column layout", () => {
  it("holds its rules over random days", () => {
    for (let seed = 1; seed <= 300; seed++) {
      const r = random(seed);
      const n = 1 + Math.floor(r() * 30);
      const boxes: Box[] = Array.from({ length: n }, (_, i) => {
        const start = Math.floor(r() * 1_380);
        // Some zero-length ones and some shorter than the floor.
        return { id: `e${i}`, start, end: start + Math.floor(r() * (r() < 0.2 ? 10 : 240)) };
      });
      const placed = layout(boxes);
      expect(placed).toHaveLength(n);
      for (const p of placed) {
        expect(p.col + p.span).toBeLessThanOrEqual(p.cols);
        expect(p.span).toBeGreaterThanOrEqual(1);
        for (const q of placed) {
          if (p === q || !overlap(p.item, q.item)) continue;
          // No two overlapping boxes share a column, and no box's span covers another's column.
          expect(p.col).not.toBe(q.col);
          expect(q.col >= p.col && q.col < p.col + p.span).toBe(false);
        }
      }
      // The same answer whatever order the events came in.
      expect(layout([...boxes].reverse())).toEqual(placed);
    }
  });

  it("every box is at least 15 minutes tall", () => {
    for (const [start, end] of [
      [600, 600],
      [600, 605],
      [600, 700],
    ] as const)
      expect(boxDown(start, end, 48).height).toBeGreaterThanOrEqual((MIN_EVENT_MIN * 48) / 60 - 2);
  });

  it("spans only over the free columns next to a box, never past one holding an overlap", () => {
    // a: 9-12 col 0; b: 9-10 col 1; c: 9-9:30 col 2; d: 10-11 goes in col 1 after b.
    const placed = Object.fromEntries(
      layout([
        { id: "a", start: 540, end: 720 },
        { id: "b", start: 540, end: 600 },
        { id: "c", start: 540, end: 570 },
        { id: "d", start: 600, end: 660 },
        { id: "e", start: 660, end: 690 },
      ]).map((p) => [p.item.id, p]),
    );
    expect(placed.a).toMatchObject({ col: 0, cols: 3, span: 1 });
    expect(placed.d).toMatchObject({ col: 1, span: 2 });
    // e (11:00) sits in column 1 after d; column 2 is free, so it spans it.
    expect(placed.e).toMatchObject({ col: 1, span: 2 });
    // a box with an overlapping one right after it keeps to its column.
    expect(placed.b).toMatchObject({ col: 1, span: 1 });
  });

  it("widens a box with columns to its right, but not over the whole row", () => {
    expect(boxAcross(0, 3, 1)).toEqual({ left: 0, width: 1.7 / 3 });
    expect(boxAcross(2, 3, 1)).toEqual({ left: 2 / 3, width: 1 / 3 });
    expect(boxAcross(0, 1, 1)).toEqual({ left: 0, width: 1 });
  });
});

describe("what sits beside the view", () => {
  // Page widths: a 1,100 and a 1,280 px window with the chat list (328 px of rail and list) and without it.
  it.each([
    ["week", 772, true, { panel: false, side: false }],
    ["week", 952, true, { panel: false, side: false }],
    ["week", 1220, true, { panel: true, side: false }],
    ["week", 1220, false, { panel: true, side: true }],
    ["week", 1600, true, { panel: true, side: true }],
    ["day", 772, true, { panel: true, side: false }],
    ["day", 952, true, { panel: true, side: true }],
    ["month", 952, false, { panel: false, side: true }],
  ] as const)("%s at %d px, panel open %s", (view, px, open, expected) => {
    expect(besideView(view, px, open)).toEqual(expected);
  });
});

describe("days and segments", () => {
  const ev = (id: string, start: string, end: string, more: Partial<TimeEvent> = {}): TimeEvent => ({ id, start: new Date(start).toISOString(), end: new Date(end).toISOString(), ...more });

  it("a week starts on the set weekday", () => {
    // 2026-12-16 is a Wednesday.
    expect(viewDays("week", "2026-12-16", 1)[0]).toBe("2026-12-14");
    expect(viewDays("week", "2026-12-16", 0)[0]).toBe("2026-12-13");
    expect(viewDays("week", "2026-12-16", 6)[0]).toBe("2026-12-12");
    expect(viewDays("3day", "2026-12-31", 1)).toEqual(["2026-12-31", "2027-01-01", "2027-01-02"]);
  });

  it("an event crossing midnight shows in both days, flagged", () => {
    const by = segmentsByDay([ev("late", "2026-12-16T22:00", "2026-12-17T01:30")], ["2026-12-16", "2026-12-17", "2026-12-18"]);
    expect(by.get("2026-12-16")).toMatchObject([{ start: 1_320, end: 1_440, before: false, after: true }]);
    expect(by.get("2026-12-17")).toMatchObject([{ start: 0, end: 90, before: true, after: false }]);
    expect(by.get("2026-12-18")).toEqual([]);
  });

  it("marks overlaps of a day, leaving declined ones out", () => {
    const day = "2026-12-16";
    const by = segmentsByDay(
      [
        ev("a", `${day}T09:00`, `${day}T10:00`),
        ev("b", `${day}T09:30`, `${day}T09:45`),
        ev("c", `${day}T10:00`, `${day}T11:00`),
        ev("d", `${day}T10:30`, `${day}T11:30`, { myResponse: "declined" }),
        ev("e", `${day}T08:00`, `${day}T12:00`, { allDay: false }),
      ],
      [day],
    );
    expect([...conflicts(by.get(day)!)].sort()).toEqual(["a", "b", "c", "e"]);
    const alone = segmentsByDay([ev("a", `${day}T09:00`, `${day}T10:00`), ev("c", `${day}T10:00`, `${day}T11:00`)], [day]);
    expect(conflicts(alone.get(day)!).size).toBe(0);
  });

  it("an all-day event from Monday to Wednesday fills three cells; rows are reused", () => {
    const days = viewDays("week", "2026-12-14", 1);
    const rows = laneRows(
      [
        { id: "trip", allDay: true, startDate: "2026-12-14", endDate: "2026-12-17" },
        { id: "one", allDay: true, startDate: "2026-12-15", endDate: "2026-12-16" },
        { id: "late", allDay: true, startDate: "2026-12-17" },
        ev("long", "2026-12-19T08:00", "2026-12-21T08:00"),
        ev("short", "2026-12-19T08:00", "2026-12-19T09:00"),
      ],
      days,
    );
    const by = Object.fromEntries(rows.map((r) => [r.event.id, r]));
    expect(by.trip).toMatchObject({ first: 0, last: 2, row: 0 });
    expect(by.one).toMatchObject({ first: 1, last: 1, row: 1 });
    expect(by.late).toMatchObject({ first: 3, last: 3, row: 0 });
    expect(by.long).toMatchObject({ first: 5, last: 6, row: 0, after: true });
    expect(by.short).toBeUndefined();
  });
});

describe("pressing and dragging", () => {
  it.each([
    ["a tap makes the default length at the pressed quarter", 607, 609, [600, 630]],
    ["a 10-minute drag makes the same", 602, 612, [600, 630]],
    ["a drag upward spans both snapped times", 700, 602, [600, 705]],
    ["a tap late in the day is kept inside it", 1_435, 1_436, [1_410, 1_440]],
  ] as const)("%s", (_what, pressed, released, want) => {
    expect(draftSpan(pressed, released, 30)).toEqual(want);
  });

  it("moves and resizes snapped and inside the day; a to-do drop lands 15 minutes earlier", () => {
    expect(movedStart(607, 60)).toBe(600);
    expect(movedStart(1_420, 60)).toBe(1_380);
    expect(movedStart(-40, 60)).toBe(0);
    expect(resizedEnd(600, 601)).toBe(615);
    expect(resizedEnd(600, 2_000)).toBe(1_440);
    expect(dropStart(620)).toBe(600);
    expect(dropStart(5)).toBe(0);
    expect(dropStart(1_439)).toBe(1_410);
  });
});

describe("automations' runs", () => {
  it("are drawn for at least 15 minutes and never counted as overlaps", () => {
    const run = occurrenceEvent({ automationId: "aut_1", at: "2026-12-16T09:00:00.000Z", name: "Brief" })!;
    expect(Date.parse(run.end!) - Date.parse(run.start!)).toBe(15 * 60_000);
    expect(run).toMatchObject({ editable: false, occurrenceOf: "aut_1", title: "Brief" });
    const meeting: TimeEvent = { id: "m", start: run.start, end: new Date(Date.parse(run.start!) + 3_600_000).toISOString() };
    const segs = segmentsByDay([run, meeting], [dayKeyOf(Date.parse(run.start!))]);
    expect(conflicts([...segs.values()][0]!).size).toBe(0);
  });
});

describe("days the clocks change", () => {
  // A worker's time zone is fixed when it starts: the grid's arithmetic runs, bundled, in a
  // process of its own per zone.
  let dir = "";
  let script = "";
  beforeAll(async () => {
    dir = mkdtempSync(join(tmpdir(), "quarn-dst-"));
    const driver = join(dir, "driver.ts");
    writeFileSync(
      driver,
      `import { minutesIn, nudged, segmentsByDay, stretched } from ${JSON.stringify(fileURLToPath(new URL("./grid.ts", import.meta.url)))};
const day = process.argv[2];
const [y, m, d] = day.split("-").map(Number);
const wall = (ms) => { const t = new Date(ms); return String(t.getHours()).padStart(2, "0") + ":" + String(t.getMinutes()).padStart(2, "0"); };
const ten = new Date(y, m - 1, d, 10).getTime();
const eleven = new Date(y, m - 1, d, 11).getTime();
const midnight = new Date(y, m - 1, d).getTime();
const next = new Date(y, m - 1, d + 1).getTime();
const seg = (s, e) => { const [x] = segmentsByDay([{ id: "e", start: new Date(s).toISOString(), end: new Date(e).toISOString() }], [day]).get(day); return [x.start, x.end]; };
console.log(JSON.stringify({
  hours: (next - midnight) / 3_600_000,
  at: minutesIn(day, ten),
  box: seg(ten, eleven),
  morning: seg(midnight, new Date(y, m - 1, d, 12).getTime()),
  down: nudged(ten, eleven, 15).map(wall),
  up: nudged(ten, eleven, -15).map(wall),
  longer: wall(stretched(ten, eleven, 15)),
}));
`,
    );
    script = join(dir, "driver.mjs");
    await build({ input: driver, output: { file: script, format: "esm" }, logLevel: "silent" });
  });
  afterAll(() => rmSync(dir, { recursive: true, force: true }));

  // Zones either side of UTC, on the day the clocks go forward and the day they go back.
  it.each([
    ["Europe/Berlin", "spring", "2026-03-29", 23],
    ["Europe/Berlin", "autumn", "2026-10-25", 25],
    ["America/New_York", "spring", "2026-03-08", 23],
    ["America/New_York", "autumn", "2026-11-01", 25],
  ])("%s in %s (%s): a 10:00 event sits at the 10 AM line and Alt+Up/Down move it by 15 minutes of the clock", (tz, _season, day, hours) => {
    const out = JSON.parse(execFileSync(process.execPath, [script, day], { env: { ...process.env, TZ: tz }, encoding: "utf8" }));
    expect(out).toEqual({ hours, at: 600, box: [600, 660], morning: [0, 720], down: ["10:15", "11:15"], up: ["09:45", "10:45"], longer: "11:15" });
  });
});
