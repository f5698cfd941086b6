// An empty chat: the mascot, "What should Quarn do?" and a grid of starters; for a new user, first
// the short first run that asks what they want help with and offers to connect what fits.
// The chat page shows `EmptyChat` for a new chat and hands it its ways to send and fill in text.

import { useCallback, useEffect, useEffectEvent, useRef, useState, useSyncExternalStore } from "react";
import { isPlainObject } from "../../core/guards";
import { getHost } from "../../core/host/current";
import { useLocale, useTranslations } from "../../core/i18n/provider";
import { Mascot } from "../../kit/mascot/Mascot";
import { useApp } from "../../core/session/context";
import { AppIcon, type AppIconName } from "../../kit/icons/app";
import { Icon } from "../../kit/icons/frame";
import { ToolGlyph, type LearnGlyphName } from "../../kit/icons/learn";
import { ToolIcon, type ToolIconName } from "../../kit/icons/tool";
import { Button } from "../../kit/Button";
import { Modal } from "../../kit/Modal";
import { Chip } from "../../kit/Chip";
import { Segmented } from "../../kit/controls";
import {
  INTERESTS,
  LOCAL_STARTERS_AFTER_MS,
  STARTERS_AGAIN_MS,
  firstRunDecision,
  onboardingAnswer,
  onboardingOf,
  pendingAnswerKey,
  pendingStarterStep,
  pendingStarterStore,
  prefillText,
  readPendingAnswer,
  seenKey,
  startersKey,
  type Onboarding,
  type SchoolRole,
} from "./logic";
import { daySeed, localStarters, readStarter, type Starter } from "./starters";
import { useFirstRunConnect, type FirstRunConnection } from "./slots";
import styles from "./firstrun.module.css";

export interface EmptyChatProps {
  /** Chats in the list; null while the list loads. */
  chatCount: number | null;
  /** A chat is open (the page is not a new chat). */
  chatOpen?: boolean;
  /** Reached by a deep link or from "/app/work". */
  cameFromElsewhere?: boolean;
  /** Nothing was sent in this chat yet. */
  chatEmpty?: boolean;
  onSend: (text: string) => void;
  onPrefill: (text: string) => void;
  onAttach: (text: string) => void;
  onGrade?: (kind: "files" | "lms") => void;
  /** The first run is answered: the page's composer takes the focus that its buttons held. */
  onFinished?: () => void;
  /** Counts the times the composer took the focus: before a decision the first run comes up as a dialog. */
  composerFocus?: number;
}

function local(kind: "local" | "session"): Storage | null {
  try {
    return kind === "local" ? localStorage : sessionStorage;
  } catch {
    return null;
  }
}

const put = (storage: Storage | null, key: string, value: unknown) => {
  try {
    if (value === null) storage?.removeItem(key);
    else storage?.setItem(key, JSON.stringify(value));
  } catch {
    // Storage is a convenience here.
  }
};

const pendingStarter = pendingStarterStore(() => local("session"));

/** The new chat got a message of its own: a starter still waiting for its connection is not sent. */
export const forgetPendingStarter = (): void => {
  if (pendingStarter.get()) pendingStarter.set(null);
};
const now = () => Date.now();

export function EmptyChat({ chatCount, chatOpen = false, cameFromElsewhere = false, chatEmpty = true, onSend, onPrefill, onAttach, onGrade, composerFocus = 0, onFinished }: EmptyChatProps) {
  const app = useApp();
  const t = useTranslations("app.chat.empty");
  const userId = typeof app.user?.id === "string" ? app.user.id : "";
  const [seenHere, setSeenHere] = useState(() => local("local")?.getItem(seenKey(userId)) === "1");
  const decision = firstRunDecision({ settings: app.settings, seenHere, chatCount, chatOpen, cameFromElsewhere });
  const { setSettings, client } = app;

  // An answer that failed to save earlier goes first.
  useEffect(() => {
    const pending = readPendingAnswer(local("local"), userId);
    if (!pending) return;
    client.updateSettings({ onboarding: { ...pending } }).then(
      (settings) => {
        put(local("local"), pendingAnswerKey(userId), null);
        if (isPlainObject(settings)) setSettings(settings);
      },
      () => {},
    );
  }, [client, userId, setSettings]);

  const save = useCallback(
    async (answer: Onboarding) => {
      put(local("local"), seenKey(userId), null);
      try {
        local("local")?.setItem(seenKey(userId), "1");
      } catch {
        // Without storage the service's answer is what counts.
      }
      setSeenHere(true);
      setSettings({ ...(app.settings ?? {}), onboarding: answer });
      try {
        const settings = await client.updateSettings({ onboarding: { ...answer } });
        if (isPlainObject(settings)) setSettings(settings);
      } catch {
        put(local("local"), pendingAnswerKey(userId), answer);
      }
    },
    [client, userId, app.settings, setSettings],
  );

  const answered = useCallback(
    (answer: Onboarding) => {
      const saved = save(answer);
      // The button that ended it is gone; once the starters show, the composer takes the focus.
      requestAnimationFrame(() => {
        if (!document.activeElement || document.activeElement === document.body) onFinished?.();
      });
      return saved;
    },
    [save, onFinished],
  );

  // Someone with chats who never answered is not asked; their answer is the current interests.
  const marked = useRef(false);
  useEffect(() => {
    if (decision !== "mark-seen" || marked.current) return;
    marked.current = true;
    void save(onboardingAnswer(onboardingOf(app.settings)?.interests ?? [], Date.now()));
  }, [decision, save, app.settings]);

  // Typing before answering: the first run asks once in a dialog over the composer (closed, it
  // stays on the page and lets the user type).
  const t2 = useTranslations("app.firstRun");
  const [dialogAt, setDialogAt] = useState(composerFocus);
  const [dialog, setDialog] = useState<"no" | "open" | "closed">("no");
  if (composerFocus !== dialogAt) {
    setDialogAt(composerFocus);
    if (decision === "first-run" && dialog === "no") setDialog("open");
  }

  if (decision === "wait") return <div className={styles.empty} data-empty-chat="loading" aria-busy="true" />;
  if (decision === "first-run") {
    return dialog === "open" ? (
      <Modal open onClose={() => setDialog("closed")} title={t2("hello")} size="md">
        <div data-first-run-dialog="">
          <FirstRun onFinish={answered} inDialog />
        </div>
      </Modal>
    ) : (
      <FirstRun onFinish={answered} />
    );
  }
  return (
    <div className={styles.empty} data-empty-chat="starters">
      <Mascot state="wave" size={72} />
      <h1 className={styles.title}>{t("title")}</h1>
      <p className={styles.lead}>{t("lead")}</p>
      {app.settings !== null && (
        <Starters interests={onboardingOf(app.settings)?.interests ?? []} chatEmpty={chatEmpty} onSend={onSend} onPrefill={onPrefill} onAttach={onAttach} onGrade={onGrade} />
      )}
    </div>
  );
}

// ---- the first run ----------------------------------------------------------------------------

function FirstRun({ onFinish, inDialog = false }: { onFinish: (answer: Onboarding) => Promise<void>; inDialog?: boolean }) {
  const app = useApp();
  const t = useTranslations("app.firstRun");
  const [step, setStep] = useState<"interests" | "connect">("interests");
  const [chosen, setChosen] = useState<string[]>([]);
  const [role, setRole] = useState<SchoolRole>("student");
  const [saving, setSaving] = useState(false);
  const { list, connect, signIn, dialogs } = useFirstRunConnect();
  const fitting = (list ?? []).filter((c) => c.interests.some((i) => chosen.includes(i)));
  const heading = useRef<HTMLHeadingElement>(null);
  useEffect(() => {
    if (step === "connect") heading.current?.focus();
  }, [step]);

  const finish = async (interests: string[]) => {
    setSaving(true);
    if (interests.includes("school")) {
      // The learning profile follows the role; best effort.
      void app.client.request("api", "/v1/edu/profile", { method: "PATCH", json: { role } }).catch(() => {});
    }
    await onFinish(onboardingAnswer(interests, Date.now()));
  };

  if (step === "interests") {
    return (
      <section className={styles.firstRun} data-first-run="interests" aria-labelledby={inDialog ? undefined : "first-run-title"}>
        {!inDialog && (
          <>
            <Mascot state="wave" size={88} enter />
            <h1 id="first-run-title" className={styles.title}>
              {t("hello")}
            </h1>
          </>
        )}
        <p className={styles.lead}>{t("ask")}</p>
        <div className={styles.interests} role="group" aria-label={t("ask")}>
          {INTERESTS.map((id) => {
            const on = chosen.includes(id);
            return (
              <Chip
                key={id}
                size="md"
                selected={on}
                aria-pressed={on}
                data-interest={id}
                onClick={() => setChosen((c) => (on ? c.filter((x) => x !== id) : [...c, id]))}
              >
                {on && <AppIcon name="check" className={styles.check} />}
                {t(`interests.${id}`)}
              </Chip>
            );
          })}
        </div>
        {chosen.includes("school") && (
          <div className={styles.role} data-school-role="">
            <Segmented
              label={t("roleLabel")}
              value={role}
              onChange={setRole}
              options={[
                { value: "student", label: t("student") },
                { value: "teacher", label: t("teacher") },
              ]}
            />
          </div>
        )}
        <div className={styles.actions}>
          <Button variant="quiet" disabled={saving} onClick={() => void finish([])}>
            {t("skip")}
          </Button>
          <Button
            variant="primary"
            disabled={saving}
            onClick={() => {
              // Without anything to connect, the first run ends here.
              if (list !== null && !list.some((c) => c.interests.some((i) => chosen.includes(i)))) void finish(chosen);
              else setStep("connect");
            }}
          >
            {t("continue")}
          </Button>
        </div>
      </section>
    );
  }

  return (
    <section className={styles.firstRun} data-first-run="connect" aria-labelledby="first-run-title">
      {/* Continue is gone with the first step: its heading takes the focus. */}
      <h1 id="first-run-title" className={styles.title} tabIndex={-1} ref={heading}>
        {t("connectTitle")}
      </h1>
      <p className={styles.lead}>{t("connectLead")}</p>
      <ul className={styles.connections}>
        {fitting.map((c) => (
          <ConnectionRow key={c.id} connection={c} signInUrl={signIn?.id === c.id ? signIn.url : null} onConnect={() => connect(c.id, c.name)} />
        ))}
      </ul>
      {dialogs}
      <div className={styles.actions}>
        <Button variant="quiet" disabled={saving} onClick={() => void finish(chosen)}>
          {t("later")}
        </Button>
        <Button variant="primary" disabled={saving} onClick={() => void finish(chosen)}>
          {t("done")}
        </Button>
      </div>
    </section>
  );
}

function ConnectionRow({ connection, signInUrl, onConnect }: { connection: FirstRunConnection; signInUrl: string | null; onConnect: () => void }) {
  const t = useTranslations("app.firstRun");
  const { connected, connecting } = connection;
  return (
    <li className={styles.connection} data-connection={connection.id} data-connected={connected || undefined}>
      <span className={styles.connectionName}>{connection.name}</span>
      {connected ? (
        <span className={styles.connected}>
          <AppIcon name="check-circle" className={styles.check} />
          {connection.account ? t("connectedAs", { account: connection.account }) : t("connected")}
        </span>
      ) : (
        <span className={styles.connectionActions}>
          {connecting && signInUrl && <SignInLink url={signInUrl} label={t("openSignIn")} />}
          <Button size="sm" disabled={connecting} onClick={onConnect}>
            {connecting ? t("connecting") : t("connect")}
          </Button>
        </span>
      )}
    </li>
  );
}

/** Opens the sign-in page again (in the system's browser) when its window was lost. */
function SignInLink({ url, label, ...rest }: { url: string; label: string; "data-open-sign-in"?: string }) {
  return (
    <a
      href={url}
      target="_blank"
      rel="noopener noreferrer"
      className={styles.link}
      {...rest}
      onClick={(e) => {
        e.preventDefault();
        void getHost().openExternal(url);
      }}
    >
      {label}
    </a>
  );
}

// ---- starters ---------------------------------------------------------------------------------

type StarterIcon = { set: "app"; name: AppIconName } | { set: "frame"; name: "compose" } | { set: "learn"; name: LearnGlyphName } | { set: "tool"; name: ToolIconName };

function starterIcon(name: string): StarterIcon {
  if (name === "inbox" || name === "plane") return { set: "app", name };
  // The app icons have no "compose"; the frame's is the same drawing.
  if (name === "compose") return { set: "frame", name };
  if (name === "cards" || name === "quiz" || name === "chart" || name === "grade" || name === "school") return { set: "learn", name };
  return { set: "tool", name: name as ToolIconName };
}

function StarterGlyph({ name }: { name: string }) {
  const icon = starterIcon(name);
  if (icon.set === "app") return <AppIcon name={icon.name} className={styles.starterIcon} />;
  if (icon.set === "frame") return <Icon name={icon.name} className={styles.starterIcon} />;
  if (icon.set === "learn") return <ToolGlyph name={icon.name} className={styles.starterIcon} />;
  return <ToolIcon name={icon.name} className={styles.starterIcon} />;
}

function readCache(storage: Storage | null, key: string, translate: (k: string, f: string) => string): Starter[] | null {
  try {
    const raw: unknown = JSON.parse(storage?.getItem(key) ?? "null");
    if (!Array.isArray(raw)) return null;
    const list = raw.map((v) => readStarter(v, translate)).filter((s): s is Starter => s !== null);
    return list.length ? list : null;
  } catch {
    return null;
  }
}

interface StartersProps {
  interests: string[];
  chatEmpty: boolean;
  onSend: (text: string) => void;
  onPrefill: (text: string) => void;
  onAttach: (text: string) => void;
  onGrade?: ((kind: "files" | "lms") => void) | undefined;
}

function Starters({ interests, chatEmpty, onSend, onPrefill, onAttach, onGrade }: StartersProps) {
  const app = useApp();
  const t = useTranslations("app.chat.empty");
  const tAll = useTranslations();
  const locale = useLocale();
  const userId = typeof app.user?.id === "string" ? app.user.id : "";
  const key = startersKey(userId, locale);
  const translate = useCallback((k: string, fallback: string) => {
    const out = tAll(k);
    return out && out !== k ? out : fallback;
  }, [tAll]);
  const [shown, setShown] = useState<Starter[] | null>(() => readCache(local("local"), key, translate));
  const held = useRef<Starter[] | null>(null);
  const inside = useRef(false);
  const { list: connections, connect, signIn, dialogs } = useFirstRunConnect();
  const pending = useSyncExternalStore(pendingStarter.subscribe, pendingStarter.get, () => null);

  // Changes wait while the pointer or focus is inside the grid.
  const offer = useCallback((next: Starter[]) => {
    if (inside.current) held.current = next;
    else setShown(next);
  }, []);
  const release = () => {
    inside.current = false;
    if (held.current) {
      setShown(held.current);
      held.current = null;
    }
  };

  // Read with the latest texts and interests, without asking the service again when they change.
  const readList = useEffectEvent((raw: unknown[]) => raw.map((v) => readStarter(v, translate)).filter((s): s is Starter => s !== null));
  const hasCache = useEffectEvent(() => readCache(local("local"), key, translate) !== null);
  const localChoice = useEffectEvent(() => readList(localStarters(interests, daySeed(Date.now()))));

  useEffect(() => {
    let live = true;
    const timers: ReturnType<typeof setTimeout>[] = [];
    if (!hasCache()) {
      timers.push(
        setTimeout(() => {
          if (!live) return;
          const choice = localChoice();
          setShown((s) => s ?? choice);
        }, LOCAL_STARTERS_AFTER_MS),
      );
    }
    const ask = async (again: boolean) => {
      let answer: unknown;
      try {
        answer = await app.client.starters({ locale, tz: Intl.DateTimeFormat().resolvedOptions().timeZone });
      } catch {
        return;
      }
      if (!live || !isPlainObject(answer)) return;
      const raw = Array.isArray(answer.starters) ? answer.starters : [];
      const list = readList(raw);
      if (list.length) {
        put(local("local"), key, raw);
        offer(list);
      }
      if (answer.refreshing === true && !again) timers.push(setTimeout(() => void ask(true), STARTERS_AGAIN_MS));
    };
    void ask(false);
    return () => {
      live = false;
      timers.forEach(clearTimeout);
    };
  }, [app.client, key, locale, offer]);

  // A starter waiting for its connection goes once the connection is made, while the chat is empty.
  useEffect(() => {
    if (!pending) return;
    const connection = connections?.find((c) => c.id === pending.connId) ?? null;
    const step = pendingStarterStep(pending, { now: Date.now(), chatEmpty, connection });
    if (step === "wait") return;
    pendingStarter.set(null);
    if (step === "send") onSend(pending.text);
  }, [pending, connections, chatEmpty, onSend]);

  const pick = (s: Starter) => {
    const connection = s.connect ? connections?.find((c) => c.id === s.connect!.id) : null;
    if (s.connect && !connection?.connected) {
      pendingStarter.set({ key: s.key, connId: s.connect.id, text: s.text, startedAt: now(), sent: false });
      connect(s.connect.id, s.connect.name);
      return;
    }
    if (s.action === "prefill") onPrefill(prefillText(s.text));
    else if (s.action === "attach") onAttach(s.text);
    else if (s.action === "grade-files") onGrade?.("files");
    else if (s.action === "grade-lms") onGrade?.("lms");
    else onSend(s.text);
  };

  if (!shown) return <div className={styles.grid} aria-busy="true" data-starters="waiting" />;
  const openAgain = pending && signIn?.id === pending.connId ? signIn.url : null;
  return (
    <>
    {openAgain && <SignInLink url={openAgain} label={t("openSignIn")} data-open-sign-in="" />}
    {dialogs}
    <div
      className={styles.grid}
      data-starters={shown.length}
      onPointerEnter={() => (inside.current = true)}
      onPointerLeave={release}
      onFocus={() => (inside.current = true)}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) release();
      }}
    >
      {shown.map((s) => {
        const connection = s.connect ? connections?.find((c) => c.id === s.connect!.id) : null;
        // A pending starter shows its connection's sign-in while it runs; once that ended unfinished it can be picked again.
        const waiting = pending?.key === s.key && connection?.connecting === true;
        const needsConnect = Boolean(s.connect) && !connection?.connected;
        return (
          <button key={s.key} type="button" className={styles.starter} data-starter={s.key} onClick={() => pick(s)} disabled={waiting}>
            <StarterGlyph name={s.icon} />
            <span className={styles.starterLabel}>{s.label}</span>
            <span className={styles.starterText}>{s.text}</span>
            {s.connect && (
              <span className={styles.starterConnect}>
                {waiting ? t("connecting") : needsConnect ? t("connect", { name: s.connect.name }) : t("connected")}
              </span>
            )}
          </button>
        );
      })}
    </div>
    </>
  );
}
