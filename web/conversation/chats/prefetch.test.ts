import { describe, expect, it, vi } from "vitest";
import { ManualClock } from "../../core/live/test/clock";
import { ChatController, type ChatClient, type ChatHistory } from "../chat/controller";
import { readOpening } from "./opening";
import { HistoryPrefetch, PREFETCH_MAX, PREFETCH_REST_MS, PREFETCH_VALID_MS } from "./prefetch";

const settle = () => new Promise((ok) => setTimeout(ok, 0));

function setUp() {
  const clock = new ManualClock(0);
  const read = vi.fn(async (chatId: string) => chatId);
  return { clock, read, prefetch: new HistoryPrefetch(clock, read) };
}

describe("reading a chat ahead", () => {
  it("starts once the pointer rests 120 ms, not when it passes by", async () => {
    const { clock, read, prefetch } = setUp();
    prefetch.rest("a");
    await clock.advance(PREFETCH_REST_MS - 1);
    prefetch.leave();
    prefetch.rest("b");
    await clock.advance(PREFETCH_REST_MS - 1);
    prefetch.rest("c");
    await clock.advance(PREFETCH_REST_MS);
    expect(read.mock.calls.map(([id]) => id)).toEqual(["c"]);
  });

  it("is good for 4 s and for one opening", async () => {
    const { clock, read, prefetch } = setUp();
    prefetch.rest("a");
    await clock.advance(PREFETCH_REST_MS);
    prefetch.rest("a");
    await clock.advance(PREFETCH_REST_MS);
    expect(read).toHaveBeenCalledTimes(1);
    // 4 s after the read began.
    await clock.advance(PREFETCH_VALID_MS - PREFETCH_REST_MS);
    expect(await prefetch.take("a")).toBe("a");
    expect(prefetch.take("a")).toBeNull();

    prefetch.rest("b");
    await clock.advance(PREFETCH_REST_MS + PREFETCH_VALID_MS + 1);
    expect(prefetch.take("b")).toBeNull();
  });

  it("keeps the last 8, and forgets a failed read", async () => {
    const { clock, read, prefetch } = setUp();
    for (let i = 0; i <= PREFETCH_MAX; i++) {
      prefetch.rest(`c${i}`);
      await clock.advance(PREFETCH_REST_MS);
    }
    expect(prefetch.take("c0")).toBeNull();
    expect(prefetch.take("c1")).not.toBeNull();
    read.mockRejectedValueOnce(new Error("offline"));
    prefetch.rest("bad");
    await clock.advance(PREFETCH_REST_MS);
    await settle();
    expect(prefetch.take("bad")).toBeNull();
  });

  it("serves the opening of the chat in place of a read of its own", async () => {
    const clock = new ManualClock(0);
    const answer: ChatHistory = { messages: [{ id: "m1", role: "user", content: "read ahead", timestamp: 1 }], runs: [], changes: [], more: false };
    const client = {
      history: vi.fn(async (_id: string) => answer),
      sessionState: vi.fn(async () => ({ activeRunId: null, runState: "idle" })),
      sessionApprovals: vi.fn(async () => []),
    };
    const prefetch = new HistoryPrefetch(clock, (id) => readOpening(client as unknown as ChatClient, id));
    const c = new ChatController({ client: client as unknown as ChatClient, timers: clock, storage: null, prefetch });
    prefetch.rest("a");
    await clock.advance(PREFETCH_REST_MS);
    await c.open("a");
    await settle();
    expect(client.history).toHaveBeenCalledTimes(1);
    expect(client.history).toHaveBeenCalledWith("a", { changes: true, limit: 200 });
    expect(client.sessionApprovals).toHaveBeenCalledWith("a");
    expect(c.snapshot().rows.map((r) => r.content)).toEqual(["read ahead"]);
  });
});
