// A diff for a view: the parsed files at once, and their highlighting a window at a time as the
// view asks for it (see highlights.ts).
import { useEffect, useMemo, useSyncExternalStore } from "react";
import { DiffHighlights } from "./highlights";
import { parseDiff, type DiffFile } from "./parse";

export interface DiffState {
  /** The files; their lines take markup as the view's hunks are highlighted. */
  files: DiffFile[];
  highlights: DiffHighlights;
  /** Grows each time markup arrives (a render's cue). */
  version: number;
}

export function useDiff(text: string): DiffState {
  const files = useMemo(() => parseDiff(text), [text]);
  const highlights = useMemo(() => new DiffHighlights(files), [files]);
  useEffect(() => () => highlights.close(), [highlights]);
  const version = useSyncExternalStore(highlights.subscribe, highlights.version);
  return { files, highlights, version };
}
