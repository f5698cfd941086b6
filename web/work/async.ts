// The area's async helpers: a load whose newest answer wins, named busy actions, and the one poll
// loop every repeating request of the area goes through.

import { useCallback, useEffect, useEffectEvent, useRef, useState, type DependencyList } from "react";
import { errorMessage } from "../core/client/errors";

export interface Async<T> {
  data: T | undefined;
  error: string | null;
  loading: boolean;
  reload: () => void;
  setData: (update: T | ((old: T | undefined) => T)) => void;
}

interface Settled<T> {
  data: T | undefined;
  error: string | null;
  /** The load this answer belongs to. */
  of: object | null;
}

/** Runs `loader` when `deps` change and on `reload`; only the newest load's answer is kept. */
export function useAsync<T>(loader: () => Promise<T>, deps: DependencyList): Async<T> {
  const [settled, setSettled] = useState<Settled<T>>({ data: undefined, error: null, of: null });
  // One object per load (new when the deps change or on reload): what settles names its load.
  const [track, setTrack] = useState(() => ({ deps, load: {} as object }));
  if (track.deps.length !== deps.length || track.deps.some((d, i) => !Object.is(d, deps[i]))) setTrack({ deps, load: {} });
  const load = track.load;
  const run = useEffectEvent(() => loader());

  useEffect(() => {
    let newest = true;
    run().then(
      (data) => newest && setSettled({ data, error: null, of: load }),
      (err: unknown) => newest && setSettled((old) => ({ data: old.data, error: errorMessage(err), of: load })),
    );
    return () => {
      // An answer that lands after the view went (or the deps moved on) is dropped.
      newest = false;
    };
  }, [load]);

  const reload = useCallback(() => setTrack((t) => ({ deps: t.deps, load: {} })), []);
  const setData = useCallback<Async<T>["setData"]>(
    (update) => setSettled((old) => ({ ...old, data: typeof update === "function" ? (update as (o: T | undefined) => T)(old.data) : update })),
    [],
  );
  const current = settled.of === load;
  return { data: settled.data, error: current ? settled.error : null, loading: !current, reload, setData };
}

export interface Busy {
  /** The key of the action running, or null. */
  busy: string | null;
  /** Runs `action` under `key` unless another runs; a failure goes to `onError` with its text. */
  run: (key: string, action: () => Promise<unknown>, onError?: (message: string) => void) => Promise<void>;
}

export function useBusy(): Busy {
  const [busy, setBusy] = useState<string | null>(null);
  const running = useRef<string | null>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => void (mounted.current = false);
  }, []);
  const run = useCallback<Busy["run"]>(async (key, action, onError) => {
    if (running.current !== null) return;
    running.current = key;
    setBusy(key);
    try {
      await action();
    } catch (err) {
      onError?.(errorMessage(err));
    } finally {
      running.current = null;
      if (mounted.current) setBusy(null);
    }
  }, []);
  return { busy, run };
}

export interface PollOptions {
  /** The pause between the end of one request and the start of the next. */
  everyMs: number;
  /** At most this many requests. */
  tries?: number;
  /** No requests while the page is hidden; one at once when it shows again. */
  pauseWhileHidden?: boolean;
}

/**
 * Calls `task` now and again `everyMs` after each call ended (never two at once), until it answers
 * true, the tries run out or the answered stop function is called. A failing call counts as a
 * try and the loop goes on.
 */
export function startPoll(task: () => Promise<boolean | void>, { everyMs, tries = Infinity, pauseWhileHidden = false }: PollOptions): () => void {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let running = false;
  let waiting = false;
  let done = 0;
  const hidden = () => pauseWhileHidden && typeof document !== "undefined" && document.hidden;

  const tick = async () => {
    timer = null;
    if (stopped) return;
    if (hidden()) {
      waiting = true;
      return;
    }
    running = true;
    let finished = false;
    try {
      finished = (await task()) === true;
    } catch {
      // The next try may do better.
    }
    running = false;
    done++;
    if (stopped || finished || done >= tries) return stop();
    timer = setTimeout(() => void tick(), everyMs);
  };

  const onVisible = () => {
    if (!waiting || hidden() || stopped || running) return;
    waiting = false;
    void tick();
  };
  if (pauseWhileHidden && typeof document !== "undefined") document.addEventListener("visibilitychange", onVisible);

  function stop() {
    stopped = true;
    if (timer) clearTimeout(timer);
    timer = null;
    if (pauseWhileHidden && typeof document !== "undefined") document.removeEventListener("visibilitychange", onVisible);
  }

  void tick();
  return stop;
}

/** `startPoll` for as long as the view shows and `active` holds. */
export function usePoll(task: () => Promise<boolean | void>, options: PollOptions & { active?: boolean }): void {
  const run = useEffectEvent(task);
  const { everyMs, tries, pauseWhileHidden, active = true } = options;
  useEffect(() => {
    if (!active) return;
    return startPoll(() => run(), { everyMs, tries, pauseWhileHidden });
  }, [active, everyMs, tries, pauseWhileHidden]);
}
