import { describe, expect, it } from "vitest";
import { renderToStaticMarkup } from "react-dom/server";
import { TextView } from "./TextView";

const html = (text: string) => renderToStaticMarkup(<TextView text={text} />);

describe("TextView", () => {
  it.each([
    ["one dollar sign stays text", "It costs $5 today", "<p>It costs $5 today</p>"],
    ["a raised power with a minus sign", "$x^{2}-1$", "x<sup>2</sup>−1"],
    ["a fraction stacks", "$\\frac{1}{2}$", '<span>1</span><span>2</span></span>'],
    ["an escaped dollar is a dollar", "\\$3 and \\$4", "<p>$3 and $4</p>"],
    ["an unclosed bold mark is plain", "**half bold", "<p>**half bold</p>"],
    ["a bullet block is a list", "- one\n* two", "<ul><li>one</li><li>two</li></ul>"],
    ["bold and emphasis", "**big** and *small*", "<strong>big</strong> and <em>small</em>"],
    ["signs by name", "$a \\le b \\times \\pi$", "a ≤ b × π"],
  ])("%s", (_, text, want) => {
    expect(html(text)).toContain(want);
  });

  it("never makes HTML from the text", () => {
    expect(html("<img src=x onerror=alert(1)> $<b>$")).not.toContain("<img");
  });
});
