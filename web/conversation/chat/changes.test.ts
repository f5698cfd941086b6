import { describe, expect, it } from "vitest";
import type { ChangeRecord } from "../../core/client";
import type { ChatMessage } from "../chat-model";
import { changesByRow } from "./changes";

const user = (id: string, content: string, sentAt?: number): ChatMessage => ({ id, role: "user", content, tools: [], status: "done", ...(sentAt ? { sentAt } : {}) });
const answer = (id: string): ChatMessage => ({ id, role: "assistant", content: "ok", tools: [], status: "done" });
const change = (id: string, fields: Partial<ChangeRecord> = {}): ChangeRecord => ({ id, startedAt: 0, files: [], userText: "", state: "applied", undoable: true, truncated: false, ...fields });

describe("file changes by turn", () => {
  // Two turns, the second answered in two rows (a run row, then the reply), and a team note.
  const rows = [user("m1", "Fix the tests", 1_000), answer("a1"), user("m2", "Now the docs", 5_000), answer("run:r2"), { ...user("n1", "note"), teamNote: "note" }, answer("a2")];

  it.each([
    ["its user message's id", change("c1", { messageId: "m1" }), "a1"],
    ["the text of its message", change("c2", { userText: " Now the docs " }), "a2"],
    ["its time", change("c3", { startedAt: 2_000 }), "a1"],
    ["nothing that matches: the last answer", change("c4", { messageId: "gone", startedAt: 500 }), "a2"],
  ])("finds the turn by %s, and shows it on the turn's last answer", (_what, c, row) => {
    expect([...changesByRow(rows, [c]).entries()]).toEqual([[row, [c]]]);
  });

  it("keeps the service's order within a turn and shows nothing without an answer", () => {
    const a = change("a", { messageId: "m2" });
    const b = change("b", { messageId: "m2" });
    expect(changesByRow(rows, [a, b]).get("a2")).toEqual([a, b]);
    expect(changesByRow([user("m1", "x")], [a]).size).toBe(0);
  });
});
