// The composer's side of the context meter: the limits the user may pick, when the next reading
// may be fetched, and short token counts (the meter's arithmetic and levels are the run views').

export const COMPACTION_PRESETS = [32_000, 64_000, 100_000, 128_000, 200_000, 400_000, 1_000_000];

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
