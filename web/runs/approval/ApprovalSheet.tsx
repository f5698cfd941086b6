// The page of the approval window: the one request the local helper waits on, its details, and
// the answer sent back through the desktop. The desktop picks the request and hides the window
// once it is gone; this page only shows what it is sent and says what the user chose.

import { useEffect, useReducer, useRef, useState } from "react";
import { desktopBridge, type Bridge } from "../../core/bridge";
import { desktopCommands } from "../../core/host/commands";
import { useTranslations } from "../../core/i18n/provider";
import { Button, HoldButton, QuarnMark, cx } from "../../kit";
import { AlertIcon } from "../../kit/glyphs";
import {
  clockText,
  cut,
  detailRows,
  EMPTY_SHEET,
  escapeDenies,
  LOW_SECONDS,
  mismatched,
  secondsLeft,
  sheetReducer,
  toApproval,
  type DesktopApproval,
} from "./sheet";
import styles from "./ApprovalSheet.module.css";

export interface ApprovalSheetProps {
  bridge?: Bridge;
  /**
   * Whether the system's consent prompt confirms an allow (the desktop's `nativeApproval`).
   * Without it the answer here is the only confirmation, so allowing takes a hold.
   */
  consent?: boolean | null;
}

export default function ApprovalSheet({ bridge = desktopBridge, consent = null }: ApprovalSheetProps) {
  const t = useTranslations("app.approval");
  const [state, dispatch] = useReducer(sheetReducer, EMPTY_SHEET);
  const stateRef = useRef(state);
  const root = useRef<HTMLElement>(null);

  useEffect(() => {
    stateRef.current = state;
  });

  // The current request, then every change the desktop sends; an event wins over the first read.
  useEffect(() => {
    let live = true;
    let heard = false;
    let off: (() => void) | null = null;
    const commands = desktopCommands(bridge);
    const show = (v: unknown) => dispatch({ type: "shown", approval: toApproval(v), now: Date.now() });
    bridge
      .listen("approval-current", (payload) => {
        heard = true;
        if (live) show(payload);
      })
      .then(
        (unlisten) => (live ? (off = unlisten) : unlisten()),
        (err: unknown) => console.error('cannot listen to "approval-current"', err),
      );
    commands.call("approval_current").then(
      (v) => live && !heard && show(v),
      (err: unknown) => console.error("cannot read the current approval", err),
    );
    return () => {
      live = false;
      off?.();
    };
  }, [bridge]);

  // Each new request takes the keyboard (the window, not a button: a stray Enter allows nothing).
  useEffect(() => {
    if (state.key !== null) root.current?.focus();
  }, [state.key]);

  const decide = (allow: boolean, always: boolean) => {
    const { approval, busy } = stateRef.current;
    if (!approval || busy) return;
    dispatch({ type: "sending" });
    desktopCommands(bridge)
      .call("approval_decide", { id: approval.id, allow, always })
      .then(
        () => dispatch({ type: "sent" }),
        (error: unknown) => dispatch({ type: "failed", error }),
      );
  };
  const decideRef = useRef(decide);
  useEffect(() => {
    decideRef.current = decide;
  });

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      if (escapeDenies(stateRef.current, Date.now(), e.repeat)) {
        e.preventDefault();
        decideRef.current(false, false);
      }
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, []);

  const a = state.approval;
  return (
    <main
      ref={root}
      tabIndex={-1}
      className={styles.sheet}
      data-approval-sheet={a ? (state.busy ? "sending" : "showing") : "idle"}
      aria-labelledby={a ? "approval-title" : undefined}
    >
      {a ? (
        <Request key={state.key} approval={a} state={state} consent={consent === true} onDecide={decide} />
      ) : (
        <div className={styles.empty} data-empty>
          <QuarnMark size={36} />
          <p>{t("nothing")}</p>
        </div>
      )}
      <p id="approval-foot" className={styles.foot} data-foot>
        {consent === true ? t("footConsent") : t("footHold")}
      </p>
    </main>
  );
}

interface RequestProps {
  approval: DesktopApproval;
  state: ReturnType<typeof sheetReducer>;
  consent: boolean;
  onDecide(allow: boolean, always: boolean): void;
}

function Request({ approval: a, state, consent, onDecide }: RequestProps) {
  const t = useTranslations("app.approval");
  const tTimer = useTranslations("app.learn.quiz.player");
  const [now, setNow] = useState(() => Date.now());
  // One clock per showing (the parent remounts this for each new view key).
  useEffect(() => {
    const tick = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(tick);
  }, []);

  const rows = detailRows(a, (count) => t("characters", { count }));
  const left = secondsLeft(a, now);
  const bad = mismatched(a);
  const summary = cut(a.summary, 400);
  const busy = state.busy;
  const always = a.grant === "session";
  const alwaysLabel = a.app ? t("alwaysApp", { app: a.app }) : t("alwaysThis");

  const allowButton = (label: string, alwaysChoice: boolean, action: string) =>
    consent ? (
      <Button variant={alwaysChoice ? "plain" : "primary"} disabled={busy || bad} data-action={action} onClick={() => onDecide(true, alwaysChoice)}>
        {label}
      </Button>
    ) : (
      <HoldButton label={label} disabled={bad} busy={busy} actionId={action} describedBy="approval-foot" onConfirm={() => onDecide(true, alwaysChoice)} />
    );

  return (
    <>
      <header className={styles.head}>
        <QuarnMark size={28} />
        <h1 id="approval-title" className={styles.title}>
          {t("title")}
        </h1>
        {left !== null && (
          <span className={cx(styles.timer, left <= LOW_SECONDS && styles.low)} data-timer data-low={left <= LOW_SECONDS || undefined}>
            {tTimer("timerLeft", { time: clockText(left) })}
          </span>
        )}
      </header>
      <div className={styles.body}>
        {rows.length > 0 ? (
          <>
            <dl className={styles.rows}>
              {rows.map((r) => (
                <div key={r.kind} className={styles.row} data-row={r.kind}>
                  <dt>{t(`row.${r.kind}`)}</dt>
                  <dd>{r.value}</dd>
                </div>
              ))}
            </dl>
            <details className={styles.details}>
              <summary>{t("technical")}</summary>
              <p className={styles.raw} data-summary>
                {summary}
              </p>
            </details>
          </>
        ) : (
          <p className={styles.request} data-summary>
            {summary}
          </p>
        )}
        {bad && (
          <p className={cx(styles.alert, styles.danger)} role="alert" data-mismatch>
            <AlertIcon size={16} />
            {t("mismatch")}
          </p>
        )}
        {state.error !== null && (
          <p className={cx(styles.alert, styles.danger)} role="alert" data-error>
            <AlertIcon size={16} />
            {state.error || t("failed")}
          </p>
        )}
        {state.cancelled && (
          <p className={styles.quiet} role="status" data-cancelled>
            {t("cancelled")}
          </p>
        )}
      </div>
      <div className={styles.actions}>
        <Button disabled={busy} title={t("esc")} aria-keyshortcuts="Escape" data-action="deny" onClick={() => onDecide(false, false)}>
          {t("deny")}
        </Button>
        <span className={styles.spacer} />
        {always && allowButton(alwaysLabel, true, "always")}
        {allowButton(t("allow"), false, "allow")}
      </div>
    </>
  );
}
