// One Escape stack for the whole window: every open modal or popover pushes its close callback,
// and Escape closes only the one on top, so a popover inside a dialog goes first.

import { useEffect, useRef, useState } from "react";

interface Entry {
  close: () => void;
  order: number;
}

const stack: Entry[] = [];
let opened = 0;

/**
 * Puts `close` on the stack by `order` (later opened is higher; the top by default); the
 * returned function takes it off again.
 */
export function pushEscape(close: () => void, order = ++opened): () => void {
  const entry = { close, order };
  let at = stack.length;
  while (at > 0 && stack[at - 1]!.order > order) at--;
  stack.splice(at, 0, entry);
  return () => {
    const at = stack.indexOf(entry);
    if (at >= 0) stack.splice(at, 1);
  };
}

/** Closes the top layer; false when nothing is open. */
export function closeTopModal(): boolean {
  const top = stack.pop();
  if (!top) return false;
  top.close();
  return true;
}

export function escapeDepth(): number {
  return stack.length;
}

/**
 * Registers `close` on the Escape stack while `open`. The layer's place is taken when it renders
 * open, not when its effect runs: a dialog and a popover inside it that open together register
 * child first, yet the popover must be on top.
 */
export function useEscape(open: boolean, close: () => void): void {
  const latest = useRef(close);
  const [layer, setLayer] = useState({ open: false, order: 0 });
  if (open !== layer.open) setLayer({ open, order: open ? ++opened : 0 });
  useEffect(() => {
    latest.current = close;
  });
  const order = layer.order;
  useEffect(() => {
    if (!open || !order) return;
    return pushEscape(() => latest.current(), order);
  }, [open, order]);
}

/** The window's one Escape listener; returns its removal. */
export function installEscapeKey(target: Pick<Window, "addEventListener" | "removeEventListener"> = window): () => void {
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== "Escape" || e.defaultPrevented || e.isComposing) return;
    if (closeTopModal()) {
      e.preventDefault();
      e.stopPropagation();
    }
  };
  target.addEventListener("keydown", onKey as EventListener, true);
  return () => target.removeEventListener("keydown", onKey as EventListener, true);
}
