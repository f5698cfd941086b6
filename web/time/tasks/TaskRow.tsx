// One to-do as a row: its tick, title and tags, the day menu, the agent's actions, swiping on
// touch, moving by its grip or Alt+arrows, and its editor when open.

import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent as ReactPointerEvent } from "react";
import { useTranslations } from "../../core/i18n/provider";
import { useRouter } from "../../core/router/router";
import { AppIcon } from "../../kit/icons/app";
import { cx } from "../../kit/cx";
import { focusNextFrame } from "../../kit/focus";
import { scrollBehavior } from "../../kit/motion";
import type { Agent } from "../agents";
import type { Todo } from "../types";
import { dayLabel, dueDay, plannedDay, reschedule, type DayKey, type DayWord } from "./days";
import { DayMenu } from "./DayMenu";
import { readRepeat } from "./markers";
import { isActiveAgentTodo } from "./sections";
import { TaskEditor } from "./TaskEditor";
import { useTaskScope } from "./scope";
import styles from "./tasks.module.css";

export const SWIPE_START_PX = 12;
export const SWIPE_CANCEL_PX = 10;
export const SWIPE_ACT_PX = 80;
export const SWIPE_MAX_PX = 120;
export const CLICK_AFTER_SWIPE_MS = 400;
export const SCROLL_AFTER_OPEN_MS = 380;
export const DRAG_TYPE = "application/x-quarn-todo";

type T = ReturnType<typeof useTranslations>;

export function dayWords(t: T): (w: DayWord) => string {
  return (w) => t(`day.${w}`);
}

/** The run status of an agent's to-do in words. */
export function runStatusText(todo: Todo, agent: Agent | undefined, today: DayKey, t: T): string | null {
  const s = todo.runStatus;
  if (!s) return null;
  if (s === "queued") {
    if (agent?.state === "paused") return t("status.paused");
    if (agent?.state === "capped" || agent?.capped === true) return t("status.capped");
    const planned = plannedDay(todo);
    if (planned && planned > today) return t("status.starts", { day: dayLabel(planned, today, dayWords(t)) });
  }
  return t(`status.${s}`);
}

export interface Tag {
  key: string;
  text: string;
  tone?: "danger" | "accent" | "warning" | "muted";
}

export function rowTags(todo: Todo, opts: { today: DayKey; showDay: boolean; agent: Agent | undefined; steps: Todo[]; t: T }): Tag[] {
  const { today, showDay, agent, steps, t } = opts;
  const tags: Tag[] = [];
  const words = dayWords(t);
  if (todo.agentId && agent?.name) tags.push({ key: "agent", text: agent.name, tone: "accent" });
  const status = isActiveAgentTodo(todo) ? runStatusText(todo, agent, today, t) : null;
  if (status) tags.push({ key: "status", text: status, tone: todo.runStatus === "failed" || todo.runStatus === "needs_input" ? "warning" : "accent" });
  const due = dueDay(todo);
  if (!todo.doneAt && due && due < today) tags.push({ key: "overdue", text: dayLabel(due, today, words), tone: "danger" });
  else if (showDay && due) tags.push({ key: "due", text: t("due", { day: dayLabel(due, today, words) }) });
  const planned = plannedDay(todo);
  if (showDay && planned && planned !== due && !(status && planned > today)) tags.push({ key: "planned", text: dayLabel(planned, today, words) });
  if ((todo.priority ?? 0) >= 2) tags.push({ key: "priority", text: t(`priority.${todo.priority}`), tone: todo.priority === 3 ? "danger" : "warning" });
  if (todo.carriedOver) tags.push({ key: "carried", text: t("carriedOver"), tone: "muted" });
  const repeat = readRepeat(todo.recurrence);
  if (repeat !== "none") tags.push({ key: "repeat", text: t(`repeat.${repeat}`), tone: "muted" });
  if (steps.length) tags.push({ key: "steps", text: t("steps", { done: steps.filter((s) => s.doneAt).length, total: steps.length }), tone: "muted" });
  if (todo.syncState === "error") tags.push({ key: "notSaved", text: t("notSaved"), tone: "danger" });
  return tags;
}

export interface TaskRowProps {
  todo: Todo;
  /** The rows of its section in order, for moving it among them; absent where order is fixed. */
  siblings?: readonly Todo[];
  showDay?: boolean;
  /** Whether the day menu and the swipe to schedule are offered. */
  schedulable?: boolean;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export function TaskRow({ todo, siblings, showDay = false, schedulable = true }: TaskRowProps) {
  const scope = useTaskScope();
  const { store, today, held, subs, openId, setOpenId, check, reorder, agentById } = scope;
  const t = useTranslations("app.tasks");
  const todayT = useTranslations("app.time.today");
  const common = useTranslations("app.time.common");
  const router = useRouter();
  const rowRef = useRef<HTMLLIElement>(null);
  const dayButton = useRef<HTMLButtonElement>(null);
  const [dayOpen, setDayOpen] = useState(false);
  const [swipe, setSwipe] = useState(0);
  const [dragging, setDragging] = useState(false);
  const touch = useRef<{ x: number; y: number; id: number; on: boolean } | null>(null);
  const lastSwipe = useRef(0);
  const drag = useRef<{ id: number; startY: number } | null>(null);

  const phase = held.get(todo.id) ?? null;
  const done = !!todo.doneAt || phase !== null;
  const open = openId === todo.id;
  const title = (todo.title ?? "").trim();
  const steps = subs.get(todo.id) ?? [];
  const agent = agentById(todo.agentId);
  const tags = rowTags(todo, { today, showDay, agent, steps, t });
  const active = isActiveAgentTodo(todo);
  const canSchedule = schedulable && !todo.doneAt;

  useEffect(() => {
    if (swipe) rowRef.current?.style.setProperty("--swipe-x", `${swipe}px`);
    else rowRef.current?.style.removeProperty("--swipe-x");
  }, [swipe]);

  useEffect(() => {
    if (!open) return;
    const timer = setTimeout(() => rowRef.current?.scrollIntoView({ block: "nearest", behavior: scrollBehavior() }), SCROLL_AFTER_OPEN_MS);
    return () => clearTimeout(timer);
  }, [open]);

  const toggleOpen = () => {
    if (Date.now() - lastSwipe.current < CLICK_AFTER_SWIPE_MS) return;
    setOpenId(open ? null : todo.id);
  };

  const moveTo = (index: number) => {
    if (!siblings) return;
    const others = siblings.filter((s) => s.id !== todo.id);
    const at = clamp(index, 0, others.length);
    if (at === siblings.findIndex((s) => s.id === todo.id)) return;
    reorder(todo, others[at - 1] ?? null, others[at] ?? null);
    focusNextFrame(() => rowRef.current?.querySelector<HTMLElement>("[data-row-main]"));
  };

  const onKeyDown = (e: KeyboardEvent<HTMLElement>) => {
    if (e.altKey && siblings && (e.key === "ArrowUp" || e.key === "ArrowDown")) {
      e.preventDefault();
      const at = siblings.findIndex((s) => s.id === todo.id);
      const to = e.key === "ArrowUp" ? at - 1 : at + 1;
      if (at >= 0 && to >= 0 && to < siblings.length) moveTo(to);
    }
  };

  // ---- swipe (touch) ----
  const onPointerDown = (e: ReactPointerEvent) => {
    if (e.pointerType !== "touch" || drag.current) return;
    touch.current = { x: e.clientX, y: e.clientY, id: e.pointerId, on: false };
  };
  const onPointerMove = (e: ReactPointerEvent) => {
    const s = touch.current;
    if (!s || s.id !== e.pointerId) return;
    const dx = e.clientX - s.x;
    const dy = e.clientY - s.y;
    if (!s.on) {
      if (Math.abs(dy) > SWIPE_CANCEL_PX) {
        touch.current = null;
        return;
      }
      if (Math.abs(dx) <= SWIPE_START_PX) return;
      s.on = true;
      (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
    }
    setSwipe(clamp(dx, canSchedule ? -SWIPE_MAX_PX : 0, SWIPE_MAX_PX));
  };
  const endSwipe = (e: ReactPointerEvent) => {
    const s = touch.current;
    touch.current = null;
    if (!s?.on || s.id !== e.pointerId) return;
    lastSwipe.current = Date.now();
    const dx = clamp(e.clientX - s.x, canSchedule ? -SWIPE_MAX_PX : 0, SWIPE_MAX_PX);
    setSwipe(0);
    if (dx > SWIPE_ACT_PX) check(todo, !done);
    else if (dx < -SWIPE_ACT_PX && canSchedule) setDayOpen(true);
  };

  // ---- moving by the grip ----
  const onGripDown = (e: ReactPointerEvent<HTMLElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    drag.current = { id: e.pointerId, startY: e.clientY };
    e.currentTarget.setPointerCapture?.(e.pointerId);
    setDragging(true);
  };
  const onGripMove = (e: ReactPointerEvent<HTMLElement>) => {
    const d = drag.current;
    if (!d || d.id !== e.pointerId) return;
    rowRef.current?.style.setProperty("--drag-y", `${e.clientY - d.startY}px`);
  };
  const onGripUp = (e: ReactPointerEvent<HTMLElement>) => {
    const d = drag.current;
    if (!d || d.id !== e.pointerId) return;
    drag.current = null;
    setDragging(false);
    rowRef.current?.style.removeProperty("--drag-y");
    const list = rowRef.current?.closest("[data-task-rows]");
    if (!list || !siblings) return;
    // The place among the other rows: after every row whose middle lies above the pointer.
    const others = [...list.querySelectorAll<HTMLElement>(":scope > [data-task-row]")].filter((r) => r !== rowRef.current);
    const index = others.filter((r) => {
      const box = r.getBoundingClientRect();
      return box.top + box.height / 2 < e.clientY;
    }).length;
    moveTo(index);
  };

  const pickDay = (day: DayKey | null) => {
    setDayOpen(false);
    void store.updateTodo(todo, reschedule(todo, day));
  };

  return (
    <li
      ref={rowRef}
      className={cx(styles.row, open && styles.rowOpen, done && styles.rowDone, phase === "out" && styles.rowOut, dragging && styles.rowDragging)}
      data-task-row={todo.id}
      data-done={String(done)}
      data-held={phase ?? undefined}
      data-sync={todo.syncState ?? "synced"}
      onKeyDown={onKeyDown}
      draggable={!open && !dragging}
      onDragStart={(e) => {
        if (drag.current) {
          e.preventDefault();
          return;
        }
        e.dataTransfer.setData(DRAG_TYPE, todo.id);
        e.dataTransfer.setData("text/plain", title);
        e.dataTransfer.effectAllowed = "copyMove";
      }}
    >
      <div
        className={cx(styles.swipe, swipe > 0 && styles.swipeDone, swipe < 0 && styles.swipeSchedule)}
        data-swipe={swipe ? String(Math.round(swipe)) : undefined}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={endSwipe}
        onPointerCancel={() => {
          touch.current = null;
          setSwipe(0);
        }}
      >
        <div className={styles.rowBody}>
          {siblings && (
            <button
              type="button"
              className={styles.grip}
              aria-label={t("move", { title })}
              tabIndex={-1}
              data-grip
              onPointerDown={onGripDown}
              onPointerMove={onGripMove}
              onPointerUp={onGripUp}
              onPointerCancel={onGripUp}
            >
              <AppIcon name="grip" size={14} />
            </button>
          )}
          <button
            type="button"
            role="checkbox"
            aria-checked={done}
            aria-label={t(done ? "uncheck" : "check", { title })}
            className={cx(styles.tick, done && styles.ticked, (todo.priority ?? 0) >= 3 && styles.tickHigh)}
            data-tick
            onClick={() => check(todo, !done)}
          >
            {done && <AppIcon name="check" size={12} />}
          </button>
          <div
            role="button"
            tabIndex={0}
            aria-expanded={open}
            aria-label={t(open ? "edit.close" : "edit.open", { title })}
            className={styles.main}
            data-row-main
            onClick={toggleOpen}
            onKeyDown={(e) => {
              if (e.altKey) return;
              if (e.key === "Enter" || e.key === " ") {
                e.preventDefault();
                toggleOpen();
              }
            }}
          >
            <span className={styles.title} dir="auto">{title || "\u00a0"}</span>
            {tags.length > 0 && (
              <span className={styles.tags}>
                {tags.map((tag) => (
                  <span key={tag.key} className={cx(styles.tag, tag.tone && styles[`tag-${tag.tone}`])} data-tag={tag.key}>
                    {tag.text}
                  </span>
                ))}
              </span>
            )}
          </div>
          {scope.blockTime && !done && !todo.scheduledEventId && (
            <button type="button" className={styles.dayButton} aria-label={todayT("schedule", { title })} title={todayT("scheduleShort")} data-block-time onClick={() => scope.blockTime?.(todo)}>
              <AppIcon name="clock" size={16} />
            </button>
          )}
          {canSchedule && (
            <button
              ref={dayButton}
              type="button"
              className={styles.dayButton}
              aria-label={t("schedule", { title })}
              aria-haspopup="menu"
              aria-expanded={dayOpen}
              data-day-menu
              onClick={() => setDayOpen((v) => !v)}
            >
              <AppIcon name="calendar" size={16} />
            </button>
          )}
        </div>
      </div>
      {active && (
        <div className={styles.aiActions}>
          {todo.sessionId && (
            <button type="button" className={styles.linkButton} onClick={() => router.push(`/app?s=${encodeURIComponent(String(todo.sessionId))}`)}>
              {t("ai.openChat")}
            </button>
          )}
          <button type="button" className={styles.linkButton} onClick={() => void store.updateTodo(todo, { assignee: "me" })}>
            {t("ai.takeBack")}
          </button>
          <button type="button" className={styles.linkButton} onClick={() => check(todo, true)}>
            {t("ai.markDone")}
          </button>
        </div>
      )}
      {todo.syncState === "error" && (
        <div className={styles.aiActions} data-not-saved>
          <button type="button" className={styles.linkButton} onClick={() => store.retryFailed("todo", todo.id)} data-retry>
            {common("retry")}
          </button>
          <button type="button" className={styles.linkButton} onClick={() => store.discardFailed("todo", todo.id)} data-discard>
            {common("discard")}
          </button>
        </div>
      )}
      {canSchedule && <DayMenu open={dayOpen} onClose={() => setDayOpen(false)} anchor={dayButton} today={today} onPick={pickDay} />}
      {open && <TaskEditor todo={todo} steps={steps} />}
    </li>
  );
}
