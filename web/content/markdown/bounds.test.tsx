// @vitest-environment jsdom
// Work that grows with a reply's size stays bounded: blocks are cut by what they cost to parse,
// formulas too large to typeset show as TeX, and large diagrams wait for "Draw anyway".
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import markdown from "../../locales/en/app/markdown.json";
import { testDom } from "../../test/dom";
import { prepareMarkdown } from "./prepare";
import { renderMath, texWithinBounds, TEX_MAX_CELLS } from "./rich-plugins";
import { useTypeset, type RichPlugins } from "./rich";
import { DIAGRAM_PARTS_MAX, diagramParts } from "./mermaid";
import { MermaidBlock } from "./MermaidBlock";

afterEach(() => void vi.useRealTimers());
const dom = testDom({ messages: { app: { markdown } } });

const array = (n: number) => `\\begin{array}{${"c".repeat(n)}}\n${Array.from({ length: n }, () => Array(n).fill("x").join(" & ")).join(" \\\\\n")}\n\\end{array}`;

describe("blocks are cut by what they cost", () => {
  it.each([
    ["alternating delimiter runs", "*_".repeat(10_000) + " and " + "_*".repeat(10_000)],
    ["five thousand inline formulas", Array.from({ length: 5_000 }, (_, i) => `$x^${i}$`).join(", ")],
    ["one long word of stars", "a*".repeat(30_000)],
  ])("%s become many small blocks, none dearer than a block", (_name, text) => {
    const { blocks } = prepareMarkdown(text);
    expect(blocks.length).toBeGreaterThan(10);
    for (const b of blocks) expect(b.weight).toBeLessThanOrEqual(24_001 + 300);
    // Nothing is lost in the cut but the spaces it was made at.
    expect(blocks.map((b) => b.text).join("").replace(/\s/g, "").length).toBe(prepareMarkdown(text).blocks.map((b) => b.text).join("").replace(/\s/g, "").length);
  });

  it("ordinary text keeps its paragraphs whole", () => {
    const para = Array.from({ length: 12 }, (_, i) => `Point **${i}** has $x_${i}$ and _some_ words.`).join(" ");
    expect(prepareMarkdown(`${para}\n\n${para}`).blocks).toHaveLength(2);
  });
});

describe("formulas", () => {
  it("a formula is typeset only within 4,000 characters and 400 array cells", () => {
    expect(texWithinBounds("\\frac{a}{b}")).toBe(true);
    expect(texWithinBounds(array(20))).toBe(true);
    expect(texWithinBounds(array(100))).toBe(false);
    expect(texWithinBounds("x+".repeat(2_500))).toBe(false);
  });

  it("too large or too deep shows as TeX (null) instead of typesetting", () => {
    expect(renderMath(array(150), true)).toBeNull();
    expect(renderMath("\\frac{".repeat(1_300) + "1" + "}{2}".repeat(1_300), false)).toBeNull();
    expect(renderMath("x^2", false)).toContain("katex");
    expect(TEX_MAX_CELLS).toBeLessThan(100 * 100);
  });

  it("formulas typeset before come back a batch per task when a chat shows them again", async () => {
    vi.useFakeTimers();
    // Every formula's markup is known: what costs is putting it on the page.
    const rich: RichPlugins = { math: (tex) => `<b>${tex}</b>`, typesetBefore: (tex) => `<b>${tex}</b>`, highlight: [] };
    function Formula({ tex }: { tex: string }) {
      const html = useTypeset(rich, tex, false);
      return html ? <b>{tex}</b> : <code>{tex}</code>;
    }
    dom.render(
      <>
        {Array.from({ length: 250 }, (_, i) => (
          <Formula key={i} tex={`x_${i}`} />
        ))}
      </>,
    );
    const shown = () => dom.container.querySelectorAll("b").length;
    const counts = [shown()];
    // One timer at a time: each is a task of its own.
    for (let round = 0; round < 20 && shown() < 250; round++) {
      await act(() => vi.advanceTimersToNextTimerAsync());
      counts.push(shown());
    }
    expect(counts[0]).toBe(100);
    expect(counts.at(-1)).toBe(250);
    for (let i = 1; i < counts.length; i++) expect(counts[i]! - counts[i - 1]!).toBeLessThanOrEqual(100);
  });
});

describe("diagrams", () => {
  const chain = (n: number) => `flowchart TD\n${Array.from({ length: n }, (_, i) => `  n${i} --> n${i + 1}`).join("\n")}`;

  it("counts statements and links", () => {
    expect(diagramParts("flowchart TD\n  A --> B --> C\n  B -.-> D\n  C ==> E\n  %% a note")).toBe(8);
    expect(diagramParts("sequenceDiagram\n  Alice->>Bob: hi\n  Bob-->>Alice: yo")).toBe(5);
    expect(diagramParts(chain(200))).toBeGreaterThan(DIAGRAM_PARTS_MAX);
  });

  it("a large diagram shows its source with Draw anyway", () => {
    dom.render(<MermaidBlock source={chain(1_000)} streaming={false} />);
    expect(dom.container.textContent).toContain("This diagram is large");
    expect(dom.container.textContent).toContain("n999 --> n1000");
    expect(dom.button("Draw anyway")).toBeDefined();
  });
});
