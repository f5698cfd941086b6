import { describe, expect, it, vi } from "vitest";
import { ManualClock } from "../../core/live/test/clock";
import type { ChatMessage } from "../chat-model";
import { ChatController, type ChatClient } from "../chat/controller";
import { AmbrelApiError } from "../../core/client/errors";
import { TranscriptCache } from "./logic";
import { openingFailure } from "./opening";

const settle = () => new Promise((ok) => setTimeout(ok, 0));
const said = (text: string, n = 1) => [{ id: `u${n}`, role: "user", content: text, timestamp: n }];

/** A controller over a cache for user "u" and a history the test answers by hand. */
function setUp({ running = true } = {}) {
  const cache = new TranscriptCache<readonly ChatMessage[]>();
  const pending: { chat: string; ok: (v: unknown) => void; fail: (e: unknown) => void }[] = [];
  const client = {
    history: vi.fn((chat: string) => new Promise((ok, fail) => pending.push({ chat, ok, fail }))),
    sessionState: vi.fn(async () => ({ activeRunId: null, runState: "idle" })),
    sessionApprovals: vi.fn(async () => []),
    messagesPage: vi.fn(async (): Promise<{ rows: unknown[]; more: boolean }> => ({ rows: said("older", 0), more: false })),
  };
  const clock = new ManualClock(0);
  const instance = { running };
  const c = new ChatController({
    client: client as unknown as ChatClient,
    timers: clock,
    storage: null,
    cache: { get: (id) => cache.get("u", id), set: (id, rows) => cache.set("u", id, rows), drop: (id) => cache.drop("u", id) },
  });
  const answer = async (messages: unknown, more = false) => {
    pending.shift()!.ok({ messages, runs: [], changes: [], more });
    await settle();
  };
  c.connect({ instanceRunning: () => instance.running });
  const texts = () => c.snapshot().rows.map((r) => r.content);
  return { c, cache, pending, answer, texts, client, clock, instance };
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

  it("reads the history with its changes and the approvals together", async () => {
    const { c, answer, client } = setUp();
    void c.open("a");
    expect(client.history).toHaveBeenCalledWith("a", { changes: true, limit: 200 });
    expect(client.sessionApprovals).toHaveBeenCalledWith("a");
    await answer(said("first"));
    expect(c.snapshot().changes).toEqual([]);
  });

  it("drops the answer for a chat no longer open", async () => {
    const { c, pending, answer, texts } = setUp();
    void c.open("a");
    void c.open("b");
    expect(pending.map((p) => p.chat)).toEqual(["a", "b"]);
    await answer(said("from a"));
    expect([c.snapshot().chatId, c.snapshot().loading, texts()]).toEqual(["b", true, []]);
    await answer(said("from b"));
    expect(texts()).toEqual(["from b"]);
  });

  it("retries while the instance wakes, saying so in the skeleton", async () => {
    const { c, pending, answer, texts, clock, client } = setUp();
    void c.open("a");
    pending.shift()!.fail(new AmbrelApiError({ status: 503, code: "instance_asleep", message: "asleep" }));
    await settle();
    expect([c.snapshot().waking, c.snapshot().loading, c.snapshot().failed]).toEqual([true, true, null]);
    await clock.advance(3_000);
    expect(client.history).toHaveBeenCalledTimes(2);
    await answer(said("awake"));
    expect([c.snapshot().waking, texts()]).toEqual([false, ["awake"]]);
  });
});

describe("a failed opening", () => {
  it.each([
    [404, true, "final"],
    [403, false, "final"],
    [408, false, "later"],
    [429, true, "show"],
    [500, false, "later"],
    [502, true, "show"],
    [undefined, false, "later"],
  ])("status %s with the instance running %s: %s", (status, running, kind) => {
    expect(openingFailure(Object.assign(new Error("x"), { status }), running)).toBe(kind);
  });

  it("shows a final refusal with Try again, which reads again", async () => {
    const { c, pending, answer, texts } = setUp();
    void c.open("a");
    pending.shift()!.fail(Object.assign(new Error("Not yours"), { status: 403 }));
    await settle();
    expect([c.snapshot().failed, c.snapshot().loading]).toEqual(["Not yours", false]);
    void c.retryOpen();
    expect(c.snapshot().failed).toBeNull();
    await answer(said("mine after all"));
    expect(texts()).toEqual(["mine after all"]);
  });

  it("with the instance down keeps the cached rows and reads quietly once it runs", async () => {
    const { c, pending, answer, texts, instance, client } = setUp();
    void c.open("a");
    await answer(said("cached"));
    void c.open(null);
    instance.running = false;
    void c.open("a");
    pending.shift()!.fail(Object.assign(new Error("Bad gateway"), { status: 502 }));
    await settle();
    expect([c.snapshot().failed, c.snapshot().loading, texts()]).toEqual([null, false, ["cached"]]);
    instance.running = true;
    c.instanceRuns();
    expect(client.history).toHaveBeenCalledTimes(3);
    await answer([...said("cached"), ...said("newer", 2)]);
    expect(texts()).toEqual(["cached", "newer"]);
  });
});

describe("a quiet reload", () => {
  it("keeps the earlier pages the user loaded and the rows already shown", async () => {
    const { c, answer, texts } = setUp();
    void c.open("a");
    await answer([...said("first", 1), ...said("second", 2)], true);
    await c.loadEarlier();
    expect(texts()).toEqual(["older", "first", "second"]);
    const [older, first] = c.snapshot().rows;
    const turns = c.snapshot().turns;
    void c.reloadQuietly("a");
    await answer([...said("first", 1), ...said("second", 2), ...said("third", 3)], true);
    expect(texts()).toEqual(["older", "first", "second", "third"]);
    expect(c.snapshot().rows[0]).toBe(older);
    expect(c.snapshot().rows[1]).toBe(first);
    // One more turn at the end: the first shown row stays the same.
    expect(c.snapshot().turns).toBe((turns ?? 0) + 1);
    expect(c.snapshot().earlier).toBeNull();
  });
});

