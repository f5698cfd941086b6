// Streamed helper text shown a little at a time, at a speed that keeps up with the stream: the
// pure step the frame loop takes, and the hook around it.

import { useEffect, useRef, useState } from "react";

const FRAME_CAP_MS = 100;
const WORD_REACH = 12;
const FIRST_MS = 800;

export interface RevealInput {
  /** Characters shown now. */
  shown: number;
  length: number;
  text: string;
  streaming: boolean;
  /** Since the last frame. */
  elapsedMs: number;
  /** Since a text that began empty started, or null. */
  sinceStartMs: number | null;
}

/** The next shown length: toward the text's length at a rate that grows with what is left. */
export function revealStep({ shown, length, text, streaming, elapsedMs, sinceStartMs }: RevealInput): number {
  if (shown >= length) return length;
  const gap = length - shown;
  const rate = streaming ? 40 + 1.5 * gap + 8 * Math.max(0, gap - 800) : Math.max(300, 4 * gap);
  let next = Math.min(length, shown + Math.max(1, (rate * Math.min(elapsedMs, FRAME_CAP_MS)) / 1000));
  if (sinceStartMs !== null && sinceStartMs < FIRST_MS) next = Math.min(next, 1 + (sinceStartMs / 1000) * Math.max(83, length / 0.8));
  next = Math.floor(next);
  // Cut at the end of the word being written when it is near.
  const space = text.slice(next).search(/\s/);
  if (space > 0 && space <= WORD_REACH) next += space;
  else if (space < 0 && length - next <= WORD_REACH && !streaming) next = length;
  return Math.min(length, Math.max(next, shown + 1));
}

/** How many characters of a streamed text to show; everything at once with reduced motion or a skip. */
export function useRevealCount(text: string, streaming: boolean, { skip = false, jump = null }: { skip?: boolean; jump?: number | null } = {}): number {
  const reduced = typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
  const [shown, setShown] = useState(() => (skip || reduced ? text.length : 0));
  const began = useRef<number | null>(text === "" ? null : -1);
  const length = text.length;
  useEffect(() => {
    if (skip || reduced || shown >= length) return;
    let last = performance.now();
    if (began.current === null) began.current = last;
    let frame = requestAnimationFrame(function tick(now) {
      const start = began.current;
      setShown((s) => revealStep({ shown: Math.min(s, length), length, text, streaming, elapsedMs: now - last, sinceStartMs: start !== null && start >= 0 ? now - start : null }));
      last = now;
      frame = requestAnimationFrame(tick);
    });
    return () => cancelAnimationFrame(frame);
  }, [skip, reduced, shown, length, text, streaming]);
  if (skip || reduced) return length;
  if (jump !== null) return Math.min(jump, length);
  return Math.min(shown, length);
}
