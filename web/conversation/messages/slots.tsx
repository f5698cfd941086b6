// Pieces of other features that the rows draw, filled by web/app when it starts (the rows know
// them only by these names). An unfilled slot draws nothing, so a row never waits on a feature
// that is not there.

import type { ComponentType } from "react";

/** A card's answer countdown: the hook that follows the card and the badge that shows it. */
export interface AnswerTimerPiece {
  useTimer(id: string | null, active: boolean): { ref: (node: Element | null) => void; view: unknown };
  Badge: ComponentType<{ view: unknown }>;
}

export interface RowSlots {
  /** The chat's approval answer timer. */
  answerTimer: AnswerTimerPiece;
  /** A payment placed at a row. */
  payment: ComponentType<{ id: string }>;
  /** The files a reply's text refers to, under it. */
  fileRefs: ComponentType<{ text: string }>;
}

const noTimer = { ref: () => {}, view: null };

const slots: RowSlots = {
  answerTimer: { useTimer: () => noTimer, Badge: () => null },
  payment: () => null,
  fileRefs: () => null,
};

/** Fills the named slots; called once, before the first row renders (hooks must not change). */
export function fillRowSlots(pieces: Partial<RowSlots>): void {
  Object.assign(slots, pieces);
}

/** An answer timer whose view type the rows need not know. */
export function answerTimerPiece<V>(useTimer: (id: string | null, active: boolean) => { ref: (node: Element | null) => void; view: V | null }, Badge: ComponentType<{ view: V | null }>): AnswerTimerPiece {
  return { useTimer, Badge: Badge as ComponentType<{ view: unknown }> };
}

export const rowSlots = (): Readonly<RowSlots> => slots;
