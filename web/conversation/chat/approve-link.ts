// An approval answered from a notification's link (?approve=<request>&choice=once|deny): which
// card it names, and whether a link may answer it at all. Anything that spends money, is over a
// limit or must be held to allow is left for the user to answer on the card itself.

import type { ApprovalCard, ChatMessage } from "../chat-model";

export const APPROVE_ID_MAX = 200;
export const APPROVE_WAIT_MS = 15_000;

export interface ApproveLink {
  id: string;
  choice: "once" | "deny";
}

/** The link's request and choice, or null when the parameters are missing or malformed. */
export function readApproveLink(query: URLSearchParams): ApproveLink | null {
  const id = query.get("approve") ?? "";
  const choice = query.get("choice");
  if (id === "" || [...id].length > APPROVE_ID_MAX) return null;
  if (choice !== "once" && choice !== "deny") return null;
  return { id, choice };
}

/** The pending card the link names: by request id, or the only pending card of the run it names. */
export function findLinkedCard(rows: readonly ChatMessage[], id: string): { rowId: string; card: ApprovalCard } | null {
  const pending: { rowId: string; card: ApprovalCard }[] = [];
  for (const r of rows) for (const card of r.approvals ?? []) if (card.state === "pending") pending.push({ rowId: r.id, card });
  const byRequest = pending.find((p) => p.card.requestId === id);
  if (byRequest) return byRequest;
  const ofRun = pending.filter((p) => p.card.runId === id);
  return ofRun.length === 1 ? ofRun[0]! : null;
}

/** Whether a link may answer the card: never for payments, money, costs, limits or held cards. */
export function linkMayAnswer(card: ApprovalCard): boolean {
  if (card.kind === "payment" || card.kind === "money") return false;
  if (card.overLimit || card.hold) return false;
  const cost = (card as unknown as Record<string, unknown>).cost;
  return cost === undefined || cost === null;
}
