// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { expect, it } from "vitest";
import { recordingBridge } from "../host/testing";
import { QuickAskPage } from "./QuickAskBar";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

it("keeps an unsent text for the next showing, selected, and does not send while composing", async () => {
  const container = document.createElement("div");
  document.body.replaceChildren(container);
  const root = createRoot(container);
  const rec = recordingBridge();
  act(() => root.render(<QuickAskPage bridge={rec.bridge} />));
  await act(() => new Promise((r) => setTimeout(r, 0)));
  const input = () => container.querySelector("input")!;
  expect(document.activeElement).toBe(input());
  expect(container.querySelector<HTMLButtonElement>("button")!.disabled).toBe(true);

  // React reads the value through the element's own setter.
  const type = (text: string) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input(), text);
    act(() => void input().dispatchEvent(new Event("input", { bubbles: true })));
  };
  type("half a thought");
  act(() => void input().dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", isComposing: true, bubbles: true })));
  expect(rec.calls).toEqual([]);

  act(() => void input().dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
  expect(rec.calls.map((c) => c.command)).toEqual(["quickask_hide"]);
  act(() => rec.emit("quickask-shown", null));
  expect(input().value).toBe("half a thought");
  expect(document.activeElement).toBe(input());
  expect([input().selectionStart, input().selectionEnd]).toEqual([0, "half a thought".length]);

  act(() => void input().dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
  expect(rec.calls.at(-1)).toEqual({ command: "quickask_submit", args: { text: "half a thought" } });
  act(() => rec.emit("quickask-shown", null));
  expect(input().value).toBe("");
  act(() => root.unmount());
});
