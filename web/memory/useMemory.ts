// The memory tab's state: the tree, the runner every change goes through, deletes held for their
// undo, search as the reader types, and the titles of the chats facts were learned in.

import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { errorMessage } from "../core/client/errors";
import { useTranslations } from "../core/i18n/provider";
import { useApp } from "../core/session/context";
import { HeldDeletes } from "./held";
import { useLatestLoad, useRunner } from "./load";
import { allNodes, factKey, readMemory, readSearch, withoutHeld, type Fact, type SearchHit } from "./model";
import { LatestSearch } from "./search";

/** Whether a toast of the frame is pointed at or holds the focus. */
const toastsBusy = () => document.querySelector("[data-toast]:hover, [data-toast]:focus-within") !== null;

export interface SearchState {
  text: string;
  query: string;
  hits: SearchHit[] | null;
  error: string | null;
}

export function useMemory() {
  const app = useApp();
  const { client, toast, dismissToast } = app;
  const t = useTranslations("app.knows");
  /** Bumped after every change, so what else shows memory (the archive) reads it again. */
  const [version, setVersion] = useState(0);
  const live = useRef(true);
  const toastIds = useRef(new Map<string, number>());
  const [held] = useState(() => new HeldDeletes());
  const [searcher] = useState(() => new LatestSearch<SearchHit[]>());
  const hidden = useSyncExternalStore(held.subscribe, held.get, held.get);

  // A load started after a delete arrived no longer needs that fact hidden.
  const fetch = useCallback(async () => {
    const arrived = held.sent();
    return { ...readMemory(await client.memory()), arrived };
  }, [client, held]);
  const { data, error, waking, load } = useLatestLoad(fetch);
  useEffect(() => {
    if (data) held.forget(data.arrived);
  }, [data, held]);

  const [search, setSearch] = useState<SearchState>({ text: "", query: "", hits: null, error: null });
  const type = useCallback(
    (text: string) => {
      setSearch((s) => ({ ...s, text }));
      searcher.type(text);
    },
    [searcher],
  );

  const reload = useCallback(() => {
    load();
    searcher.refresh();
    setVersion((v) => v + 1);
  }, [load, searcher]);
  const { busy, run } = useRunner(reload);

  // The held deletes and the search outlive renders: they get this render's values.
  useEffect(() => {
    held.connect({
      send: (fact, keepalive) => client.deleteMemoryFact(fact.path, fact.text, { keepalive }),
      toastsBusy,
      expired: (key) => {
        const id = toastIds.current.get(key);
        toastIds.current.delete(key);
        if (id !== undefined) dismissToast(id);
      },
      settled: (_key, err) => {
        if (!live.current) return;
        if (err) toast(errorMessage(err), "error");
        else reload();
      },
    });
    searcher.connect(
      async (q) => readSearch(await client.memorySearch(q)),
      ({ query, results, error: err }) => {
        if (live.current) setSearch((s) => ({ ...s, query, hits: results, error: err ? t("searchError") : null }));
      },
    );
  });

  useEffect(() => {
    live.current = true;
    const ids = toastIds.current;
    // Held deletes go out at once when the page is hidden or left.
    const flushAll = () => {
      held.flush();
      for (const id of ids.values()) dismissToast(id);
      ids.clear();
    };
    const onVisibility = () => {
      if (document.visibilityState === "hidden") flushAll();
    };
    document.addEventListener("visibilitychange", onVisibility);
    window.addEventListener("pagehide", flushAll);
    return () => {
      document.removeEventListener("visibilitychange", onVisibility);
      window.removeEventListener("pagehide", flushAll);
      flushAll();
      searcher.dispose();
      live.current = false;
    };
  }, [held, searcher, dismissToast]);

  const deleteFact = useCallback(
    (path: string, fact: Fact) => {
      const key = factKey(path, fact.text);
      held.hold(key, { path, text: fact.text });
      const id = toast(t("memory.factDeleted"), "info", {
        // The held delete closes it; its own lifetime only has to outlast that.
        ms: 60_000,
        key: `memory-deleted:${key}`,
        action: {
          label: t("memory.undo"),
          onClick: () => {
            toastIds.current.delete(key);
            if (held.undo(key)) toast(t("memory.factRestored"), "success");
          },
        },
      });
      toastIds.current.set(key, id);
    },
    [held, toast, t],
  );

  // The titles of the chats facts were learned in, read once some fact names one.
  const [titles, setTitles] = useState<Map<string, string> | null>(null);
  const wantsTitles = useMemo(() => !!data && allNodes(data.tree).some((n) => n.facts.some((f) => f.sessionId)), [data]);
  useEffect(() => {
    if (!wantsTitles || titles) return;
    let on = true;
    client.sessions(200).then(
      (list) => on && setTitles(new Map(list.filter((c) => c.title).map((c) => [c.id, c.title!]))),
      () => on && setTitles(new Map()),
    );
    return () => {
      on = false;
    };
  }, [client, wantsTitles, titles]);

  const tree = useMemo(() => (data ? withoutHeld(data.tree, hidden) : null), [data, hidden]);
  const hits = useMemo(() => search.hits?.filter((h) => h.archived || !hidden.has(factKey(h.path, h.text))) ?? null, [search.hits, hidden]);

  return { data, tree, error, waking, busy, version, load, run, deleteFact, search: { ...search, hits }, type, titles };
}
