import { describe, expect, it, vi } from "vitest";
import { ManualClock } from "../../core/live/test/clock";
import { ChatController, type ChatClient } from "./controller";
import { afterReconnect, reloadsOnActivity, STALE_AGAIN_MS, STALE_FIRST_MS } from "./following";

const settle = () => new Promise((ok) => setTimeout(ok, 0));

describe("following other devices", () => {
  it.each([
    [5, null, false, true],
    [5, 4, false, true],
    [4, 4, false, false],
    [undefined, 4, true, true],
    [undefined, null, false, false],
  ])("an event at %s over known %s (last row a user row: %s) reloads: %s", (seq, known, user, reloads) => {
    expect(reloadsOnActivity(seq, known, user)).toBe(reloads);
  });

  it.each([
    [{ activeRunId: "r1", lastSeq: 3 }, false, 3, "follow"],
    [{ activeRunId: null, lastSeq: 3 }, true, 3, "reload"],
    [{ activeRunId: null, lastSeq: 3 }, false, null, "reload"],
    [{ activeRunId: null, lastSeq: 4 }, false, 3, "reload"],
    [{ activeRunId: null, lastSeq: 3 }, false, 3, "nothing"],
    [null, false, 3, "nothing"],
  ] as const)("after a reconnect, state %j (entry active %s, known %s): %s", (state, active, known, next) => {
    expect(afterReconnect(state, active, known)).toBe(next);
  });

  it("opens a chat the list says runs with its last turn going on, an idle one with it stopped", async () => {
    const messages = [
      { id: 1, role: "user", content: "Build it", timestamp: 1 },
      { id: 2, role: "assistant", content: "", timestamp: 2, tool_calls: [{ id: "c1", type: "function", function: { name: "terminal", arguments: '{"command":"make"}' } }] },
    ];
    const client = {
      history: vi.fn(async () => ({ messages, runs: [], changes: [], more: false })),
      sessionApprovals: vi.fn(async () => []),
      sessionState: vi.fn(async () => ({ activeRunId: null })),
    };
    const c = new ChatController({ client: client as unknown as ChatClient, timers: new ManualClock(0), storage: null });
    c.connect({});
    const lastCall = async (chat: string, active: boolean) => {
      c.entryRunState(chat, active);
      await c.open(chat);
      return c.snapshot().rows.at(-1)?.tools[0];
    };
    expect(await lastCall("running", true)).toMatchObject({ status: "done" });
    expect(await lastCall("idle", false)).toMatchObject({ status: "failed", stopped: true });
  });

  it("reads the state of a chat said to run after 3 s, then up to three times 15 s apart, until no run shows", async () => {
    const clock = new ManualClock(0);
    const answers: (null | { activeRunId: string | null })[] = [{ activeRunId: "r1" }, null, { activeRunId: null }];
    const client = {
      history: vi.fn(async () => ({ messages: [], runs: [], changes: [], more: false })),
      sessionApprovals: vi.fn(async () => []),
      sessionState: vi.fn(async () => {
        const a = answers.shift();
        if (a === null) throw new Error("offline");
        return a;
      }),
    };
    const settled = vi.fn();
    const c = new ChatController({ client: client as unknown as ChatClient, timers: clock, storage: null });
    c.connect({ runSettled: settled });
    await c.open("a");
    client.sessionState.mockClear();
    c.entryRunState("a", true);
    expect(c.snapshot().working).toBe(true);
    await clock.advance(STALE_FIRST_MS - 1);
    expect(client.sessionState).not.toHaveBeenCalled();
    await clock.advance(1);
    await settle();
    expect(client.sessionState).toHaveBeenCalledTimes(1);
    // A failed read counts as still running.
    await clock.advance(STALE_AGAIN_MS);
    await settle();
    expect([client.sessionState.mock.calls.length, c.snapshot().working]).toEqual([2, true]);
    await clock.advance(STALE_AGAIN_MS);
    await settle();
    expect([client.sessionState.mock.calls.length, c.snapshot().working]).toEqual([3, false]);
    expect(settled).toHaveBeenCalledWith("a");
    await clock.advance(STALE_AGAIN_MS * 3);
    expect(client.sessionState).toHaveBeenCalledTimes(3);
  });
});
