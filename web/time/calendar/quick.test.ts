import { describe, expect, it } from "vitest";
import { findRange, parseFind, previewEnd, readPreview } from "./quick";

describe("the ask bar's find grammar", () => {
  it.each([
    ["find 45 min for review tomorrow", { minutes: 45, title: "Review", range: "tomorrow" }],
    ["Find 1h", { minutes: 60, title: "Focus time", range: "this week" }],
    ["find 1,5 hours to write the report next week", { minutes: 90, title: "Write the report", range: "next week" }],
    ["find 2 hrs deep work THIS WEEK", { minutes: 120, title: "Deep work", range: "this week" }],
    ["find 2m for stretch today", { minutes: 5, title: "Stretch", range: "today" }],
    ["find 20 minutes for tomorrow", { minutes: 20, title: "Focus time", range: "tomorrow" }],
    ["find 30mins for lunch with today's team", { minutes: 30, title: "Lunch with today's team", range: "this week" }],
  ])("%s", (text, want) => {
    expect(parseFind(text, "Focus time")).toEqual(want);
  });

  it.each(["what is on tomorrow", "find me a room", "find 30 apples", "finding 30 min", "find min 30"])("%s goes to the chat", (text) => {
    expect(parseFind(text, "Focus time")).toBeNull();
  });
});

describe("the find ranges", () => {
  // Wednesday 10 March 2027, 14:30 local time; weeks start on Sunday.
  const now = new Date(2027, 2, 10, 14, 30).getTime();
  const at = (d: number, h = 0, m = 0) => new Date(2027, 2, d, h, m).getTime();
  it.each([
    ["today", [now, at(11)]],
    ["tomorrow", [at(11), at(12)]],
    ["this week", [now, at(14, 14, 30)]],
    ["next week", [at(14), at(21)]],
  ] as const)("%s", (range, want) => {
    expect(findRange(range, now, 0)).toEqual(want);
  });

  it("this week on the last day of a week still reaches a day ahead", () => {
    const saturday = new Date(2027, 2, 13, 9).getTime();
    expect(findRange("this week", saturday, 0)).toEqual([saturday, new Date(2027, 2, 14, 9).getTime()]);
    expect(findRange("next week", saturday, 1)).toEqual([new Date(2027, 2, 15).getTime(), new Date(2027, 2, 22).getTime()]);
  });
});

describe("the parse preview", () => {
  const t = (iso: string) => Date.parse(iso);
  it.each([
    [{ kind: "event", title: "Lunch", start: "2027-03-10T12:00:00Z", location: "Cafe" }, { kind: "event", title: "Lunch", start: t("2027-03-10T12:00:00Z"), end: null, durationMin: null, location: "Cafe" }],
    [{ kind: "event", title: "Call" }, { kind: "event", title: "Call", start: null, end: null, durationMin: null, location: null }],
    [{ kind: "todo", title: "Pay rent", dueDate: "2027-03-11" }, { kind: "todo", title: "Pay rent", dueDate: "2027-03-11" }],
    [{ kind: "none", title: "" }, { kind: "todo", title: "typed words", dueDate: null }],
    [null, { kind: "todo", title: "typed words", dueDate: null }],
  ])("%j", (answer, want) => {
    expect(readPreview(answer, " typed words ")).toEqual(want);
  });

  it("an event lasts its end, else its length, else the default", () => {
    const start = t("2027-03-10T12:00:00Z");
    const base = { kind: "event" as const, title: "x", start, location: null };
    expect(previewEnd({ ...base, end: start + 3_600_000, durationMin: null }, 30)).toBe(start + 3_600_000);
    expect(previewEnd({ ...base, end: null, durationMin: 45 }, 30)).toBe(start + 45 * 60_000);
    expect(previewEnd({ ...base, end: start, durationMin: null }, 30)).toBe(start + 30 * 60_000);
    expect(previewEnd({ ...base, start: null, end: null, durationMin: null }, 30)).toBeNull();
  });
});
