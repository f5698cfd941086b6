import { describe, expect, it } from "vitest";
import { AmbrelApiError } from "../../core/client/errors";
import { parseContinueBlock, type ChatMessage } from "../chat-model";
import { actionError, continueInNew, messageIdOf, unconfirmedRetry } from "./actions";

const user = (id: string, content: string, extra: Partial<ChatMessage> = {}): ChatMessage => ({ id, role: "user", content, tools: [], status: "done", ...extra });
const answer = (id: string, content: string, extra: Partial<ChatMessage> = {}): ChatMessage => ({ id, role: "assistant", content, tools: [], status: "done", ...extra });
const stored = (id: string | number, role: string, content: string) => ({ id, role, content, timestamp: 1 });

describe("the service's id of a user row", () => {
  const history = [stored("m1", "user", "first"), stored("m2", "assistant", "one"), stored("m3", "user", "second"), stored("m4", "assistant", "two")];
  const live = [user("u-local-1", "first"), answer("a1", "one"), user("u-local-2", "second"), answer("a2", "two")];

  it.each([
    ["a numeric id is its own, without reading the messages", [user("42", "hi")], "42", null, 42],
    ["a local row takes the stored message at the same place from the end", live, "u-local-1", history, "m1"],
    ["the last one likewise", live, "u-local-2", history, "m3"],
    ["a stored numeric id comes back as a number", [user("u-x", "hi")], "u-x", [stored(7, "user", "hi")], 7],
    ["another text at that place: none", [user("u-x", "changed")], "u-x", [stored("m1", "user", "hi")], null],
    ["nothing stored there: none", [user("u-0", "old"), user("u-x", "hi")], "u-0", [stored("m1", "user", "hi")], null],
    ["without the stored messages a local row has none", live, "u-local-1", null, null],
    ["a compacted row can't be changed", [user("5", "hi", { compacted: true })], "5", null, null],
    ["an assistant row is no message to edit", live, "a1", history, null],
  ] as const)("%s", (_name, rows, rowId, messages, want) => {
    expect(messageIdOf(rows as ChatMessage[], rowId, messages as never)).toEqual(want);
  });
});

describe("what a failed action says", () => {
  const err = (code: string, message = "from the service") => new AmbrelApiError({ status: 409, code, message });
  it.each([
    ["run_active", { key: "runActive" }],
    ["helpers_running", { key: "helpersRunning" }],
    ["not_rewindable", { key: "cantChange" }],
    ["conflict", { text: "from the service" }],
  ])("%s", (code, want) => expect(actionError(err(code))).toEqual(want));
  it("a plain failure says its own text", () => expect(actionError(new Error("Network down"))).toEqual({ text: "Network down" }));
});

describe("Try again on an unconfirmed row, after reading the chat again", () => {
  it.each([
    ["the stored rows already answer it", [user("1", "hi"), answer("2", "hello")], { kind: "answered" }],
    ["the last user message is the text with a numeric id", [user("1", "earlier"), answer("2", "ok"), user("3", "hi")], { kind: "rewind", messageId: 3 }],
    ["a failed answer is no answer", [user("3", "hi"), answer("4", "", { status: "error", error: "x" })], { kind: "rewind", messageId: 3 }],
    ["the text never arrived", [user("1", "earlier"), answer("2", "ok")], { kind: "resend" }],
    ["it arrived without a numeric id", [user("m_a", "hi")], { kind: "resend" }],
    ["an empty chat", [], { kind: "resend" }],
  ] as const)("%s", (_name, rows, want) => expect(unconfirmedRetry(rows as readonly ChatMessage[], " hi ")).toEqual(want));
});

describe("continuing a full chat in a new one", () => {
  const rows = [
    user("1", "plan the trip"),
    answer("2", "sure"),
    user("3", "add museums", { contextBefore: { summary: "They plan a trip to Rome.", continued: false, fallback: false } }),
    answer("4", "done"),
    user("5", "what about food?"),
    answer("6", "", { status: "error", errorCode: "context_full" }),
  ];

  it("asks the last question with the nearest summary, under the old title", () => {
    const out = continueInNew(rows, "6", "Rome trip")!;
    expect(out.title).toBe("Rome trip (continued)");
    expect(parseContinueBlock(out.text)).toEqual({ text: "what about food?", summary: "They plan a trip to Rome." });
  });

  it("without a summary carries the earlier questions, and titles by the ask cut to 60", () => {
    const long = "x".repeat(80);
    const out = continueInNew([user("1", "first"), answer("2", "a"), user("3", long), answer("4", "", { status: "error" })], "4", null)!;
    expect(out.title).toBe(`${"x".repeat(60)} (continued)`);
    expect(out.text).toContain("- first");
    expect(out.text.endsWith(long)).toBe(true);
  });
});
