// The chat's live screens: a tile per device and per tab of the agent's browser with its latest
// picture and the agent's pointer, freshness under it, and take-over so the user can click, scroll
// and type into it. One screen at a time (the pager), one in focus, or one over the whole window.

import { useCallback, useEffect, useRef, useState, useSyncExternalStore, type CSSProperties, type ReactNode } from "react";
import type { AmbrelClient } from "../../core/client";
import type { BrowserFrame, BrowserState, ScreenFrame } from "../../core/schemas/liveViews";
import { useTranslations } from "../../core/i18n";
import { Button, IconButton, TextInput, cx } from "../../kit";
import { OPEN_DEVICE_PICKER } from "../../conversation";
import {
  activeScreens,
  browserTabPhase,
  chatScreensLive,
  deviceFocusKey,
  focusedDevices,
  frameSrc,
  navigableAddress,
  pickScreen,
  smoothPointer,
  streamFreshness,
  tabFocusKey,
  tabPointerShown,
  type ScreenDevice,
} from "./steer";
import { pointerPlans, type PointerPlan } from "./pointer";
import { SteerContext, useSteering, useTakeover, type SteerTarget } from "./takeover";
import { useAgentTabs, useBrowserView, type AgentTab, type FrameStore, type StreamPhase } from "./view";
import { FRESH_ASK_MS, latestWatchAsk, subscribeWatch, type WatchAsk } from "./watch";
import styles from "./LivePane.module.css";

const TICK_MS = 1_000;
const SLOW_MS = 6_000;

const reducedMotion = () => typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
const isBrowserDevice = (d: ScreenDevice) => d.kind === "browser" || d.browser !== undefined;
const time = (v: unknown) => (typeof v === "number" ? v : typeof v === "string" ? Date.parse(v) || 0 : 0);

/** One of the agent's pointers, eased toward where it should be. */
function AgentPointer({ plan }: { plan: PointerPlan }) {
  const [shown, setShown] = useState({ x: plan.x, y: plan.y });
  const { x: tx, y: ty } = plan;
  useEffect(() => {
    const goal = { x: tx, y: ty };
    let raf = 0;
    let last = performance.now();
    const step = (now: number) => {
      let done = false;
      setShown((p) => {
        const next = reducedMotion() ? goal : smoothPointer(p, goal, now - last);
        done = next === goal;
        return next;
      });
      last = now;
      if (!done) raf = requestAnimationFrame(step);
    };
    raf = requestAnimationFrame(step);
    return () => cancelAnimationFrame(raf);
  }, [tx, ty]);
  return (
    <span className={cx(styles.pointer, shown.x > 0.6 && styles.flip)} style={{ left: `${shown.x * 100}%`, top: `${shown.y * 100}%` /* physical: a point on the screen */ }} data-agent-pointer={plan.mark ?? "rest"}>
      <svg viewBox="0 0 16 16" aria-hidden="true">
        <path d="M2 1l11 7-5 1-2 5z" />
      </svg>
      {plan.mark && plan.mark !== "hover" && <span className={cx(styles.mark, styles[plan.mark])} aria-hidden="true" />}
      {plan.label && <span className={styles.pointerLabel}>{plan.label}</span>}
    </span>
  );
}

/** Back, forward, reload, the address and typing into the page of a browser the user holds. */
function BrowserBar({ url, send }: { url: string; send: (input: Record<string, unknown>) => void }) {
  const t = useTranslations("app.screens");
  const [address, setAddress] = useState<string | null>(null);
  const [typed, setTyped] = useState("");
  const [bad, setBad] = useState(false);
  const go = () => {
    const next = navigableAddress(address ?? url);
    setBad(next === null);
    if (!next) return;
    send({ type: "navigate", url: next });
    setAddress(null);
  };
  return (
    <div className={styles.browser}>
      <div className={styles.bar}>
        <IconButton size="sm" label={t("back")} onClick={() => send({ type: "navigate", action: "back" })}>‹</IconButton>
        <IconButton size="sm" label={t("forward")} onClick={() => send({ type: "navigate", action: "forward" })}>›</IconButton>
        <IconButton size="sm" label={t("reload")} onClick={() => send({ type: "navigate", action: "reload" })}>↻</IconButton>
        <form
          className={styles.address}
          onSubmit={(e) => {
            e.preventDefault();
            go();
          }}
        >
          {/* What the user types stays while they edit; otherwise the page's own address shows. */}
          <TextInput className={styles.field} aria-label={t("address")} value={address ?? url} onChange={(e) => setAddress(e.target.value)} onBlur={() => address === url && setAddress(null)} />
          <Button size="sm" type="submit">{t("go")}</Button>
        </form>
      </div>
      {bad && <p className={styles.note} role="alert">{t("badAddress")}</p>}
      <form
        className={styles.bar}
        onSubmit={(e) => {
          e.preventDefault();
          if (!typed) return;
          send({ type: "text", text: [...typed].slice(0, 2_000).join("") });
          setTyped("");
        }}
      >
        <TextInput className={styles.field} aria-label={t("typeText")} placeholder={t("typeInto")} value={typed} onChange={(e) => setTyped(e.target.value)} />
        <Button size="sm" type="submit" disabled={!typed}>{t("type")}</Button>
        <Button size="sm" onClick={() => send({ type: "key", key: "Enter" })}>{t("return")}</Button>
      </form>
    </div>
  );
}

interface FrameProps {
  title: string;
  keyName: string;
  taken: boolean;
  full: boolean;
  onTake: (on: boolean) => void;
  onFull: (on: boolean) => void;
  target: SteerTarget;
  picture: string | null;
  /** The picture's width over its height. */
  ratio: number;
  pointers: readonly PointerPlan[];
  placeholder: ReactNode;
  /** The browser bar's page address, for a browser. */
  url: string | null;
  /** The button that brings the page or app to the front, when the user holds it. */
  activate: string | null;
  status: ReactNode;
  attrs: Record<string, string>;
}

/** What every tile has: the caption, the surface the user steers, the bar of a browser, its status. */
function TileFrame(p: FrameProps) {
  const t = useTranslations("app.screens");
  const img = useRef<HTMLImageElement | null>(null);
  const { failed, send, handlers, surfaceRef } = useTakeover(p.target, p.taken, img);
  return (
    <figure className={cx(styles.tile, p.full && styles.full)} data-taken={p.taken ? "true" : "false"} data-full={p.full ? "true" : "false"} {...p.attrs}>
      <figcaption className={styles.caption}>
        <span className={styles.name}>{p.title}</span>
        <span className={styles.actions}>
          {p.taken && p.activate && (
            <Button size="sm" variant="quiet" onClick={() => send({ type: "activate" })}>
              {p.activate}
            </Button>
          )}
          <IconButton size="sm" label={p.full ? t("exitFullScreen") : t("fullScreen")} onClick={() => p.onFull(!p.full)}>
            {p.full ? "⤡" : "⤢"}
          </IconButton>
          <Button size="sm" variant={p.taken ? "primary" : "plain"} onClick={() => p.onTake(!p.taken)}>
            {p.taken ? t("handBack") : t("takeOver")}
          </Button>
        </span>
      </figcaption>
      {p.taken && p.url !== null && <BrowserBar key={p.keyName} url={p.url} send={send} />}
      <div
        className={cx(styles.surface, p.taken && styles.steering)}
        ref={surfaceRef}
        tabIndex={p.taken ? 0 : -1}
        aria-label={t("screenOf", { name: p.title })}
        data-surface=""
        {...handlers}
      >
        {p.picture ? (
          // The pointers sit on a box shaped like the picture, so they land where the picture shows.
          <div className={styles.stage} style={{ "--ratio": p.ratio } as CSSProperties}>
            <img ref={img} className={styles.picture} src={p.picture} alt="" draggable={false} />
            {p.pointers.map((plan, i) => (
              <AgentPointer key={i} plan={plan} />
            ))}
          </div>
        ) : (
          <div className={styles.placeholder}>{p.placeholder}</div>
        )}
      </div>
      <p className={styles.status} aria-live="polite">
        {p.status}
      </p>
      {failed && <p className={styles.note} role="alert">{t("failed")}</p>}
    </figure>
  );
}

interface TileProps {
  client: AmbrelClient;
  device: ScreenDevice;
  store: FrameStore;
  stream: StreamPhase;
  now: number;
  taken: boolean;
  full: boolean;
  onTake: (on: boolean) => void;
  onFull: (on: boolean) => void;
}

function Tile({ client, device, store, stream, now, taken, full, onTake, onFull }: TileProps) {
  const t = useTranslations("app.screens");
  useSyncExternalStore(store.subscribe, store.snapshot);
  const entry = store.get(device.deviceId);
  const [since] = useState(now);
  const id = device.deviceId;
  const send = useCallback((input: Record<string, unknown>) => client.screens.input(id, input), [client, id]);
  const [target] = useState<SteerTarget>(() => ({ send }));
  const fresh = streamFreshness({ streamState: stream, frameAt: entry?.at ?? null, now, done: device.activity?.state !== "running" && device.activity !== null });
  const ageS = entry ? Math.max(0, Math.round((now - entry.at) / 1000)) : 0;
  const isBrowser = isBrowserDevice(device);
  const frame: ScreenFrame | null = entry?.frame ?? null;

  const problem = !device.online
    ? t("offline", { name: device.name })
    : device.error === "screen_view_off"
      ? t("viewOff", { name: device.name })
      : device.error === "screen_recording_denied"
        ? t("recordingOff")
        : !device.canView || device.error === "unsupported"
          ? t("unsupported", { name: device.name })
          : device.error === "capture_failed" && !entry
            ? `${t("cantSee", { name: device.name })} ${t("retryingShort")}`
            : null;
  const paused = device.paused === "background" || frame?.paused === true;
  const browserName = device.browser?.kind?.toLowerCase() === "safari" ? "Safari" : t("theBrowser");
  const status =
    fresh === "reconnecting"
      ? t("reconnecting")
      : paused
        ? t("background", { browser: browserName })
        : fresh === "stale" && entry
          ? ageS < 90
            ? t("lastSeen", { n: ageS })
            : t("lastSeenLong", { when: new Date(entry.at).toLocaleTimeString() })
          : taken
            ? t("steering", { name: device.name })
            : null;
  const app = device.computer?.app ?? device.activity?.app ?? null;

  return (
    <TileFrame
      title={device.name}
      keyName={id}
      taken={taken}
      full={full}
      onTake={onTake}
      onFull={onFull}
      target={target}
      picture={frame ? frameSrc(frame.data) : null}
      ratio={frame ? frame.w / frame.h : 16 / 10}
      pointers={frame ? pointerPlans(frame, device.activity, now, t("stillWorking")) : []}
      placeholder={
        <>
          {problem ?? t("connecting", { name: device.name })}
          {!problem && now - since > SLOW_MS && <small>{t("slow")}</small>}
        </>
      }
      url={isBrowser ? (device.browser?.url ?? "") : null}
      activate={isBrowser ? t("openPage") : app ? t("showApp", { app }) : null}
      status={status}
      attrs={{ "data-device": id, "data-fresh": fresh }}
    />
  );
}

interface TabTileProps {
  client: AmbrelClient;
  tab: AgentTab;
  frame: BrowserFrame | null;
  pointer: BrowserState["pointer"];
  stream: StreamPhase;
  now: number;
  taken: boolean;
  full: boolean;
  onTake: (on: boolean) => void;
  onFull: (on: boolean) => void;
}

const PHASE_TEXT = { waiting: "tabWaiting", working: "tabWorking", idle: "tabIdle", finished: "tabFinished", closed: "tabClosed" } as const;

/** A tab of the agent's own browser: clicks in the page's pixels, its phase under it. */
function TabTile({ client, tab, frame, pointer, stream, now, taken, full, onTake, onFull }: TabTileProps) {
  const t = useTranslations("app.screens");
  const streaming = stream === "connected";
  const phase = browserTabPhase(tab, streaming);
  const id = tab.id;
  const w = frame?.w ?? 1;
  const h = frame?.h ?? 1;
  const target = useMemoTarget(client, id, w, h);
  const showPointer =
    pointer !== null &&
    tabPointerShown({ source: pointer.source, onTab: pointer.tab === id, closed: !!tab.closed, handedOff: !!tab.handoff, streaming, ageMs: now - time(pointer.at) });
  const pointers: PointerPlan[] = showPointer ? [{ x: pointer.x / pointer.w, y: pointer.y / pointer.h, label: "", mark: pointer.kind === "down" ? "click" : null }] : [];
  return (
    <TileFrame
      title={tab.title || tab.url || t("tabs")}
      keyName={id}
      taken={taken}
      full={full}
      onTake={onTake}
      onFull={onFull}
      target={target}
      picture={frame ? frameSrc(frame.data) : null}
      ratio={w / h}
      pointers={pointers}
      placeholder={t("connecting", { name: tab.title || t("tabs") })}
      url={tab.url}
      activate={t("openPage")}
      status={<span data-phase={phase}>{tab.handoff?.message ? `${t(PHASE_TEXT[phase])}: ${tab.handoff.message}` : t(PHASE_TEXT[phase])}</span>}
      attrs={{ "data-tab": id, "data-phase": phase }}
    />
  );
}

function useMemoTarget(client: AmbrelClient, tab: string, w: number, h: number): SteerTarget {
  const send = useCallback((input: Record<string, unknown>) => client.browserInput({ ...input, tab } as Parameters<AmbrelClient["browserInput"]>[0]), [client, tab]);
  const [target, setTarget] = useState<SteerTarget>({ send, viewport: { w, h } });
  if (target.send !== send || target.viewport?.w !== w || target.viewport.h !== h) setTarget({ send, viewport: { w, h } });
  return target;
}

export interface LivePaneProps {
  client: AmbrelClient;
  chatId: string | null;
  /** A run of the agent is going on in this chat. */
  running: boolean;
  /** A question or approval waits for the user: the screens do not open by themselves over it. */
  asking?: boolean;
}

interface Focus {
  pinned: boolean;
  /** Hidden by the user while a run goes on. */
  collapsed: boolean;
  focus: string | null;
  full: string | null;
  pager: boolean;
  page: string | null;
  /** Counts the times a row asked to be shown something, to bring the pane into view. */
  jump: number;
}

const NO_FOCUS: Focus = { pinned: false, collapsed: false, focus: null, full: null, pager: false, page: null, jump: 0 };

/** The tile a row's ask shows: a tab of the agent's browser or a device; undefined while unknown. */
function watchKeyFor(ask: WatchAsk, devices: readonly ScreenDevice[], tabs: readonly AgentTab[], chatId: string | null): string | null | undefined {
  if (ask.kind === "browser") {
    const open = tabs.filter((x) => !x.closed);
    const tab = open.find((x) => x.id === ask.tab) ?? open.find((x) => x.active) ?? open[0];
    if (tab) return tabFocusKey(tab.id);
    const d = pickScreen(devices.filter(isBrowserDevice), { ...ask, sessionId: chatId });
    return d ? deviceFocusKey(d.deviceId) : undefined;
  }
  const d = pickScreen(devices, { ...ask, sessionId: chatId });
  return d ? deviceFocusKey(d.deviceId) : null;
}

export default function LivePane({ client, chatId, running, asking = false }: LivePaneProps) {
  const t = useTranslations("app.screens");
  const [chat, setChat] = useState(chatId);
  const [f, setF] = useState<Focus>(NO_FOCUS);
  const [ask, setAsk] = useState<WatchAsk | null>(null);
  const [tabsTaken, setTabsTaken] = useState<ReadonlySet<string>>(new Set());
  if (chat !== chatId) {
    setChat(chatId);
    setF(NO_FOCUS);
    setAsk(null);
  }
  const set = (patch: Partial<Focus>) => setF((old) => ({ ...old, ...patch }));
  const [now, setNow] = useState(() => Date.now());
  const steering = useSteering(client);
  const [devices, setDevices] = useState<ScreenDevice[]>([]);
  // A device of this chat at work (or a moment ago): without one, or the user watching, there is no bar.
  const live = chatScreensLive(devices, chatId, now);
  // Open while watched, or by itself while a device works for the run, unless the user hid it or a question waits.
  const open = f.pinned || (running && live && !asking && !f.collapsed);
  const pane = useRef<HTMLElement | null>(null);

  const pageDevice = f.page?.startsWith("d:") ? f.page.slice(2) : null;
  const shownFocus = { open, focus: f.focus, pager: f.pager, page: pageDevice, expanded: null };
  // A tab in focus or on the page needs no device's frames.
  const tabShown = f.pager ? f.page?.startsWith("t:") : f.focus?.startsWith("t:");
  const watch = tabShown ? [] : focusedDevices(devices, shownFocus);
  const { view, store, status, stream } = useBrowserView(client, chatId, { watch, enabled: chatId !== null, runActive: open, pinned: f.pinned, following: running || live });
  const agent = useAgentTabs(client, open && status === "ready");
  const next = view?.devices ?? [];
  if (next !== devices && view) setDevices(next);

  // A row's Watch / View / Watch live: the pane opens and shows what the step worked on.
  const latest = useSyncExternalStore(subscribeWatch, latestWatchAsk);
  const [handled, setHandled] = useState(() => (latest && Date.now() - latest.at > FRESH_ASK_MS ? latest.n : 0));
  if (latest && latest.n > handled) {
    setHandled(latest.n);
    setAsk(latest.ask);
    if (!f.pinned) set({ pinned: true, collapsed: false });
  }
  if (ask && status === "ready") {
    const key = watchKeyFor(ask, devices, agent.tabs, chatId);
    // The agent's tabs may still be on their way.
    if (key !== undefined || agent.stream === "connected") {
      setAsk(null);
      if (key) setF((old) => ({ ...old, pinned: true, pager: false, page: null, focus: key, jump: old.jump + 1 }));
    }
  }
  const jump = f.jump;
  useEffect(() => {
    if (jump) pane.current?.scrollIntoView({ block: "nearest" });
  }, [jump]);

  // A clock for freshness, only while screens show (a tab alone needs none: its page says when it changes).
  const ticking = (open || live) && status === "ready" && !tabShown;
  useEffect(() => {
    if (!ticking) return;
    const id = setInterval(() => setNow(Date.now()), TICK_MS);
    return () => clearInterval(id);
  }, [ticking]);

  // Escape leaves full screen.
  useEffect(() => {
    if (!f.full) return;
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && !e.defaultPrevented && set({ full: null });
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [f.full]);

  if (chatId === null || status === "unsupported" || !(open || live)) return null;
  const listed = open ? activeScreens(devices, shownFocus, now) : [];
  const tabs = open ? agent.tabs.filter((x) => !x.closed || tabFocusKey(x.id) === f.focus || tabFocusKey(x.id) === f.page) : [];
  const all = [...listed.map((d) => deviceFocusKey(d.deviceId)), ...tabs.map((x) => tabFocusKey(x.id))];
  const pageIndex = f.page ? all.indexOf(f.page) : -1;
  const shown = f.pager ? (pageIndex >= 0 ? [all[pageIndex]!] : all.slice(0, 1)) : f.focus && all.includes(f.focus) ? [f.focus] : all;
  const turnPage = (by: number) => set({ page: all[Math.max(0, Math.min(all.length - 1, (pageIndex < 0 ? 0 : pageIndex) + by))] ?? null });

  const tile = (key: string) => {
    const full = f.full === key;
    const onFull = (on: boolean) => set({ full: on ? key : null });
    if (key.startsWith("d:")) {
      const d = listed.find((x) => deviceFocusKey(x.deviceId) === key)!;
      return (
        <Tile
          key={key}
          client={client}
          device={d}
          store={store}
          stream={stream}
          now={now}
          taken={steering.taken.has(d.deviceId)}
          full={full}
          onFull={onFull}
          onTake={(on) => {
            if (!f.pager) set({ focus: on ? key : null });
            void steering.setTaken(d.deviceId, on);
          }}
        />
      );
    }
    const tab = tabs.find((x) => tabFocusKey(x.id) === key)!;
    return (
      <TabTile
        key={key}
        client={client}
        tab={tab}
        frame={agent.frames[tab.id] ?? null}
        pointer={agent.pointer}
        stream={agent.stream}
        now={now}
        taken={tabsTaken.has(tab.id)}
        full={full}
        onFull={onFull}
        onTake={(on) => {
          if (!f.pager) set({ focus: on ? key : null });
          setTabsTaken((old) => {
            const s = new Set(old);
            if (on) s.add(tab.id);
            else s.delete(tab.id);
            return s;
          });
          // Handing back a page the agent handed over tells it the user is done there.
          if (!on && tab.handoff) void client.releaseBrowserTab(tab.id).catch(() => {});
        }}
      />
    );
  };

  return (
    <SteerContext.Provider value={steering}>
      <section ref={pane} className={styles.pane} aria-label={t("title")} data-live-pane="" data-status={status} data-stream={stream} data-pager={f.pager ? "true" : "false"}>
        <header className={styles.head}>
          <h2 className={styles.title}>{t("title")}</h2>
          <Button size="sm" onClick={() => window.dispatchEvent(new Event(OPEN_DEVICE_PICKER))}>{t("pickDevice")}</Button>
          {open && all.length > 1 && (
            <Button size="sm" variant="plain" aria-pressed={f.pager} onClick={() => set({ pager: !f.pager, page: f.pager ? null : (f.focus ?? shown[0] ?? null), focus: null })}>
              {f.pager ? t("allPages") : t("onePage")}
            </Button>
          )}
          <Button size="sm" variant={open ? "primary" : "plain"} aria-pressed={open} onClick={() => set(open ? { pinned: false, collapsed: true, focus: null, full: null } : { pinned: true, collapsed: false })} data-live-toggle="">
            {open ? t("hide") : t("watch")}
          </Button>
        </header>
        {open && (
          <>
            {status === "loading" && <p className={styles.status}>{t("loading")}</p>}
            {status === "retrying" && <p className={styles.status}>{t("retrying")}</p>}
            {status === "ready" && all.length === 0 && <p className={styles.status}>{t("none")}</p>}
            {!f.pager && f.focus && all.length > 1 && (
              <Button size="sm" variant="quiet" onClick={() => set({ focus: null })}>
                {t("showAll")}
              </Button>
            )}
            {f.pager && (
              <nav className={styles.pager} aria-label={t("title")}>
                <IconButton size="sm" label={t("previous")} disabled={pageIndex <= 0} onClick={() => turnPage(-1)}>‹</IconButton>
                <span data-page-of="">{t("pageOf", { n: Math.max(pageIndex, 0) + 1, count: all.length })}</span>
                <IconButton size="sm" label={t("next")} disabled={pageIndex >= all.length - 1} onClick={() => turnPage(1)}>›</IconButton>
              </nav>
            )}
            <div className={cx(styles.grid, shown.length === 1 && styles.single)}>{shown.map(tile)}</div>
            {steering.error && <p className={styles.note} role="alert">{t("failed")}</p>}
          </>
        )}
      </section>
    </SteerContext.Provider>
  );
}
