import { describe, expect, it } from "vitest";
import { MarkdownPreparer, figureMentions, normalizeMath, prepareMarkdown, singlePdf } from "./prepare";

const texts = (md: string, streaming = false) => prepareMarkdown(md, { streaming }).blocks.map((b) => b.text);

describe("math in prose", () => {
  it.each([
    ["two prices stay text", "It costs $5 and then $10 more.", "It costs \\$5 and then \\$10 more."],
    ["a dollar before a space", "Pay $ 3 or $x$", "Pay \\$ 3 or $x$"],
    ["a closing dollar after a space is no math", "from $a to b $ c", "from \\$a to b \\$ c"],
    ["math does not cross a backtick", "$a `b` c$", "\\$a `b` c\\$"],
    ["code spans are left alone", "`$HOME` and `\\(x\\)`", "`$HOME` and `\\(x\\)`"],
    ["backslash parentheses", "so \\( x^2 \\) holds", "so $x^2$ holds"],
    ["inline backslash brackets", "then \\[a+b\\] too", "then $$a+b$$ too"],
    ["escaped dollars stay", "\\$5 and $$x$$", "\\$5 and $$x$$"],
    ["chemistry in a sentence is display math", "water is \\ce{H2O} here", "water is\n$$\n\\ce{H2O}\n$$\nhere"],
    ["units in a list item stay in the item", "- about \\pu{3 mol} of it\n- next", "- about\n  $$\n  \\pu{3 mol}\n  $$\n  of it\n- next"],
    ["punctuation after chemistry ends the formula", "as \\ce{H2O}, and so", "as\n$$\n\\ce{H2O}\\text{,}\n$$\nand so"],
    ["chemistry in a quote stays in the quote", "> \\ce{A -> B} runs", "> $$\n> \\ce{A -> B}\n> $$\n> runs"],
    ["chemistry inside math stays there", "so $\\ce{H2O}$ is", "so $\\ce{H2O}$ is"],
    ["a heading keeps its chemistry inline", "## The \\ce{H2O} molecule", "## The $\\ce{H2O}$ molecule"],
    ["a lone backslash-bracket line", "\\[\nE = mc^2\n\\]", "$$\nE = mc^2\n$$"],
    ["one formula on a line", "$$a^2 + b^2$$", "$$\na^2 + b^2\n$$"],
    ["a chemistry line is display math", "\\ce{2H2 + O2 -> 2H2O}", "$$\n\\ce{2H2 + O2 -> 2H2O}\n$$"],
    ["fences are code", "```sh\necho $PATH costs $5\n```", "```sh\necho $PATH costs $5\n```"],
  ])("%s", (_name, input, expected) => {
    expect(normalizeMath(input)).toBe(expected);
  });

  it("says when the text needs the math and code libraries", () => {
    expect(prepareMarkdown("Only $5 here").needs).toEqual({ code: false, math: false });
    expect(prepareMarkdown("Let $x$ be\n\n```js\n1\n```").needs).toEqual({ code: true, math: true });
  });
});

describe("blocks", () => {
  it("splits at blank lines outside fences and math, keeping loose lists together", () => {
    const md = "# Title\n\nPara one\n\n- a\n\n- b\n\n  more of b\n\nAfter\n\n```\nx\n\ny\n```\n\n$$\na\n\nb\n$$";
    expect(texts(md)).toEqual(["# Title", "Para one", "- a\n\n- b\n\n  more of b", "After", "```\nx\n\ny\n```", "$$\na\n\nb\n$$"]);
  });

  it("closes an unfinished fence, formula and table header only while streaming", () => {
    const fence = prepareMarkdown("Intro\n\n```python\nprint(1)\n", { streaming: true });
    expect(fence.blocks.map((b) => b.text)).toEqual(["Intro", "```python\nprint(1)\n\n```"]);
    expect(fence.blocks[1]!.openFenceLine).toBe(1);
    expect(prepareMarkdown("````md\n```\ninner", { streaming: true }).blocks[0]!.text).toBe("````md\n```\ninner\n````");
    expect(texts("$$\nx^2 +", true)).toEqual(["$$\nx^2 +\n$$"]);
    expect(texts("| a | b | c |", true)).toEqual(["| a | b | c |\n| --- | --- | --- |"]);
    expect(texts("| a | b |\n| --", true)).toEqual(["| a | b |\n| --- | --- |"]);
    expect(texts(`|${"c|".repeat(30)}`, true)[0]!.split("\n")[1]!.match(/---/g)).toHaveLength(20);
    expect(texts("```js\nx", false)).toEqual(["```js\nx"]);
    expect(prepareMarkdown("```js\nx", { streaming: false }).blocks[0]!.openFenceLine).toBeNull();
  });

  it("a reply prepared delta by delta ends as prepared whole", () => {
    const md =
      "# Plan\n\nIntro with $x^2$ and $5.\n\n```js\nconst a = 1;\n\nconst b = 2;\n```\n\n- one\n\n  more\n- two\n\n| a | b |\n| --- | --- |\n| 1 | 2 |\n\n$$\ny = 1\n$$\n\nEnd.";
    const preparer = new MarkdownPreparer();
    for (let i = 1; i <= md.length; i += 3) {
      const partial = md.slice(0, i);
      const texts = (p: ReturnType<typeof prepareMarkdown>) => p.blocks.map((b) => [b.text, b.at, b.openFenceLine]);
      expect(texts(preparer.prepare(partial, { streaming: true })), partial).toEqual(texts(prepareMarkdown(partial, { streaming: true })));
    }
  });

  it("shares link definitions and numbers footnotes by first reference across blocks", () => {
    const md = "See [the docs][d] and B[^b].\n\nThen A[^a] and B[^b] again.\n\n[d]: https://x.test/docs\n\n[^a]: First note.\n[^b]: Second note\n    goes on.\n[^c]: Never used.";
    const p = prepareMarkdown(md);
    expect(p.footnotes).toEqual([
      { label: "b", text: "Second note\ngoes on.", n: 1 },
      { label: "a", text: "First note.", n: 2 },
    ]);
    expect(p.blocks[0]!.text).toContain("[d]: https://x.test/docs");
    expect(p.blocks[0]!.text).toContain("[^b]: Second note");
    expect(p.blocks[1]!.text).toContain("[^a]: First note.");
    expect(p.blocks.some((b) => b.text.includes("Never used"))).toBe(false);
  });
});

describe("product links", () => {
  const pdf = "f_abcdefghijklmnopqrst";

  it("turns MEDIA lines into file links, except in documents", () => {
    expect(texts("MEDIA: /data/out/clip [1].mp4")).toEqual(["[clip \\[1\\].mp4](ambrel-media:%2Fdata%2Fout%2Fclip%20%5B1%5D.mp4)"]);
    expect(prepareMarkdown("MEDIA: /a/b.mp3", { document: true }).blocks[0]!.text).toBe("MEDIA: /a/b.mp3");
  });

  it("cites pages of the one linked PDF outside code and links", () => {
    const md = `Read [paper.pdf](ambrel-file:${pdf}); see p. 12, pages 3 and page no. 7, not \`p. 5\` or [p. 9](https://x.test/p. 9).`;
    const out = texts(md)[0]!;
    expect(out).toContain(`[p. 12](ambrel-file:${pdf}#page=12)`);
    expect(out).toContain(`[pages 3](ambrel-file:${pdf}#page=3)`);
    expect(out).toContain(`[page no. 7](ambrel-file:${pdf}#page=7)`);
    expect(out).toContain("`p. 5`");
    expect(out).toContain("[p. 9](https://x.test/p. 9)");
    // Two PDFs: no guessing which one is meant.
    expect(singlePdf(`${md} [b.pdf](ambrel-file:f_bbbbbbbbbbbbbbbbbbbb)`)).toBeNull();
    expect(texts(`[notes.txt](ambrel-file:${pdf}) p. 4`)[0]).not.toContain("#page");
  });

  it("collects figure and table mentions once each", () => {
    expect(figureMentions("Figure 2 and Fig. 3 show it; Table 1 too, Fig 2 again.\n```\nFigure 9\n```")).toEqual([
      { kind: "figure", n: 2 },
      { kind: "figure", n: 3 },
      { kind: "table", n: 1 },
    ]);
  });
});
