// Which turn each of the chat's file changes belongs to: the assistant row that closes the turn
// of its user message (named by id, else found by its text, else by its time). A change no turn
// claims shows with the last answer, where the latest edits are.

import type { ChangeRecord } from "../../core/client";
import type { ChatMessage } from "../chat-model";

const isTurnStart = (r: ChatMessage) => r.role === "user" && r.teamNote === undefined;

/** The index of the user row that asked for the change, or -1. */
function askerOf(rows: readonly ChatMessage[], change: ChangeRecord): number {
  const messageId = change.messageId;
  if (typeof messageId === "string" || typeof messageId === "number") {
    const at = rows.findIndex((r) => isTurnStart(r) && r.id === String(messageId));
    if (at >= 0) return at;
  }
  const text = change.userText.trim();
  if (text !== "") {
    const at = rows.findLastIndex((r) => isTurnStart(r) && r.content.trim() === text);
    if (at >= 0) return at;
  }
  return rows.findLastIndex((r) => isTurnStart(r) && typeof r.sentAt === "number" && r.sentAt <= change.startedAt);
}

/** The last assistant row of the turn that starts at `from` (before the next user message). */
function answerOf(rows: readonly ChatMessage[], from: number): string | null {
  let found: string | null = null;
  for (let i = from + 1; i < rows.length && !isTurnStart(rows[i]!); i++) if (rows[i]!.role === "assistant") found = rows[i]!.id;
  return found;
}

/** The changes by the id of the assistant row that shows them, in the order the service listed them. */
export function changesByRow(rows: readonly ChatMessage[], changes: readonly ChangeRecord[]): Map<string, ChangeRecord[]> {
  const out = new Map<string, ChangeRecord[]>();
  const last = rows.findLast((r) => r.role === "assistant")?.id ?? null;
  for (const change of changes) {
    const asker = askerOf(rows, change);
    const row = (asker >= 0 ? answerOf(rows, asker) : null) ?? last;
    if (row === null) continue;
    out.set(row, [...(out.get(row) ?? []), change]);
  }
  return out;
}
