// Following a media download: read the job every 2 s (10 s while the page is hidden) as long
// as it is still working; stop when it ends, disappears or the card goes away.
import { isNotFound } from "../../core/client/errors";

export const ACTIVE_STATES = new Set(["downloading", "converting", "sharing"]);
export const POLL_MS = 2_000;
export const HIDDEN_POLL_MS = 10_000;

export interface MediaJobWatch {
  read: (signal: AbortSignal) => Promise<unknown>;
  onJob: (job: Record<string, unknown>) => void;
  /** The job is gone (the service answered "not found"). */
  onGone: () => void;
  onError?: (err: unknown) => void;
  hidden?: () => boolean;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

/** Starts following; answers the stop function. */
export function watchMediaJob(w: MediaJobWatch): () => void {
  const setTimer = w.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
  const clearTimer = w.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
  const hidden = w.hidden ?? (() => typeof document !== "undefined" && document.visibilityState === "hidden");
  const abort = new AbortController();
  let timer: unknown = null;
  let stopped = false;
  const next = () => {
    if (!stopped) timer = setTimer(tick, hidden() ? HIDDEN_POLL_MS : POLL_MS);
  };
  const tick = async () => {
    timer = null;
    try {
      const job = await w.read(abort.signal);
      if (stopped) return;
      const record = job && typeof job === "object" ? (job as Record<string, unknown>) : {};
      w.onJob(record);
      if (ACTIVE_STATES.has(String(record.state))) next();
    } catch (err) {
      if (stopped) return;
      if (isNotFound(err)) w.onGone();
      else {
        w.onError?.(err);
        next();
      }
    }
  };
  void tick();
  return () => {
    stopped = true;
    abort.abort();
    if (timer !== null) clearTimer(timer);
  };
}
