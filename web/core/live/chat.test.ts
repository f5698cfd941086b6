// The chat stream against the local service.

import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { AmbrelApiError } from "../client/errors";
import { StreamStalledError } from "./chat";
import type { StreamEvent } from "./normalise";
import { ManualClock, liveClient, startLocalService, type RunningService } from "./test/support";

let svc: RunningService;
beforeAll(async () => {
  svc = await startLocalService();
});
afterAll(() => svc.close());
afterEach(() => {
  svc.live.clearPlans();
  svc.control.clearForced();
});

let nextSession = 0;
const freshSession = () => `chat-${++nextSession}`;
const settled = (p: Promise<unknown>) => {
  const state = { done: false };
  p.then(
    () => (state.done = true),
    () => (state.done = true),
  );
  return state;
};

describe("a chat stream", () => {
  it("hands the run's events over in order once the message is accepted", async () => {
    const client = await liveClient(svc);
    const seen: string[] = [];
    const events: StreamEvent[] = [];
    await client.chat(freshSession(), "hello", (e) => (events.push(e), seen.push(e.type)), null, [], {}, {
      onAccepted: () => seen.push("accepted"),
      idempotencyKey: "k-1",
    });
    expect(seen).toEqual(["accepted", "run.started", "assistant.delta", "assistant.delta", "run.completed"]);
    expect(events.map((e) => e.delta ?? "").join("")).toBe("You said: hello");
    expect(svc.live.chats.at(-1)).toMatchObject({ body: { message: "hello" }, accept: "text/event-stream", idempotencyKey: "k-1" });
  });

  it.each([
    ["empty extras are left out", [], {}, { message: "m" }],
    ["given extras are sent", ["f_abc"], { thinking: "low" }, { message: "m", attachments: ["f_abc"], metadata: { thinking: "low" } }],
  ])("%s", async (_name, attachments, metadata, body) => {
    const client = await liveClient(svc);
    await client.chat(freshSession(), "m", () => {}, null, attachments, metadata);
    expect(svc.live.chats.at(-1)?.body).toEqual(body);
    expect(svc.live.chats.at(-1)?.idempotencyKey).toBeNull();
  });

  it("reads the service's bytes however they are cut: inside a character, CRLF, comments, several data lines, ids", async () => {
    const text =
      ": hello\r\n\r\nevent: assistant.delta\r\nid: 1\r\ndata: {\"delta\":\r\ndata: \"naïve 🌍\"}\r\n\r\n" +
      'data: {"type":"tool.started","tool_name":"browser"}\n\n' +
      'event: error\ndata: {"message":"context full"}\n\n';
    const bytes = Buffer.from(text, "utf8");
    const globe = bytes.indexOf(Buffer.from("🌍"));
    const cuts = [3, 20, globe + 1, globe + 3, bytes.indexOf(Buffer.from("\r\n\r\n", "latin1"), globe) + 1, bytes.length - 10];
    const chunks = cuts.map((cut, i) => bytes.subarray(i === 0 ? 0 : (cuts[i - 1] as number), cut)).concat(bytes.subarray(cuts.at(-1)));
    svc.live.planChat({ chunks, gapMs: 5 });

    const client = await liveClient(svc);
    const events: StreamEvent[] = [];
    await client.chat(freshSession(), "x", (e) => events.push(e));
    expect(events).toEqual([
      { type: "assistant.delta", raw: { delta: "naïve 🌍" }, delta: "naïve 🌍" },
      { type: "tool.started", raw: { type: "tool.started", tool_name: "browser" }, name: "browser" },
      { type: "run.failed", raw: { message: "context full", code: "agent_error", error: "context full" } },
    ]);
  });

  it("is given up after 90 s of silence, not counting the wait for acceptance", async () => {
    const clock = new ManualClock();
    const client = await liveClient(svc, clock);
    const release = svc.live.holdChat({ then: "stall" });
    let accepted = false;
    const events: StreamEvent[] = [];
    const chat = client.chat(freshSession(), "hi", (e) => events.push(e), null, null, null, { onAccepted: () => (accepted = true) });
    const state = settled(chat);

    await clock.advance(200_000);
    expect(accepted).toBe(false);
    release();
    await vi.waitFor(() => expect(events.map((e) => e.type)).toEqual(["run.started"]));
    await clock.advance(89_999);
    expect(state.done).toBe(false);
    await clock.advance(1);
    const err = await chat.catch((e: unknown) => e);
    expect(err).toBeInstanceOf(StreamStalledError);
    expect(err).toMatchObject({ code: "stream_stalled", message: "The connection went quiet." });
  });

  it("keeps waiting with the watchdog off", async () => {
    const clock = new ManualClock();
    const client = await liveClient(svc, clock);
    svc.live.planChat({ then: "stall" });
    const caller = new AbortController();
    const events: StreamEvent[] = [];
    const chat = client.chat(freshSession(), "hi", (e) => events.push(e), caller.signal, null, null, { idleMs: 0 });
    await vi.waitFor(() => expect(events).toHaveLength(1));
    expect(clock.delays()).toEqual([]);
    await clock.advance(600_000);
    caller.abort();
    // The caller's own abort is not reported as a stall.
    await expect(chat).rejects.toMatchObject({ name: "AbortError" });
  });

  it("fails with the network's error when the connection is cut", async () => {
    svc.live.planChat({ then: "abrupt" });
    const client = await liveClient(svc);
    const events: StreamEvent[] = [];
    const err = await client.chat(freshSession(), "hi", (e) => events.push(e)).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(Error);
    expect(err).not.toBeInstanceOf(StreamStalledError);
    expect(events.map((e) => e.type)).toEqual(["run.started", "assistant.delta"]);
  });
});

describe("a refused chat", () => {
  it.each([
    ["error.run_id", { error: { code: "run_active", message: "busy", run_id: "r1" } }, "r1"],
    ["error.details.run_id", { error: { code: "run_active", message: "busy", details: { run_id: "r2" } } }, "r2"],
    ["error.details.runId", { error: { code: "run_active", message: "busy", details: { runId: "r3" } } }, "r3"],
    ["run_id", { error: { code: "run_active", message: "busy" }, run_id: "r4" }, "r4"],
    ["nowhere", { error: { code: "run_active", message: "busy" } }, null],
  ])("with the active run in %s names it in details.runId", async (_where, body, runId) => {
    svc.control.force({ method: "POST", path: "/u/api/sessions/:id/chat/stream", status: 409, body });
    const client = await liveClient(svc);
    const err = await client.chat(freshSession(), "hi", () => {}).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(AmbrelApiError);
    expect(err).toMatchObject({ status: 409, code: "run_active", message: "busy", details: { runId } });
  });

  it("while a run goes on in the chat names that run", async () => {
    const client = await liveClient(svc);
    const session = freshSession();
    svc.live.planChat({ then: "stall" });
    const caller = new AbortController();
    const first = client.chat(session, "one", () => caller.abort(), caller.signal);
    await first.catch(() => {});
    const active = svc.live.sessions.get(session)?.activeRunId;
    expect(active).toMatch(/^run_/);

    const err = await client.chat(session, "two", () => {}).catch((e: unknown) => e);
    expect(err).toMatchObject({ status: 409, code: "run_active", details: { runId: active } });
  });
});
