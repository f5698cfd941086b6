// The main agent's approval card: what it asks, the wider answer to choose, Deny and Allow; once
// answered a one-line result (allowed results fade away).

import { memo, useState } from "react";
import { useTranslations } from "../../core/i18n";
import { isNeverAutoAllowed } from "../../core/schemas/autoAllow";
import type { ApprovalCard as Card, ApprovalChoice } from "../chat-model";
import { Button, cx } from "../../kit";
import { AnswerTimerSlot, CodingApprovalSlot, HoldButtonSlot, useAnswerTimer } from "./placeholders";
import type { ApprovalAnswer } from "./slots";
import { approvalResult, type T } from "./steps";
import { COMMAND_FOLD, FoldedText } from "./FoldedText";
import styles from "./messages.module.css";

const PROTECTED_KINDS = new Set(["protected", "protected_change", "instructions"]);

export interface ApprovalCardProps {
  card: Card;
  /** The chat is in Auto. */
  autoChat?: boolean;
  onAnswer: ApprovalAnswer;
}

const upperFirst = (s: string) => (s ? s[0]!.toUpperCase() + s.slice(1) : s);

export const ApprovalCardView = memo(function ApprovalCardView(props: ApprovalCardProps) {
  // A coding agent's request is answered in the coding cards' own card, where they are loaded.
  if (props.card.kind === "coding") return <CodingApprovalSlot card={props.card} onAnswer={props.onAnswer} fallback={<PlainApprovalCard {...props} />} />;
  return <PlainApprovalCard {...props} />;
});

const PlainApprovalCard = memo(function PlainApprovalCard({ card, autoChat = false, onAnswer }: ApprovalCardProps) {
  const t = useTranslations("app.messages") as T;
  const [wide, setWide] = useState(false);
  const open = card.state === "pending" || card.state === "sending";
  const timer = useAnswerTimer(card.requestId, card.state === "pending");
  if (!open) {
    const text = approvalResult(card, t);
    if (!text) return null;
    const allowed = card.state !== "denied" && card.state !== "expired";
    // What was refused stays readable under the result; an allowed one fades away with it.
    const command = !allowed && !PROTECTED_KINDS.has(card.kind ?? "") ? card.command.trim() : "";
    return (
      <div className={cx(styles.approvalResult, allowed && styles.fade)} data-testid="approval-result" data-tone={allowed ? "good" : "muted"}>
        {text}
        {command && <FoldedText text={command} fold={COMMAND_FOLD} className={styles.approvalCommand} />}
      </div>
    );
  }
  const sending = card.state === "sending";
  const protectedChange = PROTECTED_KINDS.has(card.kind ?? "");
  const isCommand = !protectedChange && card.command.trim() !== "";
  const title = protectedChange ? t("approval.protected") : isCommand ? t("approval.command") : t("approval.ok");
  const wider: { choice: ApprovalChoice; label: string; auto?: true } | null =
    card.hold
      ? null
      : card.autoKey && autoChat && !isNeverAutoAllowed(card.autoKey)
        ? { choice: "always", label: t("approval.autoFromNow"), auto: true }
        : card.choices.includes("always")
          ? { choice: "always", label: t("approval.always") }
          : card.choices.includes("session")
            ? { choice: "session", label: t("approval.session") }
            : null;
  return (
    <section ref={timer.ref} className={styles.approval} aria-label={title} data-testid="approval-card">
      <h3 className={styles.approvalTitle}>{title}</h3>
      {isCommand && <FoldedText text={card.command} fold={COMMAND_FOLD} className={styles.approvalCommand} />}
      {card.description && <p className={styles.approvalText}>{upperFirst(card.description)}</p>}
      {card.overLimit && <p className={styles.warningText}>{t("approval.overLimit")}</p>}
      <AnswerTimerSlot view={timer.view} />
      <div className={styles.approvalControls}>
        {wider && (
          <label className={styles.check}>
            <input type="checkbox" checked={wide} disabled={sending} onChange={(e) => setWide(e.target.checked)} />
            {wider.label}
          </label>
        )}
        <span className={styles.spacer} />
        <Button size="sm" disabled={sending} onClick={() => onAnswer(card, "deny")}>
          {sending ? t("approval.sending") : t("approval.deny")}
        </Button>
        {card.hold ? (
          <HoldButtonSlot label={t("approval.hold")} disabled={sending} onDone={() => onAnswer(card, "once")} />
        ) : (
          <Button size="sm" variant="primary" disabled={sending} onClick={() => onAnswer(card, wide && wider ? wider.choice : "once", wide && wider?.auto)}>
            {sending ? t("approval.sending") : wide && wider ? wider.label : t("approval.once")}
          </Button>
        )}
      </div>
    </section>
  );
});
