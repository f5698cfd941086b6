// On iPhones and iPads the reader's text size setting reaches the page only through the system
// font; measured here and handed to the stylesheet as --type-scale.

import { useEffect } from "react";

const BASE_PX = 17;

function isIos(): boolean {
  if (typeof navigator === "undefined") return false;
  return /\b(iPhone|iPad|iPod)\b/.test(navigator.userAgent) || (navigator.platform === "MacIntel" && navigator.maxTouchPoints > 1);
}

/** The scale for a measured body size: size ÷ 17, clamped to 1..1.94, two decimals. */
export function typeScale(px: number): number {
  if (!Number.isFinite(px) || px <= 0) return 1;
  return Math.round(Math.min(1.94, Math.max(1, px / BASE_PX)) * 100) / 100;
}

function measure(): void {
  const probe = document.createElement("span");
  probe.className = "visually-hidden";
  probe.style.font = "-apple-system-body";
  document.body.append(probe);
  const px = parseFloat(getComputedStyle(probe).fontSize);
  probe.remove();
  document.documentElement.style.setProperty("--type-scale", String(typeScale(px)));
}

export function useDynamicType(): void {
  useEffect(() => {
    if (!isIos()) return;
    measure();
    const again = () => {
      if (document.visibilityState === "visible") measure();
    };
    document.addEventListener("visibilitychange", again);
    window.addEventListener("focus", again);
    window.addEventListener("resize", again);
    return () => {
      document.removeEventListener("visibilitychange", again);
      window.removeEventListener("focus", again);
      window.removeEventListener("resize", again);
    };
  }, []);
}
