import { describe, expect, it } from "vitest";
import { diffLineKind, languageName, parseCodeMeta } from "./code";

describe("code block info", () => {
  it.each([
    ['title="src/app.ts" {1,3-5}', "src/app.ts", [1, 3, 4, 5]],
    ["file=main.py", "main.py", []],
    ["path='a b.txt' {2}", "a b.txt", [2]],
    ["{1-100000}", null, "500 lines"],
    ["", null, []],
  ])("%j", (meta, title, lines) => {
    const parsed = parseCodeMeta(meta);
    expect(parsed.title).toBe(title);
    if (lines === "500 lines") expect(parsed.highlight.size).toBe(500);
    else expect([...parsed.highlight]).toEqual(lines);
  });

  it("caps titles and names languages", () => {
    expect(parseCodeMeta(`title=${"x".repeat(300)}`).title).toHaveLength(200);
    expect(["sh", "zsh", "console", "jsonc", "html", "css", "brainfuck"].map(languageName)).toEqual(["Shell", "Shell", "Console", "JSON", "HTML", "CSS", "brainfuck"]);
    // A language named like an object's built-in member is just a word.
    expect(["__proto__", "constructor", "toString"].map(languageName)).toEqual(["__proto__", "constructor", "toString"]);
  });

  it("marks diff lines", () => {
    expect(["@@ -1 +1 @@", "+++ b/x", "--- a/x", "diff --git a b", "index 1..2", "+add", "-del", " same"].map(diffLineKind)).toEqual([
      "hunk",
      "meta",
      "meta",
      "meta",
      "meta",
      "add",
      "del",
      "context",
    ]);
  });
});
