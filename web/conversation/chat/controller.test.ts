import { describe, expect, it, vi } from "vitest";
import { ManualClock } from "../../core/live/test/clock";
import type { StreamEvent } from "../chat-model";
import { ChatController, STOP_FALLBACK_MS, type ChatClient } from "./controller";

/** A client whose chat stream stays silent until aborted, as when the service has not answered yet. */
function silentClient(activeRunId: string | null) {
  const stops: string[] = [];
  let streamEvent: ((e: StreamEvent) => void) | null = null;
  const client = {
    createSession: vi.fn(async () => ({ id: "s1" })),
    setSessionOrigin: vi.fn(async () => ({})),
    chat: vi.fn(
      (_id: string, _text: string, onEvent: (e: StreamEvent) => void, signal: AbortSignal) =>
        new Promise<void>((_, reject) => {
          streamEvent = onEvent;
          signal.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")));
        }),
    ),
    sessionState: vi.fn(async () => ({ activeRunId, runState: activeRunId ? "running" : "idle" })),
    stopRun: vi.fn(async (id: string) => (stops.push(id), true)),
    messagesPage: vi.fn(async () => ({ rows: [], more: false })),
    history: vi.fn(async () => ({ messages: [], runs: [], changes: [], more: false })),
  };
  return { client: client as unknown as ChatClient, stops, emit: (e: StreamEvent) => streamEvent?.(e) };
}

const frames = { request: (fn: () => void) => setTimeout(fn, 0), cancel: (h: unknown) => clearTimeout(h as ReturnType<typeof setTimeout>) };
const settle = () => new Promise((ok) => setTimeout(ok, 0));

describe("stopping a turn", () => {
  it("before the run is known, stops the run the session shows after 4 s", async () => {
    const clock = new ManualClock(0);
    const { client, stops } = silentClient("r1");
    const c = new ChatController({ client, timers: clock, storage: null, frames });
    void c.send("go slow");
    await settle();
    expect(c.snapshot().streaming).toBe(true);
    c.stop();
    await clock.advance(STOP_FALLBACK_MS - 1);
    expect(stops).toEqual([]);
    await clock.advance(1);
    await settle();
    expect(stops).toEqual(["r1"]);
    expect(c.snapshot().streaming).toBe(false);
    expect(c.snapshot().rows.at(-1)?.status).toBe("stopped");
  });

  it("sends the stop as soon as the first event names the run", async () => {
    const clock = new ManualClock(0);
    const { client, stops, emit } = silentClient(null);
    const c = new ChatController({ client, timers: clock, storage: null, frames });
    void c.send("go slow");
    await settle();
    c.stop();
    emit({ type: "run.started", raw: { run_id: "r7", seq: 1 } });
    await settle();
    expect(stops).toEqual(["r7"]);
    expect(c.snapshot().streaming).toBe(false);
  });

  it("only aborts when no run ever shows", async () => {
    const clock = new ManualClock(0);
    const { client, stops } = silentClient(null);
    const c = new ChatController({ client, timers: clock, storage: null, frames });
    void c.send("go slow");
    await settle();
    c.stop();
    await clock.advance(STOP_FALLBACK_MS);
    await settle();
    expect(stops).toEqual([]);
    expect(c.snapshot().streaming).toBe(false);
  });
});

describe("what a send carries", () => {
  it("puts the composer's reasoning choice in the metadata and counts context readings for the meter", async () => {
    const clock = new ManualClock(0);
    const { client, emit } = silentClient(null);
    const c = new ChatController({ client, timers: clock, storage: null, frames });
    void c.send("think hard", [], { thinking: "medium" });
    await settle();
    const chat = (client as unknown as { chat: ReturnType<typeof vi.fn> }).chat;
    expect(chat.mock.calls[0]?.[5]).toMatchObject({ thinking: "medium" });
    const before = c.snapshot().usage ?? 0;
    emit({ type: "context.usage", raw: { used: 10 } });
    await settle();
    expect(c.snapshot().usage).toBe(before + 1);
  });
});
