// @vitest-environment jsdom
// Height animation and change flash on watched values, with and without reduced motion.

import { useRef } from "react";
import { afterEach, expect, it, vi } from "vitest";
import { testDom } from "../../test/dom";
import { HEIGHT_MS, MOTION_EASING, scrollBehavior, stableKey, useChangeFlash, useHeightAnimation } from "./index";

afterEach(() => vi.unstubAllGlobals());
const dom = testDom();

function reduced(on: boolean) {
  vi.stubGlobal("matchMedia", (q: string) => ({ matches: on && q.includes("reduce"), media: q }));
}

function harness() {
  const animate = vi.fn(() => ({ cancel() {}, onfinish: null, oncancel: null }) as unknown as Animation);
  let height = 100;
  function Box({ value }: { value: string }) {
    const ref = useRef<HTMLDivElement>(null);
    useHeightAnimation(ref, value);
    useChangeFlash(ref, value);
    return (
      <div
        ref={(el) => {
          ref.current = el;
          if (el) Object.assign(el, { animate, getBoundingClientRect: () => ({ height }) });
        }}
      />
    );
  }
  const show = (value: string, h: number) => {
    height = h;
    dom.render(<Box value={value} />);
  };
  const heightCalls = () => animate.mock.calls.filter((c) => JSON.stringify(c).includes("height"));
  return { show, animate, heightCalls };
}

it("animates the height from old to new when the watched value changes, but not for tiny changes", () => {
  reduced(false);
  const h = harness();
  h.show("a", 100);
  h.show("a", 140); // same value: no animation, the new height is just noted
  expect(h.animate).not.toHaveBeenCalled();
  h.show("b", 200);
  expect(h.heightCalls()).toEqual([
    [
      [
        { height: "140px", overflow: "hidden" },
        { height: "200px", overflow: "hidden" },
      ],
      { duration: HEIGHT_MS, easing: MOTION_EASING },
    ],
  ]);
  h.show("c", 201);
  expect(h.heightCalls()).toHaveLength(1);
  // The flash ran for each change.
  expect(h.animate.mock.calls.filter((c) => JSON.stringify(c).includes("translateY"))).toHaveLength(2);
});

it("jumps without animating height under reduced motion, and the flash only fades", () => {
  reduced(true);
  const h = harness();
  h.show("a", 100);
  h.show("b", 300);
  expect(h.heightCalls()).toHaveLength(0);
  expect(h.animate).toHaveBeenCalledWith([{ opacity: 0.25 }, { opacity: 1 }], expect.anything());
  expect(scrollBehavior()).toBe("auto");
  reduced(false);
  expect(scrollBehavior()).toBe("smooth");
});

it("stable keys ignore children", () => {
  expect(stableKey({ a: 1, children: "x" })).toBe(stableKey({ a: 1, children: "y" }));
  expect(stableKey({ a: 1 })).not.toBe(stableKey({ a: 2 }));
});
