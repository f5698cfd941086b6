import { describe, expect, it } from "vitest";
import type { ApprovalCard, ToolCall } from "../chat-model";
import { commandLine, groupCalls, groupLine, listOf, stepFailureReason, stepLabel, terminalBadge, toolErrorText, watchableSteps, type T } from "./steps";
import { undoOutcome, type UndoApi } from "./undo";
import type { ChangeOutcome } from "../../core/client";

// English texts of the few keys these functions use, formatted like the catalogue.
const EN: Record<string, string> = {
  ranCommands: "Ran {count} command(s)",
  steps: "{count} steps",
  stepCount: "{count} steps",
  failedCount: "{count} failed",
  stopped: "Stopped",
  payApproved: "Payment approved",
  "reason.browserStart": "The browser could not start.",
  "reason.notInstalled": "A tool it needed is not installed.",
  "reason.unreachable": "That site could not be reached.",
  "reason.tooLong": "It took too long.",
  "undo.failed": "Couldn't do that. Try again.",
  "undo.cascadeTitle": "Undo this and {count} later?",
};
const t: T = (key, params) => (EN[key] ?? key).replace(/\{(\w+)\}/g, (_, k: string) => String((params as Record<string, unknown>)?.[k] ?? ""));

let n = 0;
const call = (name: string, args: Record<string, unknown>, more: Partial<ToolCall> = {}): ToolCall => ({
  id: `c${++n}`,
  name,
  args,
  preview: null,
  status: "done",
  startedAt: 1000,
  endedAt: 4000,
  textOffset: 0,
  ...more,
});
const failed = (more: Partial<ToolCall>) => call("web_fetch", { url: "https://a.example" }, { status: "failed", ...more });

describe("step lines", () => {
  it("a single finished step shows its own label, not a count", () => {
    const line = groupLine([call("read_file", { path: "/x/notes.md" })], [], 5000, t);
    expect(line.text).toMatch(/notes\.md$/);
    expect(line.text).not.toMatch(/step/);
    expect(line.extras).toEqual(["3s"]);
  });

  it("a running group shows the running step, its count and the time so far", () => {
    const calls = [call("read_file", { path: "/a" }), call("terminal", { command: "make" }, { status: "running", endedAt: null })];
    const line = groupLine(calls, calls, 9000, t);
    expect(line.text.endsWith("…")).toBe(true);
    expect(line.extras).toEqual(["2 steps", "8s"]);
  });

  it("a partly failed group counts its failures; an all-stopped one says Stopped", () => {
    const calls = [call("terminal", { command: "a" }), call("terminal", { command: "b" }, { status: "failed" })];
    expect(groupLine(calls, calls, 0, t).extras).toContain("1 failed");
    const stopped = calls.map((c) => ({ ...c, stopped: true, status: "failed" as const }));
    expect(groupLine(stopped, stopped, 0, t).extras).toContain("Stopped");
  });

  it.each([
    [failed({ error: "Failed to launch chrome: executable_path missing" }), "The browser could not start."],
    [failed({ error: "bash: rg: command not found" }), "A tool it needed is not installed."],
    [failed({ result: { json: { exit_code: 127 }, images: [] } }), "A tool it needed is not installed."],
    [failed({ error: "getaddrinfo ENOTFOUND a.example" }), "That site could not be reached."],
    [failed({ error: "curl: (60) SSL certificate problem" }), "That site could not be reached."],
    [failed({ error: "Request timed out after 30s" }), "It took too long."],
    [failed({ error: "The page asked for a login" }), "The page asked for a login"],
    [failed({ error: "Traceback (most recent call last)" }), null],
    [failed({ error: "bad value in {\"a\": 1}" }), null],
    [failed({ error: "see /var/log/x" }), null],
  ])("failure reason %#", (c, want) => {
    expect(stepFailureReason(c, t)).toBe(want);
  });

  it("lists three labels in the locale's words and shortens longer lists", () => {
    expect(listOf(["Searched the web", "Read a.md", "Wrote b.md"], "en")).toBe("Searched the web, read a.md and wrote b.md");
    expect(listOf(["A", "B", "C", "D"], "en")).toBe("A, B, C…");
  });

  it("labels a finished payment by its status", () => {
    const pay = call("request_payment", {}, { result: { json: { status: "captured", merchant: "Shop", amount: 12.5, currency: "eur" }, images: [] } });
    expect(stepLabel(pay, "done", t, "en")).toEqual({ label: "Payment approved", target: "Shop · €12.50" });
  });
});

describe("commands", () => {
  it("a pending approval of the same command hides the running call", () => {
    const running = call("terminal", { command: "rm -rf  build" }, { status: "running" });
    const other = call("terminal", { command: "ls" });
    const card = { command: "rm -rf build", state: "pending" } as ApprovalCard;
    expect(groupCalls([running, other], [card])).toEqual([other]);
    expect(groupCalls([running, other], [{ ...card, state: "approved" }])).toEqual([running, other]);
  });

  it("the command line is the first non-blank line, cut to 90", () => {
    expect(commandLine(call("terminal", { command: "\n  make\nmake test" }))).toBe("make …");
    expect(commandLine(call("terminal", { command: "x".repeat(100) }))).toBe(`${"x".repeat(90)} …`);
    expect(commandLine(call("terminal", { command: `echo ${"😀".repeat(1_000_000)}` }))).toBe(`echo ${"😀".repeat(85)} …`);
  });

  it.each([
    [call("terminal", { command: "a" }, { result: { json: { exit_code: 0, stdout: "ok" }, images: [] } }), { kind: "exit", code: 0 }],
    [call("terminal", { command: "a" }, { status: "failed" }), { kind: "exit", code: 1 }],
    [call("terminal", { command: "a" }, { status: "failed", error: "Command denied by policy" }), { kind: "denied" }],
    [call("terminal", { command: "a" }, { status: "failed", stopped: true }), { kind: "stopped" }],
    [call("terminal", { command: "a" }, { status: "running" }), { kind: "running" }],
  ])("terminal badge %#", (c, want) => {
    expect(terminalBadge(c, undefined, null)).toEqual(want);
  });

  it("error texts join code and message and are cut to 160", () => {
    const c = call("x", {}, { status: "failed", result: { json: { error: { code: "E1", message: "went  wrong" } }, images: [] } });
    expect(toolErrorText(c)).toBe("E1: went wrong");
    expect(toolErrorText(call("x", {}, { error: `Error: ${"a".repeat(200)}` }))).toHaveLength(160);
  });
});

describe("undo", () => {
  const conflict: ChangeOutcome = { ok: false, code: "conflict", message: "", later: ["c2"] };
  const api = (answers: ChangeOutcome[], seen: unknown[]): UndoApi => ({
    undoChange: async (_c, _id, body) => (seen.push(body), answers.shift()!),
    redoChange: async (_c, _id, body) => (seen.push(body), answers.shift()!),
  });

  it("offers the cascade once; a second conflict gives up", async () => {
    const seen: unknown[] = [];
    const asked: string[] = [];
    const out = await undoOutcome(api([conflict, conflict], seen), "s", "c1", false, async (q) => (asked.push(q.title), true), t);
    expect(asked).toEqual(["Undo this and 1 later?"]);
    expect(seen).toEqual([{}, { cascade: true }]);
    expect(out).toEqual({ kind: "error", text: "Couldn't do that. Try again.", reload: false });
  });

  it("forces past files changed since, keeping the cascade", async () => {
    const seen: unknown[] = [];
    const out = await undoOutcome(api([conflict, { ok: false, code: "changed_since", message: "" }, { ok: true, ids: [], files: [] }], seen), "s", "c1", false, async () => true, t);
    expect(out).toEqual({ kind: "done" });
    expect(seen).toEqual([{}, { cascade: true }, { cascade: true, force: true }]);
  });
});

describe("steps that open the live screens", () => {
  const call = (id: string, name: string, args: Record<string, unknown> = {}): ToolCall => ({ id, name, args, preview: null, status: "done", startedAt: 0, endedAt: 1, textOffset: 0 });
  const browse1 = call("b1", "browser_open");
  const browse2 = call("b2", "browser_click");
  const computer = call("c1", "mcp_x_computer_use", { node: "Studio" });
  const all = [browse1, computer, browse2];

  it("offers the turn's latest browser step and a computer step, in the group that holds them", () => {
    expect(watchableSteps([browse1, computer], all).map((s) => [s.kind, s.call.id])).toEqual([["computer", "c1"]]);
    expect(watchableSteps([browse2], all).map((s) => [s.kind, s.call.id])).toEqual([["browser", "b2"]]);
    expect(watchableSteps([call("t", "terminal")], all)).toEqual([]);
  });
});
