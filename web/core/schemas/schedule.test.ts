import { describe, expect, it } from "vitest";
import { seeded } from "../../test/random";
import {
  describeTrigger,
  isValidCron,
  isValidRrule,
  SCHEDULE_STEP_LIMIT,
  StepLimitError,
  StepMeter,
} from "./schedule";

describe("isValidCron", () => {
  it.each([
    ["*/15 * * * *", true],
    ["30 9 * * 1-5", true],
    ["0 0 1 jan *", true],
    ["0 9 * JAN-MAR mon-fri", true],
    ["0,30 8-18/2 * * 0,6", true],
    ["5/10 * * * *", true],
    ["0 9 31 12 7", true],
    ["  0   9 * *   *  ", true],
    ["0 9 * *", false], // four fields
    ["0 9 * * * *", false], // six fields
    ["60 * * * *", false],
    ["* 24 * * *", false],
    ["* * 0 * *", false],
    ["* * * 13 *", false],
    ["* * * * 8", false],
    ["*/0 * * * *", false], // step of zero
    ["0-59/0 * * * *", false],
    ["5-1 * * * *", false], // b < a
    ["0-99999999 * * * *", false], // huge range
    ["* * * * fri-mon", false],
    ["1,,2 * * * *", false],
    ["1-2-3 * * * *", false],
    ["*/5/2 * * * *", false],
    ["? * * * *", false],
    ["@daily", false],
    [`${"1,".repeat(45)}12 * * * *`, true], // 100 characters
    [`${"1,".repeat(46)}1 * * * *`, false], // 101 characters
    ["", false],
  ])("%s → %s", (text, expected) => {
    expect(isValidCron(text)).toBe(expected);
  });

  it("refuses what is not text", () => {
    expect(isValidCron(42)).toBe(false);
    expect(isValidCron(null)).toBe(false);
  });
});

describe("isValidRrule", () => {
  it.each([
    ["FREQ=DAILY", true],
    ["RRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR;INTERVAL=2", true],
    ["FREQ=MONTHLY;BYDAY=-1FR", true],
    ["FREQ=MONTHLY;BYDAY=+2TU;COUNT=10", true],
    ["FREQ=YEARLY;BYMONTH=1,12;BYMONTHDAY=-31,1", true],
    ["FREQ=DAILY;UNTIL=20261231T235959Z", true],
    ["FREQ=DAILY;UNTIL=20261231", true],
    ["FREQ=HOURLY;BYSECOND=60;BYMINUTE=0;BYHOUR=23", true],
    ["FREQ=YEARLY;BYYEARDAY=-366;BYWEEKNO=53;BYSETPOS=-1;WKST=SU", true],
    ["freq=daily", true],
    ["FREQ=WEEKLY;COUNT=3;UNTIL=20260101", false], // COUNT with UNTIL
    ["RRULE:FREQ=DAILY;BYHOUR=25", false],
    ["BYDAY=MO", false], // no FREQ
    ["FREQ=FORTNIGHTLY", false],
    ["FREQ=DAILY;FREQ=DAILY", false], // repeated part
    ["FREQ=DAILY;INTERVAL=0", false],
    ["FREQ=DAILY;INTERVAL=1234567", false], // seven digits
    ["FREQ=DAILY;COUNT=-1", false],
    ["FREQ=DAILY;BYMONTHDAY=0", false],
    ["FREQ=DAILY;BYSETPOS=0", false],
    ["FREQ=DAILY;BYHOUR=-1", false], // no negatives where ranges start at 0
    ["FREQ=DAILY;BYDAY=0MO", false],
    ["FREQ=DAILY;BYDAY=XX", false],
    ["FREQ=DAILY;BYDAY=+MO", false],
    ["FREQ=DAILY;UNTIL=2026-01-01", false],
    ["FREQ=DAILY;UNTIL=20261301", false],
    ["FREQ=DAILY;DTSTART=20260101", false], // not a rule part
    ["FREQ=DAILY;", false],
    ["FREQ==DAILY", false],
    [`FREQ=DAILY;BYMINUTE=${"1,".repeat(250)}1`, false], // over 500 characters
  ])("%s → %s", (text, expected) => {
    expect(isValidRrule(text)).toBe(expected);
  });
});

describe("describeTrigger", () => {
  it.each([
    [{ type: "cron", cron: "*/15 * * * *" }, "Every 15 minutes"],
    [{ type: "cron", cron: "*/60 * * * *" }, "Every hour"],
    [{ type: "cron", cron: "30 9 * * 1-5" }, "Weekdays at 9:30 am"],
    [{ type: "cron", cron: "0 9 * * mon-fri" }, "Weekdays at 9 am"],
    [{ type: "cron", cron: "0 10 * * 0,6" }, "Weekends at 10 am"],
    [{ type: "cron", cron: "0 10 * * sat,sun" }, "Weekends at 10 am"],
    [{ type: "cron", cron: "0 0 * * *" }, "Every day at 12 am"],
    [{ type: "cron", cron: "5 12 * * *" }, "Every day at 12:05 pm"],
    [{ type: "cron", cron: "0 21 * * 1" }, "Every Monday at 9 pm"],
    [{ type: "cron", cron: "0 8 * * 1,3,7" }, "Every Monday, Wednesday, Sunday at 8 am"],
    [{ type: "cron", cron: "0 9 15 * *" }, "Monthly on day 15 at 9 am"],
    [{ type: "cron", cron: "0 * * * *" }, "Every hour"],
    [{ type: "cron", cron: "0 9 * 1 *" }, "Cron 0 9 * 1 *"],
    [{ type: "cron", cron: "0 9-17 * * *" }, "Cron 0 9-17 * * *"],
    [{ type: "cron", cron: "*/0 * * * *" }, "Cron */0 * * * *"],
    [{ type: "every", minutes: 1440 }, "Every day"],
    [{ type: "every", minutes: 4320 }, "Every 3 days"],
    [{ type: "every", minutes: 60 }, "Every hour"],
    [{ type: "every", minutes: 180 }, "Every 3 hours"],
    [{ type: "every", minutes: 45 }, "Every 45 minutes"],
    [{ type: "every", minutes: 1 }, "Every minute"],
    [{ type: "at", at: "2026-05-01T09:00:00Z" }, "Once at 2026-05-01T09:00:00Z"],
    [{ type: "rrule", rrule: "RRULE:FREQ=WEEKLY;BYDAY=MO" }, "Repeats (FREQ=WEEKLY;BYDAY=MO)"],
    [{ type: "calendar_relative", offsetMin: -15 }, "15 min before each event"],
    [{ type: "calendar_relative", offsetMin: 120, anchor: "end", filter: { titleContains: "Standup" } }, "2 h after “Standup” events ends"],
    [{ type: "calendar_relative", offsetMin: -60, filter: { externalAttendees: true } }, "1 h before meetings with outside guests"],
    [{ type: "calendar_change", on: ["created", "cancelled"] }, "When an event is created or cancelled"],
    [{ type: "email" }, "When an email arrives"],
    [{ type: "email", from: "boss@example.com", subjectContains: "invoice" }, "When an email arrives from boss@example.com about “invoice”"],
    [{ type: "todo", on: "overdue" }, "When a todo is overdue"],
    [{ type: "web_change", url: "https://shop.example.com/item/1", priceBelow: 50 }, "When the price at shop.example.com drops below 50"],
    [{ type: "web_change", url: "https://example.org/tickets", contains: "On sale" }, "When example.org shows “On sale”"],
    [{ type: "web_change", url: "https://example.org/" }, "When example.org changes"],
    [{ type: "webhook" }, "When the webhook is called"],
    [{ type: "connection_event", connection: "github", event: "pull_request.opened" }, "When github sends pull_request.opened"],
    [{ type: "location", on: "arrive", place: { name: "Home" } }, "When you arrive Home"],
    [{ type: "device", on: "offline" }, "When a device goes offline"],
    [{ type: "smart", condition: "the stock drops below $100." }, "When the stock drops below $100"],
  ])("%j → %s", (trigger, expected) => {
    expect(describeTrigger(trigger)).toBe(expected);
  });
});

describe("step bound", () => {
  const TOKENS = [
    "*", "/", "-", ",", " ", "\t", "0", "1", "5", "7", "9", "12", "59", "60", "99999999", "*/", "*/0", "0-", "mon",
    "FRI", "jan", "RRULE:", "FREQ=", "DAILY", "WEEKLY", ";", "=", "BYDAY=", "MO", "-1", "+2", "BYHOUR=", "COUNT=",
    "UNTIL=", "20260101", "T120000Z", "INTERVAL=", "BYSETPOS=", "x", "é", "😀", "\n",
  ];

  const pick = <T>(rand: () => number, list: readonly T[]): T => list[Math.floor(rand() * list.length)] as T;
  const num = (rand: () => number) => String(Math.floor(rand() * 70) - 5);

  // Texts that follow the grammars closely, so the deeper paths (lists, ranges, ordinals) run too.
  function grammarText(rand: () => number): string {
    if (rand() < 0.5) {
      const item = () => pick(rand, ["*", num(rand), `${num(rand)}-${num(rand)}`, pick(rand, ["mon", "jan", "sat"])]) + (rand() < 0.4 ? `/${num(rand)}` : "");
      const field = () => Array.from({ length: 1 + Math.floor(rand() * 12) }, item).join(",");
      return Array.from({ length: 4 + Math.floor(rand() * 3) }, field).join(" ");
    }
    const parts = ["FREQ=DAILY"];
    const n = Math.floor(rand() * 12);
    for (let i = 0; i < n; i++) {
      const name = pick(rand, ["BYDAY", "BYHOUR", "BYMINUTE", "BYMONTHDAY", "BYSETPOS", "BYYEARDAY", "INTERVAL", "UNTIL"]);
      const values = Array.from({ length: 1 + Math.floor(rand() * 60) }, () =>
        name === "BYDAY" ? `${pick(rand, ["", "+1", "-2", "53"])}${pick(rand, ["MO", "SU", "XX"])}` : num(rand),
      );
      parts.push(`${name}=${values.join(",")}`);
    }
    return (rand() < 0.5 ? "RRULE:" : "") + parts.join(";");
  }

  function randomText(rand: () => number): string {
    const shape = rand();
    if (shape > 0.6) return grammarText(rand);
    // Mostly token soup of any length, sometimes a very long run of one token.
    if (shape < 0.1) return (TOKENS[Math.floor(rand() * TOKENS.length)] as string).repeat(1 + Math.floor(rand() * 50_000));
    const n = Math.floor(rand() * (shape < 0.7 ? 40 : 400));
    let s = "";
    for (let i = 0; i < n; i++) s += TOKENS[Math.floor(rand() * TOKENS.length)];
    return s;
  }

  it("no input text makes the schedule helpers run past the step limit", () => {
    const rand = seeded(0x5eed);
    let most = 0;
    let worst = "";
    for (let i = 0; i < 3000; i++) {
      const text = randomText(rand);
      const runs: ((m: StepMeter) => unknown)[] = [
        (m) => isValidCron(text, m),
        (m) => isValidRrule(text, m),
        (m) => describeTrigger({ type: "cron", cron: text }, m),
        (m) => describeTrigger({ type: "rrule", rrule: text }, m),
      ];
      for (const run of runs) {
        // An unlimited meter measures the work itself rather than where it would be cut off.
        const meter = new StepMeter(Number.POSITIVE_INFINITY);
        run(meter);
        if (meter.steps > most) {
          most = meter.steps;
          worst = text.slice(0, 80);
        }
      }
    }
    expect(most, `worst input starts ${JSON.stringify(worst)}`).toBeLessThanOrEqual(SCHEDULE_STEP_LIMIT);
  });

  it("refuses rather than loops once the meter runs out", () => {
    const tight = () => new StepMeter(10);
    expect(isValidCron("0 9 * * 1-5", tight())).toBe(false);
    expect(isValidRrule("FREQ=DAILY;BYHOUR=9", tight())).toBe(false);
    expect(describeTrigger({ type: "cron", cron: "30 9 * * 1-5" }, tight())).toBe("Cron 30 9 * * 1-5");
    const m = new StepMeter(3);
    expect(() => m.tick(4)).toThrow(StepLimitError);
  });
});
