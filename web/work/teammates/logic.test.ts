import { describe, expect, it } from "vitest";
import { endOfLocalDay, firstTab, jobError, kitSpaces, nameError, promotionLine, resumeTarget, dollars, dateInput } from "./logic";

describe("a new teammate's fields", () => {
  it.each([
    ["Finance helper", null],
    ["O'Brien-2 Jr.", null],
    ["Ève", null],
    ["2nd helper", "nameChars"],
    [" ", "name"],
    ["A".repeat(40), null],
    ["A".repeat(41), "name"],
    ["Helper_1", "nameChars"],
  ])("name %j → %s", (name, error) => expect(nameError(name)).toBe(error));

  it.each([
    ["123456789", "job"],
    ["1234567890", null],
    ["   short   ", "job"],
  ])("job %j → %s", (job, error) => expect(jobError(job)).toBe(error));

  it.each([
    ["80", 80],
    ["0", 0],
    ["12.5", 12.5],
    ["-1", null],
    ["", null],
    ["eighty", null],
    ["1e3", null],
  ])("dollars %j → %s", (text, value) => expect(dollars(text)).toBe(value));
});

describe("the spaces a kit picks", () => {
  const spaces = [
    { id: "c1", kind: "company", role: "reader" },
    { id: "c2", kind: "company", role: null },
    { id: "c3", kind: "company", role: "owner" },
    { id: "t1", kind: "team", role: null },
    { id: "t2", kind: "team", role: "editor" },
    { id: "t3", kind: "team", role: "owner" },
  ];
  it("every company space the user is in, and the first of other kinds", () => {
    expect(kitSpaces(["company"], spaces)).toEqual(["c1", "c3"]);
    expect(kitSpaces(["team"], spaces)).toEqual(["t2"]);
    expect(kitSpaces(["team", "company", "restricted"], spaces)).toEqual(["t2", "c1", "c3"]);
    expect(kitSpaces(["company"], [])).toEqual([]);
  });
});

describe("where Resume goes", () => {
  it.each([
    ["autonomous", true, { stage: "autonomous" }],
    ["supervised", false, { stage: "supervised" }],
    [null, true, { kill: true }],
    [null, false, { stage: "shadow" }],
    ["paused", true, { stage: "shadow" }],
  ] as const)("remembered %j, manages policy %s", (stage, policy, target) => expect(resumeTarget(stage, policy)).toEqual(target));
});

describe("the promotion line", () => {
  it.each([
    ["draft", undefined, { key: "rule.draft" }],
    ["paused", { promotion: { eligible: true, rate: 1 } }, { key: "rule.paused" }],
    ["shadow", undefined, { key: "rule.default" }],
    ["shadow", { proposalsDecided: 12, promotion: { eligible: true, rate: 0.9, needed: 0 } }, { key: "rule.ready", rate: 0.9, decided: 12 }],
    ["shadow", { promotion: { eligible: false, rate: 0.5, needed: 1 } }, { key: "rule.needsMore", count: 1, rate: 0.5 }],
    ["supervised", { promotion: { eligible: false, rate: 1, needed: 3 } }, { key: "rule.needsMore", count: 3, rate: 1 }],
    ["supervised", { promotion: { eligible: false, rate: 0.7, needed: 0 } }, { key: "rule.needsRate", rate: 0.7 }],
  ] as const)("%s with %j", (stage, score, line) => expect(promotionLine(stage, score as Record<string, unknown> | undefined)).toEqual(line));
});

describe("a delegation's end", () => {
  it("is 23:59:59 on the day picked in the zone, across a daylight-saving change", () => {
    // Berlin's clocks go forward on 29 March 2026 and back on 25 October.
    expect(endOfLocalDay("2026-03-28", "Europe/Berlin")).toBe("2026-03-28T22:59:59.000Z");
    expect(endOfLocalDay("2026-03-29", "Europe/Berlin")).toBe("2026-03-29T21:59:59.000Z");
    expect(endOfLocalDay("2026-10-25", "Europe/Berlin")).toBe("2026-10-25T22:59:59.000Z");
    expect(endOfLocalDay("2026-03-08", "America/New_York")).toBe("2026-03-09T03:59:59.000Z");
    expect(endOfLocalDay("2026-03-08", "UTC")).toBe("2026-03-08T23:59:59.000Z");
    expect(endOfLocalDay("2026-02-30", "UTC")).toBeNull();
    expect(endOfLocalDay("", "UTC")).toBeNull();
  });
  it("the default end date is the local day a week ahead", () => {
    expect(dateInput(new Date(2026, 2, 25, 12), 7)).toBe("2026-04-01");
    expect(dateInput(new Date(2026, 11, 28, 0, 0, 1), 7)).toBe("2027-01-04");
  });
});

describe("the first tab", () => {
  it.each([
    [{ spaceIds: [], ownerId: "me", stage: "supervised" }, false, 0, "spaces"],
    [{ spaceIds: [], ownerId: "other", stage: "supervised" }, true, 0, "spaces"],
    [{ spaceIds: [], ownerId: "other", stage: "shadow" }, false, 0, "proposals"],
    [{ spaceIds: ["s"], ownerId: "me", stage: "supervised" }, false, 2, "proposals"],
    [{ spaceIds: ["s"], ownerId: "me", stage: "autonomous" }, false, 0, "tasks"],
  ] as const)("%j", (agent, manages, waiting, tab) => expect(firstTab(agent as unknown as Record<string, unknown>, "me", manages, waiting)).toBe(tab));
});
