// A composer's side of the outbox: its chat's entries, queueing while offline, parking a
// message the service turned away, and draining the entries one by one while online and no
// answer streams in the chat. An entry leaves the outbox only once the service accepted it.

import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from "react";
import { parkDelay, parkReason, type ParkReason } from "../gate/logic";
import * as box from "./store";
import type { OutboxEntry } from "./store";

export interface ParkState {
  state: ParkReason;
  at: number;
  attempt: number;
}

export interface OutboxOptions {
  userId: string;
  /** The composer's chat; null for a chat not made yet. */
  chatId: string | null;
  /**
   * Sends a text as a normal message of the entry's chat and resolves once the service accepted
   * it. It must not park the text itself on failure: the entry stays in the outbox.
   */
  send: (text: string, entry: OutboxEntry) => Promise<unknown>;
  /** An answer streams in this chat: nothing goes out meanwhile. */
  busy?: boolean;
  /** A drained message failed for another reason than the instance (it stays queued). */
  onSendError?: (error: unknown, entry: OutboxEntry) => void;
  storage?: Storage | null;
}

export interface Outbox {
  sessionKey: string;
  /** This chat's entries, in the order they go out. */
  entries: OutboxEntry[];
  online: boolean;
  parked: ParkState | null;
  /** The last queue or park was refused: the text stays in the box. */
  refused: boolean;
  /** Keeps a message written while offline; false when it was not kept. */
  queue(text: string): boolean;
  /** Keeps a message the service turned away, before the chat's later ones; false when not kept. */
  park(text: string, reason: ParkReason, chatId?: string | null): boolean;
  remove(id: string): void;
  /** Removes every entry of this chat. */
  discard(): void;
}

function subscribeOnline(fn: () => void): () => void {
  window.addEventListener("online", fn);
  window.addEventListener("offline", fn);
  return () => {
    window.removeEventListener("online", fn);
    window.removeEventListener("offline", fn);
  };
}
const onlineNow = () => typeof navigator === "undefined" || navigator.onLine !== false;

export function useOnline(): boolean {
  return useSyncExternalStore(subscribeOnline, onlineNow, () => true);
}

export function useOutbox({ userId, chatId, send, busy = false, onSendError, storage: given }: OutboxOptions): Outbox {
  const storage = given === undefined ? box.localOutboxStorage() : given;
  const sessionKey = box.sessionKeyFor(userId, chatId);
  const online = useOnline();
  const read = useCallback(() => box.list(storage).filter((e) => e.sessionKey === sessionKey), [storage, sessionKey]);
  const [entries, setEntries] = useState<OutboxEntry[]>(read);
  const [parked, setParked] = useState<ParkState | null>(null);
  // A drained message that failed otherwise waits like a parked one, without saying so.
  const [failed, setFailed] = useState<{ at: number; attempt: number } | null>(null);
  const [refused, setRefused] = useState(false);
  const [sending, setSending] = useState(false);
  const live = useRef(true);

  const refresh = useCallback(() => {
    const mine = read();
    setEntries(mine);
    if (mine.length === 0) {
      setParked(null);
      setFailed(null);
    }
  }, [read]);

  // Another chat in the same composer reads its own entries.
  const [readFor, setReadFor] = useState(sessionKey);
  if (readFor !== sessionKey) {
    setReadFor(sessionKey);
    setEntries(read());
    setParked(null);
    setFailed(null);
  }

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const queue = useCallback(
    (text: string) => {
      const ok = box.append(storage, { id: box.newEntryId(), sessionKey, text });
      setRefused(!ok);
      refresh();
      return ok;
    },
    [storage, sessionKey, refresh],
  );

  const park = useCallback(
    (text: string, reason: ParkReason, parkChat?: string | null) => {
      const key = parkChat ? box.sessionKeyFor(userId, parkChat) : sessionKey;
      const ok = box.park(storage, { id: box.newEntryId(), sessionKey: key, text });
      setRefused(!ok);
      if (ok) setParked((p) => ({ state: reason, at: Date.now(), attempt: p ? p.attempt + 1 : 0 }));
      refresh();
      return ok;
    },
    [storage, userId, sessionKey, refresh],
  );

  const remove = useCallback(
    (id: string) => {
      box.remove(storage, id);
      setRefused(false);
      refresh();
    },
    [storage, refresh],
  );

  const discard = useCallback(() => {
    box.removeSession(storage, sessionKey);
    setRefused(false);
    refresh();
  }, [storage, sessionKey, refresh]);

  const drain = useCallback(
    async (entry: OutboxEntry) => {
      setSending(true);
      try {
        await send(entry.text, entry);
        box.remove(storage, entry.id);
        if (live.current) setFailed(null);
      } catch (err) {
        if (!live.current) return;
        const reason = parkReason(err);
        if (reason) setParked((p) => ({ state: reason, at: Date.now(), attempt: p ? p.attempt + 1 : 0 }));
        else {
          setFailed((f) => ({ at: Date.now(), attempt: f ? f.attempt + 1 : 0 }));
          onSendError?.(err, entry);
        }
      } finally {
        if (live.current) {
          setSending(false);
          refresh();
        }
      }
    },
    [send, storage, refresh, onSendError],
  );

  const first = entries[0] ?? null;
  useEffect(() => {
    if (!online || busy || sending || !first) return;
    const waits = [parked && parked.at + parkDelay(parked.attempt), failed && failed.at + parkDelay(failed.attempt)];
    const due = Math.max(0, ...waits.map((w) => w ?? 0));
    const timer = setTimeout(() => void drain(first), Math.max(0, due - Date.now()));
    return () => clearTimeout(timer);
  }, [online, busy, sending, first, parked, failed, drain]);

  return { sessionKey, entries, online, parked, refused, queue, park, remove, discard };
}
