// Approvals that just went (answered here or elsewhere, expired) stay a moment longer, so their
// card can say what came of them before it leaves the run card or the pinned asks.

import { useEffect, useRef, useState } from "react";

/** How long an approval that left the run is still drawn. */
export const LINGER_MS = 3_320;

interface Gone<T> {
  item: T;
  at: number;
}

/** Remembers the items that left a list, for `ms` after they went. */
export class Lingering<T> {
  private last: readonly T[] = [];
  private readonly gone = new Map<string, Gone<T>>();

  constructor(
    private readonly keyOf: (item: T) => string,
    private readonly ms = LINGER_MS,
    private readonly clock: () => number = Date.now,
  ) {}

  /** The items now, followed by those that went less than `ms` ago (in the order they had). */
  update(items: readonly T[], now = this.clock()): T[] {
    const keys = new Set(items.map(this.keyOf));
    for (const item of this.last) {
      const key = this.keyOf(item);
      if (!keys.has(key) && !this.gone.has(key)) this.gone.set(key, { item, at: now });
    }
    for (const [key, g] of this.gone) if (keys.has(key) || now - g.at >= this.ms) this.gone.delete(key);
    this.last = items;
    return this.gone.size === 0 ? [...items] : [...items, ...[...this.gone.values()].map((g) => g.item)];
  }

  /** When the next gone item is due to leave, or null. */
  nextExpiry(): number | null {
    let next: number | null = null;
    for (const g of this.gone.values()) if (next === null || g.at + this.ms < next) next = g.at + this.ms;
    return next;
  }
}

/** `items`, plus the ones that left it in the last `ms`; redraws when one of those is due to go. */
export function useLingering<T>(items: readonly T[], keyOf: (item: T) => string, ms = LINGER_MS): T[] {
  const [memo] = useState(() => new Lingering(keyOf, ms));
  const [, setTick] = useState(0);
  const shown = memo.update(items);
  const due = memo.nextExpiry();
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => {
    if (due === null) return;
    timer.current = setTimeout(() => setTick((n) => n + 1), Math.max(0, due - Date.now()));
    return () => clearTimeout(timer.current);
  }, [due]);
  return shown;
}
