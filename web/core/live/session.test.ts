// Following a session's stream against the local service.

import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { AmbrelApiError } from "../client/errors";
import type { StreamEvent } from "./normalise";
import { RUN_LOST_MESSAGE, pollSessionState } from "./session";
import { DEMO_USER, ManualClock, liveClient, startLocalService, type RunningService } from "./test/support";

let svc: RunningService;
beforeAll(async () => {
  svc = await startLocalService();
});
afterAll(() => svc.close());
afterEach(() => {
  svc.live.clearPlans();
  svc.control.clearForced();
});

let next = 0;
const RUN = "run_0123456789ab";
const delta = (text: string) => ({ event: "assistant.delta", data: { run_id: RUN, delta: text } });

/** A session of the demo user with a run under way and these events logged. */
function session(events: { event: string; data: Record<string, unknown> }[] = [], activeRunId: string | null = RUN): string {
  const id = `follow-${++next}`;
  svc.live.seed(id, { email: DEMO_USER.email, events, activeRunId });
  return id;
}
const followsOf = (id: string) => svc.live.follows.filter((f) => f.sessionId === id).map(({ after, lastEventId }) => ({ after, lastEventId }));

describe("a followed session", () => {
  it("delivers each sequence number once, in order (5, 6, 6, 4, 7 gives 5, 6, 7)", async () => {
    const id = session();
    svc.live.planFollow({
      frames: [
        { id: 5, ...delta("a") },
        // Without an id, the number comes from the data.
        { event: "assistant.delta", data: { run_id: RUN, delta: "b", seq: 6 } },
        { id: 6, ...delta("b again") },
        { id: 4, ...delta("old") },
        { id: 7, event: "run.completed", data: { run_id: RUN } },
      ],
      then: "stall",
    });
    const client = await liveClient(svc);
    const events: StreamEvent[] = [];
    await client.attach(id, (e) => events.push(e), { watchRun: RUN, after: 3 });
    expect(events.map((e) => [e.seq, e.type, e.delta])).toEqual([
      [5, "assistant.delta", "a"],
      [6, "assistant.delta", "b"],
      [7, "run.completed", undefined],
    ]);
    expect(followsOf(id)).toEqual([{ after: "3", lastEventId: "3" }]);
  });

  it("a wild number (1e20, in the id or the data) counts as none: later events and the run's end still arrive", async () => {
    const id = session();
    svc.live.planFollow({
      frames: [
        { id: 5, ...delta("a") },
        { id: "100000000000000000000", ...delta("b") },
        { event: "assistant.delta", data: { run_id: RUN, delta: "c", seq: 1e20 } },
        { id: 6, ...delta("d") },
        { id: 7, event: "run.completed", data: { run_id: RUN } },
      ],
      then: "stall",
    });
    const client = await liveClient(svc);
    const events: StreamEvent[] = [];
    await client.attach(id, (e) => events.push(e), { watchRun: RUN, after: 3 });
    expect(events.map((e) => [e.seq, e.type, e.delta])).toEqual([
      [5, "assistant.delta", "a"],
      [undefined, "assistant.delta", "b"],
      [undefined, "assistant.delta", "c"],
      [6, "assistant.delta", "d"],
      [7, "run.completed", undefined],
    ]);
  });

  it("resumes a dropped stream from the last number seen", async () => {
    const id = session([delta("1"), delta("2"), delta("3"), delta("4"), { event: "run.completed", data: { run_id: RUN } }]);
    svc.live.planFollow({ dropAfter: 3 });
    const client = await liveClient(svc);
    const events: StreamEvent[] = [];
    await client.attach(id, (e) => events.push(e), { watchRun: RUN, kicks: null });
    expect(events.map((e) => e.seq)).toEqual([1, 2, 3, 4, 5]);
    expect(followsOf(id)).toEqual([
      { after: null, lastEventId: null },
      { after: "3", lastEventId: "3" },
    ]);
  });

  it("reconnects at once when told the stream was interrupted", async () => {
    const clock = new ManualClock();
    const id = session([delta("1"), delta("2")]);
    const client = await liveClient(svc, clock);
    const caller = new AbortController();
    const events: StreamEvent[] = [];
    const following = client.attach(id, (e) => events.push(e), { signal: caller.signal, kicks: null });
    await vi.waitFor(() => expect(events).toHaveLength(2));

    svc.live.interrupt(id);
    // No time passes on the page's clock: the new request goes out without a pause.
    await vi.waitFor(() => expect(followsOf(id)).toEqual([{ after: null, lastEventId: null }, { after: "2", lastEventId: "2" }]));
    svc.live.append(id, "assistant.delta", { delta: "3" });
    await vi.waitFor(() => expect(events.map((e) => e.seq)).toEqual([1, 2, 3]));
    expect(events.every((e) => e.type !== "stream.interrupted")).toBe(true);
    caller.abort();
    await following;
  });

  it.each([
    [401, 2],
    [403, 1],
    [404, 1],
    [405, 1],
  ])("ends with the error on status %i", async (status, times) => {
    const id = session();
    svc.control.force({ method: "GET", path: "/u/ambrel-cloud/sessions/:id/stream", status, code: `refused_${status}`, times });
    const client = await liveClient(svc);
    const err = await client.attach(id, () => {}, { kicks: null }).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(AmbrelApiError);
    expect(err).toMatchObject({ status, code: `refused_${status}` });
    expect(followsOf(id)).toEqual([]);
  });

  it("keeps trying after other failures", async () => {
    const id = session([{ event: "run.completed", data: { run_id: RUN } }]);
    svc.control.force({ method: "GET", path: "/u/ambrel-cloud/sessions/:id/stream", status: 500, code: "internal" });
    const client = await liveClient(svc);
    const events: StreamEvent[] = [];
    await client.attach(id, (e) => events.push(e), { watchRun: RUN, kicks: null });
    expect(events.map((e) => e.type)).toEqual(["run.completed"]);
  });
});

describe("a watched run", () => {
  // The stream's own silence limit stays out of the way: these streams are quiet on purpose.
  const quiet = { watchRun: RUN, kicks: null, silenceMs: 600_000 };

  it("that vanished without an end is reported lost after a confirming reconnect", async () => {
    const clock = new ManualClock();
    const id = session([{ event: "run.started", data: { run_id: RUN } }]);
    const client = await liveClient(svc, clock);
    const events: StreamEvent[] = [];
    const following = client.attach(id, (e) => events.push(e), quiet);
    await vi.waitFor(() => expect(events).toHaveLength(1));

    // Still running at the first check: the watch goes on.
    await clock.advance(20_000);
    await vi.waitFor(() => expect(svc.control.count("GET /u/ambrel-cloud/sessions/:id/state")).toBeGreaterThan(0));
    await vi.waitFor(() => expect(clock.delays()).toContain(20_000));
    expect(followsOf(id)).toHaveLength(1);

    svc.live.setRun(id, null);
    await clock.advance(20_000);
    await vi.waitFor(() => expect(followsOf(id)).toHaveLength(2));
    await clock.advance(1_499);
    expect(events).toHaveLength(1);
    await clock.advance(1);
    await following;
    expect(events.at(-1)).toEqual({
      type: "run.failed",
      raw: { run_id: RUN, code: "run_lost", error: RUN_LOST_MESSAGE, retryable: true },
    });
  });

  it("whose end the first stream missed ends normally on the confirming reconnect", async () => {
    const clock = new ManualClock();
    const id = session([{ event: "run.started", data: { run_id: RUN } }]);
    svc.live.planFollow({ frames: [{ id: 1, event: "run.started", data: { run_id: RUN } }], then: "stall" });
    const client = await liveClient(svc, clock);
    const events: StreamEvent[] = [];
    const following = client.attach(id, (e) => events.push(e), quiet);
    await vi.waitFor(() => expect(events).toHaveLength(1));

    svc.live.append(id, "run.completed", { run_id: RUN });
    svc.live.setRun(id, null);
    await clock.advance(20_000);
    await following;
    expect(events.map((e) => [e.seq, e.type])).toEqual([
      [1, "run.started"],
      [2, "run.completed"],
    ]);
    expect(followsOf(id)).toEqual([{ after: null, lastEventId: null }, { after: "1", lastEventId: "1" }]);
  });
});

describe("pollSessionState", () => {
  it("answers the state, or null when refused", async () => {
    const id = session([delta("1")]);
    const client = await liveClient(svc);
    expect(await pollSessionState(client, id)).toMatchObject({ activeRunId: RUN, lastSeq: 1 });
    expect(await pollSessionState(client, "no-such-session")).toBeNull();
  });

  it("keeps trying an unavailable instance, other failures only while asked to", async () => {
    const clock = new ManualClock();
    const id = session();
    const client = await liveClient(svc, clock);
    const path = "/u/ambrel-cloud/sessions/:id/state";
    svc.control.force({ method: "GET", path, status: 503, code: "instance_unavailable", times: 2 });
    const polled = pollSessionState(client, id);
    await vi.waitFor(() => expect(clock.delays()).toEqual([500]));
    await clock.advance(500);
    await vi.waitFor(() => expect(clock.delays()).toEqual([1_000]));
    await clock.advance(1_000);
    expect(await polled).toMatchObject({ activeRunId: RUN });

    svc.control.force({ method: "GET", path, status: 500, code: "internal" });
    await expect(pollSessionState(client, id)).rejects.toMatchObject({ status: 500 });
  });
});
