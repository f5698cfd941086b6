// Stopping a run, and waiting for stopped runs to go before the next send. A stop that fails
// (the instance is unreachable) is tried again with growing pauses, but not for ever: it ends as
// soon as the service says the run already ended, the session shows it gone, a newer stream took
// over, or the attempts run out.

import { pause, type Timers } from "../../core/live/timers";

export const STOP_FIRST_WAIT_MS = 500;
export const STOP_MAX_WAIT_MS = 8_000;
export const STOP_ATTEMPTS = 6;
export const GONE_WAIT_MS = 10_000;
export const GONE_TICK_MS = 250;

export type StopOutcome = "stopped" | "ended" | "gone" | "superseded" | "gave_up";

export interface StopDeps {
  /** True when stopped; false when the service answered 409 (the run already ended). */
  stopRun(runId: string): Promise<boolean>;
  /** The chat's active run, or undefined when the state could not be read. */
  activeRun(): Promise<string | null | undefined>;
  /** A newer stream started in the page since this stop. */
  superseded(): boolean;
  timers: Timers;
  attempts?: number;
}

/** The pause before retry number `attempt` (0-based): 500 ms doubling up to 8 s. */
export const stopWait = (attempt: number): number => Math.min(STOP_MAX_WAIT_MS, STOP_FIRST_WAIT_MS * 2 ** attempt);

export async function stopWithBackoff(runId: string, deps: StopDeps): Promise<StopOutcome> {
  const attempts = deps.attempts ?? STOP_ATTEMPTS;
  for (let attempt = 0; ; attempt++) {
    try {
      return (await deps.stopRun(runId)) ? "stopped" : "ended";
    } catch {
      // Whether to go on is decided below.
    }
    let active: string | null | undefined;
    try {
      active = await deps.activeRun();
    } catch {
      active = undefined;
    }
    if (active !== undefined && active !== runId) return "gone";
    if (deps.superseded()) return "superseded";
    if (attempt + 1 >= attempts) return "gave_up";
    await pause(deps.timers, stopWait(attempt));
  }
}

/** Waits (at most 10 s, every 250 ms) until the chat's active run is none of `runs`. */
export async function waitUntilGone(runs: ReadonlySet<string>, activeRun: () => Promise<string | null | undefined>, timers: Timers): Promise<boolean> {
  if (runs.size === 0) return true;
  const until = timers.now() + GONE_WAIT_MS;
  for (;;) {
    let active: string | null | undefined;
    try {
      active = await activeRun();
    } catch {
      active = undefined;
    }
    if (active !== undefined && (active === null || !runs.has(active))) return true;
    if (timers.now() >= until) return false;
    await pause(timers, GONE_TICK_MS);
  }
}
