import { describe, expect, it } from "vitest";
import { gradingKeyAction, nextToReview, pinsOf, placeBox, saveEach, type GradeStatus } from "./logic";

const student = (id: string, status: GradeStatus | null) => ({ id, grades: status ? [{ questionId: "q", status } as never] : [] });

describe("nextToReview", () => {
  it.each([
    ["the next draft after the current one", [["a", "ai"], ["b", "approved"], ["c", "ai"]], "a", "c"],
    ["wraps round to the start", [["a", "ai"], ["b", "approved"], ["c", "edited"]], "b", "a"],
    ["a missing or pending grade needs review too", [["a", "approved"], ["b", null], ["c", "pending"]], "a", "b"],
    ["the current student comes last", [["a", "ai"], ["b", "approved"]], "a", "a"],
    ["none once every grade is reviewed (the toast)", [["a", "approved"], ["b", "edited"]], "a", null],
  ] as const)("%s", (_, rows, from, want) => {
    expect(nextToReview(rows.map(([id, s]) => student(id, s)), from, "q")).toBe(want);
  });
});

describe("gradingKeyAction", () => {
  const at = { items: 2, student: 1, students: 3 };
  it.each([
    ["1 toggles the first item", { key: "1" }, at, { kind: "toggle", index: 0 }],
    ["3 with two items does nothing", { key: "3" }, at, null],
    ["A approves, in either case", { key: "A" }, at, { kind: "approve" }],
    ["r regrades", { key: "r" }, at, { kind: "regrade" }],
    ["j on the last student does nothing", { key: "j" }, { ...at, student: 2 }, null],
    ["Arrow Down moves on", { key: "ArrowDown" }, at, { kind: "student", step: 1 }],
    ["k on the first student does nothing", { key: "k" }, { ...at, student: 0 }, null],
    ["] the next question", { key: "]" }, at, { kind: "question", step: 1 }],
    ["a key in the feedback box does nothing", { key: "a", inField: true }, at, null],
    ["Ctrl+A does nothing", { key: "a", ctrlKey: true }, at, null],
    ["Meta and Alt do nothing", { key: "1", metaKey: true }, at, null],
    ["keys wait while a dialog is open", { key: "a", dialogOpen: true }, at, null],
    ["? opens the shortcuts", { key: "?" }, at, { kind: "help" }],
    ["? closes them again", { key: "?", dialogOpen: true }, at, { kind: "help" }],
  ] as const)("%s", (_, e, where, want) => {
    expect(gradingKeyAction(e, where)).toEqual(want);
  });
});

describe("saveEach (approve all)", () => {
  it("goes on past a failure and counts only the grades saved", async () => {
    const failed: unknown[] = [];
    const saved: number[] = [];
    const n = await saveEach(
      [1, 2, 3],
      async (x) => {
        if (x === 2) throw new Error("refused");
        saved.push(x);
      },
      (err) => failed.push(err),
    );
    expect(n).toBe(2);
    expect(saved).toEqual([1, 3]);
    expect(failed).toHaveLength(1);
  });
});

describe("placing a pin", () => {
  it.each([
    ["a click at the right edge stays on the page", [1, 0.5], [0.78, 0.47, 0.22, 0.06]],
    ["a click at the top", [0.3, 0], [0.19, 0, 0.22, 0.06]],
    ["Enter places it in the middle", [0.5, 0.5], [0.39, 0.47, 0.22, 0.06]],
  ] as const)("%s", (_, [x, y], want) => {
    expect(placeBox(x, y)).toEqual(want);
  });

  it("numbers an item's pin by its place in the list and marks adjustments by sign", () => {
    const items = [{ id: "a", label: "Sign", points: -1 }, { id: "b", label: "Units", points: 2 }] as never[];
    const pins = pinsOf(
      {
        anchors: [{ itemId: "b", page: 2, box: [0, 0, 0.2, 0.1] }, { itemId: "gone", page: 1, box: [0, 0, 0.2, 0.1] }],
        adjustments: [{ points: 0.5, reason: "", box: [0, 0, 0.2, 0.1] }, { points: -1, reason: "Late", box: [0, 0, 0.2, 0.1] }, { points: 1, reason: "No box" }],
      },
      items,
      "Adjustment",
    );
    expect(pins.map((p) => [p.label, p.title, p.page])).toEqual([
      ["2", "Units (+2)", 2],
      ["+", "Adjustment (+0.5)", 1],
      ["±", "Late (\u22121)", 1],
    ]);
  });
});
