// The workspaces store as the pages reach it: one per signed-in user and client, following the
// live events while the frame shows, with hooks for the list and for one workspace's detail.

import { createContext, useCallback, useContext, useEffect, useMemo, useSyncExternalStore, type ReactNode } from "react";
import { useApp } from "../../core/session/context";
import { WorkspacesStore, type WorkspaceDetail, type WorkspacesClient, type WorkspacesState } from "./store";

const WorkspacesContext = createContext<WorkspacesStore | null>(null);

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

/** Makes the store for the signed-in user and keeps it on the live events. */
export function WorkspacesRoot({ children }: { children?: ReactNode }) {
  const app = useApp();
  const userId = typeof app.user?.id === "string" ? app.user.id : "";
  const client = app.client as unknown as WorkspacesClient;
  const store = useMemo(() => new WorkspacesStore(client, userId, storage()), [client, userId]);
  const onEvent = app.onEvent;
  useEffect(() => store.attach(onEvent), [store, onEvent]);
  return <WorkspacesContext.Provider value={store}>{children}</WorkspacesContext.Provider>;
}

export function useWorkspacesStore(): WorkspacesStore {
  const store = useContext(WorkspacesContext);
  if (!store) throw new Error("useWorkspacesStore outside the signed-in frame");
  return store;
}

/** The store's state; the list is read when first asked for (and at most every 30 s). */
export function useWorkspaces(): WorkspacesState {
  const store = useWorkspacesStore();
  useEffect(() => void store.load(), [store]);
  return useSyncExternalStore(store.subscribe, store.getState, store.getState);
}

export function useWorkspaceDetail(id: string | null): { detail: WorkspaceDetail | null; error: WorkspacesState["detailErrors"][string] | null; retry(): void } {
  const store = useWorkspacesStore();
  const state = useSyncExternalStore(store.subscribe, store.getState, store.getState);
  useEffect(() => {
    if (id) void store.loadDetail(id);
  }, [store, id]);
  const retry = useCallback(() => {
    if (id) void store.loadDetail(id);
  }, [store, id]);
  return { detail: id ? (state.details[id] ?? null) : null, error: id ? (state.detailErrors[id] ?? null) : null, retry };
}
