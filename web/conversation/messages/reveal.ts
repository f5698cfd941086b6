// Streamed text is shown a little behind what arrived, at a steady pace, so words appear evenly
// rather than in bursts; the run views use the same pace.

import { useEffect, useRef, useState } from "react";

/** Characters per second, and how much faster it goes when far behind. */
export const REVEAL_CPS = 90;
const CATCH_UP_S = 1.5;

/** How much of `text` shows: all of it unless `active`; text up to `replayed` shows at once. */
export function useReveal(text: string, active: boolean, replayed = 0): number {
  const [shown, setShown] = useState(() => (active ? Math.min(text.length, replayed) : text.length));
  const state = useRef({ shown, last: 0, frame: 0 });
  useEffect(() => {
    const s0 = state.current;
    if (!active) {
      s0.shown = text.length;
      return;
    }
    if (s0.shown < replayed) s0.shown = Math.min(text.length, replayed);
    const step = (now: number) => {
      const s = state.current;
      const dt = s.last ? Math.min(100, now - s.last) / 1000 : 1 / 60;
      s.last = now;
      const behind = text.length - s.shown;
      if (behind <= 0) {
        s.frame = 0;
        return;
      }
      const speed = Math.max(REVEAL_CPS, behind / CATCH_UP_S);
      s.shown = Math.min(text.length, s.shown + Math.max(1, Math.round(speed * dt)));
      setShown(s.shown);
      s.frame = requestAnimationFrame(step);
    };
    s0.last = 0;
    s0.frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(s0.frame);
  }, [text, active, replayed]);
  return active ? Math.min(shown, text.length) : text.length;
}
