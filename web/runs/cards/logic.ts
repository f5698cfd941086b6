// The pure rules of agent cards: values, which actions may run and in what order, choice layout,
// conflict results and the commit graph's lanes. The components only draw what these decide.

import { charLength, isPlainObject } from "../../core/schemas/text";
import { freeTable } from "../../core/guards";
import { cardActions, cardMissingFields, walkCardNodes, type CardAction, type CardSpec, type FieldProblem } from "../../core/schemas/cards";

type Obj = Record<string, unknown>;
export type CardValues = Record<string, unknown>;

export const objects = (v: unknown): Obj[] => (Array.isArray(v) ? v.filter(isPlainObject) : []);
export const textOf = (v: unknown): string => (typeof v === "string" ? v : typeof v === "number" && Number.isFinite(v) ? String(v) : "");

/** The user's edits over the card's values; a value that is an object (a conflict's hunks) is merged one level deep. */
export function mergeCardValues(base: CardValues, edits: CardValues): CardValues {
  const out: CardValues = freeTable(base);
  for (const [key, value] of Object.entries(edits)) {
    const was = out[key];
    out[key] = isPlainObject(was) && isPlainObject(value) ? freeTable(was, value) : value;
  }
  return out;
}

const chosen = (v: unknown) =>
  v !== undefined && v !== null && v !== false && !(typeof v === "string" && v.trim() === "") && !(Array.isArray(v) && v.length === 0) && !(isPlainObject(v) && Object.keys(v).length === 0);

/** How many of the card's inputs hold a choice, of how many. */
export function answeredCount(spec: CardSpec, values: CardValues): { answered: number; total: number } {
  let answered = 0;
  let total = 0;
  const count = (id: unknown) => {
    if (typeof id !== "string") return;
    total++;
    if (chosen(values[id])) answered++;
  };
  walkCardNodes(spec.body, (node) => {
    if (node.type === "form") for (const f of objects(node.fields)) count(f.id);
    else if (["choice", "compare", "checklist", "calendar_slots", "diff"].includes(node.type)) count(node.id);
  });
  return { answered, total };
}

// ---- actions ------------------------------------------------------------------------------

/** One set of action styles for both names the agent may use ("secondary" is the card format's "other"). */
export type ActionStyle = "primary" | "destructive" | "other";
export const actionStyle = (a: Pick<CardAction, "style">): ActionStyle => (a.style === "primary" ? "primary" : a.style === "destructive" ? "destructive" : "other");

/** Ids of actions that a body node offers itself (rows, choices, compares, slots, buttons). */
export function bodyActionIds(spec: CardSpec): Set<string> {
  const ids = new Set<string>();
  walkCardNodes(spec.body, (node) => {
    if (typeof node.action === "string") ids.add(node.action);
    if (node.type === "buttons") for (const a of objects(node.actions)) if (typeof a.id === "string") ids.add(a.id);
  });
  return ids;
}

const STYLE_ORDER: Record<ActionStyle, number> = { destructive: 0, other: 1, primary: 2 };

/** The card's own actions that no body node offers: destructive first, then the others, then primary. */
export function footerActions(spec: CardSpec): CardAction[] {
  const inBody = bodyActionIds(spec);
  return objects(spec.actions)
    .map((a) => a as unknown as CardAction)
    .filter((a) => typeof a.id === "string" && !inBody.has(a.id))
    .map((a, i) => ({ a, i }))
    .sort((x, y) => STYLE_ORDER[actionStyle(x.a)] - STYLE_ORDER[actionStyle(y.a)] || x.i - y.i)
    .map(({ a }) => a);
}

export type ActBlock = "unknown" | "disabled" | "busy" | "waiting" | "done" | "unsent" | "stale";

/** Why pressing an action does nothing now, or null when it may go. */
export function actBlock(o: {
  spec: CardSpec;
  actionId: string;
  cardId: string;
  version: number;
  busy: boolean;
  pendingVersion: number | undefined;
  stale: boolean;
}): ActBlock | null {
  const action = cardActions(o.spec).find((a) => a.id === o.actionId);
  if (!action) return "unknown";
  if (action.disabled === true) return "disabled";
  if (o.busy) return "busy";
  if (o.pendingVersion === o.version) return "waiting";
  if (o.spec.done === true) return "done";
  if (o.cardId.startsWith("pending:")) return "unsent";
  if (o.stale) return "stale";
  return null;
}

/** The field problems that stop a primary or hold action (others go as they are). */
export function sendProblems(spec: CardSpec, action: CardAction, values: CardValues): Record<string, FieldProblem> {
  if (actionStyle(action) !== "primary" && action.hold !== true) return freeTable();
  return cardMissingFields(spec, values);
}

export function findAction(spec: CardSpec, id: string): CardAction | undefined {
  return cardActions(spec).find((a) => a.id === id);
}

// ---- nodes --------------------------------------------------------------------------------

const SEGMENT_MAX_OPTIONS = 3;
const SEGMENT_MAX_LABEL = 18;

/** A single choice of a few short options without details is a segmented control; anything else is rows. */
export function choiceLayout(node: Obj): "segmented" | "rows" {
  if (node.multi === true) return "rows";
  const options = objects(node.options);
  const short = options.every((o) => charLength(textOf(o.label)) <= SEGMENT_MAX_LABEL && (o.detail === undefined || o.detail === null || o.detail === ""));
  return options.length <= SEGMENT_MAX_OPTIONS && short ? "segmented" : "rows";
}

/** A stat's trend from its delta text: a leading plus is up, a leading minus (any dash) down. */
export function trendOf(delta: string): "up" | "down" | "flat" {
  const t = delta.trim();
  if (t.startsWith("+")) return "up";
  if (/^[-−–]/.test(t)) return "down";
  return "flat";
}

/** The first letters of the first two words. */
export function initials(name: string): string {
  return name
    .trim()
    .split(/\s+/)
    .slice(0, 2)
    .map((w) => [...w][0] ?? "")
    .join("")
    .toUpperCase();
}

/** A link's host without a leading "www" label. */
export function hostOf(url: string): string {
  try {
    return new URL(url).hostname.replace(/^www\./i, "");
  } catch {
    return "";
  }
}

/** A media position as m:ss. */
export function clock(seconds: number): string {
  const s = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

// ---- conflict hunks -----------------------------------------------------------------------

export type ConflictPick = "ours" | "theirs" | "both" | { choice: "edit"; lines: string[] };
export type LineOrigin = "ours" | "theirs" | "edit";

const strings = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);

function asPick(v: unknown): ConflictPick | null {
  if (v === "ours" || v === "theirs" || v === "both") return v;
  if (isPlainObject(v) && v.choice === "edit") return { choice: "edit", lines: strings(v.lines) };
  return null;
}

/** The hunk's choice: the user's, else the card's, else none yet. */
export function conflictChoice(hunk: Obj, chosenValue: unknown): ConflictPick | null {
  return asPick(chosenValue) ?? (hunk.choice === "edit" ? { choice: "edit", lines: strings(hunk.lines) } : asPick(hunk.choice));
}

/** The lines a choice keeps, each with where it came from. */
export function conflictLines(hunk: Obj, pick: ConflictPick | null): { text: string; origin: LineOrigin }[] {
  if (pick === null) return [];
  const ours = strings(hunk.ours).map((text) => ({ text, origin: "ours" as const }));
  const theirs = strings(hunk.theirs).map((text) => ({ text, origin: "theirs" as const }));
  if (pick === "ours") return ours;
  if (pick === "theirs") return theirs;
  if (pick === "both") return [...ours, ...theirs];
  return pick.lines.map((text) => ({ text, origin: "edit" as const }));
}

// ---- commit graph -------------------------------------------------------------------------

export interface GraphCommit {
  id: string;
  col: number;
  lane: number;
  message: string;
  pending: boolean;
}
export interface GraphEdge {
  from: string;
  to: string;
  fromCol: number;
  toCol: number;
  fromLane: number;
  toLane: number;
  /** Where an edge between lanes turns: at its start for a first parent, at its end for a later one. */
  bend: "start" | "end" | null;
}

/** Commits in the given order take columns 0, 1, 2…, each on its branch's lane; every parent link is an edge. */
export function commitGraphLanes(node: Obj): { commits: GraphCommit[]; edges: GraphEdge[]; lanes: number } {
  const lanes = Math.max(1, objects(node.branches).length);
  const commits: GraphCommit[] = [];
  const byId = new Map<string, GraphCommit>();
  const edges: GraphEdge[] = [];
  for (const c of objects(node.commits)) {
    const id = c.id;
    if (typeof id !== "string" || byId.has(id)) continue;
    const lane = typeof c.branch === "number" && c.branch >= 0 && c.branch < lanes ? Math.floor(c.branch) : 0;
    const commit = { id, col: commits.length, lane, message: textOf(c.message), pending: c.pending === true };
    strings(c.parents).forEach((p, i) => {
      const parent = byId.get(p);
      if (!parent) return;
      const bend = parent.lane === lane ? null : i === 0 ? "start" : "end";
      edges.push({ from: p, to: id, fromCol: parent.col, toCol: commit.col, fromLane: parent.lane, toLane: lane, bend });
    });
    commits.push(commit);
    byId.set(id, commit);
  }
  return { commits, edges, lanes };
}

/** An edge as an SVG path between cell centres; a bend takes one column's width. */
export function edgePath(e: GraphEdge, x: (col: number) => number, y: (lane: number) => number): string {
  const x1 = x(e.fromCol);
  const x2 = x(e.toCol);
  const y1 = y(e.fromLane);
  const y2 = y(e.toLane);
  if (e.bend === null) return `M${x1} ${y1}L${x2} ${y2}`;
  const step = Math.min(x2 - x1, x(1) - x(0));
  if (e.bend === "start") {
    const k = x1 + step;
    return `M${x1} ${y1}C${x1 + step / 2} ${y1} ${k - step / 2} ${y2} ${k} ${y2}L${x2} ${y2}`;
  }
  const k = x2 - step;
  return `M${x1} ${y1}L${k} ${y1}C${k + step / 2} ${y1} ${x2 - step / 2} ${y2} ${x2} ${y2}`;
}
