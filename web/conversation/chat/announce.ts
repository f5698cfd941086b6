// What the chat page says aloud beyond what it shows: an approval that starts to wait (focus stays
// in the composer, so nothing else would tell a screen-reader user), and a reply that has ended.

import type { ApprovalCard, ChatMessage } from "../chat-model";

/** What the page had already announced. */
export interface Heard {
  approvals: ReadonlySet<string>;
  streaming: boolean;
}

export interface Announcements {
  heard: Heard;
  /** An approval newly waiting for an answer (the first of them). */
  approval: ApprovalCard | null;
  /** The turn has just ended with a reply. */
  finished: boolean;
}

const keyOf = (card: ApprovalCard, row: ChatMessage, index: number) => card.requestId ?? `${row.id}:${card.runId}:${index}`;

/** Compares the rows with what was heard; `before` null is the page's first look. */
export function announcements(before: Heard | null, rows: readonly ChatMessage[], streaming: boolean): Announcements {
  const pending = new Set<string>();
  let approval: ApprovalCard | null = null;
  for (const row of rows) {
    (row.approvals ?? []).forEach((card, i) => {
      if (card.state !== "pending") return;
      const key = keyOf(card, row, i);
      pending.add(key);
      if (!approval && !before?.approvals.has(key)) approval = card;
    });
  }
  const last = rows.at(-1);
  const finished = before !== null && before.streaming && !streaming && last?.role === "assistant" && last.status === "done" && last.content.trim() !== "";
  return { heard: { approvals: pending, streaming }, approval, finished };
}

/** The words of an approval's announcement: its command or description, cut short. */
export function approvalSubject(card: ApprovalCard, max = 140): string {
  const text = (card.command.trim() || card.description.trim()).replace(/\s+/g, " ");
  return text.length > max ? `${text.slice(0, max - 1)}…` : text;
}
