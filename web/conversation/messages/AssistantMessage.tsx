// The agent's row, top to bottom: plan, reasoning, the answer's segments with the approval cards,
// compaction marks and payments placed after each, the failure notice, the turn's file changes,
// the status line and the actions.

import { memo, useEffect, useMemo, useState, type ReactNode } from "react";
import { useLocale, useTranslations } from "../../core/i18n";
import { Markdown } from "../../content/markdown";
import { approvalSlots, segmentsOf, type ApprovalCard, type ApprovalChoice, type ChatMessage, type Compaction, type ToolCall } from "../chat-model";
import type { ChangeRecord } from "../../core/client";
import { formatDuration } from "../helpers";
import { Icon, Spinner, ToolIcon } from "../../kit/icons";
import { Button, IconButton, copyText, cx } from "../../kit";
import { CheckIcon, CopyIcon } from "../../kit/glyphs";
import { describeToolCall } from "../tools";
import { ApprovalCardView } from "./ApprovalCard";
import { FileChangesCard } from "./FileChangesCard";
import { ToolGroup } from "./ToolGroup";
import { useMessageContext, useRowServices } from "./context";
import { AgentCardSlot, ConnectionChipSlot, FileRefsSlot, IntegrationCardsSlot, PaymentSlot, RunCardSlot, TurnCodingCardsSlot, TurnTimeCardsSlot, useRunCallEnded } from "./placeholders";

/** Calls that start a multi-agent run: the turn shows the run in their place. */
const RUN_CALLS: ReadonlySet<string> = new Set(["swarm_run", "start_swarm", "delegate_task", "code_delegate"]);

/** One call drawn as a step of its own (a run's call before its run is known). */
const LoneCall = ({ call, row }: { call: ToolCall; row: ChatMessage }) => {
  const cards = row.approvals ?? [];
  const calls = groupCalls([call], cards);
  return calls.length ? <ToolGroup calls={calls} allCalls={row.tools} cards={cards} /> : null;
};
import { useReveal } from "./reveal";
import { MessageIdContext } from "./row-id";
import { PartBoundary } from "./PartBoundary";
import { groupCalls, planOf, stepLabel, type T } from "./steps";
import styles from "./messages.module.css";

const COMPACTING_AFTER_MS = 400;

/** A payment placed at a row: after the segment with this index, or at the end. */
export interface PlacedPayment {
  id: string;
  slot: number | null;
}

export interface AssistantMessageProps {
  m: ChatMessage;
  payments?: readonly PlacedPayment[];
  /** The last assistant row of the chat (actions and notices act only there). */
  last?: boolean;
  /** No turn runs in the chat. */
  idle?: boolean;
  onAnswer?(rowId: string, card: ApprovalCard, choice: ApprovalChoice, auto?: boolean, reason?: string): void;
  onRetry?(rowId: string): void;
  onContinue?(rowId: string): void;
  onContinueNew?(rowId: string): void;
  canRetry?: boolean;
  onFork?(rowId: string): void;
  /** The chat is in Auto. */
  autoChat?: boolean;
  /** The computer of an offline-device failure is online again. */
  waking?: boolean;
  /** The file changes of this turn, and how to read them again. */
  changes?: readonly ChangeRecord[];
  onChangesReload?(): void;
}

function PlanCard({ m }: { m: ChatMessage }) {
  const t = useTranslations("app.messages") as T;
  const items = planOf(m);
  if (!items.length) return null;
  const done = items.filter((i) => i.status === "completed").length;
  return (
    <section className={styles.plan} data-testid="plan">
      <div className={styles.planHead}>
        <span className={styles.planTitle}>{t("plan")}</span>
        <span className={styles.muted}>{t("planDone", { done, total: items.length })}</span>
      </div>
      <ol className={styles.planList}>
        {items.map((item, i) => (
          <li key={item.id ?? i} data-status={item.status}>
            <span className={styles.planMark} aria-hidden="true">
              {item.status === "completed" ? <CheckIcon size={12} /> : item.status === "in_progress" ? <Spinner size={12} /> : null}
            </span>
            <span className={cx(item.status === "cancelled" && styles.struck)}>{item.content}</span>
            <span className="visually-hidden">{` (${t(`planStep.${item.status}`)})`}</span>
          </li>
        ))}
      </ol>
    </section>
  );
}

function Reasoning({ m }: { m: ChatMessage }) {
  const t = useTranslations("app.messages") as T;
  const [open, setOpen] = useState(false);
  const setup = m.tools.filter((c) => describeToolCall(c.name, c.args, c.preview).setup).length;
  if (!m.thinking || m.thinkingLive) return null;
  return (
    <div className={styles.reasoning} data-testid="reasoning">
      <button type="button" className={styles.linkButton} aria-expanded={open} onClick={() => setOpen(!open)}>
        <ToolIcon name="brain" size={14} />
        {t("thought")}
        {setup > 0 && <span className={styles.muted}> · {t("setupSteps", { count: setup })}</span>}
      </button>
      {open && <div className={styles.reasoningText}>{m.thinking}</div>}
    </div>
  );
}

function CompactionMark({ c, approvalPending }: { c: Compaction; approvalPending: boolean }) {
  const t = useTranslations("app.messages") as T;
  const [late, setLate] = useState(false);
  useEffect(() => {
    if (!c.running) return;
    const timer = setTimeout(() => setLate(true), COMPACTING_AFTER_MS);
    return () => clearTimeout(timer);
  }, [c.running]);
  if (c.running && (!late || approvalPending)) return null;
  return (
    <div className={styles.compaction} data-testid="compaction">
      {c.running ? t("compacting") : t("compacted")}
    </div>
  );
}

function FailureNotice({ m, last, idle, waking, props }: { m: ChatMessage; last: boolean; idle: boolean; waking: boolean; props: AssistantMessageProps }) {
  const t = useTranslations("app.messages") as T;
  const services = useRowServices();
  const act = last && idle;
  const action = (label: string, fn?: (id: string) => void) =>
    act && fn ? (
      <Button size="sm" onClick={() => fn(m.id)}>
        {label}
      </Button>
    ) : null;
  if (m.errorCode === "node_offline" && m.offlineDevice) {
    return (
      <div className={styles.notice} data-testid="failure">
        <p>{t("offline", { name: m.offlineDevice.name })}</p>
        {waking ? (
          <p>
            {t("backOnline")} {action(t("tryAgain"), props.onRetry)}
          </p>
        ) : (
          <p>
            {t("offlineHint")}{" "}
            <button type="button" className={styles.linkButton} onClick={() => services?.navigate("/app/devices")}>
              {t("devices")}
            </button>
          </p>
        )}
      </div>
    );
  }
  let text: string;
  let act2: ReactNode = null;
  if (m.errorCode === "context_full") {
    text = t("contextFull");
    act2 = action(t("continueNew"), props.onContinueNew);
  } else if (m.stopCause && m.error) {
    text = m.error;
    act2 = action(t("continue"), props.onContinue);
  } else if (m.notice === "interrupted") {
    text = t("interrupted");
    act2 = action(t("continue"), props.onContinue);
  } else if (m.notice === "partial") {
    text = t("partial");
    act2 = action(t("tryAgain"), props.onRetry);
  } else if (m.notice === "automation") text = t("automation");
  else if (m.notice === "notRun") {
    text = t("wentWrong");
    act2 = action(t("tryAgain"), props.onRetry);
  } else {
    text = m.error && m.error.trim() !== "" ? m.error : t("wentWrong");
    act2 = action(t("tryAgain"), props.onRetry);
  }
  return (
    <div className={styles.notice} role="note" data-testid="failure">
      <span>{text}</span>
      {act2}
    </div>
  );
}

function spanOfRow(m: ChatMessage): number | null {
  const starts = [m.startedAt, ...m.tools.map((c) => c.startedAt)].filter((v): v is number => typeof v === "number");
  const ends = [m.endedAt, ...m.tools.map((c) => c.endedAt)].filter((v): v is number => typeof v === "number");
  if (!starts.length || !ends.length) return null;
  return Math.max(...ends) - Math.min(...starts);
}

function StatusLine({ m, running }: { m: ChatMessage; running: ToolCall | undefined }) {
  const t = useTranslations("app.messages") as T;
  const locale = useLocale();
  const [open, setOpen] = useState(false);
  // A team that is over no longer says it is working, though the turn goes on.
  const ended = useRunCallEnded(running && RUN_CALLS.has(running.name) ? (running.callId ?? running.id) : null);
  if (m.status === "streaming") {
    const waiting = (m.approvals ?? []).some((c) => c.state === "pending");
    const label = waiting ? t("waitingOk") : running ? (ended ?? stepLabel(running, "running", t, locale).label) : t("thinking");
    const live = m.thinkingLive && m.thinking ? m.thinking : null;
    return (
      <div className={styles.status} aria-live="polite" data-testid="status-line">
        <Spinner size={12} />
        <span>{label}</span>
        {live && (
          <button type="button" className={styles.linkButton} aria-expanded={open} onClick={() => setOpen(!open)}>
            {open ? t("hideThinking") : t("showThinking")}
          </button>
        )}
        {live && !open && <span className={styles.peek}>{live.slice(-80)}</span>}
        {live && open && <div className={styles.reasoningText}>{live}</div>}
      </div>
    );
  }
  let text: string | null = null;
  if (m.status === "error") text = t("didntFinish");
  else if (m.status === "stopped") {
    const r = m.stopReason;
    text = r ? t("stoppedBecause", { reason: r.kind === "text" ? r.text : t(`stopReason.${r.kind}`) }) : t("stopped");
  } else if (m.resumed) text = t("resumed");
  else {
    const span = spanOfRow(m);
    if (span !== null && span >= 1000) text = t("workedFor", { duration: formatDuration(span) });
  }
  return text ? (
    <div className={styles.status} data-testid="status-line">
      {text}
    </div>
  ) : null;
}

function Text({ text, streaming, replayed }: { text: string; streaming: boolean; replayed: number }) {
  const shown = useReveal(text, streaming, replayed);
  return <Markdown text={text.slice(0, shown)} streaming={streaming} behind={shown < text.length} />;
}

export const AssistantMessage = memo(function AssistantMessage(props: AssistantMessageProps) {
  const { m, payments = [], last = false, idle = true, autoChat = false, waking = false, canRetry = true } = props;
  const t = useTranslations("app.messages") as T;
  const lookup = useMessageContext();
  const [copied, setCopied] = useState(false);
  const streaming = m.status === "streaming";
  const segments = useMemo(() => segmentsOf(m), [m]);
  const cards = useMemo(() => m.approvals ?? [], [m.approvals]);
  const slots = useMemo(() => approvalSlots(cards, segments, m.tools), [cards, segments, m.tools]);
  const approvalPending = cards.some((c) => c.state === "pending");
  const running = m.tools.find((c) => c.status === "running" && !describeToolCall(c.name, c.args, c.preview).quiet);
  const answer = (card: ApprovalCard, choice: ApprovalChoice, auto?: boolean, reason?: string) => props.onAnswer?.(m.id, card, choice, auto, reason);

  const after = (slot: number) => (
    <>
      {cards.map((c, i) => (slots[i] === slot ? <ApprovalCardView key={c.requestId ?? `${c.runId}${i}`} card={c} autoChat={autoChat} onAnswer={answer} /> : null))}
      {payments.filter((p) => p.slot === slot).map((p) => (
        <PaymentSlot key={p.id} id={p.id} />
      ))}
    </>
  );

  const segmentView = (s: (typeof segments)[number], index: number) => {
    if (s.kind === "text") {
      const isLast = index === segments.length - 1 || !segments.slice(index + 1).some((x) => x.kind === "text");
      const segStreaming = streaming && isLast;
      // Only the text still arriving is busy; a run that waits for an answer changes nothing.
      return (
        <div key={s.key} aria-busy={segStreaming && !approvalPending}>
          <PartBoundary part={s.text} text={s.text}>
            <Text text={s.text} streaming={segStreaming} replayed={Math.max(0, (m.replayed ?? 0) - s.start)} />
          </PartBoundary>
        </div>
      );
    }
    if (s.kind === "compaction") return <CompactionMark key={s.key} c={s.compaction} approvalPending={approvalPending} />;
    // Calls that show a card, a connection chip or a run in their place split the group.
    const parts: ReactNode[] = [];
    let run: ToolCall[] = [];
    const flush = () => {
      const calls = groupCalls(run, cards);
      if (calls.length) parts.push(<ToolGroup key={`${s.key}-${calls[0]!.id}`} calls={calls} allCalls={m.tools} cards={cards} />);
      run = [];
    };
    for (const call of s.calls) {
      if (lookup.hiddenCalls.has(call.id)) continue;
      if (lookup.cardByCall.has(call.id) || lookup.cardOfCall.has(call.id)) {
        flush();
        parts.push(<AgentCardSlot key={call.id} callId={call.id} />);
      } else if (lookup.askOfCall.has(call.id)) {
        flush();
        parts.push(<ConnectionChipSlot key={call.id} callId={call.id} />);
      } else if (RUN_CALLS.has(call.name)) {
        flush();
        parts.push(
          <RunCardSlot key={call.id} callId={call.callId ?? call.id} name={call.name} turnId={m.id} at={call.startedAt ?? m.startedAt ?? 0} fallback={<LoneCall call={call} row={m} />} />,
        );
      } else run.push(call);
    }
    flush();
    return parts;
  };

  const text = m.content.trim();
  const error = m.status === "error" || m.notice !== undefined;
  return (
    <MessageIdContext.Provider value={m.id}>
      <article className={styles.assistantRow} data-testid="assistant-row" data-last={last || undefined}>
        <PlanCard m={m} />
        <Reasoning m={m} />
        {after(-1)}
        {segments.map((s, i) => (
          <div key={s.key} className={styles.segment}>
            {segmentView(s, i)}
            {after(i)}
          </div>
        ))}
        <TurnTimeCardsSlot calls={m.tools} />
        <TurnCodingCardsSlot calls={m.tools} />
        <IntegrationCardsSlot calls={m.tools} />
        {payments.filter((p) => p.slot === null).map((p) => (
          <PaymentSlot key={p.id} id={p.id} />
        ))}
        {m.compacting && !approvalPending && !(m.compactions ?? []).some((c) => c.running) && <div className={styles.compaction}>{t("compacting")}</div>}
        {!m.compacting && m.compactedLive && <div className={styles.compaction}>{t("compacted")}</div>}
        {error && <FailureNotice m={m} last={last} idle={idle} waking={waking} props={props} />}
        {!streaming && text ? <FileRefsSlot text={m.content} /> : null}
        {props.changes?.map((c) => (
          <FileChangesCard key={c.id} change={c} onReload={() => props.onChangesReload?.()} />
        ))}
        <div className={styles.rowFoot}>
          {!streaming && (
            <div className={styles.rowActions}>
              {text && (
                <IconButton
                  label={copied ? t("copied") : t("copy")}
                  size="sm"
                  onClick={() => {
                    void copyText(m.content);
                    setCopied(true);
                  }}
                >
                  {copied ? <CheckIcon size={14} /> : <CopyIcon size={14} />}
                </IconButton>
              )}
              {last && idle && m.status === "stopped" && props.onContinue && (
                <Button size="sm" variant="quiet" onClick={() => props.onContinue?.(m.id)} data-action="continue">
                  {t("continue")}
                </Button>
              )}
              {last && idle && !error && canRetry && props.onRetry && (
                <IconButton label={t("tryAgain")} size="sm" onClick={() => props.onRetry?.(m.id)} data-action="retry">
                  <Icon name="retry" size={14} />
                </IconButton>
              )}
              {text && props.onFork && (
                <IconButton label={t("forkChat")} size="sm" onClick={() => props.onFork?.(m.id)} data-action="fork">
                  <Icon name="branch" size={14} />
                </IconButton>
              )}
            </div>
          )}
          <StatusLine m={m} running={running} />
        </div>
      </article>
    </MessageIdContext.Provider>
  );
});
