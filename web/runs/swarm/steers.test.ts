import { describe, expect, it } from "vitest";
import { revealParts, splitAtSteers, SteerMarks } from "./steers";

describe("a helper's streamed text around the user's notes", () => {
  it("splits the text where each note was sent, in order", () => {
    const marks = new SteerMarks();
    marks.note(["shorter"], [], "Draft one.");
    marks.note(["shorter", "add sources", "to another helper"], [], "Draft one. Cut it.");
    const { parts, placed } = splitAtSteers("Draft one. Cut it. Sources added.", marks.note([], ["shorter", "add sources", "read back later"], ""));
    expect(parts).toEqual([
      { kind: "text", text: "Draft one." },
      { kind: "steer", body: "shorter" },
      { kind: "text", text: " Cut it." },
      { kind: "steer", body: "add sources" },
      { kind: "text", text: " Sources added." },
    ]);
    expect([...placed]).toEqual(["shorter", "add sources"]);
  });

  it.each([
    ["sent before any text", { at: 0, head: "" }, "Hello"],
    ["sent during text that has since been replaced", { at: 5, head: "Older" }, "Newer text"],
    ["past the end of a text that restarted", { at: 40, head: "Hello" }, "Hello"],
  ])("leaves a note %s out of the text", (_, mark, text) => {
    const { parts, placed } = splitAtSteers(text, [{ body: "n", ...mark }]);
    expect(parts).toEqual([{ kind: "text", text }]);
    expect(placed.size).toBe(0);
  });

  it("reveals text up to the cut and keeps the notes inside it", () => {
    const { parts } = splitAtSteers("abcdef", [{ body: "n", at: 3, head: "abc" }]);
    expect(revealParts(parts, 4)).toEqual([
      { kind: "text", text: "abc" },
      { kind: "steer", body: "n" },
      { kind: "text", text: "d" },
    ]);
    expect(revealParts(parts, 2)).toEqual([{ kind: "text", text: "ab" }, { kind: "steer", body: "n" }]);
  });
});
