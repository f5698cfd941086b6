// A React root on a fresh container in the test document, for component tests under jsdom:
// created before each test and unmounted after it, so no test sees another's tree.
import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, vi } from "vitest";
import { LocaleProvider } from "../core/i18n/provider";
import type { Messages } from "../core/i18n/translator";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Dom {
  /** The container of the current test's tree. */
  readonly container: HTMLDivElement;
  /** Renders into the test's root; after `unmount`, into a fresh root on the same container. */
  render(node: ReactNode): void;
  unmount(): void;
  /** The first button in the document whose text is `text` (dialogs and menus drawn outside the container count). */
  button(text: string): HTMLButtonElement | undefined;
  click(text: string): void;
  /** Types `text` into `field` the way React sees typing: through the element's own value setter, then an input event. */
  type(field: HTMLInputElement, text: string): void;
  /** Lets pending promises and zero-delay timers run (real timers). */
  flush(): Promise<void>;
  /** Moves fake timers on by `ms` and lets what they start settle. */
  tick(ms?: number): Promise<void>;
}

export interface DomOptions {
  /** English catalogue every render is wrapped in, for components that read their texts. */
  messages?: Messages;
}

/**
 * Call it after the file's own beforeEach/afterEach: after-hooks run last registered first, so
 * each tree is then unmounted before those hooks put back real timers, mocks and listeners.
 */
export function testDom({ messages }: DomOptions = {}): Dom {
  let container: HTMLDivElement;
  let root: Root | undefined;
  beforeEach(() => {
    container = document.createElement("div");
    document.body.replaceChildren(container);
    root = createRoot(container);
  });
  const unmount = () => {
    act(() => root?.unmount());
    root = undefined;
  };
  afterEach(unmount);
  const button = (text: string) => [...document.querySelectorAll("button")].find((b) => b.textContent === text);
  return {
    get container() {
      return container;
    },
    render: (node) => {
      root ??= createRoot(container);
      const r = root;
      act(() =>
        r.render(
          messages ? (
            <LocaleProvider locale="en" messages={messages}>
              {node}
            </LocaleProvider>
          ) : (
            node
          ),
        ),
      );
    },
    unmount,
    button,
    click: (text) => {
      const b = button(text);
      if (!b) throw new Error(`no button "${text}"`);
      act(() => b.click());
    },
    type: (field, text) =>
      act(() => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, text);
        field.dispatchEvent(new Event("input", { bubbles: true }));
      }),
    flush: () => act(() => new Promise<void>((r) => setTimeout(r, 0))),
    tick: (ms = 0) => act(async () => void (await vi.advanceTimersByTimeAsync(ms))),
  };
}
