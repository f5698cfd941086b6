import { describe, expect, it, vi } from "vitest";
import { ManualClock } from "../../core/live/test/clock";
import { watchOAuth, WATCH_MS, type PollAnswer } from "./watcher";

function setUp(answers: (PollAnswer | Error | "hang")[], more: { closed?: () => boolean; listConnected?: () => boolean; flowId?: string | null } = {}) {
  const clock = new ManualClock();
  const calls = { connected: vi.fn(), ended: vi.fn(), abandoned: vi.fn() };
  let release: (a: PollAnswer) => void = () => undefined;
  const poll = vi.fn(async () => {
    const a = answers.shift() ?? {};
    if (a === "hang") return new Promise<PollAnswer>((r) => (release = r));
    if (a instanceof Error) throw a;
    return a;
  });
  const stop = watchOAuth({
    flowId: more.flowId === undefined ? "f1" : more.flowId,
    poll,
    listConnected: more.listConnected ?? (() => false),
    wasConnected: false,
    popupClosed: more.closed ?? (() => false),
    onConnected: calls.connected,
    onEnded: calls.ended,
    onAbandoned: calls.abandoned,
    timers: clock,
  });
  return { clock, calls, poll, stop, release: (a: PollAnswer) => release(a) };
}

describe("the OAuth watcher", () => {
  it("polls 1.5 s after each answer, ignores failed polls, and reports connected once with the account", async () => {
    const { clock, calls, poll } = setUp([{ state: "connecting" }, new Error("down"), { state: "connected", account: "ada@example.com" }]);
    await clock.advance(WATCH_MS - 1);
    expect(poll).not.toHaveBeenCalled();
    for (let i = 0; i < 3; i++) await clock.advance(WATCH_MS);
    expect(poll).toHaveBeenCalledTimes(3);
    expect(calls.connected).toHaveBeenCalledExactlyOnceWith("ada@example.com");
    expect(clock.delays().length).toBe(0);
  });

  it("a window closed before the end is abandoned once and keeps polling; then connected", async () => {
    let closed = false;
    const { clock, calls } = setUp([{ state: "connecting" }, { state: "connecting" }, { state: "connected" }], { closed: () => closed });
    await clock.advance(WATCH_MS);
    closed = true;
    await clock.advance(WATCH_MS);
    await clock.advance(WATCH_MS);
    expect(calls.abandoned).toHaveBeenCalledTimes(1);
    expect(calls.connected).toHaveBeenCalledExactlyOnceWith(null);
  });

  it.each([
    ["cancelled at the provider ends quietly", { state: "not_connected", error: "cancelled" }, true],
    ["refused by the provider fails", { state: "not_connected", error: "access_denied" }, false],
  ])("%s", async (_name, answer, quiet) => {
    const { clock, calls } = setUp([answer]);
    await clock.advance(WATCH_MS);
    expect(calls.ended).toHaveBeenCalledExactlyOnceWith(quiet);
    expect(calls.connected).not.toHaveBeenCalled();
  });

  it("an answer that comes after the stop is dropped", async () => {
    const { clock, calls, stop, release } = setUp(["hang"]);
    await clock.advance(WATCH_MS);
    stop();
    release({ state: "connected" });
    await clock.advance(WATCH_MS * 3);
    expect(calls.connected).not.toHaveBeenCalled();
    expect(clock.delays().length).toBe(0);
  });

  it("the shared list showing it connected finishes without a poll (no flow id)", async () => {
    const { clock, calls, poll } = setUp([], { flowId: null, listConnected: () => true });
    await clock.advance(WATCH_MS);
    expect(poll).not.toHaveBeenCalled();
    expect(calls.connected).toHaveBeenCalledOnce();
  });
});
