// The chat list in the sidebar: pinned and date groups (or by device or workspace), search with
// highlighted snippets, the filter kept per user, and the actions of each chat with their Undo.

import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import type { ChatListEntry } from "../../core/client";
import { useTranslations } from "../../core/i18n";
import { useRouter } from "../../core/router/router";
import { useApp } from "../../core/session/context";
import { useSidebarOptional } from "../../core/session/context";
import { AppIcon } from "../../kit/icons/app";
import { Button, IconButton } from "../../kit/Button";
import { MenuGroup, MenuItem, PopupMenu } from "../../kit/menu";
import { ErrorNotice, SkeletonRows } from "../../kit/states";
import { cx } from "../../kit/cx";
import { chatTitle, dropBackgroundSessions, applySessionActivity, removeById, type SessionActivity } from "../helpers/chats";
import { useOpenAsks } from "../helpers/open-asks";
import { PendingDeletes, UNDO_MS } from "./deletes";
import { groupByDate, isPinned, matchesLocally, readView, renameErrorKind, renameTitle, saveView, snippetParts, type ChatListView } from "./logic";
import { RenameField } from "./RenameField";
import { MoveDialog } from "../workspaces/MoveDialog";
import { collapsedKey, type WorkspaceMarkData } from "../workspaces/store";
import { useWorkspaces } from "../workspaces/hooks";
import { WorkspaceMark } from "../workspaces/views";
import { useChatWindows } from "./windows";
import styles from "./chats.module.css";

export const LIST_START = 50;
export const LIST_STEP = 150;
export const LIST_MAX = 500;
const SEARCH_WAIT_MS = 300;
const LEAVE_MS = 240;

interface Found {
  sessionId: string;
  title: string | null;
  snippet: string;
}

function storage(): Storage | null {
  try {
    return localStorage;
  } catch {
    return null;
  }
}

/** The folded workspace groups of the user's list. */
function readCollapsed(store: Storage | null, userId: string): ReadonlySet<string> {
  try {
    const ids: unknown = JSON.parse(store?.getItem(collapsedKey(userId)) ?? "[]");
    return new Set(Array.isArray(ids) ? ids.filter((x): x is string => typeof x === "string") : []);
  } catch {
    return new Set();
  }
}

const originName = (e: ChatListEntry) => {
  const o = e.origin as { kind?: unknown; name?: unknown; id?: unknown } | undefined;
  return o && o.kind !== "cloud" && typeof o.id === "string" ? { id: o.id, name: typeof o.name === "string" ? o.name : o.id } : null;
};
const workspaceId = (e: ChatListEntry) => {
  const w = e.workspace as { id?: unknown } | null | undefined;
  return w && typeof w === "object" && typeof w.id === "string" ? w.id : null;
};
/** The entry's workspace mark, when the service sent one whole. */
const markOfEntry = (e: ChatListEntry): WorkspaceMarkData | null => {
  const w = e.workspace as Partial<WorkspaceMarkData> | null | undefined;
  return w && typeof w === "object" && typeof w.id === "string" && typeof w.name === "string" ? { id: w.id, name: w.name, emoji: w.emoji ?? "", color: w.color ?? "" } : null;
};
const workspaceName = (e: ChatListEntry) => {
  const w = e.workspace as { name?: unknown } | string | undefined;
  return typeof w === "string" ? w : typeof w?.name === "string" ? w.name : null;
};

/** How long activity events are kept, to go over a list answer that was read while they came. */
const ACTIVITY_KEPT_MS = 60_000;

/** A chat just forked from another (or made by the first message): it goes to the top of the list at once. */
export interface ForkedChat {
  id: string;
  /** The chat it was forked from; null for a chat made by this page's first message. */
  from: string | null;
  title: string | null;
  /** When it was made, in seconds. */
  at: number;
  /** A chat made by a first message runs its turn at once. */
  running?: boolean;
}

export interface ChatListProps {
  openChat: string | null;
  version?: number;
  onOpenTitle?: (title: string | null) => void;
  /** A chat renamed elsewhere on the page (the header): its new title shows at once. */
  renamed?: { id: string; title: string } | null;
  /** The open chat's entry as the list has it (null when it is not listed). */
  onOpenEntry?: (entry: ChatListEntry | null) => void;
  /** Whether the open chat's entry says a run goes on. */
  onOpenActive?: (active: boolean) => void;
  /** A chat whose run turned out to be over: its entry becomes idle. */
  settled?: string | null;
  forked?: ForkedChat | null;
  /** Reads a chat's history ahead while the pointer rests on its row. */
  prefetch?: { rest(chatId: string): void; leave(): void };
}

const runsNow = (e: ChatListEntry) => e.run_state === "running" || e.run_state === "waiting_for_approval";

export function ChatList({ openChat, version = 0, onOpenTitle, onOpenActive, onOpenEntry, settled = null, forked = null, renamed = null, prefetch }: ChatListProps) {
  const app = useApp();
  const t = useTranslations("app.chats");
  const router = useRouter();
  const sidebar = useSidebarOptional();
  const windows = useChatWindows();
  const userId = typeof app.user?.id === "string" ? app.user.id : "";
  const workspaces = useWorkspaces();
  const { client } = app;
  const running = app.instance?.status === "running";
  // Chats whose helpers wait on a question to the user.
  const asks = useOpenAsks(app.client);

  const [list, setList] = useState<ChatListEntry[] | null>(null);
  const [limit, setLimit] = useState(LIST_START);
  const [error, setError] = useState<string | null>(null);
  const [hidden, setHidden] = useState<ReadonlySet<string>>(new Set());
  const [leaving, setLeaving] = useState<ReadonlySet<string>>(new Set());
  const [viewFor, setViewFor] = useState(() => ({ userId, view: readView(storage(), userId) }));
  if (viewFor.userId !== userId) setViewFor({ userId, view: readView(storage(), userId) });
  const view = viewFor.view;
  const [now, setNow] = useState(() => Date.now());
  const [renaming, setRenaming] = useState<string | null>(null);
  // The row that takes the focus once an archived or deleted one has left the list ("" when it
  // was the only one: then the page's main area, as the skip link does).
  const focusNext = useRef<string | null>(null);
  useEffect(() => {
    const next = focusNext.current;
    if (next === null || hidden.size === 0) return;
    focusNext.current = null;
    const lost = !document.activeElement || document.activeElement === document.body;
    if (lost) (next ? rowLink(next) : document.getElementById("app-main"))?.focus();
  }, [hidden]);
  const [found, setFound] = useState<{ query: string; items: Found[] }>({ query: "", items: [] });
  const [archived, setArchived] = useState<ChatListEntry[] | null>(null);
  const [moving, setMoving] = useState<ChatListEntry | null>(null);
  const listRef = useRef(list);
  useEffect(() => {
    listRef.current = list;
  }, [list]);
  const openRef = useRef(openChat);
  useEffect(() => {
    openRef.current = openChat;
  }, [openChat]);

  const setView = (next: ChatListView) => {
    setViewFor({ userId, view: next });
    saveView(storage(), userId, next);
  };

  // The activity events of the last minute: those that came while a list was loading go over its answer.
  const activity = useRef<{ at: number; body: SessionActivity }[]>([]);
  const load = useCallback(() => {
    const began = Date.now();
    const answer =
      view.filter !== "all" ? client.controlSessions(LIST_MAX, view.filter) : running ? client.sessions(limit) : client.controlSessions(limit);
    return answer.then(
      (entries) => {
        setList(activity.current.filter((a) => a.at >= began).reduce((l, a) => applySessionActivity(l, a.body), dropBackgroundSessions(entries)));
        setError(null);
        setNow(Date.now());
      },
      // The previous list stays under the error.
      (err: unknown) => setError(err instanceof Error ? err.message : String(err)),
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [client, limit, running, view.filter, version]);

  useEffect(() => {
    const again = () => void load();
    queueMicrotask(again);
    window.addEventListener("online", again);
    return () => window.removeEventListener("online", again);
  }, [load]);

  // The deletes waiting for their undo that took the open chat.
  const wasOpenRef = useRef(new Set<string>());
  const hiddenRef = useRef(hidden);
  useEffect(() => {
    hiddenRef.current = hidden;
  }, [hidden]);
  const unhide = (id: string) => setHidden((h) => new Set([...h].filter((x) => x !== id)));
  const { toast } = app;
  const [deletes] = useState(() => new PendingDeletes((id, keepalive) => client.deleteSession(id, { keepalive })));
  useEffect(() => {
    deletes.listen(
      (id) => setList((l) => (l ? removeById(l, id) : l)),
      (id, err) => {
        toast(err instanceof Error ? err.message : String(err), "error");
        setHidden((h) => new Set([...h].filter((x) => x !== id)));
        void load();
      },
    );
  }, [deletes, toast, load]);

  const { onEvent, onReconnect } = app;
  useEffect(() => {
    const offs = [
      onEvent("session.activity", (body) => {
        const now = Date.now();
        activity.current = [...activity.current.filter((a) => now - a.at < ACTIVITY_KEPT_MS), { at: now, body: body as SessionActivity }];
        setList((l) => (l ? applySessionActivity(l, body as SessionActivity) : l));
      }),
      // A reminder of a chat the list does not hold: the list is read again.
      onEvent("reminder_done", (body) => {
        const id = (body as { sessionId?: unknown } | null)?.sessionId;
        if (typeof id === "string" && !listRef.current?.some((e) => e.id === id)) void load();
      }),
      onEvent("session.deleted", (body) => {
        const id = (body as { sessionId?: unknown }).sessionId;
        if (typeof id !== "string") return;
        setList((l) => (l ? removeById(l, id) : l));
        if (id === openRef.current && !deletes.has(id) && !hiddenRef.current.has(id)) {
          router.push("/app");
          void client.archivedSessions().then(
            (a) => app.toast(t(a.some((s) => (s as { id?: unknown }).id === id) ? "toast.archivedElsewhere" : "toast.deletedElsewhere")),
            () => app.toast(t("toast.deletedElsewhere")),
          );
        }
      }),
      onReconnect(() => void load()),
    ];
    return () => offs.forEach((off) => off());
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [onEvent, onReconnect, load]);

  // Shown at once, without waiting for the list to read the new chat.
  const [seenFork, setSeenFork] = useState<ForkedChat | null>(null);
  if (forked !== seenFork) {
    setSeenFork(forked);
    if (forked && list && !list.some((e) => e.id === forked.id)) {
      const old = forked.from === null ? undefined : list.find((e) => e.id === forked.from);
      const entry = { sessionId: forked.id, runId: null, runState: forked.running ? "running" : "idle", lastSeq: 0, title: forked.title, origin: old?.origin, devices: old?.devices ?? [], lastActive: forked.at };
      setList(applySessionActivity(list, { ...entry, ...(old?.workspace !== undefined ? { workspace: old.workspace } : {}) } as SessionActivity));
    }
  }

  const [seenRename, setSeenRename] = useState<{ id: string; title: string } | null>(null);
  if (renamed !== seenRename) {
    setSeenRename(renamed);
    if (renamed && list?.some((e) => e.id === renamed.id)) setList(list.map((e) => (e.id === renamed.id ? { ...e, title: renamed.title } : e)));
  }

  const openEntry = list?.find((e) => e.id === openChat) ?? null;
  useEffect(() => onOpenEntry?.(openEntry), [onOpenEntry, openEntry]);
  const openTitle = openEntry ? chatTitle(openEntry) : null;
  useEffect(() => onOpenTitle?.(openTitle), [onOpenTitle, openTitle]);
  const openActive = openEntry ? runsNow(openEntry) : false;
  useEffect(() => onOpenActive?.(openActive), [onOpenActive, openActive]);
  const [seenSettled, setSeenSettled] = useState<string | null>(null);
  if (settled !== seenSettled) {
    setSeenSettled(settled);
    if (settled && list?.some((e) => e.id === settled && runsNow(e))) setList(list.map((e) => (e.id === settled ? { ...e, run_state: "idle" } : e)));
  }

  // ---- delete with undo -----------------------------------------------------------------
  useEffect(() => {
    const flush = () => deletes.flush();
    const hide = () => document.visibilityState === "hidden" && flush();
    window.addEventListener("pagehide", flush);
    document.addEventListener("visibilitychange", hide);
    return () => {
      window.removeEventListener("pagehide", flush);
      document.removeEventListener("visibilitychange", hide);
      flush();
    };
  }, [deletes]);

  const restore = useCallback(
    (id: string, wasOpen: boolean) => {
      unhide(id);
      app.toast(t("toast.restored"), "success");
      if (wasOpen && openRef.current === null) router.push(`/app?s=${encodeURIComponent(id)}`);
    },
    [app, t, router],
  );

  const remove = (id: string) => {
    const wasOpen = id === openRef.current;
    focusNext.current = neighbourOf(id);
    setLeaving((s) => new Set([...s, id]));
    setTimeout(() => {
      setLeaving((s) => new Set([...s].filter((x) => x !== id)));
      setHidden((h) => new Set([...h, id]));
    }, LEAVE_MS);
    if (wasOpen) {
      wasOpenRef.current.add(id);
      router.push("/app");
    }
    deletes.add(id);
    app.toast(t("toast.deleted"), "info", {
      ms: UNDO_MS,
      key: "chat-delete",
      action: { label: t("toast.undo"), onClick: () => deletes.cancel(id) && restore(id, wasOpenRef.current.delete(id)) },
    });
  };

  // Cmd or Ctrl+Z outside a text field undoes the latest delete.
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      // Pressed already (the Undo of the newest toast): one key, one undo.
      if (e.defaultPrevented || !(e.metaKey || e.ctrlKey) || e.shiftKey || e.key.toLowerCase() !== "z") return;
      const el = e.target as HTMLElement | null;
      if (el && (el.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(el.tagName))) return;
      const id = deletes.undoLatest();
      if (id === null) return;
      e.preventDefault();
      restore(id, wasOpenRef.current.delete(id));
    };
    window.addEventListener("keydown", key);
    return () => window.removeEventListener("keydown", key);
  }, [restore, deletes]);

  // ---- the other actions ------------------------------------------------------------------
  const patch = (id: string, change: Partial<ChatListEntry>) => setList((l) => l?.map((e) => (e.id === id ? { ...e, ...change } : e)) ?? l);

  const pin = (e: ChatListEntry) => {
    const on = !isPinned(e);
    patch(e.id, { pinned: on });
    client.pinSession(e.id, on).catch(() => {
      app.toast(t("toast.pinFailed"), "error");
      void load();
    });
  };

  const archive = (e: ChatListEntry) => {
    const wasOpen = e.id === openRef.current;
    focusNext.current = neighbourOf(e.id);
    setHidden((h) => new Set([...h, e.id]));
    if (wasOpen) router.push("/app");
    client.archiveSession(e.id, true).then(
      () => {
        setList((l) => (l ? removeById(l, e.id) : l));
        unhide(e.id);
      },
      (err: unknown) => {
        app.toast(err instanceof Error ? err.message : String(err), "error");
        unhide(e.id);
      },
    );
    app.toast(t("toast.archived"), "info", {
      ms: UNDO_MS,
      key: "chat-archive",
      action: {
        label: t("toast.undo"),
        onClick: () =>
          void client.archiveSession(e.id, false).then(
            () => {
              void load();
              restore(e.id, wasOpen);
            },
            (err: unknown) => app.toast(err instanceof Error ? err.message : String(err), "error"),
          ),
      },
    });
  };

  const rename = async (e: ChatListEntry, typed: string) => {
    setRenaming(null);
    const title = renameTitle(typed, chatTitle(e));
    if (title === null) return;
    patch(e.id, { title });
    try {
      await client.renameSession(e.id, title);
    } catch (err) {
      app.toast(t(`rename.${renameErrorKind(err)}`), "error");
      void load();
    }
  };

  const exportPdf = (id: string) => router.push(`/app/learn/print/chat/${encodeURIComponent(id)}?print=1`);

  const openWindow = (id: string) => {
    windows.openIn(id);
    if (id === openRef.current) router.push("/app");
  };

  const showArchived = async () => {
    try {
      setArchived((await client.archivedSessions()) as unknown as ChatListEntry[]);
    } catch (err) {
      app.toast(err instanceof Error ? err.message : String(err), "error");
    }
  };
  const unarchive = async (e: ChatListEntry) => {
    try {
      await client.archiveSession(e.id, false);
      setArchived((a) => a?.filter((x) => x.id !== e.id) ?? a);
      void load();
      app.toast(t("toast.restored"), "success");
    } catch (err) {
      app.toast(err instanceof Error ? err.message : String(err), "error");
    }
  };

  // ---- search -------------------------------------------------------------------------------
  const query = (sidebar?.search ?? "").trim();
  const searching = [...query].length >= 2;
  useEffect(() => {
    if (!searching || !running) return;
    let live = true;
    const timer = setTimeout(() => {
      client.searchSessions(query).then(
        (answer) => live && setFound({ query, items: answer.filter((f) => f.snippet !== "" || f.title) }),
        () => {},
      );
    }, SEARCH_WAIT_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [client, query, searching, running]);

  const { setSearch } = sidebar ?? {};
  useEffect(() => {
    if (!searching || !setSearch) return;
    const key = (e: KeyboardEvent) => e.key === "Escape" && setSearch("");
    window.addEventListener("keydown", key);
    return () => window.removeEventListener("keydown", key);
  }, [searching, setSearch]);

  const shown = useMemo(() => (list ?? []).filter((e) => !hidden.has(e.id) && (!searching || matchesLocally(e, query))), [list, hidden, searching, query]);
  const inMessages = searching && running && found.query === query ? found.items.filter((f) => !shown.some((e) => e.id === f.sessionId)) : [];

  const groups = useMemo(() => {
    if (view.group === "date") return groupByDate(shown, now).map((g) => ({ key: g.group, label: t(`groups.${g.group}`), chats: g.chats }));
    const by = new Map<string, { label: string; chats: ChatListEntry[] }>();
    for (const e of shown) {
      const [key, label] = view.group === "device" ? [originName(e)?.name ?? t("filter.cloud")] : [workspaceId(e) ?? "", workspaceName(e) ?? t("groups.noWorkspace")];
      const group = by.get(key) ?? { label: label ?? key, chats: [] };
      group.chats.push(e);
      by.set(key, group);
    }
    return [...by].map(([key, g]) => ({ key, label: g.label, chats: g.chats }));
  }, [shown, view.group, t, now]);

  // Workspace groups fold; which ones are folded is kept per user.
  const [collapsed, setCollapsed] = useState<{ userId: string; ids: ReadonlySet<string> }>(() => ({ userId, ids: readCollapsed(storage(), userId) }));
  if (collapsed.userId !== userId) setCollapsed({ userId, ids: readCollapsed(storage(), userId) });
  const toggleGroup = (key: string) => {
    const ids = new Set(collapsed.ids);
    if (!ids.delete(key)) ids.add(key);
    setCollapsed({ userId, ids });
    try {
      storage()?.setItem(collapsedKey(userId), JSON.stringify([...ids]));
    } catch {
      // Folding still works for this page.
    }
  };
  const foldable = view.group === "workspace" && !searching;

  const computers = app.devices.getState().computers ?? [];
  const open = (e: MouseEvent, id: string) => {
    if ((e.metaKey || e.ctrlKey || e.altKey) && !e.shiftKey && windows.supported) {
      e.preventDefault();
      openWindow(id);
    }
  };

  return (
    <nav className={styles.list} aria-label={t("list.label")} data-chat-list="">
      <ViewMenu view={view} setView={setView} computers={computers.map((c) => ({ id: c.id, name: c.name ?? c.id }))} />
      {error && <ErrorNotice className={styles.error} text={t("list.loadFailed")} onRetry={() => void load()} />}
      {list === null && !error && <SkeletonRows count={4} />}
      {list !== null && list.length === 0 && !searching && <p className={styles.empty}>{t("list.empty")}</p>}
      {searching && shown.length === 0 && inMessages.length === 0 && (
        <div className={styles.empty} data-search-none="">
          <p>{t("search.none", { query })}</p>
          <Button size="sm" variant="quiet" onClick={() => setSearch?.("")}>
            {t("search.clear")}
          </Button>
        </div>
      )}
      {groups.map((g) => (
        <section key={g.key} className={styles.group} data-group={g.key}>
          {foldable ? (
            <h3 className={styles.groupHead}>
              <button type="button" className={styles.groupFold} aria-expanded={!collapsed.ids.has(g.key)} onClick={() => toggleGroup(g.key)} data-fold-group={g.key}>
                {g.label}
              </button>
            </h3>
          ) : (
            <h3 className={styles.groupHead}>{g.label}</h3>
          )}
          <ul hidden={foldable && collapsed.ids.has(g.key)}>
            {g.chats.map((e) => (
              <ChatRow
                key={e.id}
                entry={e}
                workspace={view.group === "workspace" ? null : e.id in workspaces.assigned ? (workspaces.assigned[e.id] ?? null) : markOfEntry(e)}
                current={e.id === openChat}
                needsYou={e.run_state === "waiting_for_approval" || (asks.get(e.id)?.length ?? 0) > 0}
                leaving={leaving.has(e.id)}
                elsewhere={windows.elsewhere(e.id)}
                windowsSupported={windows.supported}
                renaming={renaming === e.id}
                onClick={(ev) => open(ev, e.id)}
                // Only a chat that opens from its stored history is worth reading ahead.
                onRest={running && e.id !== openChat && !runsNow(e) ? () => prefetch?.rest(e.id) : undefined}
                onLeave={() => prefetch?.leave()}
                onRename={(typed) => void rename(e, typed)}
                onStartRename={() => setRenaming(e.id)}
                onCancelRename={() => setRenaming(null)}
                onPin={() => pin(e)}
                onMove={() => setMoving(e)}
                onExport={() => exportPdf(e.id)}
                onArchive={() => archive(e)}
                onDelete={() => remove(e.id)}
                onOpenWindow={() => openWindow(e.id)}
              />
            ))}
          </ul>
        </section>
      ))}
      {inMessages.length > 0 && (
        <section className={styles.group} data-group="messages">
          <h3 className={styles.groupHead}>{t("search.inMessages")}</h3>
          <ul>
            {inMessages.map((f) => (
              <li key={f.sessionId}>
                <a className={styles.row} href={`/app?s=${encodeURIComponent(f.sessionId)}`} onClick={(ev) => { ev.preventDefault(); router.push(`/app?s=${encodeURIComponent(f.sessionId)}`); }} data-found={f.sessionId}>
                  <span className={styles.title} dir="auto">{chatTitle(f)}</span>
                  <span className={styles.snippet}>
                    {snippetParts(f.snippet).map((p, i) => (p.hit ? <mark key={i}>{p.text}</mark> : <span key={i}>{p.text}</span>))}
                  </span>
                </a>
              </li>
            ))}
          </ul>
        </section>
      )}
      {!searching && list !== null && list.length >= limit && limit < LIST_MAX && view.filter === "all" && (
        <Button size="sm" variant="quiet" className={styles.more} onClick={() => setLimit((n) => Math.min(LIST_MAX, n + LIST_STEP))} data-show-older="">
          {t("list.showOlder")}
        </Button>
      )}
      <MoveDialog sessionId={moving?.id ?? null} current={moving ? workspaceId(moving) : null} onClose={() => setMoving(null)} onMoved={() => void load()} />
      {!searching && (
        <section className={styles.group} data-group="archived">
          {archived === null ? (
            <Button size="sm" variant="quiet" className={styles.more} onClick={() => void showArchived()} data-show-archived="">
              <AppIcon name="archive" />
              <span>{t("groups.archived")}</span>
            </Button>
          ) : (
            <>
              <h3 className={styles.groupHead}>{t("groups.archived")}</h3>
              <ul>
                {archived.map((e) => (
                  <li key={e.id} className={styles.archivedRow} data-archived={e.id}>
                    <span className={styles.title} dir="auto">{chatTitle(e)}</span>
                    <Button size="sm" variant="quiet" onClick={() => void unarchive(e)}>
                      {t("menu.restore")}
                    </Button>
                  </li>
                ))}
              </ul>
            </>
          )}
        </section>
      )}
    </nav>
  );
}

function ViewMenu({ view, setView, computers }: { view: ChatListView; setView: (v: ChatListView) => void; computers: { id: string; name: string }[] }) {
  const t = useTranslations("app.chats");
  const button = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  const filterName = view.filter === "all" ? t("filter.all") : view.filter === "cloud" ? t("filter.cloud") : (computers.find((c) => c.id === view.filter)?.name ?? t("filter.all"));
  return (
    <div className={styles.viewBar}>
      <button ref={button} type="button" className={styles.viewButton} aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen((o) => !o)} data-chat-view="">
        <AppIcon name="sliders" />
        <span>{filterName}</span>
        <AppIcon name="chevron-down" />
      </button>
      <PopupMenu open={open} onClose={() => setOpen(false)} anchor={button} label={t("list.view")}>
        <MenuGroup label={t("filter.show")}>
          {[{ id: "all", name: t("filter.all") }, { id: "cloud", name: t("filter.cloud") }, ...computers].map((f) => (
            <MenuItem key={f.id} radio checked={view.filter === f.id} onSelect={() => setView({ ...view, filter: f.id })}>
              {f.name}
            </MenuItem>
          ))}
        </MenuGroup>
        <MenuGroup label={t("filter.groupBy")}>
          {(["date", "device", "workspace"] as const).map((g) => (
            <MenuItem key={g} radio checked={view.group === g} onSelect={() => setView({ ...view, group: g })}>
              {t(`filter.by${g[0]!.toUpperCase()}${g.slice(1)}`)}
            </MenuItem>
          ))}
        </MenuGroup>
      </PopupMenu>
    </div>
  );
}

interface RowProps {
  /** The workspace mark shown on the row (none when the list is grouped by workspace). */
  workspace: WorkspaceMarkData | null;
  entry: ChatListEntry;
  current: boolean;
  leaving: boolean;
  elsewhere: boolean;
  windowsSupported: boolean;
  renaming: boolean;
  onClick: (e: MouseEvent) => void;
  onRest?: () => void;
  onLeave: () => void;
  onRename: (typed: string) => void;
  onStartRename: () => void;
  onCancelRename: () => void;
  onPin: () => void;
  onMove: () => void;
  onExport: () => void;
  onArchive: () => void;
  onDelete: () => void;
  onOpenWindow: () => void;
  /** Waiting approvals or helpers' questions. */
  needsYou?: boolean;
}

const rowLink = (id: string) => document.querySelector<HTMLAnchorElement>(`[data-chat-list] li[data-chat-row="${CSS.escape(id)}"] > a`);

/** The row after this one in the list, else the one before ("" for none): where the focus goes when it leaves. */
function neighbourOf(id: string): string {
  const rows = [...document.querySelectorAll<HTMLElement>("[data-chat-list] li[data-chat-row]")];
  const at = rows.findIndex((r) => r.dataset.chatRow === id);
  return (rows[at + 1] ?? rows[at - 1])?.dataset.chatRow ?? "";
}

function ChatRow(p: RowProps) {
  const t = useTranslations("app.chats");
  const router = useRouter();
  const more = useRef<HTMLButtonElement>(null);
  const link = useRef<HTMLAnchorElement>(null);
  const [menu, setMenu] = useState(false);
  // A rename ended by a key (Enter, Escape) puts the focus back on the chat's link.
  const refocus = useRef(false);
  useEffect(() => {
    if (p.renaming || !refocus.current) return;
    refocus.current = false;
    link.current?.focus();
  }, [p.renaming]);
  const title = chatTitle(p.entry);
  const href = `/app?s=${encodeURIComponent(p.entry.id)}`;
  const active = runsNow(p.entry);
  return (
    <li
      className={cx(styles.item, p.current && styles.current, p.leaving && styles.leaving)}
      data-chat-row={p.entry.id}
      data-pinned={isPinned(p.entry) || undefined}
      onPointerEnter={p.onRest}
      onPointerLeave={p.onLeave}
    >
      {p.renaming ? (
        <RenameField
          className={styles.rename}
          label={t("rename.label")}
          initial={title}
          onSave={(typed, byKey) => {
            refocus.current = byKey;
            p.onRename(typed);
          }}
          onCancel={() => {
            refocus.current = true;
            p.onCancelRename();
          }}
          marker="data-rename"
        />
      ) : (
        <a
          ref={link}
          className={styles.row}
          href={href}
          aria-current={p.current ? "page" : undefined}
          onClick={(e) => {
            p.onClick(e);
            if (e.defaultPrevented) return;
            e.preventDefault();
            router.push(href);
          }}
        >
          {active && <span className={styles.running} aria-hidden="true" />}
          {p.workspace && (
            <span title={p.workspace.name} data-row-workspace={p.workspace.id}>
              <WorkspaceMark emoji={p.workspace.emoji} color={p.workspace.color} size="sm" />
            </span>
          )}
          <span className={styles.title} dir="auto">{title}</span>
          {p.needsYou && <span className={styles.needsYou} role="img" aria-label={t("list.needsYou")} title={t("list.needsYou")} data-needs-you="" />}
          {p.elsewhere && (
            // The icon draws only its shape: the label and the mark's attribute sit on its box.
            <span className={styles.mark} role="img" aria-label={t("list.openElsewhere")} title={t("list.openElsewhere")} data-elsewhere="">
              <AppIcon name="external" size={14} />
            </span>
          )}
        </a>
      )}
      {!p.renaming && (
        <IconButton ref={more} size="sm" label={t("list.more")} aria-haspopup="menu" aria-expanded={menu} className={cx(styles.moreButton, menu && styles.moreOpen)} onClick={() => setMenu((m) => !m)} data-chat-more="">
          <AppIcon name="more" />
        </IconButton>
      )}
      <PopupMenu open={menu} onClose={() => setMenu(false)} anchor={more} placement="bottom-end" label={title}>
        <MenuGroup>
          {p.windowsSupported && (
            <MenuItem icon={<AppIcon name="external" />} onSelect={p.onOpenWindow}>
              {t("menu.openWindow")}
            </MenuItem>
          )}
          <MenuItem icon={<AppIcon name="edit" />} onSelect={p.onStartRename}>
            {t("menu.rename")}
          </MenuItem>
          <MenuItem icon={<AppIcon name="up" />} onSelect={p.onPin}>
            {isPinned(p.entry) ? t("menu.unpin") : t("menu.pin")}
          </MenuItem>
          <MenuItem icon={<AppIcon name="folder" />} onSelect={p.onMove}>
            {t("menu.move")}
          </MenuItem>
          <MenuItem icon={<AppIcon name="printer" />} onSelect={p.onExport}>
            {t("menu.export")}
          </MenuItem>
          <MenuItem icon={<AppIcon name="archive" />} onSelect={p.onArchive}>
            {t("menu.archive")}
          </MenuItem>
          <MenuItem icon={<AppIcon name="trash" />} tone="danger" onSelect={p.onDelete}>
            {t("menu.delete")}
          </MenuItem>
        </MenuGroup>
      </PopupMenu>
    </li>
  );
}

