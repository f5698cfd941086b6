// The context meter's reading: tokens in use against the model's window and the compaction
// mark, its level, the limits the user may pick, and when the next reading may be fetched.

import { isPlainObject } from "../../core/guards";

export interface ContextReading {
  used: number;
  window: number;
  /** Where the chat compacts, in tokens (null: the service's own choice). */
  compactAt: number | null;
  compacting: boolean;
}

export type ContextLevel = "low" | "mid" | "high" | "full";

export const COMPACTION_PRESETS = [32_000, 64_000, 100_000, 128_000, 200_000, 400_000, 1_000_000];

const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) && v >= 0 ? v : null);

export function parseContext(answer: unknown): ContextReading | null {
  if (!isPlainObject(answer)) return null;
  const used = num(answer.used) ?? num(answer.tokens_used) ?? num(answer.tokens);
  const window = num(answer.window) ?? num(answer.context_window);
  if (used === null || !window) return null;
  return {
    used,
    window,
    compactAt: num(answer.compactAt) ?? num(answer.compact_at_tokens),
    compacting: answer.compacting === true,
  };
}

/** The share of the window in use, 0 to 1. */
export const fill = (r: ContextReading): number => Math.min(1, r.used / r.window);

export function contextLevel(r: ContextReading): ContextLevel {
  const mark = r.compactAt && r.compactAt < r.window ? r.compactAt / r.window : 1;
  const f = fill(r);
  if (f >= mark) return "full";
  if (f >= mark * 0.8) return "high";
  if (f >= mark * 0.5) return "mid";
  return "low";
}

export const limitChoices = (window: number): number[] => COMPACTION_PRESETS.filter((p) => p <= window);

export const REFRESH_AFTER_EVENT_MS = 500;
export const REFRESH_GAP_MS = 1_500;

/** How long after a "context.usage" event the next reading is fetched. */
export function refreshDelay(now: number, lastFetch: number | null): number {
  const gap = lastFetch === null ? 0 : lastFetch + REFRESH_GAP_MS - now;
  return Math.max(REFRESH_AFTER_EVENT_MS, gap);
}

/** "12k", "1.2M": a short token count. */
export function shortTokens(n: number): string {
  if (n >= 1_000_000) return `${(n / 1_000_000).toFixed(n % 1_000_000 === 0 ? 0 : 1)}M`;
  if (n >= 1_000) return `${Math.round(n / 1_000)}k`;
  return String(n);
}
