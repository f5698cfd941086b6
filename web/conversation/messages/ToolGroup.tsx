// A run of steps: one line (what runs now, the single step, or a summary), folded until opened
// when it holds two or more; commands that still run (or wait for an answer) show as terminals.

import { memo, useState } from "react";
import { useLocale, useTranslations } from "../../core/i18n";
import type { ApprovalCard, ToolCall } from "../chat-model";
import { formatDuration } from "../helpers";
import { Spinner, ToolIcon } from "../../kit/icons";
import { cx } from "../../kit";
import { describeToolCall } from "../tools";
import { TerminalCard } from "./TerminalCard";
import { ToolDetails } from "./ToolDetails";
import { PartBoundary } from "./PartBoundary";
import { useNow } from "../../kit/now";
import { useRowServices } from "./context";
import { rowSlots } from "./slots";
import { commandLine, commandOf, commandState, groupLine, isTerminalCall, stepLabel, watchableSteps, type T } from "./steps";
import styles from "./messages.module.css";

const SHORT_COMMAND_MS = 2000;

const sameCommand = (a: string | null, b: string) => a !== null && a.replace(/\s+/g, " ").trim() === b.replace(/\s+/g, " ").trim();
const cardOf = (call: ToolCall, cards: readonly ApprovalCard[]) => {
  const cmd = commandOf(call);
  return cards.find((c) => sameCommand(cmd, c.command));
};

function CommandLine({ call, card, showShort }: { call: ToolCall; card?: ApprovalCard; showShort: boolean }) {
  const t = useTranslations("app.messages") as T;
  const [open, setOpen] = useState(false);
  const state = commandState(call, card);
  const ms = call.startedAt !== null && call.endedAt !== null ? call.endedAt - call.startedAt : null;
  return (
    <div className={styles.step}>
      <button type="button" className={styles.stepLine} aria-expanded={open} onClick={() => setOpen(!open)} data-testid="command-line">
        <ToolIcon name="terminal" size={14} />
        <span className={cx(styles.stepLabel, state !== "ran" && styles.failedText)}>{t(`command.${state}`)}</span>
        <code className={styles.stepTarget}>{commandLine(call)}</code>
        {ms !== null && (showShort || ms >= SHORT_COMMAND_MS) && <span className={styles.muted}>{formatDuration(ms)}</span>}
      </button>
      {open && <TerminalCard call={call} card={card} />}
    </div>
  );
}

/** A step opened: its details (kept to their own place when they cannot be drawn), and "Pin to side panel" where the chat has one. */
function StepDetails({ call, calls }: { call: ToolCall; calls: readonly ToolCall[] }) {
  const t = useTranslations("app.messages") as T;
  const services = useRowServices();
  return (
    <>
      <PartBoundary part={call} text={call.result?.text ?? ""}>
        <ToolDetails call={call} calls={calls} />
      </PartBoundary>
      {services?.focus && (
        <button type="button" className={styles.linkButton} onClick={() => services.focus?.(call.id)} data-focus-step={call.id}>
          {t("showInPanel")}
        </button>
      )}
      {services?.pin && (
        <button type="button" className={styles.linkButton} onClick={() => services.pin?.(call.id)} data-pin-step={call.id}>
          {t("pin")}
        </button>
      )}
    </>
  );
}

function StepRow({ call, calls }: { call: ToolCall; calls: readonly ToolCall[] }) {
  const t = useTranslations("app.messages") as T;
  const locale = useLocale();
  const [open, setOpen] = useState(false);
  const d = describeToolCall(call.name, call.args, call.preview);
  const { label, target } = stepLabel(call, call.status === "running" ? "running" : "done", t, locale);
  return (
    <div className={styles.step}>
      <button type="button" className={styles.stepLine} aria-expanded={open} onClick={() => setOpen(!open)}>
        <ToolIcon name={d.icon} size={14} />
        <span className={cx(styles.stepLabel, call.status === "failed" && styles.failedText)}>{label}</span>
        {target && <span className={styles.stepTarget}>{target}</span>}
      </button>
      {open && <StepDetails call={call} calls={calls} />}
    </div>
  );
}

function WatchSteps({ calls, allCalls }: { calls: readonly ToolCall[]; allCalls: readonly ToolCall[] }) {
  const steps = watchableSteps(calls, allCalls);
  if (!steps.length) return null;
  const Watch = rowSlots().watchStep;
  return (
    <div className={styles.watchSteps}>
      {steps.map((s) => (
        <Watch key={s.kind} call={s.call} kind={s.kind} />
      ))}
    </div>
  );
}

export interface ToolGroupProps {
  calls: readonly ToolCall[];
  /** Every call of the turn (browser pages, frames). */
  allCalls: readonly ToolCall[];
  /** The turn's approval cards. */
  cards: readonly ApprovalCard[];
}

export const ToolGroup = memo(function ToolGroup({ calls, allCalls, cards }: ToolGroupProps) {
  const t = useTranslations("app.messages") as T;
  const locale = useLocale();
  const running = calls.some((c) => c.status === "running");
  const now = useNow(running);
  const [open, setOpen] = useState(false);
  const openCards = cards.filter((c) => c.state === "pending" || c.state === "sending");
  const terminals = calls.filter(isTerminalCall);
  const active = terminals.filter((c) => c.status === "running" || openCards.some((card) => sameCommand(commandOf(c), card.command)));
  if (calls.length === 1 && terminals.length === 1 && active.length === 0) {
    return <CommandLine call={calls[0]!} card={cardOf(calls[0]!, cards)} showShort={false} />;
  }
  const line = groupLine(calls, allCalls, now, t, locale);
  const foldable = calls.length >= 2;
  const first = calls[0]!;
  const icon = describeToolCall(first.name, first.args, first.preview).icon;
  const head = (
    <>
      {running ? <Spinner size={14} /> : <ToolIcon name={calls.length === 1 ? icon : "list"} size={14} />}
      <span className={styles.groupText} data-testid="group-line">
        {[line.text, ...line.extras].join(" · ")}
      </span>
    </>
  );
  return (
    <div className={styles.group} data-testid="tool-group">
      {foldable ? (
        <button type="button" className={styles.groupLine} aria-expanded={open} onClick={() => setOpen(!open)}>
          {head}
          <span className={styles.fold}>{open ? t("hideSteps") : t("showSteps")}</span>
        </button>
      ) : (
        <SingleStep call={first} calls={allCalls}>
          {head}
        </SingleStep>
      )}
      {foldable && open && (
        <div className={styles.steps}>
          {calls.map((c) =>
            isTerminalCall(c) && !active.includes(c) ? (
              <CommandLine key={c.id} call={c} card={cardOf(c, cards)} showShort />
            ) : active.includes(c) ? null : (
              <StepRow key={c.id} call={c} calls={allCalls} />
            ),
          )}
        </div>
      )}
      <WatchSteps calls={calls} allCalls={allCalls} />
      {active.map((c) => (
        <TerminalCard key={c.id} call={c} card={cardOf(c, cards)} />
      ))}
    </div>
  );
});

function SingleStep({ call, calls, children }: { call: ToolCall; calls: readonly ToolCall[]; children: React.ReactNode }) {
  const [open, setOpen] = useState(false);
  if (isTerminalCall(call)) return <div className={styles.groupLine}>{children}</div>;
  return (
    <>
      <button type="button" className={styles.groupLine} aria-expanded={open} onClick={() => setOpen(!open)}>
        {children}
      </button>
      {open && <StepDetails call={call} calls={calls} />}
    </>
  );
}
