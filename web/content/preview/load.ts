// Loading a body's bytes with the notes a wait deserves: "Preparing preview…" after a moment,
// "This is taking longer than expected." with Try again after a long while, and the offline note
// until the browser is back online, when loading starts again by itself.

import { useEffect, useRef, useState } from "react";
import { OfflineError, isAbort } from "./source";

export const PREPARING_MS = 1_200;
export const SLOW_MS = 15_000;

export type LoadNote = "preparing" | "slow" | "offline" | null;

export interface Loaded<T> {
  value: T | null;
  error: unknown;
  /** Shown while loading (or, offline, while waiting to load). */
  note: LoadNote;
  loading: boolean;
  retry(): void;
}

interface State<T> {
  /** The load these values belong to: its round and key. */
  at: string;
  value: T | null;
  error: unknown;
  note: LoadNote;
  loading: boolean;
}

const blank = <T>(at: string): State<T> => ({ at, value: null, error: null, note: null, loading: true });

/** Runs `run` for `key` (again when the key changes or on retry); its signal aborts when it is left. */
export function useLoad<T>(key: string, run: (signal: AbortSignal) => Promise<T>): Loaded<T> {
  const [round, setRound] = useState(0);
  const at = `${round}:${key}`;
  const [state, setState] = useState<State<T>>(() => blank(at));
  const latest = useRef(run);
  useEffect(() => {
    latest.current = run;
  });

  useEffect(() => {
    const abort = new AbortController();
    const timers: ReturnType<typeof setTimeout>[] = [];
    let waitOnline: (() => void) | null = null;
    const settle = () => timers.forEach(clearTimeout);
    // Changes to this load only; a state left from the one before starts blank.
    const update = (change: (s: State<T>) => Partial<State<T>>) =>
      setState((s) => {
        const mine = s.at === at ? s : blank<T>(at);
        return { ...mine, ...change(mine) };
      });
    timers.push(setTimeout(() => update(() => ({ note: "preparing" })), PREPARING_MS));
    timers.push(setTimeout(() => update(() => ({ note: "slow" })), SLOW_MS));
    latest.current(abort.signal).then(
      (value) => {
        if (abort.signal.aborted) return;
        settle();
        update(() => ({ value, note: null, loading: false }));
      },
      (error: unknown) => {
        if (abort.signal.aborted || isAbort(error)) return;
        settle();
        if (error instanceof OfflineError) {
          update(() => ({ note: "offline" }));
          waitOnline = () => setRound((r) => r + 1);
          window.addEventListener("online", waitOnline, { once: true });
          return;
        }
        update(() => ({ error, note: null, loading: false }));
      },
    );
    return () => {
      abort.abort();
      settle();
      if (waitOnline) window.removeEventListener("online", waitOnline);
    };
  }, [at]);

  return { ...(state.at === at ? state : blank<T>(at)), retry: () => setRound((r) => r + 1) };
}
