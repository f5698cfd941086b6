// Watching an OAuth sign-in that happens elsewhere (a popup, or the system's browser): every
// 1,500 ms after the previous answer, the flow is polled until the service says it finished.

export const WATCH_MS = 1_500;

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const REAL_TIMERS: Timers = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export interface PollAnswer {
  state?: unknown;
  account?: unknown;
  error?: unknown;
}

export interface WatchOptions {
  flowId: string | null;
  /** One poll: the flow's answer (or the connector's record found in the list when there is no flow id). */
  poll: () => Promise<PollAnswer | null>;
  /** Whether the shared list already shows the connector connected. */
  listConnected: () => boolean;
  /** Whether the connector was connected when the flow started. */
  wasConnected: boolean;
  /** Whether the sign-in window was closed (never for the system's browser). */
  popupClosed: () => boolean;
  onConnected: (account: string | null) => void;
  /** The provider said no; `quiet` when the user cancelled there. */
  onEnded: (quiet: boolean) => void;
  onAbandoned: () => void;
  timers?: Timers;
}

/** Starts watching; answers the stop, after which no answer is acted on. */
export function watchOAuth(o: WatchOptions): () => void {
  const timers = o.timers ?? REAL_TIMERS;
  let stopped = false;
  let abandoned = false;
  let handle: unknown = null;
  const finish = () => {
    stopped = true;
    if (handle !== null) timers.clearTimeout(handle);
  };
  const fromList = () => o.listConnected() && (!o.flowId || !o.wasConnected);
  const tick = async () => {
    handle = null;
    if (stopped) return;
    if (fromList()) {
      finish();
      o.onConnected(null);
      return;
    }
    let answer: PollAnswer | null = null;
    try {
      answer = await o.poll();
    } catch {
      // A failed poll says nothing about the sign-in: the next one asks again.
    }
    if (stopped) return;
    if (answer?.state === "connected") {
      finish();
      o.onConnected(typeof answer.account === "string" && answer.account ? answer.account : null);
      return;
    }
    if (o.flowId && answer?.state === "not_connected") {
      finish();
      o.onEnded(answer.error === "cancelled");
      return;
    }
    if (!abandoned && o.popupClosed()) {
      abandoned = true;
      o.onAbandoned();
    }
    handle = timers.setTimeout(() => void tick(), WATCH_MS);
  };
  handle = timers.setTimeout(() => void tick(), WATCH_MS);
  return finish;
}
