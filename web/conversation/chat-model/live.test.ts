import { describe, expect, it } from "vitest";
import { normaliseStreamEvent, type StreamEvent } from "../../core/live";
import {
  acceptLiveEvent,
  addAnsweredApprovals,
  answeredRequestIds,
  approvalSlots,
  approvalState,
  attachRow,
  insertSteer,
  keepFailedTail,
  liveBuffer,
  markInterrupted,
  mergeToolResults,
  multiDeviceRows,
  placeAnsweredApprovals,
  segmentsOf,
  type ApprovalCard,
  type ApprovalHistoryEntry,
  type ChatMessage,
  type ToolCall,
} from "./index";

const ev = (event: string, data: Record<string, unknown>, seq?: number): StreamEvent => ({ ...normaliseStreamEvent({ event, data: JSON.stringify(data) }), ...(seq ? { seq } : {}) });
const row = (over: Partial<ChatMessage> = {}): ChatMessage => ({ id: "a1", role: "assistant", content: "", tools: [], status: "done", ...over });
const tool = (id: string, over: Partial<ToolCall> = {}): ToolCall => ({ id, name: "terminal", args: null, preview: null, status: "done", startedAt: 0, endedAt: 0, textOffset: 0, ...over });
const request = (runId: string, requestId: string) => normaliseStreamEvent({ event: "approval.request", data: JSON.stringify({ run_id: runId, request_id: requestId, command: "x" }) }).approval!;

describe("following a live run", () => {
  it.each([
    ["an event of another run", ev("assistant.delta", { run_id: "r2", delta: "x" }, 9), false],
    ["a new event of the run", ev("assistant.delta", { run_id: "r1", delta: "x" }, 3), true],
    ["a replayed event of the run", ev("assistant.delta", { run_id: "r1", delta: "x" }, 2), true],
    ["an old event without a run", ev("plan.updated", { todos: [] }, 5), false],
    ["a new event without a run", ev("plan.updated", { todos: [] }, 6), true],
    ["an old request still open", ev("approval.request", { run_id: "r1", request_id: "open" }, 4), true],
    ["an old request already answered", ev("approval.request", { run_id: "r1", request_id: "done" }, 4), false],
    ["a new request", ev("approval.request", { run_id: "r1", request_id: "done" }, 8), true],
  ])("acceptLiveEvent: %s", (_name, event, want) => {
    expect(acceptLiveEvent(event, "r1", 5, new Set(["done"]))).toBe(want);
  });

  it("holds events until the resume point, then passes them through", () => {
    const applied: number[] = [];
    let done = 0;
    const buffer = liveBuffer(
      7,
      (e) => applied.push(e.seq ?? 0),
      () => done++,
    );
    buffer.push(ev("assistant.delta", { delta: "a" }, 5));
    buffer.push(ev("assistant.delta", { delta: "b" }, 6));
    expect(applied).toEqual([]);
    buffer.push(ev("assistant.delta", { delta: "c" }, 7));
    buffer.push(ev("assistant.delta", { delta: "d" }, 8));
    buffer.release();
    expect([applied, done]).toEqual([[5, 6, 7, 8], 1]);

    const early: number[] = [];
    const timed = liveBuffer(
      100,
      (e) => early.push(e.seq ?? 0),
      () => done++,
    );
    timed.push(ev("assistant.delta", { delta: "a" }, 3));
    timed.release();
    timed.push(ev("assistant.delta", { delta: "b" }, 4));
    expect([early, done]).toEqual([[3, 4], 2]);
  });

  it("puts the followed run's row in place of its partial answer", () => {
    const rows = [row({ id: "u", role: "user" }), row({ id: "partial", content: "So far" })];
    const live = row({ id: "live", status: "streaming" });
    expect(attachRow(rows, live, "running").map((r) => r.id)).toEqual(["u", "live"]);
    expect(attachRow(rows, live, "idle").map((r) => r.id)).toEqual(["u", "partial", "live"]);
  });
});

describe("steers", () => {
  const streaming = row({
    id: "s",
    status: "streaming",
    content: "Looking",
    thinking: "hmm",
    tools: [tool("t1"), tool("t2", { status: "running", textOffset: 7 })],
    approvals: [{ ...request("r1", "q1"), state: "approved" }],
  });
  const user = row({ id: "u", role: "user", content: "Go" });

  it("splits the streaming answer around the steer", () => {
    const rows = insertSteer([user, streaming], { runId: "r1", text: " Use metric " }, [], 50);
    expect(rows.map((r) => [r.id, r.status, r.content])).toEqual([
      ["u", "done", "Go"],
      [expect.stringMatching(/^s:pre:\d+$/), "done", "Looking"],
      ["sx:r1:Use metric", "done", "Use metric"],
      ["s", "streaming", ""],
    ]);
    expect(rows[1]?.tools.map((c) => c.id)).toEqual(["t1"]);
    expect(rows[3]).toMatchObject({ tools: [{ id: "t2", textOffset: 0 }], approvals: [], thinking: "", replayed: 0 });
    expect(insertSteer(rows, { runId: "r1", text: "Use metric" }, [], 60)).toBe(rows);
  });

  it("adds only the steer row before an answer with nothing to keep, and nothing for a queued or blank text", () => {
    const empty = row({ id: "s", status: "streaming" });
    expect(insertSteer([user, empty], { runId: "r1", text: "Faster" }, [], 1).map((r) => r.id)).toEqual(["u", "sx:r1:Faster", "s"]);
    const rows = [user, empty];
    expect(insertSteer(rows, { runId: "r1", text: "Faster" }, [{ text: "Faster " }], 1)).toBe(rows);
    expect(insertSteer(rows, { runId: "r1", text: "  " }, [], 1)).toBe(rows);
  });
});

describe("row edits", () => {
  it("marks the last answer stopped, or adds a stopped answer after a user row", () => {
    const rows = [row({ id: "u", role: "user" }), row()];
    expect(markInterrupted(rows, "user")[1]).toMatchObject({ status: "stopped", stopReason: { kind: "user", text: "" } });
    const after = markInterrupted(rows.slice(0, 1), { kind: "text", text: "Closed by the admin" });
    expect(after[1]).toMatchObject({ role: "assistant", status: "stopped", stopReason: { kind: "text", text: "Closed by the admin" } });
  });

  it("keeps a failed send the reloaded rows lack", () => {
    const old = [row({ id: "u1", role: "user", content: "Hi" }), row({ id: "a1", content: "Hello" }), row({ id: "u2", role: "user", content: "Book it" }), row({ id: "a2", status: "error" })];
    const reloaded = old.slice(0, 2);
    expect(keepFailedTail(old, reloaded).map((r) => r.id)).toEqual(["u1", "a1", "u2", "a2"]);
    const stored = [...reloaded, row({ id: "m9", role: "user", content: "Book it" })];
    expect(keepFailedTail(old, stored)).toBe(stored);
  });

  it("marks user rows with their device only when two devices wrote", () => {
    const one = [row({ id: "u1", role: "user", fromDevice: "d1" }), row({ id: "u2", role: "user", fromDevice: "d1" })];
    expect(multiDeviceRows(one).size).toBe(0);
    expect([...multiDeviceRows([...one, row({ id: "u3", role: "user", fromDevice: "d2" }), row({ id: "u4", role: "user" })])]).toEqual(["u1", "u2", "u3"]);
  });

  it("merges stored results into the live row's calls", () => {
    const live = row({ status: "streaming", tools: [tool("t1", { callId: "c1", status: "running" }), tool("t2", { name: "web_search", status: "running" })] });
    const messages = [
      { role: "user", content: "Old" },
      { role: "user", content: "Find flights" },
      { role: "assistant", content: "", tool_calls: [{ id: "c1", function: { name: "terminal" } }, { id: "c9", function: { name: "web_search" } }], timestamp: 5 },
      { role: "tool", tool_call_id: "c1", content: '{"exit_code": 3}', timestamp: 6 },
      { role: "tool", tool_call_id: "c9", content: '{"results": []}', timestamp: 7 },
    ];
    const merged = mergeToolResults(live, messages, "Find flights");
    expect(merged.tools.map((c) => [c.status, c.result?.json])).toEqual([
      ["failed", { exit_code: 3 }],
      ["done", { results: [] }],
    ]);
    expect(mergeToolResults(merged, messages, "Find flights")).toBe(merged);
  });
});

describe("segments and approval cards", () => {
  const answer = row({
    content: "Let me check. Found it. Done",
    tools: [tool("a", { textOffset: 14 }), tool("b", { textOffset: 14 }), tool("c", { textOffset: 24 })],
    compactions: [{ id: "k", running: false, after: { text: 24, tools: 2 } }],
  });

  it("cuts the answer at calls and summaries", () => {
    expect(segmentsOf(answer).map((s) => (s.kind === "text" ? `${s.key}:${s.text}` : s.kind === "tools" ? `${s.key}:${s.calls.map((c) => c.id).join("")}` : s.key))).toEqual([
      "x0:Let me check. ",
      "ga:ab",
      "x1:Found it. ",
      "ck",
      "gc:c",
      "x2:Done",
    ]);
  });

  it("places each card after the segment it arrived behind", () => {
    const card = (after?: { text: number; tools: number }): ApprovalCard => ({ ...request("r", "q"), state: "pending", ...(after ? { after } : {}) });
    const segments = segmentsOf(answer);
    expect(approvalSlots([card({ text: 14, tools: 2 }), card({ text: 0, tools: 0 }), card({ text: 30, tools: 3 }), card()], segments, answer.tools)).toEqual([1, -1, 5, 4]);
    expect(approvalSlots([card()], segmentsOf(row({ content: "Only text" })), [])).toEqual([0]);
  });

  const history: ApprovalHistoryEntry[] = [
    { approval: request("r1", "q1"), at: 1_500, expired: false, answer: { choice: "session", via: null, afterS: null } },
    { approval: request("r1", "q2"), at: 2_500, expired: false, answer: { choice: "once", via: "timer", afterS: null } },
    { approval: request("r1", "q3"), at: 2_600, expired: true, answer: null },
    { approval: request("r1", "q4"), at: 2_700, expired: false, answer: null },
    { approval: request("r2", "q5"), at: 9_000, expired: false, answer: { choice: "deny", via: null, afterS: null } },
  ];

  it("puts answered cards from the history into the answer running at their time", () => {
    const rows = [row({ id: "a1", startedAt: 1_000, tools: [tool("t1", { startedAt: 1_200, textOffset: 3 }), tool("t2", { startedAt: 2_000, textOffset: 9 })] }), row({ id: "a2", startedAt: 5_000 })];
    const placed = placeAnsweredApprovals(rows, history);
    expect(placed[0]?.approvals?.map((c) => [c.requestId, c.state, c.scope, c.timerAfter, c.after])).toEqual([
      ["q1", "approved", "session", undefined, { text: 9, tools: 1 }],
      ["q2", "timer", undefined, 20, { text: 0, tools: 2 }],
      ["q3", "expired", undefined, undefined, { text: 0, tools: 2 }],
    ]);
    expect(placed[1]?.approvals?.map((c) => c.requestId)).toEqual(["q5"]);
    expect(placeAnsweredApprovals(placed, history)).toBe(placed);
  });

  it("adds a followed run's answered cards and knows which requests are settled", () => {
    expect([...answeredRequestIds("r1", [{ requestId: "q2" }], history)]).toEqual(["q1", "q3"]);
    const live = row({ approvals: [{ ...request("r1", "q1"), state: "approved" }] });
    expect(addAnsweredApprovals(live, "r1", history).approvals?.map((c) => c.requestId)).toEqual(["q1", "q2", "q3"]);
  });

  it.each([
    ["once", null, { ok: true }, ["approved", undefined, {}]],
    ["session", null, { ok: true }, ["approved", "session", {}]],
    ["auto", null, { ok: true }, ["auto", "auto", {}]],
    ["deny", null, { ok: true }, ["denied", undefined, {}]],
    ["once", null, { ok: false }, ["expired", undefined, {}]],
    ["once", null, { ok: false, answered: { choice: "once", via: "timer", afterS: null } }, ["timer", undefined, { timerAfter: 20 }]],
    ["once", null, { ok: false, answered: { choice: "always", via: "auto", afterS: 5 } }, ["auto", undefined, {}]],
  ] as const)("approvalState(%s)", (choice, via, answer, want) => {
    expect(approvalState(choice, via, answer)).toEqual(want);
  });
});
