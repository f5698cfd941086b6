// A helper's approval inside the chat and the member views: what it asks, the choices while it
// waits, and afterwards one line of what came of it.

import { useEffect, useState, type KeyboardEvent, type Ref } from "react";
import { useTranslations } from "../../../core/i18n/provider";
import { Button, HoldButton, cx } from "../../../kit";
import { TextInput } from "../../../kit/controls";
import type { HelperApproval, Run } from "../../../core/schemas/swarm";
import { TimerBadge, useAnswerTimer } from "../timer/AnswerTimer";
import type { TimerView } from "../timer/timer";
import {
  headline,
  helperOutcome,
  isCoder,
  isInstructionsChange,
  isSensitiveApproval,
  kicker,
  markAskSeen,
  resultText,
  useAskSeen,
  withoutBidi,
  type AnswerResult,
  type Outcome,
  type T,
} from "./helper";
import styles from "./HelperApprovalCard.module.css";

export const REASON_MAX = 2_000;
export const FOLD_MS = 1_400;
const FOLD_LINES = 3;
const FOLD_CHARS = 400;

/** A command after a "$", folded to three lines when long. */
export function CommandBlock({ command, testid }: { command: string; testid?: string }) {
  const t = useTranslations("app.chat.approval");
  const [all, setAll] = useState(false);
  const lines = command.split("\n");
  const long = lines.length > FOLD_LINES || [...command].length > FOLD_CHARS;
  const shown = long && !all ? [...lines.slice(0, FOLD_LINES).join("\n")].slice(0, FOLD_CHARS).join("") + " …" : command;
  return (
    <div data-testid={testid}>
      <pre className={styles.command}>
        <span className={styles.prompt} aria-hidden="true">
          ${" "}
        </span>
        {shown.split(/(\s+)/).map((word, i) => (
          <span key={i}>{word}</span>
        ))}
      </pre>
      {long && (
        <button type="button" className={styles.link} onClick={() => setAll(!all)}>
          {all ? t("showLess") : t("showAll")}
        </button>
      )}
    </div>
  );
}

export interface HelperApprovalCardProps {
  approval: HelperApproval;
  outcome: Outcome;
  timer: TimerView | null;
  compact?: boolean;
  onAnswer(choice: string, reason: string | null): void;
  /** Only on expired cards; resolves true when the ask went out. */
  askAgain?: (() => Promise<boolean>) | null;
  cardRef?: Ref<HTMLElement>;
}

export function HelperApprovalCard({ approval: a, outcome, timer, compact = false, onAnswer, askAgain, cardRef }: HelperApprovalCardProps) {
  const t = useTranslations("app.chat.approval") as T;
  const [wide, setWide] = useState(false);
  const [reason, setReason] = useState("");
  const [asked, setAsked] = useState(false);
  // An allow that was pending here folds away; one never seen pending is not shown at all.
  const [sawPending] = useState(outcome.state === "pending" || outcome.state === "sending");
  const [folded, setFolded] = useState(false);
  const allowed = outcome.state === "allowed";
  useEffect(() => {
    if (!allowed) return;
    const fold = setTimeout(() => setFolded(true), FOLD_MS);
    return () => clearTimeout(fold);
  }, [allowed]);

  const coder = isCoder(a);
  if (outcome.state !== "pending" && outcome.state !== "sending") {
    if (allowed && (!sawPending || folded)) return null;
    const text = resultText(outcome, coder, timer?.total ?? null, t);
    return (
      <div ref={cardRef as Ref<HTMLDivElement>} className={cx(styles.result, allowed && styles.fade)} data-helper-result={outcome.state}>
        <span>{text}</span>
        {outcome.state === "expired" && askAgain && !asked && (
          <Button size="sm" variant="quiet" onClick={() => void askAgain().then((ok) => ok && setAsked(true))}>
            {t("askAgain")}
          </Button>
        )}
      </div>
    );
  }

  const sending = outcome.state === "sending";
  const instructions = isInstructionsChange(a);
  const offerWide = !a.hold && !instructions && !isSensitiveApproval(a) && !compact && (a.choices.length === 0 || a.choices.includes("session"));
  const send = (choice: string) => onAnswer(choice, choice === "deny" && reason.trim() ? reason.trim() : null);
  const onReasonKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter" && reason.trim()) {
      e.preventDefault();
      send("deny");
    }
  };
  return (
    <section ref={cardRef} className={cx(styles.card, compact && styles.compact)} data-helper-approval={a.request_id} aria-label={withoutBidi(headline(a, t))}>
      <p className={styles.kicker}>{kicker(a, t)}</p>
      <h3 className={styles.headline}>{headline(a, t)}</h3>
      {a.command.trim() && <CommandBlock command={a.command} testid="helper-command" />}
      <TimerBadge view={timer} />
      {coder && (
        <TextInput
          className={styles.reason}
          value={reason}
          maxLength={REASON_MAX}
          placeholder={t("reason")}
          aria-label={t("reason")}
          disabled={sending}
          onChange={(e) => setReason(e.target.value)}
          onKeyDown={onReasonKey}
        />
      )}
      <div className={styles.controls}>
        {offerWide && (
          <label className={styles.check}>
            <input type="checkbox" checked={wide} disabled={sending} onChange={(e) => setWide(e.target.checked)} />
            {t(coder ? "project" : "session")}
          </label>
        )}
        <span className={styles.spacer} />
        <Button size="sm" disabled={sending} data-choice="deny" onClick={() => send("deny")}>
          {t("deny")}
        </Button>
        {a.hold ? (
          <HoldButton label={t("hold")} busy={sending} actionId="once" className={styles.small} onConfirm={() => send("once")} />
        ) : (
          <Button size="sm" variant="primary" disabled={sending} data-choice="once" onClick={() => send(offerWide && wide ? "session" : "once")}>
            {t("once")}
          </Button>
        )}
      </div>
    </section>
  );
}

export interface LiveHelperApprovalProps {
  approval: HelperApproval;
  run: Run;
  compact?: boolean;
  /** Sends the answer (see answerHelperApproval); the card keeps what came of it. */
  onAnswer(approval: HelperApproval, choice: string, reason: string | null): Promise<AnswerResult>;
  askAgain?: (() => Promise<boolean>) | null;
}

/** A helper approval of a live run: its outcome from the run and from here, and its countdown. */
export function LiveHelperApproval({ approval: a, run, compact = false, onAnswer, askAgain }: LiveHelperApprovalProps) {
  const [local, setLocal] = useState<Outcome | null>(null);
  const [sending, setSending] = useState(false);
  const here = useAskSeen(a.request_id);
  const outcome = helperOutcome({
    resolved: run.resolved[a.request_id] ?? null,
    local,
    sending,
    listed: run.approvals.some((x) => x.request_id === a.request_id),
    here,
  });
  const pending = outcome.state === "pending";
  const timer = useAnswerTimer(a.request_id, pending, { helper: true });
  const view = useHelperTimerView(a, timer.view, timer.ready, pending);

  const answer = (choice: string, reason: string | null) => {
    if (!pending || sending) return;
    markAskSeen(a.request_id);
    setSending(true);
    void onAnswer(a, choice, reason).then(
      (result) => {
        setSending(false);
        if (result === "ok") setLocal({ state: choice === "deny" ? "denied" : "allowed", choice });
        else if (result === "elsewhere") setLocal({ state: "elsewhere" });
        else markAskSeen(a.request_id, false);
      },
      () => {
        setSending(false);
        markAskSeen(a.request_id, false);
      },
    );
  };
  return (
    <HelperApprovalCard
      approval={a}
      outcome={outcome}
      timer={view}
      compact={compact}
      onAnswer={answer}
      askAgain={askAgain}
      cardRef={timer.ref}
    />
  );
}

const WAITS: Omit<TimerView, "total"> = { seconds: 0, paused: false, floor: null, kind: "helper_approval", choice: null, waits: true };

/** The provider's countdown once it has one; before that, the approval's own end time. */
function useHelperTimerView(a: HelperApproval, provided: TimerView | null, ready: boolean, pending: boolean): TimerView | null {
  const [now, setNow] = useState(() => Date.now());
  const ticking = pending && !ready && a.timer_ends_at !== null;
  useEffect(() => {
    if (!ticking) return;
    const tick = setInterval(() => setNow(Date.now()), 500);
    return () => clearInterval(tick);
  }, [ticking]);
  if (!pending) return provided;
  if (provided?.floor) return provided;
  if (ready) return provided && (provided.waits || provided.paused) ? { ...WAITS, total: provided.total } : provided;
  if (a.timer_ends_at === null) return { ...WAITS, total: 0 };
  const seconds = Math.max(0, Math.ceil((a.timer_ends_at - now) / 1000));
  return { ...WAITS, waits: false, seconds, total: Math.max(20, seconds) };
}
