// A list of runs read from the service with the rows the user opened: an automation's history and
// an agent's activity show their runs the same way.

import { useCallback, useEffect, useRef, useState } from "react";
import { errorMessage } from "../../core/client/errors";
import { isPlainObject } from "../../core/guards";
import { isAgentRunActive } from "../../core/schemas/constants";
import { tookParts } from "./model";

export interface RunRow {
  id: string;
  status?: string;
  costCents?: number;
}

export const timeOf = (v: unknown) => (typeof v === "string" ? Date.parse(v) : Number.NaN);

/** How long a run took ("12 sec"), or null without both ends. */
export function tookText(start: unknown, end: unknown): string | null {
  const ms = timeOf(end) - timeOf(start);
  if (!Number.isFinite(ms) || ms < 0) return null;
  const { unit, value } = tookParts(ms);
  return new Intl.NumberFormat(undefined, { style: "unit", unit, unitDisplay: "short" }).format(value);
}

/** What a run cost, or null when it cost nothing. */
export const costText = (run: RunRow): string | null =>
  typeof run.costCents === "number" && run.costCents > 0 ? `$${(run.costCents / 100).toFixed(2)}` : null;

export interface RunList<T extends RunRow> {
  runs: T[] | null;
  error: string | null;
  load: () => void;
  isOpen: (id: string) => boolean;
  toggle: (id: string) => void;
}

/**
 * The runs `read` answers, read again when `key` changes or `load` is called. The first live run
 * not seen before opens by itself (never one already there on arrival).
 */
export function useRunList<T extends RunRow>(read: () => Promise<unknown>, key: string): RunList<T> {
  const [runs, setRuns] = useState<T[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [open, setOpen] = useState<ReadonlySet<string>>(new Set());
  const seen = useRef<Set<string> | null>(null);

  // `read` is a new function on every render and changes meaning only with `key`.
  const load = useCallback(() => {
    read().then(
      (list) => {
        const records = (Array.isArray(list) ? list : []).filter((r): r is T => isPlainObject(r) && typeof r.id === "string");
        setError(null);
        setRuns(records);
        if (seen.current) {
          const fresh = records.find((r) => isAgentRunActive(r.status) && !seen.current?.has(r.id));
          if (fresh) setOpen((o) => new Set(o).add(fresh.id));
        }
        seen.current = new Set([...(seen.current ?? []), ...records.map((r) => r.id)]);
      },
      (err: unknown) => setError(errorMessage(err)),
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  useEffect(load, [load]);

  return {
    runs,
    error,
    load,
    isOpen: (id) => open.has(id),
    toggle: (id) =>
      setOpen((o) => {
        const next = new Set(o);
        if (!next.delete(id)) next.add(id);
        return next;
      }),
  };
}
