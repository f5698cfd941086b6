// Follows the bottom of a scroller while the agent writes. The user's own scroll upwards lets go
// (one wheel notch is enough); coming back to the bottom follows again. Growth is followed only
// while it is expected (streaming, just after a stream or a jump, or when the user is idle), so
// content that loads while the user reads does not drag the page.

import { useCallback, useEffect, useRef, useState, type RefObject } from "react";

const NEAR_PX = 24;
const AWAY_PX = 160;
const USER_SCROLL_MS = 400;
const IDLE_MS = 700;
const AFTER_MS = 900;
const INSTANT_SCREENS = 2.5;
const SCROLL_KEYS = new Set(["ArrowUp", "ArrowDown", "PageUp", "PageDown", "Home", "End", " "]);

export interface StickToBottom {
  scrollerRef: RefObject<HTMLDivElement | null>;
  contentRef: RefObject<HTMLDivElement | null>;
  stuck: boolean;
  away: boolean;
  jump(instant?: boolean): void;
}

const reducedMotion = () => typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;

/** The share of the remaining distance one frame moves: 1 − 0.8^(elapsed ÷ 16.7), elapsed capped at 64 ms. */
export const easeShare = (elapsedMs: number): number => 1 - Math.pow(0.8, Math.min(64, Math.max(0, elapsedMs)) / 16.7);

export function useStickToBottom(streaming: boolean): StickToBottom {
  const scrollerRef = useRef<HTMLDivElement | null>(null);
  const contentRef = useRef<HTMLDivElement | null>(null);
  const [stuck, setStuckState] = useState(true);
  const [away, setAway] = useState(false);
  const s = useRef({ stuck: true, lastTop: 0, userAt: -Infinity, touchedAt: -Infinity, endedAt: -Infinity, jumpAt: -Infinity, streaming, frame: 0 });

  const setStuck = useCallback((on: boolean) => {
    s.current.stuck = on;
    setStuckState(on);
    const el = scrollerRef.current;
    if (el) el.dataset.stuck = String(on);
  }, []);

  const measure = useCallback(() => {
    const el = scrollerRef.current;
    if (!el) return;
    setAway(!s.current.stuck && el.scrollHeight - el.clientHeight - el.scrollTop > AWAY_PX);
  }, []);

  const stop = () => {
    cancelAnimationFrame(s.current.frame);
    s.current.frame = 0;
  };

  const scrollToEnd = useCallback((instant: boolean) => {
    const el = scrollerRef.current;
    if (!el) return;
    const target = () => el.scrollHeight - el.clientHeight;
    if (instant || reducedMotion() || target() - el.scrollTop > INSTANT_SCREENS * el.clientHeight) {
      stop();
      el.scrollTop = target();
      return;
    }
    if (s.current.frame) return;
    let last = performance.now();
    const step = (now: number) => {
      const remaining = target() - el.scrollTop;
      if (!s.current.stuck || remaining <= 0.5) {
        s.current.frame = 0;
        return;
      }
      const move = Math.max(1, remaining * easeShare(now - last));
      last = now;
      el.scrollTop = Math.min(target(), el.scrollTop + move);
      s.current.frame = requestAnimationFrame(step);
    };
    s.current.frame = requestAnimationFrame(step);
  }, []);

  // A stream's end keeps following for a moment (the last block settles).
  useEffect(() => {
    if (s.current.streaming && !streaming) s.current.endedAt = performance.now();
    s.current.streaming = streaming;
  }, [streaming]);

  useEffect(() => {
    const el = scrollerRef.current;
    const content = contentRef.current;
    if (!el) return;
    el.dataset.stuck = String(s.current.stuck);
    s.current.lastTop = el.scrollTop;
    const user = () => {
      s.current.userAt = performance.now();
      s.current.touchedAt = s.current.userAt;
    };
    const onWheel = (e: WheelEvent) => {
      user();
      if (e.deltaY < 0 && s.current.stuck) {
        stop();
        setStuck(false);
      }
    };
    const onKey = (e: KeyboardEvent) => {
      s.current.touchedAt = performance.now();
      if (SCROLL_KEYS.has(e.key)) s.current.userAt = s.current.touchedAt;
    };
    // A press on the scroller itself (not its content) is its scrollbar.
    const onPointer = (e: PointerEvent) => {
      s.current.touchedAt = performance.now();
      if (e.target === el) s.current.userAt = s.current.touchedAt;
    };
    const onScroll = () => {
      const now = performance.now();
      const top = el.scrollTop;
      const delta = top - s.current.lastTop;
      s.current.lastTop = top;
      const byUser = now - s.current.userAt < USER_SCROLL_MS;
      const distance = el.scrollHeight - el.clientHeight - top;
      if (s.current.stuck && byUser && delta < -1) {
        stop();
        setStuck(false);
      } else if (distance <= NEAR_PX && delta > 0 && (byUser || !s.current.stuck)) {
        if (!s.current.stuck) setStuck(true);
      }
      measure();
    };
    const follow = () => {
      const now = performance.now();
      const st = s.current;
      if (st.stuck) {
        const expected = st.streaming || now - st.endedAt < AFTER_MS || now - st.jumpAt < AFTER_MS || now - st.touchedAt > IDLE_MS;
        const distance = el.scrollHeight - el.clientHeight - el.scrollTop;
        if (expected && distance > 0.5) scrollToEnd(false);
        else if (distance > NEAR_PX && now - st.userAt > USER_SCROLL_MS && st.streaming) scrollToEnd(true);
      }
      measure();
    };
    const observer = new ResizeObserver(follow);
    observer.observe(el);
    if (content) observer.observe(content);
    el.addEventListener("wheel", onWheel, { passive: true });
    el.addEventListener("touchmove", user, { passive: true });
    el.addEventListener("keydown", onKey);
    el.addEventListener("pointerdown", onPointer);
    el.addEventListener("scroll", onScroll, { passive: true });
    return () => {
      observer.disconnect();
      stop();
      el.removeEventListener("wheel", onWheel);
      el.removeEventListener("touchmove", user);
      el.removeEventListener("keydown", onKey);
      el.removeEventListener("pointerdown", onPointer);
      el.removeEventListener("scroll", onScroll);
    };
  }, [measure, scrollToEnd, setStuck]);

  const jump = useCallback(
    (instant = false) => {
      s.current.jumpAt = performance.now();
      setStuck(true);
      scrollToEnd(instant);
      setAway(false);
    },
    [scrollToEnd, setStuck],
  );

  return { scrollerRef, contentRef, stuck, away, jump };
}
