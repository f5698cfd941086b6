// The day, three-day and week views: day heads, the all-day lane and the scrolling hours, with
// every pointer gesture on them: a press on empty time drafts an event (at once with a mouse,
// after a hold on touch), an event is moved, resized or, with Alt held, copied, snapped to
// quarter hours, the grid scrolling when the pointer nears its edges; a to-do dropped from a
// list is scheduled where it lands.

import { useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode, type KeyboardEvent, type PointerEvent as ReactPointerEvent, type DragEvent } from "react";
import { useLocale, useTranslations } from "../../core/i18n/provider";
import { cx } from "../../kit/cx";
import { dayKey, dayStart, formatter, type DayKey } from "../tasks/days";
import { DRAG_TYPE } from "../tasks/TaskRow";
import type { TimeEvent } from "../types";
import { GridBody, Gutter, timeText, type GridLabels, type Moving } from "./GridBody";
import { atMinute, clamp, draftSpan, dropStart, gridSizes, laneRows, minutesIn, movedStart, nudged, resizedEnd, scrollMinute, snap, stretched, DAY_MIN } from "./grid";
import styles from "./calendar.module.css";

export const HOLD_MS = 350;
export const SLOP_PX = 8;
export const MOUSE_MOVE_PX = 4;
export const EDGE_PX = 36;
export const EDGE_STEP_PX = 10;
export const CLICK_AFTER_DRAG_MS = 250;
export const NOW_TICK_MS = 30_000;
export const LANE_ROWS = 2;
const VIBRATE_MS = 8;

/** A draft waiting for its title. */
export interface Draft {
  day: DayKey;
  start: number;
  end: number;
}

export interface GridEdits {
  /** Makes the event of a saved draft. */
  create: (draft: Draft, title: string) => void;
  move: (event: TimeEvent, start: number, end: number) => void;
  copy: (event: TimeEvent, start: number, end: number) => void;
  scheduleTodo: (todoId: string, start: number) => void;
  /** Opens an event (its drawer); absent until the page has one. */
  open?: (event: TimeEvent) => void;
  /** The full editor for a draft; absent until the page has one. */
  moreOptions?: (draft: Draft, title: string) => void;
}

interface Props {
  days: readonly DayKey[];
  events: readonly TimeEvent[];
  phone: boolean;
  workStart: number;
  workEnd: number;
  workDays: readonly number[];
  workStartText: string;
  defaultMin: number;
  colorOf: (e: TimeEvent) => string;
  edits: GridEdits;
  selectedId: string | null;
  select: (id: string | null) => void;
  draft: Draft | null;
  setDraft: (d: Draft | null) => void;
  /** Changes whenever the grid should scroll to its starting hour again (open, navigation). */
  scrollKey: string;
  /** A minute to scroll to instead of the starting hour (the first suggestion shown). */
  scrollTo?: number | null;
  /** What else a day column shows above the events (the suggestions). */
  overlay?: (day: DayKey, hourPx: number) => ReactNode;
}

type Gesture = {
  pointerId: number;
  kind: "create" | "move" | "resize";
  touch: boolean;
  x: number;
  y: number;
  lastX: number;
  lastY: number;
  /** Minute and day pressed. */
  min: number;
  day: DayKey;
  event: TimeEvent | null;
  /** The event's own start and end minutes on the pressed day. */
  evStart: number;
  evEnd: number;
  active: boolean;
  alt: boolean;
  hold: ReturnType<typeof setTimeout> | null;
};

type Preview = { kind: "create"; day: DayKey; start: number; end: number } | { kind: "moving"; moving: Moving };

const isLive = (e: TimeEvent) => e.editable !== false && !e.recurringEventId && e.syncState !== "pending";

/** The minute of now, ticking every 30 s while `on`; nothing runs while off. */
function useNowMinute(on: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!on) return;
    const tick = () => setNow(Date.now());
    const first = setTimeout(tick, 0);
    const timer = setInterval(tick, NOW_TICK_MS);
    return () => {
      clearTimeout(first);
      clearInterval(timer);
    };
  }, [on]);
  return now;
}

export function TimeGrid(p: Props) {
  const t = useTranslations("app.time.calendar");
  const common = useTranslations("app.time.common");
  const locale = useLocale();
  const { hourPx, gutterPx } = gridSizes(p.phone);
  const scrollRef = useRef<HTMLDivElement>(null);
  const colsRef = useRef<HTMLDivElement>(null);
  const gesture = useRef<Gesture | null>(null);
  const lastDragEnd = useRef(0);
  const plainPress = useRef<string | null>(null);
  const [preview, setPreview] = useState<Preview | null>(null);
  const [dropDay, setDropDay] = useState<DayKey | null>(null);
  const [laneOpen, setLaneOpen] = useState(false);

  const today = dayKey();
  const showsToday = p.days.includes(today);
  const now = useNowMinute(showsToday);
  const nowMin = showsToday ? minutesIn(dayKey(now), now) : null;

  const labels: GridLabels = useMemo(() => ({ untitled: common("untitled"), conflict: t("conflict"), syncing: common("syncing"), syncError: common("syncError") }), [t, common]);

  // Open and each navigation: two hours before now when today shows, else an hour before work.
  useLayoutEffect(() => {
    const el = scrollRef.current;
    // A few pixels more, so the first hour's label is not cut by the edge.
    const minute = p.scrollTo ?? scrollMinute(p.days, Date.now(), p.workStartText);
    if (el) el.scrollTop = Math.max(0, (minute * hourPx) / 60 - 8);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [p.scrollKey, p.scrollTo, hourPx]);

  // ---- where a pointer is ----

  const pointAt = (x: number, y: number): { day: DayKey; min: number } | null => {
    const cols = colsRef.current;
    if (!cols || !p.days.length) return null;
    const box = cols.getBoundingClientRect();
    const i = clamp(Math.floor(((x - box.left) / box.width) * p.days.length), 0, p.days.length - 1);
    return { day: p.days[i]!, min: clamp(((y - box.top) / hourPx) * 60, 0, DAY_MIN) };
  };

  const follow = (g: Gesture) => {
    const at = pointAt(g.lastX, g.lastY);
    if (!at) return;
    if (g.kind === "create") {
      const a = clamp(snap(g.min), 0, DAY_MIN);
      const b = clamp(snap(at.min), 0, DAY_MIN);
      setPreview({ kind: "create", day: g.day, start: Math.min(a, b), end: Math.max(a, b, Math.min(a, b) + 15) });
    } else if (g.kind === "move" && g.event) {
      const length = g.evEnd - g.evStart;
      const start = movedStart(g.evStart + (at.min - g.min), length);
      setPreview({ kind: "moving", moving: { id: g.event.id, day: at.day, start, end: start + length, copy: g.alt } });
    } else if (g.kind === "resize" && g.event) {
      setPreview({ kind: "moving", moving: { id: g.event.id, day: g.day, start: g.evStart, end: resizedEnd(g.evStart, at.min), copy: false } });
    }
  };

  // Scrolling near the edges while a drag is on: one step per frame, only then.
  const edgeFrame = useRef<number | null>(null);
  const edgeLoop = () => {
    edgeFrame.current = null;
    const g = gesture.current;
    const el = scrollRef.current;
    if (!g?.active || !el) return;
    const box = el.getBoundingClientRect();
    const dir = g.lastY < box.top + EDGE_PX ? -1 : g.lastY > box.bottom - EDGE_PX ? 1 : 0;
    if (!dir) return;
    const before = el.scrollTop;
    el.scrollTop += dir * EDGE_STEP_PX;
    if (el.scrollTop === before) return;
    follow(g);
    edgeFrame.current = requestAnimationFrame(edgeLoop);
  };
  const nearEdge = () => {
    if (edgeFrame.current === null) edgeFrame.current = requestAnimationFrame(edgeLoop);
  };

  const end = () => {
    const g = gesture.current;
    if (g?.hold) clearTimeout(g.hold);
    gesture.current = null;
    setPreview(null);
    if (edgeFrame.current !== null) cancelAnimationFrame(edgeFrame.current);
    edgeFrame.current = null;
  };
  useEffect(() => end, []);

  // A touch drag must not scroll the grid once it has started.
  useEffect(() => {
    const el = scrollRef.current;
    if (!el) return;
    const stop = (e: TouchEvent) => {
      if (gesture.current?.active) e.preventDefault();
    };
    el.addEventListener("touchmove", stop, { passive: false });
    return () => el.removeEventListener("touchmove", stop);
  }, []);

  const activate = (g: Gesture) => {
    g.active = true;
    if (g.touch) navigator.vibrate?.(VIBRATE_MS);
    follow(g);
  };

  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0 || gesture.current) return;
    const target = e.target as HTMLElement;
    if (target.closest("[data-draft]")) return;
    const at = pointAt(e.clientX, e.clientY);
    if (!at) return;
    const boxEl = target.closest<HTMLElement>("[data-event-id]");
    const event = boxEl ? (p.events.find((x) => x.id === boxEl.dataset.eventId) ?? null) : null;
    plainPress.current = boxEl && event && !isLive(event) ? event.id : null;
    if (boxEl && (!event || !isLive(event))) return;
    if (p.draft) p.setDraft(null);
    const touch = e.pointerType !== "mouse";
    const day = boxEl?.dataset.day ?? at.day;
    let evStart = 0;
    let evEnd = 0;
    if (event) {
      evStart = minutesIn(day, Date.parse(String(event.start)));
      evEnd = minutesIn(day, Date.parse(String(event.end)));
    }
    const g: Gesture = {
      pointerId: e.pointerId,
      kind: !event ? "create" : target.closest("[data-resize]") ? "resize" : "move",
      touch,
      x: e.clientX,
      y: e.clientY,
      lastX: e.clientX,
      lastY: e.clientY,
      min: at.min,
      day,
      event,
      evStart,
      evEnd,
      active: false,
      alt: e.altKey,
      hold: null,
    };
    gesture.current = g;
    if (!touch) {
      e.currentTarget.setPointerCapture?.(e.pointerId);
      if (g.kind === "create") activate(g);
    } else {
      const el = e.currentTarget;
      g.hold = setTimeout(() => {
        g.hold = null;
        if (gesture.current !== g) return;
        try {
          el.setPointerCapture?.(g.pointerId);
        } catch {
          // The touch already ended.
        }
        activate(g);
      }, HOLD_MS);
    }
  };

  const onPointerMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    const g = gesture.current;
    if (!g || e.pointerId !== g.pointerId) return;
    g.lastX = e.clientX;
    g.lastY = e.clientY;
    g.alt = g.alt || e.altKey;
    const moved = Math.hypot(e.clientX - g.x, e.clientY - g.y);
    if (!g.active) {
      if (g.touch) {
        // Moving before the hold is a scroll, not a drag.
        if (moved > SLOP_PX) end();
        return;
      }
      if (moved < MOUSE_MOVE_PX) return;
      activate(g);
      return;
    }
    follow(g);
    nearEdge();
  };

  const onPointerUp = (e: ReactPointerEvent<HTMLDivElement>) => {
    const g = gesture.current;
    if (!g || e.pointerId !== g.pointerId) return;
    const at = pointAt(e.clientX, e.clientY) ?? { day: g.day, min: g.min };
    const moved = Math.hypot(e.clientX - g.x, e.clientY - g.y);
    const held = g.active;
    end();
    if (g.kind === "create") {
      // A short tap on touch drafts the default length too.
      if (!held && !(g.touch && moved < SLOP_PX)) return;
      const [start, endMin] = held && moved >= SLOP_PX ? draftSpan(g.min, at.min, p.defaultMin) : draftSpan(g.min, g.min, p.defaultMin);
      p.setDraft({ day: g.day, start, end: endMin });
      lastDragEnd.current = Date.now();
      return;
    }
    const event = g.event!;
    if (!held) {
      if (Date.now() - lastDragEnd.current < CLICK_AFTER_DRAG_MS) return;
      p.select(event.id);
      p.edits.open?.(event);
      return;
    }
    lastDragEnd.current = Date.now();
    if (g.kind === "resize") {
      const endMin = resizedEnd(g.evStart, at.min);
      if (endMin !== g.evEnd) p.edits.move(event, atMinute(g.day, g.evStart), atMinute(g.day, endMin));
      return;
    }
    const length = g.evEnd - g.evStart;
    const start = movedStart(g.evStart + (at.min - g.min), length);
    if (at.day === g.day && start === g.evStart && !g.alt) return;
    const from = atMinute(at.day, start);
    const to = from + (Date.parse(String(event.end)) - Date.parse(String(event.start)));
    if (g.alt || e.altKey) p.edits.copy(event, from, to);
    else p.edits.move(event, from, to);
  };

  // ---- a to-do dropped from a list ----

  const todoDrag = (e: DragEvent) => e.dataTransfer.types.includes(DRAG_TYPE);
  const onDragOver = (e: DragEvent<HTMLDivElement>) => {
    if (!todoDrag(e)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = "move";
    const at = pointAt(e.clientX, e.clientY);
    if (at && at.day !== dropDay) setDropDay(at.day);
  };
  const onDrop = (e: DragEvent<HTMLDivElement>) => {
    setDropDay(null);
    if (!todoDrag(e)) return;
    e.preventDefault();
    const id = e.dataTransfer.getData(DRAG_TYPE);
    const at = pointAt(e.clientX, e.clientY);
    if (id && at) p.edits.scheduleTodo(id, atMinute(at.day, dropStart(at.min)));
  };

  // ---- keyboard on a focused event ----

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const boxEl = (e.target as HTMLElement).closest<HTMLElement>("[data-event-id]");
    if (!boxEl || (e.target as HTMLElement).closest("[data-draft]")) return;
    const event = p.events.find((x) => x.id === boxEl.dataset.eventId);
    if (!event) return;
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      p.select(event.id);
      p.edits.open?.(event);
      return;
    }
    if (!e.altKey || !isLive(event)) return;
    const s = Date.parse(String(event.start));
    const en = Date.parse(String(event.end));
    const step = { ArrowUp: -15, ArrowDown: 15 }[e.key as "ArrowUp"];
    const dayStep = { ArrowLeft: -1, ArrowRight: 1 }[e.key as "ArrowLeft"];
    if (step !== undefined && e.shiftKey) {
      e.preventDefault();
      p.edits.move(event, s, stretched(s, en, step));
    } else if (step !== undefined) {
      e.preventDefault();
      p.edits.move(event, ...nudged(s, en, step));
    } else if (dayStep !== undefined) {
      e.preventDefault();
      const from = new Date(s);
      from.setDate(from.getDate() + dayStep);
      p.edits.move(event, from.getTime(), from.getTime() + (en - s));
    }
  };

  // ---- the all-day lane ----

  const lane = useMemo(() => laneRows(p.events, p.days), [p.events, p.days]);
  const rows = lane.reduce((n, x) => Math.max(n, x.row + 1), 0);
  const hidden = laneOpen ? 0 : lane.filter((x) => x.row >= LANE_ROWS).length;
  const shownLane = laneOpen ? lane : lane.filter((x) => x.row < LANE_ROWS);

  const gridVars = { "--days": p.days.length, "--gutter": `${gutterPx}px`, "--hour": `${hourPx}px` } as CSSProperties;
  const moving = preview?.kind === "moving" ? preview.moving : null;

  const extra = (day: DayKey) => (
    <>
      {p.overlay?.(day, hourPx)}
      {drafting(day)}
    </>
  );
  const drafting = (day: DayKey) => {
    if (preview?.kind === "create" && preview.day === day) {
      return <div className={styles.draft} style={{ top: (preview.start * hourPx) / 60, height: Math.max(18, ((preview.end - preview.start) * hourPx) / 60 - 2), insetInlineStart: 2, insetInlineEnd: 2 }} data-draft-preview />;
    }
    if (p.draft?.day === day) {
      const leftward = p.days.length > 1 && p.days.indexOf(day) >= p.days.length / 2;
      return <DraftEditor key={`${p.draft.day}:${p.draft.start}`} draft={p.draft} hourPx={hourPx} locale={locale} edits={p.edits} leftward={leftward} close={() => p.setDraft(null)} />;
    }
    return null;
  };

  return (
    <div className={styles.grid} style={gridVars} data-grid data-days={p.days.length}>
      <div className={styles.heads}>
        <div />
        <div className={styles.dayHeads}>
          {p.days.map((d) => {
            const date = dayStart(d)!;
            return (
              <div key={d} className={cx(styles.dayHead, d === today && styles.today)} data-day-head={d}>
                <span>{formatter(locale, { weekday: p.phone && p.days.length > 3 ? "narrow" : "short" }).format(date)}</span>
                <span className={styles.dayNumber}>{date.getDate()}</span>
              </div>
            );
          })}
        </div>
        <div className={styles.laneLabel}>
          <span>{t("allDay")}</span>
          {rows > LANE_ROWS && (
            <button type="button" className={styles.laneToggle} onClick={() => setLaneOpen((v) => !v)} data-lane-toggle>
              {laneOpen ? t("lessAllDay") : t("moreAllDay", { count: lane.filter((x) => x.row >= LANE_ROWS).length })}
            </button>
          )}
        </div>
        <div className={styles.lane} data-lane data-hidden={hidden || undefined}>
          {shownLane.map((x) => (
            <button
              type="button"
              key={x.event.id}
              className={cx(styles.laneItem, x.before && styles.laneBefore, x.after && styles.laneAfter)}
              style={{ gridColumn: `${x.first + 1} / ${x.last + 2}`, gridRow: x.row + 1, ["--ev" as string]: p.colorOf(x.event) }}
              data-lane-item={x.event.id}
              data-span={x.last - x.first + 1}
              onClick={() => {
                p.select(x.event.id);
                p.edits.open?.(x.event);
              }}
            >
              {typeof x.event.title === "string" && x.event.title ? x.event.title : common("untitled")}
            </button>
          ))}
        </div>
      </div>
      <div className={styles.scroll} ref={scrollRef} data-grid-scroll>
        <div className={styles.body}>
          <Gutter hourPx={hourPx} locale={locale} />
          <div
            ref={colsRef}
            role="grid"
            aria-label={t("gridLabel")}
            onPointerDown={onPointerDown}
            onPointerMove={onPointerMove}
            onPointerUp={onPointerUp}
            onPointerCancel={end}
            onDragOver={onDragOver}
            onDragLeave={() => setDropDay(null)}
            onDrop={onDrop}
            onKeyDown={onKeyDown}
            onClick={(e) => {
              // Boxes that could not be dragged when pressed open on a plain click (one that was
              // still saving may have saved by the time the button comes up).
              const boxEl = (e.target as HTMLElement).closest<HTMLElement>("[data-event-id]");
              const event = boxEl ? p.events.find((x) => x.id === boxEl.dataset.eventId) : undefined;
              if (!event || plainPress.current !== event.id) return;
              plainPress.current = null;
              p.select(event.id);
              p.edits.open?.(event);
            }}
            onFocus={(e) => {
              const id = (e.target as HTMLElement).dataset?.eventId;
              if (id) p.select(id);
            }}
          >
            <GridBody
              days={p.days}
              events={p.events}
              hourPx={hourPx}
              today={today}
              nowMin={nowMin}
              workStart={p.workStart}
              workEnd={p.workEnd}
              workDays={p.workDays}
              colorOf={p.colorOf}
              locale={locale}
              labels={labels}
              selectedId={p.selectedId}
              moving={moving}
              dropDay={dropDay}
              extra={extra}
            />
          </div>
        </div>
      </div>
    </div>
  );
}

/** The new draft's title line: Enter saves, Escape cancels, leaving with text saves. */
function DraftEditor({ draft, hourPx, locale, edits, leftward, close }: { draft: Draft; hourPx: number; locale: string; edits: GridEdits; leftward: boolean; close: () => void }) {
  const t = useTranslations("app.time.calendar");
  const [title, setTitle] = useState("");
  const done = useRef(false);
  const save = () => {
    if (done.current) return;
    done.current = true;
    edits.create(draft, title.trim());
    close();
  };
  const cancel = () => {
    done.current = true;
    close();
  };
  const from = atMinute(draft.day, draft.start);
  const to = atMinute(draft.day, draft.end);
  return (
    <div
      className={cx(styles.draft, styles.draftEditor)}
      // In the later half of the week it grows back toward the earlier days.
      style={{ top: (draft.start * hourPx) / 60, minHeight: Math.max(18, ((draft.end - draft.start) * hourPx) / 60 - 2), ...(leftward ? { insetInlineEnd: 2 } : { insetInlineStart: 2, insetInlineEnd: 2 }) }}
      data-draft
      onPointerDown={(e) => e.stopPropagation()}
    >
      <input
        className={styles.draftInput}
        autoFocus
        value={title}
        placeholder={t("newEventPlaceholder")}
        aria-label={t("newEventTitle")}
        data-draft-title
        onChange={(e) => setTitle(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            save();
          } else if (e.key === "Escape") {
            e.preventDefault();
            e.stopPropagation();
            cancel();
          }
        }}
        onBlur={() => {
          if (title.trim()) save();
          else cancel();
        }}
      />
      <div className={styles.draftRow}>
        <span data-draft-time>
          {timeText(locale, from)} – {timeText(locale, to)}
        </span>
        {edits.moreOptions && (
          <button
            type="button"
            className={styles.laneToggle}
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => {
              done.current = true;
              edits.moreOptions?.(draft, title.trim());
              close();
            }}
          >
            {t("moreOptions")}
          </button>
        )}
      </div>
    </div>
  );
}
