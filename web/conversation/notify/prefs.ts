// The user's notification preferences as the service keeps them: one store per client, read by
// the settings page, the scope switches and the chat notifier.

import { useEffect, useSyncExternalStore } from "react";
import { isPlainObject } from "../../core/guards";
import {
  NOTIFY_PREFS_DEFAULTS,
  NotifyPrefsSchema,
  applyNotifyPatch,
  notifyEnabledFor,
  type NotifyEvent,
  type NotifyPatch,
  type NotifyPrefs,
} from "../../core/schemas";

export const QUIET_HOURS_DEFAULT = Object.freeze({ on: true, start: "22:00", end: "07:00", tz: null }) as NonNullable<NotifyPrefs["quiet"]>;

/** The preferences with the service's map of chats to their coding project. */
export type LoadedNotifyPrefs = NotifyPrefs & { projectChats: Record<string, string> };

export const previewsHidden = (prefs: Pick<NotifyPrefs, "previews"> | null | undefined): boolean => prefs?.previews !== "show";

export const isDeviceMuted = (prefs: Pick<NotifyPrefs, "mutedDevices"> | null | undefined, device: string | null | undefined): boolean =>
  device != null && (prefs?.mutedDevices ?? []).includes(device);

export type ScopeChange = { scope: "chat" | "workspace" | "project"; id: string; on: boolean | null };
export type GlobalChange = { on: boolean } | { events: Partial<Record<NotifyEvent, boolean>> };
export type PrivacyChange =
  | { previews: "show" | "hide" }
  | { quiet: NotifyPrefs["quiet"] }
  | { scope: "device"; id: string; muted: boolean };

export interface ScopeIds {
  sessionId?: string | null;
  workspaceId?: string | null;
  projectId?: string | null;
}

export interface NotifyPrefsState {
  prefs: LoadedNotifyPrefs | null;
  error: unknown;
}

export interface NotifyPrefsStore {
  getState(): NotifyPrefsState;
  subscribe(fn: () => void): () => void;
  /** Reads the preferences; a call while one read runs joins it. */
  load(): Promise<LoadedNotifyPrefs | null>;
  set(change: ScopeChange): Promise<void>;
  setPrivacy(change: PrivacyChange): Promise<void>;
  /** The account-wide switch, or some of its events. */
  setGlobal(change: GlobalChange): Promise<void>;
  projectOf(chatId: string | null | undefined): string | null;
  allowed(kind: NotifyEvent, ids: ScopeIds): boolean;
}

/** The two calls of the platform client the store needs. */
export interface PrefsClient {
  notifyPrefs(): Promise<unknown>;
  setNotifyPref(patch: NotifyPatch): Promise<unknown>;
}

function readPrefs(raw: unknown): LoadedNotifyPrefs {
  const parsed = NotifyPrefsSchema.safeParse(raw);
  const prefs = parsed.success ? parsed.data : NOTIFY_PREFS_DEFAULTS;
  const chats = isPlainObject(raw) && isPlainObject(raw.projectChats) ? raw.projectChats : {};
  const projectChats = Object.fromEntries(Object.entries(chats).filter((e): e is [string, string] => typeof e[1] === "string"));
  return { ...prefs, projectChats };
}

function privacyPatch(change: PrivacyChange): NotifyPatch {
  if ("scope" in change) return change;
  if ("previews" in change) return { scope: "global", previews: change.previews };
  return { scope: "global", quiet: change.quiet };
}

/** A fresh store (tests); the app uses the one store of its client, `createNotifyPrefsStore`. */
export function newNotifyPrefsStore(client: PrefsClient): NotifyPrefsStore {
  let state: NotifyPrefsState = { prefs: null, error: null };
  const listeners = new Set<() => void>();
  let loading: Promise<LoadedNotifyPrefs | null> | null = null;
  // Each optimistic change bumps this, so a read that started before it does not undo it.
  let version = 0;

  const publish = (next: Partial<NotifyPrefsState>) => {
    state = { ...state, ...next };
    for (const fn of [...listeners]) fn();
  };

  const load = (): Promise<LoadedNotifyPrefs | null> => {
    if (loading) return loading;
    const started = version;
    loading = (async () => {
      try {
        const prefs = readPrefs(await client.notifyPrefs());
        if (started === version) publish({ prefs, error: null });
        return state.prefs;
      } catch (error) {
        publish({ error });
        return state.prefs;
      } finally {
        loading = null;
      }
    })();
    return loading;
  };

  // Shown at once; put back when the service refuses.
  const optimistic = async (patch: NotifyPatch): Promise<void> => {
    const before = state.prefs;
    const base = before ?? { ...NOTIFY_PREFS_DEFAULTS, projectChats: {} };
    version++;
    publish({ prefs: { ...applyNotifyPatch(base, patch), projectChats: base.projectChats } });
    try {
      await client.setNotifyPref(patch);
    } catch (err) {
      version++;
      publish({ prefs: before });
      throw err;
    }
  };

  const projectOf = (chatId: string | null | undefined) => (chatId ? (state.prefs?.projectChats[chatId] ?? null) : null);

  return {
    getState: () => state,
    subscribe(fn) {
      listeners.add(fn);
      return () => void listeners.delete(fn);
    },
    load,
    async set({ scope, id, on }) {
      await optimistic({ scope, id, on });
      // Which chats belong to a project is the service's to say.
      if (scope === "project") await load();
    },
    setPrivacy: (change) => optimistic(privacyPatch(change)),
    setGlobal: (change) => optimistic({ scope: "global", ...change }),
    projectOf,
    allowed(kind, { sessionId = null, workspaceId = null, projectId }) {
      const prefs = state.prefs ?? NOTIFY_PREFS_DEFAULTS;
      return notifyEnabledFor(prefs, kind, { sessionId, workspaceId, projectId: projectId ?? projectOf(sessionId) });
    },
  };
}

const stores = new WeakMap<object, NotifyPrefsStore>();

/** The one store of this client: every caller with the same client shares it. */
export function createNotifyPrefsStore(client: PrefsClient): NotifyPrefsStore {
  let store = stores.get(client);
  if (!store) stores.set(client, (store = newNotifyPrefsStore(client)));
  return store;
}

export function useNotifyPrefs(client: PrefsClient): { prefs: LoadedNotifyPrefs | null; store: NotifyPrefsStore } {
  const store = createNotifyPrefsStore(client);
  const { prefs } = useSyncExternalStore(store.subscribe, store.getState, store.getState);
  useEffect(() => {
    if (store.getState().prefs === null) void store.load();
  }, [store]);
  return { prefs, store };
}
