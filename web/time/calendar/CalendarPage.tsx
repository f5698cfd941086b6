// /app/calendar: the user's calendars in the time-grid views (day, three days, week), with the
// bar that steps through them, the grid where events are drafted, moved, resized and copied, the
// keys that drive it and the Today panel beside it. Every edit goes through the time store, so
// it shows at once, is undone with Ctrl+Z, and is rolled back or retried when the service says no.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { errorMessage } from "../../core/client/errors";
import { useLocale, useTranslations } from "../../core/i18n/provider";
import { useRouter, useSearchParams } from "../../core/router/router";
import { useApp } from "../../core/session/context";
import { Button, IconButton } from "../../kit/Button";
import { Segmented } from "../../kit/controls";
import { escapeDepth } from "../../kit/escape";
import { AppIcon } from "../../kit/icons/app";
import { useMedia } from "../../kit/media";
import { ErrorNotice } from "../../kit/states";
import { useTime } from "../hooks";
import { eventSpan, DAY_MS } from "../reducer";
import { dayKey, dayStart, formatter, type DayKey } from "../tasks/days";
import type { Calendar, TimeEvent } from "../types";
import {
  atMinute,
  daysRange,
  eventColor,
  initialView,
  isGridView,
  minutesIn,
  newEventStart,
  occurrenceEvent,
  readDay,
  shownEvents,
  stepAnchor,
  viewDays,
  MINUTE_MS,
  PHONE_MAX_PX,
  type CalendarView,
  type GridView,
} from "./grid";
import { TimeGrid, type Draft, type GridEdits } from "./TimeGrid";
import { TodayPanel } from "./TodayPanel";
import styles from "./calendar.module.css";

export const UI_KEY = "ferolt:time-ui:";
export const NEIGHBOURS_AFTER_MS = 400;
/** The views this page draws so far; the others fall back to a grid view. */
const GRID_VIEWS: readonly GridView[] = ["day", "3day", "week"];
const VIEW_KEYS: Record<string, CalendarView> = { d: "day", x: "3day", w: "week", m: "month", a: "agenda" };

function stored(key: string): string | null {
  try {
    return localStorage.getItem(UI_KEY + key);
  } catch {
    return null;
  }
}
function store(key: string, value: string): void {
  try {
    localStorage.setItem(UI_KEY + key, value);
  } catch {
    // Storage unavailable: the choice lasts this visit.
  }
}

const minutesOf = (hhmm: unknown, fallback: number) => {
  const m = typeof hhmm === "string" ? /^(\d{1,2}):(\d{2})$/.exec(hhmm) : null;
  return m ? Number(m[1]) * 60 + Number(m[2]) : fallback;
};

/** Typing in a field, or a dialog or menu open: the page's keys stay quiet. */
function keysQuiet(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (escapeDepth() > 0) return true;
  return !!el && (el.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(el.tagName));
}

const writable = (c: Calendar) => c.writable !== false && c.access !== "reader" && c.access !== "freeBusyReader";

function rangeLabel(days: readonly DayKey[], locale: string): string {
  const first = dayStart(days[0]!)!;
  if (days.length === 1) return formatter(locale, { weekday: "long", month: "long", day: "numeric", year: "numeric" }).format(first);
  const last = dayStart(days.at(-1)!)!;
  const f = formatter(locale, { month: "short", day: "numeric", year: "numeric" });
  return typeof f.formatRange === "function" ? f.formatRange(first, last) : `${f.format(first)} – ${f.format(last)}`;
}

export default function CalendarPage() {
  const t = useTranslations("app.time.calendar");
  const common = useTranslations("app.time.common");
  const locale = useLocale();
  const { toast } = useApp();
  const { store: time, state } = useTime();
  const query = useSearchParams();
  const router = useRouter();
  const phone = useMedia(`(max-width: ${PHONE_MAX_PX}px)`);
  // The Today panel sits beside the grid from this width; below it, it lies over the grid.
  const wide = useMedia("(min-width: 1280px)");

  // The address is read once, on entry.
  const [asked] = useState(() => ({ view: query.get("view"), date: readDay(query.get("date")), event: query.get("event") }));
  const [view, setViewState] = useState<CalendarView>(() => initialView(asked.view, stored(phone ? "view-phone" : "view"), phone));
  const [anchor, setAnchor] = useState<DayKey>(() => asked.date ?? dayKey());
  const [selectedId, setSelectedId] = useState<string | null>(asked.event);
  const [draft, setDraft] = useState<Draft | null>(null);
  const [load, setLoad] = useState<{ state: "loading" | "ready" | "error"; error?: string }>({ state: "loading" });
  const [attempt, setAttempt] = useState(0);
  const [panel, setPanel] = useState(() => (stored("today") ?? (wide ? "open" : "closed")) === "open");

  const gridView: GridView = isGridView(view) ? view : phone ? "day" : "week";
  const setView = (v: CalendarView) => {
    setViewState(v);
    store(phone ? "view-phone" : "view", v);
  };
  const togglePanel = () => {
    setPanel((open) => {
      if (wide) store("today", open ? "closed" : "open");
      return !open;
    });
  };

  const { settings } = state;
  const days = useMemo(() => viewDays(gridView, anchor, settings.weekStart ?? 0), [gridView, anchor, settings.weekStart]);
  const [from, to] = useMemo(() => daysRange(days), [days]);

  // ---- loading ----

  useEffect(() => {
    time.loadStatus().catch((err) => toast(errorMessage(err), "error"));
    void time.loadTodos().catch(() => {});
  }, [time, toast]);

  const hadEvents = useRef(false);
  useEffect(() => {
    let live = true;
    time.setView(from, to);
    const margin = 7 * DAY_MS;
    const fetchRange = (a: number, b: number, force = false) => time.loadRange(a - margin, b + margin, force);
    fetchRange(from, to, attempt > 0).then(
      () => live && setLoad({ state: "ready" }),
      (err) => {
        if (!live) return;
        setLoad({ state: "error", error: errorMessage(err) });
        if (hadEvents.current) toast(errorMessage(err), "error");
      },
    );
    // The ranges on either side, quietly, so a step shows at once.
    const length = to - from;
    const neighbours = setTimeout(() => {
      void fetchRange(from - length, from).catch(() => {});
      void fetchRange(to, to + length).catch(() => {});
    }, NEIGHBOURS_AFTER_MS);
    return () => {
      live = false;
      clearTimeout(neighbours);
    };
  }, [time, from, to, attempt, toast]);

  useEffect(() => {
    const seen = () => {
      if (document.visibilityState !== "visible") return;
      void time.refreshView().catch(() => {});
      void time.loadTodos(true).catch(() => {});
    };
    document.addEventListener("visibilitychange", seen);
    return () => document.removeEventListener("visibilitychange", seen);
  }, [time]);

  // ---- what shows ----

  const hidden = useMemo(() => new Set(state.calendars.filter((c) => c.visible === false).map((c) => c.id)), [state.calendars]);
  const events = useMemo(() => {
    const own = shownEvents(Object.values(state.events), from, to, { hiddenCalendars: hidden, showDeclined: settings.showDeclined === true });
    if (settings.showAiLayer !== true) return own;
    const runs = state.occurrences.map(occurrenceEvent).filter((e): e is TimeEvent => e !== null);
    return [...own, ...shownEvents(runs, from, to, { hiddenCalendars: hidden, showDeclined: true })];
  }, [state.events, state.occurrences, from, to, hidden, settings.showDeclined, settings.showAiLayer]);
  useEffect(() => {
    if (events.length) hadEvents.current = true;
  }, [events.length]);
  const calendarColors = useMemo(() => new Map(state.calendars.map((c) => [c.id, c.color])), [state.calendars]);
  const colorOf = useCallback((e: TimeEvent) => eventColor(e, (id) => calendarColors.get(id)), [calendarColors]);

  // An event named in the address is brought into view once the store holds it.
  const sought = useRef(asked.event);
  useEffect(() => {
    const id = sought.current;
    if (!id) return;
    const e = state.events[id];
    if (!e) {
      void time.loadEvent(id).catch(() => {});
      return;
    }
    sought.current = null;
    const span = eventSpan(e);
    if (span && (span[0] < from || span[0] >= to)) setAnchor(dayKey(span[0]));
    setSelectedId(id);
  }, [state.events, time, from, to]);

  // ---- edits ----

  const defaultCalendar = useMemo(() => {
    const own = state.calendars.filter(writable);
    return (own.find((c) => c.isDefault) ?? own[0])?.id;
  }, [state.calendars]);
  const defaultMin = typeof settings.defaultDurationMin === "number" && settings.defaultDurationMin > 0 ? settings.defaultDurationMin : 30;

  const edits: GridEdits = useMemo(() => {
    const timed = (start: number, end: number) => ({ start: new Date(start).toISOString(), end: new Date(end).toISOString(), allDay: false });
    const make = (fields: Record<string, unknown>, label?: string) => {
      const body = { ...fields, ...(defaultCalendar && !fields.calendarId ? { calendarId: defaultCalendar } : {}) };
      return time.createEvent(body, { ...body, editable: true } as Partial<TimeEvent>, label ? { label } : {});
    };
    return {
      // An automation's run opens the automation; events open in their drawer once there is one.
      open: (e) => {
        if (e.occurrenceOf) router.push(`/app/automations/${encodeURIComponent(e.occurrenceOf)}`);
      },
      create: (d, title) => void make({ title: title || common("untitled"), ...timed(atMinute(d.day, d.start), atMinute(d.day, d.end)) }),
      move: (e, start, end) => void time.updateEvent(e, { start: new Date(start).toISOString(), end: new Date(end).toISOString() }),
      copy: (e, start, end) => {
        const fields: Record<string, unknown> = { title: e.title ?? "", ...timed(start, end) };
        for (const k of ["calendarId", "location", "notes"] as const) if (e[k] !== undefined && e[k] !== null) fields[k] = e[k];
        void make(fields);
      },
      scheduleTodo: (id, start) => {
        const todo = time.getState().todos[id];
        if (!todo) return;
        void make({ title: todo.title || common("untitled"), todoId: todo.id, ...timed(start, start + defaultMin * MINUTE_MS) });
        const day = dayKey(start);
        if (todo.plannedFor !== day) void time.updateTodo(todo, { plannedFor: day });
      },
    };
  }, [time, defaultCalendar, common, defaultMin, router]);

  const newEvent = useCallback(() => {
    const start = newEventStart(days, anchor, Date.now());
    const day = dayKey(start);
    const startMin = Math.min(minutesIn(day, start), 1_440 - defaultMin);
    setDraft({ day, start: startMin, end: startMin + defaultMin });
  }, [days, anchor, defaultMin]);

  const step = useCallback((dir: 1 | -1) => {
    setDraft(null);
    setAnchor((a) => stepAnchor(gridView, a, dir));
  }, [gridView]);

  // ---- keys ----

  const keyState = useRef({ selectedId, events, step, newEvent, setView });
  useEffect(() => {
    keyState.current = { selectedId, events, step, newEvent, setView };
  });
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || keysQuiet(e.target)) return;
      const k = keyState.current;
      const key = e.key;
      if ((e.ctrlKey || e.metaKey) && !e.shiftKey && !e.altKey && key.toLowerCase() === "z") {
        e.preventDefault();
        const label = time.undo();
        toast(label !== null ? common("undid", { label: label || common("untitled") }) : common("nothingToUndo"), label !== null ? "success" : "info", { key: "time-undo" });
        return;
      }
      if (e.ctrlKey || e.metaKey || e.altKey) return;
      const onEvent = !!(e.target as HTMLElement | null)?.closest?.("[data-event-id]");
      if (key === "Delete" || key === "Backspace") {
        // Only for the grid's selection: a focused task row or button keeps its own keys.
        const target = e.target as HTMLElement | null;
        if (target && target !== document.body && !target.closest?.("[data-grid]")) return;
        const ev = k.events.find((x) => x.id === k.selectedId);
        if (!ev || ev.editable === false || ev.recurringEventId) return;
        e.preventDefault();
        setSelectedId(null);
        void time.deleteEvent(ev, "this", { notifyGuests: (ev.attendees?.length ?? 0) > 1 });
        return;
      }
      if (key === "Escape") {
        if (k.selectedId) setSelectedId(null);
        if (time.getState().ghosts.length) time.setGhosts([]);
        return;
      }
      const rtl = document.documentElement.dir === "rtl";
      if ((key === "ArrowLeft" || key === "ArrowRight") && !onEvent) {
        e.preventDefault();
        k.step((key === "ArrowRight") !== rtl ? 1 : -1);
        return;
      }
      const lower = key.length === 1 ? key.toLowerCase() : key;
      if (lower === "t") {
        setAnchor(dayKey());
      } else if (lower === "n") {
        e.preventDefault();
        k.newEvent();
      } else if (VIEW_KEYS[lower] && GRID_VIEWS.includes(VIEW_KEYS[lower] as GridView)) {
        k.setView(VIEW_KEYS[lower]!);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [time, toast, common]);

  const today = dayKey();
  const showsToday = days.includes(today);
  const placeholder = load.state === "loading" && state.loaded.length === 0 && events.length === 0;
  const viewOptions = GRID_VIEWS.filter((v) => !phone || v !== "week" || view === "week").map((v) => ({ value: v, label: t(`views.${v}`) }));

  return (
    <section className={styles.page} aria-labelledby="calendar-title" data-page="calendar" data-view={gridView} data-state={load.state} data-anchor={anchor}>
      <header className={styles.bar}>
        <h1 id="calendar-title" className={styles.title}>
          {t("title")}
        </h1>
        <div className={styles.nav}>
          <Button size="sm" variant="plain" onClick={() => setAnchor(today)} disabled={showsToday && anchor === today} data-today-button>
            {t("today")}
          </Button>
          <IconButton label={t("prev")} size="sm" onClick={() => step(-1)} data-prev>
            <AppIcon name="chevron-left" size={16} />
          </IconButton>
          <IconButton label={t("next")} size="sm" onClick={() => step(1)} data-next>
            <AppIcon name="chevron-right" size={16} />
          </IconButton>
        </div>
        <p className={styles.range} aria-live="polite" data-range>
          {rangeLabel(days, locale)}
        </p>
        <span className={styles.spacer} />
        <Segmented<GridView> label={t("viewLabel")} value={gridView} onChange={setView} options={viewOptions} />
        <Button size="sm" variant="primary" onClick={newEvent} data-new-event>
          <AppIcon name="plus" size={16} /> {t("new")}
        </Button>
        <IconButton label={panel ? t("hideToday") : t("showToday")} size="sm" onClick={togglePanel} aria-pressed={panel} data-today-toggle>
          <AppIcon name="check-circle" size={16} />
        </IconButton>
      </header>
      <div className={styles.main}>
        {load.state === "error" && events.length === 0 ? (
          <div className={styles.error} data-load-error>
            <ErrorNotice
              text={load.error}
              onRetry={() => {
                setLoad({ state: "loading" });
                setAttempt((n) => n + 1);
              }}
            />
          </div>
        ) : placeholder ? (
          <div className={styles.placeholder} style={{ ["--days" as string]: days.length, ["--gutter" as string]: phone ? "48px" : "56px" }} aria-busy="true" data-placeholder>
            <span />
            {days.map((d) => (
              <span key={d} className={styles.placeholderColumn} />
            ))}
          </div>
        ) : (
          <TimeGrid
            days={days}
            events={events}
            phone={phone}
            workStart={minutesOf(settings.workStart, 9 * 60)}
            workEnd={minutesOf(settings.workEnd, 17 * 60)}
            workDays={Array.isArray(settings.workDays) ? settings.workDays : [1, 2, 3, 4, 5]}
            workStartText={typeof settings.workStart === "string" ? settings.workStart : "09:00"}
            defaultMin={defaultMin}
            colorOf={colorOf}
            edits={edits}
            selectedId={selectedId}
            select={setSelectedId}
            draft={draft}
            setDraft={setDraft}
            scrollKey={`${gridView}:${days[0]}`}
          />
        )}
        {panel && <TodayPanel onClose={togglePanel} />}
      </div>
    </section>
  );
}

