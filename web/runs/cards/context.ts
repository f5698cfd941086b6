// What a card's nodes share with the card around them: its values, how to change one, and how to act.

import { createContext, useContext } from "react";
import type { FieldProblem } from "../../core/schemas/cards";
import type { CardValues } from "./logic";

export interface CardScope {
  values: CardValues;
  setValue(id: string, value: unknown): void;
  /** Presses an action; `extra` are values set by the same press (a choice, a slot). */
  act(actionId: string, extra?: CardValues): void;
  /** Problems shown after a send was refused, by field id. */
  problems: Readonly<Record<string, FieldProblem>>;
  /** The action whose message waits for the agent's answer. */
  waiting: string | null;
  /** Whether presses are taken now (not done, not sent, the chat free). */
  canAct: boolean;
}

export const CardScopeContext = createContext<CardScope | null>(null);

export function useCardScope(): CardScope {
  const scope = useContext(CardScopeContext);
  if (!scope) throw new Error("card node outside its card");
  return scope;
}
