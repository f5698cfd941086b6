// /app/calendar: the user's calendars in five views (day, three days, week, month, agenda), with
// the bar that steps through them, the grid where events are drafted, moved, resized and copied,
// the event drawer, the quick bar that adds a typed line or finds free time, the suggestions of
// a day's plan, the changes the agent made, the side column and the Today panel. Every edit goes
// through the time store, so it shows at once, is undone with Ctrl+Z, and is rolled back or
// retried when the service says no.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";
import { errorMessage } from "../../core/client/errors";
import { useLocale, useTranslations } from "../../core/i18n/provider";
import { useRouter, useSearchParams } from "../../core/router/router";
import { useApp } from "../../core/session/context";
import { Button, IconButton } from "../../kit/Button";
import { Segmented } from "../../kit/controls";
import { escapeDepth } from "../../kit/escape";
import { cx } from "../../kit/cx";
import { AppIcon } from "../../kit/icons/app";
import { useMedia } from "../../kit/media";
import { MenuGroup, MenuItem, PopupMenu } from "../../kit/menu";
import { Modal } from "../../kit/Modal";
import { ErrorNotice } from "../../kit/states";
import { useTime } from "../hooks";
import { eventSpan, isLoaded, DAY_MS } from "../reducer";
import { dayKey, dayStart, formatter, type DayKey } from "../tasks/days";
import type { Calendar, TimeEvent, Todo } from "../types";
import { accountGroups, canWrite, readAccounts } from "./accounts";
import { blockFor, findGhosts, planGhosts } from "./actions";
import { AgendaView } from "./AgendaView";
import { CalendarSettingsSection } from "./CalendarSettingsSection";
import { ChangesSheet } from "./ChangesSheet";
import { asksScope } from "./drawer";
import { EventDrawer, type DrawerTarget } from "./EventDrawer";
import { GhostBar, GhostLayer } from "./Ghosts";
import { atMinute, besideView, daysRange, eventColor, initialView, isGridView, minutesIn, newEventStart, occurrenceEvent, readDay, shownEvents, MINUTE_MS, PHONE_MAX_PX, type CalendarView } from "./grid";
import { MonthView } from "./MonthView";
import { parseFind, previewEnd, readPreview, type Preview } from "./quick";
import { QuickBar, type QuickMode } from "./QuickBar";
import { ScopeDialog, type Scope, type ScopeQuestion } from "./ScopeDialog";
import { Banners, MiniMonth, SideColumn } from "./SideColumn";
import { TimeGrid, type Draft, type GridEdits } from "./TimeGrid";
import { TodayPanel } from "./TodayPanel";
import { daysOf, markedDays, movedByDays, stepView, AGENDA_START_DAYS } from "./views";
import styles from "./calendar.module.css";
import viewStyles from "./views.module.css";

export const UI_KEY = "ferolt:time-ui:";
export const NEIGHBOURS_AFTER_MS = 400;
export const TASK_TOAST_MS = 6_000;
const VIEW_KEYS: Record<string, CalendarView> = { d: "day", x: "3day", w: "week", m: "month", a: "agenda" };
const KEY_OF: Record<CalendarView, string> = { day: "D", "3day": "X", week: "W", month: "M", agenda: "A" };
const PHONE_VIEWS: readonly CalendarView[] = ["agenda", "day", "3day", "month"];
const WIDE_VIEWS: readonly CalendarView[] = ["day", "week", "month"];
const ALL_VIEWS: readonly CalendarView[] = ["day", "3day", "week", "month", "agenda"];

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

/** The page's own width, measured before it paints and again whenever it changes. */
function usePageWidth(ref: RefObject<HTMLElement | null>): number {
  const [px, setPx] = useState(() => (typeof window === "undefined" ? 1280 : window.innerWidth));
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    setPx(el.clientWidth);
    if (typeof ResizeObserver === "undefined") return;
    const seen = new ResizeObserver(() => setPx(el.clientWidth));
    seen.observe(el);
    return () => seen.disconnect();
  }, [ref]);
  return px;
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

function rangeLabel(view: CalendarView, days: readonly DayKey[], anchor: DayKey, locale: string): string {
  if (view === "month") return formatter(locale, { month: "long", year: "numeric" }).format(dayStart(anchor)!);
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
  const { toast, client } = useApp();
  const { store: time, state } = useTime();
  const query = useSearchParams();
  const router = useRouter();
  const phone = useMedia(`(max-width: ${PHONE_MAX_PX}px)`);
  const pageRef = useRef<HTMLElement>(null);
  const pagePx = usePageWidth(pageRef);

  // The address is read once, on entry.
  const [asked] = useState(() => ({ view: query.get("view"), date: readDay(query.get("date")), event: query.get("event"), plan: readDay(query.get("plan")), pane: query.get("pane") }));
  const [view, setViewState] = useState<CalendarView>(() => initialView(asked.view, stored(phone ? "view-phone" : "view"), phone));
  const [anchor, setAnchor] = useState<DayKey>(() => asked.date ?? dayKey());
  const [agendaDays, setAgendaDays] = useState(AGENDA_START_DAYS);
  const [selectedId, setSelectedId] = useState<string | null>(asked.event);
  const [draft, setDraft] = useState<Draft | null>(null);
  const [load, setLoad] = useState<{ state: "loading" | "ready" | "error"; error?: string }>({ state: "loading" });
  const [attempt, setAttempt] = useState(0);
  // The panel follows the user's last choice where it fits beside the view; else it opens when asked.
  const [panelChoice, setPanelChoice] = useState<boolean | null>(() => (asked.pane === "today" ? true : null));
  const [panelStored] = useState(() => (stored("today") ?? "open") === "open");
  const [drawer, setDrawer] = useState<DrawerTarget | null>(null);
  const [scopeQ, setScopeQ] = useState<ScopeQuestion | null>(null);
  const [changesOpen, setChangesOpen] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [quick, setQuick] = useState<{ mode: QuickMode; open: boolean; focus: number }>({ mode: "add", open: false, focus: 0 });
  const [menuOpen, setMenuOpen] = useState(false);
  const [connectHidden, setConnectHidden] = useState(() => stored("connect") === "hidden");
  const menuButton = useRef<HTMLButtonElement>(null);
  // Presses and keys counted: the press that closed the drawer (on its backdrop, over an event)
  // must not open it again, while the next press or key, however soon, may.
  const inputs = useRef(0);
  const closedAtInput = useRef(-1);
  useEffect(() => {
    const count = () => void inputs.current++;
    window.addEventListener("pointerdown", count, true);
    window.addEventListener("keydown", count, true);
    return () => {
      window.removeEventListener("pointerdown", count, true);
      window.removeEventListener("keydown", count, true);
    };
  }, []);

  const setView = useCallback(
    (v: CalendarView) => {
      setViewState(v);
      setDraft(null);
      store(phone ? "view-phone" : "view", v);
    },
    [phone],
  );
  const panelFits = besideView(view, pagePx, false).panel;
  const panel = panelChoice ?? (panelFits && panelStored);
  const beside = besideView(view, pagePx, panel);
  const side = beside.side && !phone;
  const togglePanel = () => {
    if (panelFits) store("today", panel ? "closed" : "open");
    setPanelChoice(!panel);
  };

  const { settings } = state;
  const weekStart = settings.weekStart ?? 0;
  const days = useMemo(() => daysOf(view, anchor, weekStart, agendaDays), [view, anchor, weekStart, agendaDays]);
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
    const margin = view === "month" ? 0 : 7 * DAY_MS;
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
  }, [time, from, to, attempt, toast, view]);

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
  const accounts = useMemo(() => readAccounts(state.accounts), [state.accounts]);
  const groups = useMemo(() => accountGroups(accounts, state.calendars), [accounts, state.calendars]);

  // ---- edits ----

  const defaultCalendar = useMemo(() => {
    const own = state.calendars.filter(canWrite);
    const chosen = typeof settings.defaultCalendarId === "string" ? own.find((c) => c.id === settings.defaultCalendarId) : undefined;
    return (chosen ?? own.find((c) => c.isDefault) ?? own[0])?.id;
  }, [state.calendars, settings.defaultCalendarId]);
  const defaultMin = typeof settings.defaultDurationMin === "number" && settings.defaultDurationMin > 0 ? settings.defaultDurationMin : 30;

  const make = useCallback(
    (fields: Record<string, unknown>, label?: string) => {
      // A timed event repeats on the clock of the zone it was made in.
      const zone = fields.allDay || fields.tz ? {} : { tz: Intl.DateTimeFormat().resolvedOptions().timeZone };
      const body = { ...fields, ...zone, ...(defaultCalendar && !fields.calendarId ? { calendarId: defaultCalendar } : {}) };
      return time.createEvent(body, { ...body, editable: true } as Partial<TimeEvent>, label ? { label } : {});
    },
    [time, defaultCalendar],
  );

  /** Shows the day of a time when it lies outside the shown range. */
  const reveal = useCallback(
    (ms: number) => {
      if (ms < from || ms >= to) setAnchor(dayKey(ms));
    },
    [from, to],
  );

  /** Runs `work` with the scope of a repeating event, asking for it first. */
  const withScope = useCallback((e: TimeEvent, kind: "edit" | "delete", work: (scope: Scope) => void) => {
    if (asksScope(e)) setScopeQ({ kind, answer: work });
    else work("this");
  }, []);

  const removeEvent = useCallback(
    (e: TimeEvent) =>
      withScope(e, "delete", (scope) => {
        setSelectedId(null);
        setDrawer(null);
        void time.deleteEvent(e, scope, { notifyGuests: (e.attendees?.length ?? 0) > 1 });
      }),
    [time, withScope],
  );

  const openEvent = useCallback(
    (e: TimeEvent) => {
      if (e.occurrenceOf) {
        router.push(`/app/automations/${encodeURIComponent(e.occurrenceOf)}`);
        return;
      }
      if (inputs.current === closedAtInput.current) return;
      setSelectedId(e.id);
      setDrawer({ event: e, draft: null });
    },
    [router],
  );

  const edits: GridEdits = useMemo(() => {
    const timed = (start: number, end: number) => ({ start: new Date(start).toISOString(), end: new Date(end).toISOString(), allDay: false });
    return {
      open: openEvent,
      create: (d, title) => void make({ title: title || common("untitled"), ...timed(atMinute(d.day, d.start), atMinute(d.day, d.end)) }),
      moreOptions: (d, title) => setDrawer({ event: null, draft: { title, ...timed(atMinute(d.day, d.start), atMinute(d.day, d.end)) } }),
      move: (e, start, end) => withScope(e, "edit", (scope) => void time.updateEvent(e, { start: new Date(start).toISOString(), end: new Date(end).toISOString() }, scope)),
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
  }, [time, make, common, defaultMin, openEvent, withScope]);

  const newEvent = useCallback(() => {
    const start = newEventStart(isGridView(view) ? days : [], anchor, Date.now());
    const day = dayKey(start);
    if (isGridView(view)) {
      const startMin = Math.min(minutesIn(day, start), 1_440 - defaultMin);
      setDraft({ day, start: startMin, end: startMin + defaultMin });
      return;
    }
    setDrawer({ event: null, draft: { start: new Date(start).toISOString(), end: new Date(start + defaultMin * MINUTE_MS).toISOString() } });
  }, [view, days, anchor, defaultMin]);

  const createOn = useCallback(
    (day: DayKey) => {
      const start = atMinute(day, 9 * 60);
      setDrawer({ event: null, draft: { start: new Date(start).toISOString(), end: new Date(start + defaultMin * MINUTE_MS).toISOString() } });
    },
    [defaultMin],
  );

  const step = useCallback(
    (dir: 1 | -1) => {
      setDraft(null);
      setAnchor((a) => stepView(view, a, dir));
    },
    [view],
  );

  const openDay = useCallback(
    (day: DayKey) => {
      setAnchor(day);
      setView("day");
    },
    [setView],
  );

  // ---- the drawer ----

  const closeDrawer = useCallback(() => {
    closedAtInput.current = inputs.current;
    setDrawer(null);
  }, []);

  const saveDrawer = useCallback(
    (event: TimeEvent | null, fields: Record<string, unknown>) => {
      const startOf = () => {
        if (typeof fields.start === "string") return Date.parse(fields.start);
        if (typeof fields.startDate === "string") return dayStart(fields.startDate)!.getTime();
        return null;
      };
      const start = startOf();
      if (!event) {
        closeDrawer();
        void make(fields);
        if (start !== null) reveal(start);
        return;
      }
      if (!Object.keys(fields).length) {
        closeDrawer();
        return;
      }
      withScope(event, "edit", (scope) => {
        closeDrawer();
        void time.updateEvent(event, fields, scope);
        if (start !== null) reveal(start);
      });
    },
    [make, reveal, closeDrawer, withScope, time],
  );

  // An event named in the address opens once the store holds it.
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
    setDrawer({ event: e, draft: null });
  }, [state.events, time, from, to]);

  // ---- suggestions: free slots and the day's plan ----

  const ghosts = state.ghosts;
  const showGhosts = useCallback(
    (list: TimeEvent[], day: DayKey, toDay: boolean) => {
      time.setGhosts(list);
      setAnchor(day);
      if (toDay) setView("day");
      else if (view === "month" || view === "agenda") setView(phone ? "3day" : "week");
    },
    [time, view, phone, setView],
  );

  const plan = useCallback(
    async (day: DayKey) => {
      try {
        const list = await planGhosts(client.time, day);
        if (!list.length) {
          toast(t("planNothing"), "info");
          return;
        }
        showGhosts(list, day, phone || view === "month" || view === "agenda");
      } catch (err) {
        toast(errorMessage(err), "error");
      }
    },
    [client, toast, t, showGhosts, phone, view],
  );
  const planned = useRef(false);
  useEffect(() => {
    if (!asked.plan || planned.current) return;
    planned.current = true;
    void plan(asked.plan);
  }, [asked.plan, plan]);

  const acceptGhost = useCallback(
    (g: TimeEvent) => {
      time.removeGhost(g.id);
      return make({ title: g.title || common("untitled"), start: g.start, end: g.end, allDay: false, ...(typeof g.todoId === "string" ? { todoId: g.todoId } : {}) });
    },
    [time, make, common],
  );
  // The grid scrolls to the earliest suggestion (an hour before it) when suggestions come.
  const firstGhost = useMemo(() => {
    const starts = ghosts.map((g) => Date.parse(String(g.start))).filter(Number.isFinite);
    if (!starts.length) return null;
    const first = Math.min(...starts);
    return Math.max(0, minutesIn(dayKey(first), first) - 60);
  }, [ghosts]);
  const ghostActions = useMemo(() => ({ accept: (g: TimeEvent) => void acceptGhost(g), discard: (g: TimeEvent) => time.removeGhost(g.id) }), [acceptGhost, time]);
  const overlay = useCallback(
    (day: DayKey, hourPx: number) => (ghosts.length ? <GhostLayer ghosts={ghosts} day={day} hourPx={hourPx} locale={locale} actions={ghostActions} /> : null),
    [ghosts, locale, ghostActions],
  );

  // ---- the quick bar ----

  const tz = Intl.DateTimeFormat().resolvedOptions().timeZone;
  const parse = useCallback((text: string) => client.time.parse(text, tz, new Date().toISOString()), [client, tz]);

  const quickAdd = useCallback(
    async (text: string, preview: Preview | null) => {
      const read = preview ?? readPreview(await parse(text).catch(() => null), text);
      if (read.kind === "event" && read.start !== null) {
        const end = previewEnd(read, defaultMin)!;
        void make({ title: read.title || common("untitled"), start: new Date(read.start).toISOString(), end: new Date(end).toISOString(), allDay: false, ...(read.location ? { location: read.location } : {}) });
        reveal(read.start);
        return;
      }
      const due = read.kind === "todo" ? read.dueDate : null;
      await time.addTodo({ title: read.title || text, ...(due ? { dueDate: due } : {}) });
      const today = dayKey();
      const inToday = !due || due <= today;
      if (!(panel && inToday)) {
        toast(t("quick.added", { name: inToday ? t("quick.today") : t("quick.upcoming") }), "success", {
          key: "task-added",
          ms: TASK_TOAST_MS,
          action: { label: t("quick.show"), onClick: () => (inToday ? setPanelChoice(true) : router.push("/app/tasks?view=upcoming")) },
        });
      }
    },
    [parse, defaultMin, make, common, reveal, time, panel, toast, t, router],
  );

  const quickAsk = useCallback(
    async (text: string) => {
      const find = parseFind(text, t("focusTime"));
      if (!find) {
        router.push(`/app?q=${encodeURIComponent(text)}`);
        return;
      }
      try {
        const list = await findGhosts(client.time, find, Date.now(), weekStart);
        if (!list.length) {
          toast(t("noSlots"), "info");
          return;
        }
        showGhosts(list, dayKey(Date.parse(list[0]!.start!)), false);
      } catch (err) {
        toast(errorMessage(err), "error");
      }
    },
    [t, router, client, weekStart, toast, showGhosts],
  );

  const blockTime = useCallback(
    async (todo: Todo) => {
      try {
        const [start, end] = await blockFor(client.time, todo, Date.now());
        const day = dayKey(start);
        if (todo.plannedFor !== day) void time.updateTodo(todo, { plannedFor: day });
        void make({ title: todo.title || common("untitled"), todoId: todo.id, start: new Date(start).toISOString(), end: new Date(end).toISOString(), allDay: false });
        const when = `${formatter(locale, { weekday: "short", month: "short", day: "numeric" }).format(start)} ${formatter(locale, { hour: "numeric", minute: "2-digit" }).format(start)}`;
        toast(t("blocked", { title: todo.title || common("untitled"), time: when }), "success");
      } catch (err) {
        toast(errorMessage(err), "error");
      }
    },
    [client, time, make, common, locale, toast, t],
  );

  const openQuick = useCallback((mode: QuickMode) => setQuick((q) => ({ mode, open: true, focus: q.focus + 1 })), []);

  // ---- keys ----

  const keyState = useRef({ selectedId, events, step, newEvent, setView, removeEvent, openQuick, draft });
  useEffect(() => {
    keyState.current = { selectedId, events, step, newEvent, setView, removeEvent, openQuick, draft };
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
        // Only for the view's selection: a focused task row or button keeps its own keys.
        const target = e.target as HTMLElement | null;
        if (target && target !== document.body && !target.closest?.("[data-grid],[data-month],[data-agenda]")) return;
        const ev = k.events.find((x) => x.id === k.selectedId);
        if (!ev || ev.editable === false || ev.occurrenceOf) return;
        e.preventDefault();
        k.removeEvent(ev);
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
      } else if (key === "/") {
        e.preventDefault();
        k.openQuick("ask");
      } else if (VIEW_KEYS[lower]) {
        k.setView(VIEW_KEYS[lower]!);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [time, toast, common]);

  // ---- the page ----

  const today = dayKey();
  const showsToday = days.includes(today);
  const grid = isGridView(view);
  // The shown days can arrive another way after a failed load (the neighbouring ranges overlap
  // them, as does the refresh when the window shows again): the page is then ready, not failed.
  const loadState = load.state === "error" && isLoaded(state.loaded, from, to) ? "ready" : load.state;
  const placeholder = loadState === "loading" && state.loaded.length === 0 && events.length === 0;
  const switchViews = phone ? PHONE_VIEWS : WIDE_VIEWS;
  const moreViews = ALL_VIEWS.filter((v) => !switchViews.includes(v));
  const toggles = {
    groups,
    showAi: settings.showAiLayer === true,
    toggle: (c: Calendar) => void time.setCalendar(c, { visible: c.visible === false }),
    toggleAi: () => void time.setSettings({ showAiLayer: settings.showAiLayer !== true }).catch(() => {}),
  };
  const quickBar = (
    <QuickBar
      mode={quick.mode}
      setMode={(mode) => setQuick((q) => ({ ...q, mode, focus: q.focus + 1 }))}
      parse={parse}
      add={quickAdd}
      ask={quickAsk}
      focusKey={quick.focus}
      onClose={side ? undefined : () => setQuick((q) => ({ ...q, open: false }))}
    />
  );

  const body = () => {
    if (loadState === "error" && events.length === 0) {
      return (
        <div className={styles.error} data-load-error>
          <ErrorNotice
            text={load.error}
            onRetry={() => {
              setLoad({ state: "loading" });
              setAttempt((n) => n + 1);
            }}
          />
        </div>
      );
    }
    if (placeholder) {
      const columns = grid ? days.length : 7;
      return (
        <div className={styles.placeholder} style={{ ["--days" as string]: columns, ["--gutter" as string]: grid ? (phone ? "48px" : "56px") : "0px" }} aria-busy="true" data-placeholder>
          <span />
          {Array.from({ length: view === "agenda" ? 1 : columns }, (_, i) => (
            <span key={i} className={styles.placeholderColumn} />
          ))}
        </div>
      );
    }
    if (view === "month") {
      return (
        <MonthView
          days={days}
          anchor={anchor}
          events={events}
          phone={phone}
          colorOf={colorOf}
          selectedId={selectedId}
          openDay={openDay}
          open={openEvent}
          createOn={createOn}
          moveByDays={(e, n) => {
            const patch = movedByDays(e, n);
            if (patch) withScope(e, "edit", (scope) => void time.updateEvent(e, patch, scope));
          }}
        />
      );
    }
    if (view === "agenda") {
      return <AgendaView days={days} events={events} colorOf={colorOf} selectedId={selectedId} open={openEvent} openDay={openDay} length={agendaDays} grow={setAgendaDays} />;
    }
    return (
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
        scrollKey={`${view}:${days[0]}`}
        scrollTo={firstGhost}
        overlay={overlay}
      />
    );
  };
  const range = rangeLabel(view, days, anchor, locale);

  return (
    <section ref={pageRef} className={styles.page} aria-labelledby="calendar-title" data-page="calendar" data-view={view} data-state={loadState} data-anchor={anchor}>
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
        <p className={styles.range} aria-live="polite" title={range} data-range>
          {range}
        </p>
        <span className={styles.spacer} />
        <div className={styles.views}>
          <Segmented<CalendarView> label={t("viewLabel")} value={view} onChange={setView} options={switchViews.map((v) => ({ value: v, label: t(`views.${v}`) }))} />
          <IconButton ref={menuButton} label={t("moreMenu")} size="sm" onClick={() => setMenuOpen((v) => !v)} aria-haspopup="menu" aria-expanded={menuOpen} data-more-menu>
            <AppIcon name="more" size={16} />
          </IconButton>
        </div>
        <Button size="sm" variant="primary" onClick={newEvent} aria-label={t("new")} data-new-event>
          <AppIcon name="plus" size={16} /> <span className={styles.newLabel}>{t("new")}</span>
        </Button>
        <IconButton label={panel ? t("hideToday") : t("showToday")} size="sm" onClick={togglePanel} aria-pressed={panel} data-today-toggle>
          <AppIcon name="check-circle" size={16} />
        </IconButton>
      </header>
      <PopupMenu open={menuOpen} onClose={() => setMenuOpen(false)} anchor={menuButton} placement="bottom-end" label={t("moreMenu")}>
        <MenuGroup>
          {moreViews.map((v) => (
            <MenuItem key={v} checked={view === v} radio hint={KEY_OF[v]} onSelect={() => setView(v)}>
              {t(`views.${v}`)}
            </MenuItem>
          ))}
        </MenuGroup>
        <MenuGroup>
          {!side && <MenuItem onSelect={() => openQuick("add")}>{t("quick.open")}</MenuItem>}
          <MenuItem onSelect={() => setChangesOpen(true)}>{t("changes.title")}</MenuItem>
          <MenuItem onSelect={() => router.push("/app/automations")}>{t("automations")}</MenuItem>
          <MenuItem onSelect={() => setSettingsOpen(true)}>{t("settings")}</MenuItem>
        </MenuGroup>
        {!side && state.calendars.length > 0 && (
          <MenuGroup label={t("calendar")}>
            {state.calendars.map((c) => (
              <MenuItem key={c.id} checked={c.visible !== false} keepOpen onSelect={() => toggles.toggle(c)}>
                {String(c.name ?? c.id)}
              </MenuItem>
            ))}
            <MenuItem checked={toggles.showAi} keepOpen onSelect={toggles.toggleAi}>
              {t("side.aiLayer")}
            </MenuItem>
          </MenuGroup>
        )}
      </PopupMenu>
      <Banners
        accounts={accounts}
        groups={groups}
        statusLoaded={state.statusLoaded}
        dismissed={connectHidden}
        dismiss={() => {
          store("connect", "hidden");
          setConnectHidden(true);
        }}
      />
      <div className={cx(styles.main, !beside.panel && styles.panelOver)}>
        {side && <SideColumn quick={quickBar} mini={<MiniMonth anchor={anchor} marked={markedDays(view, anchor, days)} weekStart={weekStart} choose={setAnchor} />} toggles={toggles} />}
        <div className={viewStyles.center}>
          {!side && quick.open && quickBar}
          {ghosts.length > 0 && grid && (
            <GhostBar
              count={ghosts.length}
              discardAll={() => time.setGhosts([])}
              acceptAll={() => {
                const all = [...ghosts];
                void Promise.all(all.map((g) => acceptGhost(g)));
              }}
            />
          )}
          {body()}
        </div>
        {panel && <TodayPanel onClose={togglePanel} plan={() => void plan(today)} blockTime={(todo) => void blockTime(todo)} openSettings={() => setSettingsOpen(true)} />}
      </div>
      <EventDrawer
        target={drawer}
        calendars={state.calendars}
        defaultCalendar={defaultCalendar ?? ""}
        close={closeDrawer}
        save={saveDrawer}
        remove={removeEvent}
        rsvp={(e, answer) => void time.rsvp(e, answer)}
        ask={(prompt) => {
          closeDrawer();
          router.push(`/app?q=${encodeURIComponent(prompt)}`);
        }}
      />
      <ScopeDialog question={scopeQ} close={() => setScopeQ(null)} />
      <ChangesSheet open={changesOpen} close={() => setChangesOpen(false)} />
      {/* The settings page mounts the same section; until it is there, the calendar opens it here. */}
      <Modal open={settingsOpen} onClose={() => setSettingsOpen(false)} title={t("settings")} size="md">
        {settingsOpen && <CalendarSettingsSection />}
      </Modal>
    </section>
  );
}
