// The page's one draft store, bound to the platform client, and the hook a composer reads its
// session key's draft through.

import { useCallback, useEffect, useMemo, useSyncExternalStore } from "react";
import type { AmbrelClient } from "../../core/client/client";
import { AmbrelApiError } from "../../core/client/errors";
import { DraftStore, type Draft, type DraftItem } from "./drafts";

function localStore(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

async function storedThumb(client: AmbrelClient, id: string): Promise<Blob | "not_found" | null> {
  try {
    const res = await client.fetchFile(id, { thumb: true });
    if (res.status === 404) return "not_found";
    return res.ok ? await res.blob() : null;
  } catch (err) {
    return err instanceof AmbrelApiError && (err.status === 404 || err.code === "not_found") ? "not_found" : null;
  }
}

let shared: { client: AmbrelClient; store: DraftStore; unlisten(): void } | null = null;

/** The store for this client, made once per page (a new client, after sign-in, gets a fresh one). */
export function draftStoreFor(client: AmbrelClient): DraftStore {
  if (shared?.client === client) return shared.store;
  resetDrafts();
  const store = new DraftStore({
    storage: localStore(),
    now: () => Date.now(),
    setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
    clearTimeout: (h) => globalThis.clearTimeout(h as ReturnType<typeof setTimeout>),
    upload: (file, calls) => client.uploadFile(file, calls),
    thumb: (id) => storedThumb(client, id),
    objectUrl: (blob) => URL.createObjectURL(blob),
    revokeUrl: (url) => URL.revokeObjectURL(url),
    online: () => typeof navigator === "undefined" || navigator.onLine !== false,
  });
  const flush = () => store.flush();
  const hidden = () => {
    if (document.visibilityState === "hidden") flush();
  };
  if (typeof window !== "undefined") {
    window.addEventListener("pagehide", flush);
    document.addEventListener("visibilitychange", hidden);
  }
  const unlisten = () => {
    if (typeof window === "undefined") return;
    window.removeEventListener("pagehide", flush);
    document.removeEventListener("visibilitychange", hidden);
  };
  shared = { client, store, unlisten };
  return store;
}

/**
 * Sign-out, before the user's data is purged: uploads stop, unsaved text is dropped rather than
 * written back, and the store goes with its page listeners.
 */
export function resetDrafts(): void {
  shared?.store.reset();
  shared?.unlisten();
  shared = null;
}

export interface DraftHook extends Draft {
  /** The items not on their way out. */
  visible: readonly DraftItem[];
  setText(text: string | ((old: string) => string)): void;
  add(files: readonly File[]): void;
  remove(key: string): void;
  retry(key: string): void;
  clear(): void;
}

export function useDraft(store: DraftStore, sessionKey: string): DraftHook {
  const draft = useSyncExternalStore(
    store.subscribe,
    () => store.get(sessionKey),
    () => store.get(sessionKey),
  );
  useEffect(() => () => store.flush(), [store]);
  const setText = useCallback(
    (text: string | ((old: string) => string)) => store.setText(sessionKey, typeof text === "function" ? text(store.get(sessionKey).text) : text),
    [store, sessionKey],
  );
  return useMemo(
    () => ({
      ...draft,
      visible: draft.items.filter((i) => !i.leaving),
      setText,
      add: (files: readonly File[]) => store.add(sessionKey, files),
      remove: (key: string) => store.remove(sessionKey, key),
      retry: (key: string) => store.retry(sessionKey, key),
      clear: () => store.clear(sessionKey),
    }),
    [draft, store, sessionKey, setText],
  );
}
