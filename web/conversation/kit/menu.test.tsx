// @vitest-environment jsdom
import { act, useRef, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../../shell/i18n/provider";
import en from "../../locales/en/app/kit.json";
import { installEscapeKey } from "./escape";
import { useLongPress } from "./long-press";
import { MenuItem, nextItem, PopupMenu, type PopoverPoint } from "./menu";
import { Modal } from "./Modal";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let removeEscape: () => void;
beforeEach(() => {
  const container = document.createElement("div");
  document.body.replaceChildren(container);
  root = createRoot(container);
  removeEscape = installEscapeKey();
});
afterEach(() => {
  act(() => root.unmount());
  removeEscape();
  vi.useRealTimers();
});

const render = (node: React.ReactNode) =>
  act(() =>
    root.render(
      <LocaleProvider locale="en" messages={{ app: { kit: en } }}>
        {node}
      </LocaleProvider>,
    ),
  );
const key = (k: string, shiftKey = false) =>
  act(() => void (document.activeElement ?? document).dispatchEvent(new KeyboardEvent("keydown", { key: k, shiftKey, bubbles: true })));

describe("nextItem", () => {
  it.each([
    ["ArrowDown", false, -1, 0],
    ["ArrowDown", false, 2, 0],
    ["ArrowUp", false, 0, 2],
    ["ArrowUp", false, -1, 2],
    ["Home", false, 2, 0],
    ["End", false, 0, 2],
    ["Tab", false, 1, 2],
    ["Tab", true, 0, 2],
    ["a", false, 0, null],
  ] as const)("%s (shift %s) from %i of three goes to %j", (k, shift, at, to) => expect(nextItem(k, shift, at, 3)).toBe(to));
  it("has nowhere to go in an empty menu", () => expect(nextItem("ArrowDown", false, -1, 0)).toBeNull());
});

function MenuInDialog({ log }: { log: string[] }) {
  const [dialog, setDialog] = useState(true);
  const [menu, setMenu] = useState(false);
  const trigger = useRef<HTMLButtonElement>(null);
  return (
    <Modal open={dialog} onClose={() => (log.push("dialog"), setDialog(false))} title="Chat">
      <button ref={trigger} onClick={() => setMenu((v) => !v)}>
        Actions
      </button>
      <PopupMenu open={menu} onClose={() => (log.push("menu"), setMenu(false))} anchor={trigger} label="Actions">
        <MenuItem onSelect={() => log.push("rename")}>Rename</MenuItem>
        <MenuItem disabled>Pin</MenuItem>
        <MenuItem checked radio onSelect={() => log.push("archive")}>
          Archive
        </MenuItem>
        <MenuItem tone="danger" onSelect={() => log.push("delete")}>
          Delete
        </MenuItem>
      </PopupMenu>
    </Modal>
  );
}

describe("PopupMenu", () => {
  it("moves through enabled items by key, closes on a choice, and Escape closes the menu before the dialog", () => {
    const log: string[] = [];
    render(<MenuInDialog log={log} />);
    const trigger = [...document.querySelectorAll("button")].find((b) => b.textContent === "Actions")!;
    act(() => trigger.click());
    const menu = document.querySelector('[role="menu"]')!;
    expect(menu.getAttribute("aria-label")).toBe("Actions");
    // The checked item takes the focus first.
    expect(document.activeElement?.textContent).toBe("Archive");
    key("ArrowDown");
    expect(document.activeElement?.textContent).toBe("Delete");
    key("ArrowDown");
    expect(document.activeElement?.textContent).toBe("Rename");
    key("ArrowDown");
    expect(document.activeElement?.textContent).toBe("Archive");
    key("End");
    expect(document.activeElement?.getAttribute("role")).toBe("menuitem");
    key("Escape");
    expect(log).toEqual(["menu"]);
    expect(document.querySelector('[role="menu"]')).toBeNull();
    expect(document.activeElement).toBe(trigger);
    act(() => trigger.click());
    act(() => [...document.querySelectorAll<HTMLElement>('[role^="menuitem"]')].find((b) => b.textContent === "Rename")!.click());
    expect(log).toEqual(["menu", "rename", "menu"]);
    key("Escape");
    expect(log).toEqual(["menu", "rename", "menu", "dialog"]);
  });

  it("closes on a press outside but not on its trigger", () => {
    const log: string[] = [];
    render(<MenuInDialog log={log} />);
    const trigger = [...document.querySelectorAll("button")].find((b) => b.textContent === "Actions")!;
    act(() => trigger.click());
    act(() => void trigger.dispatchEvent(new Event("pointerdown", { bubbles: true })));
    expect(log).toEqual([]);
    act(() => void document.querySelector("h2")!.dispatchEvent(new Event("pointerdown", { bubbles: true })));
    expect(log).toEqual(["menu"]);
  });
});

function Pressable({ opened }: { opened: PopoverPoint[] }) {
  const handlers = useLongPress((at) => opened.push(at));
  return (
    <div data-row {...handlers} onClick={() => opened.push({ x: -1, y: -1 })}>
      row
    </div>
  );
}

const touch = (el: Element, type: string, x: number, y: number) => {
  const event = new Event(type, { bubbles: true }) as Event & { touches: unknown[] };
  Object.defineProperty(event, "touches", { value: type === "touchend" ? [] : [{ clientX: x, clientY: y }] });
  act(() => void el.dispatchEvent(event));
};

describe("useLongPress", () => {
  it("opens after 450 ms held still and swallows the click that follows; a move past 10 px cancels", () => {
    vi.useFakeTimers();
    const opened: PopoverPoint[] = [];
    render(<Pressable opened={opened} />);
    const row = document.querySelector("[data-row]")!;
    touch(row, "touchstart", 50, 60);
    act(() => void vi.advanceTimersByTime(449));
    expect(opened).toEqual([]);
    act(() => void vi.advanceTimersByTime(1));
    expect(opened).toEqual([{ x: 50, y: 60 }]);
    touch(row, "touchend", 0, 0);
    act(() => void row.dispatchEvent(new MouseEvent("click", { bubbles: true })));
    expect(opened).toHaveLength(1);

    touch(row, "touchstart", 50, 60);
    touch(row, "touchmove", 58, 68);
    act(() => void vi.advanceTimersByTime(500));
    expect(opened).toHaveLength(1);
    act(() => void row.dispatchEvent(new MouseEvent("click", { bubbles: true })));
    expect(opened.at(-1)).toEqual({ x: -1, y: -1 });
  });

  it("opens a context menu at the pointer", () => {
    const opened: PopoverPoint[] = [];
    render(<Pressable opened={opened} />);
    const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 30, clientY: 40 });
    act(() => void document.querySelector("[data-row]")!.dispatchEvent(event));
    expect(opened).toEqual([{ x: 30, y: 40 }]);
    expect(event.defaultPrevented).toBe(true);
  });
});
