// Motion helpers that keep animations calm and in step, and out of the way under reduced motion.

import { useLayoutEffect, useRef, type RefObject } from "react";
import { installRest } from "./rest";

export { REST_AFTER_MS } from "./rest";

export const MOTION_EASING = "cubic-bezier(0.2, 0.8, 0.2, 1)";
export const HEIGHT_MS = 320;
export const FLASH_MS = 280;
/** Height changes smaller than this jump. */
export const HEIGHT_MIN_PX = 2;

/** Infinite animations that run in phase across the page. */
export const SHARED_ANIMATIONS: ReadonlySet<string> = new Set(["zq-sheen", "zq-breathe", "zq-spin", "ct-pulse"]);
// Class names keep their local name inside the built one ("_spinner_x1y2z"), so the shimmer,
// caret, spinning-mark and spinner classes are found by it.
const SHARED_CLASSES = '[class*="shimmer"], [class*="skeleton"], [class*="caret"], [class*="spin"]';

export function prefersReducedMotion(): boolean {
  return typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
}

export function scrollBehavior(): ScrollBehavior {
  return prefersReducedMotion() ? "auto" : "smooth";
}

/** The props as JSON without `children`: equal keys mean nothing the user sees changed. */
export function stableKey(props: Record<string, unknown>): string {
  const rest = { ...props };
  delete rest.children;
  try {
    return JSON.stringify(rest) ?? "";
  } catch {
    // Cycles cannot be compared: treat every render as a change.
    return String(Math.random());
  }
}

let clockDoc: Document | null = null;

const onSharedClock = (name: string, el: Element) => SHARED_ANIMATIONS.has(name) || el.matches(SHARED_CLASSES);

/**
 * Puts every shared animation on one clock: each gets start time 0 as it starts, so all
 * shimmering and spinning elements on screen move in phase. Endless animations rest while nobody
 * watches the window (rest.ts). Once per document.
 */
export function installSharedClock(doc: Document = document): void {
  if (clockDoc === doc) return;
  clockDoc = doc;
  doc.addEventListener(
    "animationstart",
    (e) => {
      const el = e.target;
      if (!(el instanceof Element) || !onSharedClock(e.animationName, el)) return;
      for (const a of el.getAnimations()) {
        if ((a as CSSAnimation).animationName === e.animationName && a.effect?.getTiming().iterations === Infinity) a.startTime = 0;
      }
    },
    true,
  );
  // After the clock's listener: a start time set on a resting animation would make it run.
  installRest((a) => {
    const target = (a.effect as KeyframeEffect | null)?.target;
    return target instanceof Element && onSharedClock((a as CSSAnimation).animationName ?? "", target);
  }, doc);
}

/** When `watched` changes, the element grows or shrinks from its old height to its new one. */
export function useHeightAnimation(ref: RefObject<HTMLElement | null>, watched: unknown): void {
  const last = useRef<number | null>(null);
  const seen = useRef<{ value: unknown } | null>(null);
  const running = useRef<Animation | null>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const changed = seen.current !== null && !Object.is(seen.current.value, watched);
    seen.current = { value: watched };
    if (!changed) {
      if (!running.current) last.current = el.getBoundingClientRect().height;
      return;
    }
    running.current?.cancel();
    running.current = null;
    const before = last.current;
    const after = el.getBoundingClientRect().height;
    last.current = after;
    if (before === null || prefersReducedMotion() || Math.abs(after - before) < HEIGHT_MIN_PX || typeof el.animate !== "function") return;
    const anim = el.animate([{ height: `${before}px`, overflow: "hidden" }, { height: `${after}px`, overflow: "hidden" }], {
      duration: HEIGHT_MS,
      easing: MOTION_EASING,
    });
    running.current = anim;
    anim.onfinish = anim.oncancel = () => {
      if (running.current === anim) running.current = null;
    };
  });
}

/** When `watched` changes, the element fades in from a little below. */
export function useChangeFlash(ref: RefObject<HTMLElement | null>, watched: unknown): void {
  const seen = useRef<{ value: unknown } | null>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    const changed = seen.current !== null && !Object.is(seen.current.value, watched);
    seen.current = { value: watched };
    if (!el || !changed || typeof el.animate !== "function") return;
    // Under reduced motion it only fades, without moving.
    const from = prefersReducedMotion() ? { opacity: 0.25 } : { opacity: 0.25, transform: "translateY(2px)" };
    const to = prefersReducedMotion() ? { opacity: 1 } : { opacity: 1, transform: "translateY(0)" };
    el.animate([from, to], { duration: FLASH_MS, easing: MOTION_EASING });
  }, [ref, watched]);
}
