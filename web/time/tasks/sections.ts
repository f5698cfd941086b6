// Which to-dos a view shows and under which heading: the Today buckets, the sections of the four
// views, and their order.

import type { Todo } from "../types";
import { addDays, doneDay, dueDay, nextDay, plannedDay, type DayKey } from "./days";

export type TaskView = "today" | "upcoming" | "all" | "done";
export const TASK_VIEWS: readonly TaskView[] = ["today", "upcoming", "all", "done"];

export type Bucket = "overdue" | "today" | "quarn" | "anytime" | "done";

/** Sections by name; day sections are "day:" and the day key. */
export type SectionId = "overdue" | "today" | "quarn" | "upcoming" | "anytime" | "doneToday" | "doneYesterday" | "doneEarlier" | `day:${string}`;

export interface TaskSection {
  id: SectionId;
  todos: Todo[];
}

/** A to-do the assistant or an agent is working on. */
export const isActiveAgentTodo = (t: Todo): boolean => t.assignee === "quarn" && !!t.runStatus && t.runStatus !== "done";

const inList = (t: Todo, listId: string | null) => !listId || t.listId === listId;

export function bySortKey(a: Todo, b: Todo): number {
  const ka = String(a.sortKey ?? "");
  const kb = String(b.sortKey ?? "");
  if (ka !== kb) return ka < kb ? -1 : 1;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

export function newestDoneFirst(a: Todo, b: Todo): number {
  const x = String(a.doneAt ?? "");
  const y = String(b.doneAt ?? "");
  return x === y ? bySortKey(a, b) : x < y ? 1 : -1;
}

/** The Today bucket of one to-do on day `today`, or null when it belongs to none. */
export function bucketOf(t: Todo, today: DayKey): Bucket | null {
  if (t.doneAt) return doneDay(t) === today ? "done" : null;
  if (isActiveAgentTodo(t)) return "quarn";
  const due = dueDay(t);
  const planned = plannedDay(t);
  if (due && due < today) return "overdue";
  if (due === today || (planned && planned <= today)) return "today";
  if (!due && !planned) return "anytime";
  return null;
}

export type Buckets = Record<Bucket, Todo[]>;

/** The Today buckets of the top-level to-dos of a list (all lists when null). */
export function todayBuckets(todos: Iterable<Todo>, today: DayKey, listId: string | null = null): Buckets {
  const out: Buckets = { overdue: [], today: [], quarn: [], anytime: [], done: [] };
  for (const t of todos) {
    if (t.parentId || !inList(t, listId)) continue;
    const b = bucketOf(t, today);
    if (b) out[b].push(t);
  }
  for (const b of ["overdue", "today", "quarn", "anytime"] as const) out[b].sort(bySortKey);
  out.done.sort(newestDoneFirst);
  return out;
}

function nonEmpty(sections: TaskSection[]): TaskSection[] {
  return sections.filter((s) => s.todos.length > 0);
}

/** The sections a view shows, in order; empty ones are left out. */
export function viewSections(todos: Iterable<Todo>, view: TaskView, today: DayKey, listId: string | null = null): TaskSection[] {
  const top = [...todos].filter((t) => !t.parentId && inList(t, listId));
  if (view === "done") {
    const yesterday = addDays(today, -1);
    const done = top.filter((t) => t.doneAt).sort(newestDoneFirst);
    const on = (t: Todo) => doneDay(t) ?? "";
    return nonEmpty([
      { id: "doneToday", todos: done.filter((t) => on(t) >= today) },
      { id: "doneYesterday", todos: done.filter((t) => on(t) === yesterday) },
      { id: "doneEarlier", todos: done.filter((t) => on(t) < yesterday) },
    ]);
  }
  const open = top.filter((t) => !t.doneAt);
  if (view === "upcoming") {
    const days = new Map<DayKey, Todo[]>();
    for (const t of open) {
      const due = dueDay(t);
      const planned = plannedDay(t);
      if ((due && due <= today) || (planned && planned <= today)) continue;
      const day = nextDay(t, today);
      if (!day) continue;
      days.set(day, [...(days.get(day) ?? []), t]);
    }
    return [...days.keys()].sort().map((day) => ({ id: `day:${day}` as const, todos: (days.get(day) ?? []).sort(bySortKey) }));
  }
  const b = todayBuckets(open, today);
  const sections: TaskSection[] = [
    { id: "overdue", todos: b.overdue },
    { id: "today", todos: b.today },
    { id: "quarn", todos: b.quarn },
  ];
  if (view === "all") {
    const placed = new Set([...b.overdue, ...b.today, ...b.quarn, ...b.anytime].map((t) => t.id));
    const rest = open.filter((t) => !placed.has(t.id));
    rest.sort((x, y) => {
      const dx = nextDay(x, today) ?? "";
      const dy = nextDay(y, today) ?? "";
      return dx === dy ? bySortKey(x, y) : dx < dy ? -1 : 1;
    });
    sections.push({ id: "upcoming", todos: rest }, { id: "anytime", todos: b.anytime });
  }
  return nonEmpty(sections);
}

/** Sections whose rows the user may put in another order. */
export const canReorder = (id: SectionId): boolean => id === "overdue" || id === "today" || id === "anytime" || id.startsWith("day:");
/** Sections whose rows name their day. */
export const showsDay = (id: SectionId): boolean => id === "upcoming" || id === "quarn" || id.startsWith("day:");

/** What a view counts as still to do today: its overdue and today to-dos. */
export function openForToday(todos: Iterable<Todo>, today: DayKey, listId: string | null = null): number {
  const b = todayBuckets(todos, today, listId);
  return b.overdue.length + b.today.length;
}
