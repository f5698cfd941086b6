// Every change of the time store goes through this one reducer. Its rules keep what the user
// changed on screen until the service confirms or refuses it: data pushed or fetched meanwhile
// never overwrites a record with a pending change.

import type { Automation, Calendar, Interval, Occurrence, Pending, PendingWrite, Suggestion, TimeEvent, TimeState, Todo, TodoList, CalendarSettings } from "./types";

export type Entity = "event" | "todo";
type RecordOf<E extends Entity> = E extends "event" ? TimeEvent : Todo;

export type TimeAction =
  /** Events (and, when the answer had them, occurrences) of [from, to). */
  | { type: "eventsArrived"; from: number; to: number; events: readonly TimeEvent[]; occurrences?: readonly Occurrence[] }
  /**
   * The user's change: the new value, or null for a removal. `write` names it for its confirm,
   * failure or rollback; `fields` are the ones it sends (all of the value's without).
   */
  | { type: "optimistic"; entity: Entity; id: string; value: TimeEvent | Todo | null; write?: string; fields?: readonly string[] }
  /**
   * The service took the change of `id`; its record (under its own id), when it sent one. With
   * `write`, only that write's fields settle: other open writes keep their values on top.
   */
  | { type: "confirm"; entity: Entity; id: string; record: TimeEvent | Todo | null; write?: string }
  | { type: "fail"; entity: Entity; id: string; error: string; write?: string }
  /** Undoes the change of `id`: that one write, or every open write without `write`. */
  | { type: "rollback"; entity: Entity; id: string; write?: string }
  /** A change from outside (another device, a live event, a single fetch). */
  | { type: "push"; entity: Entity; id: string; value: TimeEvent | Todo | null }
  /** To-dos fetched: the whole list (`replace`) or some of them. */
  | { type: "todosArrived"; todos: readonly Todo[]; replace: boolean }
  | { type: "listsArrived"; lists: readonly TodoList[] }
  | { type: "listUpdated"; list: TodoList }
  | { type: "statusArrived"; accounts: readonly unknown[]; calendars: readonly Calendar[]; settings: CalendarSettings }
  | { type: "calendarsSet"; calendars: readonly Calendar[] }
  | { type: "calendarUpdated"; calendar: Calendar }
  | { type: "settingsSet"; settings: CalendarSettings }
  | { type: "automationsArrived"; automations: readonly Automation[] }
  | { type: "automationUpserted"; automation: Automation }
  | { type: "automationRemoved"; id: string }
  | { type: "suggestionsArrived"; suggestions: readonly Suggestion[] }
  | { type: "suggestionRemoved"; id: string }
  | { type: "suggestionRestored"; suggestion: Suggestion }
  | { type: "ghostsSet"; ghosts: readonly TimeEvent[] }
  | { type: "ghostRemoved"; id: string }
  /** Drops what lies outside the visible range widened by the eviction margin. */
  | { type: "evict"; from: number; to: number }
  /** Forgets which ranges were fetched, but for those inside `within` (all of them without). */
  | { type: "forgetLoaded"; within: Interval | null };

export const DAY_MS = 86_400_000;
export const EVICT_MARGIN_MS = 45 * DAY_MS;

// ---- times ----------------------------------------------------------------------------------

/** A YYYY-MM-DD date as local midnight, in milliseconds; NaN for anything else. */
export function localDateMs(date: unknown): number {
  if (typeof date !== "string" || !/^\d{4}-\d{2}-\d{2}$/.test(date)) return Number.NaN;
  const [y, m, d] = date.split("-").map(Number) as [number, number, number];
  return new Date(y, m - 1, d).getTime();
}

/** An event's start and end in milliseconds (all-day events from their dates); null when it has no start. */
export function eventSpan(e: TimeEvent): Interval | null {
  const start = typeof e.start === "string" ? Date.parse(e.start) : localDateMs(e.startDate);
  if (!Number.isFinite(start)) return null;
  const endRaw = typeof e.end === "string" ? Date.parse(e.end) : localDateMs(e.endDate);
  return [start, Number.isFinite(endRaw) && endRaw > start ? endRaw : start];
}

/** The event overlaps [from, to) or starts inside it. */
export function eventIn(e: TimeEvent, from: number, to: number): boolean {
  const span = eventSpan(e);
  if (!span) return false;
  const [start, end] = span;
  return (start < to && end > from) || (start >= from && start < to);
}

export function occurrenceMs(o: Occurrence): number {
  return typeof o.at === "number" ? o.at : Date.parse(String(o.at));
}

const occurrenceIn = (o: Occurrence, from: number, to: number) => {
  const at = occurrenceMs(o);
  return at >= from && at < to;
};

/** The intervals with [from, to) joined in, merged with every interval it touches, sorted. */
export function joinInterval(loaded: readonly Interval[], from: number, to: number): Interval[] {
  if (!(to > from)) return [...loaded];
  let lo = from;
  let hi = to;
  const out: Interval[] = [];
  for (const [a, b] of loaded) {
    if (b < lo || a > hi) out.push([a, b]);
    else {
      lo = Math.min(lo, a);
      hi = Math.max(hi, b);
    }
  }
  out.push([lo, hi]);
  return out.sort((x, y) => x[0] - y[0]);
}

/** Whether [from, to) lies inside one loaded interval. */
export const isLoaded = (loaded: readonly Interval[], from: number, to: number): boolean => loaded.some(([a, b]) => a <= from && to <= b);

// ---- the record maps of events and to-dos ---------------------------------------------------

const MAP = { event: "events", todo: "todos" } as const;
const PENDING = { event: "pendingEvents", todo: "pendingTodos" } as const;

type Records = Readonly<Record<string, TimeEvent | Todo>>;
type PendingMap = Readonly<Record<string, Pending<TimeEvent | Todo>>>;

const mapOf = (s: TimeState, e: Entity): Records => s[MAP[e]];
const pendingOf = (s: TimeState, e: Entity): PendingMap => s[PENDING[e]];

function without<T>(map: Readonly<Record<string, T>>, id: string): Record<string, T> {
  const next = { ...map };
  delete next[id];
  return next;
}

function withMaps(s: TimeState, e: Entity, records: Records, pending: PendingMap): TimeState {
  return { ...s, [MAP[e]]: records, [PENDING[e]]: pending };
}

/** A record marked as sent (no error) or failed. */
function marked(e: Entity, record: TimeEvent | Todo, error: string | null): TimeEvent | Todo {
  const syncState = error === null ? "pending" : "error";
  return e === "event" ? { ...record, syncState, syncError: error } : { ...record, syncState };
}

/** Fields that every write touches or that only this side keeps: never settled by a write. */
const META = new Set(["id", "syncState", "syncError", "updatedAt"]);

/** The error of the newest failed write, or null while none failed. */
const lastError = (writes: readonly PendingWrite[]): string | null => writes.findLast((w) => w.error !== null)?.error ?? null;

const kindOf = (before: unknown, shown: unknown): Pending<unknown>["kind"] => (before === null ? "create" : shown ? "update" : "delete");

/** `earlier` once `later` took over its fields; null when it has none left to settle. */
function superseded(earlier: PendingWrite, later: PendingWrite): PendingWrite | null {
  if (later.fields === null || earlier.fields === null) return null;
  const fields = earlier.fields.filter((f) => !later.fields!.includes(f));
  return fields.length ? { ...earlier, fields } : null;
}

/** The record as shown: the service's `base` with the values of the open writes (kept in `current`) on top. */
function recompose(e: Entity, id: string, base: TimeEvent | Todo | null, current: TimeEvent | Todo | undefined, writes: readonly PendingWrite[]): TimeEvent | Todo | null {
  if (writes.some((w) => w.fields === null) || !current) return null;
  const top: Record<string, unknown> = {};
  for (const w of writes) for (const f of w.fields ?? []) if (f in current) top[f] = current[f];
  return marked(e, { ...(base ?? {}), ...top, id } as TimeEvent | Todo, lastError(writes));
}

const clean = (record: TimeEvent | Todo): TimeEvent | Todo => {
  const out: Record<string, unknown> = { ...record };
  delete out.syncState;
  delete out.syncError;
  return out as TimeEvent | Todo;
};

function optimistic(s: TimeState, e: Entity, id: string, value: TimeEvent | Todo | null, write = "", fields?: readonly string[]): TimeState {
  const records = mapOf(s, e);
  const pending = pendingOf(s, e);
  const already = pending[id];
  const before = already ? already.before : (records[id] ?? null);
  const own: PendingWrite = { write, fields: value === null ? null : (fields ?? Object.keys(value)).filter((f) => !META.has(f)), error: null };
  const writes: PendingWrite[] = [];
  for (const w of already?.writes ?? []) {
    const left = w.write === write ? null : superseded(w, own);
    if (left) writes.push(left);
  }
  // The fields of other open writes stay as they are on screen, whatever the new value holds.
  const shown = value === null ? null : ({ ...value, ...(recompose(e, id, null, records[id], writes) ?? {}), id } as TimeEvent | Todo);
  writes.push(own);
  const error = lastError(writes);
  const nextRecords = shown === null ? without(records, id) : { ...records, [id]: marked(e, shown, error) };
  return withMaps(s, e, nextRecords, { ...pending, [id]: { kind: kindOf(before, value), before, error, writes } });
}

/** Settles every open write of `id` with the service's record. */
function settle(s: TimeState, e: Entity, id: string, record: TimeEvent | Todo | null): TimeState {
  let records = without(mapOf(s, e), id);
  if (record) records = { ...records, [record.id]: clean(record) };
  return withMaps(s, e, records, without(pendingOf(s, e), id));
}

function confirm(s: TimeState, e: Entity, id: string, record: TimeEvent | Todo | null, write: string | undefined): TimeState {
  const entry = pendingOf(s, e)[id];
  const remaining = entry && write !== undefined ? entry.writes.filter((w) => w.write !== write) : [];
  if (!entry || !remaining.length) return settle(s, e, id, record);
  // Other writes are still open: they keep their fields on top of what the service sent.
  const base = record ? clean(record) : null;
  const key = record?.id ?? id;
  const shown = recompose(e, key, base, mapOf(s, e)[id], remaining);
  const records = without(mapOf(s, e), id);
  return withMaps(s, e, shown ? { ...records, [key]: shown } : records, {
    ...without(pendingOf(s, e), id),
    [key]: { kind: kindOf(base, shown), before: base, error: lastError(remaining), writes: remaining },
  });
}

function fail(s: TimeState, e: Entity, id: string, error: string, write: string | undefined): TimeState {
  const records = mapOf(s, e);
  const pending = pendingOf(s, e);
  const entry = pending[id];
  // A write whose fields a newer one took over leaves nothing of its own to keep.
  if (entry && write !== undefined && !entry.writes.some((w) => w.write === write)) return s;
  const current = records[id];
  const writes = entry?.writes.map((w) => (write === undefined || w.write === write ? { ...w, error } : w));
  return withMaps(
    s,
    e,
    current ? { ...records, [id]: marked(e, current, error) } : records,
    entry && writes ? { ...pending, [id]: { ...entry, error, writes } } : pending,
  );
}

function rollback(s: TimeState, e: Entity, id: string, write: string | undefined): TimeState {
  const pending = pendingOf(s, e);
  const entry = pending[id];
  // Nothing is known of how it was: the caller fetches it again instead.
  if (!entry) return s;
  const remaining = write === undefined ? [] : entry.writes.filter((w) => w.write !== write);
  if (remaining.length === entry.writes.length) return s;
  if (!remaining.length) {
    const records = entry.before ? { ...mapOf(s, e), [id]: entry.before } : without(mapOf(s, e), id);
    return withMaps(s, e, records, without(pending, id));
  }
  // Only that write goes back: its fields return to the service's values, the others stay.
  const shown = recompose(e, id, entry.before, mapOf(s, e)[id], remaining);
  const records = without(mapOf(s, e), id);
  return withMaps(s, e, shown ? { ...records, [id]: shown } : records, {
    ...pending,
    [id]: { kind: kindOf(entry.before, shown), before: entry.before, error: lastError(remaining), writes: remaining },
  });
}

function push(s: TimeState, e: Entity, id: string, value: TimeEvent | Todo | null): TimeState {
  if (pendingOf(s, e)[id]) return s;
  const records = mapOf(s, e);
  if (value === null) return id in records ? withMaps(s, e, without(records, id), pendingOf(s, e)) : s;
  return withMaps(s, e, { ...records, [id]: value }, pendingOf(s, e));
}

function eventsArrived(s: TimeState, from: number, to: number, events: readonly TimeEvent[], occurrences?: readonly Occurrence[]): TimeState {
  const pending = s.pendingEvents;
  const next: Record<string, TimeEvent> = {};
  for (const [id, ev] of Object.entries(s.events)) if (pending[id] || !eventIn(ev, from, to)) next[id] = ev;
  for (const ev of events) if (!pending[ev.id]) next[ev.id] = ev;
  return {
    ...s,
    events: next,
    occurrences: occurrences ? [...s.occurrences.filter((o) => !occurrenceIn(o, from, to)), ...occurrences] : s.occurrences,
    loaded: joinInterval(s.loaded, from, to),
  };
}

function todosArrived(s: TimeState, todos: readonly Todo[], replace: boolean): TimeState {
  const pending = s.pendingTodos;
  const next: Record<string, Todo> = {};
  if (replace) {
    for (const [id, t] of Object.entries(s.todos)) if (pending[id]) next[id] = t;
  } else Object.assign(next, s.todos);
  for (const t of todos) if (!pending[t.id]) next[t.id] = t;
  return { ...s, todos: next, todosLoaded: s.todosLoaded || replace };
}

/** The new default takes the flag from every other one. */
function replaceDefault<T extends { id: string; isDefault?: boolean }>(list: readonly T[], item: T): T[] {
  return list.map((x) => (x.id === item.id ? item : item.isDefault && x.isDefault ? { ...x, isDefault: false } : x));
}

function evict(s: TimeState, from: number, to: number): TimeState {
  const lo = from - EVICT_MARGIN_MS;
  const hi = to + EVICT_MARGIN_MS;
  const events: Record<string, TimeEvent> = {};
  for (const [id, ev] of Object.entries(s.events)) if (s.pendingEvents[id] || eventIn(ev, lo, hi)) events[id] = ev;
  const loaded: Interval[] = [];
  for (const [a, b] of s.loaded) {
    const x = Math.max(a, lo);
    const y = Math.min(b, hi);
    if (y > x) loaded.push([x, y]);
  }
  return { ...s, events, loaded, occurrences: s.occurrences.filter((o) => occurrenceIn(o, lo, hi)) };
}

const byCreatedAt = (a: Suggestion, b: Suggestion) => String(a.createdAt ?? "").localeCompare(String(b.createdAt ?? ""));

export function timeReducer(s: TimeState, a: TimeAction): TimeState {
  switch (a.type) {
    case "eventsArrived":
      return eventsArrived(s, a.from, a.to, a.events, a.occurrences);
    case "optimistic":
      return optimistic(s, a.entity, a.id, a.value, a.write, a.fields);
    case "confirm":
      return confirm(s, a.entity, a.id, a.record, a.write);
    case "fail":
      return fail(s, a.entity, a.id, a.error, a.write);
    case "rollback":
      return rollback(s, a.entity, a.id, a.write);
    case "push":
      return push(s, a.entity, a.id, a.value);
    case "todosArrived":
      return todosArrived(s, a.todos, a.replace);
    case "listsArrived":
      return { ...s, lists: [...a.lists] };
    case "listUpdated": {
      const known = s.lists.some((l) => l.id === a.list.id);
      return { ...s, lists: replaceDefault(known ? s.lists : [...s.lists, a.list], a.list) };
    }
    case "statusArrived":
      return { ...s, accounts: [...a.accounts], calendars: [...a.calendars], settings: a.settings, statusLoaded: true };
    case "calendarsSet":
      return { ...s, calendars: [...a.calendars] };
    case "calendarUpdated":
      return { ...s, calendars: replaceDefault(s.calendars, a.calendar) };
    case "settingsSet":
      return { ...s, settings: a.settings };
    case "automationsArrived":
      return { ...s, automations: Object.fromEntries(a.automations.map((x) => [x.id, x])), automationsLoaded: true };
    case "automationUpserted":
      return { ...s, automations: { ...s.automations, [a.automation.id]: a.automation } };
    case "automationRemoved":
      return { ...s, automations: without(s.automations, a.id), occurrences: s.occurrences.filter((o) => o.automationId !== a.id) };
    case "suggestionsArrived":
      return { ...s, suggestions: [...a.suggestions], suggestionsLoaded: true };
    case "suggestionRemoved":
      return { ...s, suggestions: s.suggestions.filter((x) => x.id !== a.id) };
    case "suggestionRestored":
      return { ...s, suggestions: [...s.suggestions.filter((x) => x.id !== a.suggestion.id), a.suggestion].sort(byCreatedAt) };
    case "ghostsSet":
      return { ...s, ghosts: [...a.ghosts] };
    case "ghostRemoved":
      return { ...s, ghosts: s.ghosts.filter((g) => g.id !== a.id) };
    case "evict":
      return evict(s, a.from, a.to);
    case "forgetLoaded": {
      const w = a.within;
      return { ...s, loaded: w ? s.loaded.filter(([x, y]) => x >= w[0] && y <= w[1]) : [] };
    }
  }
}

/** The record of an entity by id, for callers that hold the entity as a value. */
export const recordOf = <E extends Entity>(s: TimeState, e: E, id: string): RecordOf<E> | undefined => mapOf(s, e)[id] as RecordOf<E> | undefined;
export const pendingEntry = (s: TimeState, e: Entity, id: string): Pending<TimeEvent | Todo> | undefined => pendingOf(s, e)[id];
