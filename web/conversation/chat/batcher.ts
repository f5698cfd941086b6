// Streamed text arrives in many small events; drawing each would redraw the row dozens of times a
// frame. Text and reasoning deltas wait for the next animation frame and go in as one update;
// anything else (a tool step, an approval, a run end) first lets the waiting text in, so the
// order on screen is the order of the stream.

import type { StreamEvent } from "../chat-model";

export interface FrameClock {
  request(fn: () => void): unknown;
  cancel(handle: unknown): void;
}

const FALLBACK_MS = 16;

/** Animation frames, or 16 ms timers where there are none (a hidden or headless document). */
export const browserFrames: FrameClock =
  typeof requestAnimationFrame === "function"
    ? { request: (fn) => requestAnimationFrame(() => fn()), cancel: (h) => cancelAnimationFrame(h as number) }
    : { request: (fn) => setTimeout(fn, FALLBACK_MS), cancel: (h) => clearTimeout(h as ReturnType<typeof setTimeout>) };

const BATCHED = new Set(["assistant.delta", "assistant.thinking"]);

export interface Batcher {
  /** An event for the row `rowId`. */
  push(rowId: string, event: StreamEvent): void;
  /** Applies what waits now (a "done" frame, the stream's end). */
  flush(): void;
  dispose(): void;
}

/** `apply(rowId, events)` gets every update: one per frame for text, one per event for the rest. */
export function frameBatcher(apply: (rowId: string, events: StreamEvent[]) => void, frames: FrameClock = browserFrames): Batcher {
  let waiting: StreamEvent[] = [];
  let row: string | null = null;
  let handle: unknown = null;

  const flush = () => {
    if (handle !== null) frames.cancel(handle);
    handle = null;
    if (waiting.length === 0 || row === null) return;
    const events = waiting;
    const id = row;
    waiting = [];
    apply(id, events);
  };

  return {
    push(rowId, event) {
      if (row !== rowId) flush();
      row = rowId;
      if (!BATCHED.has(event.type)) {
        flush();
        apply(rowId, [event]);
        return;
      }
      waiting.push(event);
      handle ??= frames.request(() => {
        handle = null;
        flush();
      });
    },
    flush,
    dispose() {
      if (handle !== null) frames.cancel(handle);
      handle = null;
      waiting = [];
    },
  };
}
