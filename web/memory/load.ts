// What both tabs share: a load that says the assistant is waking when it takes long, keeps what
// shows while it reloads and counts only its newest answer; and the one runner every change goes
// through.

import { useCallback, useEffect, useRef, useState } from "react";
import { errorMessage } from "../core/client/errors";
import { useApp } from "../core/session/context";

/** How long a first load may take before the page says the assistant is waking. */
export const WAKING_AFTER_MS = 1_500;

export function useLatestLoad<T>(fetch: () => Promise<T>) {
  const [data, setData] = useState<T | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [waking, setWaking] = useState(false);
  const loads = useRef(0);
  const shown = useRef<T | null>(null);
  const live = useRef(true);

  const load = useCallback(() => {
    const mine = ++loads.current;
    const current = () => mine === loads.current && live.current;
    const slow = shown.current === null ? setTimeout(() => current() && setWaking(true), WAKING_AFTER_MS) : null;
    fetch()
      .then(
        (answer) => {
          if (!current()) return;
          shown.current = answer;
          setData(answer);
          setError(null);
        },
        (err: unknown) => {
          // A reload that fails keeps what shows; only a page with nothing to show says so.
          if (current() && shown.current === null) setError(errorMessage(err));
        },
      )
      .finally(() => {
        if (slow) clearTimeout(slow);
        if (current()) setWaking(false);
      });
  }, [fetch]);

  useEffect(() => {
    live.current = true;
    load();
    return () => {
      live.current = false;
    };
  }, [load]);

  return { data, error, waking, load };
}

export type Success = string | ((answer: unknown) => string);
export type Run = (key: string, action: () => Promise<unknown>, success?: Success) => Promise<boolean>;

/**
 * The runner of changes: the action is marked busy while it runs; then its success is toasted and
 * `after` reloads what it changed, or its error is toasted and nothing else changes.
 */
export function useRunner(after: () => void): { busy: string | null; run: Run } {
  const { toast } = useApp();
  const [busy, setBusy] = useState<string | null>(null);
  const latest = useRef({ toast, after });
  useEffect(() => {
    latest.current = { toast, after };
  });
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  const run = useCallback<Run>(async (key, action, success) => {
    setBusy(key);
    try {
      const answer = await action();
      const text = typeof success === "function" ? success(answer) : success;
      if (text) latest.current.toast(text, "success");
      if (live.current) latest.current.after();
      return true;
    } catch (err) {
      latest.current.toast(errorMessage(err), "error");
      return false;
    } finally {
      if (live.current) setBusy(null);
    }
  }, []);
  return { busy, run };
}
