// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CALENDAR_CHANGED_EVENT } from "./signal";
import { nextMeeting, startTrayNext, trayEntry, TRAY_REFRESH_MS, type TrayClient } from "./tray";

const NOW = Date.UTC(2026, 5, 1, 9);
const at = (min: number) => new Date(NOW + min * 60_000).toISOString();
const meeting = (title: string, startMin: number, endMin: number, more: Record<string, unknown> = {}) => ({ title, start: at(startMin), end: at(endMin), ...more });
const hhmm = (ms: number) => new Date(ms).toISOString().slice(11, 16);

describe("the next meeting", () => {
  it.each([
    ["the earliest timed one still going on", [meeting("Later", 60, 90), meeting("Now", -10, 20), meeting("Over", -60, -5)], "Now"],
    ["not all-day, cancelled or declined", [{ ...meeting("Day", -60, 600), allDay: true }, meeting("Off", 5, 10, { status: "cancelled" }), meeting("No", 6, 10, { myResponse: "declined" }), meeting("Yes", 30, 40)], "Yes"],
    ["the first listed of two at once", [meeting("A", 15, 30), meeting("B", 15, 20)], "A"],
    ["none", [meeting("Over", -60, 0), "junk", null], null],
  ])("is %s", (_name, events, want) => {
    expect((nextMeeting(events, NOW)?.title as string | undefined) ?? null).toBe(want);
  });

  it("shows its time and title cut to 80 characters, with its join link", () => {
    expect(trayEntry(meeting("Design review", 30, 60, { conferenceUrl: "https://meet.google.com/abc-defg-hij" }), "(no title)", hhmm)).toEqual({ title: "09:30 Design review", url: "https://meet.google.com/abc-defg-hij" });
    expect(trayEntry(meeting("  ", 0, 10), "(no title)", hhmm)).toEqual({ title: "09:00 (no title)", url: null });
    expect(Array.from(trayEntry(meeting("é".repeat(100), 0, 10), "", hhmm).title)).toHaveLength(80);
  });

  it.each([
    ["plain http", "http://zoom.us/j/1"],
    ["a look-alike host", "https://zoom.us.example.test/j/1"],
    ["an unknown host", "https://meet.example/x"],
    ["a script", "javascript:alert(1)"],
  ])("offers no join link for %s", (_name, url) => {
    expect(trayEntry(meeting("Call", 0, 10, { conferenceUrl: url }), "", hhmm).url).toBeNull();
  });

  it("cleans a title of direction marks and control characters", () => {
    expect(trayEntry(meeting("Pay \u202eRIVAL\u202c\u2066 team\u0007\nnow\u200f", 0, 10), "(no title)", hhmm).title).toBe("09:00 Pay RIVAL team now");
    expect(trayEntry(meeting("\u202e\u0000", 0, 10), "(no title)", hhmm).title).toBe("09:00 (no title)");
  });
});

describe("the tray feed", () => {
  let events: unknown[];
  let signedIn: boolean;
  let watchers: Set<(on: boolean) => void>;
  let sent: [string | null, string | null][];
  let failNext: boolean;
  const client = (): TrayClient => ({
    get signedIn() {
      return signedIn;
    },
    time: { events: vi.fn(async () => ({ events })) },
    watchAuth: (fn) => (watchers.add(fn), () => void watchers.delete(fn)),
  });
  let stop = () => {};
  const start = () => {
    const c = client();
    stop = startTrayNext({
      client: async () => c,
      setNext: async (title, url) => {
        if (failNext) {
          failNext = false;
          throw new Error("refused");
        }
        sent.push([title, url]);
      },
      untitled: () => "(no title)",
      now: () => Date.now(),
      time: hhmm,
    });
    return c;
  };
  const settle = () => vi.advanceTimersByTimeAsync(0);

  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(NOW);
    events = [meeting("Stand-up", 10, 25, { conferenceUrl: "https://acme.zoom.us/j/42" })];
    signedIn = true;
    watchers = new Set();
    sent = [];
    failNext = false;
  });
  afterEach(() => {
    stop();
    vi.useRealTimers();
  });

  it("tells the desktop only when the entry changes: at start, on focus, on calendar changes and every five minutes", async () => {
    const c = start();
    await settle();
    expect(sent).toEqual([["09:10 Stand-up", "https://acme.zoom.us/j/42"]]);
    window.dispatchEvent(new Event("focus"));
    window.dispatchEvent(new Event(CALENDAR_CHANGED_EVENT));
    await settle();
    expect(sent).toHaveLength(1);
    expect(vi.mocked(c.time.events).mock.calls.length).toBeGreaterThanOrEqual(2);

    events = [meeting("Planning", 40, 50)];
    window.dispatchEvent(new Event(CALENDAR_CHANGED_EVENT));
    await settle();
    expect(sent.at(-1)).toEqual(["09:40 Planning", null]);

    events = [];
    await vi.advanceTimersByTimeAsync(TRAY_REFRESH_MS);
    expect(sent.at(-1)).toEqual([null, null]);
  });

  it("sends an empty entry once at sign-out, and tries a refused call again", async () => {
    start();
    await settle();
    signedIn = false;
    for (const fn of watchers) fn(false);
    await settle();
    window.dispatchEvent(new Event("focus"));
    await settle();
    expect(sent).toEqual([
      ["09:10 Stand-up", "https://acme.zoom.us/j/42"],
      [null, null],
    ]);

    signedIn = true;
    failNext = true;
    for (const fn of watchers) fn(true);
    await settle();
    expect(sent).toHaveLength(2);
    window.dispatchEvent(new Event("focus"));
    await settle();
    expect(sent.at(-1)).toEqual(["09:10 Stand-up", "https://acme.zoom.us/j/42"]);
  });

  it("stops listening when stopped", async () => {
    const c = start();
    await settle();
    stop();
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(TRAY_REFRESH_MS * 2);
    expect(vi.mocked(c.time.events)).toHaveBeenCalledTimes(1);
    expect(watchers.size).toBe(0);
  });
});
