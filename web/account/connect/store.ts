// The shared connections list: one per page load, kept for the client and connections version it
// was loaded for; only the newest request stores its answer; live "connection" events are merged.

import { useCallback, useEffect, useMemo, useSyncExternalStore } from "react";
import type { AmbrelClient } from "../../core/client/client";
import { errorMessage } from "../../core/client/errors";
import { isPlainObject } from "../../core/guards";
import { useTranslations } from "../../core/i18n/provider";
import { useApp } from "../../core/session/context";
import { localiseConnector, readConnections, type Connection } from "./catalogue";

interface Entry {
  client: AmbrelClient | null;
  version: number;
  list: Connection[] | null;
  error: string | null;
  loading: Promise<void> | null;
  seq: number;
}

let entry: Entry = { client: null, version: -1, list: null, error: null, loading: null, seq: 0 };
let snapshot = { list: entry.list, error: entry.error };
const listeners = new Set<() => void>();
/** When the last live update of each connection arrived. */
export const lastConnectedAt = new Map<string, number>();

function emit(): void {
  snapshot = { list: entry.list, error: entry.error };
  listeners.forEach((l) => l());
}

/** Loads the list for this client and version unless it is held or on its way; `force` always asks. */
export function loadConnections(client: AmbrelClient, version: number, force = false): Promise<void> {
  if (!force && entry.client === client && entry.version === version && (entry.list !== null || entry.loading)) return entry.loading ?? Promise.resolve();
  const seq = entry.seq + 1;
  // The old list stays while the same client loads again.
  entry = { client, version, list: entry.client === client ? entry.list : null, error: null, loading: null, seq };
  const loading = client.connections().then(
    (answer) => {
      if (entry.seq !== seq) return;
      entry = { ...entry, list: readConnections(answer), error: null, loading: null };
      emit();
    },
    (error: unknown) => {
      if (entry.seq !== seq) return;
      entry = { ...entry, error: errorMessage(error), loading: null };
      emit();
    },
  );
  entry.loading = loading;
  emit();
  return loading;
}

/** Merges a live "connection" event ({id, state, account?}) into the held list. */
export function applyConnectionEvent(body: unknown): void {
  if (!isPlainObject(body) || typeof body.id !== "string" || typeof body.state !== "string") return;
  const { id, state } = body;
  lastConnectedAt.set(id, Date.now());
  patchConnection(id, { state, ...(typeof body.account === "string" ? { account: body.account || null } : state === "not_connected" ? { account: null } : {}) });
}

/** Changes one held record (the flows mark connecting and connected). */
export function patchConnection(id: string, patch: Partial<Connection>): void {
  if (!entry.list?.some((c) => c.id === id)) return;
  entry = { ...entry, list: entry.list.map((c) => (c.id === id ? { ...c, ...patch } : c)) };
  emit();
}

export function heldConnection(id: string): Connection | undefined {
  return entry.list?.find((c) => c.id === id);
}

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}
const current = () => snapshot;

/** The shared list of this page load, with its last error and a forced reload. */
export function useConnections(): { list: Connection[] | null; error: string | null; reload: () => Promise<void> } {
  const { client, connectionsVersion, onEvent } = useApp();
  const state = useSyncExternalStore(subscribe, current, current);
  useEffect(() => void loadConnections(client, connectionsVersion), [client, connectionsVersion]);
  useEffect(() => onEvent("connection", (body) => applyConnectionEvent(body)), [onEvent]);
  const reload = useCallback(() => loadConnections(client, connectionsVersion, true), [client, connectionsVersion]);
  // The translator changes with the locale, so the list is shown again in the new language.
  const t = useTranslations();
  const list = useMemo(() => state.list?.map((c) => localiseConnector(c, (key) => (typeof t.raw(key) === "string" ? t(key) : null))) ?? null, [state.list, t]);
  return { list, error: state.error, reload };
}
