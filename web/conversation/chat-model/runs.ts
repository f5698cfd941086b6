// Runs of a chat as the service lists them, and which user turn each run answered.

import { collapse, firstChars, messageTime, millis, nonEmpty, str } from "./read";
import { messageText, splitAttachmentsBlock } from "./texts";
import type { HistoryMessage, RunRecord } from "./types";

export const runIdOf = (run: RunRecord): string => str(run.id) || str(run.run_id);
export const runStateOf = (run: RunRecord): string => str(run.state) || str(run.status);
export const runStartOf = (run: RunRecord): number | null => millis(run.startedAt ?? run.started_at);
export const runUserText = (run: RunRecord): string => str(run.userText) || str(run.user_text);
export const runCancelledBy = (run: RunRecord): string => str(run.cancelledBy) || str(run.cancelled_by);
export const runCode = (run: RunRecord): string => (nonEmpty(run.code) ? run.code : str(run.error_code));

const MATCH_CHARS = 500;
const MATCH_WINDOW_MS = 600_000;
// A message without a time is as far away as a match may be.
const UNKNOWN_DISTANCE_MS = MATCH_WINDOW_MS - 1;

/** The part of a text that a run's user text is compared by. */
export const turnKey = (text: string): string => firstChars(collapse(splitAttachmentsBlock(text).text), MATCH_CHARS);

/** Each run matched to the user message (by index) whose text it answered. */
export function alignRunsToTurns(
  runs: readonly RunRecord[],
  messages: readonly HistoryMessage[],
  textOf: (m: HistoryMessage) => string = messageText,
): Map<number, RunRecord> {
  // User messages by their compared text, so each run looks only at messages with its words.
  const byKey = new Map<string, { index: number; at: number | null }[]>();
  messages.forEach((m, index) => {
    if (m.role !== "user") return;
    const key = turnKey(textOf(m));
    const list = byKey.get(key);
    const entry = { index, at: messageTime(m) };
    if (list) list.push(entry);
    else byKey.set(key, [entry]);
  });
  const sorted = runs
    .map((run, i) => ({ run, i, at: runStartOf(run) }))
    .sort((a, b) => (a.at ?? Number.POSITIVE_INFINITY) - (b.at ?? Number.POSITIVE_INFINITY) || a.i - b.i);
  const out = new Map<number, RunRecord>();
  let from = 0;
  for (const { run, at } of sorted) {
    let best: { index: number; distance: number } | null = null;
    for (const u of byKey.get(turnKey(runUserText(run))) ?? []) {
      if (u.index < from || out.has(u.index)) continue;
      const distance = u.at === null || at === null ? UNKNOWN_DISTANCE_MS : Math.abs(u.at - at);
      if (distance >= MATCH_WINDOW_MS) continue;
      if (!best || distance < best.distance) best = { index: u.index, distance };
    }
    if (best) {
      out.set(best.index, run);
      from = best.index;
    }
  }
  return out;
}

/** Each matched run by the index of the first assistant message after the user turn it answered. */
export function runsByAssistant(
  messages: readonly HistoryMessage[],
  runs: readonly RunRecord[],
  textOf: (m: HistoryMessage) => string = messageText,
): Map<number, RunRecord> {
  const out = new Map<number, RunRecord>();
  for (const [user, run] of alignRunsToTurns(runs, messages, textOf)) {
    const answer = messages.findIndex((m, i) => i > user && m.role === "assistant");
    if (answer >= 0) out.set(answer, run);
  }
  return out;
}

/** The runs' ids in the order they started (unknown starts last, in listed order). */
export function runOrder(runs: readonly RunRecord[]): string[] {
  return runs
    .map((run, i) => ({ id: runIdOf(run), i, at: runStartOf(run) }))
    .filter((r) => r.id !== "")
    .sort((a, b) => (a.at ?? Number.POSITIVE_INFINITY) - (b.at ?? Number.POSITIVE_INFINITY) || a.i - b.i)
    .map((r) => r.id);
}
