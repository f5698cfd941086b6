// One page of a helper's own chat as the cloud instance answers it, in the one shape the member
// views read: rows with ids in id order, the cursor of the next read, and the member's status.

import { normaliseStatus, toMs, type RunStatus } from "./swarm";
import { isPlainObject } from "../guards";

export interface TranscriptRow {
  id: string | number;
  role: string;
  content: unknown;
  /** Epoch milliseconds, or null when the row carries no time. */
  timestamp: number | null;
  [key: string]: unknown;
}

export interface TranscriptPage {
  messages: TranscriptRow[];
  /** Pass as `after` to read what came since; null when the answer gave none. */
  cursor: string | null;
  /** The member's status when the answer says it. */
  status: RunStatus | null;
}


const rowsOf = (answer: unknown): unknown[] => {
  if (Array.isArray(answer)) return answer;
  if (!isPlainObject(answer)) return [];
  for (const key of ["messages", "items", "data"]) if (Array.isArray(answer[key])) return answer[key] as unknown[];
  return [];
};

const idOf = (v: unknown): string | number | null =>
  (typeof v === "number" && Number.isFinite(v)) || (typeof v === "string" && v !== "") ? v : null;

const cursorOf = (answer: unknown): string | null => {
  if (!isPlainObject(answer)) return null;
  for (const key of ["cursor", "next_cursor", "next", "after"]) {
    const v = answer[key];
    if ((typeof v === "string" && v !== "") || (typeof v === "number" && Number.isFinite(v))) return String(v);
  }
  return null;
};

/** Numeric ids in number order, others after them in text order; the sort is stable. */
function byId(a: TranscriptRow, b: TranscriptRow): number {
  if (typeof a.id === "number" && typeof b.id === "number") return a.id - b.id;
  if (typeof a.id === "number") return -1;
  if (typeof b.id === "number") return 1;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

export function normaliseTranscript(answer: unknown): TranscriptPage {
  const seen = new Set<string | number>();
  const messages: TranscriptRow[] = [];
  for (const raw of rowsOf(answer)) {
    if (!isPlainObject(raw)) continue;
    const id = idOf(raw.id);
    // Rows are appended by id across reads, so a row without one cannot be placed.
    if (id === null || seen.has(id)) continue;
    seen.add(id);
    messages.push({
      ...raw,
      id,
      role: typeof raw.role === "string" ? raw.role : "assistant",
      content: raw.content ?? "",
      timestamp: toMs(raw.timestamp ?? raw.created_at),
    });
  }
  messages.sort(byId);
  const member = isPlainObject(answer) && isPlainObject(answer.member) ? answer.member : {};
  return {
    messages,
    cursor: cursorOf(answer) ?? (messages.length ? String(messages[messages.length - 1]!.id) : null),
    status: normaliseStatus(isPlainObject(answer) ? (answer.status ?? member.status) : undefined),
  };
}
