// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import en from "../locales/en/app/kit.json";
import { testDom } from "../test/dom";
import { HoldButton } from "./HoldButton";

const onConfirm = vi.fn();
beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
  onConfirm.mockReset();
});
afterEach(() => vi.useRealTimers());
const dom = testDom({ messages: { app: { kit: en } } });

const render = (props: { disabled?: boolean; busy?: boolean } = {}) => dom.render(<HoldButton label="Allow" onConfirm={onConfirm} {...props} />);
const button = () => dom.container.querySelector("button")!;
const seen = () => [button().dataset.phase, button().textContent];
// jsdom has no PointerEvent; React reads button and isPrimary from the event.
const pointer = (type: string, which = 0) =>
  act(() => void button().dispatchEvent(Object.assign(new MouseEvent(type, { bubbles: true, button: which }), { isPrimary: true, pointerId: 1 })));
const key = (type: "keydown" | "keyup", k = " ", repeat = false) =>
  act(() => void button().dispatchEvent(new KeyboardEvent(type, { key: k, repeat, bubbles: true })));
const assistiveClick = () => act(() => void button().dispatchEvent(new MouseEvent("click", { bubbles: true, detail: 0 })));
const wait = (ms: number) => act(() => vi.advanceTimersByTime(ms));

describe("HoldButton", () => {
  it("confirms after a full second of holding, then rests", () => {
    render();
    expect(button().getAttribute("aria-label")).toBe("Allow. Press and hold to confirm");
    pointer("pointerdown");
    expect(seen()).toEqual(["holding", "Keep holding…"]);
    wait(999);
    expect(onConfirm).not.toHaveBeenCalled();
    wait(1);
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(seen()).toEqual(["done", "Allow"]);
    pointer("pointerup"); // releasing after the confirmation changes nothing
    wait(1200);
    expect(seen()).toEqual(["idle", "Allow"]);
  });

  it("released early: a hint for 1.6 s and no answer", () => {
    render();
    pointer("pointerdown");
    wait(600);
    pointer("pointerup");
    expect(seen()).toEqual(["hint", "Hold to confirm"]);
    wait(1600);
    expect(seen()).toEqual(["idle", "Allow"]);
    expect(onConfirm).not.toHaveBeenCalled();
  });

  it("ignores a secondary button, and Space held down repeats nothing", () => {
    render();
    pointer("pointerdown", 2);
    expect(seen()[0]).toBe("idle");
    key("keydown");
    wait(500);
    key("keydown", " ", true);
    wait(500);
    expect(onConfirm).toHaveBeenCalledTimes(1);
    key("keyup");
    expect(seen()[0]).toBe("done");
  });

  it("from assistive technology: two clicks confirm, one arms for 5 s only", () => {
    render();
    assistiveClick();
    expect(seen()).toEqual(["confirm", "Press again to confirm"]);
    wait(5000);
    expect(seen()[0]).toBe("idle");
    assistiveClick();
    wait(2000);
    assistiveClick();
    expect(onConfirm).toHaveBeenCalledTimes(1);
  });

  it("a click right after a key or pointer contact belongs to it, not to assistive technology", () => {
    render();
    key("keydown", "Enter");
    key("keyup", "Enter");
    assistiveClick();
    expect(seen()[0]).toBe("hint");
    wait(801);
    assistiveClick();
    expect(seen()[0]).toBe("confirm");
  });

  it.each<[string, { disabled?: boolean; busy?: boolean }]>([
    ["disabled", { disabled: true }],
    ["busy", { busy: true }],
  ])("%s does nothing", (_, props) => {
    render(props);
    pointer("pointerdown");
    key("keydown");
    assistiveClick();
    assistiveClick();
    wait(2000);
    expect(onConfirm).not.toHaveBeenCalled();
    if (props.busy) expect([button().textContent, button().getAttribute("aria-label")]).toEqual(["Waiting for Quarn…", "Waiting for Quarn…"]);
  });

  it("suppresses the context menu", () => {
    render();
    const e = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    act(() => void button().dispatchEvent(e));
    expect(e.defaultPrevented).toBe(true);
  });
});
