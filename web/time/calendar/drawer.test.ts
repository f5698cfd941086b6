import { describe, expect, it } from "vitest";
import type { TimeEvent } from "../types";
import { asksScope, formOf, joinLink, joinSoon, repeatOf, repeatRule, savedFields, withStartDate, withStartTime, type Repeat } from "./drawer";

const local = (day: string, time: string) => new Date(`${day}T${time}:00`).toISOString();
const meeting: TimeEvent = {
  id: "evt_1",
  title: "Sync",
  start: local("2027-03-10", "10:00"),
  end: local("2027-03-10", "10:30"),
  calendarId: "cal_a",
  location: "Room 4",
  reminders: [10],
  attendees: [{ email: "me@x.test", self: true }, { email: "sam@x.test" }],
  recurrence: [],
};

describe("repeat presets", () => {
  // 10 March 2027 is a Wednesday.
  it.each([
    ["none", []],
    ["daily", ["RRULE:FREQ=DAILY"]],
    ["weekdays", ["RRULE:FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR"]],
    ["weekly", ["RRULE:FREQ=WEEKLY;BYDAY=WE"]],
    ["monthly", ["RRULE:FREQ=MONTHLY"]],
    ["yearly", ["RRULE:FREQ=YEARLY"]],
    ["custom", ["RRULE:FREQ=WEEKLY;BYDAY=MO"]],
    ["custom", ["RRULE:FREQ=DAILY;COUNT=5"]],
    ["custom", ["RRULE:FREQ=DAILY", "EXDATE:20270311T100000Z"]],
  ])("%s ⇄ %j", (preset, lines) => {
    expect(repeatOf(lines, "2027-03-10")).toBe(preset);
    if (preset !== "custom" && preset !== "none") expect([repeatRule(preset as Repeat, "2027-03-10")]).toEqual(lines);
  });
});

describe("saving the drawer", () => {
  it("a new event sends every field, with a 10-minute reminder and Untitled for no title", () => {
    const form = { ...formOf({ start: meeting.start, end: meeting.end }, "cal_a"), repeat: "weekly" as const };
    expect(savedFields(form, null, "Untitled")).toEqual({
      title: "Untitled",
      calendarId: "cal_a",
      allDay: false,
      start: meeting.start,
      end: meeting.end,
      location: null,
      notes: null,
      reminders: [10],
      recurrence: ["RRULE:FREQ=WEEKLY;BYDAY=WE"],
      attendees: [],
    });
  });

  it("an existing event sends only what changed, the times together", () => {
    const before = formOf(meeting, "cal_x");
    expect(savedFields(before, before, "Untitled")).toEqual({});
    expect(savedFields({ ...before, title: "Sync 2" }, before, "Untitled")).toEqual({ title: "Sync 2" });
    expect(savedFields({ ...before, endTime: "11:00" }, before, "Untitled")).toEqual({ allDay: false, start: meeting.start, end: local("2027-03-10", "11:00") });
    expect(savedFields({ ...before, guests: [] , notifyGuests: false }, before, "Untitled")).toEqual({ attendees: [], notifyGuests: false });
    expect(savedFields({ ...before, addVideo: true }, before, "Untitled")).toEqual({ addVideo: true });
  });

  it("a changed repeat is not sent for one occurrence; a custom rule goes back unchanged", () => {
    const custom = { ...meeting, recurrence: ["RRULE:FREQ=DAILY;COUNT=5"] };
    const before = formOf(custom, "cal_x");
    expect(savedFields({ ...before, repeat: "daily" }, before, "Untitled", true)).toEqual({});
    expect(savedFields({ ...before, title: "x" }, before, "Untitled")).toEqual({ title: "x" });
  });

  it("fixes ends before their starts", () => {
    const timedForm = { ...formOf(meeting, "cal_a"), endTime: "09:00" };
    expect(savedFields(timedForm, null, "U")).toMatchObject({ start: meeting.start, end: local("2027-03-10", "10:30") });
    const allDayForm = { ...formOf({ allDay: true, startDate: "2027-03-10", endDate: "2027-03-11" }, "cal_a"), endDate: "2027-03-08" };
    expect(savedFields(allDayForm, null, "U")).toMatchObject({ allDay: true, startDate: "2027-03-10", endDate: "2027-03-11" });
  });

  it("a new start carries the end along", () => {
    const f = formOf(meeting, "cal_a");
    expect(withStartTime(f, "23:50")).toMatchObject({ startTime: "23:50", endDate: "2027-03-11", endTime: "00:20" });
    expect(withStartDate(f, "2027-03-12")).toMatchObject({ startDate: "2027-03-12", endDate: "2027-03-12" });
    const long = { ...formOf({ allDay: true, startDate: "2027-03-10", endDate: "2027-03-14" }, "c") };
    expect(withStartDate(long, "2027-03-11").endDate).toBe("2027-03-13");
    // An end left before the new start is carried along, keeping the length.
    expect(withStartDate(long, "2027-03-20").endDate).toBe("2027-03-23");
  });
});

describe("the scope question", () => {
  it.each([
    [meeting, false],
    [{ ...meeting, recurrence: ["RRULE:FREQ=DAILY"] }, true],
    [{ ...meeting, id: "evt_1~2027-03-10T10:00:00.000Z", recurringEventId: "evt_1", recurrence: [] }, true],
  ])("%#", (e, asks) => {
    expect(asksScope(e)).toBe(asks);
  });
});

describe("joining a meeting", () => {
  it.each([
    ["https://zoom.us/j/1", true],
    ["https://us02web.zoom.us/j/1", true],
    ["https://meet.google.com/abc-defg-hij", true],
    ["https://TEAMS.microsoft.com/l/meetup", true],
    ["http://zoom.us/j/1", false],
    ["https://zoom.us.evil.test/j/1", false],
    ["https://evilzoom.us/j/1", false],
    ["https://evil.test/?u=https://zoom.us/", false],
    ["https://zoom.us@evil.test/", false],
    ["https://user:pw@zoom.us/j/1", false],
    ["javascript:alert(1)//zoom.us", false],
    ["", false],
  ])("%s", (url, ok) => {
    expect(joinLink(url) !== null).toBe(ok);
  });

  it("is the main action from 5 minutes before the start until the end", () => {
    const start = 1_000_000_000;
    const end = start + 1_800_000;
    expect([start - 300_001, start - 300_000, start, end - 1, end].map((now) => joinSoon(now, start, end))).toEqual([false, true, true, true, false]);
  });
});
