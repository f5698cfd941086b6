import { describe, expect, it, vi } from "vitest";
import { ManualClock } from "../../shell/live/test/clock";
import type { ChatMessage } from "../chat-model";
import { ChatController, type ChatClient } from "../chat/controller";
import { TranscriptCache } from "./logic";

const settle = () => new Promise((ok) => setTimeout(ok, 0));
const said = (text: string, n = 1) => [{ id: `u${n}`, role: "user", content: text, timestamp: n }];

/** A controller over a cache for user "u" and a history the test answers by hand. */
function setUp() {
  const cache = new TranscriptCache<readonly ChatMessage[]>();
  const pending: { chat: string; ok: (v: unknown) => void; fail: (e: unknown) => void }[] = [];
  const client = {
    history: vi.fn((chat: string) => new Promise((ok, fail) => pending.push({ chat, ok, fail }))),
    sessionState: vi.fn(async () => ({ activeRunId: null, runState: "idle" })),
    sessionApprovals: vi.fn(async () => []),
    messagesPage: vi.fn(async (): Promise<{ rows: unknown[]; more: boolean }> => ({ rows: said("older", 0), more: false })),
  };
  const c = new ChatController({
    client: client as unknown as ChatClient,
    timers: new ManualClock(0),
    storage: null,
    cache: { get: (id) => cache.get("u", id), set: (id, rows) => cache.set("u", id, rows), drop: (id) => cache.drop("u", id) },
  });
  const answer = async (messages: unknown, more = false) => {
    pending.shift()!.ok({ messages, runs: [], changes: [], more });
    await settle();
  };
  const texts = () => c.snapshot().rows.map((r) => r.content);
  return { c, cache, pending, answer, texts, client };
}

describe("reopening a chat", () => {
  it("shows the cached rows at once and replaces them when the history arrives", async () => {
    const { c, answer, texts } = setUp();
    void c.open("a");
    expect(c.snapshot().loading).toBe(true);
    await answer(said("first"));
    void c.open("b");
    await answer(said("other"));
    void c.open("a");
    expect([c.snapshot().loading, texts()]).toEqual([false, ["first"]]);
    await answer([...said("first"), ...said("second", 2)]);
    expect(texts()).toEqual(["first", "second"]);
  });

  it("drops the cache entry of a chat that is gone", async () => {
    const { c, cache, answer, pending } = setUp();
    void c.open("a");
    await answer(said("first"));
    void c.open(null);
    void c.open("a");
    pending.shift()!.fail(Object.assign(new Error("No such chat"), { status: 404 }));
    await settle();
    expect(cache.get("u", "a")).toBeUndefined();
  });

  it("reads the messages before those loaded and puts them above; a failure offers it again", async () => {
    const { c, answer, texts, client } = setUp();
    void c.open("a");
    await answer([...said("first"), ...said("second", 2)], true);
    expect(c.snapshot().earlier).toBe("more");
    client.messagesPage.mockRejectedValueOnce(new Error("offline"));
    await c.loadEarlier();
    expect([c.snapshot().earlier, texts()]).toEqual(["failed", ["first", "second"]]);
    await c.loadEarlier();
    expect(client.messagesPage).toHaveBeenLastCalledWith("a", { offset: 2, limit: 200 });
    expect([c.snapshot().earlier, texts()]).toEqual([null, ["older", "first", "second"]]);
  });
});
