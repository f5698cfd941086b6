// Stored messages folded into a live row: the results of its tool calls, read from the history
// while the run goes on or from a finished run's messages.

import { toolTimeline } from "./calls";
import { messageText } from "./texts";
import type { ChatMessage, HistoryMessage, ToolCall } from "./types";

/** The messages after the last user message. */
export function lastTurn(messages: readonly HistoryMessage[]): HistoryMessage[] {
  for (let i = messages.length - 1; i >= 0; i--) if (messages[i]?.role === "user") return messages.slice(i + 1);
  return messages.slice();
}

/** The last assistant message finished with reason "stop". */
export function endedWithStop(messages: readonly HistoryMessage[]): boolean {
  for (let i = messages.length - 1; i >= 0; i--) if (messages[i]?.role === "assistant") return messages[i]?.finish_reason === "stop";
  return false;
}

/** The messages after the last user message holding that text. */
function turnOf(messages: readonly HistoryMessage[], userText: string): HistoryMessage[] {
  const text = userText.trim();
  for (let i = messages.length - 1; i >= 0; i--) {
    const m = messages[i] as HistoryMessage;
    if (m.role === "user" && messageText(m).includes(text)) return messages.slice(i + 1);
  }
  return [];
}

/** The row's calls given the results the messages hold for them; the same row when none is new. */
export function mergeToolResults(row: ChatMessage, messages: readonly HistoryMessage[], lastUserText?: string): ChatMessage {
  const turn = lastUserText === undefined ? lastTurn(messages) : turnOf(messages, lastUserText);
  const stored = toolTimeline(turn).filter((c) => c.result);
  if (stored.length === 0) return row;
  const used = new Set<ToolCall>();
  let tools: ToolCall[] | null = null;
  row.tools.forEach((call, i) => {
    const byName = (s: ToolCall) => !used.has(s) && s.name === call.name && (!call.callId || !s.callId);
    const match = (call.callId ? stored.find((s) => s.callId === call.callId) : undefined) ?? stored.find(byName);
    if (!match) return;
    used.add(match);
    if (call.result && call.status !== "running") return;
    tools ??= row.tools.slice();
    const next: ToolCall = { ...call, result: match.result };
    if (call.status === "running") {
      next.status = match.status;
      next.endedAt = match.endedAt;
    }
    if (match.stopped) next.stopped = true;
    tools[i] = next;
  });
  return tools ? { ...row, tools } : row;
}
