// The time store: one per signed-in user, holding what the calendar, task and automation pages
// show. Each change the user makes is applied at once, sent through the client's `time` methods,
// then confirmed, failed or rolled back; live events refetch what changed elsewhere; the state
// survives reloads through local storage; offline "done" ticks wait in an outbox.

import type { TimeApi } from "../core/client/methods/time";
import { AmbrelApiError, errorMessage } from "../core/client/errors";
import { isPlainObject } from "../core/guards";
import { keyBetween, temporaryId } from "./keys";
import { parkPatch, readOutbox, readSnapshot, writeOutbox, writeSnapshot, type KeyValueStorage, type ParkedPatch } from "./persist";
import { DAY_MS, isLoaded, timeReducer, type Entity, type TimeAction } from "./reducer";
import {
  settingsWithDefaults,
  type Automation,
  type Calendar,
  type Occurrence,
  type Suggestion,
  type TimeEvent,
  type TimeState,
  type Todo,
  type TodoList,
} from "./types";

export const SNAPSHOT_DELAY_MS = 600;
export const UNDO_LIMIT = 30;
export const EVICT_ABOVE = 1_500;
export const VIEW_MARGIN_MS = 7 * DAY_MS;
export const ACCESS_TOAST_MS = 8_000;
export const UNDO_TOAST_MS = 6_000;
export const RETRY_TOAST_MS = 10_000;

/** Fields whose change is a move of the event (told with an Undo). */
const MOVE_FIELDS = new Set(["start", "end", "durationMin", "allDay", "startDate", "endDate", "timeZone", "calendarId"]);
/** Answers that roll a change back with the service's own text. */
const REFUSALS = new Set([400, 403, 404, 409]);

/** What the store tells the user; the page's notifier words and shows it. */
export type TimeNotice =
  | { kind: "needsAccess"; path: string }
  | { kind: "undo"; verb: "moved" | "deleted"; title: string; undo: (() => void) | null }
  | { kind: "undoText"; text: string; undo: (() => void) | null }
  | { kind: "retry"; title: string; retry: () => void }
  | { kind: "error"; text: string }
  | { kind: "success"; text: string };

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const realTimers: Timers = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (h) => globalThis.clearTimeout(h as ReturnType<typeof setTimeout>),
};

export interface TimeStoreOptions {
  api: TimeApi;
  userId: string;
  storage?: KeyValueStorage | null;
  timers?: Timers;
  now?: () => number;
  /** Whether the browser says it is online. */
  online?: () => boolean;
}

export interface UndoEntry {
  label: string;
  action: () => void;
}

type Json = Record<string, unknown>;

// ---- answers --------------------------------------------------------------------------------

const withId = <T>(v: unknown): T | null => (isPlainObject(v) && typeof v.id === "string" && v.id !== "" ? (v as T) : null);
/** The record of an answer: its member `key` when that is one, else the answer itself. */
const recordIn = <T>(answer: unknown, key: string): T | null => (isPlainObject(answer) ? (withId<T>(answer[key]) ?? withId<T>(answer)) : null);
const changeIdOf = (answer: unknown): string | null =>
  isPlainObject(answer) && typeof answer.changeId === "string" && answer.changeId ? answer.changeId : null;
const listOf = <T>(items: unknown): T[] => (Array.isArray(items) ? items.map((x) => withId<T>(x)).filter((x): x is T => x !== null) : []);
const titleOf = (r: { title?: unknown } | null | undefined) => (typeof r?.title === "string" ? r.title : "");
const withoutSync = <T extends object>(r: T): T => {
  const out = { ...r } as Json;
  delete out.syncState;
  delete out.syncError;
  return out as T;
};

/** The fields a write changes: those it sends and those the change derives from them. */
function changedFields(current: object, value: object, patch: Json): string[] {
  const a = current as Json;
  const b = value as Json;
  const keys = new Set([...Object.keys(patch).filter((k) => k in b), ...Object.keys(b).filter((k) => a[k] !== b[k])]);
  for (const k of ["id", "updatedAt", "syncState", "syncError"]) keys.delete(k);
  return [...keys];
}

/**
 * Why a change failed, in the service's own words when it gave them (a refused field says which
 * and why, not only that something was wrong).
 */
function reason(err: unknown): string {
  if (err instanceof AmbrelApiError && err.status < 500 && err.message.trim()) return errorMessage({ code: err.code, message: err.message });
  return errorMessage(err);
}

/** A failure at the network level (no answer came), as opposed to an answer that refused. */
const isNetworkFailure = (err: unknown) => err instanceof TypeError;

/** The to-do with a patch applied as the service will apply it. */
export function patchedTodo(current: Todo, patch: Json, nowIso: string): Todo {
  const next: Todo = { ...current, ...patch, updatedAt: nowIso };
  delete (next as Json).done;
  if (patch.done === true) next.doneAt = nowIso;
  else if (patch.done === false) next.doneAt = null;
  if (typeof patch.agentId === "string" && patch.agentId) next.assignee = "quarn";
  if (patch.assignee === "me" && !patch.agentId) Object.assign(next, { agentId: null, sessionId: null, runStatus: null, runSummary: null });
  const becameAgents = next.assignee === "quarn" && (current.assignee !== "quarn" || (next.agentId ?? null) !== (current.agentId ?? null));
  if (becameAgents && !("sessionId" in patch)) Object.assign(next, { sessionId: null, runStatus: "queued", runSummary: null });
  return next;
}

/** The event with a patch applied; a duration with a start but no end sets the end. */
export function patchedEvent(current: TimeEvent, patch: Json, nowIso: string): TimeEvent {
  const next: TimeEvent = { ...current, ...patch, updatedAt: nowIso };
  delete (next as Json).durationMin;
  if (typeof patch.durationMin === "number" && typeof patch.start === "string" && patch.end === undefined) {
    const start = Date.parse(patch.start);
    if (Number.isFinite(start)) next.end = new Date(start + patch.durationMin * 60_000).toISOString();
  }
  return next;
}

/** The patch that writes the old values of the patched fields back (a duration by its end). */
function reversePatch(current: TimeEvent, patch: Json): Json {
  const keys = new Set(Object.keys(patch));
  if (keys.delete("durationMin")) keys.add("end");
  const back: Json = {};
  for (const k of keys) back[k] = current[k] ?? null;
  return back;
}

/** A new event made from a deleted one: what the user sees of it, without ids or the service's fields. */
function recreated(e: TimeEvent): Json {
  const body: Json = { title: e.title ?? "", calendarId: e.calendarId };
  if (e.allDay) Object.assign(body, { allDay: true, startDate: e.startDate, endDate: e.endDate });
  else Object.assign(body, { start: e.start, end: e.end });
  for (const k of ["notes", "location", "recurrence", "reminders", "color"] as const) if (e[k] !== undefined) body[k] = e[k];
  const guests = (e.attendees ?? []).filter((a) => !a.self).map((a) => ({ email: a.email, name: a.name ?? null }));
  if (guests.length) body.attendees = guests;
  return body;
}

const TODO_COPY = ["title", "notes", "listId", "dueDate", "dueAt", "plannedFor", "priority", "parentId", "assignee", "recurrence", "agentId"] as const;

export class TimeStore {
  readonly userId: string;
  notify: (notice: TimeNotice) => void = () => {};

  private state: TimeState;
  private readonly api: TimeApi;
  private readonly storage: KeyValueStorage | null;
  private readonly timers: Timers;
  private readonly now: () => number;
  private readonly online: () => boolean;
  private readonly listeners = new Set<() => void>();
  private readonly flights = new Map<string, Promise<unknown>>();
  private readonly debounced = new Map<string, unknown>();
  private readonly eventsLoaded = new Set<string>();
  private snapshotTimer: unknown = null;
  private undoStack: UndoEntry[] = [];
  private view: [number, number] | null = null;
  private doneWanted = false;
  private automationsWanted = false;
  private flushing: Promise<void> | null = null;
  private writes = 0;
  /** How to send each failed write again, by entity, record id and write. */
  private readonly retries = new Map<string, () => void>();
  /** The open write of each to-do whose tick waits in the outbox. */
  private readonly parked = new Map<string, string>();
  private disposed = false;

  constructor({ api, userId, storage = null, timers = realTimers, now = Date.now, online = () => true }: TimeStoreOptions) {
    this.api = api;
    this.userId = userId;
    this.storage = storage;
    this.timers = timers;
    this.now = now;
    this.online = online;
    this.state = readSnapshot(storage, userId);
  }

  // ---- state --------------------------------------------------------------------------------

  getState = (): TimeState => this.state;

  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => void this.listeners.delete(fn);
  };

  dispatch = (action: TimeAction): void => {
    if (this.disposed) return;
    const next = timeReducer(this.state, action);
    if (next === this.state) return;
    this.state = next;
    this.scheduleSnapshot();
    for (const fn of [...this.listeners]) fn();
  };

  /** The visible range; past 1,500 cached events, what lies far outside it is dropped. */
  setView(from: number, to: number): void {
    this.view = [from, to];
    this.evictIfLarge();
  }

  dispose(): void {
    this.disposed = true;
    if (this.snapshotTimer !== null) this.timers.clearTimeout(this.snapshotTimer);
    for (const h of this.debounced.values()) this.timers.clearTimeout(h);
    this.debounced.clear();
    this.listeners.clear();
  }

  private scheduleSnapshot(): void {
    if (this.snapshotTimer !== null) this.timers.clearTimeout(this.snapshotTimer);
    this.snapshotTimer = this.timers.setTimeout(() => {
      this.snapshotTimer = null;
      writeSnapshot(this.storage, this.userId, this.state);
    }, SNAPSHOT_DELAY_MS);
  }

  private evictIfLarge(): void {
    if (this.view && Object.keys(this.state.events).length > EVICT_ABOVE) this.dispatch({ type: "evict", from: this.view[0], to: this.view[1] });
  }

  private nowIso = () => new Date(this.now()).toISOString();

  /** One request per key at a time: callers asking meanwhile share it; `fresh` starts a new one. */
  private share<T>(key: string, run: () => Promise<T>, fresh = false): Promise<T> {
    const running = this.flights.get(key) as Promise<T> | undefined;
    if (running && !fresh) return running;
    const flight = run().finally(() => {
      if (this.flights.get(key) === flight) this.flights.delete(key);
    });
    this.flights.set(key, flight);
    return flight;
  }

  /** Runs `fn` once `ms` have passed without another call for the same key. */
  private debounce(key: string, ms: number, fn: () => Promise<unknown> | void): void {
    const old = this.debounced.get(key);
    if (old !== undefined) this.timers.clearTimeout(old);
    this.debounced.set(
      key,
      this.timers.setTimeout(() => {
        this.debounced.delete(key);
        // Background refreshes fail quietly; the next event or reconnection tries again.
        void Promise.resolve()
          .then(fn)
          .catch(() => {});
      }, ms),
    );
  }

  private widenedView(): [number, number] | null {
    return this.view ? [this.view[0] - VIEW_MARGIN_MS, this.view[1] + VIEW_MARGIN_MS] : null;
  }

  // ---- loading ------------------------------------------------------------------------------

  loadStatus(force = false): Promise<void> {
    return this.share(
      "status",
      async () => {
        const answer = await this.api.calendarStatus();
        const body = isPlainObject(answer) ? answer : {};
        this.dispatch({
          type: "statusArrived",
          accounts: Array.isArray(body.accounts) ? body.accounts : [],
          calendars: listOf<Calendar>(body.calendars),
          settings: settingsWithDefaults(body.settings),
        });
      },
      force,
    );
  }

  /** Events and occurrences of [from, to); nothing is asked when one loaded range holds it, unless forced. */
  loadRange(from: number, to: number, force = false): Promise<void> {
    if (!force && isLoaded(this.state.loaded, from, to)) return Promise.resolve();
    return this.share(
      `ev:${from}:${to}`,
      async () => {
        const answer = await this.api.events({ from: new Date(from).toISOString(), to: new Date(to).toISOString(), includeAi: this.state.settings.showAiLayer === true });
        const occurrences = Array.isArray(answer.occurrences)
          ? (answer.occurrences.filter((o) => isPlainObject(o) && typeof o.automationId === "string") as Occurrence[])
          : undefined;
        this.dispatch({ type: "eventsArrived", from, to, events: listOf<TimeEvent>(answer.events), ...(occurrences ? { occurrences } : {}) });
        this.evictIfLarge();
      },
      force,
    );
  }

  /** One event by id; asked once for the life of the store, unless that request failed. */
  async loadEvent(id: string): Promise<void> {
    if (this.eventsLoaded.has(id)) return;
    await this.share(`event:${id}`, async () => {
      const record = recordIn<TimeEvent>(await this.api.event(id), "event");
      this.eventsLoaded.add(id);
      if (record) this.dispatch({ type: "push", entity: "event", id: record.id, value: record });
    });
  }

  refreshView(): Promise<void> {
    const range = this.widenedView();
    return range ? this.loadRange(range[0], range[1], true) : Promise.resolve();
  }

  /** Fetches when nothing is loaded or when forced; otherwise refreshes in the background and returns. */
  loadTodos(force = false): Promise<void> {
    if (this.state.todosLoaded && !force) {
      void this.share("todos-bg", () => this.fetchTodos()).catch(() => {});
      return Promise.resolve();
    }
    return this.share("todos", () => this.fetchTodos(), force);
  }

  /** The done to-dos too, from now on in every to-do fetch. */
  loadDone(): Promise<void> {
    this.doneWanted = true;
    return this.share("todos-done", async () => {
      const done = listOf<Todo>(await this.api.todos({ view: "done" }));
      this.dispatch({ type: "todosArrived", todos: done, replace: false });
    });
  }

  private async fetchTodos(): Promise<void> {
    const heldDone = () => Object.values(this.state.todos).filter((t) => t.doneAt);
    const [all, today, lists, done] = await Promise.all([
      // Without the whole list nothing is replaced: the held to-dos stay and the caller learns why.
      this.api.todos({ view: "all" }),
      this.api.todos({ view: "today" }).catch(() => []),
      this.api.todoLists().catch(() => this.state.lists),
      this.doneWanted ? this.api.todos({ view: "done" }).catch(heldDone) : Promise.resolve([]),
    ]);
    const todos = listOf<Todo>(all);
    const ids = new Set(todos.map((t) => t.id));
    for (const t of [...listOf<Todo>(today), ...listOf<Todo>(done)]) {
      if (t.doneAt && !ids.has(t.id)) {
        ids.add(t.id);
        todos.push(t);
      }
    }
    this.dispatch({ type: "listsArrived", lists: listOf<TodoList>(lists) });
    this.dispatch({ type: "todosArrived", todos, replace: true });
  }

  loadSuggestions(): Promise<void> {
    return this.share("suggestions", async () => {
      this.dispatch({ type: "suggestionsArrived", suggestions: listOf<Suggestion>(await this.api.todoSuggestions()) });
    });
  }

  loadAutomations(): Promise<void> {
    this.automationsWanted = true;
    return this.share("autos", async () => {
      this.dispatch({ type: "automationsArrived", automations: listOf<Automation>(await this.api.automations()) });
    });
  }

  private async refetchAutomation(id: string): Promise<void> {
    const record = recordIn<Automation>(await this.api.automation(id), "automation");
    if (record) this.dispatch({ type: "automationUpserted", automation: record });
  }

  /** After a reconnection: what was loaded before is fetched again. */
  resync(): Promise<void> {
    const work: Promise<unknown>[] = [this.refreshView()];
    if (this.state.todosLoaded) work.push(this.share("todos-resync", () => this.fetchTodos()));
    if (this.automationsWanted) work.push(this.loadAutomations());
    return Promise.allSettled(work).then(() => {});
  }

  // ---- live events --------------------------------------------------------------------------

  /** A live event of the account's socket. */
  live(kind: string, body: unknown): void {
    const b = isPlainObject(body) ? body : {};
    const widened = this.widenedView();
    switch (kind) {
      case "calendar.changed":
        this.debounce("status", 900, () => this.loadStatus(true));
        if (widened) this.debounce("view", 350, () => this.loadRange(widened[0], widened[1], true));
        this.dispatch({ type: "forgetLoaded", within: widened });
        break;
      case "todo.changed": {
        const some = (v: unknown) => Array.isArray(v) && v.length > 0;
        if (b.suggestions) this.debounce("suggestions", 200, () => this.loadSuggestions());
        if (!b.suggestions || some(b.ids) || some(b.lists)) this.debounce("todos", 350, () => this.loadTodos(true));
        break;
      }
      case "automation.changed": {
        if (typeof b.id !== "string") break;
        const id = b.id;
        if (b.deleted) this.dispatch({ type: "automationRemoved", id });
        else this.debounce(`auto:${id}`, 200, () => this.refetchAutomation(id));
        if (widened && this.state.settings.showAiLayer) this.debounce("view", 350, () => this.loadRange(widened[0], widened[1], true));
        break;
      }
      case "automation.run":
        if (typeof b.id === "string") {
          const id = b.id;
          this.debounce(`auto:${id}`, 400, () => this.refetchAutomation(id));
        }
        break;
    }
  }

  // ---- failures and undo --------------------------------------------------------------------

  private nextWrite = (): string => `w${++this.writes}`;

  private openWrite(entity: Entity, id: string, write: string) {
    const pending = entity === "event" ? this.state.pendingEvents : this.state.pendingTodos;
    return pending[id]?.writes.find((w) => w.write === write);
  }

  /**
   * A refused or failed change: rolled back with a reason, or kept with its text for "Try again".
   * A write that a newer one has taken over leaves nothing to keep.
   */
  private failed(entity: Entity, id: string, err: unknown, title: string, retry: () => void, write: string): void {
    const text = reason(err);
    this.dispatch({ type: "fail", entity, id, error: text, write });
    if (!this.openWrite(entity, id, write)) return;
    if (err instanceof AmbrelApiError && err.code === "needs_access") {
      this.rollback(entity, id, write);
      const d = err.details ?? {};
      const connect = typeof d.connect === "string" && d.connect ? d.connect : "google";
      const access = typeof d.access === "string" && d.access ? d.access : "calendar_edit";
      this.notify({ kind: "needsAccess", path: `/app/connections?connect=${encodeURIComponent(connect)}&access=${encodeURIComponent(access)}` });
    } else if (err instanceof AmbrelApiError && REFUSALS.has(err.status)) {
      this.rollback(entity, id, write);
      this.notify({ kind: "error", text });
    } else {
      const key = `${entity}:${id}:${write}`;
      const again = () => {
        this.retries.delete(key);
        if (this.openWrite(entity, id, write)) retry();
      };
      this.retries.set(key, again);
      this.notify({ kind: "retry", title, retry: again });
    }
  }

  private failedWrites(entity: Entity, id: string): string[] {
    const pending = entity === "event" ? this.state.pendingEvents : this.state.pendingTodos;
    return (pending[id]?.writes ?? []).filter((w) => w.error !== null).map((w) => w.write);
  }

  /** Sends every failed change of a record again. */
  retryFailed(entity: Entity, id: string): void {
    for (const write of this.failedWrites(entity, id)) this.retries.get(`${entity}:${id}:${write}`)?.();
  }

  /** Gives up the failed changes of a record: it shows what the service has. */
  discardFailed(entity: Entity, id: string): void {
    for (const write of this.failedWrites(entity, id)) {
      this.retries.delete(`${entity}:${id}:${write}`);
      this.dispatch({ type: "rollback", entity, id, write });
    }
  }

  /** Puts the record back as it was (one write of it, when named); one whose pending change is no longer known is fetched again. */
  private rollback(entity: Entity, id: string, write?: string): void {
    const known = entity === "event" ? this.state.pendingEvents[id] : this.state.pendingTodos[id];
    if (known) this.dispatch({ type: "rollback", entity, id, ...(write !== undefined ? { write } : {}) });
    else if (entity === "todo") void this.loadTodos(true).catch(() => {});
    else void this.refreshView().catch(() => {});
  }

  private pushUndo(label: string, action: () => void): void {
    this.undoStack.push({ label, action });
    if (this.undoStack.length > UNDO_LIMIT) this.undoStack.shift();
  }

  /** Runs the newest undo entry; its label, or null when there is none. */
  undo(): string | null {
    const entry = this.undoStack.pop();
    if (!entry) return null;
    entry.action();
    return entry.label;
  }

  get undoDepth(): number {
    return this.undoStack.length;
  }

  /** The service's undo of a change, then a fetch of what it touched. */
  private async serviceUndo(changeId: string, then: "view" | "todos"): Promise<void> {
    try {
      await this.api.undo(changeId);
    } catch (err) {
      this.notify({ kind: "error", text: reason(err) });
    }
    await (then === "view" ? this.refreshView() : this.loadTodos(true)).catch(() => {});
  }

  undoTodoChange(changeId: string): Promise<void> {
    return this.serviceUndo(changeId, "todos");
  }

  // ---- events -------------------------------------------------------------------------------

  createEvent(body: Json, draft: Partial<TimeEvent>, options: { undoable?: boolean; label?: string } = {}): Promise<TimeEvent | null> {
    const id = temporaryId("tmp", this.now());
    const value: TimeEvent = { ...draft, id };
    const title = titleOf(value);
    const write = this.nextWrite();
    const send = async (): Promise<TimeEvent | null> => {
      this.dispatch({ type: "optimistic", entity: "event", id, value, write });
      try {
        const record = recordIn<TimeEvent>(await this.api.createEvent(body), "event") ?? withoutSync(value);
        this.dispatch({ type: "confirm", entity: "event", id, record, write });
        if (options.undoable !== false) this.pushUndo(options.label ?? title, () => void this.deleteEvent(record, "this", { undoable: false }));
        return record;
      } catch (err) {
        this.failed("event", id, err, title, () => void send(), write);
        return null;
      }
    };
    return send();
  }

  updateEvent(event: TimeEvent, patch: Json, scope = "this", options: { undoable?: boolean; label?: string } = {}): Promise<TimeEvent | null> {
    const current = this.state.events[event.id] ?? event;
    const write = this.nextWrite();
    const send = async (): Promise<TimeEvent | null> => {
      // Made from what is on screen at each try, so other open changes stay in it.
      const shown = this.state.events[event.id] ?? current;
      const value = patchedEvent(shown, patch, this.nowIso());
      const title = titleOf(value);
      this.dispatch({ type: "optimistic", entity: "event", id: event.id, value, write, fields: changedFields(shown, value, patch) });
      try {
        const answer = await this.api.updateEvent(event.id, patch, scope);
        const record = recordIn<TimeEvent>(answer, "event") ?? withoutSync(value);
        this.dispatch({ type: "confirm", entity: "event", id: event.id, record, write });
        if (scope !== "this") void this.refreshView().catch(() => {});
        if (options.undoable !== false) {
          const changeId = changeIdOf(answer);
          const undo = changeId
            ? () => void this.serviceUndo(changeId, "view")
            : () => void this.updateEvent(record, reversePatch(current, patch), scope, { undoable: false });
          this.pushUndo(options.label ?? title, undo);
          if (Object.keys(patch).every((k) => MOVE_FIELDS.has(k))) this.notify({ kind: "undo", verb: "moved", title, undo });
        }
        return record;
      } catch (err) {
        this.failed("event", event.id, err, title, () => void send(), write);
        return null;
      }
    };
    return send();
  }

  deleteEvent(event: TimeEvent, scope = "this", options: { notifyGuests?: boolean; undoable?: boolean } = {}): Promise<boolean> {
    const current = this.state.events[event.id] ?? event;
    const title = titleOf(current);
    const write = this.nextWrite();
    const send = async (): Promise<boolean> => {
      this.dispatch({ type: "optimistic", entity: "event", id: event.id, value: null, write });
      try {
        const answer = await this.api.deleteEvent(event.id, scope, options.notifyGuests);
        this.dispatch({ type: "confirm", entity: "event", id: event.id, record: null, write });
        if (scope !== "this") void this.refreshView().catch(() => {});
        if (options.undoable !== false) {
          const changeId = changeIdOf(answer);
          const undo = changeId
            ? () => void this.serviceUndo(changeId, "view")
            : scope === "this"
              ? () => void this.createEvent(recreated(current), withoutSync(current), { undoable: false })
              : null;
          if (undo) this.pushUndo(title, undo);
          this.notify({ kind: "undo", verb: "deleted", title, undo });
        }
        return true;
      } catch (err) {
        this.failed("event", event.id, err, title, () => void send(), write);
        return false;
      }
    };
    return send();
  }

  rsvp(event: TimeEvent, response: "accepted" | "declined" | "tentative"): Promise<TimeEvent | null> {
    const write = this.nextWrite();
    const send = async (): Promise<TimeEvent | null> => {
      const current = this.state.events[event.id] ?? event;
      const value: TimeEvent = { ...current, myResponse: response, ...(current.attendees ? { attendees: current.attendees.map((a) => (a.self ? { ...a, response } : a)) } : {}) };
      this.dispatch({ type: "optimistic", entity: "event", id: event.id, value, write, fields: ["myResponse", "attendees"] });
      try {
        const record = recordIn<TimeEvent>(await this.api.rsvp(event.id, response), "event") ?? withoutSync(value);
        this.dispatch({ type: "confirm", entity: "event", id: event.id, record, write });
        return record;
      } catch (err) {
        this.failed("event", event.id, err, titleOf(value), () => void send(), write);
        return null;
      }
    };
    return send();
  }

  async setCalendar(calendar: Calendar, patch: Json): Promise<void> {
    const before = this.state.calendars;
    this.dispatch({ type: "calendarUpdated", calendar: { ...calendar, ...patch } });
    try {
      const record = recordIn<Calendar>(await this.api.updateCalendar(calendar.id, patch), "calendar");
      if (record) this.dispatch({ type: "calendarUpdated", calendar: record });
    } catch (err) {
      this.dispatch({ type: "calendarsSet", calendars: before });
      this.notify({ kind: "error", text: reason(err) });
    }
  }

  /** Rejects on failure too, so the settings form can show it. */
  async setSettings(patch: Json): Promise<void> {
    const before = this.state.settings;
    this.dispatch({ type: "settingsSet", settings: { ...before, ...patch } });
    try {
      const answer = await this.api.updateSettings(patch);
      const given = isPlainObject(answer) && isPlainObject(answer.settings) ? answer.settings : answer;
      if (isPlainObject(given)) this.dispatch({ type: "settingsSet", settings: settingsWithDefaults(given) });
    } catch (err) {
      this.dispatch({ type: "settingsSet", settings: before });
      this.notify({ kind: "error", text: reason(err) });
      throw err;
    }
  }

  setGhosts(ghosts: readonly TimeEvent[]): void {
    this.dispatch({ type: "ghostsSet", ghosts });
  }

  removeGhost(id: string): void {
    this.dispatch({ type: "ghostRemoved", id });
  }

  // ---- to-dos -------------------------------------------------------------------------------

  private sortedTodos(keep: (t: Todo) => boolean): Todo[] {
    return Object.values(this.state.todos)
      .filter(keep)
      .sort((a, b) => String(a.sortKey ?? "").localeCompare(String(b.sortKey ?? "")));
  }

  addTodo(fields: Json, extra: Json = {}): Promise<Todo | null> {
    const all: Json = { ...fields, ...extra };
    const lists = this.state.lists;
    const list = lists.find((l) => l.id === all.listId) ?? lists.find((l) => l.isDefault) ?? null;
    const listId = typeof all.listId === "string" ? all.listId : (list?.id ?? null);
    const parentId = typeof all.parentId === "string" ? all.parentId : null;
    let sortKey: string;
    if (parentId) {
      const last = this.sortedTodos((t) => t.parentId === parentId).at(-1);
      sortKey = keyBetween(last?.sortKey ?? null, null);
    } else {
      const first = this.sortedTodos((t) => !t.parentId && !t.doneAt && (t.listId ?? null) === listId)[0];
      try {
        sortKey = keyBetween(null, first?.sortKey || null);
      } catch {
        sortKey = keyBetween(null, null);
      }
    }
    const agentId = typeof all.agentId === "string" && all.agentId ? all.agentId : null;
    const assignee = agentId || all.assignee === "quarn" ? "quarn" : "me";
    const id = temporaryId("todo", this.now());
    const value: Todo = {
      listId: listId ?? undefined,
      title: "",
      notes: null,
      dueDate: null,
      dueAt: null,
      plannedFor: null,
      scheduledEventId: null,
      priority: 0,
      doneAt: null,
      parentId,
      recurrence: null,
      agentId,
      sessionId: null,
      automationId: null,
      runSummary: null,
      carriedOver: false,
      ...all,
      id,
      sortKey,
      assignee,
      runStatus: assignee === "quarn" ? "queued" : null,
      createdBy: "user",
      provider: list?.provider ?? "quarn",
      updatedAt: this.nowIso(),
    };
    const request: Json = { ...all, ...(all.listId === undefined && listId ? { listId } : {}) };
    const write = this.nextWrite();
    const send = async (): Promise<Todo | null> => {
      this.dispatch({ type: "optimistic", entity: "todo", id, value, write });
      try {
        const record = recordIn<Todo>(await this.api.createTodo(request), "todo") ?? withoutSync(value);
        if (parentId || record.sortKey === sortKey) {
          this.dispatch({ type: "confirm", entity: "todo", id, record, write });
          return record;
        }
        // The service placed it elsewhere: the place the user saw wins and is sent back.
        this.dispatch({ type: "confirm", entity: "todo", id, record: { ...record, sortKey }, write });
        const pin = this.nextWrite();
        this.dispatch({ type: "optimistic", entity: "todo", id: record.id, value: { ...record, sortKey }, write: pin, fields: ["sortKey"] });
        let pinned: Todo = record;
        try {
          pinned = recordIn<Todo>(await this.api.updateTodo(record.id, { sortKey }), "todo") ?? { ...record, sortKey };
        } catch {
          // The service keeps its own place.
        }
        if (this.openWrite("todo", record.id, pin)) this.dispatch({ type: "confirm", entity: "todo", id: record.id, record: pinned, write: pin });
        return pinned;
      } catch (err) {
        this.failed("todo", id, err, titleOf(value), () => void send(), write);
        return null;
      }
    };
    return send();
  }

  updateTodo(todo: Todo, patch: Json): Promise<Todo | null> {
    const doneOnly = Object.keys(patch).length === 1 && typeof patch.done === "boolean";
    const write = this.nextWrite();
    const send = async (): Promise<Todo | null> => {
      // Made from what is on screen at each try, so other open changes stay in it.
      const current = this.state.todos[todo.id] ?? todo;
      const value = patchedTodo(current, patch, this.nowIso());
      this.dispatch({ type: "optimistic", entity: "todo", id: todo.id, value, write, fields: changedFields(current, value, patch) });
      try {
        const record = recordIn<Todo>(await this.api.updateTodo(todo.id, patch), "todo") ?? withoutSync(value);
        this.dispatch({ type: "confirm", entity: "todo", id: todo.id, record, write });
        return record;
      } catch (err) {
        if (doneOnly && (!this.online() || isNetworkFailure(err))) {
          // Kept ticked on screen; sent when the connection is back.
          parkPatch(this.storage, this.userId, { id: todo.id, patch, at: this.now() });
          this.parked.set(todo.id, write);
          return null;
        }
        this.failed("todo", todo.id, err, titleOf(value), () => void send(), write);
        return null;
      }
    };
    return send();
  }

  /** Sends the parked ticks in order; a network failure keeps that one and the rest for later. */
  flushOutbox(): Promise<void> {
    this.flushing ??= this.runFlush().finally(() => {
      this.flushing = null;
    });
    return this.flushing;
  }

  private async runFlush(): Promise<void> {
    const parked = readOutbox(this.storage, this.userId);
    if (!parked.length) return;
    let left: ParkedPatch[] = [];
    for (let i = 0; i < parked.length; i++) {
      const entry = parked[i] as ParkedPatch;
      // Ticks parked before a reload have no open write here: they settle the whole record.
      const write = this.parked.get(entry.id);
      const named = write !== undefined ? { write } : {};
      try {
        const record = recordIn<Todo>(await this.api.updateTodo(entry.id, entry.patch), "todo");
        this.parked.delete(entry.id);
        if (record) this.dispatch({ type: "confirm", entity: "todo", id: entry.id, record, ...named });
        else if (this.state.pendingTodos[entry.id]) this.dispatch({ type: "confirm", entity: "todo", id: entry.id, record: withoutSync(this.state.todos[entry.id] ?? { id: entry.id }), ...named });
      } catch (err) {
        if (isNetworkFailure(err)) {
          left = parked.slice(i);
          break;
        }
        this.parked.delete(entry.id);
        this.rollback("todo", entry.id, write);
      }
    }
    // Ticks parked while this ran stay behind the ones that are still waiting.
    const ids = new Set(parked.map((e) => `${e.id}@${e.at}`));
    const newer = readOutbox(this.storage, this.userId).filter((e) => !ids.has(`${e.id}@${e.at}`));
    writeOutbox(this.storage, this.userId, [...left.filter((e) => !newer.some((n) => n.id === e.id)), ...newer]);
  }

  deleteTodo(todo: Todo, options: { quiet?: boolean } = {}): Promise<boolean> {
    const current = this.state.todos[todo.id] ?? todo;
    const title = titleOf(current);
    const write = this.nextWrite();
    const send = async (): Promise<boolean> => {
      this.dispatch({ type: "optimistic", entity: "todo", id: todo.id, value: null, write });
      try {
        const answer = await this.api.deleteTodo(todo.id);
        this.dispatch({ type: "confirm", entity: "todo", id: todo.id, record: null, write });
        if (!options.quiet) {
          const changeId = changeIdOf(answer);
          const copy: Json = {};
          for (const k of TODO_COPY) if (current[k] !== undefined && current[k] !== null) copy[k] = current[k];
          const undo = changeId ? () => void this.undoTodoChange(changeId) : () => void this.addTodo(copy);
          this.pushUndo(title, undo);
          this.notify({ kind: "undo", verb: "deleted", title, undo });
        }
        return true;
      } catch (err) {
        this.failed("todo", todo.id, err, title, () => void send(), write);
        return false;
      }
    };
    return send();
  }

  async runTodo(todo: Todo): Promise<Todo | null> {
    const current = this.state.todos[todo.id] ?? todo;
    const value: Todo = { ...current, runStatus: "queued", runSummary: null };
    const write = this.nextWrite();
    this.dispatch({ type: "optimistic", entity: "todo", id: todo.id, value, write, fields: ["runStatus", "runSummary"] });
    try {
      const record = recordIn<Todo>(await this.api.runTodo(todo.id), "todo") ?? withoutSync(value);
      this.dispatch({ type: "confirm", entity: "todo", id: todo.id, record, write });
      return record;
    } catch (err) {
      this.rollback("todo", todo.id, write);
      this.notify({ kind: "error", text: reason(err) });
      return null;
    }
  }

  reorderTodo(todo: Todo, after: Todo | null, before: Todo | null): Promise<Todo | null> {
    const current = this.state.todos[todo.id] ?? todo;
    let sortKey = current.sortKey ?? "";
    try {
      sortKey = keyBetween(after?.sortKey ?? null, before?.sortKey ?? null);
    } catch {
      // Neighbours out of order: it stays where it was.
    }
    const write = this.nextWrite();
    const send = async (): Promise<Todo | null> => {
      const value: Todo = { ...(this.state.todos[todo.id] ?? current), sortKey };
      this.dispatch({ type: "optimistic", entity: "todo", id: todo.id, value, write, fields: ["sortKey"] });
      try {
        const answer = await this.api.reorderTodo(todo.id, { afterId: after?.id ?? null, beforeId: before?.id ?? null });
        const record = { ...(recordIn<Todo>(answer, "todo") ?? withoutSync(value)), sortKey };
        this.dispatch({ type: "confirm", entity: "todo", id: todo.id, record, write });
        return record;
      } catch (err) {
        this.failed("todo", todo.id, err, titleOf(value), () => void send(), write);
        return null;
      }
    };
    return send();
  }

  async createList(name: string): Promise<TodoList | null> {
    try {
      const list = recordIn<TodoList>(await this.api.createTodoList({ name }), "list");
      if (list) this.dispatch({ type: "listUpdated", list });
      return list;
    } catch (err) {
      this.notify({ kind: "error", text: reason(err) });
      return null;
    }
  }

  async updateList(list: TodoList, patch: Json): Promise<void> {
    const before = this.state.lists;
    this.dispatch({ type: "listUpdated", list: { ...list, ...patch } });
    try {
      const record = recordIn<TodoList>(await this.api.updateTodoList(list.id, patch), "list");
      if (record) this.dispatch({ type: "listUpdated", list: record });
    } catch (err) {
      this.dispatch({ type: "listsArrived", lists: before });
      this.notify({ kind: "error", text: reason(err) });
    }
  }

  /** The change id of an accepted suggestion; throws (with the suggestion restored) when refused. */
  private async accept(s: Suggestion): Promise<string | null> {
    this.dispatch({ type: "suggestionRemoved", id: s.id });
    try {
      const answer = await this.api.acceptTodoSuggestion(s.id);
      const todo = recordIn<Todo>(answer, "todo");
      if (s.kind === "delete" && s.todoId) this.dispatch({ type: "confirm", entity: "todo", id: s.todoId, record: null });
      else if (todo) this.dispatch({ type: "confirm", entity: "todo", id: todo.id, record: todo });
      return changeIdOf(answer);
    } catch (err) {
      this.dispatch({ type: "suggestionRestored", suggestion: s });
      this.notify({ kind: "error", text: reason(err) });
      throw err;
    }
  }

  async acceptSuggestion(s: Suggestion, text?: string | null): Promise<boolean> {
    try {
      const changeId = await this.accept(s);
      if (text && changeId) this.notify({ kind: "undoText", text, undo: () => void this.undoTodoChange(changeId) });
      return true;
    } catch {
      return false;
    }
  }

  /** One by one, stopping at the first refusal; one toast with one Undo for all of them. */
  async acceptSuggestions(list: readonly Suggestion[], countText: string): Promise<number> {
    const changes: string[] = [];
    let accepted = 0;
    for (const s of list) {
      try {
        const changeId = await this.accept(s);
        accepted++;
        if (changeId) changes.push(changeId);
      } catch {
        break;
      }
    }
    if (!accepted) return 0;
    if (changes.length) {
      const undo = async () => {
        for (const changeId of [...changes].reverse()) {
          try {
            await this.api.undo(changeId);
          } catch (err) {
            this.notify({ kind: "error", text: reason(err) });
          }
        }
        await this.loadTodos(true).catch(() => {});
      };
      this.notify({ kind: "undoText", text: countText, undo: () => void undo() });
    } else this.notify({ kind: "success", text: countText });
    return accepted;
  }

  async dismissSuggestion(s: Suggestion): Promise<void> {
    this.dispatch({ type: "suggestionRemoved", id: s.id });
    try {
      await this.api.dismissTodoSuggestion(s.id);
    } catch (err) {
      this.dispatch({ type: "suggestionRestored", suggestion: s });
      this.notify({ kind: "error", text: reason(err) });
    }
  }

  // ---- automations --------------------------------------------------------------------------

  /** Rejects on failure too, with the old record back. */
  async patchAutomation(automation: Automation, patch: Json): Promise<void> {
    const before = this.state.automations[automation.id] ?? automation;
    this.dispatch({ type: "automationUpserted", automation: { ...before, ...patch } });
    try {
      const rest = { ...patch };
      delete rest.state;
      let answer: unknown = null;
      if (Object.keys(rest).length) answer = await this.api.updateAutomation(automation.id, rest);
      if ("state" in patch && patch.state !== before.state) {
        answer = await (patch.state === "paused" ? this.api.pauseAutomation(automation.id) : this.api.resumeAutomation(automation.id));
      }
      const record = recordIn<Automation>(answer, "automation");
      if (record) this.dispatch({ type: "automationUpserted", automation: record });
      if ("showOnCalendar" in patch || "state" in patch) void this.refreshView().catch(() => {});
    } catch (err) {
      this.dispatch({ type: "automationUpserted", automation: before });
      this.notify({ kind: "error", text: reason(err) });
      throw err;
    }
  }
}
