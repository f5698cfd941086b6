// What the time store keeps in local storage, per user: a snapshot of its state (so a reload
// shows the last data at once) and the outbox of "done" ticks made while offline. Storage that
// is missing, full or refuses access is ignored: the store then lives in memory only.

import { isPlainObject } from "../core/guards";
import { emptyTimeState, settingsWithDefaults, type TimeState } from "./types";

export const SNAPSHOT_PREFIX = "ferolt:time:";
export const OUTBOX_PREFIX = "ferolt:time-outbox:";
export const OUTBOX_LIMIT = 100;

export type KeyValueStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;

function read(storage: KeyValueStorage | null, key: string): unknown {
  try {
    const text = storage?.getItem(key);
    return text ? JSON.parse(text) : null;
  } catch {
    return null;
  }
}

function write(storage: KeyValueStorage | null, key: string, value: unknown): void {
  try {
    if (value === null) storage?.removeItem(key);
    else storage?.setItem(key, JSON.stringify(value));
  } catch {
    // Full or unavailable: kept in memory only.
  }
}

// ---- the snapshot ---------------------------------------------------------------------------

const records = <T>(v: unknown): Record<string, T> => {
  if (!isPlainObject(v)) return {};
  const out: Record<string, T> = {};
  for (const [id, r] of Object.entries(v)) if (isPlainObject(r) && r.id === id) out[id] = r as T;
  return out;
};
const list = <T>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);
const objects = <T>(v: unknown): T[] => list<unknown>(v).filter(isPlainObject) as T[];

/** The state as written: no record with a pending change, and no loaded ranges. */
export function snapshotOf(s: TimeState): Record<string, unknown> {
  const settled = <T>(map: Readonly<Record<string, T>>, pending: Readonly<Record<string, unknown>>) =>
    Object.fromEntries(Object.entries(map).filter(([id]) => !pending[id]));
  return {
    events: settled(s.events, s.pendingEvents),
    loaded: [],
    occurrences: s.occurrences,
    accounts: s.accounts,
    calendars: s.calendars,
    settings: s.settings,
    todos: settled(s.todos, s.pendingTodos),
    lists: s.lists,
    automations: s.automations,
    suggestions: s.suggestions,
  };
}

/** The state a snapshot gives; every field of the wrong type reads as empty. */
export function stateFromSnapshot(raw: unknown): TimeState {
  const empty = emptyTimeState();
  if (!isPlainObject(raw)) return empty;
  const calendars = objects<TimeState["calendars"][number]>(raw.calendars);
  const todos = records<TimeState["todos"][string]>(raw.todos);
  const automations = records<TimeState["automations"][string]>(raw.automations);
  return {
    ...empty,
    events: records(raw.events),
    occurrences: objects(raw.occurrences),
    accounts: list(raw.accounts),
    calendars,
    settings: settingsWithDefaults(isPlainObject(raw.settings) ? raw.settings : null),
    statusLoaded: calendars.length > 0,
    todos,
    todosLoaded: Object.keys(todos).length > 0,
    lists: objects(raw.lists),
    automations,
    automationsLoaded: Object.keys(automations).length > 0,
    suggestions: objects(raw.suggestions),
  };
}

export const readSnapshot = (storage: KeyValueStorage | null, userId: string): TimeState => stateFromSnapshot(read(storage, SNAPSHOT_PREFIX + userId));
export const writeSnapshot = (storage: KeyValueStorage | null, userId: string, s: TimeState): void => write(storage, SNAPSHOT_PREFIX + userId, snapshotOf(s));

// ---- the outbox -----------------------------------------------------------------------------

/** A to-do patch waiting for the network. */
export interface ParkedPatch {
  id: string;
  patch: Record<string, unknown>;
  at: number;
}

export function readOutbox(storage: KeyValueStorage | null, userId: string): ParkedPatch[] {
  return list<unknown>(read(storage, OUTBOX_PREFIX + userId)).filter(
    (e): e is ParkedPatch => isPlainObject(e) && typeof e.id === "string" && isPlainObject(e.patch) && typeof e.at === "number",
  );
}

/** Written back; an empty list removes the key. */
export function writeOutbox(storage: KeyValueStorage | null, userId: string, entries: readonly ParkedPatch[]): void {
  write(storage, OUTBOX_PREFIX + userId, entries.length ? entries.slice(-OUTBOX_LIMIT) : null);
}

/** Parks a patch at the end; a newer patch of the same to-do replaces the older one. */
export function parkPatch(storage: KeyValueStorage | null, userId: string, entry: ParkedPatch): void {
  writeOutbox(storage, userId, [...readOutbox(storage, userId).filter((e) => e.id !== entry.id), entry]);
}
