import { describe, expect, it } from "vitest";
import { codeApprovalOf, delegationFrom, stepsFrom, visibleSteps } from "./read";

describe("delegationFrom", () => {
  it.each([
    ["completed", "done"],
    ["failed", "failed"],
    ["blocked", "failed"],
    ["limited", "failed"],
    ["cancelled", "failed"],
    ["queued", "running"],
    ["", "running"],
  ])("status %j reads as %s", (raw, status) => {
    expect(delegationFrom({ status: raw })?.status).toBe(status);
  });

  it("reads a finished run with its cost, files and hyphenated agent", () => {
    const d = delegationFrom({ run_id: "r1", agent: "claude_code", task: "Fix it", status: "completed", branch: "lane/x", worktree: "/w/x", cost_usd: 0.4, files: ["a.ts", 3], result: "Fixed." });
    expect(d).toEqual({ id: "r1", agent: "claude-code", task: "Fix it", why: null, worktree: "/w/x", branch: "lane/x", status: "done", cost: "$0.40", files: ["a.ts"], result: "Fixed." });
  });

  it("names a run without an id by agent and reason, and says why a blocked run stopped", () => {
    const d = delegationFrom({ status: "blocked", result: "Needs a key" }, { reason: "tests", task: "Run tests" });
    expect(d).toMatchObject({ id: "ambrel:tests", agent: "ambrel", task: "Run tests", why: "Needs a key", result: null, status: "failed" });
    expect(delegationFrom({ status: "running", cost_note: "included in plan" })?.cost).toBe("included in plan");
  });
});

it("shows edits, failures and waits in summary mode and counts the rest", () => {
  const steps = stepsFrom({ steps: [
    { id: "1", label: "Read", status: "ok", kind: "tool" },
    { id: "2", label: "Edit a.ts", status: "ok", kind: "edit" },
    { id: "3", label: "Test", status: "failed", kind: "tool" },
    { label: "" },
    { id: "4", label: "Ask", status: "waiting", kind: "message" },
  ] });
  expect(steps).toHaveLength(4);
  expect(visibleSteps(steps, "summary")).toEqual({ shown: [steps[1], steps[2], steps[3]], hidden: 1 });
  expect(visibleSteps(steps, "all").hidden).toBe(0);
});

describe("codeApprovalOf", () => {
  const request = { what: { agent: "claude_code", what: "run npm test", detail: "npm test", project: "engine" }, command: "npm test", description: "Claude Code wants to run npm test" };
  // The chat's answer comes back as the card's state: allowing it for the project is "always".
  it.each([
    ["pending", undefined, null],
    ["sending", undefined, null],
    ["approved", undefined, "once"],
    ["timer", undefined, "once"],
    ["always", undefined, "project"],
    ["approved", "session", "project"],
    ["denied", undefined, "decline"],
    ["expired", undefined, "decline"],
  ])("state %s (scope %s) reads as answered %j", (state, scope, answered) => {
    expect(codeApprovalOf({ ...request, state, scope }).answered).toBe(answered);
  });

  it("reads the agent's request, else the plain request's words", () => {
    expect(codeApprovalOf({ ...request, state: "pending" })).toMatchObject({ agent: "claude_code", what: "run npm test", detail: "npm test", project: "engine" });
    expect(codeApprovalOf({ command: "ls", description: "list files", state: "pending" })).toEqual({ agent: "ambrel", what: "list files", detail: "ls", project: null, answered: null });
  });
});
