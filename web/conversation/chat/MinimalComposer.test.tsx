// @vitest-environment jsdom
import { act, createRef } from "react";
import { describe, expect, it, vi } from "vitest";
import chat from "../../locales/en/app/chat.json";
import { testDom } from "../../test/dom";
import type { ComposerHandle } from "../composer/contract";
import { MinimalComposer } from "./MinimalComposer";

const dom = testDom({ messages: { app: { chat } } });

function setUp(streaming: boolean) {
  const send = vi.fn();
  const stop = vi.fn();
  const ref = createRef<ComposerHandle>();
  dom.render(<MinimalComposer ref={ref} chatId="s1" streaming={streaming} send={send} stop={stop} lastUserText="before" />);
  const box = dom.container.querySelector("textarea")!;
  const key = (key: string, init: KeyboardEventInit = {}) => act(() => void box.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init })));
  const typeIn = (text: string) =>
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(box, text);
      box.dispatchEvent(new Event("input", { bubbles: true }));
    });
  return { send, stop, ref, box, key, typeIn };
}

describe("the minimal composer", () => {
  it("sends on Enter, sends now on Ctrl+Enter, and leaves Shift+Enter to the box", () => {
    const { send, box, key, typeIn } = setUp(false);
    typeIn("  hello  ");
    key("Enter", { shiftKey: true });
    expect(send).not.toHaveBeenCalled();
    key("Enter");
    expect(send).toHaveBeenLastCalledWith("hello", [], {});
    expect(box.value).toBe("");
    typeIn("now");
    key("Enter", { ctrlKey: true });
    expect(send).toHaveBeenLastCalledWith("now", [], { now: true });
    key("Enter");
    expect(send).toHaveBeenCalledTimes(2);
  });

  it("stops on Esc and with the button while a turn runs, and takes text through its handle", () => {
    const { stop, ref, box, key } = setUp(true);
    key("Escape");
    expect(stop).toHaveBeenCalledTimes(1);
    (dom.container.querySelector("[data-stop]") as HTMLButtonElement).click();
    expect(stop).toHaveBeenCalledTimes(2);
    act(() => ref.current!.setText("put back"));
    expect(ref.current!.getText()).toBe("put back");
    expect(dom.container.querySelector("[data-stop]")).toBeNull();
    act(() => ref.current!.setText(""));
    key("ArrowUp");
    expect(box.value).toBe("before");
  });
});
