// The time and agents stores as pages use them: one of each per (client, user), kept current by
// the account's live events while any page that uses them is mounted.

import { useEffect, useSyncExternalStore } from "react";
import type { AmbrelClient } from "../core/client/client";
import { useTranslations } from "../core/i18n/provider";
import type { Translator } from "../core/i18n/translator";
import { useRouter } from "../core/router/router";
import { useApp, type AppContextValue } from "../core/session/context";
import type { ToastOptions } from "../core/session/toasts";
import { AgentsStore, type Agent, type AgentsState } from "./agents";
import { ACCESS_TOAST_MS, RETRY_TOAST_MS, TimeStore, UNDO_TOAST_MS, type TimeNotice } from "./store";
import type { TimeState } from "./types";

const TIME_KINDS = ["calendar.changed", "todo.changed", "automation.changed", "automation.run"] as const;
const AGENT_KINDS = ["agent.changed", "automation.run", "todo.changed"] as const;

type Live = Pick<AppContextValue, "onEvent" | "onReconnect">;

/** One store per (client, user); a new pair replaces the old one. */
function holder<S extends { dispose(): void }>(make: (client: AmbrelClient, userId: string) => S) {
  let current: { client: AmbrelClient; userId: string; store: S } | null = null;
  return (client: AmbrelClient, userId: string): S => {
    if (current?.client === client && current.userId === userId) return current.store;
    current?.store.dispose();
    current = { client, userId, store: make(client, userId) };
    return current.store;
  };
}

function localStorageOrNull(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

const onlineNow = () => typeof navigator === "undefined" || navigator.onLine !== false;

export const timeStoreFor = holder((client, userId) => new TimeStore({ api: client.time, userId, storage: localStorageOrNull(), online: onlineNow }));
export const agentsStoreFor = holder((client) => new AgentsStore(client.agents));

/**
 * Live events reach a store once however many pages use it: the first user subscribes, the
 * last one to leave unsubscribes.
 */
function sharedAttachment<S extends object>(attach: (store: S, live: Live) => () => void) {
  const users = new WeakMap<S, { count: number; detach: () => void }>();
  return (store: S, live: Live): (() => void) => {
    const held = users.get(store);
    if (held) held.count++;
    else users.set(store, { count: 1, detach: attach(store, live) });
    return () => {
      const h = users.get(store);
      if (!h || --h.count > 0) return;
      users.delete(store);
      h.detach();
    };
  };
}

const attachTime = sharedAttachment<TimeStore>((store, { onEvent, onReconnect }) => {
  const offs = TIME_KINDS.map((kind) => onEvent(kind, (body) => store.live(kind, body)));
  const flush = () => void store.flushOutbox().catch(() => {});
  flush();
  window.addEventListener("online", flush);
  offs.push(
    onReconnect(() => {
      flush();
      void store.resync();
    }),
  );
  return () => {
    for (const off of offs) off();
    window.removeEventListener("online", flush);
  };
});

const attachAgents = sharedAttachment<AgentsStore>((store, { onEvent, onReconnect }) => {
  const offs = AGENT_KINDS.map((kind) => onEvent(kind, (body) => store.live(kind, body)));
  offs.push(onReconnect(() => void store.load(true)));
  return () => {
    for (const off of offs) off();
  };
});

type Toast = AppContextValue["toast"];
type Notifier = (notice: TimeNotice) => void;

// The store tells its notices to the most recently mounted page that uses it.
const notifiers = new WeakMap<TimeStore, Notifier[]>();
function installNotifier(store: TimeStore, notify: Notifier): () => void {
  let list = notifiers.get(store);
  if (!list) {
    const own: Notifier[] = (list = []);
    notifiers.set(store, own);
    store.notify = (notice) => own.at(-1)?.(notice);
  }
  list.push(notify);
  return () => {
    const at = list.lastIndexOf(notify);
    if (at >= 0) list.splice(at, 1);
  };
}

/** The store's notices as toasts, in the catalogue's words. */
export function showTimeNotice(notice: TimeNotice, { t, toast, navigate }: { t: Translator; toast: Toast; navigate: (path: string) => void }): void {
  const titled = (title: string) => ({ title: title.trim() || t("untitled") });
  const undoAction = (undo: (() => void) | null): ToastOptions => (undo ? { action: { label: t("undo"), onClick: undo } } : {});
  switch (notice.kind) {
    case "needsAccess":
      toast(t("needsAccess"), "error", { ms: ACCESS_TOAST_MS, key: "time-access", action: { label: t("allow"), onClick: () => navigate(notice.path) } });
      break;
    case "undo":
      toast(t(notice.verb, titled(notice.title)), "info", { ms: UNDO_TOAST_MS, key: "time-undo", ...undoAction(notice.undo) });
      break;
    case "undoText":
      toast(notice.text, "success", { ms: UNDO_TOAST_MS, key: "time-undo", ...undoAction(notice.undo) });
      break;
    case "retry":
      toast(t("couldNotSave", titled(notice.title)), "error", { ms: RETRY_TOAST_MS, key: "time-retry", action: { label: t("retry"), onClick: notice.retry } });
      break;
    case "error":
      toast(notice.text, "error");
      break;
    case "success":
      toast(notice.text, "success");
      break;
  }
}

/** The signed-in user's time store and its state; keeps it current while mounted. */
export function useTime(): { store: TimeStore; state: TimeState } {
  const app = useApp();
  const { client, onEvent, onReconnect, toast } = app;
  const store = timeStoreFor(client, String(app.user?.id ?? ""));
  const state = useSyncExternalStore(store.subscribe, store.getState, store.getState);
  const t = useTranslations("app.time.common");
  const router = useRouter();
  useEffect(() => attachTime(store, { onEvent, onReconnect }), [store, onEvent, onReconnect]);
  useEffect(
    () => installNotifier(store, (notice) => showTimeNotice(notice, { t, toast, navigate: (path) => router.push(path) })),
    [store, t, toast, router],
  );
  return { store, state };
}

/** The user's personal agents; loaded on first use and kept current while mounted. */
export function useAgents(): AgentsState & { store: AgentsStore; byId: (id: string) => Agent | undefined } {
  const app = useApp();
  const { client, onEvent, onReconnect } = app;
  const store = agentsStoreFor(client, String(app.user?.id ?? ""));
  const state = useSyncExternalStore(store.subscribe, store.getState, store.getState);
  useEffect(() => {
    void store.load();
    return attachAgents(store, { onEvent, onReconnect });
  }, [store, onEvent, onReconnect]);
  return { ...state, store, byId: store.byId };
}
