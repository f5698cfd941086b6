// What other areas draw inside the rows: agent cards, connection chips, run cards, the approval
// answer timer, payments, live views and time cards. Those built come through the named slots
// that web/app fills (./slots); the rest are stand-ins here, replaced when their area lands. Each
// piece is drawn inside its own boundary: agent data it fails on loses that piece, not the row.

import type { ReactNode } from "react";
import { HoldButton } from "../../kit/HoldButton";
import type { ApprovalCard, ToolCall } from "../chat-model";
import { rowSlots, type ApprovalAnswer, type RunCardSlotProps } from "./slots";
import { PartBoundary } from "./PartBoundary";
import styles from "./messages.module.css";

const Slot = ({ kind, children }: { kind: string; children?: ReactNode }) => (
  <div className={styles.slot} data-slot={kind}>
    {children}
  </div>
);

/** An agent-authored card shown in place of the call that showed it. */
export const AgentCardSlot = ({ callId }: { callId: string }) => {
  const Card = rowSlots().agentCard;
  return (
    <PartBoundary part={callId} text="">
      <Card callId={callId} />
    </PartBoundary>
  );
};
/** The cards of a turn's information tools. */
export const IntegrationCardsSlot = ({ calls }: { calls: readonly ToolCall[] }) => {
  const Cards = rowSlots().integrationCards;
  return (
    <PartBoundary part={calls} text="">
      <Cards calls={calls} />
    </PartBoundary>
  );
};
/** A connection chip shown in place of the call that asked for it. */
export const ConnectionChipSlot = ({ callId }: { callId: string }) => <Slot kind="connection" >{callId}</Slot>;
/** A user message that is a connection action, drawn as a chip. */
export const ConnectionActionSlot = ({ text }: { text: string }) => <Slot kind="connection-action">{text}</Slot>;
/** A multi-agent run card in place of the call that started the run; the call itself until the run is known. */
export const RunCardSlot = (props: RunCardSlotProps) => {
  const RunCard = rowSlots().runCard;
  return (
    <PartBoundary part={props.callId} text="">
      <RunCard {...props} />
    </PartBoundary>
  );
};
/** The status line's words for a run-starting call whose run is over. */
export const useRunCallEnded = (callId: string | null) => rowSlots().useRunCallEnded(callId);
/** The chat's approval answer timer: the card's countdown, from the chat's timer provider. */
export const useAnswerTimer = (id: string | null, active: boolean) => rowSlots().answerTimer.useTimer(id, active);
export const AnswerTimerSlot = ({ view }: { view: unknown }) => {
  const { Badge } = rowSlots().answerTimer;
  return <Badge view={view} />;
};
/** An opened calendar, to-do or automation step, drawn as its time card (else the plain view). */
export const TimeCardsSlot = ({ call, fallback }: { call: ToolCall; fallback: ReactNode }) => {
  const Detail = rowSlots().timeDetail;
  return (
    <PartBoundary part={call} text="">
      <Detail call={call} fallback={fallback} />
    </PartBoundary>
  );
};
/** The live cards of a turn's time steps. */
export const TurnTimeCardsSlot = ({ calls }: { calls: readonly ToolCall[] }) => {
  const Cards = rowSlots().timeCards;
  return (
    <PartBoundary part={calls} text="">
      <Cards calls={calls} />
    </PartBoundary>
  );
};
/** The cards of a turn's coding steps. */
export const TurnCodingCardsSlot = ({ calls }: { calls: readonly ToolCall[] }) => {
  const Cards = rowSlots().codingCards;
  return (
    <PartBoundary part={calls} text="">
      <Cards calls={calls} />
    </PartBoundary>
  );
};
/** A coding agent's request, drawn by the coding cards (else the plain card). */
export const CodingApprovalSlot = (props: { card: ApprovalCard; onAnswer: ApprovalAnswer; fallback: ReactNode }) => {
  const Card = rowSlots().codingApproval;
  return (
    <PartBoundary part={props.card} text="">
      <Card {...props} />
    </PartBoundary>
  );
};
/** The tray of the files a reply refers to. */
export const FileRefsSlot = ({ text }: { text: string }) => {
  const FileRefs = rowSlots().fileRefs;
  return (
    <PartBoundary part={text} text="">
      <FileRefs text={text} />
    </PartBoundary>
  );
};
/** Payments placed at a row. */
export const PaymentSlot = ({ id }: { id: string }) => {
  const Payment = rowSlots().payment;
  return (
    <PartBoundary part={id} text="">
      <Payment id={id} />
    </PartBoundary>
  );
};

/** Whether a text is a connection action chip (a connect request sent as text). */
export const isConnectionAction = (text: string): boolean => /^\[connect:[a-z0-9_-]+\]$/i.test(text.trim());

/** The press-and-hold button of a card's answer. */
export const HoldButtonSlot = ({ label, disabled, onDone }: { label: string; disabled?: boolean; onDone(): void }) => (
  <HoldButton label={label} disabled={disabled} onConfirm={onDone} className={styles.holdButton} />
);
