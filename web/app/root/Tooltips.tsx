// Tooltips for every element with a title: after 280 ms of hover or keyboard focus, at once when
// another one closed less than 500 ms ago. The title is lifted while the tooltip shows so the
// browser's own does not show as well. Not for an element whose popup is open or that has its
// own description.

import { useEffect, useState } from "react";
import { autoUpdate, flip, offset, shift, useFloating } from "@floating-ui/react-dom";
import styles from "./app.module.css";

export const TOOLTIP_DELAY_MS = 280;
export const TOOLTIP_GRACE_MS = 500;

const LIFTED = "data-tooltip-title";

/** How long to wait before showing, given when the last tooltip closed. */
export function tooltipDelay(now: number, lastClosedAt: number | null): number {
  return lastClosedAt !== null && now - lastClosedAt < TOOLTIP_GRACE_MS ? 0 : TOOLTIP_DELAY_MS;
}

function targetOf(node: EventTarget | null): HTMLElement | null {
  const el = node instanceof Element ? node.closest<HTMLElement>(`[title],[${LIFTED}]`) : null;
  if (!el) return null;
  if (el.getAttribute("aria-expanded") === "true" || el.hasAttribute("aria-describedby")) return null;
  return (el.getAttribute("title") ?? el.getAttribute(LIFTED) ?? "").trim() ? el : null;
}

export function TooltipLayer() {
  const [shown, setShown] = useState<{ el: HTMLElement; text: string } | null>(null);
  const { refs, floatingStyles } = useFloating({
    placement: "right",
    middleware: [offset(8), flip({ fallbackPlacements: ["bottom", "top", "left"] }), shift({ padding: 8 })],
    whileElementsMounted: autoUpdate,
  });

  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    let current: HTMLElement | null = null;
    let lastClosedAt: number | null = null;

    const restore = (el: HTMLElement) => {
      const text = el.getAttribute(LIFTED);
      if (text !== null) {
        el.setAttribute("title", text);
        el.removeAttribute(LIFTED);
      }
    };
    const hide = () => {
      if (timer) clearTimeout(timer);
      timer = null;
      if (current) {
        restore(current);
        current = null;
        lastClosedAt = Date.now();
      }
      setShown(null);
    };
    const start = (el: HTMLElement | null) => {
      if (el === current) return;
      hide();
      if (!el) return;
      current = el;
      const text = el.getAttribute("title") ?? "";
      el.setAttribute(LIFTED, text);
      el.removeAttribute("title");
      timer = setTimeout(() => {
        timer = null;
        if (current === el && el.isConnected) setShown({ el, text });
      }, tooltipDelay(Date.now(), lastClosedAt));
    };
    const over = (e: PointerEvent) => {
      if (e.pointerType === "mouse") start(targetOf(e.target));
    };
    const out = (e: PointerEvent) => {
      if (current && !(e.relatedTarget instanceof Node && current.contains(e.relatedTarget))) hide();
    };
    const focus = (e: FocusEvent) => {
      const el = e.target instanceof HTMLElement && e.target.matches(":focus-visible") ? targetOf(e.target) : null;
      start(el);
    };
    const blur = () => hide();
    document.addEventListener("pointerover", over);
    document.addEventListener("pointerout", out);
    document.addEventListener("focusin", focus);
    document.addEventListener("focusout", blur);
    document.addEventListener("pointerdown", hide, true);
    return () => {
      document.removeEventListener("pointerover", over);
      document.removeEventListener("pointerout", out);
      document.removeEventListener("focusin", focus);
      document.removeEventListener("focusout", blur);
      document.removeEventListener("pointerdown", hide, true);
      hide();
    };
  }, []);

  useEffect(() => {
    refs.setReference(shown?.el ?? null);
  }, [shown, refs]);

  if (!shown) return null;
  return (
    <div ref={(el) => refs.setFloating(el)} style={floatingStyles} className={styles.tooltip} role="tooltip" data-tooltip="">
      {shown.text}
    </div>
  );
}
