import { describe, expect, it } from "vitest";
import type { ChatMessage } from "../chat-model";
import { followupPrompt, suggestionOf } from "./followup";

const row = (role: "user" | "assistant", content: string, extra: Partial<ChatMessage> = {}): ChatMessage => ({ id: content, role, content, tools: [], status: "done", ...extra });

describe("the follow-up suggestion", () => {
  it("asks with the last four rows that have text, cut to their lengths, after a finished answer", () => {
    const rows = [row("user", "one"), row("assistant", "two"), row("user", "note", { teamNote: "note" }), row("user", "x".repeat(600)), row("assistant", ""), row("assistant", "four"), row("user", "five"), row("assistant", "six")];
    expect(followupPrompt(rows)).toBe(["Assistant: two", `User: ${"x".repeat(500)}`, "Assistant: four", "User: five", "Assistant: six"].slice(1).join("\n\n"));
    expect(followupPrompt([row("user", "hi"), row("assistant", "…", { status: "streaming" })])).toBeNull();
    expect(followupPrompt([row("user", "hi")])).toBeNull();
  });

  it("leaves out a press on a card, which the app sent for the user", () => {
    const rows = [row("user", "Plan a trip"), row("assistant", "Here is a form."), row("user", '[card card_1 v1] user pressed "Send" (send) with {"name":"Ada"}'), row("assistant", "Thanks!")];
    expect(followupPrompt(rows)).toBe("User: Plan a trip\n\nAssistant: Here is a form.\n\nAssistant: Thanks!");
  });

  it.each([
    ["- “Plan the second day too”\nmore", "Plan the second day too"],
    ['1. "Book the hotel"', "Book the hotel"],
    ["‘What’s next?’", "What’s next?"],
    ["Tell me more about “Rome”", "Tell me more about “Rome”"],
    [{ text: "\n  Compare prices  " }, "Compare prices"],
    ["ok", null],
    [null, null],
  ])("takes %j as %j", (answer, want) => {
    expect(suggestionOf(answer)).toBe(want);
  });

  it("cuts a long suggestion to 120 characters", () => {
    expect(suggestionOf("y".repeat(200))).toHaveLength(120);
  });
});
