import { describe, expect, it } from "vitest";
import { firstLinePreview, highlightSegments, markdownToPlain, plainSnippet } from "./plain-text";

describe("markdownToPlain", () => {
  it.each([
    ["## > - **Bold** and _it_ and ~~gone~~", "Bold and it and gone"],
    ["1. See [the docs](https://x.example) ![logo](l.png)", "See the docs logo"],
    ["keep snake_case_names and __init__ too", "keep snake_case_names and init too"],
    ["`a*b*c` stays, *this* goes", "a*b*c stays, this goes"],
    ["***all three*** and ___three___", "all three and three"],
    ["> > nested\n  - item\n\n\nend", "nested item end"],
    ["2 * 3 * 4", "2 * 3 * 4"],
  ])("%j", (md, want) => {
    expect(markdownToPlain(md)).toBe(want);
  });
});

describe("previews", () => {
  it("firstLinePreview skips blank lines and fences, and cuts at a word", () => {
    expect(firstLinePreview("\n```ts\n# **Plan** for the week")).toBe("Plan for the week");
    expect(firstLinePreview("word ".repeat(30), 20)).toBe("word word word…");
    expect(firstLinePreview("x".repeat(30), 20)).toBe(`${"x".repeat(19)}…`);
    expect(firstLinePreview("```\n\n")).toBe("");
  });

  it("plainSnippet leaves out code, math, headings, rules and citations", () => {
    const md = [
      "# Title",
      "The result [1] is $x^2$ , see [2, p. 4] .",
      "```py",
      "print('secret code')",
      "```",
      "$$\\int f$$",
      "---",
      "| a | b |",
      "|---|:-:|",
      "| *one* | two |",
    ].join("\n");
    expect(plainSnippet(md)).toBe("The result is, see. | a | b | | one | two |");
    expect(plainSnippet("alpha beta gamma delta", 12)).toBe("alpha beta…");
  });

  it("highlightSegments marks the hits", () => {
    expect(highlightSegments("found >>>the  word<<< twice >>>here<<<")).toEqual([
      { text: "found ", hit: false },
      { text: "the word", hit: true },
      { text: " twice ", hit: false },
      { text: "here", hit: true },
    ]);
  });
});
