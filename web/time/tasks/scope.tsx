// The task list as every view of it uses it (the tasks page, the calendar's Today panel, an
// agent's tasks): the store, today's day key, the to-dos with those just ticked held in place for
// their animation, the steps of each to-do, the open row, and ticking and moving rows.

import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { currentHostOrNull } from "../../core/host";
import { useTranslations } from "../../core/i18n/provider";
import { useApp } from "../../core/session/context";
import { pushEscape } from "../../kit/escape";
import { focusLater } from "../../kit/focus";
import { prefersReducedMotion } from "../../kit/motion";
import { useAgents, useTime } from "../hooks";
import type { Agent } from "../agents";
import type { TimeStore } from "../store";
import type { TimeState, Todo } from "../types";
import { dayKey, type DayKey } from "./days";
import { bucketOf, bySortKey, openForToday } from "./sections";

export const DAY_REREAD_MS = 60_000;
export const CHECKED_MS = 520;
export const LEAVE_MS = 860;
export const FOCUS_AFTER_MS = 60;
export const CELEBRATE_MS = 2_600;
export const CELEBRATE_KEY = "ferolt:time-ui:celebrate";

export type HeldPhase = "checked" | "out";

export interface TaskScope {
  store: TimeStore;
  state: TimeState;
  agents: readonly Agent[];
  agentById: (id: string | null | undefined) => Agent | undefined;
  today: DayKey;
  /** Every to-do, those just ticked still open until their animation ends. */
  todos: Todo[];
  held: ReadonlyMap<string, HeldPhase>;
  /** Steps by parent id, in order. */
  subs: ReadonlyMap<string, Todo[]>;
  openId: string | null;
  setOpenId: (id: string | null) => void;
  check: (todo: Todo, done: boolean) => void;
  reorder: (todo: Todo, after: Todo | null, before: Todo | null) => void;
  /** Start time of the event the to-do is scheduled as, when the store holds it. */
  timeOf: (todo: Todo) => string | null;
  /** A burst is running (its key changes with each one). */
  celebration: number | null;
  /** Blocks time on the calendar for a to-do; offered where a calendar is beside the list. */
  blockTime?: (todo: Todo) => void;
}

const ScopeContext = createContext<TaskScope | null>(null);

export function useTaskScope(): TaskScope {
  const scope = useContext(ScopeContext);
  if (!scope) throw new Error("task rows need a TaskScopeProvider");
  return scope;
}

export function celebrationOn(): boolean {
  try {
    return localStorage.getItem(CELEBRATE_KEY) !== "off";
  } catch {
    return true;
  }
}

/** Today's day key, read again every minute and when the page becomes visible. */
export function useToday(): DayKey {
  const [today, setToday] = useState(() => dayKey());
  useEffect(() => {
    const reread = () => setToday(dayKey());
    const timer = setInterval(reread, DAY_REREAD_MS);
    const visible = () => {
      if (document.visibilityState === "visible") reread();
    };
    document.addEventListener("visibilitychange", visible);
    return () => {
      clearInterval(timer);
      document.removeEventListener("visibilitychange", visible);
    };
  }, []);
  return today;
}

const rowSelector = (id: string) => `[data-task-row="${CSS.escape(id)}"]`;

/** The row after a row (else the one before), read from the page before it leaves. */
function neighbourRow(id: string): string | null {
  const rows = [...document.querySelectorAll<HTMLElement>("[data-task-row]")];
  const at = rows.findIndex((r) => r.dataset.taskRow === id);
  if (at < 0) return null;
  return (rows[at + 1] ?? rows[at - 1])?.dataset.taskRow ?? null;
}

/** Focuses a row later, unless the user has put the focus elsewhere by then (the add line, say). */
function focusRowLater(): (id: string | null) => void {
  const move = focusLater();
  return (id) => {
    if (id) move(document.querySelector<HTMLElement>(`${rowSelector(id)} [data-row-main]`));
  };
}

function useTaskList(): TaskScope {
  const { store, state } = useTime();
  const { agents, byId } = useAgents();
  const { toast } = useApp();
  const t = useTranslations("app.tasks");
  const tc = useTranslations("app.time.common");
  const today = useToday();
  const [held, setHeld] = useState<ReadonlyMap<string, HeldPhase>>(new Map());
  const [openId, setOpenId] = useState<string | null>(null);
  const [celebration, setCelebration] = useState<number | null>(null);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  const later = useCallback((fn: () => void, ms: number) => {
    const h = setTimeout(() => {
      timers.current.delete(h);
      fn();
    }, ms);
    timers.current.add(h);
  }, []);
  useEffect(() => {
    const own = timers.current;
    return () => {
      for (const h of own) clearTimeout(h);
      own.clear();
    };
  }, []);

  const setPhase = useCallback((id: string, phase: HeldPhase | null) => {
    setHeld((m) => {
      const next = new Map(m);
      if (phase) next.set(id, phase);
      else next.delete(id);
      return next;
    });
  }, []);

  const check = useCallback(
    (todo: Todo, done: boolean) => {
      if (!done) {
        void store.updateTodo(todo, { done: false });
        return;
      }
      const calm = prefersReducedMotion();
      const wasToday = ((b) => b === "overdue" || b === "today")(bucketOf(todo, today));
      const next = neighbourRow(todo.id);
      const focusRow = focusRowLater();
      if (!calm) {
        setPhase(todo.id, "checked");
        later(() => setPhase(todo.id, "out"), CHECKED_MS);
        later(() => {
          setPhase(todo.id, null);
          later(() => focusRow(next), FOCUS_AFTER_MS);
        }, LEAVE_MS);
      } else later(() => focusRow(next), FOCUS_AFTER_MS);
      currentHostOrNull()?.haptic?.("success");
      void store.updateTodo(todo, { done: true });
      const title = (todo.title ?? "").trim() || tc("untitled");
      toast(t("completed", { title }), "success", {
        key: "task-completed",
        action: { label: tc("undo"), onClick: () => void store.updateTodo(store.getState().todos[todo.id] ?? todo, { done: false }) },
      });
      const after = Object.values(store.getState().todos);
      if (wasToday && !calm && celebrationOn() && openForToday(after, today) === 0) {
        const key = Date.now();
        setCelebration(key);
        later(() => setCelebration((c) => (c === key ? null : c)), CELEBRATE_MS);
      }
    },
    [store, today, later, setPhase, toast, t, tc],
  );

  const reorder = useCallback((todo: Todo, after: Todo | null, before: Todo | null) => void store.reorderTodo(todo, after, before), [store]);

  const todos = useMemo(() => {
    const all = Object.values(state.todos);
    return held.size ? all.map((x) => (held.has(x.id) && x.doneAt ? { ...x, doneAt: null } : x)) : all;
  }, [state.todos, held]);

  const subs = useMemo(() => {
    const m = new Map<string, Todo[]>();
    for (const x of Object.values(state.todos)) if (x.parentId) m.set(x.parentId, [...(m.get(x.parentId) ?? []), x]);
    for (const list of m.values()) list.sort(bySortKey);
    return m;
  }, [state.todos]);

  const timeOf = useCallback(
    (todo: Todo) => {
      const e = todo.scheduledEventId ? state.events[todo.scheduledEventId] : undefined;
      return typeof e?.start === "string" ? e.start : null;
    },
    [state.events],
  );

  // One open row: Escape or a press outside it (and outside its menus) closes it. The field
  // being typed in loses the focus first, so what it holds is sent before the editor goes.
  useEffect(() => {
    if (!openId) return;
    const close = () => {
      const active = document.activeElement;
      if (active instanceof HTMLElement && active.closest(rowSelector(openId))) active.blur();
      setOpenId(null);
    };
    const off = pushEscape(close);
    const outside = (e: PointerEvent) => {
      const target = e.target as Element | null;
      if (!target?.closest || target.closest(`${rowSelector(openId)}, [role="menu"], [role="dialog"], dialog, [data-toast]`)) return;
      close();
    };
    document.addEventListener("pointerdown", outside, true);
    return () => {
      off();
      document.removeEventListener("pointerdown", outside, true);
    };
  }, [openId]);

  return {
    store,
    state,
    agents,
    agentById: (id) => (id ? byId(id) : undefined),
    today,
    todos,
    held,
    subs,
    openId,
    setOpenId,
    check,
    reorder,
    timeOf,
    celebration,
  };
}

export function TaskScopeProvider({ children, blockTime }: { children: ReactNode; blockTime?: (todo: Todo) => void }) {
  const list = useTaskList();
  const scope = useMemo(() => (blockTime ? { ...list, blockTime } : list), [list, blockTime]);
  return <ScopeContext.Provider value={scope}>{children}</ScopeContext.Provider>;
}
