// The agent's cards of the open chat: their records, read from the chat's tool calls, and what a
// card needs to answer (send a message, whether a turn runs, the versions waiting for an answer).

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { cardsFromToolCalls, indexCards } from "../../core/schemas/cards";
import type { ChatMessage } from "../chat-model";
import type { CardsContextValue, MessageLookup } from "../messages";

const NO_ASKS: MessageLookup["askOfCall"] = new Map();

/** The card lookup of the rows, built again only when a card call changes. */
export function cardLookup(rows: readonly ChatMessage[]): MessageLookup {
  // Keyed by the rows' own call ids, which the rows look cards up by.
  const records = cardsFromToolCalls(rows.flatMap((r) => r.tools).map((c) => ({ id: c.id, name: c.name, args: c.args, result: c.result })));
  const { byCall, hidden } = indexCards(records);
  const cardOfCall = new Map([...byCall].map(([call, r]) => [call, r.cardId]));
  return { cardOfCall, cardByCall: byCall, hiddenCalls: hidden, askOfCall: NO_ASKS };
}

const isCardCall = (name: string) => name === "ui_show" || name === "ui_update";

export function useChatCards(rows: readonly ChatMessage[], streaming: boolean, send: (text: string) => Promise<void>): { lookup: MessageLookup; cards: CardsContextValue } {
  // Only card calls and their results make a new lookup, not each streamed word.
  const key = rows
    .flatMap((r) => r.tools)
    .filter((c) => isCardCall(c.name))
    .map((c) => `${c.id}:${c.status}:${c.result ? 1 : 0}`)
    .join(" ");
  const lookup = useMemo(() => cardLookup(rows), [key]); // eslint-disable-line react-hooks/exhaustive-deps
  const [pending, setPending] = useState<ReadonlyMap<string, number>>(new Map());
  // A version waits for its answer until the turn the press started is over.
  const wasStreaming = useRef(streaming);
  useEffect(() => {
    if (wasStreaming.current && !streaming) setPending((p) => (p.size === 0 ? p : new Map()));
    wasStreaming.current = streaming;
  }, [streaming]);
  // A second press before the page hears that the first one started a turn is refused too.
  const busy = useRef(streaming);
  useEffect(() => {
    busy.current = streaming;
  }, [streaming]);
  const sendText = useCallback(
    (text: string) => {
      if (busy.current) return false;
      busy.current = true;
      void send(text);
      return true;
    },
    [send],
  );
  const markPending = useCallback((card: string, version: number) => setPending((p) => new Map(p).set(card, version)), []);
  const cards = useMemo<CardsContextValue>(() => ({ send: sendText, busy: streaming, pending, markPending }), [sendText, streaming, pending, markPending]);
  return { lookup, cards };
}
