// The "team" answer: the agent hands the message to three helpers of a multi-agent run. Their
// steps and text go out on the chat stream and, as "swarm.event", on the owner's live socket;
// the run's snapshot on the instance follows every event, so a read at any moment agrees with
// what was streamed. The writer asks the user a question and the checker asks for an approval;
// the run waits for both answers.

import { hubFor } from "../live/hub";
import { asksFor } from "../routes/asks";
import { swarmFor, type SeededRun } from "../routes/swarm";
import type { Turn } from "./paths";
import { agentFor } from "./runner";

type Doc = Record<string, unknown>;

const clip = (text: string, max: number) => ([...text].length > max ? [...text].slice(0, max - 1).join("") + "…" : text);
const hex = (n: number) => Array.from({ length: n }, () => Math.floor(Math.random() * 16).toString(16)).join("");

/** The pause between two helper events, long enough to see them work. */
const STEP_MS = 120;
/** How long the agent reads the team's results after the run ends. */
const RESULTS_MS = 3_000;
/** An unanswered question takes its recommended answer after this long. */
const QUESTION_WAIT_MS = 600_000;

interface Helper {
  id: string;
  goal: string;
  tool: string;
  args: Doc;
  preview: string;
  text: string;
}

function helpersFor(topic: string): Helper[] {
  return [
    { id: "m_research", goal: `Find three facts for “${topic}”`, tool: "web_search", args: { query: topic }, preview: "Searching the web", text: "Found three facts worth keeping." },
    { id: "m_writer", goal: `Draft a short summary for “${topic}”`, tool: "write_file", args: { path: "summary.md" }, preview: "Writing summary.md", text: "The draft is ready for a last look." },
    { id: "m_checker", goal: "Check the facts and run the checks", tool: "read_file", args: { path: "summary.md" }, preview: "Reading summary.md", text: "Every fact checks out." },
  ];
}

export async function playTeam(turn: Turn): Promise<void> {
  const { state, sessionId, userId, runId: chatRunId } = turn.where;
  const store = swarmFor(state);
  const sockets = hubFor(state).sockets;
  const runId = "run_" + hex(12);
  const topic = clip(turn.message.replace(/\s+/g, " ").trim(), 40) || "your message";
  const helpers = helpersFor(topic);
  const now = () => state.now();
  const seconds = () => now() / 1000;

  const root: Doc = { id: "root", kind: "root", goal: turn.message, status: "running", depth: 0, started_at: seconds(), order: 0 };
  const seeded: SeededRun = {
    session: sessionId,
    // The run does not name the call that started it: the chat ties them by time.
    run: { id: runId, title: `Team for ${topic}`, status: "running", root_session_id: sessionId, created_at: seconds(), members_count: helpers.length + 1, spent_usd: 0, budget_usd: null },
    members: [root],
    messages: [],
    approvals: [],
    transcripts: {},
  };
  store.seed(seeded);
  // Stopped from the chat, the run ends where it waits; its helpers' stop events went out already.
  const stopped = store.waitFor(`stop:${runId}`).then(() => null);
  const isStopped = () => seeded.run.status === "stopped";
  const endStopped = async () => {
    await delegation.finish({ result: { ok: false, swarm_run_id: runId, status: "stopped" } });
    await turn.say("The team was stopped.\n\n");
  };
  const member = (mid: string) => seeded.members!.find((m) => m.id === mid)!;
  const transcript = (mid: string) => (seeded.transcripts![mid] ??= []);
  /** What each helper has written so far. */
  const written = new Map<string, string>();
  const addRow = (mid: string, row: Doc) => {
    const rows = transcript(mid);
    rows.push({ id: rows.length + 1, timestamp: seconds(), ...row });
  };

  /** One helper event: to the chat stream and the live socket alike. */
  const send = async (event: string, data: Doc) => {
    const payload = { swarm_run_id: runId, ...data };
    await turn.emit(event, payload);
    sockets.publishTo(userId, "swarm.event", { sessionId, event: { type: event, ...payload } });
  };

  await turn.say("I'll hand this to a team of three helpers and keep you posted.\n\n");
  // The chat's own step that started the run (kept in the chat's history): its card shows in its place.
  const delegation = await turn.startTool("delegate_task", { goal: turn.message });
  await send("swarm.run", { id: runId, title: seeded.run.title, status: "running", root_session_id: sessionId, members_count: helpers.length + 1, created_at: seeded.run.created_at, member: root });

  // How big a team: the smart one is recommended, and near the allowance the card says so.
  const allowance = { cap: 12, used: 10 };
  const mode = await askQuestion("root", turn.message, {
    body: "How big a team should work on this?",
    options: [],
    meta: { choice: { mode: "smart", ...allowance, near_limit: true } },
    fallback: "smart",
  });
  if (isStopped()) return endStopped();
  seeded.run.choice = { mode: mode === "full" ? "full" : "smart", ...allowance, via: "user" };
  await send("swarm.run", { id: runId, status: "running", choice: seeded.run.choice, member: root });

  for (const [i, h] of helpers.entries()) {
    const doc: Doc = { id: h.id, kind: "child", goal: h.goal, parent_id: "root", status: "running", depth: 1, order: i + 1, started_at: seconds(), session_id: `subagent:${runId}:${h.id}` };
    seeded.members!.push(doc);
    addRow(h.id, { role: "user", content: `RUN CONTEXT: a team of ${helpers.length} helpers.\n\nYOUR TASK: ${h.goal}` });
    await send("subagent.start", { member_id: h.id, goal: h.goal, parent_id: "root", child_session_id: doc.session_id, depth: 1, task_index: i + 1, started_at: doc.started_at });
    await turn.pause(STEP_MS);
  }

  // Each helper takes a step and starts writing, in turns, so they are seen working side by side.
  for (const h of helpers) {
    const callId = "call_" + hex(10);
    member(h.id).current_tool = { name: h.tool, preview: h.preview, call_id: callId };
    member(h.id).tool_count = 1;
    await send("subagent.tool", { member_id: h.id, tool: h.tool, args: h.args, preview: h.preview, call_id: callId, tool_count: 1 });
    await turn.pause(STEP_MS);
    await send("subagent.tool_done", { member_id: h.id, tool: h.tool, call_id: callId, result: "ok", duration_ms: STEP_MS });
  }
  for (const h of helpers) {
    // The text goes out in two pieces by position, the second overlapping the first a little.
    const cut = Math.floor(h.text.length / 2);
    await send("subagent.text", { member_id: h.id, delta: h.text.slice(0, cut + 3), generation: 1, offset: 0 });
    await turn.pause(STEP_MS);
    await send("subagent.text", { member_id: h.id, delta: h.text.slice(cut), generation: 1, offset: cut });
    written.set(h.id, h.text);
  }

  const [, writer, checker] = helpers as [Helper, Helper, Helper];
  // A note to the writer: it goes on writing after it, from where its text had come.
  void store.waitFor(`steer:${runId}:${writer.id}`).then(async (note) => {
    if (member(writer.id).status === "done") return;
    const more = ` Taken on board: ${note.charAt(0).toLowerCase()}${note.slice(1)}.`;
    const before = written.get(writer.id) ?? "";
    written.set(writer.id, before + more);
    await send("subagent.text", { member_id: writer.id, delta: more, generation: 1, offset: before.length });
  });
  const choice = await askQuestion(writer.id, writer.goal, { body: "Should the summary be short or detailed?", options: ["Short", "Detailed"], meta: { recommended: "Short" }, fallback: "Short" });
  if (isStopped()) return endStopped();
  await turn.say(`The writer asked how long the summary should be; the answer was “${choice}”.\n\n`);

  // The checker's approval goes through the chat's own run, so the chat's card answers it.
  const requestId = "req_" + hex(10);
  const approval: Doc = {
    request_id: requestId,
    command: "npm test",
    description: "Run the checks on the summary",
    member_id: checker.id,
    swarm_run_id: runId,
    goal: checker.goal,
    chat_run_id: chatRunId,
    choices: ["once", "deny"],
    at: seconds(),
  };
  seeded.approvals!.push(approval);
  Object.assign(member(checker.id), { waiting_on: { kind: "approval", detail: "npm test" } });
  sockets.publishTo(userId, "swarm.ask", { sessionId, ask: { kind: "approval", ...approval } });
  // Answered on the run's own approvals route, it reaches the chat's waiting request all the same.
  store.approvers.set(requestId, (choice) => {
    const pending = agentFor(state).runs.get(chatRunId)?.pending;
    if (pending?.card.request_id !== requestId) return false;
    pending.answer(choice);
    return true;
  });
  const allowed = await turn.ask({
    command: "npm test",
    description: "Run the checks on the summary",
    requestId,
    extra: { swarm: { swarm_run_id: runId, member_id: checker.id, goal: checker.goal }, swarm_run_id: runId, member_id: checker.id, goal: checker.goal, chat_run_id: chatRunId },
  });
  store.approvers.delete(requestId);
  seeded.approvals = seeded.approvals!.filter((a) => a.request_id !== requestId);
  delete member(checker.id).waiting_on;
  sockets.publishTo(userId, "swarm.ask.done", { sessionId, requestId, outcome: allowed === "deny" ? "denied" : "allowed", choice: allowed });

  for (const h of helpers) {
    // A helper the user stopped stays stopped.
    if (member(h.id).status === "stopped") continue;
    // What a helper wrote joins its chat as it finishes.
    addRow(h.id, { role: "assistant", content: written.get(h.id) ?? h.text });
    const denied = h === checker && allowed === "deny";
    const summary = denied ? "Stopped before the checks: they were not allowed." : h.text;
    Object.assign(member(h.id), { status: "done", summary, finished_at: seconds(), current_tool: undefined });
    await send("subagent.complete", { member_id: h.id, status: "done", summary, duration_ms: STEP_MS * 6, tool_count: 1 });
    await turn.pause(STEP_MS);
  }
  Object.assign(root, { status: "done", finished_at: seconds() });
  Object.assign(seeded.run, { status: "done", finished_at: seconds() });
  await send("swarm.run", { id: runId, status: "done", finished_at: seconds(), member: root });
  // The agent reads the team's results before its step ends; meanwhile the chat says they finished.
  await turn.pause(RESULTS_MS);
  await delegation.finish({ result: { ok: true, swarm_run_id: runId } });
  await turn.say("The team is done: the facts are found, the summary is written and checked.\n\n");

  /**
   * A question to the user: a message announced as an ask, answered on the run's answer route; left
   * unanswered, the timer gives the fallback.
   */
  async function askQuestion(from: string, goal: string, q: { body: string; options: string[]; meta: Doc; fallback: string }): Promise<string> {
    const messageId = seeded.messages!.length + 1;
    const question: Doc = { id: messageId, run_id: runId, from_id: from, to_id: "user", kind: "question", body: q.body, options: q.options, meta: q.meta, created_at: seconds(), read_at: null };
    seeded.messages!.push(question);
    Object.assign(member(from), { status: "waiting", waiting_on: { kind: "answer", detail: question.body } });
    await send("swarm.message", { message: question });
    const requestId = `${runId}:${messageId}`;
    const path = from === "root" ? [{ member_id: "root", goal: "" }] : [{ member_id: "root", goal: "" }, { member_id: from, goal }];
    asksFor(state).add({ request_id: requestId, session_id: sessionId, kind: "question", swarm_run_id: runId, member_id: from, message_id: messageId, body: q.body, options: q.options, goal, path });
    const asked = now();
    const given = await Promise.race([store.waitFor(`answer:${runId}:${messageId}`), turn.pause(QUESTION_WAIT_MS).then(() => null), stopped]);
    if (isStopped()) {
      asksFor(state).settle({ requestId, outcome: "expired" });
      return q.fallback;
    }
    const text = given ?? q.fallback;
    const meta: Doc = given === null ? { via: "timer", after_s: Math.round((now() - asked) / 1000) } : {};
    question.read_at = seconds();
    const answer: Doc = { id: seeded.messages!.length + 1, run_id: runId, from_id: "user", to_id: from, kind: "answer", body: text, reply_to: messageId, meta, created_at: seconds(), read_at: seconds() };
    seeded.messages!.push(answer);
    Object.assign(member(from), { status: "running", waiting_on: null });
    if (from !== "root") addRow(from, { role: "user", content: text });
    await send("swarm.message", { message: answer });
    asksFor(state).settle({ requestId, outcome: "answered", choice: text });
    return text;
  }
}
