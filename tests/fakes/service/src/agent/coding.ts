// The "delegate" answer: the agent hands tasks to coding agents and shows their work with the
// results the chat's coding cards read: a finished delegation, a blocked one, a coding agent's
// request that waits for the user's answer (the reply says what came of it), and the steps of a run.

import type { Turn } from "./paths";

export async function playCoding(turn: Turn): Promise<void> {
  await turn.say("I'll hand this to a coding agent.\n\n");
  await turn.tool(
    "delegate_coding",
    { agent: "claude_code", task: "Add a health check endpoint", reason: "endpoint" },
    {
      result: {
        run_id: "run_health",
        agent: "claude_code",
        task: "Add a health check endpoint",
        status: "completed",
        branch: "lane/health",
        worktree: "/home/ada/worktrees/engine-health",
        cost_usd: 0.42,
        files: ["src/server.ts", "src/health.ts", "test/health.test.ts"],
        result: "Added GET /health returning 200 with the build's version.",
      },
    },
  );
  await turn.tool("delegate_coding", { agent: "codex", task: "Run the end-to-end tests", reason: "e2e" }, { result: { agent: "codex", status: "blocked", result: "The test database is not running." } });
  // The coding agent's request waits for the user's answer in the chat, and goes as they say.
  const ask = { agent: "claude_code", what: "run npm test", detail: "npm test -- --run test/health.test.ts", project: "engine" };
  const choice = await turn.ask({ command: ask.detail, description: `Claude Code wants to ${ask.what}`, extra: { kind: "coding", what: ask } });
  if (choice === "deny") {
    const instead = turn.lastReason();
    await turn.say(instead ? `Claude Code did not run the tests; it will ${instead} instead.\n\n` : "Claude Code did not run the tests.\n\n");
  } else await turn.say(choice === "always" ? "Claude Code ran the tests, and may run them in engine from now on.\n\n" : "Claude Code ran the tests once.\n\n");
  await turn.tool(
    "coding_steps",
    { run_id: "run_health" },
    {
      result: {
        steps: [
          { id: "1", label: "Read src/server.ts", status: "ok", kind: "tool" },
          { id: "2", label: "Edit src/health.ts", detail: "+18", status: "ok", kind: "edit" },
          { id: "3", label: "Run npm test", status: "failed", kind: "tool", detail: "1 failing" },
          { id: "4", label: "Fix the test", status: "ok", kind: "edit" },
          { id: "5", label: "Run npm test", status: "ok", kind: "tool" },
        ],
      },
    },
  );
  await turn.say("The endpoint is on its branch, ready to merge; the end-to-end run is blocked.\n\n");
}
