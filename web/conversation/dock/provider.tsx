// The side panel's store as the chat sees it (`useDock`) and its layout values (`useWorkspace`):
// the panel record kept per user in local storage, the feed the chat page reports, the opening
// rules and the keyboard toggle.

import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import type { ChatMessage, ToolCall } from "../chat-model/types";
import { isBrowserTool } from "../tools";
import * as dock from "./state";
import type { DockState, Panel, PanelKind, ShowOptions } from "./state";
import { columnFits } from "./sections/logic";

/** What the chat page reports for the panel's views. */
export interface DockFeed {
  sessionId: string | null;
  messages: readonly ChatMessage[];
  streaming: boolean;
  /** The chat's runs in the order they started: the turns the panel numbers answers by. */
  runs?: readonly string[];
}

export type DockSend = (sessionId: string, text: string) => Promise<unknown>;

export interface DockValue {
  panels: readonly Panel[];
  activeId: string | null;
  open: boolean;
  setOpen: (on: boolean) => void;
  toggle: () => void;
  show: (kind: PanelKind, options?: Omit<ShowOptions, "sessionId">) => void;
  focusCall: (callId: string) => void;
  focusedCallId: string | null;
  pinTool: (call: ToolCall) => void;
  setPinned: (id: string, on: boolean) => void;
  close: (id: string) => void;
  activate: (id: string) => void;
  follow: boolean;
  setFollow: (on: boolean) => void;
  feed: DockFeed;
  setFeed: (feed: DockFeed) => void;
}

export interface WorkspaceLayout {
  width: number;
  setWidth: (px: number) => void;
  userId: string;
  updatePanel: (id: string, patch: Partial<Panel>) => void;
  /** Grows each time a call is focused, so views can scroll to it again. */
  focusTick: number;
  /** How the panel's actions send a chat message ("Done with the page."); the chat page may set its own. */
  send: DockSend | null;
  setSend: (send: DockSend | null) => void;
  /** The width the page and the panel share (null until measured). */
  room: number | null;
  setRoom: (px: number) => void;
}

const DockContext = createContext<DockValue | null>(null);
const LayoutContext = createContext<WorkspaceLayout | null>(null);

export const EMPTY_FEED: DockFeed = { sessionId: null, messages: [], streaming: false };

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

const windowWidth = () => (typeof window === "undefined" ? 0 : window.innerWidth);

/**
 * The browser calls of the answer being streamed (or that has just ended), whatever their status:
 * a step that started and finished between two looks at the feed counts as much as a running one.
 */
function streamedBrowserCalls(feed: DockFeed, wasStreaming: boolean): string[] {
  if (!feed.streaming && !wasStreaming) return [];
  const last = feed.messages[feed.messages.length - 1];
  if (!last || last.role !== "assistant") return [];
  return last.tools.filter((c) => isBrowserTool(c.name)).map((c) => c.id);
}

export function WorkspaceProvider({ userId, send: initialSend = null, children }: { userId: string; send?: DockSend | null; children?: ReactNode }) {
  const key = dock.dockKey(userId);
  // The stored record's own "open": the chat's first change reopens a panel remembered open with
  // this chat's browser section, which alone does not open it at start.
  const [stored] = useState(() => dock.readDock(storage()?.getItem(key) ?? null));
  const [state, setState] = useState<DockState>(() => ({ ...stored, open: dock.openAtStart(stored, windowWidth()), focusedCallId: null }));
  // Null until the chat page reports its chat: the first-change rule waits for it, or it would
  // run for "no chat" at start and drop the browser section of the chat being opened.
  const [reported, setFeedState] = useState<DockFeed | null>(null);
  const feed = reported ?? EMPTY_FEED;
  const [focusTick, setFocusTick] = useState(0);
  // Where no column fits beside a readable chat, the panel does not open by itself (it yields).
  const [room, setRoom] = useState<number | null>(null);
  const [send, setSend] = useState<DockSend | null>(() => initialSend);
  const apply = useCallback((fn: (s: DockState) => DockState) => setState(fn), []);

  // Written a moment after the last change.
  useEffect(() => {
    const timer = setTimeout(() => {
      try {
        storage()?.setItem(key, dock.writeDock(state));
      } catch {
        // A full storage only costs the panel's memory.
      }
    }, dock.SAVE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [key, state]);

  // The open chat changed: the first time, and later ones.
  const [chat, setChat] = useState<{ first: boolean; id: string | null }>({ first: true, id: null });
  if (reported !== null && (chat.first || chat.id !== feed.sessionId)) {
    const wide = windowWidth() >= dock.WIDE_DOCK_PX && columnFits(room);
    setChat({ first: false, id: feed.sessionId });
    const first = chat.first;
    setState((s) => dock.chatChanged(first ? { ...s, open: s.open || stored.open } : s, feed.sessionId, chat.id, first, wide));
  }

  // A browser step new in the streamed answer brings the browser panel forward, once per step.
  const [knownCalls, setKnownCalls] = useState<ReadonlySet<string>>(new Set());
  // The feed before this one (of the same chat) was streaming: an answer that ended between two
  // looks still counts.
  const [lastFeed, setLastFeed] = useState<{ sessionId: string | null; streaming: boolean }>({ sessionId: null, streaming: false });
  if (lastFeed.sessionId !== feed.sessionId || lastFeed.streaming !== feed.streaming) setLastFeed({ sessionId: feed.sessionId, streaming: feed.streaming });
  const wasStreaming = lastFeed.sessionId === feed.sessionId && lastFeed.streaming;
  const started = streamedBrowserCalls(feed, wasStreaming).filter((id) => !knownCalls.has(id));
  if (started.length) {
    const wide = windowWidth() >= dock.WIDE_DOCK_PX && columnFits(room);
    setKnownCalls(new Set([...knownCalls, ...started]));
    setState((s) => dock.browserToolStarted(s, feed.sessionId, wide));
  }

  // Cmd or Ctrl+"." toggles the panel.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!dock.isDockToggle(e)) return;
      e.preventDefault();
      apply(dock.toggle);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [apply]);

  const sessionId = feed.sessionId;
  const value = useMemo<DockValue>(
    () => ({
      panels: state.panels,
      activeId: state.activeId,
      open: state.open,
      setOpen: (on) => apply((s) => dock.setOpen(s, on)),
      toggle: () => apply(dock.toggle),
      show: (kind, options = {}) => apply((s) => dock.show(s, kind, { ...options, sessionId })),
      focusCall: (callId) => {
        const call = feed.messages.flatMap((m) => m.tools).find((c) => c.id === callId);
        apply((s) => dock.focusCall(s, { id: callId, name: call?.name ?? "" }, sessionId));
        setFocusTick((n) => n + 1);
      },
      focusedCallId: state.focusedCallId,
      pinTool: (call) => apply((s) => dock.pinTool(s, call, sessionId)),
      setPinned: (id, on) => apply((s) => dock.setPinned(s, id, on)),
      close: (id) => apply((s) => dock.close(s, id)),
      activate: (id) => apply((s) => dock.activate(s, id)),
      follow: state.follow,
      setFollow: (on) => apply((s) => ({ ...s, follow: on })),
      feed,
      // An unchanged feed keeps its identity, so views that depend on it do not redo their work.
      setFeed: (next) =>
        setFeedState((old) => (old !== null && old.sessionId === next.sessionId && old.messages === next.messages && old.streaming === next.streaming && old.runs === next.runs ? old : next)),
    }),
    [state, feed, sessionId, apply],
  );
  const layout = useMemo<WorkspaceLayout>(
    () => ({
      width: state.width,
      setWidth: (px) => apply((s) => ({ ...s, width: dock.clampWidth(px) })),
      userId,
      updatePanel: (id, patch) => apply((s) => ({ ...s, panels: s.panels.map((p) => (p.id === id ? { ...p, ...patch, id: p.id } : p)) })),
      focusTick,
      send,
      setSend: (fn) => setSend(() => fn),
      room,
      setRoom,
    }),
    [state.width, userId, focusTick, send, apply, room],
  );
  return (
    <LayoutContext.Provider value={layout}>
      <DockContext.Provider value={value}>{children}</DockContext.Provider>
    </LayoutContext.Provider>
  );
}

export function useDock(): DockValue {
  const value = useContext(DockContext);
  if (!value) throw new Error("useDock outside the side panel's provider");
  return value;
}

export function useWorkspace(): WorkspaceLayout {
  const value = useContext(LayoutContext);
  if (!value) throw new Error("useWorkspace outside the side panel's provider");
  return value;
}

export const useDockOptional = (): DockValue | null => useContext(DockContext);
export const useWorkspaceOptional = (): WorkspaceLayout | null => useContext(LayoutContext);
