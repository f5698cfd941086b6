import { afterEach, describe, expect, it } from "vitest";
import { createTranslator } from "../core/i18n/translator";
import { workMoney, workPercent, workRelativeTime, workShortDate, workUntil } from "./format";
import { installWorkTranslator } from "./i18n";
import kit from "../locales/en/app/work.kit.json";

const NOW = Date.parse("2026-06-15T12:00:00Z");
const S = 1_000;
const MIN = 60 * S;
const H = 60 * MIN;
const D = 24 * H;

describe.each([
  ["without a translator", () => installWorkTranslator(null)],
  ["with the English catalogue", () => installWorkTranslator(createTranslator("en-US", { app: { work: { kit } } }, "app.work.kit"))],
])("the work formatters %s", (_name, install) => {
  afterEach(() => installWorkTranslator(null));

  it.each([
    [44 * S, "just now"],
    [45 * S, "1 min ago"],
    [59 * MIN + 59 * S, "59 min ago"],
    [3 * H, "3 h ago"],
    [25 * H, "yesterday"],
    [4 * D, "4 days ago"],
    [30 * D, "May 16"],
    [300 * D, "Aug 19"],
    [301 * D, "Aug 18, 2025"],
  ])("%i ms ago reads %s", (ago, text) => {
    install();
    expect(workRelativeTime(NOW - ago, NOW)).toBe(text);
  });

  it.each([
    [0, "now"],
    [-5 * S, "now"],
    [10 * S, "in 1 min"],
    [44 * MIN, "in 44 min"],
    [5 * H, "in 5 h"],
    [25 * H, "tomorrow"],
    [3 * D, "in 3 days"],
  ])("%i ms ahead reads %s", (ahead, text) => {
    install();
    expect(workUntil(NOW + ahead, NOW)).toBe(text);
    if (ahead > 0) expect(workRelativeTime(NOW + ahead, NOW)).toBe(text);
  });

  it("none, percentages, money and dates", () => {
    install();
    expect(workRelativeTime(null, NOW)).toBe("never");
    expect(workRelativeTime("not a date", NOW)).toBe("never");
    expect(workShortDate(undefined)).toBe("—");
    expect(workShortDate("2026-03-04T10:00:00Z")).toBe("Mar 4");
    expect(workPercent(0.456)).toBe("46%");
    expect(workPercent(Number.NaN)).toBe("—");
    expect(workMoney(1250)).toBe("$12.50");
    expect(workMoney(1200)).toBe("$12");
    expect(workMoney(1200, { exact: true })).toBe("$12.00");
    expect(workMoney(990, { currency: "EUR" })).toBe("€9.90");
    expect(workMoney(500, { currency: "nonsense" })).toBe("$5");
  });
});
