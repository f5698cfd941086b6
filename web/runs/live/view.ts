// The live screens of a chat: the view read with back-off until it answers (or says there are no
// live screens), then the frames of the watched devices over the service's stream.

import { useCallback, useEffect, useState, useSyncExternalStore } from "react";
import type { AmbrelClient } from "../../core/client";
import { newerBrowserState, newerFrame, newerScreenFrame, newerScreensState, type BrowserFrame, type BrowserState, type ScreenFrame, type ScreensState } from "../../core/schemas/liveViews";
import { WATCH_MAX, readBackoffMs, unsupportedStatus } from "./steer";

export type ViewStatus = "loading" | "retrying" | "ready" | "unsupported";
export type StreamPhase = "idle" | "connecting" | "connected" | "reconnecting";

/** The frames of one chat by device, with the time each arrived. */
export class FrameStore {
  private frames = new Map<string, { frame: ScreenFrame; at: number }>();
  private readonly subs = new Set<() => void>();
  private version = 0;
  constructor(private readonly now: () => number = Date.now) {}

  put(frame: ScreenFrame): void {
    const old = this.frames.get(frame.deviceId)?.frame;
    if (newerScreenFrame(old, frame) !== frame) return;
    this.frames = new Map(this.frames).set(frame.deviceId, { frame, at: this.now() });
    this.version++;
    this.subs.forEach((fn) => fn());
  }
  get(deviceId: string) {
    return this.frames.get(deviceId) ?? null;
  }
  snapshot = () => this.version;
  subscribe = (fn: () => void) => {
    this.subs.add(fn);
    return () => void this.subs.delete(fn);
  };
}

const subscribeVisibility = (fn: () => void) => {
  document.addEventListener("visibilitychange", fn);
  return () => document.removeEventListener("visibilitychange", fn);
};
const pageVisible = () => document.visibilityState !== "hidden";

export interface BrowserViewOptions {
  watch: readonly string[];
  enabled: boolean;
  runActive: boolean;
  pinned: boolean;
  /**
   * A run of the chat goes on: the stream stays open for the view even when no screen is watched,
   * so a device that starts working for the chat is seen at once.
   */
  following?: boolean;
}

export function useBrowserView(client: AmbrelClient, session: string | null, o: BrowserViewOptions) {
  const [view, setView] = useState<ScreensState | null>(null);
  const [status, setStatus] = useState<ViewStatus>("loading");
  const [phase, setPhase] = useState<{ key: string; phase: StreamPhase } | null>(null);
  const [store, setStore] = useState(() => new FrameStore());
  const [chat, setChat] = useState(session);
  const visible = useSyncExternalStore(subscribeVisibility, pageVisible, () => true);
  if (chat !== session) {
    setChat(session);
    setView(null);
    setStatus("loading");
    setStore(new FrameStore());
  }
  const merge = useCallback((next: ScreensState) => setView((old) => newerScreensState(old, next)), []);
  // Bumped when the stream comes back after a drop: what changed meanwhile is read again.
  const [rereads, setRereads] = useState(0);

  useEffect(() => {
    if (!o.enabled || session === null) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let live = true;
    let failures = 0;
    const read = () => {
      client.screens.view(session).then(
        (v) => {
          if (!live) return;
          merge(v);
          setStatus("ready");
        },
        (e: unknown) => {
          if (!live) return;
          if (unsupportedStatus((e as { status?: number }).status)) return setStatus("unsupported");
          failures++;
          // A failed read again after a drop keeps the screens shown; it only tries again.
          setStatus((st) => (st === "ready" ? st : "retrying"));
          timer = setTimeout(read, readBackoffMs(failures));
        },
      );
    };
    read();
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [client, session, o.enabled, merge, rereads]);

  const watchKey = o.watch.slice(0, WATCH_MAX).join(",");
  const streaming = o.enabled && visible && status === "ready" && session !== null && (((o.runActive || o.pinned) && watchKey !== "") || o.following === true);
  useEffect(() => {
    if (!streaming) return;
    const abort = new AbortController();
    let first = true;
    let dropped = false;
    const key = `${session}|${watchKey}`;
    const setStream = (p: StreamPhase) => setPhase({ key, phase: p });
    void client.screens
      .stream({
        session,
        devices: watchKey ? watchKey.split(",") : [],
        signal: abort.signal,
        onState: (s) => {
          setStream(s);
          if (s === "reconnecting") first = dropped = true;
          else if (s === "connected" && dropped) {
            dropped = false;
            setRereads((n) => n + 1);
          }
        },
        onView: (v) => {
          // The first view of each connection stands on its own; later ones merge into it.
          if (first) setView(v);
          else merge(v);
          first = false;
          setStream("connected");
        },
        onFrame: (f) => {
          store.put(f);
          setStream("connected");
        },
      })
      .catch(() => {});
    return () => abort.abort();
  }, [client, session, streaming, watchKey, store, merge]);

  const stream: StreamPhase = !streaming ? "idle" : phase?.key === `${session}|${watchKey}` ? phase.phase : "connecting";
  return { view, store, available: status === "ready", status, stream };
}

export type AgentTab = BrowserState["tabs"][number] & { closed?: boolean };

/** The tabs a view lists, with the ones it no longer lists kept as closed (the user may be watching one). */
export function mergeTabs(old: readonly AgentTab[], view: BrowserState): AgentTab[] {
  const ids = new Set(view.tabs.map((t) => t.id));
  return [...view.tabs, ...old.filter((t) => !ids.has(t.id)).map((t) => ({ ...t, closed: true, busy: false, loading: false }))];
}

/** The agent's own browser tabs and their latest pictures, followed while the pane shows. */
export function useAgentTabs(client: AmbrelClient, enabled: boolean) {
  const [tabs, setTabs] = useState<AgentTab[]>([]);
  const [pointer, setPointer] = useState<BrowserState["pointer"]>(null);
  const [frames, setFrames] = useState<Readonly<Record<string, BrowserFrame>>>({});
  const [phase, setPhase] = useState<StreamPhase>("idle");
  const visible = useSyncExternalStore(subscribeVisibility, pageVisible, () => true);
  const on = enabled && visible;
  useEffect(() => {
    if (!on) return;
    const abort = new AbortController();
    let state: BrowserState | null = null;
    const take = (v: BrowserState) => {
      const next = newerBrowserState(state, v);
      if (next === state) return;
      state = next;
      setTabs((old) => mergeTabs(old, next));
      setPointer(next.pointer);
    };
    client.browserView().then(take, () => {});
    void client
      .followBrowser({
        signal: abort.signal,
        onState: (s) => setPhase(s),
        onView: take,
        onFrame: (f) => setFrames((old) => (newerFrame(old[f.tab], f) === f ? { ...old, [f.tab]: f } : old)),
      })
      .catch(() => {});
    return () => {
      abort.abort();
      setPhase("idle");
    };
  }, [client, on]);
  return { tabs: on ? tabs : [], frames, pointer, stream: phase };
}
