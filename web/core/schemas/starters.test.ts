import { describe, expect, it } from "vitest";
import { isNearDuplicate, seededRotation, STARTERS, starterSuggestions } from "./starters";

const keys = (list: { key: string }[]) => list.map((s) => s.key);
const none = { connected: [], available: [] };

describe("starterSuggestions", () => {
  it("has the twenty starters", () => {
    expect(STARTERS).toHaveLength(20);
  });

  it("gives students and teachers their own starters plus one general one", () => {
    const student = starterSuggestions({ interests: ["school"], connections: none, role: "student", seed: 0 });
    expect(keys(student)).toEqual(["studentCards", "studentQuiz", "studentGraph", "research"]);
    // The rotation skips the attach starter and texts the user sent lately.
    const teacher = starterSuggestions({
      interests: [],
      connections: none,
      role: "teacher",
      seed: 4,
      recent: ["What happened in the news today? Give me the five biggest stories"],
    });
    expect(keys(teacher)).toEqual(["teacherQuiz", "teacherGrade", "teacherClassroom", "meals"]);
  });

  it("ends with a connect suggestion for an interest whose service is offered but not connected", () => {
    const list = starterSuggestions({ interests: ["coding"], connections: { connected: [], available: ["github", "google"] }, seed: 0 });
    expect(list).toHaveLength(4);
    expect(list.at(-1)).toMatchObject({ key: "prs", connect: { id: "github", name: "GitHub" } });
    expect(keys(list)).toContain("research");
  });

  it("prefers google over microsoft and falls back to the email starter", () => {
    const list = starterSuggestions({ interests: ["home"], connections: { connected: [], available: ["microsoft", "google"] }, seed: 0 });
    expect(list.at(-1)).toMatchObject({ key: "email", connect: { id: "google" } });
    const nothingOffered = starterSuggestions({ interests: ["home"], connections: none, seed: 0 });
    expect(nothingOffered.some((s) => s.connect)).toBe(false);
    expect(nothingOffered).toHaveLength(4);
  });

  it("uses connected services and the service's extras, keeping a place for research or trip", () => {
    const list = starterSuggestions(
      { interests: ["work", "email"], connections: { connected: ["google", "slack"], available: ["google", "slack"] }, seed: 1 },
      [
        { key: "x1", label: "Prep my 1:1", text: "Prepare notes for my one-on-one with Sam", icon: "chat", i18n: "", needs: "slack" },
        { key: "x2", label: "Draft replies", text: "Draft replies to unread customer emails", icon: "mail", i18n: "", needs: "microsoft" },
      ],
    );
    expect(keys(list)).toEqual(["x1", "email", "calendar", "research"]);
    expect(list[0]).not.toHaveProperty("needs");
  });

  it("avoids recent texts when it can and never shows two attach starters", () => {
    const list = starterSuggestions({
      interests: ["files", "school", "research"],
      connections: none,
      seed: 0,
      recent: ["Research the best options for what I need and compare them"],
    });
    expect(keys(list)).not.toContain("research");
    expect(keys(list)).toContain("trip");
    expect(list.filter((s) => s.action === "attach")).toHaveLength(1);
  });

  it.each([
    ["Plan a trip to Lisbon", "plan a trip to lisbon", true],
    ["Summarize my unread emails", "Summarise the unread email", true],
    ["Summarize my unread emails", "Archive old email newsletters", false],
    ["Summarize my unread emails", "Summarize unread email", true],
    ["Café menus and recipes", "Cafe menu recipe ideas", true],
    ["Write a poem", "Write a story", false],
  ])("near duplicates: %s / %s → %s", (a, b, dup) => {
    expect(isNearDuplicate(a, b)).toBe(dup);
  });

  it("rotates by the seed", () => {
    expect(seededRotation([1, 2, 3], 4)).toEqual([2, 3, 1]);
    expect(seededRotation([1, 2, 3], -1)).toEqual([3, 1, 2]);
    expect(seededRotation([], 3)).toEqual([]);
  });
});
