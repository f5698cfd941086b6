// Stream events as pages see them.

import { describe, expect, it } from "vitest";
import { normaliseStreamEvent } from "./normalise";

const ev = (event: string, data: unknown) => normaliseStreamEvent({ event, data: typeof data === "string" ? data : JSON.stringify(data) });

describe("normaliseStreamEvent", () => {
  it.each([
    ["a named event keeps its name", ev("run.completed", { run_id: "r" }), { type: "run.completed", raw: { run_id: "r" } }],
    ["a message takes its data's type", ev("message", { type: "assistant.delta", text: "hi" }), { type: "assistant.delta", delta: "hi" }],
    ["else its data's event", ev("message", { event: "run.cancelled" }), { type: "run.cancelled" }],
    ["else stays a message", ev("message", "plain words"), { type: "message", raw: "plain words" }],
    ["delta from delta", ev("assistant.delta", { delta: "a", text: "b" }), { delta: "a" }],
    ["delta from content", ev("assistant.delta", { content: "c" }), { delta: "c" }],
    ["delta empty", ev("assistant.delta", {}), { delta: "" }],
    ["commentary text", ev("assistant.commentary", { text: "thinking" }), { text: "thinking" }],
    ["tool name from tool_name", ev("tool.started", { tool_name: "shell", name: "x" }), { name: "shell" }],
    ["tool name from tool", ev("tool.failed", { tool: "browser" }), { name: "browser" }],
    ["tool name default", ev("tool.completed", {}), { name: "tool" }],
    [
      "an error becomes run.failed with a code",
      ev("error", { message: "boom", run_id: "r" }),
      { type: "run.failed", raw: { run_id: "r", message: "boom", code: "agent_error", error: "boom" } },
    ],
    [
      "an error keeps its own code and text",
      ev("error", { code: "context_full", error: "Too long" }),
      { type: "run.failed", raw: { code: "context_full", error: "Too long" } },
    ],
    [
      "a response to an approval",
      ev("approval.responded", { run_id: "r", request_id: "", choice: "maybe" }),
      { type: "approval.responded", runId: "r", requestId: null, choice: null },
    ],
  ])("%s", (_name, got, expected) => {
    expect(got).toMatchObject(expected);
  });

  it("builds an approval card from a request", () => {
    const { approval } = ev("approval.request", {
      run_id: 42,
      request_id: "q1",
      command: "ls ~/Documents",
      description: "Helper “Scout” on Ada's laptop: List the documents",
      choices: ["session", "bogus", "once", "once", "deny"],
      sensitive: false,
      execution_generation: 3,
      swarm: { swarm_run_id: "run_abc", member_id: "m1", goal: "Tidy up", node: "laptop", child_session_id: "s2" },
      cost: { over: true },
    });
    expect(approval).toEqual({
      runId: "42",
      requestId: "q1",
      command: "ls ~/Documents",
      description: "List the documents",
      choices: ["session", "once", "deny"],
      sensitive: false,
      generation: 3,
      helper: { runId: "run_abc", memberId: "m1", goal: "Tidy up", node: "laptop", childSessionId: "s2" },
      overLimit: true,
    });
  });

  it("reads the request through the approval reader first", () => {
    const { approval } = ev("approval.request", {
      run_id: "r",
      request_id: 7,
      command: "rm -rf /home/ada/project",
      description: "Delete the project",
      choices: ["always", "session"],
    });
    // A deletion outside the work folders: held, so "always" and "session" go and the default pair remains.
    expect(approval).toMatchObject({ requestId: null, sensitive: true, kind: "deletion", hold: true, choices: ["once", "deny"], overLimit: false });
    expect(approval?.what).toMatchObject({ id: "deleteAt" });
    expect(approval).not.toHaveProperty("helper");
  });
});
