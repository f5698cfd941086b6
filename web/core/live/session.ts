// Following a session's event stream: resumes after the last sequence number seen, drops
// repeats, and — when watching a run — notices a run that vanished without saying how it ended.

import type { ClientCore } from "../client/core";
import { AmbrelApiError } from "../client/errors";
import { isPlainObject } from "../schemas";
import { eventSeq, normaliseStreamEvent, sequenceNumber, type StreamEvent } from "./normalise";
import { openReconnectingStream, type KickSource } from "./reconnecting";
import { pause, type TimerHandle } from "./timers";

export const RUN_LOST_MESSAGE = "Quarn lost track of this run. Try again.";
const TERMINAL = new Set(["run.completed", "run.failed", "run.cancelled"]);
const FATAL_STATUSES = new Set([401, 403, 404, 405]);
const UNAVAILABLE_PATIENCE_MS = 120_000;

export interface SessionState {
  activeRunId?: string | null;
  runStartSeq?: number | null;
  lastSeq?: number | null;
  [key: string]: unknown;
}

export interface AttachOptions {
  /** A run to watch: the stream ends with its terminal event, or with "run_lost" when it vanishes. */
  watchRun?: string | null;
  /** How long the watched run may stay quiet before the session is checked. */
  idleMs?: number;
  /** How long the confirming reconnect may wait for the run's end. */
  graceMs?: number;
  /** The last sequence number seen. */
  after?: number | null;
  signal?: AbortSignal | null;
  kicks?: KickSource | null;
  silenceMs?: number;
}

const isFatal = (error: unknown) => error instanceof AmbrelApiError && FATAL_STATUSES.has(error.status);
const streamPath = (sessionId: string) => `/u/ambrel-cloud/sessions/${encodeURIComponent(sessionId)}/stream`;

/** GET the session's state on the cloud instance. */
export function sessionState(client: ClientCore, sessionId: string, signal?: AbortSignal | null): Promise<SessionState> {
  return client.request<SessionState>("edge", `/u/ambrel-cloud/sessions/${encodeURIComponent(sessionId)}/state`, signal ? { signal } : {});
}

export interface PollOptions {
  /** Whether failures other than an unavailable instance are retried. */
  keepTrying?: () => boolean;
  maxMs?: number;
  signal?: AbortSignal | null;
}

/** The session's state, retried as long as it makes sense; null when refused or when the caller gave up. */
export async function pollSessionState(client: ClientCore, sessionId: string, options: PollOptions = {}): Promise<SessionState | null> {
  const timers = client.timers;
  const maxMs = options.maxMs ?? 8_000;
  const started = timers.now();
  for (let attempt = 0; ; attempt++) {
    if (options.signal?.aborted) return null;
    try {
      return await sessionState(client, sessionId, options.signal);
    } catch (err) {
      if (options.signal?.aborted) return null;
      if (err instanceof AmbrelApiError && FATAL_STATUSES.has(err.status)) return null;
      const unavailable = err instanceof AmbrelApiError && err.code === "instance_unavailable";
      const patient = unavailable && timers.now() - started < UNAVAILABLE_PATIENCE_MS;
      if (!patient && !options.keepTrying?.()) throw err;
    }
    if (!(await pause(timers, Math.min(maxMs, 500 * 2 ** Math.min(attempt, 8)), options.signal))) return null;
  }
}


/** Follows the session's stream until stopped, a fatal answer, the caller's abort or the watched run's end. */
export async function followSession(
  client: ClientCore,
  sessionId: string,
  onEvent: (event: StreamEvent) => void,
  options: AttachOptions = {},
): Promise<void> {
  const timers = client.timers;
  const watchRun = options.watchRun || null;
  const idleMs = options.idleMs ?? 20_000;
  const graceMs = options.graceMs ?? 1_500;
  const signal = options.signal ?? null;
  let lastSeq = options.after && options.after > 0 ? options.after : 0;

  // The run watch: "normal" checks the session after `idleMs` of quiet; "confirming" gave the
  // stream one more chance after the session said the run is gone.
  let mode: "normal" | "confirming" = "normal";
  let confirmingAttempt = false;
  let lost = false;
  let watchTimer: TimerHandle = null;
  let checking = false;
  let reconnectNow: (() => void) | null = null;
  let stopNow: (() => void) | null = null;

  const disarm = () => {
    timers.clearTimeout(watchTimer);
    watchTimer = null;
  };
  const arm = () => {
    if (!watchRun) return;
    disarm();
    watchTimer = timers.setTimeout(() => void fire(), mode === "confirming" ? graceMs : idleMs);
  };
  const fire = async () => {
    watchTimer = null;
    if (mode === "confirming") {
      lost = true;
      stopNow?.();
      return;
    }
    if (checking) return;
    checking = true;
    let ended = false;
    try {
      const state = await sessionState(client, sessionId, signal);
      ended = (state?.activeRunId ?? null) !== watchRun;
    } catch {
      // A failed check says nothing about the run.
    } finally {
      checking = false;
    }
    if (signal?.aborted) return;
    if (ended) {
      mode = "confirming";
      confirmingAttempt = false;
      reconnectNow?.();
    } else {
      arm();
    }
  };

  try {
    await openReconnectingStream({
      signal,
      timers,
      minMs: 250,
      maxMs: 5_000,
      trackIds: false,
      silenceMs: options.silenceMs,
      kicks: options.kicks,
      fatal: isFatal,
      open: (ctx) => {
        reconnectNow = () => ctx.reconnect(true);
        stopNow = () => ctx.stop();
        if (mode === "confirming") confirmingAttempt = true;
        arm();
        const headers: Record<string, string> = { accept: "text/event-stream" };
        let query = "";
        if (lastSeq > 0) {
          query = `?after=${lastSeq}`;
          headers["last-event-id"] = String(lastSeq);
        }
        return client.raw("edge", streamPath(sessionId) + query, { headers, signal: ctx.signal, fetch: client.streamFetch });
      },
      onEvent: (sse, ctx) => {
        if (sse.event === "stream.interrupted") return ctx.reconnect(true);
        const event = normaliseStreamEvent(sse);
        const seq = sequenceNumber(sse.id) ?? eventSeq(event);
        if (seq !== null) {
          if (seq <= lastSeq) return;
          lastSeq = seq;
          event.seq = seq;
        }
        // The run showed signs of life after all.
        if (mode === "confirming") mode = "normal";
        arm();
        onEvent(event);
        if (watchRun && TERMINAL.has(event.type)) {
          const runId = isPlainObject(event.raw) ? event.raw.run_id : undefined;
          if (runId === undefined || runId === null || runId === "" || runId === watchRun) {
            disarm();
            ctx.stop();
          }
        }
      },
      after: () => {
        if (mode === "confirming" && confirmingAttempt) {
          lost = true;
          return "stop";
        }
        if (mode === "confirming") return "now";
      },
    });
  } finally {
    disarm();
  }
  if (lost && !signal?.aborted) {
    onEvent({
      type: "run.failed",
      raw: { run_id: watchRun, code: "run_lost", error: RUN_LOST_MESSAGE, retryable: true },
    });
  }
}
