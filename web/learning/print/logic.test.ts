import { describe, expect, it } from "vitest";
import type { Question } from "../types";
import { expectedAnswer, pointsOf, printStudyLinks } from "./logic";

const names: Record<string, string> = { deck: "Flashcards", quiz: "Quiz" };
const kindName = (k: string) => names[k] ?? "Study item";
const ID = "0c6f3a52-8a3e-4a5b-9d7c-1f2e3d4c5b6a";

describe("printing", () => {
  it.each([
    [`See [ Cell parts ](ferolt-deck:${ID}).`, "See **Flashcards: Cell parts**."],
    [`[](ferolt-deck:${ID})`, "**Flashcards: deck**"],
    [`[Mock](<ferolt-exam:${ID}>) and [site](https://x.test)`, "**Study item: Mock** and [site](https://x.test)"],
  ])("prints study links of %s as bold text", (md, out) => expect(printStudyLinks(md, kindName)).toBe(out));

  it("words expected answers as the checker does, and counts points", () => {
    const q = (more: Partial<Question>): Question => ({ id: "q", kind: "fill", prompt_md: "", ...more });
    expect(expectedAnswer(q({ kind: "truefalse", answer: false }))).toBe("False");
    expect(expectedAnswer(q({ kind: "numeric", answer: 10, unit: "µm" }))).toBe("10 µm");
    expect(expectedAnswer(q({ kind: "order", choices: [{ id: "a", md: "Atom" }, { id: "b", md: "Cell" }], answer: ["a", "b"] }))).toBe("Atom → Cell");
    expect(expectedAnswer(q({}))).toBe("");
    expect([pointsOf({}), pointsOf({ points: 2 }), pointsOf({ points: -1 })]).toEqual([1, 2, 1]);
  });
});
