import { describe, expect, it } from "vitest";
import { AutomationInputSchema, AutomationTriggerSchema, isScheduleTrigger, isTriggerSupported } from "./automations";

const ok = (trigger: unknown) => AutomationTriggerSchema.safeParse(trigger).success;

describe("automation triggers", () => {
  it.each([
    [{ type: "at", at: "2026-05-01T09:00:00-04:00" }, true],
    [{ type: "at", at: "2026-05-01T09:00:00" }, false], // needs an offset
    [{ type: "every", minutes: 44_640 }, true],
    [{ type: "every", minutes: 0 }, false],
    [{ type: "every", minutes: 1.5 }, false],
    [{ type: "cron", cron: "30 9 * * 1-5", tz: "Europe/Lisbon", activeHours: { start: "08:00", end: "18:00" } }, true],
    [{ type: "cron", cron: "*/0 * * * *" }, false],
    [{ type: "cron", cron: "0 9 * * *", tz: "Nowhere/City" }, false],
    [{ type: "cron", cron: "0 9 * * *", activeHours: { start: "8:00", end: "18:00" } }, false],
    [{ type: "rrule", rrule: "FREQ=WEEKLY;BYDAY=MO", dtstart: "2026-01-05T09:00:00Z" }, true],
    [{ type: "rrule", rrule: "FREQ=WEEKLY;COUNT=3;UNTIL=20260101" }, false],
    [{ type: "calendar_relative", offsetMin: -10_080 }, true],
    [{ type: "calendar_relative", offsetMin: 10_081 }, false],
    [{ type: "calendar_change", on: [] }, false],
    [{ type: "calendar_change", on: ["invited"], filter: { minAttendees: 501 } }, false],
    [{ type: "email", from: "a@example.com" }, true],
    [{ type: "todo", on: "overdue" }, true],
    [{ type: "web_change", url: "https://example.com/p", everyMin: 4 }, false],
    [{ type: "web_change", url: "javascript:alert(1)" }, false],
    [{ type: "webhook" }, true],
    [{ type: "connection_event", connection: "github", event: "push", filter: { repo: "a/b" } }, true],
    [{ type: "location", place: { name: "Home", lat: 45.5, lng: -73.6, radiusM: 40 }, on: "arrive" }, false],
    [{ type: "device", on: "idle" }, true],
    [{ type: "smart", condition: "ok" }, false],
    [{ type: "smart", condition: "the price of eggs doubles", source: { kind: "search", query: "egg prices" } }, true],
    [{ type: "sometime" }, false],
  ])("%j valid: %s", (trigger, expected) => {
    expect(ok(trigger)).toBe(expected);
  });

  it("fills the documented defaults", () => {
    expect(AutomationTriggerSchema.parse({ type: "web_change", url: "https://example.com" })).toMatchObject({ everyMin: 60 });
    expect(AutomationTriggerSchema.parse({ type: "calendar_relative", offsetMin: 5 })).toMatchObject({ anchor: "start" });
    expect(AutomationTriggerSchema.parse({ type: "location", place: { name: "Gym", lat: 0, lng: 0 }, on: "leave" })).toMatchObject({ place: { radiusM: 150 } });
  });

  it("sorts schedule triggers from event triggers", () => {
    expect(["at", "every", "cron", "rrule", "email", "webhook"].map(isScheduleTrigger)).toEqual([true, true, true, true, false, false]);
    expect(isTriggerSupported("smart")).toBe(true);
  });
});

describe("automation input", () => {
  const base = { name: "Morning brief", trigger: { type: "cron", cron: "0 8 * * *" } };

  it.each([
    [{ kind: "reminder", action: { text: "Stretch" } }, true],
    [{ kind: "reminder", action: { prompt: "Stretch" } }, false],
    [{ kind: "agent", action: { prompt: "Summarise my inbox" } }, true],
    [{ kind: "agent", action: { prompt: "   " } }, false],
    [{ kind: "run_spec", action: { runSpec: { goal: "Research", members: [{ goal: "a" }] } } }, true],
    [{ kind: "run_spec", action: {} }, false],
    [{ kind: "agent", action: { prompt: "x" }, color: "#12abEF", maxRuns: 100_000 }, true],
    [{ kind: "agent", action: { prompt: "x" }, color: "red" }, false],
    [{ kind: "agent", action: { prompt: "x" }, cooldownMin: 10_081 }, false],
    [{ kind: "agent", action: { prompt: "x", skills: Array(21).fill("s") } }, false],
  ])("%j valid: %s", (patch, expected) => {
    expect(AutomationInputSchema.safeParse({ ...base, ...patch }).success).toBe(expected);
  });

  it("defaults delivery to the app and silent runs to fine", () => {
    const a = AutomationInputSchema.parse({ ...base, kind: "agent", action: { prompt: "x" } });
    expect(a.action).toMatchObject({ deliver: "app", silentOk: true });
  });
});
