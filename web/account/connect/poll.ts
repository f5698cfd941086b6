// The one polling loop of the connection flows: each run is scheduled after the previous one
// ended, so a slow answer never overlaps the next ask, and nothing runs once stopped.

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const REAL_TIMERS: Timers = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/**
 * Runs `step` now (or after `first` ms), then again as long as it answers a wait in ms; null ends the loop.
 * `live()` tells a step, after its own awaits, whether the loop was stopped meanwhile. A step that
 * throws ends the loop too (callers that want to go on catch inside). Answers the stop.
 */
export function repeat(step: (live: () => boolean) => Promise<number | null> | number | null, { first = 0, timers = REAL_TIMERS }: { first?: number; timers?: Timers } = {}): () => void {
  let stopped = false;
  let handle: unknown = null;
  const live = () => !stopped;
  const run = async () => {
    handle = null;
    if (stopped) return;
    let wait: number | null = null;
    try {
      wait = await step(live);
    } catch {
      wait = null;
    }
    if (!stopped && wait !== null) handle = timers.setTimeout(() => void run(), wait);
  };
  // The first run starts at once when asked without a wait, as the caller's own call would.
  if (first <= 0) void run();
  else handle = timers.setTimeout(() => void run(), first);
  return () => {
    stopped = true;
    if (handle !== null) timers.clearTimeout(handle);
    handle = null;
  };
}
