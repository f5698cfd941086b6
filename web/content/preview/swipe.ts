// Moving between files: which way a swipe or an arrow key goes, and where a swipe may start.

export const SWIPE_MIN_PX = 56;
export const SWIPE_MAX_MS = 700;

/** +1 for the next file, -1 for the previous one, 0 for no swipe. Left is next, mirrored right to left. */
export function swipeStep(dx: number, dy: number, ms: number, rtl: boolean): -1 | 0 | 1 {
  if (ms > SWIPE_MAX_MS || Math.abs(dx) < SWIPE_MIN_PX || Math.abs(dx) < 2 * Math.abs(dy)) return 0;
  const next = dx < 0 ? 1 : -1;
  return (rtl ? -next : next) as -1 | 1;
}

/** +1, -1 or 0 for an arrow key, mirrored right to left. */
export function arrowStep(key: string, rtl: boolean): -1 | 0 | 1 {
  const step = key === "ArrowRight" ? 1 : key === "ArrowLeft" ? -1 : 0;
  return (rtl ? -step : step) as -1 | 0 | 1;
}

const HELD = "input, textarea, select, video, audio, [contenteditable], [data-preview-bar]";

/**
 * Whether a swipe that starts on `target` belongs to something else: a field, a player, the
 * bar, or an element that can still scroll the way the finger moves.
 */
export function swipeHeld(target: Element | null, root: Element, dx: number): boolean {
  for (let el = target; el && el !== root; el = el.parentElement) {
    if (el.matches(HELD)) return true;
    const style = getComputedStyle(el);
    if (el.scrollWidth > el.clientWidth + 1 && /auto|scroll/.test(style.overflowX)) {
      // A right-to-left box starts at its right edge (its scrollLeft counts down from 0), so a
      // finger moving right takes it towards its end.
      const moved = Math.abs(el.scrollLeft);
      const towardsEnd = style.direction === "rtl" ? dx > 0 : dx < 0;
      if (towardsEnd ? moved + el.clientWidth < el.scrollWidth - 1 : moved > 0) return true;
    }
  }
  return false;
}
