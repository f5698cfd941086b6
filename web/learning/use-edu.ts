// The learning API for components, and a loader whose answers are kept by key so that a view
// shown again (or twice) draws at once from what it loaded before.

import { createContext, useCallback, useContext, useEffect, useRef, useState } from "react";
import { getAmbrelClient } from "../core/client";
import { AmbrelApiError } from "../core/client/errors";
import { useReady } from "../content/markdown/services";
import { eduApi, type EduApi } from "./edu-api";

const bound = new WeakMap<object, EduApi>();

/** The learning API bound to a client, made once per client. */
export function eduApiOf(client: Parameters<typeof eduApi>[0]): EduApi {
  let api = bound.get(client);
  if (!api) bound.set(client, (api = eduApi(client)));
  return api;
}

const pageApi = () => getAmbrelClient().then(eduApiOf);

/** Where the study tools get their API: the page's client unless a page or test gives another. */
export const EduApiContext = createContext<() => Promise<EduApi>>(pageApi);

/** The learning API once the client is ready (null before). */
export function useEduApi(): EduApi | null {
  return useReady(useContext(EduApiContext));
}

export interface EduData<T> {
  data: T | null;
  error: unknown;
  /** The failed answer's HTTP status, else null. */
  status: number | null;
  loading: boolean;
  reload: () => void;
  setData: (data: T) => void;
}

// Answers by key, newest last, so that a view shown again draws at once.
const kept = new Map<string, unknown>();
const KEEP = 200;

function keep(key: string, data: unknown): void {
  kept.delete(key);
  kept.set(key, data);
  while (kept.size > KEEP) kept.delete(kept.keys().next().value as string);
}

/** Forgets every kept answer (for tests, and for a signed-out account). */
export function clearEduData(): void {
  kept.clear();
}

interface Loaded<T> {
  key: string | null;
  /** Which reload of the key this answer is for. */
  round: number;
  data: T | null;
  error: unknown;
}

/** Loads `load()` for `key` (nothing for a null key); an answer for an older key is dropped. */
export function useEduData<T>(key: string | null, load: () => Promise<T>): EduData<T> {
  const [state, setState] = useState<Loaded<T>>({ key: null, round: 0, data: null, error: null });
  const [asked, setAsked] = useState<{ key: string | null; round: number }>({ key: null, round: 0 });
  const round = asked.key === key ? asked.round : 0;
  const loadRef = useRef(load);
  useEffect(() => {
    loadRef.current = load;
  });

  useEffect(() => {
    if (key === null || (round === 0 && kept.has(key))) return;
    let live = true;
    loadRef.current().then(
      (data) => {
        if (!live) return;
        keep(key, data);
        setState({ key, round, data, error: null });
      },
      (error: unknown) => live && setState((s) => ({ key, round, data: s.key === key ? s.data : null, error })),
    );
    return () => {
      live = false;
    };
  }, [key, round]);

  const reload = useCallback(() => setAsked((a) => ({ key, round: (a.key === key ? a.round : 0) + 1 })), [key]);
  const setData = useCallback(
    (data: T) => {
      if (key !== null) keep(key, data);
      setState({ key, round, data, error: null });
    },
    [key, round],
  );
  const own = state.key === key && key !== null ? state : null;
  const data = own?.data ?? (key !== null && kept.has(key) ? (kept.get(key) as T) : null);
  const error = own && own.round === round ? own.error : null;
  return {
    data,
    error,
    status: error instanceof AmbrelApiError ? error.status : null,
    loading: key !== null && data === null && error === null,
    reload,
    setData,
  };
}
