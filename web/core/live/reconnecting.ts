// The reconnecting stream loop behind every followed event stream: one attempt at a time, each
// with its own watchdog, bounded back-off between attempts, and "kicks" (coming back online, the
// page becoming visible) that cut a pause or a dead-looking attempt short.

import { readEventStream } from "./reader";
import type { ServerSentEvent } from "./sse";
import { every, jitter, realTimers, type TimerHandle, type Timers } from "./timers";

export type StreamState = "connecting" | "connected" | "reconnecting";
export type Kick = "online" | "visible";
/** Subscribes to kicks; answers an unsubscribe. */
export type KickSource = (kick: (kind: Kick) => void) => () => void;

export interface AttemptContext {
  /** This attempt's signal: aborted when it is given up. */
  signal: AbortSignal;
  /** The id of the last event received (when ids are tracked). */
  lastEventId: string | null;
  /** Gives this attempt up; with `skip` (the default) the next one starts without a pause. */
  reconnect(skip?: boolean): void;
  /** Ends the loop. */
  stop(): void;
}

export interface AttemptOutcome {
  got: boolean;
  error: unknown;
  stalled: boolean;
}

export interface ReconnectingStreamOptions {
  signal?: AbortSignal | null;
  open(ctx: AttemptContext): Promise<Response>;
  onEvent(event: ServerSentEvent, ctx: AttemptContext): void;
  onState?(state: StreamState): void;
  /** Silence allowed once connected. */
  silenceMs?: number;
  /** Time allowed to connect. */
  connectMs?: number;
  minMs?: number;
  maxMs?: number;
  lastEventId?: string | null;
  trackIds?: boolean;
  /** null: none; by default the window's "online" event and the page becoming visible. */
  kicks?: KickSource | null;
  /** Errors that end the loop (thrown to the caller). */
  fatal?(error: unknown): boolean;
  /** Decides after each attempt: "stop" ends the loop, "now" reconnects at once. */
  after?(outcome: AttemptOutcome): "stop" | "now" | void;
  timers?: Timers;
}

const RETRY_AFTER_CAP_MS = 60_000;
const QUICK_RECONNECTS = 2;
const KICK_SILENCE_MS: Record<Kick, number> = { online: 2_000, visible: 20_000 };

/** The window's "online" event and the page turning visible. */
export const pageKicks: KickSource = (kick) => {
  const onOnline = () => kick("online");
  const onVisible = () => {
    if (typeof document !== "undefined" && document.visibilityState === "visible") kick("visible");
  };
  if (typeof window !== "undefined") window.addEventListener("online", onOnline);
  if (typeof document !== "undefined") document.addEventListener("visibilitychange", onVisible);
  return () => {
    if (typeof window !== "undefined") window.removeEventListener("online", onOnline);
    if (typeof document !== "undefined") document.removeEventListener("visibilitychange", onVisible);
  };
};

function retryAfterOf(error: unknown): number {
  const e = error as { status?: unknown; retryAfterMs?: unknown } | null;
  if (!e || (e.status !== 429 && e.status !== 503) || typeof e.retryAfterMs !== "number") return 0;
  return Math.min(RETRY_AFTER_CAP_MS, Math.max(0, e.retryAfterMs));
}

interface Attempt {
  controller: AbortController;
  lastBeat: number;
  connected: boolean;
  got: boolean;
  stalled: boolean;
  skip: boolean;
  /** Given up by this loop (a stall, a kick, `reconnect`, `stop`), not by the network. */
  ours: boolean;
}

/** Runs until the caller aborts, `stop` is called, `after` says "stop", or a fatal error (thrown). */
export async function openReconnectingStream(options: ReconnectingStreamOptions): Promise<void> {
  const timers = options.timers ?? realTimers;
  const silenceMs = options.silenceMs ?? 35_000;
  const connectMs = options.connectMs ?? 60_000;
  const minMs = options.minMs ?? 500;
  const maxMs = options.maxMs ?? 8_000;
  const trackIds = options.trackIds ?? true;
  const signal = options.signal ?? null;
  let lastEventId = options.lastEventId ?? null;
  let stopped = false;
  let failures = 0;
  let quick = 0;
  let current: Attempt | null = null;
  let wakePause: (() => void) | null = null;

  const giveUp = (attempt: Attempt, skip: boolean) => {
    if (attempt.controller.signal.aborted) return;
    attempt.ours = true;
    attempt.skip = skip;
    attempt.controller.abort();
  };
  const onAbort = () => {
    if (current) giveUp(current, false);
    wakePause?.();
  };
  signal?.addEventListener("abort", onAbort, { once: true });

  const kickSource = options.kicks === undefined ? pageKicks : options.kicks;
  const unkick = kickSource?.((kind) => {
    if (wakePause) return wakePause();
    const attempt = current;
    if (attempt && timers.now() - attempt.lastBeat >= Math.min(silenceMs, KICK_SILENCE_MS[kind])) giveUp(attempt, true);
  });

  options.onState?.("connecting");
  try {
    while (!stopped && !signal?.aborted) {
      const attempt: Attempt = {
        controller: new AbortController(),
        lastBeat: timers.now(),
        connected: false,
        got: false,
        stalled: false,
        skip: false,
        ours: false,
      };
      current = attempt;
      const ctx: AttemptContext = {
        signal: attempt.controller.signal,
        get lastEventId() {
          return lastEventId;
        },
        reconnect: (skip = true) => giveUp(attempt, skip),
        stop: () => {
          stopped = true;
          giveUp(attempt, false);
        },
      };
      const beat = () => {
        attempt.lastBeat = timers.now();
        if (!attempt.connected) {
          attempt.connected = true;
          options.onState?.("connected");
        }
      };
      const stopWatchdog = every(timers, Math.max(5, Math.min(silenceMs, connectMs) / 5), () => {
        const limit = attempt.connected ? silenceMs : connectMs;
        if (timers.now() - attempt.lastBeat >= limit && !attempt.controller.signal.aborted) {
          attempt.stalled = true;
          giveUp(attempt, false);
        }
      });

      let error: unknown = null;
      try {
        const res = await options.open(ctx);
        if (attempt.controller.signal.aborted) {
          await res.body?.cancel().catch(() => {});
        } else {
          beat();
          await readEventStream(
            res,
            (event) => {
              if (trackIds && event.id) lastEventId = event.id;
              attempt.got = true;
              if (!attempt.controller.signal.aborted) options.onEvent(event, ctx);
            },
            { signal: attempt.controller.signal, onChunk: beat },
          );
        }
      } catch (err) {
        error = err;
      } finally {
        stopWatchdog();
        current = null;
        if (!attempt.controller.signal.aborted) attempt.controller.abort();
      }

      if (stopped || signal?.aborted) return;
      if (error !== null && !attempt.ours && options.fatal?.(error)) throw error;
      const verdict = options.after?.({ got: attempt.got, error: attempt.ours ? null : error, stalled: attempt.stalled });
      if (verdict === "stop") return;
      options.onState?.("reconnecting");

      failures = attempt.got ? 0 : failures + 1;
      if (attempt.got || attempt.stalled) quick = 0;
      if (verdict === "now") continue;
      if (attempt.skip && !attempt.stalled) {
        if (attempt.got) continue;
        if (quick < QUICK_RECONNECTS) {
          quick++;
          continue;
        }
      }

      const backoff = Math.min(maxMs, minMs * 2 ** Math.min(failures, 16)) * jitter(timers);
      const delay = Math.max(retryAfterOf(attempt.ours ? null : error), backoff);
      await new Promise<void>((resolve) => {
        let handle: TimerHandle = null;
        wakePause = () => {
          timers.clearTimeout(handle);
          wakePause = null;
          resolve();
        };
        handle = timers.setTimeout(() => wakePause?.(), delay);
      });
    }
  } finally {
    unkick?.();
    signal?.removeEventListener("abort", onAbort);
    if (current) giveUp(current, false);
  }
}
