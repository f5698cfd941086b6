// A menu at the pointer: the context menu (right click, the menu key) and a long press on touch
// screens open it, and the click that follows a long press is swallowed so the row underneath
// does not open as well.

import { useEffect, useRef, type MouseEvent, type TouchEvent } from "react";
import type { PopoverPoint } from "./menu";

export const LONG_PRESS_MS = 450;
export const LONG_PRESS_SLOP_PX = 10;
const VIBRATE_MS = 8;
/** A keyboard-opened menu sits this far in from the element's lower left corner. */
const KEYBOARD_INSET_PX = 16;

/** Whether a context menu came from the keyboard: no pointer, so no position. */
function fromKeyboard(e: MouseEvent): boolean {
  const native = e.nativeEvent as globalThis.MouseEvent & { pointerType?: string };
  if (native.pointerType !== undefined) return native.pointerType === "";
  return e.clientX === 0 && e.clientY === 0;
}

export interface LongPressHandlers {
  onContextMenu: (e: MouseEvent<HTMLElement>) => void;
  onTouchStart: (e: TouchEvent<HTMLElement>) => void;
  onTouchMove: (e: TouchEvent<HTMLElement>) => void;
  onTouchEnd: () => void;
  onTouchCancel: () => void;
  onClickCapture: (e: MouseEvent<HTMLElement>) => void;
}

/** Handlers to spread on the element; `open` gets the point to show the menu at. */
export function useLongPress(open: (at: PopoverPoint) => void): LongPressHandlers {
  const latest = useRef(open);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const start = useRef<PopoverPoint | null>(null);
  const swallow = useRef(false);
  useEffect(() => {
    latest.current = open;
  });
  const cancel = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    start.current = null;
  };
  useEffect(() => cancel, []);

  return {
    onContextMenu(e) {
      e.preventDefault();
      // A long press already opened it; the touch's own context menu comes after.
      if (swallow.current) return;
      if (fromKeyboard(e)) {
        const box = e.currentTarget.getBoundingClientRect();
        latest.current({ x: box.left + KEYBOARD_INSET_PX, y: box.bottom });
      } else latest.current({ x: e.clientX, y: e.clientY });
    },
    onTouchStart(e) {
      const touch = e.touches[0];
      if (!touch || e.touches.length > 1) return cancel();
      swallow.current = false;
      start.current = { x: touch.clientX, y: touch.clientY };
      timer.current = setTimeout(() => {
        const at = start.current;
        cancel();
        if (!at) return;
        swallow.current = true;
        navigator.vibrate?.(VIBRATE_MS);
        latest.current(at);
      }, LONG_PRESS_MS);
    },
    onTouchMove(e) {
      const touch = e.touches[0];
      const at = start.current;
      if (!touch || !at) return;
      if (Math.hypot(touch.clientX - at.x, touch.clientY - at.y) > LONG_PRESS_SLOP_PX) cancel();
    },
    onTouchEnd: cancel,
    onTouchCancel: cancel,
    onClickCapture(e) {
      if (!swallow.current) return;
      swallow.current = false;
      e.preventDefault();
      e.stopPropagation();
    },
  };
}
