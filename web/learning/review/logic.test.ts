import { describe, expect, it } from "vitest";
import { deckFileName, dueCount } from "../deck/DeckPage";
import { overlayTarget } from "../overlay/StudyOverlayHost";
import { swipeAction } from "./ReviewSession";

describe("what the address opens", () => {
  it.each<[string, unknown]>([
    ["study=review", { kind: "review" }],
    ["study=deck:d1:cards", { kind: "deck", id: "d1", sub: "cards" }],
    ["study=deck:d1&grade=a1", { kind: "deck", id: "d1" }],
    ["study=deck:d1:x:y&grade=a1", { kind: "grade", id: "a1" }],
    ["grade=a%2F1", null],
    ["study=lesson:x", null],
    ["", null],
  ])("%s", (query, want) => expect(overlayTarget(new URLSearchParams(query))).toEqual(want));
});

describe("swipes", () => {
  it.each<[number, number, boolean, boolean, ReturnType<typeof swipeAction>]>([
    [55, 0, false, false, null],
    [56, 0, false, false, "flip"],
    [-80, 0, false, false, "flip"],
    [90, 61, true, false, null],
    [90, 60, true, false, 3],
    [-90, 10, true, false, 1],
    [90, 0, true, true, 1],
    [-90, 0, true, true, 3],
  ])("dx %d dy %d flipped %s rtl %s → %s", (dx, dy, flipped, rtl, want) => expect(swipeAction(dx, dy, flipped, rtl)).toBe(want));
});

describe("deck helpers", () => {
  it.each([
    ["Cell parts", "csv", "Cell parts.csv"],
    ["Bio: week 1/2", "anki", "Bio_ week 1_2 (Anki).txt"],
    ["", "csv", "deck.csv"],
    ["Zellteile é", "csv", "Zellteile é.csv"],
  ] as const)("%j as %s is saved as %j", (title, format, name) => expect(deckFileName(title, format)).toBe(name));

  it("counts due cards, never suspended ones", () => {
    const now = Date.parse("2026-03-02T09:00:00Z");
    const deck = {
      cards: [
        { id: "a", kind: "basic", front_md: "", back_md: "" },
        { id: "b", kind: "basic", front_md: "", back_md: "", suspended: true },
        { id: "c", kind: "basic", front_md: "", back_md: "" },
        { id: "d", kind: "basic", front_md: "", back_md: "" },
      ],
      states: { c: { state: "review", due: "2026-03-09T09:00:00Z", reps: 1 }, d: { state: "review", due: "2026-03-01T09:00:00Z", reps: 1 } },
    };
    expect(dueCount(deck, now)).toBe(2);
  });
});
