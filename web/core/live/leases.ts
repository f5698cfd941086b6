// Watch leases: while a view shows a helper's screen, the cloud instance is told someone watches,
// renewing before the lease runs out and giving it back when the view closes.

import type { ClientCore } from "../client/core";
import { AmbrelApiError } from "../client/errors";
import { isPlainObject } from "../schemas";
import type { TimerHandle } from "./timers";

const DEFAULT_TTL_S = 20;
const RENEW_EARLY_MS = 5_000;
const MIN_RENEW_MS = 1_000;
const RETRY_MS = 15_000;
const ASLEEP_WAIT_MS = 60_000;
const FINAL_STATUSES = new Set([401, 403, 404, 405]);

export interface WatchAnswer {
  ok: boolean;
  ttl_s: number;
  watch_id?: string;
  [key: string]: unknown;
}

export interface WatchLoopOptions {
  onError?: (error: unknown) => void;
}

export const watchPath = (runId: string, memberId: string) =>
  `/u/ambrel-cloud/swarm/runs/${encodeURIComponent(runId)}/members/${encodeURIComponent(memberId)}/watch`;

/** Takes or renews the lease. */
export async function watchLease(client: ClientCore, runId: string, memberId: string, watchId?: string | null): Promise<WatchAnswer> {
  const answer = await client.request<unknown>("edge", watchPath(runId, memberId), {
    method: "POST",
    json: watchId ? { watch_id: watchId } : {},
    noWake: true,
  });
  const a = isPlainObject(answer) ? answer : {};
  const out: WatchAnswer = { ...a, ok: a.ok !== false, ttl_s: typeof a.ttl_s === "number" && a.ttl_s > 0 ? a.ttl_s : DEFAULT_TTL_S };
  delete out.watch_id;
  if (typeof a.watch_id === "string" && a.watch_id !== "") out.watch_id = a.watch_id;
  return out;
}

/** Gives the lease back. */
export async function unwatchLease(client: ClientCore, runId: string, memberId: string, watchId?: string | null): Promise<unknown> {
  const query = watchId ? `?watch_id=${encodeURIComponent(watchId)}` : "";
  return client.request("edge", watchPath(runId, memberId) + query, { method: "DELETE", noWake: true });
}

// Running loops of this page, per run and member.
const running = new WeakMap<ClientCore, Map<string, number>>();

function countRunning(client: ClientCore, key: string, by: number): number {
  let counts = running.get(client);
  if (!counts) running.set(client, (counts = new Map()));
  const n = (counts.get(key) ?? 0) + by;
  if (n > 0) counts.set(key, n);
  else counts.delete(key);
  return n;
}

const isAsleep = (e: unknown) => e instanceof AmbrelApiError && e.code === "asleep" && (e.status === 503 || e.status === 409);

/** Keeps the lease until the answered stop is called. */
export function watchLoop(client: ClientCore, runId: string, memberId: string, options: WatchLoopOptions = {}): () => void {
  const timers = client.timers;
  const bus = client.events;
  const key = `${runId}\n${memberId}`;
  let watchId: string | null = null;
  let stopped = false;
  let endedForGood = false;
  let timer: TimerHandle = null;
  let inFlight: Promise<void> | null = null;
  let unwait: (() => void) | null = null;
  countRunning(client, key, 1);

  const later = (ms: number) => {
    timers.clearTimeout(timer);
    timer = timers.setTimeout(() => {
      timer = null;
      inFlight = renew();
    }, ms);
  };

  // A sleeping instance is not woken for a lease: wait until it runs again.
  const waitForInstance = () => {
    if (!bus.connected) return later(ASLEEP_WAIT_MS);
    const wake = () => {
      unwait?.();
      if (!stopped) inFlight = renew();
    };
    const offs = [
      bus.onSocket("open", wake),
      bus.onSocket("instance", ({ status }) => {
        if (status === "running") wake();
      }),
    ];
    let handle: TimerHandle = null;
    if (bus.instanceStatus === "running") handle = timers.setTimeout(wake, ASLEEP_WAIT_MS);
    unwait = () => {
      for (const off of offs) off();
      timers.clearTimeout(handle);
      unwait = null;
    };
  };

  const renew = async (): Promise<void> => {
    if (stopped) return;
    try {
      const answer = await watchLease(client, runId, memberId, watchId);
      if (answer.watch_id) watchId = answer.watch_id;
      if (!stopped) later(Math.max(MIN_RENEW_MS, answer.ttl_s * 1000 - RENEW_EARLY_MS));
    } catch (err) {
      try {
        options.onError?.(err);
      } catch {
        // the view's handler
      }
      if (stopped) return;
      if (err instanceof AmbrelApiError && FINAL_STATUSES.has(err.status)) {
        endedForGood = true;
        return;
      }
      if (isAsleep(err)) waitForInstance();
      else later(RETRY_MS);
    }
  };

  inFlight = renew();

  return () => {
    if (stopped) return;
    stopped = true;
    timers.clearTimeout(timer);
    unwait?.();
    const others = countRunning(client, key, -1);
    void (async () => {
      await inFlight?.catch(() => {});
      if (endedForGood) return;
      // Without an id the DELETE would end the lease of this run's other watchers too.
      if (!watchId && others > 0) return;
      await unwatchLease(client, runId, memberId, watchId).catch(() => {});
    })();
  };
}
