import { describe, expect, it, vi } from "vitest";
import { lowlight } from "../markdown/highlighter";
import { highlightDiff, highlightedIn } from "./client";
import { escapeHtml, languageOf, splitHighlighted } from "./markup";
import { renderDiff } from "./render";

const fileDiff = (path: string, body: string[]) => [`diff --git a/${path} b/${path}`, `--- a/${path}`, `+++ b/${path}`, `@@ -1,${body.length} +1,${body.length} @@`, ...body, ""].join("\n");

/** The markup with its tags taken out and the entities read back: the line's text. */
const textOf = (html: string) => html.replace(/<[^>]*>/g, "").replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&amp;/g, "&");

/** Whether every opened element is closed within the string. */
function balanced(html: string): boolean {
  let depth = 0;
  for (const m of html.matchAll(/<(\/?)span\b[^>]*>/g)) {
    depth += m[1] ? -1 : 1;
    if (depth < 0) return false;
  }
  return depth === 0;
}

describe("languageOf", () => {
  it.each([
    ["src/App.tsx", "typescript"],
    ["lib/x.MJS", "javascript"],
    ["a/b.h", "c"],
    ["config.toml", "ini"],
    ["page.html", "xml"],
    ["run.zsh", "bash"],
    ["Makefile", null],
    [".bashrc", null],
    ["notes.txt", null],
    ["dir.ts/readme", null],
    ["x.constructor", null],
    ["x.__proto__", null],
  ])("%s -> %s", (path, lang) => expect(languageOf(path)).toBe(lang));
});

describe("splitHighlighted", () => {
  it.each([
    ["plain lines", "a\nb", ["a", "b"]],
    ["a span across lines is closed and opened again", '<span class="c">/* a\nb */</span>x', ['<span class="c">/* a</span>', '<span class="c">b */</span>x']],
    [
      "nested spans and an empty line",
      '<span class="s">`x<span class="v">${\n\ny}</span>`</span>',
      ['<span class="s">`x<span class="v">${</span></span>', '<span class="s"><span class="v"></span></span>', '<span class="s"><span class="v">y}</span>`</span>'],
    ],
  ])("%s", (_, html, lines) => expect(splitHighlighted(html)).toEqual(lines));
});

describe("renderDiff", () => {
  it("highlights each side whole: a comment opened on one line colours the next, each line balanced", () => {
    const [file] = renderDiff(fileDiff("a.ts", [" const a = 1 < 2 && true;", "-/* old", "-   comment */", "+/* new", "+   comment */", " export {};"]));
    const lines = file!.hunks[0]!.lines;
    for (const l of lines) {
      expect(balanced(l.html!)).toBe(true);
      expect(textOf(l.html!)).toBe(l.text);
    }
    expect(lines[0]!.html).toContain('<span class="hljs-keyword">const</span>');
    expect(lines[0]!.html).toMatch(/ &lt; .* &amp;&amp; /);
    // The second line of each comment is still inside the comment.
    expect(lines[2]!.html).toMatch(/^<span class="hljs-comment">\s+comment \*\/<\/span>$/);
    expect(lines[4]!.html).toMatch(/^<span class="hljs-comment">\s+comment \*\/<\/span>$/);
  });

  it.each([
    ["a file of no known language", "notes.txt", ["+<b>x</b> & y"]],
    ["a 500,000-character side", "big.ts", ["+const a = 1;", "+" + "x".repeat(500_000)]],
  ])("leaves %s as escaped text", (_, path, body) => {
    const lines = renderDiff(fileDiff(path, body))[0]!.hunks[0]!.lines;
    for (const l of lines) expect(l.html).toBe(escapeHtml(l.text));
    expect(lines[0]!.html).not.toContain("<b>");
  });

  it("falls back to escaped text when highlighting throws", () => {
    vi.spyOn(lowlight, "highlight").mockImplementation(() => {
      throw new Error("grammar failed");
    });
    const [file] = renderDiff(fileDiff("a.ts", ["+const x = '<y>';"]));
    expect(file!.hunks[0]!.lines[0]!.html).toBe("const x = '&lt;y&gt;';");
  });
});

describe("highlightDiff", () => {
  it("highlights in the page where no worker can be made", async () => {
    const files = await highlightDiff(fileDiff("a.py", ["+def f():", "+    return 1"]));
    expect(highlightedIn).toBe("page");
    expect(files[0]!.hunks[0]!.lines[0]!.html).toContain('<span class="hljs-keyword">def</span>');
  });
});
