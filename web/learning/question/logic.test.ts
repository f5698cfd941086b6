import { describe, expect, it } from "vitest";
import { cardFaces } from "../cards/faces";
import type { Question } from "../types";
import { choiceStates, initialOrder, isAnswered, questionKey } from "./logic";

describe("isAnswered", () => {
  it.each([
    ["mcq", undefined, false],
    ["mcq", null, false],
    ["mcq", "a", true],
    ["truefalse", false, true],
    ["truefalse", "true", true],
    ["truefalse", "yes", false],
    ["truefalse", 0, false],
    ["multi", [], false],
    ["multi", ["a"], true],
    ["order", ["a", "b"], true],
    ["fill", "  ", false],
    ["fill", " x ", true],
    ["numeric", 0, true],
    ["short", "", false],
  ])("%s with %j is %s", (kind, value, answered) => expect(isAnswered({ kind }, value)).toBe(answered));
});

describe("the shuffled order", () => {
  it("is the same for the same id and never the order given, for two or more items", () => {
    for (let n = 2; n <= 8; n++) {
      const ids = Array.from({ length: n }, (_, i) => `c${i}`);
      for (let q = 0; q < 200; q++) {
        const order = initialOrder(`q${q}`, ids);
        expect(order).toEqual(initialOrder(`q${q}`, ids));
        expect([...order].sort()).toEqual([...ids].sort());
        expect(order).not.toEqual(ids);
      }
    }
    expect(initialOrder("q", ["only"])).toEqual(["only"]);
    expect(initialOrder("q", [])).toEqual([]);
  });
});

describe("choice states", () => {
  const q: Question = { id: "q", kind: "multi", prompt_md: "", choices: [{ id: "a", md: "One" }, { id: "b", md: "Two" }, { id: "c", md: "Three" }] };
  const result = (correct: boolean, expected: string) => ({ correct, score: 0, max: 1, expected });
  it("marks chosen, expected and missed choices from the key, or from the expected text when the key is hidden", () => {
    expect(choiceStates(q, ["a"], null)).toEqual({ a: "selected", b: "idle", c: "idle" });
    expect(choiceStates({ ...q, answer: ["a", "c"] }, ["a", "b"], result(false, ""))).toEqual({ a: "correct", b: "wrong", c: "missed" });
    expect(choiceStates(q, ["a", "b"], result(false, "One, Three"))).toEqual({ a: "correct", b: "wrong", c: "missed" });
    // A hidden mcq key: the result's correctness is enough.
    expect(choiceStates({ ...q, kind: "mcq" }, "b", result(true, ""))).toEqual({ a: "idle", b: "correct", c: "idle" });
  });
});

describe("question keys", () => {
  it.each([
    ["truefalse", "t", 2, { truefalse: true }],
    ["truefalse", "2", 2, { truefalse: false }],
    ["truefalse", "x", 2, null],
    ["mcq", "3", 4, { choice: 2 }],
    ["mcq", "B", 4, { choice: 1 }],
    ["mcq", "e", 4, null],
    ["multi", "9", 9, { choice: 8 }],
    ["fill", "a", 4, null],
  ])("%s takes %j (of %i choices) as %j", (kind, key, count, hit) => expect(questionKey(kind, key, count)).toEqual(hit));
});

describe("card faces", () => {
  it.each([
    [
      { kind: "cloze", front_md: "The {{c1::mitochondria::organelle}} makes {{c2::ATP}}.", back_md: "Cell biology" },
      { front: "The […] makes […].", back: "The **mitochondria** makes **ATP**.\n\nCell biology" },
    ],
    [{ kind: "cloze", front_md: "Water is {{c1::H2O}}", back_md: "" }, { front: "Water is […]", back: "Water is **H2O**" }],
    [{ kind: "cloze", front_md: "No marks here", back_md: "Back" }, { front: "No marks here", back: "Back" }],
    [
      { kind: "mcq", front_md: "Pick one", back_md: "B", choices: [{ id: "a", md: "Red" }, { id: "b", md: "Blue" }] },
      { front: "Pick one\n\nA. Red\n\nB. Blue", back: "B" },
    ],
    [{ kind: "basic", front_md: "Term", back_md: "Meaning" }, { front: "Term", back: "Meaning" }],
  ])("%j", (card, faces) => expect(cardFaces(card)).toEqual(faces));
});
