import { describe, expect, it } from "vitest";
import { botMeetingLink, dayPart, splitAttendees } from "./meetings";

describe("the meeting link the bot may join", () => {
  it.each([
    ["https://zoom.us/j/123", true],
    ["https://acme.zoom.us/j/123?pwd=x", true],
    ["https://meet.google.com/abc-defg-hij", true],
    ["https://teams.microsoft.com/l/meetup-join/1", true],
    ["https://teams.live.com/meet/1", true],
    ["https://acme.webex.com/meet/ada", true],
    ["HTTPS://ZOOM.US./j/1", true],
    ["http://zoom.us/j/123", false],
    ["https://zoom.us.example.org/j/1", false],
    ["https://evilzoom.us/j/1", false],
    ["https://ada@zoom.us/j/1", false],
    ["https://ada:pw@meet.google.com/x", false],
    ["https://whereby.com/room", false],
    ["join my zoom please", false],
    ["", false],
  ])("%s → %s", (url, ok) => {
    expect(botMeetingLink(url) !== null).toBe(ok);
  });
});

describe("attendees", () => {
  it("split at white space, commas and semicolons, trimmed and lower-cased", () => {
    expect(splitAttendees(" Ada@Example.com, grace@x.org;bob@y.io\n\tCy@Z.com ;; ")).toEqual(["ada@example.com", "grace@x.org", "bob@y.io", "cy@z.com"]);
    expect(splitAttendees("  ")).toEqual([]);
  });
});

describe("the greeting's part of the day", () => {
  it.each([
    [11, 59, "morning"],
    [12, 0, "afternoon"],
    [17, 59, "afternoon"],
    [18, 0, "evening"],
    [0, 0, "morning"],
  ])("at %i:%i it is %s", (h, m, part) => {
    expect(dayPart(new Date(2026, 11, 17, h, m))).toBe(part);
  });
});
