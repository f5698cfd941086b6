// The client-side state of a chat's multi-agent runs, and the pure functions that fold what the
// cloud instance reports into it. Nothing here does input or output: the client reads snapshots
// and the run views keep the state.

import { freeTable, lookupTable, isPlainObject, withEntry } from "../guards";

export type RunStatus = "queued" | "running" | "waiting" | "done" | "failed" | "stopped" | "interrupted";
export type MemberKind = "root" | "child" | "session" | "teammate";
export type MessageKind = "text" | "question" | "answer" | "steer" | "system";

export interface Step {
  name: string;
  args?: unknown;
  preview?: string;
  at: number;
  callId?: string;
  done?: boolean;
  isError?: boolean;
  result?: unknown;
  durationMs?: number;
  endAt?: number;
}

export interface WaitingOn {
  kind: string;
  detail: unknown;
  until: number | null;
}

/** Where streamed text sits: `liveText` covers positions from `start` in `generation`. */
export interface LivePos {
  generation: number;
  start: number;
  /** A piece that arrived past a hole, kept until the hole fills. */
  tail: string;
  tailAt: number;
  /** The generation a new step closed, and when. */
  closed: number | null;
  closedAt: number | null;
  gaps: number;
}

export interface Member {
  id: string;
  runId: string;
  kind: MemberKind;
  parentId: string | null;
  sessionId: string | null;
  goal: string;
  node: string | null;
  status: RunStatus;
  depth: number;
  model: string | null;
  tier: string | null;
  startedAt: number | null;
  finishedAt: number | null;
  toolCount: number;
  costUsd: number;
  inputTokens: number;
  outputTokens: number;
  summary: string | null;
  result: unknown;
  resultRef: string | null;
  boardItem: string | null;
  steps: Step[];
  order: number;
  waitingOn: WaitingOn | null;
  liveText: string;
  livePos: LivePos | null;
}

export interface BoardItem {
  id: string;
  status?: unknown;
  owner?: unknown;
  deps: string[];
  version: number;
  [key: string]: unknown;
}

export interface SwarmMessage {
  id: number;
  run_id: string;
  from_id: string;
  to_id: string;
  kind: MessageKind;
  body: string;
  ref: unknown;
  created_at: number | null;
  read_at: number | null;
  reply_to: number | null;
  options: string[];
  meta: Record<string, unknown>;
}

export interface Notice {
  level: "info" | "warn";
  text: string;
  at: number;
  runId: string | null;
}

export interface TeamChoice {
  mode: "smart" | "full";
  cap: number | null;
  used: number | null;
  via: string | null;
}

export interface ApprovalPathStep {
  member_id: string;
  goal: string;
  node: string | null;
}

export interface HelperApproval {
  request_id: string;
  command: string;
  description: string;
  member_id: string;
  goal: string;
  node: string | null;
  swarm_run_id: string;
  runId: string;
  path: ApprovalPathStep[];
  depth: number;
  chat_run_id: string | null;
  generation: number | null;
  /** The service's word on it; null when it said nothing (the words of the request decide). */
  sensitive: boolean | null;
  hold: boolean;
  what: unknown;
  timer_ends_at: number | null;
  choices: string[];
  pattern_key?: string;
  at: number;
  stale: boolean;
}

export type ResolvedState = "expired" | "denied" | "allowed" | "elsewhere";

export interface Resolved {
  state: ResolvedState;
  choice: string | null;
  via: string | null;
  at: number;
}

export interface Run {
  id: string;
  rootSessionId: string | null;
  title: string;
  status: RunStatus;
  createdAt: number | null;
  updatedAt: number | null;
  finishedAt: number | null;
  budgetUsd: number | null;
  spentUsd: number;
  membersCount: number;
  callId: string | null;
  choice: TeamChoice | null;
  members: Record<string, Member>;
  board: Record<string, BoardItem>;
  messages: SwarmMessage[];
  notices: Notice[];
  approvals: HelperApproval[];
  resolved: Record<string, Resolved>;
  loaded: boolean;
}

export interface Screen {
  node: string;
  holder: string;
  holder_goal: string;
  since: number | null;
}

export interface SwarmState {
  runs: Record<string, Run>;
  screens: Record<string, Screen>;
  notices: Notice[];
}

/** What the cloud instance answers for one run; the optional parts come with full snapshots. */
export interface SwarmSnapshot {
  run: unknown;
  members?: unknown[];
  board?: unknown[];
  messages?: unknown[];
  notices?: unknown[];
  approvals?: unknown[];
  screens?: unknown;
  stale?: boolean;
}

export const MAX_NOTICES = 20;
export const MAX_RESOLVED = 50;
export const MAX_STEPS = 40;
/** Far more helpers than any team has: past this a run takes no new members (each event copies the table). */
export const MAX_MEMBERS = 1_000;

/** Whether the run can take one more member. */
export const hasRoomFor = (run: Run, id: string): boolean => Object.hasOwn(run.members, id) || Object.keys(run.members).length < MAX_MEMBERS;
export const LIVE_TEXT_MAX = 8_000;
/** An approval that came in live this recently survives a snapshot that does not list it yet. */
export const LIVE_GRACE_MS = 3_000;
const NOTICE_DEDUP_MS = 5_000;
const STEP_REPEAT_MS = 1_500;

export const emptySwarmState = (): SwarmState => ({ runs: freeTable(), screens: freeTable(), notices: [] });

// --- reading loose service values ---------------------------------------------------------

export type Doc = Record<string, unknown>;
export const str = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : typeof v === "number" && Number.isFinite(v) ? String(v) : null);
export const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
/** The first of the named members that is present (not undefined or null). */
export const pick = (doc: Doc, ...names: string[]): unknown => {
  for (const n of names) if (doc[n] !== undefined && doc[n] !== null) return doc[n];
  return undefined;
};
const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);
const rise = (before: number, after: unknown): number => Math.max(before, num(after) ?? before);

const STATUSES = new Set<RunStatus>(["queued", "running", "waiting", "done", "failed", "stopped", "interrupted"]);
const STATUS_WORDS: Record<string, RunStatus> = lookupTable({
  completed: "done",
  complete: "done",
  success: "done",
  ok: "done",
  partial: "done",
  error: "failed",
  timeout: "failed",
  timed_out: "failed",
  blocked: "failed",
  cancelled: "stopped",
  canceled: "stopped",
  killed: "stopped",
  pending: "queued",
});

/** A status word of the service as one of the seven statuses; null for anything else. */
export function normaliseStatus(word: unknown): RunStatus | null {
  if (typeof word !== "string") return null;
  const w = word.trim().toLowerCase();
  return STATUSES.has(w as RunStatus) ? (w as RunStatus) : (STATUS_WORDS[w] ?? null);
}

export const isTerminal = (s: RunStatus): boolean => s === "done" || s === "failed" || s === "stopped" || s === "interrupted";

/** Epoch milliseconds from seconds or milliseconds (numbers below 10^12 are seconds) or a date text. */
export function toMs(v: unknown): number | null {
  if (typeof v === "number" && Number.isFinite(v)) return v < 1e12 ? Math.round(v * 1000) : v;
  if (typeof v === "string" && v.trim() !== "") {
    if (/^\d+(\.\d+)?$/.test(v.trim())) return toMs(Number(v));
    const ms = Date.parse(v);
    return Number.isNaN(ms) ? null : ms;
  }
  return null;
}

/** Epoch seconds, for the fields the service itself keeps in seconds. */
const toSec = (v: unknown): number | null => {
  const ms = toMs(v);
  return ms === null ? null : ms / 1000;
};

// --- runs and members ---------------------------------------------------------------------

export function newRun(id: string): Run {
  return {
    id,
    rootSessionId: null,
    title: "",
    status: "running",
    createdAt: null,
    updatedAt: null,
    finishedAt: null,
    budgetUsd: null,
    spentUsd: 0,
    membersCount: 0,
    callId: null,
    choice: null,
    members: freeTable(),
    board: freeTable(),
    messages: [],
    notices: [],
    approvals: [],
    resolved: freeTable(),
    loaded: false,
  };
}

export function newMember(run: Run, id: string): Member {
  return {
    id,
    runId: run.id,
    kind: "child",
    parentId: null,
    sessionId: null,
    goal: "",
    node: null,
    status: "queued",
    depth: 0,
    model: null,
    tier: null,
    startedAt: null,
    finishedAt: null,
    toolCount: 0,
    costUsd: 0,
    inputTokens: 0,
    outputTokens: 0,
    summary: null,
    result: null,
    resultRef: null,
    boardItem: null,
    steps: [],
    order: Object.keys(run.members).length,
    waitingOn: null,
    liveText: "",
    livePos: null,
  };
}

/** A member's next status: once finished it only moves to another finished status. */
export function nextMemberStatus(current: RunStatus, incoming: RunStatus | null): RunStatus {
  if (!incoming) return current;
  if (isTerminal(current) && !isTerminal(incoming)) return current;
  return incoming;
}

const KINDS = new Set<MemberKind>(["root", "child", "session", "teammate"]);

function teamChoice(v: unknown): TeamChoice | null {
  if (!isPlainObject(v) || (v.mode !== "smart" && v.mode !== "full")) return null;
  return { mode: v.mode, cap: num(v.cap), used: num(v.used), via: str(v.via) };
}

function waitingOn(v: unknown): WaitingOn | null {
  if (!isPlainObject(v)) return null;
  return { kind: str(v.kind) ?? "other", detail: v.detail ?? null, until: toMs(v.until) };
}

/** "tool.name: text" names a step; anything else is the preview of a generic one. */
function stepFromText(text: string, at: number): Step {
  const m = /^([a-z][a-z0-9_]*(?:\.[a-z0-9_]+)+): (.*)$/s.exec(text);
  return m ? { name: m[1] as string, preview: m[2] as string, at } : { name: "step", preview: text, at };
}

function addStep(member: Member, step: Step): void {
  const last = member.steps[member.steps.length - 1];
  if (last && ((last.name === step.name && last.preview === step.preview) || step.at - last.at < STEP_REPEAT_MS)) return;
  member.steps = [...member.steps, step].slice(-MAX_STEPS);
}

export function stepFromTool(v: unknown, at: number): Step | null {
  if (typeof v === "string" && v.trim() !== "") return stepFromText(v.trim(), at);
  if (!isPlainObject(v)) return null;
  const name = str(pick(v, "name", "tool", "tool_name")) ?? "tool";
  const step: Step = { name, at: toMs(pick(v, "at", "started_at")) ?? at };
  if (v.args !== undefined) step.args = v.args;
  const preview = str(v.preview);
  if (preview) step.preview = preview;
  const callId = str(pick(v, "call_id", "tool_call_id"));
  if (callId) step.callId = callId;
  return step;
}

/** Folds one member record of the service into the run. */
export function mergeMember(run: Run, doc: Doc, now: number, fromSnapshot = false): Member | null {
  const id = str(pick(doc, "member_id", "id", "subagent_id"));
  if (!id || !hasRoomFor(run, id)) return null;
  const m: Member = { ...(run.members[id] ?? newMember(run, id)) };
  const kind = str(doc.kind);
  if (kind && KINDS.has(kind as MemberKind)) m.kind = kind as MemberKind;
  const goal = str(doc.goal);
  if (goal) m.goal = goal;
  m.node = str(pick(doc, "node", "node_id")) ?? m.node;
  m.parentId = str(pick(doc, "parent_id", "parent")) ?? m.parentId;
  m.sessionId = str(pick(doc, "session_id", "child_session_id")) ?? m.sessionId;
  m.boardItem = str(pick(doc, "board_item", "board_item_id")) ?? m.boardItem;
  m.tier = str(doc.tier) ?? m.tier;
  m.model = str(doc.model) ?? m.model;
  const depth = num(doc.depth);
  if (depth !== null) m.depth = Math.max(0, depth - 1);
  const order = num(pick(doc, "order", "task_index"));
  if (order !== null) m.order = order;
  m.status = nextMemberStatus(m.status, normaliseStatus(pick(doc, "status", "state")));
  m.startedAt = toMs(doc.started_at) ?? m.startedAt;
  m.finishedAt = toMs(doc.finished_at) ?? m.finishedAt;
  m.costUsd = rise(m.costUsd, doc.cost_usd);
  m.inputTokens = rise(m.inputTokens, doc.input_tokens);
  m.outputTokens = rise(m.outputTokens, doc.output_tokens);
  m.toolCount = rise(m.toolCount, doc.tool_count);
  const summary = str(doc.summary);
  if (summary) m.summary = summary;
  if (doc.result !== undefined && doc.result !== null) m.result = doc.result;
  m.resultRef = str(doc.result_ref) ?? m.resultRef;
  if ("waiting_on" in doc) m.waitingOn = isTerminal(m.status) ? null : waitingOn(doc.waiting_on);
  if (isTerminal(m.status)) {
    m.waitingOn = null;
    m.liveText = "";
  }
  const stepText = str(pick(doc, "step", "current_step"));
  if (stepText) addStep(m, stepFromText(stepText, now));
  if (fromSnapshot && m.steps.length === 0) {
    const first = stepFromTool(doc.current_tool, m.startedAt ?? now);
    if (first) m.steps = [first];
  }
  run.members = withEntry(run.members, id, m);
  return m;
}

/** Folds the run-level fields of a run record (and its embedded member, if any) into the run. */
export function mergeRunFields(run: Run, doc: Doc, now: number): void {
  const title = str(pick(doc, "title", "goal"));
  if (title) run.title = title;
  run.status = normaliseStatus(pick(doc, "status", "state")) ?? run.status;
  const budget = pick(doc, "budget_usd");
  if (budget !== undefined) run.budgetUsd = num(budget);
  run.spentUsd = rise(run.spentUsd, pick(doc, "spent_usd", "cost_usd"));
  run.membersCount = rise(run.membersCount, pick(doc, "members_count", "member_count"));
  run.createdAt = toMs(doc.created_at) ?? run.createdAt;
  run.updatedAt = toMs(doc.updated_at) ?? run.updatedAt;
  run.finishedAt = isTerminal(run.status) ? (toMs(doc.finished_at) ?? run.finishedAt ?? now) : null;
  run.callId = str(pick(doc, "call_id", "tool_call_id")) ?? run.callId;
  if (doc.choice !== undefined) run.choice = teamChoice(doc.choice);
  run.rootSessionId = str(pick(doc, "root_session_id", "session_id")) ?? run.rootSessionId;
  if (isPlainObject(doc.member)) mergeMember(run, doc.member, now);
}

// --- board, messages, notices -------------------------------------------------------------

export function mergeBoardItem(run: Run, v: unknown): void {
  if (!isPlainObject(v)) return;
  const id = str(v.id);
  if (!id) return;
  const item: BoardItem = { ...v, id, deps: texts(v.deps), version: num(v.version) ?? 0 };
  const stored = run.board[id];
  if (stored && (stored.version > item.version || (stored.version === item.version && stored.status === item.status && stored.owner === item.owner))) return;
  run.board = withEntry(run.board, id, item);
}

const MESSAGE_KINDS = new Set<MessageKind>(["text", "question", "answer", "steer", "system"]);

export function toSwarmMessage(v: unknown, runId: string): SwarmMessage | null {
  if (!isPlainObject(v)) return null;
  const id = num(typeof v.id === "string" && /^-?\d+$/.test(v.id) ? Number(v.id) : v.id);
  if (id === null) return null;
  const kind = str(v.kind);
  return {
    id,
    run_id: str(v.run_id) ?? runId,
    from_id: str(v.from_id) ?? "",
    to_id: str(v.to_id) ?? "",
    kind: kind && MESSAGE_KINDS.has(kind as MessageKind) ? (kind as MessageKind) : "text",
    body: typeof v.body === "string" ? v.body : "",
    ref: v.ref ?? null,
    created_at: toSec(v.created_at),
    read_at: toSec(v.read_at),
    reply_to: num(v.reply_to),
    options: texts(v.options),
    meta: isPlainObject(v.meta) ? v.meta : {},
  };
}

const closesQuestion = (m: SwarmMessage) => m.kind === "answer" || (m.kind === "system" && m.meta.expired === true);
const sameContent = (a: SwarmMessage, b: SwarmMessage) => a.from_id === b.from_id && a.to_id === b.to_id && a.kind === b.kind && a.body === b.body;

/** Merges messages by id: a stored one is replaced only when it gains `read_at`. */
export function mergeMessages(current: SwarmMessage[], incoming: SwarmMessage[], now: number): SwarmMessage[] {
  const byId = new Map(current.map((m) => [m.id, m]));
  for (const m of incoming) {
    const stored = byId.get(m.id);
    if (!stored || (stored.read_at === null && m.read_at !== null)) byId.set(m.id, m);
  }
  // An answer (or an expired system message) closes the question it replies to.
  for (const m of [...byId.values()]) {
    if (!closesQuestion(m) || m.reply_to === null) continue;
    const q = byId.get(m.reply_to);
    if (q && q.read_at === null) byId.set(q.id, { ...q, read_at: m.created_at ?? now / 1000 });
  }
  const real = [...byId.values()].filter((m) => m.id >= 0);
  const echoes = [...byId.values()].filter((m) => m.id < 0 && !real.some((r) => sameContent(r, m)));
  return [...real.sort((a, b) => a.id - b.id), ...echoes.sort((a, b) => b.id - a.id)];
}

/** Notices the user never needs to see: empty ones and the auto-approval echoes. */
const quietNotice = (text: string) => text.trim() === "" || /: allowed by Auto\.$/.test(text);

export function toNotice(v: unknown, now: number): Notice | null {
  if (!isPlainObject(v)) return null;
  const text = typeof v.text === "string" ? v.text : "";
  if (quietNotice(text)) return null;
  return { level: v.level === "warn" ? "warn" : "info", text, at: toMs(v.at) ?? now, runId: str(pick(v, "run_id", "runId")) };
}

/** Adds notices, dropping repeats of the same text within 5 s; keeps the newest 20 in time order. */
export function addNotices(list: Notice[], incoming: Notice[]): Notice[] {
  const out = [...list];
  for (const n of incoming) {
    if (out.some((o) => o.text === n.text && Math.abs(o.at - n.at) < NOTICE_DEDUP_MS)) continue;
    out.push(n);
  }
  return out.sort((a, b) => a.at - b.at).slice(-MAX_NOTICES);
}

// --- approvals ----------------------------------------------------------------------------

/** "Helper “Name” on Laptop: do this" loses everything up to and with the colon. */
const HELPER_PREFIX = /^Helper(?:\s+“[^”]*”)?(?:\s+on\s+[^:]+)?:\s*/;
export const stripHelperPrefix = (text: string): string => text.replace(HELPER_PREFIX, "");

export function toHelperApproval(v: unknown, runId: string, now: number): HelperApproval | null {
  if (!isPlainObject(v)) return null;
  const requestId = str(v.request_id);
  const swarm = isPlainObject(v.swarm) ? v.swarm : {};
  const memberId = str(pick(v, "member_id")) ?? str(pick(swarm, "member_id"));
  const swarmRunId = str(pick(v, "swarm_run_id")) ?? str(pick(swarm, "run_id", "swarm_run_id")) ?? runId;
  if (!requestId || !memberId || !swarmRunId) return null;
  const path = (Array.isArray(v.path) ? v.path : Array.isArray(swarm.path) ? swarm.path : [])
    .filter(isPlainObject)
    .map((p) => ({ member_id: str(p.member_id) ?? "", goal: str(p.goal) ?? "", node: str(p.node) }));
  const what = v.what;
  const approval: HelperApproval = {
    request_id: requestId,
    command: typeof v.command === "string" ? v.command : "",
    description: typeof v.description === "string" ? stripHelperPrefix(v.description) : "",
    member_id: memberId,
    goal: str(pick(v, "goal")) ?? str(swarm.goal) ?? "",
    node: str(pick(v, "node")) ?? str(swarm.node),
    swarm_run_id: swarmRunId,
    runId: swarmRunId,
    path,
    depth: num(pick(v, "depth")) ?? num(swarm.depth) ?? path.length,
    chat_run_id: str(pick(v, "chat_run_id", "run_id")),
    generation: num(pick(v, "generation", "execution_generation")),
    sensitive: typeof v.sensitive === "boolean" ? v.sensitive : null,
    hold: v.hold === true,
    what: typeof what === "string" || isPlainObject(what) ? what : null,
    timer_ends_at: toMs(v.timer_ends_at),
    choices: texts(v.choices),
    at: toMs(v.at) ?? now,
    stale: v.stale === true,
  };
  const patternKey = str(v.pattern_key);
  if (patternKey) approval.pattern_key = patternKey;
  return approval;
}

/** Keeps the newest 50 outcomes by time. */
export function addResolved(resolved: Record<string, Resolved>, requestId: string, entry: Resolved): Record<string, Resolved> {
  const all = withEntry(resolved, requestId, entry);
  const entries = Object.entries(all);
  if (entries.length <= MAX_RESOLVED) return all;
  return freeTable(Object.fromEntries(entries.sort((a, b) => a[1].at - b[1].at).slice(-MAX_RESOLVED)));
}

/** The approvals a snapshot lists replace the run's; the ones it leaves out were answered elsewhere. */
export function replaceApprovals(run: Run, listed: HelperApproval[], stale: boolean, now: number): void {
  const kept: HelperApproval[] = [];
  const seen = new Set<string>();
  for (const a of listed) {
    const outcome = run.resolved[a.request_id];
    // Answered here: a late read must not bring it back.
    if ((outcome && outcome.state !== "elsewhere") || seen.has(a.request_id)) continue;
    seen.add(a.request_id);
    const before = run.approvals.find((b) => b.request_id === a.request_id);
    kept.push(before ? { ...before, ...a, at: before.at } : a);
  }
  for (const b of run.approvals) {
    if (seen.has(b.request_id)) continue;
    if (stale || now - b.at < LIVE_GRACE_MS) kept.push(b);
    else run.resolved = addResolved(run.resolved, b.request_id, { state: "elsewhere", choice: null, via: null, at: now });
  }
  run.approvals = kept;
}

// --- screens and snapshots ----------------------------------------------------------------

export function applyScreen(screens: Record<string, Screen>, v: unknown): Record<string, Screen> {
  if (!isPlainObject(v)) return screens;
  const node = str(pick(v, "node", "node_id"));
  if (!node) return screens;
  const holder = str(v.holder);
  if (!holder) {
    const rest = freeTable(screens);
    delete rest[node];
    return rest;
  }
  return withEntry(screens, node, { node, holder, holder_goal: str(v.holder_goal) ?? "", since: toSec(v.since) });
}

const listed = (v: unknown): unknown[] => (Array.isArray(v) ? v : isPlainObject(v) ? Object.values(v) : []);

/** The run id of a snapshot's run record. */
export const snapshotRunId = (snapshot: SwarmSnapshot): string | null =>
  isPlainObject(snapshot.run) ? str(pick(snapshot.run, "id", "run_id", "swarm_run_id")) : null;

/** Folds one run snapshot into the state; a snapshot without a run id leaves it as it was. */
export function applySwarmRun(state: SwarmState, snapshot: SwarmSnapshot, now: number): SwarmState {
  const id = snapshotRunId(snapshot);
  if (!id) return state;
  const before = state.runs[id];
  const run: Run = before ? { ...before } : newRun(id);
  mergeRunFields(run, snapshot.run as Doc, now);
  for (const m of listed(snapshot.members)) if (isPlainObject(m)) mergeMember(run, m, now, true);
  for (const item of listed(snapshot.board)) mergeBoardItem(run, item);
  const messages = listed(snapshot.messages)
    .map((m) => toSwarmMessage(m, id))
    .filter((m): m is SwarmMessage => m !== null);
  if (messages.length) run.messages = mergeMessages(run.messages, messages, now);
  const notices = listed(snapshot.notices)
    .map((n) => toNotice(n, now))
    .filter((n): n is Notice => n !== null);
  if (notices.length) run.notices = addNotices(run.notices, notices);
  if (snapshot.approvals !== undefined) {
    const approvals = listed(snapshot.approvals)
      .map((a) => toHelperApproval(a, id, now))
      .filter((a): a is HelperApproval => a !== null);
    replaceApprovals(run, approvals, snapshot.stale === true, now);
  }
  run.membersCount = Math.max(run.membersCount, Object.keys(run.members).length);
  run.loaded = true;
  let screens = state.screens;
  for (const s of listed(snapshot.screens)) screens = applyScreen(screens, s);
  return { ...state, runs: withEntry(state.runs, id, run), screens };
}

/** Folds a chat's snapshots, in order, into the state. */
export function foldSnapshots(state: SwarmState, snapshots: readonly SwarmSnapshot[], now: number): SwarmState {
  return snapshots.reduce((s, snap) => applySwarmRun(s, snap, now), state);
}
