// The tree of a chat's helpers: the chat's own agent at the root, each run's helpers under the
// helper that started them, finished runs of a long chat folded under "earlier", and what each
// node needs from the user. Pure, so the views and the keyboard share one reading of it.

import { freeTable } from "../../core/guards";
import { isTerminal, type Member, type Run, type RunStatus, type SwarmState } from "../../core/schemas/swarm";
import { memberKey, ROOT_KEY } from "../../conversation";
import { isOpenQuestion } from "./helpers";
import { memberTitle, resultSummary, stepActivity, type StepActivity } from "./labels";

export const EARLIER_KEY = "earlier";
/** More runs than this in one chat fold the older finished ones. */
const RUNS_SHOWN = 4;

export interface AttentionItem {
  kind: "approval" | "question";
  runId: string;
  requestId?: string;
  messageId?: number;
  at: number;
  /** The tree key of the asking helper, or the root. */
  key: string;
}

export type NodeStatus = RunStatus;

export interface TreeNode {
  key: string;
  runId: string | null;
  memberId: string | null;
  kind: "root" | "earlier" | Member["kind"];
  parentKey: string | null;
  depth: number;
  name: string;
  goal: string;
  status: NodeStatus;
  activity: string;
  /** What its current step does, while it works. */
  act: StepActivity | null;
  step: string | null;
  waitingOn: Member["waitingOn"];
  node: string | null;
  tier: string | null;
  sessionId: string | null;
  needs: AttentionItem[];
  needsBelow: number;
  children: string[];
  order: number;
  startedAt: number | null;
  finishedAt: number | null;
}

export interface SwarmTree {
  root: TreeNode;
  nodes: Record<string, TreeNode>;
  /** Helpers in the tree. */
  size: number;
  /** Helpers still at work. */
  active: number;
}

/** What the chat's own agent is doing, for the root. */
export interface RootInfo {
  name: string;
  status: NodeStatus;
  activity: string;
}

function createdOf(run: Run): number {
  if (run.createdAt !== null) return run.createdAt;
  // A loop, not a spread: a run may hold more members than a call takes arguments.
  let first = Infinity;
  for (const m of Object.values(run.members)) first = Math.min(first, m.startedAt ?? Infinity);
  return first;
}
const byCreation = (a: Run, b: Run) => createdOf(a) - createdOf(b) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
const byOrder = (a: Member, b: Member) => a.order - b.order || (a.startedAt ?? 0) - (b.startedAt ?? 0) || (a.id < b.id ? -1 : 1);

/** What waits on the user: helpers' approvals and open questions, oldest first, keyed to their asker. */
export function swarmAttentionItems(state: SwarmState): AttentionItem[] {
  const items: AttentionItem[] = [];
  for (const run of Object.values(state.runs)) {
    const keyOf = (memberId: string) => (run.members[memberId] && run.members[memberId].kind !== "root" ? memberKey(run.id, memberId) : ROOT_KEY);
    for (const a of run.approvals) items.push({ kind: "approval", runId: run.id, requestId: a.request_id, at: a.at, key: keyOf(a.member_id) });
    for (const m of run.messages) if (isOpenQuestion(m)) items.push({ kind: "question", runId: run.id, messageId: m.id, at: (m.created_at ?? 0) * 1000, key: keyOf(m.from_id) });
  }
  return items.sort((a, b) => a.at - b.at);
}

/**
 * How a run ended, for a chat that still says it is working with helpers: a run that stopped, was
 * cut short or failed says so; one whose helpers all failed, or all finished, too. Null while on.
 */
export function settledRunStatus(run: Run | undefined): RunStatus | null {
  if (!run) return null;
  if (run.status === "stopped" || run.status === "interrupted" || run.status === "failed") return run.status;
  const members = Object.values(run.members).filter((m) => m.kind !== "root");
  if (members.length > 0 && members.every((m) => m.status === "failed")) return "failed";
  if (members.length > 0 && members.every((m) => m.status === "done")) return "done";
  return run.status === "done" ? "done" : null;
}

/** The runs folded under "earlier": finished before the fourth newest began, never all of them. */
export function foldedRuns(runs: readonly Run[]): Set<string> {
  const sorted = [...runs].sort(byCreation);
  if (sorted.length <= RUNS_SHOWN) return new Set();
  const cutoff = createdOf(sorted[sorted.length - RUNS_SHOWN] as Run);
  const folded = sorted.filter((r) => isTerminal(r.status) && r.finishedAt !== null && r.finishedAt < cutoff);
  if (folded.length === sorted.length) folded.pop();
  return new Set(folded.map((r) => r.id));
}

/**
 * The key of each member's parent node: its parent helper in the run, else the run's top (also
 * when its chain of parents comes back on itself). Each chain is walked once for all its members.
 */
function parentKeys(run: Run, members: readonly Member[], top: string): Map<string, string> {
  const endsWell = new Map<string, boolean>();
  for (const m of members) {
    const path: string[] = [];
    const onPath = new Set<string>();
    let id: string | null = m.id;
    let ok = true;
    while (id !== null) {
      const known = endsWell.get(id);
      if (known !== undefined) {
        ok = known;
        break;
      }
      if (onPath.has(id)) {
        ok = false;
        break;
      }
      onPath.add(id);
      path.push(id);
      const parentId: string | null = run.members[id]?.parentId ?? null;
      const parent: Member | undefined = parentId ? run.members[parentId] : undefined;
      id = parent && parent.kind !== "root" ? (parentId as string) : null;
    }
    for (const p of path) endsWell.set(p, ok);
  }
  const keys = new Map<string, string>();
  for (const m of members) {
    const direct = m.parentId ? run.members[m.parentId] : undefined;
    keys.set(m.id, endsWell.get(m.id) && direct && direct.kind !== "root" ? memberKey(run.id, direct.id) : top);
  }
  return keys;
}

function stepText(m: Member): string | null {
  const last = m.steps[m.steps.length - 1];
  if (!last) return null;
  return last.preview ?? last.name.replace(/[_.-]+/g, " ");
}

const lastStep = (m: Member) => m.steps[m.steps.length - 1] ?? null;

function firstLine(text: string | null): string {
  return (text ?? "").split(/\r?\n/).find((l) => l.trim())?.trim() ?? "";
}

function resultLine(result: unknown): string {
  if (result && typeof result === "object" && !Array.isArray(result) && !("status" in result)) {
    const r = result as Record<string, unknown>;
    for (const k of ["summary", "preview", "result", "error"]) if (typeof r[k] === "string" && r[k]) return firstLine(r[k] as string);
  }
  return resultSummary(result);
}

const WAITS_ON_USER = new Set(["approval", "answer", "question"]);

function memberNode(run: Run, m: Member, parentKey: string, needs: AttentionItem[]): TreeNode {
  // A member of a finished run that still looks active was cut off with it.
  const status: RunStatus = isTerminal(run.status) && !isTerminal(m.status) ? (run.status === "interrupted" ? "interrupted" : "stopped") : m.status;
  const active = !isTerminal(status);
  const own = active ? needs : [];
  const step = active ? stepText(m) : null;
  const waiting = active && (own.length > 0 || (m.waitingOn !== null && WAITS_ON_USER.has(m.waitingOn.kind)));
  return {
    key: memberKey(run.id, m.id),
    runId: run.id,
    memberId: m.id,
    kind: m.kind,
    parentKey,
    depth: 0,
    name: memberTitle(m.goal, m.id) || m.id,
    goal: m.goal,
    status: waiting ? "waiting" : status,
    activity: active ? (step ?? "") : firstLine(m.summary) || resultLine(m.result),
    act: active && lastStep(m) ? stepActivity(lastStep(m)!) : null,
    step,
    waitingOn: m.waitingOn,
    node: m.node,
    tier: m.tier,
    sessionId: m.sessionId,
    needs: own,
    needsBelow: 0,
    children: [],
    order: m.order,
    startedAt: m.startedAt,
    finishedAt: m.finishedAt,
  };
}

function sameNode(a: TreeNode, b: TreeNode): boolean {
  for (const k of Object.keys(a) as (keyof TreeNode)[]) {
    const x = a[k];
    const y = b[k];
    if (Array.isArray(x) && Array.isArray(y)) {
      if (x.length !== y.length || x.some((v, i) => v !== y[i])) return false;
    } else if (x !== y) return false;
  }
  return true;
}

/** The tree of the chat's helpers; nodes equal to the previous tree's are kept as they were. */
export function buildSwarmRows(state: SwarmState, root: RootInfo, previous?: SwarmTree | null): SwarmTree {
  const items = swarmAttentionItems(state);
  const runs = Object.values(state.runs).sort(byCreation);
  const folded = foldedRuns(runs);
  const nodes: Record<string, TreeNode> = freeTable();
  const rootNeeds = items.filter((i) => i.key === ROOT_KEY);
  const rootNode: TreeNode = {
    key: ROOT_KEY,
    runId: null,
    memberId: null,
    kind: "root",
    parentKey: null,
    depth: 0,
    name: root.name,
    goal: "",
    status: rootNeeds.length > 0 && isTerminal(root.status) ? "waiting" : root.status,
    activity: root.activity,
    act: null,
    step: null,
    waitingOn: null,
    node: null,
    tier: null,
    sessionId: null,
    needs: rootNeeds,
    needsBelow: 0,
    children: [],
    order: 0,
    startedAt: null,
    finishedAt: null,
  };
  nodes[ROOT_KEY] = rootNode;
  if (folded.size > 0) {
    nodes[EARLIER_KEY] = { ...rootNode, key: EARLIER_KEY, kind: "earlier", parentKey: ROOT_KEY, name: "", status: "done", activity: "", needs: [], children: [], order: -1 };
    rootNode.children.push(EARLIER_KEY);
  }
  let size = 0;
  let active = 0;
  const needsOf = new Map<string, AttentionItem[]>();
  for (const i of items) {
    const list = needsOf.get(i.key);
    if (list) list.push(i);
    else needsOf.set(i.key, [i]);
  }
  for (const run of runs) {
    const top = folded.has(run.id) ? EARLIER_KEY : ROOT_KEY;
    const members = Object.values(run.members)
      .filter((m) => m.kind !== "root")
      .sort(byOrder);
    const parents = parentKeys(run, members, top);
    for (const m of members) {
      const key = memberKey(run.id, m.id);
      const node = memberNode(run, m, parents.get(m.id) ?? top, needsOf.get(key) ?? []);
      nodes[key] = node;
      size++;
      if (!isTerminal(node.status)) active++;
    }
    for (const m of members) {
      const node = nodes[memberKey(run.id, m.id)] as TreeNode;
      (nodes[node.parentKey ?? ROOT_KEY] as TreeNode).children.push(node.key);
    }
  }
  // Depths from the root down, then the needs below each node from the leaves up; in loops, as a
  // chain of helpers may be longer than the stack is deep.
  const order: TreeNode[] = [rootNode];
  for (let i = 0; i < order.length; i++) {
    const node = order[i] as TreeNode;
    for (const k of node.children) {
      const child = nodes[k] as TreeNode;
      child.depth = node.depth + 1;
      order.push(child);
    }
  }
  for (let i = order.length - 1; i >= 0; i--) {
    const node = order[i] as TreeNode;
    node.needsBelow = node.children.reduce((n, k) => n + (nodes[k] as TreeNode).needs.length + (nodes[k] as TreeNode).needsBelow, 0);
  }
  if (previous) for (const [key, node] of Object.entries(nodes)) if (previous.nodes[key] && sameNode(previous.nodes[key], node)) nodes[key] = previous.nodes[key];
  return { root: nodes[ROOT_KEY] as TreeNode, nodes, size, active };
}

// --- the keyboard ------------------------------------------------------------------------------

export interface VisibleRow {
  key: string;
  parentKey: string | null;
  hasChildren: boolean;
  open: boolean;
}

export type TreeMove = { focus: string } | { open: string } | { close: string } | { activate: string } | { leave: true } | null;

/** The rows shown, depth first, under the open nodes. */
export function visibleRows(tree: SwarmTree, open: ReadonlySet<string>, from: string = ROOT_KEY): VisibleRow[] {
  const out: VisibleRow[] = [];
  // Depth first with a stack of its own: a chain of helpers may be deeper than the call stack.
  const stack = [from];
  while (stack.length > 0) {
    const key = stack.pop() as string;
    const n = tree.nodes[key];
    if (!n) continue;
    const isOpen = open.has(key);
    out.push({ key, parentKey: n.parentKey, hasChildren: n.children.length > 0, open: isOpen });
    if (isOpen) for (let i = n.children.length - 1; i >= 0; i--) stack.push(n.children[i] as string);
  }
  return out;
}

/** What a key does on the focused row of the tree (Left and Right swap in right-to-left pages). */
export function swarmTreeKeyNav(rows: readonly VisibleRow[], current: string, key: string, rtl = false): TreeMove {
  const i = rows.findIndex((r) => r.key === current);
  if (i < 0) return rows[0] ? { focus: rows[0].key } : null;
  const row = rows[i] as VisibleRow;
  const k = rtl && key === "ArrowLeft" ? "ArrowRight" : rtl && key === "ArrowRight" ? "ArrowLeft" : key;
  switch (k) {
    case "ArrowDown":
      return i + 1 < rows.length ? { focus: (rows[i + 1] as VisibleRow).key } : null;
    case "ArrowUp":
      return i > 0 ? { focus: (rows[i - 1] as VisibleRow).key } : { leave: true };
    case "Home":
      return { focus: (rows[0] as VisibleRow).key };
    case "End":
      return { focus: (rows[rows.length - 1] as VisibleRow).key };
    case "Enter":
    case " ":
      return { activate: row.key };
    case "ArrowRight":
      if (!row.hasChildren) return null;
      return row.open ? (i + 1 < rows.length ? { focus: (rows[i + 1] as VisibleRow).key } : null) : { open: row.key };
    case "ArrowLeft":
      if (row.hasChildren && row.open) return { close: row.key };
      return row.parentKey && rows.some((r) => r.key === row.parentKey) ? { focus: row.parentKey } : null;
    default:
      return null;
  }
}

