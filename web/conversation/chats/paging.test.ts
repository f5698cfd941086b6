import { describe, expect, it, vi } from "vitest";
import { ManualClock } from "../../core/live/test/clock";
import type { ChatMessage } from "../chat-model";
import { ChatController, type ChatClient } from "../chat/controller";
import { shownRows } from "./paging";

const settle = () => new Promise((ok) => setTimeout(ok, 0));

/** Rows of `turns` turns (a user row and an answer each), with a team note after every `noteEvery`-th user row. */
function rows(turns: number, noteEvery = 0): ChatMessage[] {
  const out: ChatMessage[] = [];
  for (let i = 0; i < turns; i++) {
    out.push({ id: `u${i}`, role: "user", content: `ask ${i}`, tools: [], status: "done" });
    if (noteEvery && i % noteEvery === 0) out.push({ id: `n${i}`, role: "user", content: "note", teamNote: "note", tools: [], status: "done" });
    out.push({ id: `a${i}`, role: "assistant", content: `answer ${i}`, tools: [], status: "done" });
  }
  return out;
}

describe("how much of a long chat shows", () => {
  it.each([
    ["35 turns show their last 30", rows(35), 30, "ask 5", true],
    ["team notes are no turns", rows(35, 2), 30, "ask 5", true],
    ["10 more turns", rows(45, 3), 40, "ask 5", true],
    ["exactly 30 turns all show", rows(30, 1), 30, "ask 0", false],
    ["fewer turns all show", rows(3), 30, "ask 0", false],
  ])("%s", (_name, all, turns, first, hidden) => {
    const shown = shownRows(all, turns);
    expect([shown.rows[0]?.content, shown.hidden]).toEqual([first, hidden]);
    expect(shown.rows.at(-1)).toBe(all.at(-1));
  });
});

/** `n` turns as the service stores them, oldest first, from message number `from`. */
const stored = (n: number, from = 0) =>
  Array.from({ length: n * 2 }, (_, i) => ({ id: `m${from + i}`, role: i % 2 === 0 ? "user" : "assistant", content: `${i % 2 === 0 ? "ask" : "answer"} ${(from + i) >> 1}`, timestamp: from + i }));

describe("loading earlier messages", () => {
  it("shows 10 more loaded turns at a time, then reads the page before and keeps the rows it had", async () => {
    const latest = stored(45, 20);
    const client = {
      // The latest page starts in the middle of a turn: its leading answer waits for the page before.
      history: vi.fn(async () => ({ messages: [{ id: "m19", role: "assistant", content: "answer 9", timestamp: 19 }, ...latest], runs: [], changes: [], more: true })),
      sessionState: vi.fn(async () => ({ activeRunId: null, runState: "idle" })),
      sessionApprovals: vi.fn(async () => []),
      messagesPage: vi.fn(async () => ({ rows: stored(10).slice(0, -1), more: false })),
    };
    const c = new ChatController({ client: client as unknown as ChatClient, timers: new ManualClock(0), storage: null });
    await c.open("long");
    await settle();
    const view = () => shownRows(c.snapshot().rows, c.snapshot().turns ?? 0);
    expect(c.snapshot().rows[0]?.content).toBe("ask 10");
    expect([view().rows[0]?.content, view().hidden]).toEqual(["ask 25", true]);

    await c.loadEarlier();
    expect([view().rows[0]?.content, view().hidden]).toEqual(["ask 15", true]);
    await c.loadEarlier();
    expect([view().rows[0]?.content, view().hidden, c.snapshot().earlier]).toEqual(["ask 10", false, "more"]);
    expect(client.messagesPage).not.toHaveBeenCalled();

    const before = c.snapshot().rows;
    await c.loadEarlier();
    expect(client.messagesPage).toHaveBeenCalledWith("long", { offset: 91, limit: 200 });
    const after = c.snapshot().rows;
    expect(after.map((r) => r.content).slice(0, 2)).toEqual(["ask 0", "answer 0"]);
    expect(after.slice(-before.length).every((r, i) => r === before[i])).toBe(true);
    expect([view().rows[0]?.content, view().hidden, c.snapshot().earlier]).toEqual(["ask 0", false, null]);

    // Another chat opens with 30 turns again.
    await c.open("other");
    await settle();
    expect(c.snapshot().turns).toBe(30);
  });
});
