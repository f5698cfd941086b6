// The live screens of a chat: the view read with back-off until it answers (or says there are no
// live screens), then the frames of the watched devices over the service's stream.

import { useCallback, useEffect, useState, useSyncExternalStore } from "react";
import type { AmbrelClient } from "../../core/client";
import { newerScreenFrame, newerScreensState, type ScreenFrame, type ScreensState } from "../../core/schemas/liveViews";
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
          setStatus("retrying");
          timer = setTimeout(read, readBackoffMs(failures));
        },
      );
    };
    read();
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [client, session, o.enabled, merge]);

  const watchKey = o.watch.slice(0, WATCH_MAX).join(",");
  const streaming = o.enabled && visible && status === "ready" && session !== null && (o.runActive || o.pinned) && watchKey !== "";
  useEffect(() => {
    if (!streaming) return;
    const abort = new AbortController();
    let first = true;
    const key = `${session}|${watchKey}`;
    const setStream = (p: StreamPhase) => setPhase({ key, phase: p });
    void client.screens
      .stream({
        session,
        devices: watchKey.split(","),
        signal: abort.signal,
        onState: (s) => {
          setStream(s);
          if (s === "reconnecting") first = true;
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
