import { describe, expect, it } from "vitest";
import type { Agent } from "../agents";
import { centsOf, firstProblem, formOf, memorySavable, meterOf, newForm, nextCheckin, settingsPatch, summaryOf, tabOf, todoOf, type AgentForm } from "./model";

const words = (key: string) => `«${key}»`;
const form = (over: Partial<AgentForm>): AgentForm => ({ ...newForm("blank", words), name: "Scout", ...over });
const NOW = Date.parse("2026-03-02T10:00:00Z");
const agent = (over: Partial<Agent>): Agent => ({ id: "agt_1", name: "Scout", state: "active", status: "idle", ...over });

describe("the agent form's checks, first failing rule wins", () => {
  it.each<[string, Partial<AgentForm>, string | null]>([
    ["a name of spaces", { name: "   " }, "name"],
    ["no name beats a bad emoji", { name: "", emoji: "🤖🤖🤖🤖🤖🤖🤖🤖🤖" }, "name"],
    ["nine emoji", { emoji: "🤖🤖🤖🤖🤖🤖🤖🤖🤖" }, "emoji"],
    ["an emoji of more than 16 code units", { emoji: "👩‍👩‍👧‍👦👩‍👩‍👧‍👦" }, "emoji"],
    ["one family emoji", { emoji: "👩‍👩‍👧‍👦" }, null],
    ["no daily runs", { dailyRuns: "0" }, "dailyRuns"],
    ["201 daily runs", { dailyRuns: "201" }, "dailyRuns"],
    ["half a run", { dailyRuns: "2.5" }, "dailyRuns"],
    ["$0.05", { budget: "0.05" }, "budget"],
    ["$0.10", { budget: "0.10" }, null],
    ["$1,000", { budget: "1000" }, null],
    ["$1,000.01", { budget: "1000.01" }, "budget"],
    ["letters", { budget: "ten" }, "budget"],
    ["no limit", { budget: "" }, null],
  ])("%s", (_, over, problem) => {
    expect(firstProblem(form(over))).toBe(problem);
  });

  it("rounds dollars to whole cents", () => {
    expect(centsOf("12.345")).toBe(1235);
    expect(centsOf(" ")).toBeNull();
  });
});

describe("the next check-in", () => {
  it.each<[string, Partial<Agent>, string]>([
    ["paused", { state: "paused", status: "paused", nextWakeAt: "2026-03-02T11:00:00Z" }, "paused"],
    ["working", { status: "working" }, "now"],
    ["at the daily cap", { capReached: true, nextWakeAt: "2026-03-02T11:00:00Z" }, "capped"],
    ["40 s away", { nextWakeAt: "2026-03-02T10:00:40Z" }, "now"],
    ["none", { nextWakeAt: null }, "off"],
  ])("%s", (_, over, kind) => {
    expect(nextCheckin(agent(over), NOW).kind).toBe(kind);
  });

  it("an hour away is its time", () => {
    expect(nextCheckin(agent({ nextWakeAt: "2026-03-02T11:00:00Z" }), NOW)).toEqual({ kind: "at", at: Date.parse("2026-03-02T11:00:00Z") });
  });
});

describe("a card's lines", () => {
  it("reads the summary by what the agent does", () => {
    expect(summaryOf(agent({ status: "working", liveRun: { title: "Inbox" }, lastSummary: "old" }))).toEqual({ kind: "working", what: "Inbox" });
    expect(summaryOf(agent({ status: "needs_you", needsYou: { question: "Archive?" }, lastSummary: "old" }))).toEqual({ kind: "question", text: "Archive?" });
    expect(summaryOf(agent({ lastSummary: "All quiet" }))).toEqual({ kind: "summary", text: "All quiet" });
    expect(summaryOf(agent({}))).toEqual({ kind: "never" });
  });

  it("fills the meter at the limit", () => {
    expect(meterOf(agent({ runsToday: 3, dailyRuns: 12 }))).toMatchObject({ used: 3, limit: 12, share: 0.25, capped: false });
    expect(meterOf(agent({ runsToday: 12, dailyRuns: 12 }))).toMatchObject({ share: 1, capped: true });
  });
});

describe("the composer's to-do", () => {
  it("keeps what goes past 500 characters in the notes", () => {
    const text = "a".repeat(500) + "b".repeat(300);
    expect(todoOf(text)).toEqual({ title: "a".repeat(500), notes: "b".repeat(300) });
    expect(todoOf("  short  ")).toEqual({ title: "short", notes: null });
  });

  it("counts characters, not code units", () => {
    expect(todoOf("🙂".repeat(501))).toEqual({ title: "🙂".repeat(500), notes: "🙂" });
  });
});

describe("memory and settings", () => {
  it("saves notes only when changed and within 20,000 characters", () => {
    expect(memorySavable("x".repeat(20_001), "", 20_000)).toBe(false);
    expect(memorySavable("x".repeat(20_000), "", 20_000)).toBe(true);
    expect(memorySavable("same", "same", 20_000)).toBe(false);
  });

  it("sends only the fields that differ, the limit back in cents", () => {
    const a = agent({ emoji: "🔎", role: "Reads", instructions: "Go", checkinMin: 240, mode: "smart", dailyRuns: 24, dailyBudgetCents: 250, node: null, deliver: "app" });
    const f = formOf(a);
    expect(f.budget).toBe("2.5");
    expect(settingsPatch(a, f)).toEqual({});
    expect(settingsPatch(a, { ...f, budget: "3", dailyRuns: "30" })).toEqual({ dailyRuns: 30, dailyBudgetCents: 300 });
    expect(settingsPatch(a, { ...f, budget: "" })).toEqual({ dailyBudgetCents: null });
  });

  it("opens the tab the query names, else activity", () => {
    expect(tabOf("memory")).toBe("memory");
    expect(tabOf("nope")).toBe("activity");
    expect(tabOf(null)).toBe("activity");
  });
});
