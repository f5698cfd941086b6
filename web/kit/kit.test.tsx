// @vitest-environment jsdom
import { act, useRef, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import en from "../locales/en/app/kit.json";
import { testDom } from "../test/dom";
import { Button } from "./Button";
import { confirmDialog, ConfirmHost } from "./confirm";
import { installEscapeKey, useEscape } from "./escape";
import { useLongPress } from "./long-press";
import { MenuItem, nextItem, PopupMenu, type PopoverPoint } from "./menu";
import { Modal } from "./Modal";
import { parseTheme, resolveTheme } from "./theme";
import { safeUrl } from "./safe-url";
import { SearchField } from "./search-field";

const messages = { app: { kit: en, common: { somethingWrong: "Something went wrong." } } };
let removeEscape: () => void;
beforeEach(() => {
  removeEscape = installEscapeKey();
});
afterEach(() => {
  removeEscape();
  vi.useRealTimers();
});
const dom = testDom({ messages });
const { render, button, flush } = dom;

const escape = () => act(() => void document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));

function Popover({ onClose }: { onClose: () => void }) {
  useEscape(true, onClose);
  return <div data-popover>menu</div>;
}

function Layers({ log }: { log: string[] }) {
  const [modal, setModal] = useState(true);
  const [pop, setPop] = useState(true);
  return (
    <Modal open={modal} onClose={() => (log.push("modal"), setModal(false))} title="Layers">
      {pop && <Popover onClose={() => (log.push("popover"), setPop(false))} />}
      <input aria-label="Name" />
      <Button variant="primary" onClick={() => log.push("primary")}>
        Save
      </Button>
    </Modal>
  );
}

describe("Modal", () => {
  it("closes only the top layer on each Escape: a popover inside, then the dialog", async () => {
    const log: string[] = [];
    render(<Layers log={log} />);
    expect(document.querySelector("dialog")?.open).toBe(true);
    escape();
    expect(log).toEqual(["popover"]);
    expect(document.querySelector("[data-popover]")).toBeNull();
    escape();
    expect(log).toEqual(["popover", "modal"]);
    escape();
    expect(log).toEqual(["popover", "modal"]);
  });

  it("keeps its content while closing, then leaves and gives focus back", async () => {
    vi.useFakeTimers();
    const opener = document.createElement("button");
    document.body.append(opener);
    opener.focus();
    const log: string[] = [];
    render(<Layers log={log} />);
    expect(document.activeElement).not.toBe(opener);
    act(() => document.querySelector<HTMLButtonElement>('button[aria-label="Close"]')!.click());
    expect(document.querySelector("dialog")?.dataset.closing).toBeDefined();
    expect(document.querySelector("dialog")?.textContent).toContain("Layers");
    await act(async () => void vi.advanceTimersByTime(240));
    expect(document.querySelector("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("presses the only primary button on Enter in its only text field", () => {
    const log: string[] = [];
    render(<Layers log={log} />);
    const input = document.querySelector("input")!;
    act(() => void input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect(log).toEqual(["primary"]);
  });
});

describe("confirmDialog", () => {
  it("resolves false when no dialog is mounted", async () => {
    await expect(confirmDialog({ title: "Delete?" })).resolves.toBe(false);
  });

  it("shows two requests one after the other; closing counts as cancel", async () => {
    render(<ConfirmHost />);
    const answers: string[] = [];
    const first = confirmDialog({ title: "First?", confirmLabel: "Delete", danger: true }).then((ok) => answers.push(`first:${ok}`));
    const second = confirmDialog({ title: "Second?" }).then((ok) => answers.push(`second:${ok}`));
    await flush();
    expect(document.querySelector("dialog h2")?.textContent).toBe("First?");
    // A dangerous question leaves the focus on Cancel.
    expect(document.activeElement?.textContent).toBe("Cancel");
    expect(button("Continue")).toBeUndefined();
    act(() => button("Delete")!.click());
    await first;
    await flush();
    expect(answers).toEqual(["first:true"]);
    expect(document.querySelector("dialog h2")?.textContent).toBe("Second?");
    expect(document.activeElement?.textContent).toBe("Continue");
    escape();
    await second;
    expect(answers).toEqual(["first:true", "second:false"]);
  });

  it("refuses what still waits when the host goes", async () => {
    render(<ConfirmHost />);
    const pending = confirmDialog({ title: "Left?" });
    await flush();
    render(null);
    await expect(pending).resolves.toBe(false);
  });
});

describe("theme", () => {
  it.each([
    ["dark", false, "dark"],
    ["light", true, "light"],
    [null, true, "dark"],
    [null, false, "light"],
    ["sepia", true, "dark"],
    ["sepia", false, "light"],
  ] as const)("stored %j with a dark system %s applies %s", (stored, systemDark, applied) => {
    expect(resolveTheme(parseTheme(stored), systemDark)).toBe(applied);
  });
});

describe("safeUrl", () => {
  it.each([
    ["https://example.com/a?b=1#c", "https://example.com/a?b=1#c"],
    ["http://example.com", "http://example.com/"],
    ["  mailto:help@example.com ", "mailto:help@example.com"],
    ["/app/settings?tab=1", "/app/settings?tab=1"],
    ["javascript:alert(1)", null],
    ["JavaScript:alert(1)", null],
    ["data:text/html,<b>x</b>", null],
    ["file:///etc/passwd", null],
    ["//evil.example/path", null],
    ["/\\evil.example", null],
    ["quarn://chat/1", null],
    ["not a url", null],
    ["", null],
  ])("%j → %j", (url, safe) => expect(safeUrl(url)).toBe(safe));
});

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

describe("SearchField", () => {
  function Search({ closed }: { closed: string[] }) {
    const [text, setText] = useState("");
    useEscape(true, () => closed.push("layer"));
    return <SearchField label="Search" value={text} onChange={setText} />;
  }

  it("Escape clears what was typed and only then is it taken; the clear button empties it too", () => {
    const closed: string[] = [];
    render(<Search closed={closed} />);
    const field = document.querySelector("input")!;
    act(() => field.focus());
    dom.type(field, "tea");
    const key = () => act(() => void field.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    key();
    expect([field.value, closed]).toEqual(["", []]);
    key();
    expect(closed).toEqual(["layer"]);
    dom.type(field, "cats");
    dom.click("");
    expect(field.value).toBe("");
    expect(button("")).toBeUndefined();
  });
});
