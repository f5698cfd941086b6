import { useCallback, useEffect, useMemo, useRef, useState, type RefObject } from "react";
import { useTranslations } from "../../../core/i18n";
import type { Say } from "../say";

/** The engines' texts through the "app.math" catalogue. */
export function useSay(): Say {
  const t = useTranslations("app.math");
  return useMemo<Say>(() => (key, params) => t(key, params), [t]);
}

/** A ref for an element and its current content width (the fallback until measured). */
export function useWidth<T extends HTMLElement>(fallback: number): [(el: T | null) => void, number] {
  const [width, setWidth] = useState(fallback);
  const observer = useRef<ResizeObserver | null>(null);
  const ref = useCallback((el: T | null) => {
    observer.current?.disconnect();
    observer.current = null;
    if (!el) return;
    const measure = () => {
      const w = Math.floor(el.clientWidth);
      if (w > 0) setWidth(w);
    };
    measure();
    if (typeof ResizeObserver !== "undefined") {
      observer.current = new ResizeObserver(measure);
      observer.current.observe(el);
    }
  }, []);
  useEffect(() => () => observer.current?.disconnect(), []);
  return [ref, width];
}

/** Graph and chart heights follow the width within calm bounds. */
export const plotHeight = (width: number, ratio = 0.6) => Math.round(Math.min(420, Math.max(220, width * ratio)));

/** Full screen for one element: whether it is showing full screen, and a toggle. */
export function useFullScreen<T extends HTMLElement>(): [RefObject<T | null>, boolean, () => void] {
  const ref = useRef<T | null>(null);
  const [full, setFull] = useState(false);
  useEffect(() => {
    const onChange = () => setFull(document.fullscreenElement != null && document.fullscreenElement === ref.current);
    document.addEventListener("fullscreenchange", onChange);
    return () => document.removeEventListener("fullscreenchange", onChange);
  }, []);
  const toggle = useCallback(() => {
    if (document.fullscreenElement) void document.exitFullscreen?.();
    else void ref.current?.requestFullscreen?.().catch(() => undefined);
  }, []);
  return [ref, full, toggle];
}
