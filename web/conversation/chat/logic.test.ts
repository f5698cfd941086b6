import { describe, expect, it } from "vitest";
import { AmbrelApiError } from "../../core/client/errors";
import type { ApprovalCard, ChatMessage } from "../chat-model";
import { findLinkedCard, linkMayAnswer, readApproveLink } from "./approve-link";
import { handleStreamEvent, newStreamInfo, offlineDeviceOf, toolStep } from "./events";
import { classifySendFailure, createChat, newIdemKey, titleCandidates } from "./send";

describe("creating a chat", () => {
  it("tries the title, then 2, 3 and a time stamp, only while the name is taken, then goes without", async () => {
    expect(titleCandidates("Plan", 123_456)).toEqual(["Plan", "Plan 2", "Plan 3", "Plan 3456"]);
    expect(titleCandidates("x".repeat(120), 0)[1]).toHaveLength(100);
    const asked: (string | null | undefined)[] = [];
    const taken = (title?: string | null) => (asked.push(title), title ? Promise.reject(new Error("That name is already in use")) : Promise.resolve({ id: "s9" }));
    expect(await createChat(taken, "Plan", 7)).toBe("s9");
    expect(asked).toEqual(["Plan", "Plan 2", "Plan 3", "Plan 7", null]);
    asked.length = 0;
    const broken = (title?: string | null) => (asked.push(title), title ? Promise.reject(new Error("boom")) : Promise.resolve({ id: "s1" }));
    expect(await createChat(broken, "Plan", 7)).toBe("s1");
    expect(asked).toEqual(["Plan", null]);
  });

  it("makes an idempotency key without a UUID source too", () => {
    expect(newIdemKey("m1", { randomUUID: () => "uuid" })).toBe("uuid");
    expect(newIdemKey("m1", {})).toMatch(/^m1[0-9a-z]{10}$/);
  });

  it("sorts send failures in the page's order", () => {
    const api = (code: string, status = 409, details = {}) => new AmbrelApiError({ status, code, message: code, details });
    const flags = { aborted: false, accepted: false, hasFiles: false };
    expect(classifySendFailure(api("instance_unavailable", 503), flags)).toEqual({ kind: "park", reason: "waking" });
    expect(classifySendFailure(api("instance_unavailable", 503), { ...flags, hasFiles: true }).kind).toBe("error");
    expect(classifySendFailure(api("run_active", 409, { runId: "r1" }), flags)).toEqual({ kind: "run_active", runId: "r1" });
    expect(classifySendFailure(new DOMException("x", "AbortError"), { ...flags, aborted: true })).toEqual({ kind: "aborted" });
    expect(classifySendFailure(api("duplicate_message"), flags)).toEqual({ kind: "duplicate" });
    expect(classifySendFailure(new TypeError("Failed to fetch"), flags)).toEqual({ kind: "error", text: "Failed to fetch", unconfirmed: true });
    expect(classifySendFailure(api("bad", 500), flags)).toMatchObject({ kind: "error", unconfirmed: false });
  });
});

describe("stream events", () => {
  it("tracks sequence, run id, browsing and the end, and asks for a waiting stop once the run is known", () => {
    let info = { ...newStreamInfo(), stopRequested: true };
    const first = handleStreamEvent(info, { type: "run.started", raw: { run_id: "r1", seq: 4 } });
    expect([first.info.runId, first.info.lastSeq, first.stopNow]).toEqual(["r1", 4, true]);
    info = first.info;
    const again = handleStreamEvent(info, { type: "assistant.delta", raw: { run_id: "r1", seq: 2 }, delta: "x" });
    expect([again.info.lastSeq, again.stopNow, again.step]).toEqual([4, false, "Writing the answer"]);
    const browse = handleStreamEvent(info, { type: "tool.started", raw: { run_id: "r1" }, name: "browser_navigate-to.x" });
    expect([browse.info.browsing, browse.step]).toEqual([true, "browser navigate to x"]);
    const usage = handleStreamEvent(info, { type: "context.usage", raw: {} });
    expect([usage.toRow, usage.toMeter]).toEqual([false, true]);
    const failed = handleStreamEvent(info, { type: "run.failed", raw: { run_id: "r1" } });
    expect([failed.info.status, failed.info.ended, failed.runEnded]).toEqual(["failed", true, true]);
    expect(toolStep("a".repeat(50))).toHaveLength(40);
  });

  it("sends helper events only to the helpers, and a helper's approval to both the helpers and the row", () => {
    const info = newStreamInfo();
    const where = (type: string) => {
      const out = handleStreamEvent(info, { type, raw: { run_id: "r1" } });
      return [out.toRow, out.toHelpers];
    };
    expect(where("subagent.text")).toEqual([false, true]);
    expect(where("approval.request")).toEqual([true, true]);
    expect(where("swarm.message")).toEqual([true, true]);
    expect(where("assistant.delta")).toEqual([true, false]);
  });

  it("names the offline computer of a node_offline failure", () => {
    const list = [{ id: "d1", name: "Desk", online: true }, { id: "d2", name: "Laptop", online: false }, { id: "d3", name: "Mini", online: false }];
    expect(offlineDeviceOf(list, ["d1", "d3"])).toEqual({ id: "d3", name: "Mini" });
    expect(offlineDeviceOf(list, ["d1"])).toEqual({ id: "d2", name: "Laptop" });
    expect(offlineDeviceOf([{ id: "d1", name: "Desk" }], ["d1"])).toEqual({ id: "d1", name: "Desk" });
    expect(offlineDeviceOf([], [])).toBeNull();
  });
});

describe("approval links", () => {
  const card = (over: Partial<ApprovalCard>): ApprovalCard => ({ runId: "r1", requestId: "q1", command: "ls", description: "", choices: ["once", "deny"], overLimit: false, state: "pending", ...over });
  const rows = (cards: ApprovalCard[]): ChatMessage[] => [{ id: "a1", role: "assistant", content: "", tools: [], status: "streaming", approvals: cards }];

  it("reads only well-formed links", () => {
    expect(readApproveLink(new URLSearchParams("approve=q1&choice=once"))).toEqual({ id: "q1", choice: "once" });
    expect(readApproveLink(new URLSearchParams("approve=q1&choice=always"))).toBeNull();
    expect(readApproveLink(new URLSearchParams(`approve=${"q".repeat(201)}&choice=deny`))).toBeNull();
  });

  it("finds the card by request, or the only pending card of a run", () => {
    expect(findLinkedCard(rows([card({})]), "q1")?.card.requestId).toBe("q1");
    expect(findLinkedCard(rows([card({ requestId: "q2" })]), "r1")?.card.requestId).toBe("q2");
    expect(findLinkedCard(rows([card({ requestId: "q2" }), card({ requestId: "q3" })]), "r1")).toBeNull();
    expect(findLinkedCard(rows([card({ state: "approved" })]), "q1")).toBeNull();
  });

  it("never answers payments, money, costs, limits or held cards", () => {
    expect(linkMayAnswer(card({}))).toBe(true);
    for (const over of [{ kind: "payment" }, { kind: "money" }, { overLimit: true }, { hold: true as const }, { cost: 5 } as Partial<ApprovalCard>]) expect(linkMayAnswer(card(over))).toBe(false);
  });
});
