// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { testDom } from "../../test/dom";
import en from "../../locales/en/app/learn.json";
import { FlipCard } from "../cards/FlipCard";
import { parseAnki } from "./import";

const dom = testDom({ messages: { app: { learn: en } } });

describe("an imported card's face", () => {
  it.each(["", "#html:false\n"])("shows markup from an Anki export as text, never as an element (%j)", async (header) => {
    const [card] = parseAnki(`${header}Front\t&lt;img src=x onerror=alert(1)&gt; <img src=y onerror=alert(2)>`).cards;
    dom.render(<FlipCard card={{ id: "c1", ...card! }} flipped onFlip={() => {}} />);
    for (let i = 0; i < 50 && !dom.container.textContent?.includes("onerror=alert(1)"); i++) await dom.flush();
    expect(dom.container.textContent).toContain("<img src=x onerror=alert(1)>");
    expect(dom.container.querySelector("img")).toBeNull();
  });
});
