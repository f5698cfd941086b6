// Whether the service can be reached at start: a probe, what its answers mean for the window,
// and the back-off between tries while it cannot be reached.

import type { FetchFn } from "../../core/host/types";

export const PROBE_TIMEOUT_MS = 8_000;
export const BACK_ONLINE_MS = 900;
const RETRY_BASE_MS = 5_000;
const RETRY_MAX_MS = 60_000;

export type GatePhase = "checking" | "online" | "offline" | "back";

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const realTimers: Timers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

/** The wait before the n-th scheduled retry (n from 0): 5 s, 10 s, 20 s, 40 s, then 60 s. */
export function retryDelay(n: number): number {
  return Math.min(RETRY_MAX_MS, RETRY_BASE_MS * 2 ** n);
}

/** Any answer below 500 means the service is there; a 5xx, a network failure or a time-out does not. */
export async function probeService(apiUrl: string, fetchFn: FetchFn, timers: Timers = realTimers): Promise<boolean> {
  const abort = new AbortController();
  const timer = timers.setTimeout(() => abort.abort(), PROBE_TIMEOUT_MS);
  try {
    const res = await fetchFn(apiUrl.replace(/\/+$/, "") + "/v1/config", { cache: "no-store", signal: abort.signal });
    return res.status < 500;
  } catch {
    return false;
  } finally {
    timers.clearTimeout(timer);
  }
}

export interface GateState {
  phase: GatePhase;
  probing: boolean;
}

/**
 * The gate's states: "checking" until the first answer, then "online", or "offline" until a
 * probe succeeds, which shows "back" briefly before "online". Once through, it never probes again.
 */
export class GateModel {
  private state: GateState = { phase: "checking", probing: false };
  private readonly listeners = new Set<() => void>();
  private retries = 0;
  private retryTimer: unknown = null;
  private backTimer: unknown = null;
  private disposed = false;

  constructor(
    private readonly probe: () => Promise<boolean>,
    private readonly timers: Timers = realTimers,
  ) {}

  get = (): GateState => this.state;

  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  /** Whether the service has been reached once (the gate is then transparent for good). */
  get through(): boolean {
    return this.state.phase === "online" || this.state.phase === "back";
  }

  /** Probes now, unless a probe runs or the gate is through. */
  check = (): void => {
    if (this.disposed || this.through || this.state.probing) return;
    if (this.retryTimer !== null) {
      this.timers.clearTimeout(this.retryTimer);
      this.retryTimer = null;
    }
    this.set({ probing: true });
    this.probe()
      .catch(() => false)
      .then((reachable) => this.settle(reachable));
  };

  dispose(): void {
    this.disposed = true;
    for (const t of [this.retryTimer, this.backTimer]) if (t !== null) this.timers.clearTimeout(t);
    this.listeners.clear();
  }

  private settle(reachable: boolean): void {
    if (this.disposed) return;
    const { phase } = this.state;
    let next: GatePhase = phase;
    if (phase === "checking") next = reachable ? "online" : "offline";
    else if (phase === "offline") next = reachable ? "back" : "offline";
    this.set({ phase: next, probing: false });
    if (next === "back") {
      this.backTimer = this.timers.setTimeout(() => {
        this.backTimer = null;
        this.set({ phase: "online" });
      }, BACK_ONLINE_MS);
    } else if (next === "offline") {
      this.retryTimer = this.timers.setTimeout(
        () => {
          this.retryTimer = null;
          this.check();
        },
        retryDelay(this.retries++),
      );
    }
  }

  private set(patch: Partial<GateState>): void {
    this.state = { ...this.state, ...patch };
    for (const fn of [...this.listeners]) fn();
  }
}
