// A typed line made into the fields of a new to-do: its markers, the add line's defaults and
// the service's reading of the words, waited for only a short while.

import type { TodoList } from "../types";
import { dayKey, type DayKey } from "./days";
import { readMarkers, type AgentRef } from "./markers";

export const PARSE_WAIT_MS = 1_500;

export interface AddDefaults {
  listId?: string | null;
  /** The agent that owns what is added here unless the text names an owner. */
  agentId?: string | null;
  plannedFor?: DayKey | null;
}

export interface AddContext {
  lists: readonly TodoList[];
  agents: readonly AgentRef[];
  defaults: AddDefaults;
  /** The service's reading of a title; its answer is waited for `waitMs` at most. */
  parse: (title: string) => Promise<unknown>;
  waitMs?: number;
  timers?: { setTimeout(fn: () => void, ms: number): unknown; clearTimeout(h: unknown): void };
}

type Fields = Record<string, unknown>;

const text = (v: unknown): v is string => typeof v === "string" && v.trim() !== "";

/** The answer, or null when it fails or takes longer than `ms`. */
export function within<T>(work: Promise<T>, ms: number, timers: NonNullable<AddContext["timers"]> = globalThis as never): Promise<T | null> {
  return new Promise((resolve) => {
    const timer = timers.setTimeout(() => resolve(null), ms);
    work.then(
      (v) => {
        timers.clearTimeout(timer);
        resolve(v);
      },
      () => {
        timers.clearTimeout(timer);
        resolve(null);
      },
    );
  });
}

/** The title and days the service read in the words, or null when it read nothing usable. */
function reading(answer: unknown): { title: string | null; dueDate: string | null; dueAt: string | null } | null {
  if (!answer || typeof answer !== "object") return null;
  const a = answer as Record<string, unknown>;
  const kind = a.kind ?? a.type;
  const title = text(a.title) ? a.title.trim() : null;
  if (kind === "event") {
    const start = text(a.start) ? Date.parse(a.start) : Number.NaN;
    if (!Number.isFinite(start)) return title ? { title, dueDate: null, dueAt: null } : null;
    return { title, dueDate: dayKey(start), dueAt: new Date(start).toISOString() };
  }
  if (kind === "todo" || kind === "to-do") {
    const dueAt = text(a.dueAt) && Number.isFinite(Date.parse(a.dueAt)) ? a.dueAt : null;
    const dueDate = text(a.dueDate) ? a.dueDate : dueAt ? dayKey(Date.parse(dueAt)) : null;
    return { title, dueDate, dueAt };
  }
  return null;
}

/** The fields of the new to-do, or null when nothing is left to add. */
export async function fieldsFromLine(typed: string, ctx: AddContext): Promise<Fields | null> {
  const m = readMarkers(typed.trim(), ctx.lists, ctx.agents);
  if (!m.text) return null;
  const fields: Fields = { title: m.text };
  if (m.priority !== null) fields.priority = m.priority;
  const listId = m.listId ?? ctx.defaults.listId ?? null;
  if (listId) fields.listId = listId;
  const owner = m.owner ?? ctx.defaults.agentId ?? null;
  if (owner === "quarn") fields.assignee = "quarn";
  else if (owner) fields.agentId = owner;

  const read = reading(await within(ctx.parse(m.text), ctx.waitMs ?? PARSE_WAIT_MS, ctx.timers));
  if (read?.title) fields.title = read.title;
  if (read?.dueDate) {
    fields.dueDate = read.dueDate;
    if (read.dueAt) fields.dueAt = read.dueAt;
  } else if (ctx.defaults.plannedFor) fields.plannedFor = ctx.defaults.plannedFor;
  return fields;
}
