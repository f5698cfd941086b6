// Approval cards inside an answer: made from request events, given their state when answered,
// and placed from the chat's approval history.

import type { ApprovalChoice } from "../../core/live";
import { dataOf, nonEmpty, num } from "./read";
import type { ApprovalCard, ApprovalCardState, ApprovalHistoryEntry, ChatMessage, Position, StreamEvent } from "./types";

export const TIMER_AFTER_DEFAULT_S = 20;
const OPEN: ReadonlySet<ApprovalCardState> = new Set(["pending", "sending"]);

export const isOpenCard = (card: ApprovalCard): boolean => OPEN.has(card.state);

/** The card of an "approval.request" event, pending; null for other events. */
export function approvalFromEvent(event: StreamEvent): ApprovalCard | null {
  if (event.type !== "approval.request" || !event.approval) return null;
  return { ...event.approval, state: "pending" };
}

/** The state an answer with that choice, given through `via`, leaves a card in. */
export function answeredState(choice: string | null | undefined, via: string | null | undefined): ApprovalCardState {
  if (choice === "deny") return "denied";
  if (via === "auto") return "auto";
  if (via === "timer") return "timer";
  if (choice === "always") return "always";
  if (choice === "auto") return "auto";
  return "approved";
}

export type ApprovalExtra = Partial<Pick<ApprovalCard, "timerAfter">>;

/** The card's state, scope and extra fields after this device answered it. */
export function approvalState(
  choice: ApprovalChoice | "auto",
  via: string | null,
  answer: { ok: boolean; answered?: { choice: string; via: string | null; afterS: number | null } },
): [ApprovalCardState, ApprovalCard["scope"] | undefined, ApprovalExtra] {
  if (answer.ok) {
    const scope = choice === "auto" || via === "auto" ? "auto" : choice === "session" ? "session" : undefined;
    return [answeredState(choice, via), scope, {}];
  }
  const a = answer.answered;
  if (!a) return ["expired", undefined, {}];
  const state = answeredState(a.choice, a.via);
  return [state, a.choice === "session" ? "session" : undefined, state === "timer" ? { timerAfter: a.afterS ?? TIMER_AFTER_DEFAULT_S } : {}];
}

const sameCard = (a: Pick<ApprovalCard, "runId" | "requestId">, b: Pick<ApprovalCard, "runId" | "requestId">) => a.runId === b.runId && a.requestId === b.requestId;

/** The row with that card given a state (and scope and extra fields); the same row when it has no such card. */
export function setApprovalState(
  row: ChatMessage,
  card: Pick<ApprovalCard, "runId" | "requestId">,
  state: ApprovalCardState,
  scope?: ApprovalCard["scope"],
  extra: ApprovalExtra = {},
): ChatMessage {
  const cards = row.approvals ?? [];
  const i = cards.findIndex((c) => sameCard(c, card));
  if (i < 0) return row;
  const next = cards.slice();
  next[i] = { ...(cards[i] as ApprovalCard), state, ...(scope ? { scope } : {}), ...extra };
  return { ...row, approvals: next };
}

/** The row's cards without positions, so each shows after the last group of steps. */
export function stripApprovalPositions(row: ChatMessage): ChatMessage {
  if (!row.approvals?.some((c) => c.after)) return row;
  return { ...row, approvals: row.approvals.map(({ after: _after, ...c }) => c) };
}

// ---- the reducer's rules -----------------------------------------------------------------

export const positionOf = (row: ChatMessage): Position => ({ text: row.content.length, tools: row.tools.length });

/** An "approval.request" applied to the row's cards. */
export function requestCard(row: ChatMessage, event: StreamEvent): ApprovalCard[] | null {
  const card = approvalFromEvent(event);
  if (!card) return null;
  const cards = row.approvals ?? [];
  const i = cards.findIndex((c) => sameCard(c, card));
  if (i < 0) return [...cards, { ...card, after: positionOf(row) }];
  if (cards[i]?.after) return null;
  const next = cards.slice();
  next[i] = { ...(cards[i] as ApprovalCard), after: positionOf(row) };
  return next;
}

/** An "approval.responded" applied to the first open card of that run (and request). */
export function respondCard(cards: ApprovalCard[], event: StreamEvent): ApprovalCard[] | null {
  const d = dataOf(event.raw);
  const runId = event.runId ?? (typeof d.run_id === "string" ? d.run_id : "");
  const requestId = event.requestId ?? (nonEmpty(d.request_id) ? d.request_id : null);
  const i = cards.findIndex((c) => c.runId === runId && isOpenCard(c) && (requestId === null || c.requestId === requestId));
  if (i < 0) return null;
  const choice = event.choice ?? (typeof d.choice === "string" ? d.choice : null);
  const via = typeof d.via === "string" ? d.via : null;
  const state = answeredState(choice, via);
  const next = cards.slice();
  const card: ApprovalCard = { ...(cards[i] as ApprovalCard), state };
  if (state === "timer") card.timerAfter = num(d.after_s) ?? TIMER_AFTER_DEFAULT_S;
  if (choice === "session") card.scope = "session";
  next[i] = card;
  return next;
}

/** An "approval.expired" applied to the open card of that run and request. */
export function expireCard(cards: ApprovalCard[], event: StreamEvent): ApprovalCard[] | null {
  const d = dataOf(event.raw);
  if (!nonEmpty(d.request_id)) return null;
  const i = cards.findIndex((c) => c.runId === String(d.run_id ?? "") && c.requestId === d.request_id && isOpenCard(c));
  if (i < 0) return null;
  const next = cards.slice();
  next[i] = { ...(cards[i] as ApprovalCard), state: "expired" };
  return next;
}

/** At a run's end: open cards of helpers go, the row's other open cards expire. */
export function closeCards(cards: ApprovalCard[]): ApprovalCard[] | null {
  if (!cards.some(isOpenCard)) return null;
  return cards.filter((c) => !(c.helper && isOpenCard(c))).map((c) => (isOpenCard(c) ? { ...c, state: "expired" as const } : c));
}

// ---- the approval history ----------------------------------------------------------------

const isSettled = (e: ApprovalHistoryEntry): boolean => e.answer !== null || e.expired;

function cardFromHistory(e: ApprovalHistoryEntry, after?: Position): ApprovalCard {
  const state: ApprovalCardState = e.answer ? answeredState(e.answer.choice, e.answer.via) : "expired";
  const card: ApprovalCard = { ...e.approval, state };
  if (state === "timer") card.timerAfter = e.answer?.afterS ?? TIMER_AFTER_DEFAULT_S;
  if (e.answer?.choice === "session") card.scope = "session";
  if (after) card.after = after;
  return card;
}

/** Request ids of that run that the history shows answered or expired and that are not pending. */
export function answeredRequestIds(runId: string, pending: readonly { requestId?: string | null; request_id?: unknown }[], history: readonly ApprovalHistoryEntry[]): Set<string> {
  const open = new Set(pending.map((p) => p.requestId ?? p.request_id).filter(nonEmpty));
  const out = new Set<string>();
  for (const e of history) {
    const id = e.approval.requestId;
    if (e.approval.runId === runId && id && isSettled(e) && !open.has(id)) out.add(id);
  }
  return out;
}

/** The row with the answered and expired cards of that run that it does not show yet. */
export function addAnsweredApprovals(row: ChatMessage, runId: string, history: readonly ApprovalHistoryEntry[]): ChatMessage {
  const cards = row.approvals ?? [];
  const shown = new Set(cards.map((c) => c.requestId).filter(nonEmpty));
  const added = history.filter((e) => e.approval.runId === runId && isSettled(e) && !shown.has(e.approval.requestId as string)).map((e) => cardFromHistory(e));
  return added.length === 0 ? row : { ...row, approvals: [...cards, ...added] };
}

/** Answered and expired cards the rows do not show yet, each put into the answer that was running at its time. */
export function placeAnsweredApprovals(rows: ChatMessage[], history: readonly ApprovalHistoryEntry[]): ChatMessage[] {
  const shown = new Set(rows.flatMap((r) => (r.approvals ?? []).map((c) => c.requestId)).filter(nonEmpty));
  let out: ChatMessage[] | null = null;
  for (const e of history) {
    const id = e.approval.requestId;
    if (!id || shown.has(id) || !isSettled(e)) continue;
    const current: ChatMessage[] = out ?? rows;
    let target = -1;
    for (let i = current.length - 1; i >= 0; i--) {
      const r = current[i] as ChatMessage;
      if (r.role === "assistant" && r.startedAt !== undefined && r.startedAt <= e.at) {
        target = i;
        break;
      }
    }
    if (target < 0) continue;
    const row = current[target] as ChatMessage;
    const next = row.tools.findIndex((c) => c.startedAt !== null && c.startedAt > e.at);
    const after: Position = next < 0 ? positionOf(row) : { text: (row.tools[next] as { textOffset: number }).textOffset, tools: next };
    out = current.slice();
    out[target] = { ...row, approvals: [...(row.approvals ?? []), cardFromHistory(e, after)] };
    shown.add(id);
  }
  return out ?? rows;
}
