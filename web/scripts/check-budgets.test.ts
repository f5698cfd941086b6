import { describe, expect, it } from "vitest";
import { analyse, type Chunk } from "./check-budgets.mjs";

const W = "/w";
const chunk = (fileName: string, more: Partial<Chunk> = {}): Chunk => ({
  fileName,
  code: "x".repeat(1000),
  isEntry: false,
  facadeModuleId: null,
  imports: [],
  dynamicImports: [],
  moduleIds: [],
  ...more,
});

// The entry with a shared vendor chunk; a chat page that statically imports a Markdown chunk
// carrying KaTeX and lazily loads mermaid; KaTeX's own lazy chunk; a catalogue.
const build = (vendorIds: string[] = [`${W}/node_modules/react/index.js`]): Chunk[] => [
  chunk("index.js", { isEntry: true, facadeModuleId: `${W}/index.html`, imports: ["vendor.js"], dynamicImports: ["chat.js", "katex.js", "en.js"] }),
  chunk("vendor.js", { moduleIds: vendorIds }),
  chunk("chat.js", { facadeModuleId: `${W}/conversation/chat/page.tsx`, imports: ["markdown.js", "vendor.js"], dynamicImports: ["mermaid.js"] }),
  chunk("markdown.js", { moduleIds: [`${W}/runs/markdown/render.tsx`, `${W}/node_modules/katex/dist/katex.mjs`] }),
  chunk("mermaid.js", { facadeModuleId: `${W}/node_modules/mermaid/dist/mermaid.core.mjs`, moduleIds: [`${W}/node_modules/mermaid/dist/mermaid.core.mjs`] }),
  chunk("katex.js", { facadeModuleId: `${W}/node_modules/katex/dist/katex.mjs`, moduleIds: [`${W}/node_modules/katex/dist/katex.mjs`] }),
  chunk("en.js", { facadeModuleId: "quarn-messages/messages-en-app", moduleIds: ["quarn-messages/messages-en-app"] }),
];
const size = (code: string) => code.length;

describe("front-end budgets", () => {
  it("sums the entry and its static imports, and finds a page that carries a heavy library", () => {
    const r = analyse(build(), { webDir: W, shows: {}, size });
    expect(r.firstPaint.files.map((f) => f.file)).toEqual(["index.js", "vendor.js"]);
    expect(r.firstPaint.brotli).toBe(2000);
    // Pages are the lazy chunks the first paint loads; a library's own lazy chunk and what a
    // page loads lazily (mermaid here) are not judged.
    expect(r.pages.map((p) => [p.page, p.pulls])).toEqual([
      ["conversation/chat/page.tsx", ["KaTeX"]],
      ["quarn-messages/messages-en-app", []],
    ]);
    expect(r.problems).toEqual(["conversation/chat/page.tsx (chat.js) pulls KaTeX into its chunk; load it when it is first needed"]);
  });

  it.each([
    ["a page that shows the library may carry it", {}, { "conversation/chat/page.tsx": ["KaTeX"] }, 2000, []],
    ["allowing another library does not cover it", {}, { "conversation/chat/page.tsx": ["mermaid"] }, 2000, ["pulls KaTeX"]],
    ["over the budget", {}, { "conversation/chat/page.tsx": ["KaTeX"] }, 1999, ["over the budget of 2.0 KB"]],
    [
      "a heavy library in the first paint",
      { vendor: [`${W}/node_modules/highlight.js/lib/core.js`] },
      { "conversation/chat/page.tsx": ["KaTeX"] },
      2000,
      ["the first paint pulls highlight.js"],
    ],
  ])("%s", (_, { vendor }: { vendor?: string[] }, shows: Record<string, string[]>, budget, expected: string[]) => {
    const r = analyse(build(vendor), { webDir: W, shows, budget, size });
    expect(r.problems).toHaveLength(expected.length);
    expected.forEach((text, i) => expect(r.problems[i]).toContain(text));
  });
});
