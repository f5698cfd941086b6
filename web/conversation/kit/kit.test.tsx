// @vitest-environment jsdom
import { act, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../../shell/i18n/provider";
import en from "../../locales/en/app/kit.json";
import { Button } from "./Button";
import { confirmDialog, ConfirmHost } from "./confirm";
import { installEscapeKey, useEscape } from "./escape";
import { Modal } from "./Modal";
import { parseTheme, resolveTheme } from "./theme";
import { safeUrl } from "./safe-url";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const messages = { app: { kit: en, common: { somethingWrong: "Something went wrong." } } };
let container: HTMLDivElement;
let root: Root;
let removeEscape: () => void;
beforeEach(() => {
  container = document.createElement("div");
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
      <LocaleProvider locale="en" messages={messages}>
        {node}
      </LocaleProvider>,
    ),
  );
const escape = () => act(() => void document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
const button = (text: string) => [...document.querySelectorAll("button")].find((b) => b.textContent === text);
const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));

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
    act(() => root.render(null));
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
