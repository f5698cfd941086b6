// Requests the service turned away because the instance was not ready, tried again while it
// wakes.

import { pause, realTimers, type Timers } from "../../core/live/timers";
import { parkReason, retryWait, RETRY_PATIENCE_MS } from "./logic";

export { pollSessionState } from "../../core/live/session";

export interface RetryOptions {
  /** Says when to give up (the view closed, the user went elsewhere). */
  stop?: () => boolean;
  /** Called once, at the first refusal. */
  onWaiting?: () => void;
  patienceMs?: number;
  timers?: Timers;
}

/**
 * Runs `call`; while it fails with a park reason, `stop` does not say so and less than the
 * patience has passed, waits and tries again. The last failure is thrown when it gives up.
 */
export async function retryWhileWaking<T>(call: () => Promise<T>, { stop, onWaiting, patienceMs = RETRY_PATIENCE_MS, timers = realTimers }: RetryOptions = {}): Promise<T> {
  const started = timers.now();
  for (let attempt = 0; ; attempt++) {
    try {
      return await call();
    } catch (err) {
      if (parkReason(err) === null || stop?.() || timers.now() - started >= patienceMs) throw err;
      if (attempt === 0) onWaiting?.();
      await pause(timers, retryWait(err, attempt));
      if (stop?.()) throw err;
    }
  }
}
