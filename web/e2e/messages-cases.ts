// Fixture rows for the message list's test page and benchmark: one of each kind of row the list
// draws, and a long chat built from a few turns.

import type { ApprovalCard, ChatMessage, ToolCall } from "../conversation/chat-model";

const T0 = 1_765_000_000_000;
let n = 0;

export function call(name: string, args: Record<string, unknown>, more: Partial<ToolCall> = {}): ToolCall {
  n++;
  return { id: `c${n}`, name, args, preview: null, status: "done", startedAt: T0 + n * 1000, endedAt: T0 + n * 1000 + 2500, textOffset: 0, ...more };
}

const row = (id: string, role: "user" | "assistant", content: string, more: Partial<ChatMessage> = {}): ChatMessage => ({
  id,
  role,
  content,
  tools: [],
  status: "done",
  ...more,
});

const ok = (json: unknown) => ({ json, images: [] as string[] });

const longOutput = Array.from({ length: 12 }, (_, i) => `line ${i + 1}: built module ${i + 1}`).join("\n");

const pendingCommand = "rm -rf ./build && npm run build";
const pendingCard: ApprovalCard = {
  runId: "r1",
  requestId: "q1",
  command: pendingCommand,
  description: "remove the build folder and build again",
  choices: ["once", "session", "always", "deny"],
  overLimit: false,
  state: "pending",
};

/** One of each kind. */
export function fixtureRows(): ChatMessage[] {
  n = 0;
  return [
    row("u1", "user", "Can you check why the build fails and fix it?", { fromDevice: "d_this" }),
    row("a1", "assistant", "I looked at the project.\n\nThe build fails because a **dependency** is missing. I installed it and the build passes now.", {
      plan: [
        { content: "Read the build log", status: "completed" },
        { content: "Install the missing package", status: "completed" },
        { content: "Run the build again", status: "in_progress" },
      ],
      thinking: "The log mentions a missing module, so the first step is to install it.",
      startedAt: T0,
      endedAt: T0 + 95_000,
      tools: [
        call("web_search", { query: "vite missing module" }, { textOffset: 0, result: ok({ results: [{ title: "Vite docs", url: "https://vite.dev", description: "Guide" }] }) }),
        call("read_file", { path: "/home/ada/app/package.json" }, { textOffset: 0 }),
        call("web_fetch", { url: "https://example.com/page" }, { textOffset: 0 }),
        call("terminal", { command: "npm install left-pad" }, { textOffset: 26, result: ok({ stdout: "added 1 package", exit_code: 0, cwd: "/home/ada/app", duration_ms: 3200 }) }),
        call("terminal", { command: "npm run build\nnpm test" }, { textOffset: 26, status: "failed", result: ok({ stdout: longOutput, stderr: "Error: tests failed", exit_code: 2, cwd: "/home/ada/app" }) }),
        call("read_file", { path: "/home/ada/app/vite.config.ts" }, { textOffset: 26 }),
      ],
    }),
    row("u2", "user", "Try the deploy script too", { fromDevice: "d_laptop" }),
    row("a2", "assistant", "Running the deploy checks.", {
      tools: [call("web_fetch", { url: "https://unknown.invalid" }, { textOffset: 26, status: "failed", error: "getaddrinfo ENOTFOUND unknown.invalid" })],
    }),
    row("a3", "assistant", "", {
      tools: [
        call("terminal", { command: "python3 deploy.py" }, { status: "failed", result: ok({ stdout: "", stderr: "bash: python3: command not found", exit_code: 127 }) }),
      ],
    }),
    row("u3", "user", "Clean the build and rebuild", { fromDevice: "d_gone" }),
    row("a4", "assistant", "I will clean and rebuild.", {
      status: "done",
      tools: [
        call("terminal", { command: "ls" }, { textOffset: 25, result: ok({ stdout: "src\nbuild", exit_code: 0 }) }),
        call("terminal", { command: pendingCommand }, { textOffset: 25, status: "running", endedAt: null }),
        call("terminal", { command: "npm run lint" }, { textOffset: 25, status: "running", endedAt: null, result: ok({ stdout: "checking…", exit_code: null }) }),
      ],
      approvals: [
        pendingCard,
        { ...pendingCard, requestId: "q2", command: "", description: "send an email to the team", choices: ["once", "deny"], state: "approved" },
        { ...pendingCard, requestId: "q3", command: "", description: "delete a file", state: "denied" },
      ],
    }),
    row("a5", "assistant", "Partly done.", { status: "error", notice: "partial" }),
    row("a6", "assistant", "", { status: "error", errorCode: "context_full", error: "too long" }),
    row("u4", "user", "Carry on", { contextBefore: { summary: "Ada asked to fix the build; a package was missing.", continued: false, fallback: true } }),
    row("a7", "assistant", "", { status: "error", errorCode: "node_offline", offlineDevice: { id: "d_laptop", name: "Ada’s laptop" } }),
    row("a8", "assistant", "The build passes and the tests are green.", { startedAt: T0 + 300_000, endedAt: T0 + 312_000 }),
  ];
}

const REPLY =
  "Here is what I found.\n\nThe function `f` returns the square of its input, so for **3** it gives 9. The loop below prints the first values:\n\n```python\nfor i in range(3):\n    print(i, i * i)\n```\n\n- one\n- two\n- three\n";

/** A chat of `turns` turns (a question and a reply with a step or two each). */
export function longChat(turns: number): ChatMessage[] {
  const rows: ChatMessage[] = [];
  for (let i = 0; i < turns; i++) {
    rows.push(row(`lu${i}`, "user", `Question ${i + 1}: what is ${i} squared?`));
    rows.push(
      row(`la${i}`, "assistant", `${i} squared is ${i * i}. ${REPLY}`, {
        tools: i % 3 === 0 ? [call("web_search", { query: `square of ${i}` }), call("terminal", { command: `python3 -c "print(${i}**2)"` }, { result: ok({ stdout: String(i * i), exit_code: 0 }) })] : [],
        startedAt: T0 + i * 60_000,
        endedAt: T0 + i * 60_000 + 4_000,
      }),
    );
  }
  return rows;
}
