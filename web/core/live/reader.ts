// Reads an event-stream response as UTF-8 in pieces and hands each event on as it completes.

import { SseParser, type ServerSentEvent } from "./sse";

export interface ReadOptions {
  /** Called for every piece received: a sign of life for the caller's watchdog. */
  onChunk?: () => void;
  /** Aborting cancels the body. */
  signal?: AbortSignal;
}

export async function readEventStream(res: Response, onEvent: (event: ServerSentEvent) => void, options: ReadOptions = {}): Promise<void> {
  const parser = new SseParser();
  const { signal, onChunk } = options;
  signal?.throwIfAborted();
  if (!res.body) {
    // Some fetches answer without a readable body: it is read whole, once.
    const text = await res.text();
    onChunk?.();
    for (const event of parser.push(text)) onEvent(event);
    return;
  }
  const reader = res.body.getReader();
  const cancel = () => void reader.cancel(signal?.reason).catch(() => {});
  signal?.addEventListener("abort", cancel, { once: true });
  const decoder = new TextDecoder("utf-8");
  try {
    for (;;) {
      const { done, value } = await reader.read();
      signal?.throwIfAborted();
      if (done) break;
      onChunk?.();
      for (const event of parser.push(decoder.decode(value, { stream: true }))) {
        onEvent(event);
        signal?.throwIfAborted();
      }
    }
    for (const event of parser.push(decoder.decode())) onEvent(event);
  } finally {
    signal?.removeEventListener("abort", cancel);
    reader.releaseLock();
  }
}
