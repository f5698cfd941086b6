import { describe, expect, it } from "vitest";
import { UNREADABLE_RECORD, readHistoryMessage, readHistoryMessages } from "./history";

const deep = (n: number): unknown => {
  let v: unknown = 1;
  for (let i = 0; i < n; i++) v = [v];
  return v;
};

describe("stored history records", () => {
  it.each([
    ["null", null],
    ["a number", 5],
    ["a text", "hello"],
    ["a list", [{ role: "user" }]],
    ["a message without a role", { content: "x" }],
    ["a null role", { role: null, content: "x" }],
    ["a role that is a built-in name", { role: "constructor", content: "x" }],
    ["a record nested too deep", { role: "tool", content: [deep(200)] }],
  ])("%s is no message", (_name, record) => {
    expect(readHistoryMessage(record)).toBeNull();
  });

  it("members of the wrong type are dropped, the rest kept as they came", () => {
    const record = JSON.parse(
      '{"role":"assistant","id":{},"content":{},"tool_calls":"x","timestamp":[],"display_kind":5,"reasoning":{},"quarn_origin":"x","extra":[1],"__proto__":{"content":"polluted"}}',
    );
    const m = readHistoryMessage(record)!;
    expect(m).toEqual({ role: "assistant", extra: [1] });
    expect(Object.getPrototypeOf(m)).toBe(Object.prototype);
    expect(m.content).toBeUndefined();
  });

  it("a page keeps its length: what is no message stands as a note no transcript shows", () => {
    const page = readHistoryMessages([{ role: "user", content: "hi", id: 1, timestamp: 1700000000 }, null, { role: "tool", content: [{ type: "text", text: "ok" }] }]);
    expect(page).toEqual([{ role: "user", content: "hi", id: 1, timestamp: 1700000000 }, UNREADABLE_RECORD, { role: "tool", content: [{ type: "text", text: "ok" }] }]);
  });
});
