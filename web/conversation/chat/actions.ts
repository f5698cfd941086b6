// The decisions behind the actions on a chat's messages: which of the service's messages a row
// stands for, what an action's failure says, what "Try again" does for a row, and what a full
// chat carries into a new one. Pure: the controller does the calls.

import { AmbrelApiError } from "../../core/client/errors";
import { buildTranscript, continueChatPrompt, type ChatMessage, type HistoryMessage } from "../chat-model";
import { lookupTable } from "../../core/guards";

/** The texts the actions show, by their key under `app.chat.actions`. */
export type ActionText = "cantChange" | "runActive" | "helpersRunning" | "wentWrong" | "forked";

/** Service codes of a failed edit, rewind or fork, and what each says. */
export const ACTION_ERRORS: Readonly<Record<string, ActionText>> = lookupTable({
  run_active: "runActive",
  helpers_running: "helpersRunning",
  not_rewindable: "cantChange",
});

/** What a failed action says: the text of its code, else the error's own text. */
export function actionError(err: unknown): { key: ActionText } | { text: string } {
  const code = err instanceof AmbrelApiError ? err.code : (err as { code?: unknown } | null)?.code;
  const key = typeof code === "string" ? ACTION_ERRORS[code] : undefined;
  if (key) return { key };
  return { text: err instanceof Error && err.message ? err.message : String(err) };
}

const isSpoken = (r: ChatMessage) => r.role === "user" && r.teamNote === undefined;

/** A row id the service gave as a number. */
export const numericId = (rowId: string): number | null => (/^\d{1,15}$/.test(rowId) ? Number(rowId) : null);

/**
 * The service's id of a user row: its own id when numeric, else the id of the stored user message
 * at the same place from the end with the same text; null when there is none (the message can't
 * be changed anymore).
 */
export function messageIdOf(rows: readonly ChatMessage[], rowId: string, stored: readonly HistoryMessage[] | null): string | number | null {
  const row = rows.find((r) => r.id === rowId);
  if (!row || !isSpoken(row) || row.compacted) return null;
  const own = numericId(row.id);
  if (own !== null) return own;
  if (!stored) return null;
  const mine = rows.filter(isSpoken);
  const fromEnd = mine.length - 1 - mine.indexOf(row);
  const theirs = buildTranscript(stored).filter(isSpoken);
  const match = theirs[theirs.length - 1 - fromEnd];
  if (!match || match.content.trim() !== row.content.trim() || match.compacted) return null;
  return numericId(match.id) ?? match.id;
}

/** Whether the row's id settles the question without reading the chat's messages. */
export const needsLookup = (rows: readonly ChatMessage[], rowId: string): boolean => {
  const row = rows.find((r) => r.id === rowId);
  return row !== undefined && numericId(row.id) === null;
};

/** The user row an assistant row answers (the last user row before it, team notes aside). */
export function askedBy(rows: readonly ChatMessage[], rowId: string): ChatMessage | null {
  const at = rows.findIndex((r) => r.id === rowId);
  for (let i = at - 1; i >= 0; i--) if (isSpoken(rows[i]!)) return rows[i]!;
  return null;
}

/** What "Try again" on an unconfirmed row does once the chat was read again. */
export type UnconfirmedRetry = { kind: "answered" } | { kind: "rewind"; messageId: number } | { kind: "resend" };

/**
 * After reloading: the stored rows may already answer the text (done); when the last user
 * message is the text with a numeric id, it is rewound to and sent again; otherwise the old user
 * row goes and the text is sent again under the same key.
 */
export function unconfirmedRetry(reloaded: readonly ChatMessage[], text: string): UnconfirmedRetry {
  const wanted = text.trim();
  const u = reloaded.findLastIndex(isSpoken);
  const user = reloaded[u];
  if (!user || user.content.trim() !== wanted) return { kind: "resend" };
  const answered = reloaded.slice(u + 1).some((r) => r.role === "assistant" && r.status !== "error" && (r.content.trim() !== "" || r.tools.length > 0));
  if (answered) return { kind: "answered" };
  const id = numericId(user.id);
  return id !== null ? { kind: "rewind", messageId: id } : { kind: "resend" };
}

const CONTINUED_TITLE_MAX = 60;

/** The message and title that continue a full chat in a new one, from the row that failed. */
export function continueInNew(rows: readonly ChatMessage[], rowId: string, title: string | null): { text: string; title: string } | null {
  const ask = askedBy(rows, rowId);
  if (!ask) return null;
  const before = rows.slice(0, rows.indexOf(ask) + 1);
  const summary = before.findLast((r) => r.contextBefore?.summary)?.contextBefore?.summary ?? null;
  const recent = before.filter((r) => isSpoken(r) && r !== ask).map((r) => r.content);
  const name = title?.trim() || ask.content.trim();
  return {
    text: continueChatPrompt({ title, summary, userMessages: recent }, ask.content),
    title: `${[...name].slice(0, CONTINUED_TITLE_MAX).join("")} (continued)`,
  };
}
