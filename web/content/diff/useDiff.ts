// A diff for a view: the parsed files at once, then the same files highlighted once the worker
// (or the page) has done it, with the time that took.
import { useEffect, useMemo, useState } from "react";
import { highlightDiff } from "./client";
import { parseDiff, type DiffFile } from "./parse";

export interface DiffState {
  files: DiffFile[];
  /** The files shown are not highlighted yet. */
  highlighting: boolean;
  /** How long highlighting took, once done. */
  highlightMs: number | null;
}

const hasLines = (files: readonly DiffFile[]) => files.some((f) => f.hunks.some((h) => h.lines.length > 0));

export function useDiff(text: string): DiffState {
  const parsed = useMemo(() => parseDiff(text), [text]);
  const worth = hasLines(parsed);
  const [done, setDone] = useState<{ text: string; files: DiffFile[] | null; ms: number } | null>(null);
  useEffect(() => {
    if (!worth) return;
    let live = true;
    const start = performance.now();
    const finish = (files: DiffFile[] | null) => live && setDone({ text, files, ms: performance.now() - start });
    // Failing everywhere leaves the parsed lines as plain text.
    highlightDiff(text).then(finish, () => finish(null));
    return () => {
      live = false;
    };
  }, [text, worth]);
  const ready = done?.text === text ? done : null;
  return { files: ready?.files ?? parsed, highlighting: worth && ready === null, highlightMs: ready?.ms ?? null };
}
