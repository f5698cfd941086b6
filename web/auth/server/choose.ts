// Switching servers: the user's local data of the server being left is put aside under that
// server's name, and what was put aside for the server being chosen comes back.

import { serverScope } from "../../core/host/server-scope";
import type { ServerChoice, ServerServices } from "../../core/host/types";
import { isUserDataKey } from "../../core/user-data";

const STASH = "quarn:server:";
const stashPrefix = (scope: string) => `${STASH}${scope || "cloud."}:`;


function keysOf(storage: Storage): string[] {
  const keys: string[] = [];
  for (let i = 0; i < storage.length; i++) {
    const key = storage.key(i);
    if (key !== null) keys.push(key);
  }
  return keys;
}

interface Move {
  from: string;
  to: string;
  value: string;
  /** What `to` held before, so an undo can put it back. */
  previous: string | null;
}

function move(storage: Storage, from: string, to: string, done: Move[]): void {
  const value = storage.getItem(from);
  if (value === null) return;
  const previous = storage.getItem(to);
  try {
    storage.setItem(to, value);
    storage.removeItem(from);
  } catch (err) {
    // Leave this key as it was.
    if (previous === null) storage.removeItem(to);
    else storage.setItem(to, previous);
    storage.setItem(from, value);
    throw err;
  }
  done.push({ from, to, value, previous });
}

function undo(storage: Storage, done: Move[]): void {
  for (const m of done.reverse()) {
    try {
      storage.setItem(m.from, m.value);
      if (m.previous === null) storage.removeItem(m.to);
      else storage.setItem(m.to, m.previous);
    } catch {
      // Nothing more can be done for this key.
    }
  }
}

/** Moves the user's local data from one server's scope to another's; answers an undo. */
export function swapLocalData(storage: Storage, oldScope: string, newScope: string): () => void {
  const done: Move[] = [];
  if (oldScope === newScope) return () => {};
  const aside = stashPrefix(oldScope);
  const back = stashPrefix(newScope);
  try {
    for (const key of keysOf(storage).filter(isUserDataKey)) move(storage, key, aside + key, done);
    for (const key of keysOf(storage).filter((k) => k.startsWith(back))) move(storage, key, key.slice(back.length), done);
  } catch {
    // A key that cannot move (storage full) was put back; moving stops there and the switch goes
    // on: what moved stays moved, what did not stays where it was, and nothing is lost.
  }
  return () => undo(storage, done);
}

function localStorageOrNull(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

/**
 * Hands the choice to the desktop, which saves it and restarts the application. The local data
 * moves first; when the desktop refuses, it moves back and the error is passed on.
 */
export async function chooseServer(server: ServerServices, choice: ServerChoice | null, storage = localStorageOrNull()): Promise<void> {
  const restore = storage ? swapLocalData(storage, serverScope(server.current), serverScope(choice)) : () => {};
  try {
    await server.choose(choice);
  } catch (err) {
    restore();
    throw err;
  }
}
