// Where the open chat's payments show in its transcript: each after the segment holding the
// "request_payment" call it answers, the rest after the last row. The chat page asks through its
// rows' slot; the cards read the payments themselves, so only the ids are placed.

import { useMemo } from "react";
import { useAppOptional } from "../../../core/session/context";
import { segmentsOf, type ChatMessage, type PaymentPlacement } from "../../../conversation";
import { placePayments, sessionPayments, type PaymentRecord } from "./logic";

const NONE: readonly PaymentRecord[] = [];

/** The index of the row's segment that holds the call, or null. */
export function segmentOfCall(row: ChatMessage, callId: string): number | null {
  const at = segmentsOf(row).findIndex((s) => s.kind === "tools" && s.calls.some((c) => c.id === callId));
  return at < 0 ? null : at;
}

export function usePaymentPlacement(rows: readonly ChatMessage[], chatId: string | null): PaymentPlacement {
  const payments = (useAppOptional()?.payments ?? NONE) as readonly PaymentRecord[];
  const mine = useMemo(() => sessionPayments(payments, chatId), [payments, chatId]);
  // Placed again only when the chat's payments or the payment calls change, not at each streamed word.
  const calls = rows.map((r) => (r.tools.some((c) => c.name === "request_payment") ? `${r.id}:${r.tools.filter((c) => c.name === "request_payment").map((c) => c.id)}` : "")).join(" ");
  const key = `${calls}|${mine.map((p) => p.id).join(",")}`;
  // eslint-disable-next-line react-hooks/exhaustive-deps -- the key says when the placement changes
  return useMemo(() => placePayments(rows, mine, segmentOfCall), [key]);
}
