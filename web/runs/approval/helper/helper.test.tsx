// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { testDom } from "../../../test/dom";
import chat from "../../../locales/en/app/chat.json";
import kit from "../../../locales/en/app/kit.json";
import { createTranslator } from "../../../core/i18n";
import type { HelperApproval } from "../../../core/schemas/swarm";
import {
  answerHelperApproval,
  askAgain,
  askSeen,
  headline,
  helperOutcome,
  isSensitiveApproval,
  markAskSeen,
  MAX_SEEN_ASKS,
  memberApprovalRows,
  resultText,
  seenAskCount,
  type AnswerDeps,
  type T,
} from "./helper";
import { CommandBlock, HelperApprovalCard } from "./HelperApprovalCard";

const t = createTranslator("en", { app: { chat } }, "app.chat.approval") as unknown as T;
const ask = (patch: Partial<HelperApproval> = {}): HelperApproval => ({
  request_id: "r1",
  command: "",
  description: "",
  member_id: "m1",
  goal: "",
  node: null,
  swarm_run_id: "run1",
  runId: "run1",
  path: [],
  depth: 1,
  chat_run_id: null,
  generation: null,
  sensitive: null,
  hold: false,
  what: null,
  timer_ends_at: null,
  choices: [],
  at: 0,
  stale: false,
  ...patch,
});

describe("helper approvals", () => {
  it.each<[string, Partial<HelperApproval>, boolean]>([
    ["held", { hold: true, sensitive: false }, true],
    ["the service says no", { sensitive: false, command: "npm run deploy" }, false],
    ["the service says yes", { sensitive: true }, true],
    ["a word of the description", { description: "Helper “Ann” on Laptop: Delete old logs" }, true],
    ["send money", { description: "send  money to Bob" }, true],
    ["a word inside another", { description: "Redeploying signs" }, false],
    ["a plain command", { command: "ls -la" }, false],
  ])("sensitive: %s", (_, patch, expected) => expect(isSensitiveApproval(ask(patch))).toBe(expected));

  it.each<[string, Partial<HelperApproval>, string]>([
    ["a known action, target isolated", { what: { id: "changeInstructions", target: "tone" } }, "Change Quarn’s instructions: \u2066tone\u2069"],
    ["a coding agent's shell", { member_id: "coder:codex:1", description: "Agent wants to run Bash" }, "Codex wants to run a command"],
    ["Claude editing", { description: "claude wants to run Edit" }, "Claude Code wants to change a file"],
    ["another tool", { description: "Bot wants to run WebFetch" }, "This helper wants your OK to continue"],
    ["a description", { description: "Helper “Ann”: open the report" }, "Open the report"],
    ["the command alone", { command: "make" }, "make"],
  ])("headline: %s", (_, patch, expected) => expect(headline(ask(patch), t)).toBe(expected));

  it.each<[string, Parameters<typeof helperOutcome>[0], string]>([
    ["the run's word wins", { resolved: { state: "denied", choice: "deny", via: "user", at: 0 }, listed: true, here: true }, "denied"],
    ["a person elsewhere", { resolved: { state: "allowed", choice: "once", via: "user", at: 0 }, listed: false, here: false }, "elsewhere"],
    ["the timer", { resolved: { state: "allowed", choice: "once", via: "timer", at: 0 }, listed: false, here: false }, "allowed"],
    ["answered with a choice", { resolved: { state: "answered", choice: "deny", via: "timer", at: 0 }, listed: false, here: true }, "denied"],
    ["answered without", { resolved: { state: "answered", choice: null, via: null, at: 0 }, listed: false, here: true }, "elsewhere"],
    ["elsewhere loses to ours", { resolved: { state: "elsewhere", choice: null, via: null, at: 0 }, local: { state: "allowed", choice: "once" }, listed: false, here: true }, "allowed"],
    ["sending", { sending: true, listed: true, here: true }, "sending"],
    ["still listed", { listed: true, here: false }, "pending"],
    ["gone", { listed: false, here: false }, "elsewhere"],
  ])("outcome: %s", (_, input, state) => expect(helperOutcome(input).state).toBe(state));

  it.each<[string, Parameters<typeof resultText>[0], boolean, string | null]>([
    ["timer with its seconds", { state: "allowed", via: "timer", afterS: 12 }, false, "Approved automatically after 12 s"],
    ["timer, total unknown", { state: "allowed", via: "timer" }, false, "Approved automatically after 20 s"],
    ["for the project", { state: "allowed", choice: "session" }, true, "Allowed for this project"],
    ["expired", { state: "expired" }, false, "This approval expired"],
    ["pending", { state: "pending" }, false, null],
  ])("result: %s", (_, outcome, coder, text) => expect(resultText(outcome, coder, null, t)).toBe(text));

  it("keeps at most 500 seen asks, dropping the oldest", () => {
    for (let i = 0; i <= MAX_SEEN_ASKS; i++) markAskSeen(`cap-${i}`);
    expect(seenAskCount()).toBe(MAX_SEEN_ASKS);
    expect([askSeen("cap-0"), askSeen("cap-1"), askSeen(`cap-${MAX_SEEN_ASKS}`)]).toEqual([false, true, true]);
  });
});

describe("answering a helper approval", () => {
  const deps = (patch: Partial<AnswerDeps> = {}, approve: (...a: unknown[]) => Promise<unknown> = async () => ({})) => {
    const calls: unknown[][] = [];
    const d: AnswerDeps = {
      host: { caps: { nativeApproval: false } as AnswerDeps["host"]["caps"] },
      client: {
        answerApproval: async (...a) => (calls.push(["chat", ...a]), { ok: true }),
        swarm: { approve: (...a) => (calls.push(["swarm", ...a]), approve(...a)) },
      },
      liveRunId: "chatrun",
      reload: vi.fn(),
      confirmTitle: "Confirm with your device",
      ...patch,
    };
    return { d, calls };
  };
  const err = (status: number) => Object.assign(new Error("x"), { status });

  it.each<[string, Partial<HelperApproval>, string, (() => Promise<unknown>) | undefined, string, string]>([
    ["the chat's live run answers its own", { chat_run_id: "chatrun", generation: 3 }, "once", undefined, "ok", "chat"],
    ["a swarm run", {}, "deny", undefined, "ok", "swarm"],
    ["swarm 404: answered elsewhere", {}, "once", () => Promise.reject(err(404)), "elsewhere", "swarm"],
    ["swarm 500: an error", {}, "once", () => Promise.reject(err(500)), "error", "swarm"],
  ])("%s", async (_, patch, choice, approve, result, via) => {
    const { d, calls } = deps({}, approve);
    expect((await answerHelperApproval(ask(patch), choice, "because", d)).result).toBe(result);
    expect(calls.map((c) => c[0])).toEqual([via]);
    expect(d.reload).toHaveBeenCalled();
    if (via === "swarm") expect(calls[0]!.at(-1)).toBe(choice === "deny" ? "because" : null);
  });

  it.each<[string, string | null | Error, string]>([
    ["confirmed", "once", "ok"],
    ["dismissed", null, "cancelled"],
    ["refused", "deny", "cancelled"],
    ["failed", new Error("no prompt"), "cancelled"],
  ])("a sensitive allow asks the device first: %s", async (_, answer, result) => {
    const approve = vi.fn(async () => {
      if (answer instanceof Error) throw answer;
      return answer;
    });
    const { d, calls } = deps({ host: { caps: { nativeApproval: true } as AnswerDeps["host"]["caps"], approve } });
    expect((await answerHelperApproval(ask({ description: "Helper “A”: Buy the tickets" }), "once", null, d)).result).toBe(result);
    expect(approve).toHaveBeenCalledWith({ title: "Confirm with your device", body: "Buy the tickets" });
    expect(calls.length).toBe(result === "ok" ? 1 : 0);
  });
});

describe("a member's rows", () => {
  it("merges the stored settled cards of the subtree with the live ones, by time", () => {
    const stored = (id: string, member: string | null, at: number, answer: { choice: string } | null, expired = false) => ({
      approval: { runId: "chat", requestId: id, command: "", description: "Helper “A”: do " + id, choices: [], overLimit: false, helper: member ? { runId: "run1", memberId: member, goal: null, node: null, childSessionId: null } : undefined },
      at,
      expired,
      answer: answer && { ...answer, via: null, afterS: null },
    });
    const rows = memberApprovalRows(
      [stored("s1", "m1", 30, { choice: "deny" }), stored("s2", "m2", 10, null, true), stored("s3", "other", 5, { choice: "once" }), stored("s4", "m1", 1, null), stored("s5", null, 2, { choice: "once" }), stored("l1", "m1", 50, { choice: "once" })],
      [ask({ request_id: "l1", at: 20 }), ask({ request_id: "l2", at: 40 })],
      new Set(["m1", "m2"]),
    );
    expect(rows.map((r) => [r.approval.request_id, r.kind, r.kind === "stored" ? r.outcome.state : null])).toEqual([
      ["s2", "stored", "expired"],
      ["s1", "stored", "denied"],
      ["l2", "live", null],
      ["l1", "stored", "allowed"],
    ]);
    expect(rows[1]!.approval.description).toBe("do s1");
  });
});

describe("asking an expired approval again", () => {
  it.each<[string, string | null, boolean, unknown[][], boolean]>([
    ["a running helper is steered", "running", true, [["steer", "run1", "m1", "Please try that again: Open the report"]], true],
    ["a finished one: the chat is told", "done", true, [["chat", "Please try that again: Open the report"]], true],
    ["no chat to tell", "done", false, [], false],
  ])("%s", async (_, status, chatHere, sent, ok) => {
    const calls: unknown[][] = [];
    const deps = {
      steer: async (...a: unknown[]) => void calls.push(["steer", ...a]),
      sendChat: chatHere ? (text: string) => (calls.push(["chat", text]), true) : null,
    };
    expect(await askAgain(ask({ description: "open the report" }), status, t, deps)).toBe(ok);
    expect(calls).toEqual(sent);
  });
});

// --- the card --------------------------------------------------------------------------------

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());
const dom = testDom({ messages: { app: { chat, kit } } });
const { render } = dom;
const buttons = () => [...dom.container.querySelectorAll("button, label")].map((b) => b.textContent);

describe("HelperApprovalCard", () => {
  it.each<[string, Partial<HelperApproval>, boolean, string[], boolean]>([
    ["a chat helper", {}, false, ["Allow for this chat", "Deny", "Allow once"], false],
    ["a coding agent", { member_id: "coder:claude:1" }, false, ["Allow for this project", "Deny", "Allow once"], true],
    ["a held coding agent", { member_id: "coder:claude:1", hold: true }, false, ["Deny", "Hold to allow once"], true],
    ["sensitive", { sensitive: true }, false, ["Deny", "Allow once"], false],
    ["compact", {}, true, ["Deny", "Allow once"], false],
    ["without the session choice", { choices: ["once", "deny"] }, false, ["Deny", "Allow once"], false],
  ])("offers: %s", (_, patch, compact, offered, reasonField) => {
    render(<HelperApprovalCard approval={ask(patch)} outcome={{ state: "pending" }} timer={null} compact={compact} onAnswer={() => {}} />);
    expect(buttons()).toEqual(offered);
    expect(!!dom.container.querySelector("input[type=text]")).toBe(reasonField);
  });

  it("Enter in a coding agent's reason denies with it", () => {
    const onAnswer = vi.fn();
    render(<HelperApprovalCard approval={ask({ member_id: "coder:codex:1" })} outcome={{ state: "pending" }} timer={null} onAnswer={onAnswer} />);
    const field = dom.container.querySelector<HTMLInputElement>("input[type=text]")!;
    dom.type(field, "use the staging key");
    act(() => void field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect(onAnswer).toHaveBeenCalledWith("deny", "use the staging key");
  });

  it("an allow seen pending folds away; one never seen pending is not shown; a null end time waits", () => {
    const a = ask();
    render(<HelperApprovalCard approval={a} outcome={{ state: "pending" }} timer={{ seconds: 0, total: 0, paused: false, floor: null, kind: "helper_approval", choice: null, waits: true }} onAnswer={() => {}} />);
    expect(dom.container.querySelector("[data-timer-badge]")?.textContent).toBe("Waits for you");
    render(<HelperApprovalCard approval={a} outcome={{ state: "allowed", choice: "once" }} timer={null} onAnswer={() => {}} />);
    expect(dom.container.textContent).toBe("Allowed once");
    act(() => void vi.advanceTimersByTime(1_400));
    expect(dom.container.textContent).toBe("");
    dom.unmount();
    render(<HelperApprovalCard approval={a} outcome={{ state: "allowed", choice: "once" }} timer={null} onAnswer={() => {}} />);
    expect(dom.container.textContent).toBe("");
  });

  it("folds a long command to three lines", () => {
    render(<CommandBlock command={"a\nb\nc\nd"} />);
    expect(dom.container.querySelector("pre")?.textContent).toBe("$ a\nb\nc …");
    act(() => dom.container.querySelector("button")!.click());
    expect(dom.container.querySelector("pre")?.textContent).toBe("$ a\nb\nc\nd");
  });
});
