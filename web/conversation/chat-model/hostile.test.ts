// The chat model fed what a hostile agent may make the service send: events and stored records
// of any shape, and JSON nested deeper than anything real. Rows stay rows; nothing throws.
import { describe, expect, it } from "vitest";
import { normaliseStreamEvent } from "../../core/live";
import { readHistoryMessages } from "../../core/schemas/history";
import { applyChatEvent, buildTranscript, parseToolResult, segmentsOf, type ChatMessage } from "./index";
import { parseArgs } from "./read";
import { pick, seeded as randomSource } from "../../test/random";

const deepText = (n: number) => "[".repeat(n) + "]".repeat(n);

/** A seeded source with a pick of its own. */
function seeded(seed: number) {
  const next = randomSource(seed);
  return { next, pick: <T>(list: readonly T[]): T => pick(next, list) };
}

const KEYS = ["constructor", "__proto__", "toString", "type", "delta", "text", "content", "tool_call_id", "tool_name", "name", "args", "result", "error", "todos", "status", "request_id", "choices", "run_id", "role", "tool_calls", "function", "arguments", "messages", "code"];
const SCALARS: unknown[] = [null, true, 0, -1, 1e20, "", "x", "constructor", "__proto__", "c1", "run.completed", "{", "[]", "user", "assistant", "tool"];

function randomJson(r: ReturnType<typeof seeded>, depth: number): unknown {
  const roll = r.next();
  if (depth <= 0 || roll < 0.5) return r.pick(SCALARS);
  if (roll < 0.7) return Array.from({ length: Math.floor(r.next() * 4) }, () => randomJson(r, depth - 1));
  const o: Record<string, unknown> = {};
  for (let i = Math.floor(r.next() * 5); i > 0; i--) Object.defineProperty(o, r.pick(KEYS), { value: randomJson(r, depth - 1), enumerable: true, writable: true, configurable: true });
  return o;
}

const TYPES = ["assistant.delta", "assistant.commentary", "assistant.completed", "tool.started", "tool.progress", "tool.completed", "tool.failed", "plan.updated", "approval.request", "approval.responded", "approval.expired", "reasoning.delta", "context.compacting", "context.compacted", "run.completed", "run.failed", "run.cancelled", "run.backgrounded", "error", "message", "constructor"];

function expectRow(row: ChatMessage) {
  expect(typeof row.content).toBe("string");
  expect(Array.isArray(row.tools)).toBe(true);
  for (const call of row.tools) {
    expect(typeof call.name).toBe("string");
    expect(call.args === null || (typeof call.args === "object" && !Array.isArray(call.args))).toBe(true);
  }
  for (const item of row.plan ?? []) expect(typeof item.content).toBe("string");
  for (const card of row.approvals ?? []) expect(typeof card.command).toBe("string");
  segmentsOf(row);
}

describe("the chat model under hostile input", () => {
  it("JSON nested too deep stays text: results, arguments and event data", () => {
    const deep = deepText(20_000);
    const result = parseToolResult(deep);
    expect(result.json).toBeUndefined();
    expect(result.text).toBe(deep);
    expect(parseToolResult(`<untrusted_tool_result>\n${deep}\n</untrusted_tool_result>`).json).toBeUndefined();
    expect(parseArgs(`{"a":${deep}}`)).toBeNull();
    expect(parseArgs(JSON.parse(`{"a":${deepText(100)}}`))).toBeNull();
    expect(parseArgs({ a: [[1]] })).toEqual({ a: [[1]] });
    expect(normaliseStreamEvent({ event: "tool.completed", data: `{"result":${deep}}` }).raw).toBe(`{"result":${deep}}`);
  });

  it("a plan keeps at most 200 steps of at most 1,000 characters", () => {
    const todos = Array.from({ length: 10_000 }, (_, i) => ({ id: i, content: i === 0 ? "x".repeat(5_000) : `Step ${i}`, status: "pending" }));
    const row = applyChatEvent({ id: "a", role: "assistant", content: "", tools: [], status: "streaming" }, normaliseStreamEvent({ event: "plan.updated", data: JSON.stringify({ todos }) }), 1);
    expect(row.plan).toHaveLength(200);
    expect(row.plan![0]!.content).toHaveLength(1_000);
  });

  it("a thousand random events leave a well-formed row", () => {
    const r = seeded(66);
    let row: ChatMessage = { id: "a", role: "assistant", content: "", tools: [], status: "streaming" };
    for (let i = 0; i < 1000; i++) {
      const data = r.next() < 0.15 ? randomJson(r, 3) : { ...(randomJson(r, 3) as object), tool_call_id: r.pick(["c1", "c2", {}]), tool_name: r.pick(["terminal", "constructor", "browser_navigate", 5]) };
      const event = normaliseStreamEvent({ event: r.pick(TYPES), data: JSON.stringify(data) });
      row = applyChatEvent(i % 97 === 0 ? { ...row, status: "streaming" } : row, event, 1_700_000_000_000 + i);
      expectRow(row);
    }
  });

  it("stored histories of random records build well-formed rows", () => {
    const r = seeded(67);
    for (let n = 0; n < 200; n++) {
      const records = Array.from({ length: 12 }, () => {
        const v = randomJson(r, 3);
        return r.next() < 0.6 && v !== null && typeof v === "object" && !Array.isArray(v) ? { ...v, role: r.pick(["user", "assistant", "tool"]) } : v;
      });
      const runs = [randomJson(r, 2), { state: "failed", userText: "x", startedAt: "x", stoppedCalls: [null, 5, { name: {} }] }].filter((x) => x !== null && typeof x === "object" && !Array.isArray(x)) as Record<string, unknown>[];
      for (const row of buildTranscript(readHistoryMessages(records), runs)) expectRow(row);
    }
  });
});
