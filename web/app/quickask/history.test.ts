import { describe, expect, it } from "vitest";
import { HISTORY_MAX, questionOf, remember, walk } from "./history";

describe("Quick Ask", () => {
  it("sends the trimmed text, cut to its first 4,000 characters", () => {
    expect(questionOf("   \n ")).toBe("");
    expect(questionOf("  what now?  ")).toBe("what now?");
    expect(questionOf("é".repeat(5000))).toBe("é".repeat(4000));
    expect(Array.from(questionOf("😀".repeat(4001)))).toHaveLength(4000);
  });

  it("remembers the newest 20 texts, a repeat of the newest once", () => {
    let h: string[] = [];
    h = remember(h, "a");
    h = remember(h, "a");
    h = remember(h, "b");
    h = remember(h, "a");
    expect(h).toEqual(["a", "b", "a"]);
    for (let i = 0; i < 30; i++) h = remember(h, `q${i}`);
    expect(h).toHaveLength(HISTORY_MAX);
    expect(h[0]).toBe("q10");
    expect(h.at(-1)).toBe("q29");
  });

  it("walks the history with the arrows, from an empty input only", () => {
    const h = ["old", "mid", "new"];
    const steps: [number | null, string, "up" | "down", ReturnType<typeof walk>][] = [
      [null, "", "up", { position: 2, input: "new" }],
      [2, "new", "up", { position: 1, input: "mid" }],
      [0, "old", "up", { position: 0, input: "old" }], // past the oldest: nothing changes
      [1, "mid", "down", { position: 2, input: "new" }],
      [2, "new", "down", { position: null, input: "" }], // below the newest: empty
      [null, "", "down", null],
      [null, "typing", "up", null], // not from a typed text
    ];
    for (const [position, input, key, want] of steps) expect(walk(h, position, input, key)).toEqual(want);
    expect(walk([], null, "", "up")).toBeNull();
  });
});
