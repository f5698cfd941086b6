// How much of a long chat shows: the last turns of what is loaded, ten more at a time, before
// the page of messages before those is read from the service.

import type { ChatMessage } from "../chat-model";

export const TURNS_START = 30;
export const TURNS_STEP = 10;

/** A turn starts at a user row; team notes ride along in the turn they sit in. */
const startsTurn = (r: ChatMessage) => r.role === "user" && r.teamNote === undefined;

/** The index of the first row shown: the `turns`-th last turn's user row, or 0 with fewer turns. */
export function firstShownRow(rows: readonly ChatMessage[], turns: number): number {
  let seen = 0;
  for (let i = rows.length - 1; i >= 0; i--) if (startsTurn(rows[i]!) && ++seen === turns) return i;
  return 0;
}

export const turnCount = (rows: readonly ChatMessage[]) => rows.filter(startsTurn).length;

/** The rows the thread shows and whether loaded rows above them stay hidden. */
export function shownRows(rows: readonly ChatMessage[], turns: number): { rows: readonly ChatMessage[]; hidden: boolean } {
  const from = firstShownRow(rows, turns);
  return from > 0 ? { rows: rows.slice(from), hidden: true } : { rows, hidden: false };
}

/**
 * Rows of a history whose start was not read: what comes before its first turn is the tail of a
 * turn cut in two, so it goes until the page before is read.
 */
export function fromFirstTurn(rows: ChatMessage[]): ChatMessage[] {
  const i = rows.findIndex(startsTurn);
  return i > 0 ? rows.slice(i) : rows;
}

/** Rebuilt rows with the row objects already shown kept, so they neither redraw nor jump. */
export function keepRowObjects(before: readonly ChatMessage[], rebuilt: ChatMessage[]): ChatMessage[] {
  const byId = new Map(before.map((r) => [r.id, r]));
  return rebuilt.map((r) => {
    const old = byId.get(r.id);
    // An id made from a position (a message without one) may name another row after the merge.
    return old && old.role === r.role && old.content === r.content ? old : r;
  });
}
