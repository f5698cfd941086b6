// The clock and timers of the live channels. Tests hand in a manual clock so the long limits
// (90 s of silence, 40 s without a message) run in no time.

export type TimerHandle = unknown;

export interface Timers {
  now(): number;
  setTimeout(fn: () => void, ms: number): TimerHandle;
  clearTimeout(handle: TimerHandle): void;
  /** In [0, 1): the jitter of back-off delays. */
  random(): number;
}

export const realTimers: Timers = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
  random: () => Math.random(),
};

/** Calls `fn` every `ms` until the answered stop is called. */
export function every(timers: Timers, ms: number, fn: () => void): () => void {
  let handle: TimerHandle = null;
  let stopped = false;
  const tick = () => {
    if (stopped) return;
    handle = timers.setTimeout(tick, ms);
    fn();
  };
  handle = timers.setTimeout(tick, ms);
  return () => {
    stopped = true;
    timers.clearTimeout(handle);
  };
}

/** Resolves after `ms`, or at once when the signal aborts (answering false then). */
export function pause(timers: Timers, ms: number, signal?: AbortSignal | null): Promise<boolean> {
  return new Promise((resolve) => {
    if (signal?.aborted) return resolve(false);
    const done = (ok: boolean) => {
      timers.clearTimeout(handle);
      signal?.removeEventListener("abort", onAbort);
      resolve(ok);
    };
    const onAbort = () => done(false);
    const handle = timers.setTimeout(() => done(true), ms);
    signal?.addEventListener("abort", onAbort, { once: true });
  });
}

/** A back-off factor between 0.75 and 1.25. */
export const jitter = (timers: Timers) => 0.75 + timers.random() * 0.5;
