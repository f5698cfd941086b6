// What opening a chat reads, how its failures are sorted, and how a quiet reload's rows join the
// rows already shown (earlier pages the user loaded stay).

import type { AmbrelClient, ApprovalHistoryEntry } from "../../core/client";
import type { ChatMessage } from "../chat-model";
import { keepRowObjects, turnCount } from "./paging";

export const OPENING_LIMIT = 200;

export type OpeningHistory = Awaited<ReturnType<AmbrelClient["history"]>>;

/** The history (with the chat's file changes) and the approvals asked in it, read together. */
export interface ChatOpening {
  history: OpeningHistory;
  approvals: ApprovalHistoryEntry[];
}

export async function readOpening(client: AmbrelClient, chatId: string): Promise<ChatOpening> {
  const [history, approvals] = await Promise.all([client.history(chatId, { changes: true, limit: OPENING_LIMIT }), client.sessionApprovals(chatId)]);
  return { history, approvals };
}

/**
 * What a failed opening does: "final" (the chat is not there or not the user's: show the error
 * with a way to try again), "later" (the instance is down: keep what shows and read again once it
 * runs) or "show" (show the error).
 */
export function openingFailure(err: unknown, instanceRunning: boolean): "final" | "later" | "show" {
  const status = (err as { status?: unknown } | null)?.status;
  if (typeof status === "number" && status >= 400 && status < 500 && status !== 408 && status !== 429) return "final";
  return instanceRunning ? "show" : "later";
}

const idOf = (m: unknown): string | null => {
  const id = (m as { id?: unknown } | null)?.id;
  return typeof id === "string" || typeof id === "number" ? String(id) : null;
};

/**
 * The messages loaded after a quiet reload read the latest page: the earlier ones already loaded
 * stay in front of it, so the next page before is read from the right place.
 */
export function mergeMessages(loaded: readonly unknown[], latest: readonly unknown[]): unknown[] {
  const first = latest.length > 0 ? idOf(latest[0]) : null;
  if (first === null) return latest.slice();
  const at = loaded.findIndex((m) => idOf(m) === first);
  // No overlap: the latest page starts after all that was loaded, or ids are missing.
  if (at < 0) return latest.slice();
  return [...loaded.slice(0, at), ...latest];
}

/**
 * Rows of a quiet reload joined to the rows shown: rows above the first rebuilt one stay (pages the
 * user loaded earlier), and row objects that did not change are kept so nothing redraws or jumps.
 * `turns` grows by the turns added at the end, so the first shown row stays where it is.
 */
export function mergeQuietRows(shown: readonly ChatMessage[], rebuilt: ChatMessage[], turns: number): { rows: ChatMessage[]; turns: number } {
  const first = rebuilt[0];
  const at = first ? shown.findIndex((r) => r.id === first.id) : -1;
  const rows = keepRowObjects(shown, at > 0 ? [...shown.slice(0, at), ...rebuilt] : rebuilt);
  const added = turnCount(rows) - turnCount(shown);
  return { rows, turns: turns + Math.max(0, added) };
}
