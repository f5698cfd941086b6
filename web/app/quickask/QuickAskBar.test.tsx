// @vitest-environment jsdom
import { act } from "react";
import { expect, it } from "vitest";
import { testDom } from "../../test/dom";
import { recordingBridge } from "../../core/host/testing";
import { QuickAskPage } from "./QuickAskBar";

const dom = testDom();

it("keeps an unsent text for the next showing, selected, and does not send while composing", async () => {
  const rec = recordingBridge();
  dom.render(<QuickAskPage bridge={rec.bridge} />);
  await dom.flush();
  const input = () => dom.container.querySelector("input")!;
  expect(document.activeElement).toBe(input());
  expect(dom.container.querySelector<HTMLButtonElement>("button")!.disabled).toBe(true);

  dom.type(input(), "half a thought");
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
});
