// Live events of a chat's multi-agent runs folded into the swarm state. Pure: every function
// returns a new state and leaves the one it was given alone, so the store can hand states out.

import { isPlainObject, withEntry } from "../../core/guards";
import {
  addNotices,
  addResolved,
  applyScreen,
  hasRoomFor,
  isTerminal,
  LIVE_TEXT_MAX,
  MAX_STEPS,
  mergeBoardItem,
  mergeMessages,
  mergeRunFields,
  newMember,
  newRun,
  nextMemberStatus,
  normaliseStatus,
  num,
  pick,
  str,
  toHelperApproval,
  toMs,
  toNotice,
  toSwarmMessage,
  type Doc,
  type HelperApproval,
  type LivePos,
  type Member,
  type Run,
  type Step,
  type SwarmMessage,
  type SwarmState,
} from "../../core/schemas/swarm";
import { isInternalTool } from "../../conversation";

/** Text of a generation that a new step closed is still in flight for this long; it is dropped. */
const CLOSED_GENERATION_MS = 1_000;
const RUN_ID = /^run_[0-9a-f]{12}$/;

/** The run an event belongs to. */
export function eventRunId(p: Doc): string {
  const swarm = str(p.swarm_run_id);
  if (swarm) return swarm;
  const run = str(p.run_id);
  if (run && RUN_ID.test(run)) return run;
  const delegation = str(p.delegation_id);
  return delegation ? `d_${delegation}` : "run_live";
}

/** The member an event belongs to. */
export const eventMemberId = (p: Doc): string => str(pick(p, "member_id", "subagent_id")) ?? `task_${num(p.task_index) ?? 0}`;

/** A copy of the state with a writable copy of the run (created when missing). */
function withRun(state: SwarmState, id: string): [SwarmState, Run] {
  const run: Run = state.runs[id] ? { ...state.runs[id] } : newRun(id);
  return [{ ...state, runs: withEntry(state.runs, id, run) }, run];
}

/** A writable copy of the member, put back into the run (created when missing). */
function withMember(run: Run, id: string): Member {
  const m: Member = { ...(run.members[id] ?? newMember(run, id)) };
  run.members = withEntry(run.members, id, m);
  run.membersCount = Math.max(run.membersCount, Object.keys(run.members).length);
  return m;
}

// --- streamed text ----------------------------------------------------------------------------

export interface TextPiece {
  at: number;
  text: string;
}

/** Joins two pieces of one stream so each position occurs once; null when a hole lies between. */
export function mergeTextChunks(a: TextPiece, b: TextPiece): TextPiece | null {
  const [first, second] = a.at <= b.at ? [a, b] : [b, a];
  const end = first.at + first.text.length;
  if (second.at > end) return null;
  const secondEnd = second.at + second.text.length;
  return secondEnd <= end ? first : { at: first.at, text: first.text + second.text.slice(end - second.at) };
}

/** Keeps the last characters of the text, moving its start along. */
function capText(piece: TextPiece): TextPiece {
  const over = piece.text.length - LIVE_TEXT_MAX;
  return over > 0 ? { at: piece.at + over, text: piece.text.slice(over) } : piece;
}

function appendText(m: Member, delta: string, generation: number | null, offset: number | null, now: number): void {
  if (generation === null || offset === null) {
    m.liveText = (m.liveText + delta).slice(-LIVE_TEXT_MAX);
    return;
  }
  const pos: LivePos = m.livePos ? { ...m.livePos } : { generation, start: offset, tail: "", tailAt: 0, closed: null, closedAt: null, gaps: offset > 0 ? 1 : 0 };
  if (m.livePos) {
    if (generation < pos.generation) return;
    if (pos.closed !== null && generation <= pos.closed && pos.closedAt !== null && now - pos.closedAt < CLOSED_GENERATION_MS) return;
    if (generation > pos.generation || m.liveText === "") {
      // A new generation starts the text over; starting past 0 means its beginning was missed.
      m.liveText = "";
      Object.assign(pos, { generation, start: offset, tail: "", tailAt: 0 });
      if (offset > 0) pos.gaps += 1;
    }
  }
  let body: TextPiece = { at: pos.start, text: m.liveText };
  const joined = body.text === "" ? { at: offset, text: delta } : mergeTextChunks(body, { at: offset, text: delta });
  if (joined) body = joined;
  else {
    // Past a hole: kept aside until the hole fills, or replaced by a later piece.
    const tail = pos.tail ? mergeTextChunks({ at: pos.tailAt, text: pos.tail }, { at: offset, text: delta }) : null;
    if (!tail) pos.gaps += 1;
    Object.assign(pos, tail ? { tail: tail.text, tailAt: tail.at } : { tail: delta, tailAt: offset });
  }
  if (pos.tail) {
    const filled = mergeTextChunks(body, { at: pos.tailAt, text: pos.tail });
    if (filled) {
      body = filled;
      Object.assign(pos, { tail: "", tailAt: 0 });
    }
  }
  body = capText(body);
  m.liveText = body.text;
  pos.start = body.at;
  m.livePos = pos;
}

/** A new step ends the text before it; late pieces of that generation are dropped for a moment. */
function closeText(m: Member, now: number): void {
  if (m.livePos) m.livePos = { ...m.livePos, closed: m.livePos.generation, closedAt: now, tail: "", tailAt: 0 };
  m.liveText = "";
}

// --- subagent events --------------------------------------------------------------------------

function start(run: Run, m: Member, p: Doc, now: number): void {
  if (!m.goal) m.goal = str(p.goal) ?? "";
  m.parentId ??= str(pick(p, "parent_id", "parent_member_id"));
  m.sessionId ??= str(pick(p, "child_session_id", "session_id"));
  m.node ??= str(pick(p, "node", "node_id"));
  m.boardItem ??= str(pick(p, "board_item", "board_item_id"));
  m.model ??= str(p.model);
  const depth = num(p.depth);
  if (depth !== null && m.depth === 0) m.depth = Math.max(0, depth - 1);
  const order = num(p.task_index);
  if (order !== null) m.order = order;
  // A run-level interruption is undone by a restart; any other finish sticks.
  m.status = m.status === "interrupted" ? "running" : nextMemberStatus(m.status, "running");
  if (m.status === "running") m.finishedAt = null;
  m.startedAt = toMs(p.started_at) ?? m.startedAt ?? now;
  run.createdAt ??= m.startedAt;
}

function tool(m: Member, p: Doc, now: number): void {
  const name = str(pick(p, "tool", "name", "tool_name")) ?? "tool";
  if (isInternalTool(name)) return;
  const step: Step = { name, at: toMs(p.at) ?? now };
  if (p.args !== undefined) step.args = p.args;
  const preview = str(p.preview);
  if (preview) step.preview = preview;
  const callId = str(pick(p, "call_id", "tool_call_id"));
  if (callId) step.callId = callId;
  const last = m.steps[m.steps.length - 1];
  const known = callId
    ? m.steps.some((s) => s.callId === callId)
    : !!last && last.name === step.name && last.preview === step.preview && JSON.stringify(last.args) === JSON.stringify(step.args);
  if (!known) {
    m.steps = [...m.steps, step].slice(-MAX_STEPS);
    closeText(m, now);
  }
  m.toolCount = Math.max(num(p.tool_count) ?? 0, known ? m.toolCount : m.toolCount + 1);
}

function toolDone(m: Member, p: Doc, now: number): void {
  const name = str(pick(p, "tool", "name", "tool_name")) ?? "tool";
  if (isInternalTool(name)) return;
  const callId = str(pick(p, "call_id", "tool_call_id"));
  const done: Partial<Step> = { done: true, isError: p.is_error === true || p.error === true, endAt: now };
  if (p.result !== undefined) done.result = p.result;
  const duration = num(p.duration_ms);
  let index = -1;
  for (let i = m.steps.length - 1; i >= 0 && index < 0; i--) {
    const s = m.steps[i] as Step;
    if (callId ? s.callId === callId : s.name === name && !s.done) index = i;
  }
  if (index < 0) {
    const step: Step = { name, at: now, ...done };
    if (callId) step.callId = callId;
    if (duration !== null) step.durationMs = duration;
    m.steps = [...m.steps, step].slice(-MAX_STEPS);
    return;
  }
  const before = m.steps[index] as Step;
  const step: Step = { ...before, ...done, durationMs: duration ?? Math.max(0, now - before.at) };
  m.steps = m.steps.map((s, i) => (i === index ? step : s));
}

function complete(m: Member, p: Doc, now: number): void {
  const said = normaliseStatus(p.status) ?? "done";
  // The user stopped it: the service's "interrupted" is that stop.
  const status = said === "interrupted" && m.status === "stopped" ? "stopped" : said;
  m.status = nextMemberStatus(m.status, isTerminal(status) ? status : "done");
  const duration = num(pick(p, "duration_ms"));
  m.finishedAt = toMs(p.finished_at) ?? (m.startedAt !== null && duration !== null ? m.startedAt + duration : now);
  const summary = str(p.summary);
  if (summary) m.summary = summary;
  if (p.result !== undefined && p.result !== null) m.result = p.result;
  m.costUsd = Math.max(m.costUsd, num(p.cost_usd) ?? 0);
  m.inputTokens = Math.max(m.inputTokens, num(p.input_tokens) ?? 0);
  m.outputTokens = Math.max(m.outputTokens, num(p.output_tokens) ?? 0);
  m.toolCount = Math.max(m.toolCount, num(p.tool_count) ?? 0);
  m.liveText = "";
  m.livePos = null;
  m.waitingOn = null;
}

// --- approvals --------------------------------------------------------------------------------

/** Adds a helper approval, or updates the one already there field by field (keeping its first time). */
function addApproval(run: Run, approval: HelperApproval): void {
  const outcome = run.resolved[approval.request_id];
  if (outcome && outcome.state !== "elsewhere") return;
  const i = run.approvals.findIndex((a) => a.request_id === approval.request_id);
  run.approvals = i < 0 ? [...run.approvals, approval] : run.approvals.map((a, k) => (k === i ? { ...a, ...approval, at: a.at } : a));
}

function resolveApproval(state: SwarmState, requestId: string, outcome: string, choice: string | null, via: string | null, now: number): SwarmState {
  const entry = Object.values(state.runs).find((r) => r.approvals.some((a) => a.request_id === requestId));
  if (!entry) return state;
  const [next, run] = withRun(state, entry.id);
  run.approvals = run.approvals.filter((a) => a.request_id !== requestId);
  const resolved = outcome === "expired" ? "expired" : choice === "deny" ? "denied" : "allowed";
  run.resolved = addResolved(run.resolved, requestId, { state: resolved, choice, via, at: now });
  return next;
}

// --- the reducer ------------------------------------------------------------------------------

/** Folds one event of the chat stream or the live socket into the state. */
export function applySubagentEvent(state: SwarmState, kind: string, payload: unknown, now: number): SwarmState {
  if (!isPlainObject(payload)) return state;
  const p = payload;
  switch (kind) {
    case "subagent.start":
    case "subagent.tool":
    case "subagent.tool_done":
    case "subagent.text":
    case "subagent.complete": {
      const [next, run] = withRun(state, eventRunId(p));
      const existing = run.members[eventMemberId(p)];
      if (kind === "subagent.text" && existing && isTerminal(existing.status)) return state;
      if (!hasRoomFor(run, eventMemberId(p))) return state;
      const m = withMember(run, eventMemberId(p));
      if (kind === "subagent.start") start(run, m, p, now);
      else if (kind === "subagent.tool") tool(m, p, now);
      else if (kind === "subagent.tool_done") toolDone(m, p, now);
      else if (kind === "subagent.complete") complete(m, p, now);
      else {
        const delta = typeof p.delta === "string" ? p.delta : typeof p.text === "string" ? p.text : "";
        if (delta) appendText(m, delta, num(p.generation), num(p.offset), now);
      }
      run.updatedAt = now;
      return next;
    }
    case "swarm.run": {
      const id = str(pick(p, "id", "swarm_run_id", "run_id"));
      if (!id) return state;
      const [next, run] = withRun(state, id);
      mergeRunFields(run, p, now);
      return next;
    }
    case "swarm.board": {
      const [next, run] = withRun(state, eventRunId(p));
      mergeBoardItem(run, isPlainObject(p.item) ? p.item : p);
      return next;
    }
    case "swarm.message": {
      const runId = eventRunId(p);
      const message = toSwarmMessage(isPlainObject(p.message) ? p.message : p, runId);
      if (!message) return state;
      const [next, run] = withRun(state, message.run_id);
      run.messages = mergeMessages(run.messages, [message], now);
      return next;
    }
    case "swarm.screen":
      return { ...state, screens: applyScreen(state.screens, p) };
    case "swarm.notice": {
      const notice = toNotice(p, now);
      if (!notice) return state;
      if (notice.runId && state.runs[notice.runId]) {
        const [next, run] = withRun(state, notice.runId);
        run.notices = addNotices(run.notices, [notice]);
        return next;
      }
      return { ...state, notices: addNotices(state.notices, [notice]) };
    }
    case "approval.request": {
      const approval = toHelperApproval(p, "", now);
      if (!approval || !approval.swarm_run_id) return state;
      const [next, run] = withRun(state, approval.swarm_run_id);
      addApproval(run, approval);
      return next;
    }
    case "approval.responded":
    case "approval.expired": {
      const requestId = str(p.request_id);
      if (!requestId) return state;
      return resolveApproval(state, requestId, kind === "approval.expired" ? "expired" : "responded", str(p.choice), str(p.via), now);
    }
    default:
      return state;
  }
}

/** A question or approval the service pushes for a helper. */
export function applySwarmAsk(state: SwarmState, ask: unknown, now: number): SwarmState {
  if (!isPlainObject(ask)) return state;
  const runId = str(pick(ask, "swarm_run_id", "run_id"));
  const memberId = str(ask.member_id);
  if (!runId || !memberId) return state;
  if (ask.kind === "question" || ask.type === "question") {
    const [next, run] = withRun(state, runId);
    if (!run.members[memberId] && hasRoomFor(run, memberId)) {
      const m = withMember(run, memberId);
      m.status = "waiting";
      m.goal = str(ask.goal) ?? "";
      const path = Array.isArray(ask.path) ? ask.path.filter(isPlainObject) : [];
      // The asker's parent is the step before it on its path.
      const parent = path.length > 1 ? str(path[path.length - 2]?.member_id) : null;
      if (parent) m.parentId = parent;
      m.depth = Math.max(0, path.length - 1);
    }
    const message = toSwarmMessage({ ...ask, id: pick(ask, "message_id", "id"), from_id: memberId, to_id: "user", kind: "question", body: pick(ask, "body", "text", "question") }, runId);
    if (message) run.messages = mergeMessages(run.messages, [message], now);
    return next;
  }
  const approval = toHelperApproval({ ...ask, swarm_run_id: runId }, runId, now);
  if (!approval) return state;
  const [next, run] = withRun(state, runId);
  addApproval(run, approval);
  return next;
}

export interface AskDone {
  requestId: string;
  outcome?: string | null;
  choice?: string | null;
  via?: string | null;
}

/** A question or approval answered anywhere. */
export function applySwarmAskDone(state: SwarmState, done: AskDone, now: number): SwarmState {
  const resolved = resolveApproval(state, done.requestId, done.outcome ?? "responded", done.choice ?? null, done.via ?? null, now);
  if (resolved !== state) return resolved;
  const m = /:(\d+)$/.exec(done.requestId);
  if (!m) return state;
  const id = Number(m[1]);
  const owner = Object.values(state.runs).find((r) => r.messages.some((x) => x.id === id && x.read_at === null));
  if (!owner) return state;
  const [next, run] = withRun(state, owner.id);
  run.messages = run.messages.map((x): SwarmMessage => (x.id === id ? { ...x, read_at: now / 1000 } : x));
  return next;
}

export { applySwarmRun, emptySwarmState } from "../../core/schemas/swarm";
