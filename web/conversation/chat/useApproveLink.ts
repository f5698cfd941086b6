// "?approve=<request>&choice=once|deny" from a notification: answered through the same routine as
// a click on the card (presence check included) once the card shows, then taken off the address.
// Only an address opened from outside (a notification, a deep link, the address on load) answers:
// one the page reached by following a link is only cleaned.

import { useEffect, useEffectEvent, useRef } from "react";
import { useOpenedFromOutside, useRouter, useSearchParams } from "../../core/router/router";
import type { ApprovalCard, ChatMessage } from "../chat-model";
import { APPROVE_WAIT_MS, findLinkedCard, linkMayAnswer, readApproveLink } from "./approve-link";

type Answer = (rowId: string, card: ApprovalCard, choice: "once" | "deny") => Promise<void>;

export function useApproveLink(rows: readonly ChatMessage[], answer: Answer): void {
  const query = useSearchParams();
  const router = useRouter();
  const outside = useOpenedFromOutside();
  const link = outside ? readApproveLink(query) : null;
  const key = link ? `${link.id}\n${link.choice}` : null;
  const handled = useRef<string | null>(null);
  const hasParams = query.has("approve") || query.has("choice");

  const clear = useEffectEvent(() => {
    const next = new URLSearchParams(query);
    next.delete("approve");
    next.delete("choice");
    const q = next.toString();
    router.replace(`/app${q ? `?${q}` : ""}`);
  });

  // Malformed parameters, and any the page did not open from outside, go at once; a card that
  // never shows lets them go after 15 s.
  useEffect(() => {
    if (!hasParams) return;
    if (!key) return clear();
    const timer = setTimeout(() => clear(), APPROVE_WAIT_MS);
    return () => clearTimeout(timer);
  }, [hasParams, key]);

  useEffect(() => {
    if (!link || handled.current === key) return;
    const found = findLinkedCard(rows, link.id);
    if (!found) return;
    handled.current = key;
    if (linkMayAnswer(found.card)) void answer(found.rowId, found.card, link.choice);
    clear();
  }, [rows, link, key, answer]);
}
