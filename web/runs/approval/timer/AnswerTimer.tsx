// The chat's answer timer on screen: the provider that keeps the service's state and tells it
// which cards the user is looking at, the hook a card uses, the countdown pill and the setting.

import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useTranslations } from "../../../core/i18n/provider";
import { cx } from "../../../kit/cx";
import { IconButton } from "../../../kit/Button";
import { Glyph } from "../../../kit/icons/glyph";
import { info } from "../../../kit/icons/shapes";
import {
  cardView,
  DEFAULT_HOLD_MS,
  HOLD_EVERY_MS,
  isShown,
  parseTimerState,
  presence,
  READ_EVERY_MS,
  TICK_MS,
  type Fetched,
  type TimerState,
  type TimerView,
} from "./timer";
import styles from "./AnswerTimer.module.css";

/** The platform client's timer methods. */
export interface TimerClient {
  answerTimer(session: string): Promise<unknown>;
  holdAnswerTimer(session: string, ids?: string[] | null, options?: { mode?: string | null }): Promise<unknown>;
  setAnswerTimer(session: string, settings: Record<string, unknown>): Promise<unknown>;
}

interface Registered {
  id: string;
  helper: boolean;
  el: Element | null;
  onScreen: boolean;
}

interface TimerContextValue {
  fetched: Fetched | null;
  now: number;
  holdUntil: number;
  register(card: Registered): () => void;
  observe(card: Registered, el: Element | null): void;
}

const TimerContext = createContext<TimerContextValue | null>(null);
const ACTIVITY = ["pointermove", "pointerdown", "keydown", "wheel", "touchstart", "scroll"] as const;

export function AnswerTimerProvider({ client, sessionId, children }: { client: TimerClient; sessionId: string | null; children: ReactNode }) {
  // Kept with the chat it belongs to: a new chat starts afresh.
  const [taken, setTaken] = useState<{ session: string; fetched: Fetched } | null>(null);
  const fetched = taken && taken.session === sessionId ? taken.fetched : null;
  const [holdUntil, setHoldUntil] = useState(0);
  const [now, setNow] = useState(() => Date.now());
  const [count, setCount] = useState(0);
  const cards = useRef(new Set<Registered>());
  const live = useRef({ session: sessionId, inFlight: false, lastHold: -Infinity, lastRead: -Infinity, lastActivity: -Infinity, holdUntil: 0, fetched: null as Fetched | null });
  const observer = useRef<IntersectionObserver | null>(null);

  // Answers for the chat before are dropped when they come.
  useEffect(() => {
    Object.assign(live.current, { session: sessionId, inFlight: false, lastHold: -Infinity, lastRead: -Infinity, holdUntil: 0, fetched: null });
  }, [sessionId]);

  useEffect(() => {
    if (typeof IntersectionObserver === "undefined") return;
    const io = new IntersectionObserver((entries) => {
      for (const e of entries) for (const c of cards.current) if (c.el === e.target) c.onScreen = e.isIntersecting;
    });
    observer.current = io;
    return () => io.disconnect();
  }, []);

  const register = useCallback((card: Registered) => {
    cards.current.add(card);
    setCount(cards.current.size);
    return () => {
      if (card.el) observer.current?.unobserve(card.el);
      cards.current.delete(card);
      setCount(cards.current.size);
    };
  }, []);
  const observe = useCallback((card: Registered, el: Element | null) => {
    if (card.el && card.el !== el) observer.current?.unobserve(card.el);
    card.el = el;
    // Without an observer everything counts as on screen; the probes still decide.
    card.onScreen = !observer.current;
    if (el) observer.current?.observe(el);
  }, []);

  // Activity is listened to only while some card is registered.
  useEffect(() => {
    if (count === 0) return;
    const mark = () => void (live.current.lastActivity = Date.now());
    for (const type of ACTIVITY) window.addEventListener(type, mark, { capture: true, passive: true });
    return () => {
      for (const type of ACTIVITY) window.removeEventListener(type, mark, { capture: true });
    };
  }, [count]);

  useEffect(() => {
    if (count === 0 || !sessionId) return;
    const take = (session: string, answer: unknown) => {
      const state = parseTimerState(answer);
      if (!state || live.current.session !== session) return;
      live.current.fetched = { state, fetchedAt: Date.now() };
      setTaken({ session, fetched: live.current.fetched });
    };
    const tick = () => {
      const t = Date.now();
      setNow(t);
      const l = live.current;
      if (l.inFlight || document.visibilityState === "hidden") return;
      const kinds = new Map((l.fetched?.state.cards ?? []).map((c) => [c.id, c.kind]));
      const active = document.activeElement;
      const { seen, reading } = presence(
        [...cards.current]
          .filter((c) => c.el)
          .map((c) => ({
            id: c.id,
            helper: c.helper,
            visible: c.onScreen && isShown(c.el!),
            focused: !!active && active !== document.body && c.el!.contains(active),
            answering: c.el!.hasAttribute("data-answering"),
            helperKind: kinds.get(c.id) === "helper_approval",
          })),
        document.visibilityState === "visible",
        t - l.lastActivity,
      );
      const session = sessionId;
      if ((seen.length || reading.length) && t - l.lastHold >= HOLD_EVERY_MS) {
        l.lastHold = t;
        l.inFlight = true;
        if (reading.length) setHoldUntil((l.holdUntil = t + (l.fetched?.state.holdMs ?? DEFAULT_HOLD_MS)));
        const sent = [
          seen.length ? client.holdAnswerTimer(session, seen, { mode: "seen" }) : null,
          reading.length ? client.holdAnswerTimer(session, reading) : null,
        ].filter((p) => p !== null);
        void Promise.allSettled(sent).then((results) => {
          if (l.session === session) l.inFlight = false;
          // In the order sent: the reading answer wins.
          const last = results.filter((r) => r.status === "fulfilled").pop();
          if (last) take(session, last.value);
        });
      } else if (t - l.lastRead >= READ_EVERY_MS) {
        l.lastRead = t;
        l.inFlight = true;
        client.answerTimer(session).then(
          (answer) => {
            if (l.session === session) l.inFlight = false;
            take(session, answer);
          },
          () => {
            if (l.session === session) l.inFlight = false;
          },
        );
      }
    };
    tick();
    const every = setInterval(tick, TICK_MS);
    return () => clearInterval(every);
  }, [count, sessionId, client]);

  const value = useMemo<TimerContextValue>(
    () => ({ fetched, now, holdUntil: fetched ? holdUntil : 0, register, observe }),
    [fetched, now, holdUntil, register, observe],
  );
  return <TimerContext.Provider value={value}>{children}</TimerContext.Provider>;
}

/** A card's countdown: attach `ref` to the card's element; registered only while `active`. */
export function useAnswerTimer(id: string | null, active: boolean, { helper = false }: { helper?: boolean } = {}) {
  const ctx = useContext(TimerContext);
  const card = useRef<Registered | null>(null);
  if (card.current === null) card.current = { id: id ?? "", helper, el: null, onScreen: false };
  const el = useRef<Element | null>(null);
  const register = ctx?.register;
  const observe = ctx?.observe;
  useEffect(() => {
    const c = card.current!;
    c.id = id ?? "";
    c.helper = helper;
    if (!register || !observe || !active || !id) return;
    const off = register(c);
    observe(c, el.current);
    return off;
  }, [register, observe, active, id, helper]);
  const ref = useCallback(
    (node: Element | null) => {
      el.current = node;
      if (card.current) observe?.(card.current, node);
    },
    [observe],
  );
  const view = ctx && id ? cardView(ctx.fetched, id, ctx.now, ctx.holdUntil, helper) : null;
  return { ref, view, ready: !!ctx?.fetched };
}

const RING = 37.7;
const FLOORS = new Set(["money", "org", "guardian", "password", "delete", "instructions"]);

/** The countdown pill of a card. */
export function TimerBadge({ view }: { view: TimerView | null }) {
  const t = useTranslations("app.chat.timer");
  if (!view) return null;
  if (view.waits || view.floor) {
    const floor = view.floor ? t(`floor.${FLOORS.has(view.floor) ? view.floor : "other"}`) : undefined;
    return (
      <span className={cx(styles.badge, view.floor && styles.warning)} title={floor} data-timer-badge="waits">
        {t("waits")}
      </span>
    );
  }
  const seconds = view.seconds;
  const text = view.paused
    ? t("paused", { seconds })
    : view.kind === "question"
      ? view.choice
        ? t("picking", { choice: view.choice, seconds })
        : t("goingOn", { seconds })
      : t("allowing", { seconds });
  const share = view.total > 0 ? Math.min(1, Math.max(0, seconds / view.total)) : 0;
  return (
    <span className={cx(styles.badge, view.paused && styles.paused)} data-timer-badge={view.paused ? "paused" : "counting"}>
      <svg className={styles.ring} width="16" height="16" viewBox="0 0 16 16" aria-hidden="true">
        <circle cx="8" cy="8" r="6" className={styles.track} />
        <circle cx="8" cy="8" r="6" className={styles.arc} strokeDasharray={RING} strokeDashoffset={RING * (1 - share)} />
      </svg>
      <span role="timer">{text}</span>
    </span>
  );
}

/** The chat's on/off setting of the timer. */
export function AnswerTimer({ client, sessionId }: { client: TimerClient; sessionId: string }) {
  const t = useTranslations("app.chat.timer");
  const [read, setRead] = useState<{ session: string; state: TimerState | null } | null>(null);
  const [showInfo, setShowInfo] = useState(false);
  const state = read && read.session === sessionId ? read.state : null;
  useEffect(() => {
    let live = true;
    client.answerTimer(sessionId).then(
      (v) => live && setRead({ session: sessionId, state: parseTimerState(v) }),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [client, sessionId]);
  if (!state) return null;
  const set = (next: TimerState) => setRead({ session: sessionId, state: next });
  const flip = (on: boolean) => {
    const before = state;
    set({ ...state, enabled: on });
    client.setAnswerTimer(sessionId, { enabled: on === state.defaultEnabled ? null : on }).then(
      (v) => set(parseTimerState(v) ?? { ...before, enabled: on }),
      () => set(before),
    );
  };
  return (
    <div className={styles.setting} data-answer-timer>
      <label className={styles.check}>
        <input type="checkbox" checked={state.enabled} onChange={(e) => flip(e.target.checked)} />
        {t("setting", { seconds: state.seconds })}
      </label>
      <IconButton size="sm" label={t("settingInfo")} aria-expanded={showInfo} onClick={() => setShowInfo(!showInfo)}>
        <Glyph shape={info} size={16} strokeWidth={1.6} />
      </IconButton>
      {showInfo && <p className={styles.desc}>{t("settingDesc")}</p>}
    </div>
  );
}
