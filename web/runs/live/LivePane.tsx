// The chat's live screens: a tile per device with its latest picture and the agent's pointer,
// freshness under it, and take-over so the user can click, scroll and type into the device.

import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import type { AmbrelClient } from "../../core/client";
import type { ScreenFrame } from "../../core/schemas/liveViews";
import { useTranslations } from "../../core/i18n";
import { Button, IconButton, cx } from "../../kit";
import { OPEN_DEVICE_PICKER } from "../../conversation";
import { activeScreens, deviceFocusKey, focusedDevices, frameSrc, navigableAddress, smoothPointer, streamFreshness, type ScreenDevice } from "./steer";
import { SteerContext, useSteering, useTakeover } from "./takeover";
import { useBrowserView, type FrameStore, type StreamPhase } from "./view";
import styles from "./LivePane.module.css";

const TICK_MS = 1_000;
const SLOW_MS = 6_000;

const reducedMotion = () => typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;

/** The agent's pointer, eased toward where the frame says it is. */
function AgentPointer({ frame }: { frame: ScreenFrame }) {
  const t = useTranslations("app.screens");
  const target = frame.agentCursor && !frame.cursorInFrame ? { x: frame.agentCursor.x / frame.w, y: frame.agentCursor.y / frame.h } : null;
  const [shown, setShown] = useState(target);
  const tx = target?.x;
  const ty = target?.y;
  useEffect(() => {
    if (tx === undefined || ty === undefined) return;
    const goal = { x: tx, y: ty };
    let raf = 0;
    let last = performance.now();
    const step = (now: number) => {
      let done = false;
      setShown((p) => {
        const next = p && !reducedMotion() ? smoothPointer(p, goal, now - last) : goal;
        done = next === goal;
        return next;
      });
      last = now;
      if (!done) raf = requestAnimationFrame(step);
    };
    raf = requestAnimationFrame(step);
    return () => cancelAnimationFrame(raf);
  }, [tx, ty]);
  if (!target || !shown) return null;
  return (
    <span className={cx(styles.pointer, shown.x > 0.6 && styles.flip)} style={{ left: `${shown.x * 100}%`, top: `${shown.y * 100}%` }} data-agent-pointer="">
      <svg viewBox="0 0 16 16" aria-hidden="true">
        <path d="M2 1l11 7-5 1-2 5z" />
      </svg>
      <span className={styles.pointerLabel}>{t("agent")}</span>
    </span>
  );
}

function Tile({ client, device, store, stream, now, taken, onTake }: { client: AmbrelClient; device: ScreenDevice; store: FrameStore; stream: StreamPhase; now: number; taken: boolean; onTake: (on: boolean) => void }) {
  const t = useTranslations("app.screens");
  useSyncExternalStore(store.subscribe, store.snapshot);
  const entry = store.get(device.deviceId);
  const picture = useRef<HTMLImageElement | null>(null);
  const { failed, send, handlers, surfaceRef } = useTakeover(client, device.deviceId, taken, picture);
  const [since] = useState(now);
  const [address, setAddress] = useState("");
  const [badAddress, setBadAddress] = useState(false);
  const fresh = streamFreshness({ streamState: stream, frameAt: entry?.at ?? null, now, done: device.activity?.state === "done" });
  const ageS = entry ? Math.max(0, Math.round((now - entry.at) / 1000)) : 0;
  const isBrowser = device.kind === "browser" || device.browser !== undefined;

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

  const go = () => {
    const url = navigableAddress(address);
    setBadAddress(url === null);
    if (url) send({ type: "navigate", url });
  };

  return (
    <figure className={styles.tile} data-device={device.deviceId} data-fresh={fresh} data-taken={taken ? "true" : "false"}>
      <figcaption className={styles.caption}>
        <span className={styles.name}>{device.name}</span>
        <Button size="sm" variant={taken ? "primary" : "plain"} onClick={() => onTake(!taken)}>
          {taken ? t("handBack") : t("takeOver")}
        </Button>
      </figcaption>
      {taken && isBrowser && (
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
            <input aria-label={t("address")} value={address} onChange={(e) => setAddress(e.target.value)} />
            <Button size="sm" type="submit">{t("go")}</Button>
          </form>
        </div>
      )}
      {badAddress && <p className={styles.note} role="alert">{t("badAddress")}</p>}
      <div
        className={cx(styles.surface, taken && styles.steering)}
        ref={surfaceRef}
        tabIndex={taken ? 0 : -1}
        aria-label={t("screenOf", { name: device.name })}
        data-surface=""
        {...handlers}
      >
        {entry ? (
          <>
            <img ref={picture} className={styles.picture} src={frameSrc(entry.frame.data)} alt="" draggable={false} />
            <AgentPointer frame={entry.frame} />
          </>
        ) : (
          <div className={styles.placeholder}>
            {problem ?? t("connecting", { name: device.name })}
            {!problem && now - since > SLOW_MS && <small>{t("slow")}</small>}
          </div>
        )}
      </div>
      <p className={styles.status} aria-live="polite">
        {fresh === "reconnecting" ? t("reconnecting") : fresh === "stale" ? (ageS < 90 ? t("lastSeen", { n: ageS }) : t("lastSeenLong", { when: new Date(entry!.at).toLocaleTimeString() })) : taken ? t("steering", { name: device.name }) : null}
      </p>
      {failed && <p className={styles.note} role="alert">{t("failed")}</p>}
    </figure>
  );
}

export interface LivePaneProps {
  client: AmbrelClient;
  chatId: string | null;
  /** A run of the agent is going on in this chat. */
  running: boolean;
}

export default function LivePane({ client, chatId, running }: LivePaneProps) {
  const t = useTranslations("app.screens");
  const [pinned, setPinned] = useState(false);
  const [focus, setFocus] = useState<string | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const open = running || pinned;
  const steering = useSteering(client);
  const [devices, setDevices] = useState<ScreenDevice[]>([]);
  const live = { open, focus, pager: false, page: null, expanded: null };
  const watch = focusedDevices(devices, live);
  const { view, store, status, stream } = useBrowserView(client, chatId, { watch, enabled: chatId !== null, runActive: running, pinned });
  const next = view?.devices ?? [];
  if (next !== devices && view) setDevices(next);

  // A clock for freshness, only while tiles show.
  useEffect(() => {
    if (!open || status !== "ready") return;
    const id = setInterval(() => setNow(Date.now()), TICK_MS);
    return () => clearInterval(id);
  }, [open, status]);

  if (chatId === null || status === "unsupported") return null;
  const listed = open ? activeScreens(devices, live, now) : [];

  return (
    <SteerContext.Provider value={steering}>
      <section className={styles.pane} aria-label={t("title")} data-live-pane="" data-status={status} data-stream={stream}>
        <header className={styles.head}>
          <h2 className={styles.title}>{t("title")}</h2>
          <Button size="sm" onClick={() => window.dispatchEvent(new Event(OPEN_DEVICE_PICKER))}>{t("pickDevice")}</Button>
          <Button size="sm" variant={pinned ? "primary" : "plain"} aria-pressed={pinned} onClick={() => setPinned(!pinned)}>
            {pinned ? t("hide") : t("watch")}
          </Button>
        </header>
        {open && (
          <>
            {status === "loading" && <p className={styles.status}>{t("loading")}</p>}
            {status === "retrying" && <p className={styles.status}>{t("retrying")}</p>}
            {status === "ready" && listed.length === 0 && <p className={styles.status}>{t("none")}</p>}
            <div className={styles.grid}>
              {listed.map((d) => (
                <Tile
                  key={d.deviceId}
                  client={client}
                  device={d}
                  store={store}
                  stream={stream}
                  now={now}
                  taken={steering.taken.has(d.deviceId)}
                  onTake={(on) => {
                    setFocus(on ? deviceFocusKey(d.deviceId) : null);
                    void steering.setTaken(d.deviceId, on);
                  }}
                />
              ))}
            </div>
            {steering.error && <p className={styles.note} role="alert">{t("failed")}</p>}
          </>
        )}
      </section>
    </SteerContext.Provider>
  );
}
