// Focus moved by the page on its own (after a render, a wait or an animation) never takes it from
// where the user put it in the meantime: a click into another field wins over the page's plan.

/** The element the user is in, or null when the focus rests on the page or left with its element. */
function focusHolder(): Element | null {
  if (typeof document === "undefined") return null;
  const active = document.activeElement;
  return active && active !== document.body && active.isConnected ? active : null;
}

/** Whether no field holds the focus, so the page may put it where it likes. */
export const focusIsFree = (): boolean => focusHolder() === null;

/**
 * Remembers where the focus is now and gives a mover for later: it focuses its target only while
 * the focus is still there (or on nothing), so a field the user chose meanwhile keeps it.
 */
export function focusLater(): (target: HTMLElement | null | undefined, select?: boolean) => boolean {
  const before = focusHolder();
  return (target, select = false) => {
    if (!target || !target.isConnected) return false;
    const now = focusHolder();
    if (now !== null && now !== before && now !== target) return false;
    target.focus();
    if (select && (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement)) target.select();
    return true;
  };
}

/** Focuses a target in the next frame (after the render that shows it), unless the user moved the focus first. */
export function focusNextFrame(target: () => HTMLElement | null | undefined, select = false): void {
  const move = focusLater();
  requestAnimationFrame(() => move(target(), select));
}
