// The follow-up suggestion of a finished answer: the last rows sent to the service's writing help,
// and the first line of its answer as the text the composer offers (Tab fills it in).

import type { ChatMessage } from "../chat-model";
import { isHiddenProtocolText } from "../../core/schemas/connections";

export const FOLLOWUP_DELAY_MS = 350;
/** Suggestions kept, by chat and row. */
export const FOLLOWUP_KEPT = 40;
const USER_MAX = 500;
const ASSISTANT_MAX = 1_200;
const SUGGESTION_MIN = 3;
const SUGGESTION_MAX = 120;

const cut = (text: string, max: number) => [...text].slice(0, max).join("");

/** What is asked for: the last four rows with text, when the last row is a finished answer with text. */
export function followupPrompt(rows: readonly ChatMessage[]): string | null {
  const last = rows.at(-1);
  if (!last || last.role !== "assistant" || last.status !== "done" || last.content.trim() === "") return null;
  return rows
    // A press on a card or a connection notice is the app speaking, not a question of the user's.
    .filter((r) => r.teamNote === undefined && r.content.trim() !== "" && !(r.role === "user" && isHiddenProtocolText(r.content.trim())))
    .slice(-4)
    .map((r) => (r.role === "user" ? `User: ${cut(r.content.trim(), USER_MAX)}` : `Assistant: ${cut(r.content.trim(), ASSISTANT_MAX)}`))
    .join("\n\n");
}

/** The answer's first line without a leading bullet and quotes around it, when it says enough. */
export function suggestionOf(answer: unknown): string | null {
  const text = typeof answer === "string" ? answer : typeof (answer as { text?: unknown } | null)?.text === "string" ? (answer as { text: string }).text : "";
  const bare = (text.split(/\r?\n/).find((l) => l.trim() !== "") ?? "").trim().replace(/^(?:[-*•]|\d+[.)])\s+/, "");
  // Quotes come off only when they wrap the whole line: one closing a quoted word at its end stays.
  const wrapped = bare.length > 2 && /["“”'‘’«»]/.test(bare[0]!) && /["“”'‘’«»]/.test(bare.at(-1)!) && !/["“”«»]/.test(bare.slice(1, -1));
  const line = wrapped ? bare.slice(1, -1).trim() : bare;
  return [...line].length >= SUGGESTION_MIN ? cut(line, SUGGESTION_MAX) : null;
}
