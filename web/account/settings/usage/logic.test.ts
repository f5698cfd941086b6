import Papa from "papaparse";
import { describe, expect, it } from "vitest";
import { barGap, chartBars, collectLines, costChange, formatCost, itemLabel, parseLines, scaleTop, usageCsv, usageFileName, usageTotals, type CsvWords, type LinePage, type UsageLine } from "./logic";

const words: CsvWords = {
  helpersIn: (t) => `Helpers in ${t}`,
  helpers: "Helpers",
  untitledChat: "Untitled or deleted chat",
  automation: "Automation",
  head: { date: "Date", person: "Person", kind: "Kind of work", item: "Chat or automation", model: "Model", requests: "Requests", input: "Input tokens", output: "Output tokens", cacheRead: "Cached tokens read", cacheWrite: "Cached tokens written", images: "Images", cost: "Cost" },
  category: (k) => ({ chat: "Chat", helpers: "Helpers" })[k] ?? k,
  tier: (k) => ({ smart: "Best", fast: "Fast" })[k] ?? k,
  person: (id) => ({ u1: "Ada Lovelace" })[id] ?? id,
};

const line = (over: Partial<UsageLine> = {}): UsageLine => ({
  date: "2026-03-01", userId: "u1", category: "chat", tier: "smart", ref: { kind: "chat", title: "Plans" },
  requests: 3, inputTokens: 100, outputTokens: 50, cacheReadTokens: 10, cacheWriteTokens: 5, units: 0, cost: 0.01234, ...over,
});

describe("the chart's scale and bars", () => {
  it.each([[0.37, 0.5], [130, 200], [210, 250], [0, 1], [1, 1], [1000, 1000], [0.0042, 0.005], [999, 1000], [12, 20]])("a highest day of %d gives the top %d", (max, top) => {
    expect(scaleTop(max)).toBe(top);
  });

  it.each([[61, 1], [60, 2], [1, 2]])("%d days use %d-unit gaps", (days, gap) => {
    expect(barGap(days)).toBe(gap);
  });

  it("sizes bars within their slots, none for days without cost, at least 3 high", () => {
    const bars = chartBars([{ cost: 0 }, { cost: 0.001 }, { cost: 10 }], 10);
    expect(bars[0]!.height).toBeNull();
    expect(bars[1]!.height).toBe(3);
    expect(bars[2]!.height).toBe(114);
    expect(bars[2]!.width).toBe(20);
    expect(bars[2]!.x + bars[2]!.width / 2).toBeCloseTo(bars[2]!.slotX + bars[2]!.slotWidth / 2);
    expect(bars[1]!.radius).toBe(1.5);
    const many = chartBars(Array.from({ length: 90 }, () => ({ cost: 1 })), 1);
    expect(many.at(-1)!.slotX + many.at(-1)!.slotWidth).toBeCloseTo(640);
  });
});

describe("money, tokens and the change", () => {
  it.each([[0.0042, "CA$0.004"], [12.5, "CA$12.50"], [0.5, "CA$0.50"], [0, "CA$0.00"], [1234.5, "CA$1,234.50"]])("%d shows as %s", (n, text) => {
    expect(formatCost(n, "CAD", "en")).toBe(text);
  });

  it("falls back to the number and the code for a currency it cannot format", () => {
    expect(formatCost(0.0042, "NOT-A-CODE", "en")).toBe("0.004 NOT-A-CODE");
    expect(formatCost(12.5, "NOT-A-CODE", "en")).toBe("12.50 NOT-A-CODE");
  });

  it.each([
    [10, 0, { kind: "none" }],
    [10, -1, { kind: "none" }],
    [15, 10, { kind: "up", pct: 50 }],
    [5, 10, { kind: "down", pct: 50 }],
    [10.02, 10, { kind: "same" }],
    [0, 4, { kind: "down", pct: 100 }],
  ])("%d against %d", (cost, previous, change) => {
    expect(costChange(cost, previous)).toEqual(change);
  });

  it("counts cached tokens on the input side, absent ones as 0", () => {
    expect(usageTotals({ inputTokens: 100, outputTokens: 50, cacheReadTokens: 10 })).toEqual({ input: 110, all: 160 });
  });
});

describe("lines and their export", () => {
  it.each([
    [{ kind: "helpers", title: "Trip" }, "Helpers in Trip"],
    [{ kind: "helpers", title: "" }, "Helpers"],
    [{ kind: "chat", title: " " }, "Untitled or deleted chat"],
    [{ kind: "automation", title: "" }, "Automation"],
    [{ kind: "other", title: "x" }, "—"],
    [null, "—"],
  ])("labels %j as %s", (ref, label) => {
    expect(itemLabel({ ref }, words)).toBe(label);
  });

  it("writes a file a CSV parser reads back to the same cells but the apostrophes", () => {
    const lines = [line(), line({ ref: { kind: "chat", title: "Lunch, then =SUM(A1)" } }), line({ ref: { kind: "automation", title: "-1+1|cmd" }, userId: "u9", cost: 2 })];
    const text = usageCsv(lines, "CAD", true, words);
    expect(text.startsWith("\uFEFFDate,Person,")).toBe(true);
    expect(text.endsWith("\r\n")).toBe(true);
    expect(text.replaceAll("\r\n", "").includes("\n")).toBe(false);
    const rows = Papa.parse<string[]>(text.slice(1), { skipEmptyLines: true }).data;
    expect(rows[0]).toEqual(["Date", "Person", "Kind of work", "Chat or automation", "Model", "Requests", "Input tokens", "Output tokens", "Cached tokens read", "Cached tokens written", "Images", "Cost (CAD)"]);
    expect(rows[1]).toEqual(["2026-03-01", "Ada Lovelace", "Chat", "Plans", "Best", "3", "100", "50", "10", "5", "0", "0.0123"]);
    expect(rows[2]![3]).toBe("Lunch, then =SUM(A1)");
    expect(rows[3]!.slice(1, 4)).toEqual(["u9", "Chat", "'-1+1|cmd"]);
    expect(rows[3]![11]).toBe("2.0000");
    expect(usageCsv([line()], "EUR", false, words).split("\r\n")[0]).not.toContain("Person");
  });

  it("pages by cursor and stops at the cap, saying so", async () => {
    const pager = (total: number) => {
      const calls: [string | null, number][] = [];
      const fetchPage = async (cursor: string | null, limit: number): Promise<LinePage> => {
        calls.push([cursor, limit]);
        const from = cursor ? Number(cursor) : 0;
        const to = Math.min(total, from + limit);
        return { items: Array.from({ length: to - from }, () => line()), currency: "USD", nextCursor: to < total ? String(to) : null };
      };
      return { calls, fetchPage };
    };
    const small = pager(2_500);
    expect(await collectLines(small.fetchPage).then((r) => [r.lines.length, r.capped, r.currency])).toEqual([2_500, false, "USD"]);
    expect(small.calls).toEqual([[null, 1000], ["1000", 1000], ["2000", 1000]]);
    const exact = pager(20_000);
    expect(await collectLines(exact.fetchPage).then((r) => [r.lines.length, r.capped])).toEqual([20_000, false]);
    const big = pager(50_000);
    expect(await collectLines(big.fetchPage).then((r) => [r.lines.length, r.capped])).toEqual([20_000, true]);
    expect(big.calls.length).toBe(20);
  });

  it.each([
    ["30d", {}, "quarn-usage-30d.csv"],
    ["7d", { organisation: true }, "quarn-usage-organization-7d.csv"],
    ["period", { organisation: true, member: "Grace  O'Hara (ops)" }, "quarn-usage-grace-o-hara-ops--period.csv"],
  ])("names the %s file", (range, scope, name) => {
    expect(usageFileName(range, scope)).toBe(name);
  });

  it("reads a page of lines leniently", () => {
    expect(parseLines({ items: [{ date: "2026-01-01", cost: "x" }, 5], nextCursor: "" })).toEqual({
      items: [{ date: "2026-01-01", userId: "", category: "other", tier: "other", ref: null, requests: 0, inputTokens: 0, outputTokens: 0, cacheReadTokens: 0, cacheWriteTokens: 0, units: 0, cost: 0 }],
      currency: "CAD",
      nextCursor: null,
    });
  });
});
