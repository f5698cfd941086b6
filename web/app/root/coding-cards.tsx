// The coding cards in a chat: they load with the workbench's cards the first time a turn has a
// delegation, a coding agent's request or its steps (a chat without one never loads them).
import { lazy, Suspense, type ReactNode } from "react";
import { useCardsContext, type ApprovalAnswer, type ApprovalCard, type ToolCall } from "../../conversation";
import { isCodingTool } from "../../code/cards/read";

const Cards = lazy(() => import("../../code/cards/CodingCards").then((m) => ({ default: m.CodingCards })));
const Approval = lazy(() => import("../../code/cards/CodingCards").then((m) => ({ default: m.CodingApproval })));

export function CodingCardsLazy({ calls }: { calls: readonly ToolCall[] }) {
  const coding = calls.filter((c) => isCodingTool(c.name));
  // The chat's own send: a delegation's Retry asks its agent again there.
  const chat = useCardsContext();
  if (coding.length === 0) return null;
  return (
    <Suspense fallback={null}>
      <Cards calls={coding} send={chat?.send} />
    </Suspense>
  );
}

/** A coding agent's live request; the plain card shows while the coding cards load. */
export function CodingApprovalLazy({ card, onAnswer, fallback }: { card: ApprovalCard; onAnswer: ApprovalAnswer; fallback: ReactNode }) {
  return (
    <Suspense fallback={fallback}>
      <Approval card={card} onAnswer={(choice, reason) => onAnswer(card, choice, false, reason)} />
    </Suspense>
  );
}
