import { describe, expect, it } from "vitest";
import type { ApprovalCard, ChatMessage } from "../chat-model";
import { announcements, approvalSubject } from "./announce";

const card = (over: Partial<ApprovalCard> = {}): ApprovalCard =>
  ({ runId: "r1", requestId: "q1", command: "rm -rf build", description: "Clean the build", choices: ["once", "deny"], overLimit: false, state: "pending", ...over }) as ApprovalCard;
const row = (over: Partial<ChatMessage> = {}): ChatMessage => ({ id: "a1", role: "assistant", content: "", status: "streaming", tools: [], ...over }) as ChatMessage;

describe("what the chat page announces", () => {
  it("an approval once, when it starts to wait, and again for the next one", () => {
    const first = announcements({ approvals: new Set(), streaming: true }, [row({ approvals: [card()] })], true);
    expect(first.approval?.requestId).toBe("q1");
    const again = announcements(first.heard, [row({ approvals: [card()] })], true);
    expect(again.approval).toBeNull();
    const next = announcements(again.heard, [row({ approvals: [card({ state: "approved" }), card({ requestId: "q2" })] })], true);
    expect(next.approval?.requestId).toBe("q2");
  });

  it("an approval already waiting when the chat opens", () => {
    expect(announcements(null, [row({ approvals: [card()] })], true).approval?.requestId).toBe("q1");
  });

  it.each<[string, boolean, Partial<ChatMessage>, boolean]>([
    ["a reply that ends", true, { status: "done", content: "Here it is" }, true],
    ["a turn that stopped", true, { status: "stopped", content: "Half" }, false],
    ["a turn that failed", true, { status: "error", content: "" }, false],
    ["a finished chat opened (no turn ran here)", false, { status: "done", content: "Old" }, false],
  ])("finished: %s", (_name, wasStreaming, last, finished) => {
    expect(announcements({ approvals: new Set(), streaming: wasStreaming }, [row(last)], false).finished).toBe(finished);
  });

  it("names the approval by its command, else its description, cut short", () => {
    expect(approvalSubject(card())).toBe("rm -rf build");
    expect(approvalSubject(card({ command: "  ", description: "Send the\n report" }))).toBe("Send the report");
    expect(approvalSubject(card({ command: "x".repeat(300) }), 10)).toBe(`${"x".repeat(9)}…`);
  });
});
