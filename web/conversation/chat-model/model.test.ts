import { describe, expect, it } from "vitest";
import { normaliseStreamEvent } from "../../core/live";
import hiddenBatch from "./fixtures/hidden-batch.json";
import stopped from "./fixtures/stopped.json";
import streams from "./fixtures/streams.json";
import toolTurn from "./fixtures/tool-turn.json";
import { applyChatEvent, buildTranscript, reconcileUserMessage, segmentsOf, type ChatMessage, type HistoryMessage, type RunRecord } from "./index";

interface Frame {
  event: string;
  data: unknown;
}
interface Recorded {
  send: boolean;
  turnStart: number;
  history: { messages: HistoryMessage[]; runs: RunRecord[] };
  frames: Frame[];
}

const LIVE_ID = "a-live";
const eventOf = (f: Frame) => normaliseStreamEvent({ event: f.event, data: JSON.stringify(f.data) });
const streamingRow = (): ChatMessage => ({ id: LIVE_ID, role: "assistant", content: "", tools: [], status: "streaming" });

/** Applies one event and checks the reducer's promises: no mutation, and the same object when nothing changed. */
function step(row: ChatMessage, frame: Frame, now: number): ChatMessage {
  const before = structuredClone(row);
  const next = applyChatEvent(row, eventOf(frame), now);
  expect(row).toEqual(before);
  if (JSON.stringify(next) === JSON.stringify(row)) expect(next).toBe(row);
  return next;
}

/** The recorded turn played live on top of the history before it, as the chat page would. */
function replay(fx: Recorded, clientClockOffsetMs = 0): ChatMessage[] {
  const { messages, runs } = fx.history;
  let rows = buildTranscript(messages.slice(0, fx.turnStart), runs);
  const started = (fx.frames[0]?.data as { ts: number }).ts;
  if (fx.send) {
    const text = messages[fx.turnStart]?.content as string;
    rows = [...rows, { id: "u-local", role: "user", content: text, tools: [], status: "done", idemKey: "key-1", sentAt: started - 300 + clientClockOffsetMs }];
  }
  rows = [...rows, streamingRow()];
  let now = started;
  for (const frame of fx.frames) {
    if (frame.event === "run.started") {
      rows = reconcileUserMessage(rows, LIVE_ID, eventOf(frame).raw);
      continue;
    }
    const i = rows.findIndex((r) => r.id === LIVE_ID);
    rows = rows.with(i, step(rows[i] as ChatMessage, frame, (now += 100)));
  }
  return rows;
}

/** What a row shows, the part the live path and the builder must agree on. */
function shown(r: ChatMessage) {
  return {
    role: r.role,
    content: r.content,
    status: r.status,
    notice: r.notice,
    error: r.error,
    errorCode: r.errorCode,
    thinking: r.thinking || undefined,
    attachments: r.attachments,
    segments: segmentsOf(r).map((s) =>
      s.kind === "text" ? ["text", s.text.trim()] : s.kind === "tools" ? ["tools", s.calls.map((c) => `${c.name}:${c.status}${c.stopped ? ":stopped" : ""}`)] : ["summary"],
    ),
  };
}

const fixtures: [string, Recorded][] = [
  ["a turn with commentary and a command", toolTurn as Recorded],
  ["a turn the user stopped", stopped as Recorded],
  ["a hidden batch turn", hiddenBatch as Recorded],
];

describe("the live path and the builder agree", () => {
  it.each(fixtures)("%s", (_name, fx) => {
    const live = replay(fx);
    const built = buildTranscript(fx.history.messages, fx.history.runs);
    expect(live.map(shown)).toEqual(built.map(shown));
  });

  it("shows the recorded turns as expected", () => {
    const [user, answer] = buildTranscript(toolTurn.history.messages, toolTurn.history.runs);
    expect(user).toMatchObject({ id: "m1", role: "user", content: "List my files", sentAt: 1_760_000_000_000 });
    expect(answer).toMatchObject({ id: "m2", status: "done", content: "Checking your files.\n\nHere are your files: notes.txt and photos.", thinking: "The user wants a listing." });
    expect(answer?.tools).toMatchObject([{ callId: "c1", name: "terminal", status: "done", textOffset: 20, result: { json: { exit_code: 0 } } }]);

    const stop = buildTranscript(stopped.history.messages, stopped.history.runs)[1];
    expect(stop).toMatchObject({ status: "stopped", stopReason: { kind: "text", text: "you pressed stop" } });
    expect(stop?.tools.map((c) => [c.callId, c.status, c.stopped ?? false])).toEqual([
      ["c1", "done", false],
      ["c2", "failed", true],
    ]);

    expect(buildTranscript(hiddenBatch.history.messages, hiddenBatch.history.runs).map((r) => r.id)).toEqual(["m1", "m2", "m6"]);
  });

  it("reads times in seconds and in milliseconds alike", () => {
    const inSeconds = stopped.history.messages.map((m) => ({ ...m, timestamp: m.timestamp / 1000 }));
    expect(buildTranscript(inSeconds, stopped.history.runs)).toEqual(buildTranscript(stopped.history.messages, stopped.history.runs));
  });
});

describe("the user row a run answers", () => {
  it.each([
    ["30 minutes behind", -1_800_000],
    ["10 seconds behind", -10_000],
    ["an hour ahead", 3_600_000],
  ])("keeps this device's send once when its clock is %s the service's", (_name, offset) => {
    const rows = replay(toolTurn as Recorded, offset);
    expect(rows.filter((r) => r.role === "user").map((r) => r.id)).toEqual(["u-local"]);
  });

  const local = (over: Partial<ChatMessage> = {}): ChatMessage => ({ id: "u1", role: "user", content: "continue", tools: [], status: "done", idemKey: "k1", sentAt: 5, ...over });
  const answered: ChatMessage = { id: "a1", role: "assistant", content: "Done.", tools: [], status: "done" };
  const SERVICE_TS = 1_760_000_000_000;
  const cases: [string, ChatMessage[], Record<string, unknown>, string[]][] = [
    ["the same key keeps the row even when the service reworded it", [local()], { user_message: "continue please", idempotency_key: "k1" }, ["u1"]],
    ["another key inserts the other device's row", [local()], { user_message: "continue", idempotency_key: "k2", origin: { deviceId: "d2" } }, ["u1", "new"]],
    ["an answered send with the same words is not reused", [local(), answered], { user_message: "continue", ts: SERVICE_TS }, ["u1", "new"]],
    ["an attachment-only send matches by file ids", [local({ content: "", attachments: [{ id: "f_aaaaaaaaaaaaaaaaaaaa", name: "a.png" }] })], { user_message: "<attachments>\n- a.png | /x/a.png | ambrel-file:f_aaaaaaaaaaaaaaaaaaaa\n</attachments>" }, ["u1"]],
    ["a stored row sent within 5 s of the run is kept", [local({ idemKey: undefined, sentAt: SERVICE_TS - 4_000 })], { user_message: "continue", ts: SERVICE_TS }, ["u1"]],
    ["a stored row sent a minute earlier is not", [local({ idemKey: undefined, sentAt: SERVICE_TS - 60_000 })], { user_message: "continue", ts: SERVICE_TS }, ["u1", "new"]],
  ];
  it.each(cases)("%s", (_name, before, raw, want) => {
    const rows = reconcileUserMessage([...before, streamingRow()], LIVE_ID, raw);
    expect(rows.filter((r) => r.role === "user").map((r) => (before.some((b) => b.id === r.id) ? r.id : "new"))).toEqual(want);
    expect(rows[rows.length - 1]?.id).toBe(LIVE_ID);
  });

  it("marks the resumed answer instead of adding a user row", () => {
    const interrupted: ChatMessage = { ...answered, notice: "interrupted", status: "error" };
    const rows = reconcileUserMessage([local(), interrupted, streamingRow()], LIVE_ID, { user_message: "[QUARN RESUME]", ts: SERVICE_TS });
    expect(rows.map((r) => [r.id, r.resumed ?? false])).toEqual([
      ["u1", false],
      ["a1", true],
      [LIVE_ID, false],
    ]);
    expect(rows[2]?.startedAt).toBe(SERVICE_TS);
  });
});

describe("streaming reducer", () => {
  interface Case {
    name: string;
    frames: Frame[];
    expect: Record<string, unknown>;
  }
  it.each((streams.cases as Case[]).map((c) => [c.name, c] as const))("%s", (_name, c) => {
    let row = streamingRow();
    let now = 1_000;
    for (const frame of c.frames) row = step(row, frame, (now += 1_000));
    expect(row).toMatchObject(c.expect);
    if (Array.isArray(c.expect.tools)) expect(row.tools).toHaveLength(c.expect.tools.length);
    if (Array.isArray(c.expect.approvals)) expect(row.approvals).toHaveLength(c.expect.approvals.length);
  });

  it("stops a row: running calls and calls that failed just before are cut off, older failures stay", () => {
    let row = streamingRow();
    const frames: [number, Frame][] = [
      [1_000, { event: "tool.started", data: { tool_call_id: "a", tool_name: "terminal" } }],
      [2_000, { event: "tool.failed", data: { tool_call_id: "a", tool_name: "terminal" } }],
      [3_000, { event: "tool.started", data: { tool_call_id: "b", tool_name: "terminal" } }],
      [9_000, { event: "tool.failed", data: { tool_call_id: "b", tool_name: "terminal" } }],
      [10_000, { event: "tool.started", data: { tool_call_id: "c", tool_name: "terminal" } }],
      [11_000, { event: "run.backgrounded", data: {} }],
    ];
    for (const [at, frame] of frames) row = step(row, frame, at);
    expect(row.status).toBe("stopped");
    expect(row.endedAt).toBe(11_000);
    expect(row.tools.map((c) => [c.callId, c.status, c.stopped ?? false])).toEqual([
      ["a", "failed", false],
      ["b", "failed", true],
      ["c", "failed", true],
    ]);
  });

  it("takes the final text only when it does not lose streamed text", () => {
    const completed = (content: string, extra: Record<string, unknown> = {}): Frame => ({ event: "assistant.completed", data: { content, ...extra } });
    const after = (content: string, frames: Frame[]) => frames.reduce((r, f) => step(r, f, 1), { ...streamingRow(), content }).content;
    expect(after("Hello", [completed("Hello there.")])).toBe("Hello there.");
    expect(after("Hello there, friend", [completed("Hello there.")])).toBe("Hello there, friend");
    expect(after("Partial", [completed("Partial and more", { interrupted: true })])).toBe("Partial");
    expect(after("", [completed("Operation interrupted: tool timed out")])).toBe("");
    const notice = [completed("Your request was not processed. Send it again if you still want me to carry it out.")].reduce((r, f) => step(r, f, 1), streamingRow());
    expect(notice).toMatchObject({ content: "", notice: "notRun" });
  });
});
