// Where a window's notices show. The frame puts a place of its own in the flow of every page, and
// a page with a better one (the chat, just above its composer) puts that: notices then take room
// of their own and never lie over a control. A page's place wins over the frame's; among equals,
// the one mounted last.

import { useCallback, useSyncExternalStore } from "react";
import styles from "./notice-place.module.css";

interface Place {
  el: HTMLElement;
  page: boolean;
}

let places: Place[] = [];
let current: HTMLElement | null = null;
const listeners = new Set<() => void>();

function choose(): void {
  const page = places.findLast((p) => p.page);
  const next = (page ?? places.at(-1))?.el ?? null;
  if (next === current) return;
  current = next;
  for (const fn of [...listeners]) fn();
}

export interface NoticePlaceProps {
  /** The frame's own place, used while the page puts none. */
  frame?: boolean;
}

/** An empty element in the flow of the page; the window's notices show inside it. */
export function NoticePlace({ frame = false }: NoticePlaceProps) {
  const ref = useCallback(
    (el: HTMLDivElement | null) => {
      if (!el) return;
      const place = { el, page: !frame };
      places.push(place);
      choose();
      return () => {
        places = places.filter((p) => p !== place);
        choose();
      };
    },
    [frame],
  );
  return <div ref={ref} className={styles.place} data-notice-place={frame ? "frame" : "page"} />;
}

function subscribe(fn: () => void): () => void {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

/** The element the notices show in now, or null while no page or frame offers one. */
export function useNoticePlace(): HTMLElement | null {
  return useSyncExternalStore(
    subscribe,
    () => current,
    () => null,
  );
}
