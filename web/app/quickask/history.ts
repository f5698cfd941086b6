// The Quick Ask bar's memory of what was asked, and the arrow-key walk through it.

import { firstChars } from "../../core/deep-link";

export const QUESTION_MAX = 4_000;
export const HISTORY_MAX = 20;

/** The text a submit sends: trimmed and cut; empty means nothing is sent. */
export function questionOf(input: string): string {
  return firstChars(input.trim(), QUESTION_MAX);
}

/** The history (oldest first) with a sent text added, unless it repeats the newest entry. */
export function remember(history: readonly string[], text: string): string[] {
  if (history.at(-1) === text) return [...history];
  return [...history, text].slice(-HISTORY_MAX);
}

/** Where a walk stands: an index into the history, or null when not walking. */
export type WalkPosition = number | null;

export interface WalkStep {
  position: WalkPosition;
  input: string;
}

/**
 * One arrow key. Answers the new position and input, or null when the key is not the walk's
 * (the caret may then move as usual). A walk starts only from an empty input.
 */
export function walk(history: readonly string[], position: WalkPosition, input: string, key: "up" | "down"): WalkStep | null {
  if (position === null) {
    if (key === "down" || input !== "" || history.length === 0) return null;
    const newest = history.length - 1;
    return { position: newest, input: history[newest]! };
  }
  if (key === "up") {
    // Past the oldest entry nothing changes, but the key still belongs to the walk.
    const older = Math.max(0, position - 1);
    return { position: older, input: history[older]! };
  }
  if (position >= history.length - 1) return { position: null, input: "" };
  return { position: position + 1, input: history[position + 1]! };
}
