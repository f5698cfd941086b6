// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { testDom } from "../../test/dom";
import { installEscapeKey } from "../../kit/escape";
import { RouterProvider, type RouterState } from "../../core/router/router";
import { MenuButton } from "./MenuButton";

let removeEscape: () => void;
beforeEach(() => {
  removeEscape = installEscapeKey();
});
afterEach(() => removeEscape());
const dom = testDom();

const key = (k: string) => act(() => void (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true })));

describe("MenuButton", () => {
  it("focuses the first item, cycles past disabled ones, links keep the chat, actions run and close, Escape gives the focus back", () => {
    const at: RouterState = { pathname: "/app", searchParams: new URLSearchParams("s=c1"), params: {}, outside: false };
    const push = vi.fn();
    const exportIt = vi.fn();
    dom.render(
      <RouterProvider state={at} actions={{ push, replace: vi.fn(), back: vi.fn(), refresh: vi.fn(), prefetch: vi.fn() } as never}>
        <MenuButton
          label="More"
          items={[
            { key: "study", label: "Study now", tool: "cards", href: "/app?study=deck:d1" },
            { key: "off", label: "Unavailable", disabled: true },
            { key: "export", label: "Export", glyph: "download", onSelect: exportIt },
          ]}
        >
          More
        </MenuButton>
      </RouterProvider>,
    );
    const trigger = dom.button("More")!;
    act(() => trigger.click());
    expect(trigger.getAttribute("aria-expanded")).toBe("true");
    const first = document.activeElement as HTMLAnchorElement;
    expect(first.textContent).toBe("Study now");
    expect(first.getAttribute("href")).toBe("/app?s=c1&study=deck:d1");
    key("ArrowDown");
    expect(document.activeElement?.textContent).toBe("Export");
    key("ArrowDown");
    expect(document.activeElement?.textContent).toBe("Study now");
    key("Escape");
    expect(document.querySelector("[role=menu]")).toBeNull();
    expect(document.activeElement).toBe(trigger);

    act(() => trigger.click());
    act(() => (document.querySelector("[role=menu] button:not(:disabled)") as HTMLButtonElement).click());
    expect(exportIt).toHaveBeenCalledTimes(1);
    expect(document.querySelector("[role=menu]")).toBeNull();
  });
});
