// What a calendar, to-do, automation or agent tool call of the agent says, read into the records
// the cards show. A tool's result is data from outside: nothing here trusts its shape.

import { isPlainObject, nonEmpty, readJson } from "../../core/guards";

type Obj = Record<string, unknown>;

/** A tool call as the chat's rows hold it (only what the cards read). */
export interface TimeCall {
  id: string;
  name: string;
  args: Record<string, unknown> | null;
  status: string;
  result?: { json?: unknown; text?: string } | undefined;
  startedAt: number | null;
  endedAt: number | null;
}

const PREFIX = /^mcp_[A-Za-z0-9]+_/;
const TIME_NAME = /^(calendar|todo|automation|agent)_[a-z_]+$/;

/** The tool's own name, without the "mcp_<server>_" a connected server puts before it. */
export const baseToolName = (name: string): string => name.replace(PREFIX, "");

/** Whether a tool's calls show as time cards ("todo_list" is the agent's own plan, never a card). */
export function isTimeTool(name: string): boolean {
  const base = baseToolName(name);
  return base !== "todo_list" && TIME_NAME.test(base);
}

const WRAPPED = /^\s*<untrusted_tool_result(?:\s[^>]*)?>([\s\S]*)<\/untrusted_tool_result>\s*$/;

/**
 * A result the service wrapped as untrusted, unwrapped: its JSON (from the first bracket on)
 * when that parses, else the text after the warning line. Anything else comes back unchanged.
 */
export function untrustedResultText(text: string): string {
  const m = WRAPPED.exec(text);
  // Two elements side by side are not one wrapped result.
  if (!m || /<\/?untrusted_tool_result\b/.test(m[1]!)) return text;
  const body = m[1]!;
  const bracket = body.search(/[{[]/);
  if (bracket >= 0) {
    const json = body.slice(bracket).trim();
    if (readJson(json)) return json;
  }
  const lines = body.split("\n");
  const warning = lines.findIndex((line) => /only the user/i.test(line));
  return (warning >= 0 ? lines.slice(warning + 1).join("\n") : body).trim();
}

/** The result as a value: its JSON, else its text read as JSON; undefined when neither. */
export function resultValue(call: Pick<TimeCall, "result">): unknown {
  const r = call.result;
  if (!r) return undefined;
  if (r.json !== undefined) return r.json;
  const text = typeof r.text === "string" ? r.text.trim() : "";
  return text ? readJson(untrustedResultText(text))?.value : undefined;
}

/** An argument under its name or its camelCase form. */
export function argOf(args: Obj | null | undefined, name: string): unknown {
  if (!args) return undefined;
  if (args[name] !== undefined) return args[name];
  return args[name.replace(/_([a-z])/g, (_m, c: string) => c.toUpperCase())];
}

const str = (v: unknown): string | null => (typeof v === "string" ? v : null);
const obj = (v: unknown): Obj | null => (isPlainObject(v) ? v : null);

/** The card the service chose for a result, when it says. */
export interface CardHint {
  kind: string | null;
  id: string | null;
  ids: string[];
  changeId: string | null;
  deleted: boolean;
}

export function cardHint(value: unknown): CardHint {
  const o = obj(value);
  const c = obj(o?.card) ?? {};
  const ids = Array.isArray(c.ids) ? c.ids.filter(nonEmpty) : [];
  return {
    kind: nonEmpty(c.kind) ? c.kind : null,
    id: nonEmpty(c.id) ? c.id : null,
    ids,
    changeId: [c.changeId, c.change_id, o?.changeId, o?.change_id].find(nonEmpty) ?? null,
    deleted: c.deleted === true || o?.deleted === true,
  };
}

/** How many more items exist than the result returned (a whole number above 0), else 0. */
export function moreOf(value: unknown): number {
  const more = obj(value)?.more;
  return typeof more === "number" && Number.isInteger(more) && more > 0 ? more : 0;
}

// ---- records ------------------------------------------------------------------------------

export interface CardAttendee {
  email: string;
  name: string | null;
  response: string | null;
  self: boolean;
}

export interface CardEvent {
  id: string;
  title: string;
  start: string;
  end: string;
  allDay: boolean;
  calendarId: string | null;
  location: string | null;
  attendees: CardAttendee[];
  status: "confirmed" | "tentative" | "cancelled";
  provider: string;
  htmlLink: string | null;
  conferenceUrl: string | null;
  source: string;
  syncState: string;
  editable: boolean;
  updatedAt: string;
}

function attendeesOf(o: Obj): CardAttendee[] {
  const out: CardAttendee[] = [];
  if (Array.isArray(o.attendees)) {
    for (const a of o.attendees) {
      const r = obj(a);
      if (r && nonEmpty(r.email)) out.push({ email: r.email, name: str(r.name), response: str(r.response) ?? str(r.responseStatus), self: r.self === true });
    }
  } else if (Array.isArray(o.guests)) {
    for (const g of o.guests) if (nonEmpty(g)) out.push({ email: g, name: null, response: null, self: false });
  }
  return out;
}

/** Of the store's copy and the one a tool result gave, the one changed last (the store's on a tie). */
export function newest<T extends { updatedAt: string }>(held: T | null, given: T | null): T | null {
  if (!held || !given) return held ?? given;
  const at = (r: T) => {
    const ms = Date.parse(r.updatedAt);
    return Number.isFinite(ms) ? ms : -Infinity;
  };
  return at(given) > at(held) ? given : held;
}

export function normaliseEvent(raw: unknown): CardEvent | null {
  const o = obj(raw);
  if (!o || !nonEmpty(o.id) || typeof o.title !== "string" || typeof o.start !== "string" || typeof o.end !== "string") return null;
  const status = o.status === "tentative" || o.status === "cancelled" ? o.status : "confirmed";
  return {
    id: o.id,
    title: o.title,
    start: o.start,
    end: o.end,
    allDay: o.allDay === true,
    calendarId: str(o.calendarId),
    location: str(o.location),
    attendees: attendeesOf(o),
    status,
    provider: str(o.provider) ?? "quarn",
    htmlLink: str(o.htmlLink),
    conferenceUrl: str(o.conferenceUrl) ?? str(o.video),
    source: str(o.source) ?? "agent",
    syncState: str(o.syncState) ?? str(o.sync) ?? "synced",
    editable: o.editable !== false,
    updatedAt: str(o.updatedAt) ?? o.start,
  };
}

const RUN_STATUSES = new Set(["queued", "running", "needs_input", "done", "failed"]);

export interface CardTodo {
  id: string;
  title: string;
  listId: string | null;
  priority: 0 | 1 | 2 | 3;
  dueDate: string | null;
  dueAt: string | null;
  doneAt: string | null;
  assignee: "me" | "quarn";
  agentId: string | null;
  runStatus: string | null;
  runSummary: string | null;
  createdBy: "user" | "agent";
  provider: string;
}

export function normaliseTodo(raw: unknown, nowIso: string): CardTodo | null {
  const o = obj(raw);
  if (!o || !nonEmpty(o.id) || typeof o.title !== "string" || !("listId" in o)) return null;
  const priority = o.priority === 1 || o.priority === 2 || o.priority === 3 ? o.priority : 0;
  const runStatus = [o.runStatus, o.status].find((s): s is string => typeof s === "string" && RUN_STATUSES.has(s)) ?? null;
  const agentId = nonEmpty(o.agentId) ? o.agentId : null;
  return {
    id: o.id,
    title: o.title,
    listId: str(o.listId),
    priority,
    dueDate: str(o.dueDate) ?? str(o.due),
    dueAt: str(o.dueAt),
    doneAt: str(o.doneAt) ?? (o.done === true ? nowIso : null),
    assignee: o.assignee === "quarn" || agentId ? "quarn" : "me",
    agentId,
    runStatus,
    runSummary: str(o.runSummary) ?? str(o.result),
    createdBy: o.createdBy === "user" ? "user" : "agent",
    provider: str(o.provider) ?? "quarn",
  };
}

export interface CardAutomation {
  id: string;
  name: string;
  trigger: Obj;
  action: Obj;
  [key: string]: unknown;
}

export function normaliseAutomation(raw: unknown): CardAutomation | null {
  const o = obj(raw);
  if (!o || !nonEmpty(o.id) || typeof o.name !== "string" || !obj(o.trigger) || !obj(o.action)) return null;
  return o as CardAutomation;
}

/** One record: under its key, or the result itself. */
export function recordIn(value: unknown, key: string): unknown {
  const o = obj(value);
  return o && obj(o[key]) ? o[key] : value;
}

/** A list: the result itself, or under its key. */
export function listIn(value: unknown, key: string): unknown[] {
  if (Array.isArray(value)) return value;
  const inner = obj(value)?.[key];
  return Array.isArray(inner) ? inner : [];
}

export interface Slot {
  start: string;
  end: string;
  reason: string | null;
}

export function slotsIn(value: unknown): Slot[] {
  const out: Slot[] = [];
  for (const s of listIn(value, "slots")) {
    const o = obj(s);
    if (o && typeof o.start === "string" && typeof o.end === "string") out.push({ start: o.start, end: o.end, reason: str(o.reason) });
  }
  return out;
}

export interface PlanBlock {
  start: string;
  end: string | null;
  title: string;
  todoId: string | null;
}

export interface DayPlan {
  date: string | null;
  blocks: PlanBlock[];
  unplaced: unknown[];
}

export function planIn(value: unknown): DayPlan | null {
  const o = obj(obj(value)?.proposal) ?? obj(value);
  if (!o) return null;
  const blocks: PlanBlock[] = [];
  for (const b of Array.isArray(o.blocks) ? o.blocks : []) {
    const r = obj(b);
    if (r && typeof r.start === "string" && typeof r.title === "string") blocks.push({ start: r.start, end: str(r.end), title: r.title, todoId: str(r.todoId) });
  }
  const date = nonEmpty(o.date) ? o.date : blocks[0] ? blocks[0].start.slice(0, 10) : null;
  return { date, blocks, unplaced: Array.isArray(o.unplaced) ? o.unplaced : [] };
}

// ---- which card -----------------------------------------------------------------------------

export type CardKind = "event" | "events" | "findTime" | "todo" | "todos" | "suggestions" | "plan" | "automation" | "automations" | "agent" | "agents";

const BY_NAME: Readonly<Record<string, CardKind>> = {
  calendar_create_event: "event",
  calendar_update_event: "event",
  calendar_delete_event: "event",
  calendar_respond: "event",
  calendar_events: "events",
  calendar_find_time: "findTime",
  todo_add: "todo",
  todo_update: "todo",
  todo_complete: "todo",
  todo_delete: "todo",
  todo_suggest: "suggestions",
  todo_view: "todos",
  todo_plan_day: "plan",
  automation_list: "automations",
};

// The service's names for its card kinds, and the ones it writes in snake case.
const BY_HINT: Readonly<Record<string, CardKind>> = {
  event: "event",
  events: "events",
  find_time: "findTime",
  findTime: "findTime",
  slots: "findTime",
  todo: "todo",
  todos: "todos",
  suggestions: "suggestions",
  plan: "plan",
  day_plan: "plan",
  dayPlan: "plan",
  automation: "automation",
  automations: "automations",
  agent: "agent",
  agents: "agents",
};

export function kindOf(name: string, hint: string | null): CardKind | null {
  if (hint !== null && Object.hasOwn(BY_HINT, hint)) return BY_HINT[hint]!;
  const base = baseToolName(name);
  if (Object.hasOwn(BY_NAME, base)) return BY_NAME[base]!;
  if (base.startsWith("automation_") && base !== "automation_test") return "automation";
  return null;
}

/** A call read for its card: what it is, what it names, and its undo handle. */
export interface ChosenCard {
  kind: CardKind;
  /** Cards with the same key show once, the later call's. */
  key: string;
  call: TimeCall;
  tool: string;
  value: unknown;
  hint: CardHint;
  /** The records' ids the card follows in the stores. */
  ids: string[];
}

function idsFor(kind: CardKind, call: TimeCall, value: unknown, hint: CardHint): string[] {
  if (hint.ids.length) return hint.ids;
  if (hint.id) return [hint.id];
  const key = kind === "event" ? "event" : kind === "todo" ? "todo" : kind === "automation" ? "automation" : kind === "agent" ? "agent" : null;
  if (!key) return [];
  const listed = kind === "todo" ? listIn(value, "todos").map((t) => obj(t)?.id).filter(nonEmpty) : [];
  if (listed.length) return listed;
  const own = obj(recordIn(value, key))?.id;
  if (nonEmpty(own)) return [own];
  const arg = argOf(call.args, `${key}_id`);
  if (nonEmpty(arg)) return [arg];
  const many = argOf(call.args, `${key}_ids`);
  return Array.isArray(many) ? many.filter(nonEmpty) : [];
}

/** The card a finished call shows, or null (failed, not a time tool, nothing to show). */
export function chooseCard(call: TimeCall): ChosenCard | null {
  if (call.status !== "done" || !isTimeTool(call.name)) return null;
  const value = resultValue(call);
  const o = obj(value);
  if (o && o.ok === false) return null;
  const hint = cardHint(value);
  const kind = kindOf(call.name, hint.kind);
  if (!kind) return null;
  const ids = idsFor(kind, call, value, hint);
  let key: string;
  switch (kind) {
    case "event":
    case "todo":
    case "automation":
    case "agent":
      if (!ids.length) return null;
      key = `${kind}:${[...ids].sort().join(",")}`;
      break;
    case "findTime":
      key = `${kind}:${call.id}`;
      break;
    case "plan":
      key = `${kind}:${planIn(value)?.date ?? call.id}`;
      break;
    default:
      // A list shows the current state: the latest one is enough.
      key = kind;
  }
  return { kind, key, call, tool: baseToolName(call.name), value, hint, ids };
}

export const CARDS_MAX = 6;

/** The cards of a turn: the last per key, in the place of its latest call, the last six. */
export function turnCards(calls: readonly TimeCall[]): ChosenCard[] {
  const byKey = new Map<string, ChosenCard>();
  for (const call of calls) {
    const card = chooseCard(call);
    if (!card) continue;
    byKey.delete(card.key);
    byKey.set(card.key, card);
  }
  return [...byKey.values()].slice(-CARDS_MAX);
}

export const UNDO_WINDOW_MS = 24 * 60 * 60 * 1000;

/** Whether a card still offers its undo: it has a handle and its call ended (or began) within a day. */
export function canUndo(card: Pick<ChosenCard, "hint" | "call">, now: number): boolean {
  const at = card.call.endedAt ?? card.call.startedAt;
  return card.hint.changeId !== null && typeof at === "number" && now - at < UNDO_WINDOW_MS;
}

/** The temporary ids of records not saved yet. */
export const isTemporaryId = (id: string): boolean => id.startsWith("tmp_");
