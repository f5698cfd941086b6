import { afterEach, describe, expect, it } from "vitest";
import { createTranslator } from "./i18n";
import { setClientTranslator } from "./client";
import { formatBytes, formatDuration, relativeTime } from "./format";

const NOW = Date.UTC(2025, 5, 15, 12, 0, 0);
const S = 1_000;
const MIN = 60 * S;
const H = 60 * MIN;
const D = 24 * H;

describe("relativeTime", () => {
  it.each([
    [NOW - 44 * S, "just now"],
    [NOW - 45 * S, "1 min ago"],
    [NOW, "just now"],
    [NOW - (H - S), "59 min ago"],
    [NOW - H, "1 h ago"],
    [NOW - (D - S), "23 h ago"],
    [NOW - D, "1 d ago"],
    [NOW - (7 * D - S), "6 d ago"],
    [NOW - 7 * D, "Jun 8, 2025"],
    [NOW + 59 * S, "in a few seconds"],
    [NOW + 60 * S, "in 1 min"],
    [NOW + 3 * H + 5 * MIN, "in 3 h"],
    [NOW + 3 * D, "in 3 d"],
    // Seconds, milliseconds and ISO texts name the same moment.
    [(NOW - 10 * MIN) / 1000, "10 min ago"],
    [new Date(NOW - 2 * H).toISOString(), "2 h ago"],
    [null, "never"],
    [undefined, "never"],
    ["", "never"],
    ["next tuesday-ish", "unknown"],
    [Number.NaN, "unknown"],
  ])("%s", (time, want) => {
    expect(relativeTime(time, NOW)).toBe(want);
  });

  afterEach(() => setClientTranslator(null));

  it("speaks the client's language, dates included", () => {
    const fr = { app: { lib: { time: { minutesAgo: "il y a {n} min", date: "{when, date, medium}" } } } };
    setClientTranslator(createTranslator("fr", fr, "app.lib"));
    expect(relativeTime(NOW - 5 * MIN, NOW)).toBe("il y a 5 min");
    expect(relativeTime(NOW - 30 * D, NOW)).toBe("16 mai 2025");
    // A message the locale lacks falls back to English.
    expect(relativeTime(NOW - 2 * H, NOW)).toBe("2 h ago");
  });
});

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1536, "1.5 KB"],
    [10_239, "10 KB"],
    [10_240, "10 KB"],
    [1_048_575, "1 MB"],
    [5.25 * 1024 ** 3, "5.3 GB"],
    [3 * 1024 ** 5, "3072 TB"],
    [-1, ""],
    [Number.POSITIVE_INFINITY, ""],
    [null, ""],
  ])("%s → %s", (n, want) => {
    expect(formatBytes(n)).toBe(want);
  });
});

describe("formatDuration", () => {
  it.each([
    [0, "0.1s"],
    [420, "0.4s"],
    [999, "1.0s"],
    [1_000, "1s"],
    [59_999, "59s"],
    [60_000, "1m 00s"],
    [125_500, "2m 05s"],
    [-5, ""],
    [Number.NaN, ""],
    [undefined, ""],
  ])("%s → %s", (ms, want) => {
    expect(formatDuration(ms)).toBe(want);
  });
});
