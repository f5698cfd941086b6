// The outbox: messages kept on this device until they can be sent, one list in local storage
// shared by every chat. Each chat's entries go out in order; a message the service turned away
// goes back before that chat's later ones.

import { isPlainObject } from "../../core/guards";

export const OUTBOX_KEY = "ferolt:outbox";
export const OUTBOX_MAX = 20;

export interface OutboxEntry {
  id: string;
  /** The composer's session key: user id, ":", chat id or "new". */
  sessionKey: string;
  text: string;
  /** When it was queued (ms). */
  at: number;
}

export type NewEntry = Pick<OutboxEntry, "id" | "sessionKey" | "text">;

type Store = Pick<Storage, "getItem" | "setItem" | "removeItem">;

/** The composer's session key for a chat (or a chat not made yet). */
export const sessionKeyFor = (userId: string, chatId: string | null | undefined): string => `${userId}:${chatId || "new"}`;

/** A new entry's id: the time, "-" and five random base-36 characters. */
export function newEntryId(now = Date.now(), random = Math.random): string {
  let tail = "";
  for (let i = 0; i < 5; i++) tail += Math.floor(random() * 36).toString(36);
  return `${now}-${tail}`;
}

const isEntry = (v: unknown): v is OutboxEntry =>
  isPlainObject(v) &&
  typeof v.id === "string" &&
  typeof v.sessionKey === "string" &&
  typeof v.text === "string" &&
  v.text.trim() !== "" &&
  typeof v.at === "number" &&
  Number.isFinite(v.at);

/** Every kept entry; storage that cannot be read, or holds no list, reads as empty. */
export function list(storage: Store | null): OutboxEntry[] {
  let raw: string | null;
  try {
    raw = storage?.getItem(OUTBOX_KEY) ?? null;
  } catch {
    return [];
  }
  if (raw === null) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return [];
  }
  return Array.isArray(parsed) ? parsed.filter(isEntry).map(({ id, sessionKey, text, at }) => ({ id, sessionKey, text, at })) : [];
}

/** Writes the list (an empty one removes the key); false when the storage refused it. */
function write(storage: Store | null, entries: OutboxEntry[]): boolean {
  if (!storage) return false;
  try {
    if (entries.length === 0) {
      storage.removeItem(OUTBOX_KEY);
      return storage.getItem(OUTBOX_KEY) === null;
    }
    const text = JSON.stringify(entries);
    storage.setItem(OUTBOX_KEY, text);
    // Some storages drop a write without a word: only what reads back is kept.
    return storage.getItem(OUTBOX_KEY) === text;
  } catch {
    return false;
  }
}

function prepared(storage: Store | null, entry: NewEntry, now: number): { entries: OutboxEntry[]; entry: OutboxEntry } | null {
  const text = entry.text.trim();
  if (text === "") return null;
  const entries = list(storage);
  if (entries.length >= OUTBOX_MAX) return null;
  return { entries, entry: { id: entry.id, sessionKey: entry.sessionKey, text, at: now } };
}

/** Adds a message at the end (written while offline); false when blank, full or not kept. */
export function append(storage: Store | null, entry: NewEntry, now = Date.now()): boolean {
  const p = prepared(storage, entry, now);
  return p !== null && write(storage, [...p.entries, p.entry]);
}

/** Puts a turned-away message before the chat's later entries; false when blank, full or not kept. */
export function park(storage: Store | null, entry: NewEntry, now = Date.now()): boolean {
  const p = prepared(storage, entry, now);
  if (!p) return false;
  const at = p.entries.findIndex((e) => e.sessionKey === entry.sessionKey);
  const entries = [...p.entries];
  entries.splice(at < 0 ? entries.length : at, 0, p.entry);
  return write(storage, entries);
}

export function remove(storage: Store | null, id: string): boolean {
  const entries = list(storage);
  const rest = entries.filter((e) => e.id !== id);
  return rest.length === entries.length || write(storage, rest);
}

/** Removes every entry of one chat. */
export function removeSession(storage: Store | null, sessionKey: string): boolean {
  const entries = list(storage);
  const rest = entries.filter((e) => e.sessionKey !== sessionKey);
  return rest.length === entries.length || write(storage, rest);
}

/** The chat's first entry, which goes out next. */
export const next = (storage: Store | null, sessionKey: string): OutboxEntry | null => list(storage).find((e) => e.sessionKey === sessionKey) ?? null;

/** The browser's local storage, or null where it cannot be used. */
export function localOutboxStorage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}
