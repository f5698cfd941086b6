// The chat stream: one user message sent, the run's answer read as server-sent events, with a
// watchdog that gives up when the stream goes quiet after the service accepted the message.

import type { ClientCore } from "../client/core";
import { AmbrelApiError } from "../client/errors";
import { isPlainObject } from "../schemas";
import { normaliseStreamEvent, type StreamEvent } from "./normalise";
import { readEventStream } from "./reader";
import { every } from "./timers";

export const CHAT_IDLE_MS = 90_000;

export class StreamStalledError extends Error {
  readonly code = "stream_stalled";

  constructor() {
    super("The connection went quiet.");
    this.name = "StreamStalledError";
  }
}

export interface ChatOptions {
  /** Silence allowed after acceptance; 0 turns the watchdog off. */
  idleMs?: number;
  idempotencyKey?: string;
  /** The service accepted the message and the answer starts. */
  onAccepted?: () => void;
}

export const chatPath = (sessionId: string) => `/u/api/sessions/${encodeURIComponent(sessionId)}/chat/stream`;

/** The run a "run_active" answer names, wherever the service put it; null when none. */
export function activeRunOf(body: unknown): string | null {
  if (!isPlainObject(body)) return null;
  const error = isPlainObject(body.error) ? body.error : {};
  const details = isPlainObject(error.details) ? error.details : {};
  for (const v of [error.run_id, details.run_id, details.runId, body.run_id]) {
    if (typeof v === "string" && v !== "") return v;
  }
  return null;
}

/** The error with the active run's id (from its body) in its details, for "run_active" refusals. */
export function withRunId(error: AmbrelApiError): AmbrelApiError {
  const filled = new AmbrelApiError({
    status: error.status,
    code: error.code,
    message: error.message,
    body: error.body,
    details: { ...error.details, runId: activeRunOf(error.body) },
    retryAfterMs: error.retryAfterMs,
  });
  filled.stack = error.stack;
  return filled;
}

export async function chatStream(
  client: ClientCore,
  sessionId: string,
  message: string,
  onEvent: (event: StreamEvent) => void,
  signal?: AbortSignal | null,
  attachments?: readonly unknown[] | null,
  metadata?: Record<string, unknown> | null,
  options: ChatOptions = {},
): Promise<void> {
  const timers = client.timers;
  const idleMs = options.idleMs ?? CHAT_IDLE_MS;
  const body: Record<string, unknown> = { message };
  if (attachments && attachments.length > 0) body.attachments = attachments;
  if (metadata && Object.keys(metadata).length > 0) body.metadata = metadata;
  const headers: Record<string, string> = { accept: "text/event-stream" };
  if (options.idempotencyKey) headers["idempotency-key"] = options.idempotencyKey;

  const ours = new AbortController();
  const follow = () => ours.abort(signal?.reason);
  if (signal?.aborted) follow();
  else signal?.addEventListener("abort", follow, { once: true });
  let stalled = false;
  let stopWatchdog = () => {};

  try {
    let res: Response;
    try {
      res = await client.raw("edge", chatPath(sessionId), {
        method: "POST",
        json: body,
        headers,
        signal: ours.signal,
        fetch: client.streamFetch,
      });
    } catch (err) {
      if (err instanceof AmbrelApiError && err.code === "run_active") throw withRunId(err);
      throw err;
    }

    options.onAccepted?.();
    // The clock starts only now: waiting for the service to accept is not silence.
    let lastBeat = timers.now();
    if (idleMs > 0) {
      stopWatchdog = every(timers, Math.max(5, idleMs / 5), () => {
        if (timers.now() - lastBeat >= idleMs && !ours.signal.aborted) {
          stalled = true;
          ours.abort(new StreamStalledError());
        }
      });
    }
    await readEventStream(res, (sse) => onEvent(normaliseStreamEvent(sse)), {
      signal: ours.signal,
      onChunk: () => {
        lastBeat = timers.now();
      },
    });
  } catch (err) {
    if (stalled && !signal?.aborted) throw new StreamStalledError();
    throw err;
  } finally {
    stopWatchdog();
    signal?.removeEventListener("abort", follow);
    // Releases the connection when an event handler threw mid-stream.
    if (!ours.signal.aborted) ours.abort();
  }
}
