// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import messages from "../../locales/en/app/messages.json";
import { testDom } from "../../test/dom";
import { FoldedText, SHOWN_MAX_CHARS, foldText } from "./FoldedText";

const dom = testDom({ messages: { app: { messages } } });
const fold = { lines: 3, chars: 10 };

describe("long texts fold", () => {
  it.each([
    ["short", "ab\ncd", "ab\ncd", false],
    ["more lines than shown", "a\nb\nc\nd\ne", "a\nb\nc", true],
    ["a line longer than shown", "x".repeat(50), `${"x".repeat(10)}…`, true],
    ["characters counted whole", "😀".repeat(12), `${"😀".repeat(10)}…`, true],
  ])("%s", (_name, text, shown, cut) => {
    expect(foldText(text, fold)).toEqual({ shown, cut });
  });

  it("Show all shows the text, up to a bound", () => {
    const text = "y".repeat(SHOWN_MAX_CHARS + 10);
    dom.render(<FoldedText text={text} fold={fold} />);
    expect(dom.container.querySelector("pre")!.textContent).toBe(`${"y".repeat(10)}…`);
    dom.click("Show all");
    expect(dom.container.querySelector("pre")!.textContent).toBe(`${"y".repeat(SHOWN_MAX_CHARS)}…`);
    dom.click("Show less");
    expect(dom.container.querySelector("pre")!.textContent).toHaveLength(11);
  });
});
