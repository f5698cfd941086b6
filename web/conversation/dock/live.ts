// The live browser of the open chat: the tabs of the agent's browser read once and then followed
// over the service's stream while they matter, the pictures of the watched tabs, and what the user
// does with a tab (dismiss it, or say "Done" on a page the agent handed over).

import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from "react";
import type { BrowserFrame, BrowserState } from "../../core/schemas/liveViews";
import {
  BROWSER_POLL_MS,
  closeMissingTabs,
  handoffKey,
  newHandoffTabs,
  orderedBrowserTabs,
  pickFocusTab,
  showBrowserPanel,
  watchedTabs,
  type BrowserLayout,
  type BrowserPanelMode,
} from "../helpers/live-browser";

type ViewTab = BrowserState["tabs"][number];
export type LiveTab = Omit<ViewTab, "lastActivityAt"> & { lastActivityAt: number | null; closed?: boolean };

const at = (v: unknown): number | null => (typeof v === "number" ? v : typeof v === "string" && !Number.isNaN(Date.parse(v)) ? Date.parse(v) : null);
const liveTab = (t: ViewTab): LiveTab => ({ ...t, lastActivityAt: at(t.lastActivityAt) });

/** The platform client's methods the live browser uses. */
export interface LiveBrowserClient {
  browserView(): Promise<BrowserState>;
  followBrowser(options: {
    tabs?: string[] | null;
    signal?: AbortSignal | null;
    onView?: (view: BrowserState) => void;
    onFrame?: (frame: BrowserFrame) => void;
  }): Promise<void>;
  releaseBrowserTab(tabId: string): Promise<unknown>;
  closeBrowserTab(tabId: string): Promise<unknown>;
}

export interface LiveBrowserOptions {
  client: LiveBrowserClient;
  sessionId: string | null;
  streaming: boolean;
  /** The side panel is open (its browser section can be seen). */
  panelOpen: boolean;
  /** The text "Done" sends. */
  doneText: string;
  send: ((sessionId: string, text: string) => Promise<unknown>) | null;
  /** A page was handed over: the panel comes forward and asks for attention. */
  onHandoff?: () => void;
  /** The browser is being started for this chat. */
  starting?: boolean;
  /** How the browser section shows its tabs (the focused one by default). */
  layout?: BrowserLayout;
}

export interface LiveBrowser {
  tabs: LiveTab[];
  focus: LiveTab | null;
  pictures: Readonly<Record<string, string>>;
  mode: BrowserPanelMode;
  setMode: (mode: BrowserPanelMode) => void;
  showing: boolean;
  choose: (tabId: string | null) => void;
  dismiss: (tab: LiveTab) => void;
  done: (tab: LiveTab) => Promise<void>;
  /** "Done" was said during a turn; the message goes when it ends. */
  doneWaiting: boolean;
}

const subscribeVisibility = (fn: () => void) => {
  document.addEventListener("visibilitychange", fn);
  return () => document.removeEventListener("visibilitychange", fn);
};
const pageVisible = () => typeof document === "undefined" || document.visibilityState !== "hidden";

export function useLiveBrowser({ client, sessionId, streaming, panelOpen, doneText, send, onHandoff, starting = false, layout = "single" }: LiveBrowserOptions): LiveBrowser {
  const [tabs, setTabs] = useState<LiveTab[]>([]);
  const [pictures, setPictures] = useState<Record<string, string>>({});
  const [mode, setMode] = useState<BrowserPanelMode>("auto");
  const [chosen, setChosen] = useState<string | null>(null);
  const [dismissed, setDismissed] = useState<ReadonlySet<string>>(new Set());
  const [lingering, setLingering] = useState(false);
  const [doneWaiting, setDoneWaiting] = useState(false);
  const [doneSends, setDoneSends] = useState(0);
  const [seenHandoffs, setSeenHandoffs] = useState<ReadonlySet<string>>(new Set());
  const [handoffCount, setHandoffCount] = useState(0);
  const [chat, setChat] = useState(sessionId);
  const [openBefore, setOpenBefore] = useState(0);
  const view = useRef<BrowserState | null>(null);
  const visible = useSyncExternalStore(subscribeVisibility, pageVisible, () => true);

  // Each chat starts in "auto".
  if (chat !== sessionId) {
    setChat(sessionId);
    setMode("auto");
    setChosen(null);
  }

  const takeView = useCallback((next: BrowserState) => {
    const old = view.current;
    if (old && old.epoch === next.epoch && next.seq < old.seq) return;
    view.current = next;
    setTabs((before) => closeMissingTabs(before, next.tabs.map(liveTab)));
  }, []);

  // Each open chat reads the view once.
  useEffect(() => {
    if (sessionId === null) return;
    let live = true;
    client.browserView().then(
      (v) => live && takeView(v),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [client, sessionId, takeView]);

  const ordered = orderedBrowserTabs(tabs, dismissed);
  const openTabs = ordered.filter((t) => !t.closed);
  const focus = pickFocusTab(ordered, chosen);

  // Shown for a moment after the last tab went away; then an "open" mode goes back to "auto".
  if (openBefore !== openTabs.length) {
    setOpenBefore(openTabs.length);
    setLingering(openTabs.length === 0 && openBefore > 0);
  }
  useEffect(() => {
    if (!lingering) return;
    const timer = setTimeout(() => {
      setLingering(false);
      setMode((m) => (m === "open" ? "auto" : m));
    }, BROWSER_POLL_MS);
    return () => clearTimeout(timer);
  }, [lingering]);

  const showing = showBrowserPanel(mode, openTabs.length, starting) || (mode !== "closed" && lingering);

  // A new hand-over reopens a closed panel and asks for attention.
  const handoffs = newHandoffTabs(tabs, seenHandoffs);
  if (handoffs.length) {
    setSeenHandoffs(new Set([...seenHandoffs, ...handoffs.map(handoffKey)]));
    setMode("auto");
    setChosen(null);
    setHandoffCount((n) => n + 1);
  }
  const handoffSeen = useRef(0);
  useEffect(() => {
    if (handoffCount === handoffSeen.current) return;
    handoffSeen.current = handoffCount;
    onHandoff?.();
  }, [handoffCount]); // eslint-disable-line react-hooks/exhaustive-deps

  // Follow the stream while the page is visible and the agent works or tabs exist.
  const watched = watchedTabs(openTabs, focus && !focus.closed ? focus : null, layout, showing && panelOpen).map((t) => t.id);
  const watchKey = watched.join(",");
  const following = sessionId !== null && visible && (streaming || openTabs.length > 0);
  useEffect(() => {
    if (!following) return;
    const abort = new AbortController();
    void client
      .followBrowser({
        tabs: watchKey ? watchKey.split(",") : null,
        signal: abort.signal,
        onView: takeView,
        onFrame: (frame) => setPictures((p) => ({ ...p, [frame.tab]: `data:image/jpeg;base64,${frame.data}` })),
      })
      .catch(() => {});
    return () => abort.abort();
  }, [client, following, watchKey, takeView]);

  // "Done" during a turn waits for it to end.
  if (doneWaiting && !streaming) {
    setDoneWaiting(false);
    setDoneSends((n) => n + 1);
  }
  const doneSent = useRef(0);
  useEffect(() => {
    if (doneSends === doneSent.current) return;
    doneSent.current = doneSends;
    if (sessionId && send) void send(sessionId, doneText).catch(() => {});
  }, [doneSends, sessionId, send, doneText]);

  return {
    tabs: ordered,
    focus,
    pictures,
    mode,
    setMode,
    showing,
    choose: setChosen,
    doneWaiting,
    dismiss: (tab) => {
      setDismissed((d) => new Set([...d, tab.id]));
      if (!tab.closed && !tab.busy) void client.closeBrowserTab(tab.id).catch(() => {});
    },
    done: async (tab) => {
      await client.releaseBrowserTab(tab.id);
      if (streaming) setDoneWaiting(true);
      else setDoneSends((n) => n + 1);
    },
  };
}
