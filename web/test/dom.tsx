// A React root on a fresh container in the test document, for component tests under jsdom:
// created before each test and unmounted after it, so no test sees another's tree.
import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, vi } from "vitest";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Dom {
  /** The container of the current test's tree. */
  readonly container: HTMLDivElement;
  render(node: ReactNode): void;
  unmount(): void;
  /** The first button whose text is `text`. */
  button(text: string): HTMLButtonElement | undefined;
  click(text: string): void;
  /** Lets pending promises and zero-delay timers run (real timers). */
  flush(): Promise<void>;
  /** Moves fake timers on by `ms` and lets what they start settle. */
  tick(ms?: number): Promise<void>;
}

export function testDom(): Dom {
  let container: HTMLDivElement;
  let root: Root | undefined;
  beforeEach(() => {
    container = document.createElement("div");
    document.body.replaceChildren(container);
    root = createRoot(container);
  });
  afterEach(() => {
    act(() => root?.unmount());
    root = undefined;
  });
  const button = (text: string) => [...container.querySelectorAll("button")].find((b) => b.textContent === text);
  return {
    get container() {
      return container;
    },
    render: (node) => act(() => root!.render(node)),
    unmount: () => {
      act(() => root?.unmount());
      root = undefined;
    },
    button,
    click: (text) => {
      const b = button(text);
      if (!b) throw new Error(`no button "${text}"`);
      act(() => b.click());
    },
    flush: () => act(() => new Promise<void>((r) => setTimeout(r, 0))),
    tick: (ms = 0) => act(async () => void (await vi.advanceTimersByTimeAsync(ms))),
  };
}
