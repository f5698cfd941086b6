// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import en from "../../locales/en/app/kit.json";
import markdown from "../../locales/en/app/markdown.json";
import { testDom } from "../../test/dom";
import { CopyButton, CopyField, COPIED_MS } from "../../kit/copy";
import { CopyButton as BlockCopyButton } from "./CopyButton";

const writeText = vi.fn(async () => {});
beforeEach(() => {
  vi.useFakeTimers();
  Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText } });
  writeText.mockClear();
});
afterEach(() => vi.useRealTimers());
const dom = testDom({ messages: { app: { kit: en, markdown } } });

describe("the copy button", () => {
  it("copies, says Copied for its own time, and each place keeps its own", async () => {
    dom.render(
      <>
        <CopyButton text={() => "token-1"} label="Copy token" />
        <BlockCopyButton text={() => "print(1)"} label="Copy code" short />
      </>,
    );
    const [kit, block] = [...document.querySelectorAll("button")];
    expect(block!.textContent).toBe("Copy");
    kit!.click();
    block!.click();
    await dom.tick(0);
    expect(writeText.mock.calls).toEqual([["token-1"], ["print(1)"]]);
    expect([kit!.textContent, block!.textContent]).toEqual(["Copied", "Copied"]);
    await dom.tick(COPIED_MS);
    expect([kit!.textContent, block!.textContent]).toEqual(["Copy token", "Copied"]);
    await dom.tick(200);
    expect(block!.textContent).toBe("Copy");
  });

  it("a refused clipboard says nothing; a field copies its value", async () => {
    writeText.mockRejectedValueOnce(new Error("denied"));
    dom.render(<CopyField value="https://invite.example/abc" label="Invite link" />);
    const copy = document.querySelector("button")!;
    copy.click();
    await dom.tick(0);
    expect(copy.textContent).toBe("Copy");
    copy.click();
    await dom.tick(0);
    expect(writeText).toHaveBeenLastCalledWith("https://invite.example/abc");
    expect(copy.textContent).toBe("Copied");
    expect(document.querySelector("input")!.value).toBe("https://invite.example/abc");
  });
});
