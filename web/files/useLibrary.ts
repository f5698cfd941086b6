// The files page's list: every file loaded so far (merged by id), a paging cursor for each filter
// combination, the quiet refreshes, and the page's load state.

import { useCallback, useEffect, useRef, useState } from "react";
import type { AmbrelClient } from "../core/client";
import { AmbrelApiError } from "../core/client/errors";
import { cursorKey, fileQueryWords, mergeFiles, parseFileRecord, refreshFiles, type FileRecord, type FilterQuery } from "./model";

export const PAGE_SIZE = 100;
/** How long after a filter change its own list is fetched (the known files show at once). */
export const REFETCH_MS = 250;
/** How long after the window comes back the list refreshes. */
export const FOCUS_REFRESH_MS = 1_500;

export type LoadState = "loading" | "ready" | "error" | "unsupported";

interface Cursor {
  /** Loaded at least once. */
  loaded: boolean;
  more: boolean;
  before: string | null;
  beforeId: string | null;
}

const unsupported = (err: unknown) => err instanceof AmbrelApiError && [404, 405, 501].includes(err.status);

export function useLibrary(client: AmbrelClient, filter: FilterQuery, query: string, onEvent: (kind: string, fn: () => void) => () => void) {
  const [files, setFiles] = useState<FileRecord[]>([]);
  const [state, setState] = useState<LoadState>("loading");
  const [loadingMore, setLoadingMore] = useState(false);
  // Read by the fetches (a ref) and by the render (its copy in state).
  const cursors = useRef(new Map<string, Cursor>());
  const [shownCursors, setShownCursors] = useState<ReadonlyMap<string, Cursor>>(new Map());
  const words = fileQueryWords(query);
  const key = cursorKey(filter, words);
  const live = useRef({ filter, query, key });
  useEffect(() => {
    live.current = { filter, query, key };
  }, [filter, query, key]);

  /** Fetches a page of the current combination: its first (fresh) or the next one. */
  const fetchPage = useCallback(
    async (next: boolean) => {
      const { filter: f, query: q, key: k } = live.current;
      const cursor = cursors.current.get(k);
      if (next && !cursor?.more) return;
      try {
        const page = await client.listFilesPage({
          q: q.trim() || null,
          kinds: f.kinds,
          direction: f.direction,
          limit: PAGE_SIZE,
          ...(next && cursor ? { before: cursor.before, beforeId: cursor.beforeId } : {}),
        });
        const got = page.files.map(parseFileRecord).filter((r): r is FileRecord => r !== null);
        const last = got[got.length - 1];
        let nextCursor: Cursor = { loaded: true, more: page.more, before: last?.createdAt ?? null, beforeId: last?.id ?? null };
        // A fresh first page keeps the place of a cursor that had gone further.
        if (!next && cursor?.loaded && cursor.before && last && Date.parse(cursor.before) < last.at) nextCursor = cursor;
        cursors.current.set(k, nextCursor);
        // A fresh first page replaces what it covers: a file deleted elsewhere leaves.
        setFiles((known) => (next ? mergeFiles(known, got) : refreshFiles(known, got, f, fileQueryWords(q), !page.more)));
        setState("ready");
        setShownCursors(new Map(cursors.current));
      } catch (err) {
        if (unsupported(err)) setState("unsupported");
        else setState((s) => (s === "ready" ? s : "error"));
        throw err;
      }
    },
    [client],
  );

  // A new combination: the known files filtered show at once; its own list comes 250 ms later.
  useEffect(() => {
    const first = !cursors.current.size;
    const timer = setTimeout(() => void fetchPage(false).catch(() => {}), first ? 0 : REFETCH_MS);
    return () => clearTimeout(timer);
    // Only the combination restarts it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);

  // Back to the window, or told of a change: a quiet refresh.
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const later = () => {
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => void fetchPage(false).catch(() => {}), FOCUS_REFRESH_MS);
    };
    const visible = () => document.visibilityState === "visible" && later();
    window.addEventListener("focus", later);
    document.addEventListener("visibilitychange", visible);
    const offs = ["file.created", "file.deleted", "file.restored"].map((kind) => onEvent(kind, later));
    return () => {
      if (timer) clearTimeout(timer);
      window.removeEventListener("focus", later);
      document.removeEventListener("visibilitychange", visible);
      offs.forEach((off) => off());
    };
  }, [fetchPage, onEvent]);

  const loadMore = useCallback(async () => {
    if (loadingMore) return;
    setLoadingMore(true);
    try {
      await fetchPage(true);
    } finally {
      setLoadingMore(false);
    }
  }, [fetchPage, loadingMore]);

  const retry = useCallback(() => {
    setState("loading");
    void fetchPage(false).catch(() => {});
  }, [fetchPage]);

  const refresh = useCallback(() => fetchPage(false), [fetchPage]);
  const cursor = shownCursors.get(key);
  return {
    files,
    setFiles,
    state,
    /** The current combination has more pages. */
    more: cursor?.more ?? false,
    /** The current combination's own list has come. */
    settled: cursor?.loaded ?? false,
    loadingMore,
    loadMore,
    refresh,
    retry,
  };
}
