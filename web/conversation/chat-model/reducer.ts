// The streaming reducer: one assistant row grown event by event while a run is live. A row that
// an event changes comes back as a new object; a row it leaves alone comes back as the same one.

import { expireCard, closeCards, positionOf, requestCard, respondCard } from "./approvals";
import {
  applyToolProgress,
  failStaleCalls,
  isInternalTool,
  isQuietCall,
  recoverCloudBrowserFailures,
  settleRunningCalls,
  withResult,
} from "./calls";
import { codeText, isContextFullFailure, runFailureText } from "./failure";
import { mergeToolResults } from "./merge";
import { dataOf, firstChars, list, nonEmpty, objectOf, parseArgs, str, type Obj } from "./read";
import { interruptionKind, isEmptyAssistantText, isInterruptedTurnText, reasoningText, visibleAssistantText } from "./texts";
import { localId, type ChatMessage, type Compaction, type PlanItem, type PlanStatus, type StopCause, type StreamEvent, type ToolCall } from "./types";

const ENDS_THINKING = new Set(["assistant.delta", "assistant.commentary", "assistant.completed", "tool.started", "run.completed", "run.failed", "run.cancelled"]);
const ENDS_COMPACTING = new Set([...ENDS_THINKING, "reasoning.delta", "tool.progress"]);
const RUN_ENDS = new Set(["run.completed", "run.failed", "run.cancelled", "run.backgrounded"]);
const STOP_CAUSES: ReadonlySet<string> = new Set<StopCause>(["signed_out", "app_quit", "app_restarted"]);
const INTERRUPTING_CODES = new Set(["instance_restarted", "interrupted", ...STOP_CAUSES]);
const PLAN_STATUSES: ReadonlySet<string> = new Set<PlanStatus>(["pending", "in_progress", "completed", "cancelled"]);
const REASONING_TOOL = "_reasoning";

/** The row stopped: "stopped" (or "done" when asked), with its running and just-failed calls cut off. */
export function stopRow(row: ChatMessage, now: number, asDone = false): ChatMessage {
  const tools = failStaleCalls(row.tools, now);
  const status = asDone ? "done" : "stopped";
  if (tools === row.tools && row.status === status) return row;
  return { ...row, status, tools };
}

// A plan longer than this is no plan anyone reads, and its steps would cost the page dearly.
const PLAN_ITEMS_MAX = 200;
const PLAN_ITEM_CHARS = 1_000;

/** Plan items from a "todos" list (at most 200, each cut to 1,000 characters); items without text are dropped. */
export function planItems(todos: unknown): PlanItem[] {
  const out: PlanItem[] = [];
  for (const v of list(todos)) {
    if (out.length === PLAN_ITEMS_MAX) break;
    const o = objectOf(v);
    if (!o) continue;
    const content = firstChars((str(o.content) || str(o.title)).trim(), PLAN_ITEM_CHARS);
    if (content === "") continue;
    const item: PlanItem = { content, status: PLAN_STATUSES.has(str(o.status)) ? (o.status as PlanStatus) : "pending" };
    if (nonEmpty(o.id) || typeof o.id === "number") item.id = String(o.id);
    out.push(item);
  }
  return out;
}

/** The row has something to show: visible text, approval cards or steps that are not quiet. */
export const hasShowable = (row: ChatMessage): boolean =>
  row.content.trim() !== "" || (row.approvals?.length ?? 0) > 0 || row.tools.some((c) => !isQuietCall(c));

/** The answer text of a final text, or null when it is a placeholder or an interruption note. */
function finalText(text: string, d: Obj): string | null {
  if (d.interrupted === true || d.restarted === true) return null;
  if (isEmptyAssistantText(text) || isInterruptedTurnText(text) || interruptionKind(text, d.display_kind)) return null;
  return visibleAssistantText(text) || null;
}

function appendReasoning(row: ChatMessage, delta: string): Partial<ChatMessage> {
  const before = row.thinking ?? "";
  const joined = before === "" ? delta : row.thinkingLive ? before + delta : `${before}\n\n${delta}`;
  return { thinking: joined, thinkingLive: true };
}

function appendCommentary(content: string, text: string): string {
  if (content === "") return `${text}\n\n`;
  const gap = content.endsWith("\n\n") ? "" : content.endsWith("\n") ? "\n" : "\n\n";
  return `${content}${gap}${text}\n\n`;
}

function startCalls(row: ChatMessage, event: StreamEvent, now: number): ToolCall[] | null {
  const d = dataOf(event.raw);
  const name = event.name ?? "tool";
  if (isInternalTool(name)) return null;
  if (nonEmpty(d.tool_call_id) && row.tools.some((c) => c.callId === d.tool_call_id)) return null;
  const base = { status: "running" as const, startedAt: now, endedAt: null, textOffset: row.content.length };
  if (name === "tool_call" && Array.isArray(d.calls)) {
    const entries = d.calls.map(objectOf).filter((o): o is Obj => o !== null);
    const added = entries
      .map((e): ToolCall => {
        const fn = objectOf(e.function);
        return { ...base, id: localId("t", now), name: str(e.name) || str(fn?.name) || "tool", args: parseArgs(e.arguments ?? fn?.arguments ?? e.args), preview: null };
      })
      .filter((c) => !isInternalTool(c.name));
    if (added.length === 1 && nonEmpty(d.preview)) (added[0] as ToolCall).preview = d.preview;
    return added.length === 0 ? null : [...row.tools, ...added];
  }
  const call: ToolCall = { ...base, id: localId("t", now), name, args: parseArgs(d.args ?? d.arguments ?? d.input), preview: nonEmpty(d.preview) ? d.preview : null };
  if (nonEmpty(d.tool_call_id)) call.callId = d.tool_call_id;
  return [...row.tools, call];
}

function finishCalls(row: ChatMessage, event: StreamEvent, now: number): ToolCall[] | null {
  const d = dataOf(event.raw);
  const name = event.name ?? "tool";
  if (isInternalTool(name)) return null;
  const failedEvent = event.type === "tool.failed";
  const finish = (call: ToolCall): ToolCall => {
    let next: ToolCall = { ...call, status: failedEvent ? "failed" : "done", endedAt: now };
    if (failedEvent && nonEmpty(d.error)) next.error = d.error;
    if (d.result !== undefined && d.result !== null) {
      next = withResult(next, d.result, now);
      if (failedEvent) next.status = "failed";
    }
    return next;
  };
  const calls = row.tools;
  const id = nonEmpty(d.tool_call_id) ? d.tool_call_id : null;
  if (id !== null) {
    const i = calls.findIndex((c) => c.callId === id);
    if (i >= 0) {
      if (calls[i]?.status !== "running") return null;
      const next = calls.slice();
      next[i] = finish(calls[i] as ToolCall);
      return next;
    }
  }
  if (name === "tool_call") {
    const first = calls.find((c) => c.status === "running" && !c.callId);
    if (first) return calls.map((c) => (c.status === "running" && !c.callId && c.startedAt === first.startedAt ? finish(c) : c));
  }
  const i = calls.findIndex((c) => c.status === "running" && c.name === name && !(id !== null && c.callId));
  if (i >= 0) {
    const next = calls.slice();
    next[i] = finish(calls[i] as ToolCall);
    return next;
  }
  const orphan: ToolCall = { id: localId("t", now), name, args: null, preview: null, status: "running", startedAt: now, endedAt: null, textOffset: row.content.length };
  if (id !== null) orphan.callId = id;
  return [...calls, finish(orphan)];
}

function openCompaction(row: ChatMessage, now: number): Partial<ChatMessage> {
  const c: Compaction = { id: localId("cmp", now), running: true, after: positionOf(row) };
  return { compactions: [...(row.compactions ?? []), c], compacting: true };
}

function closeCompactions(row: ChatMessage, now: number, recordWhenNone: boolean): Partial<ChatMessage> {
  const list = row.compactions ?? [];
  const running = list.some((c) => c.running);
  let compactions = list;
  if (running) compactions = list.map((c) => (c.running ? { ...c, running: false } : c));
  else if (recordWhenNone) compactions = [...list, { id: localId("cmp", now), running: false, after: positionOf(row) }];
  return { compactions, compacting: false, compactedLive: true };
}

function completeRun(row: ChatMessage, d: Obj, now: number): ChatMessage {
  const said = row.content.trim() !== "" ? row.content : str(d.final_response);
  let next = row;
  const notice = interruptionKind(said, d.display_kind);
  if (notice && !next.notice) next = { ...next, notice };
  if (visibleAssistantText(row.content) === "") {
    const shown = finalText(said, {});
    if (shown !== null) next = { ...next, content: shown };
  }
  if (Array.isArray(d.messages)) {
    const messages = d.messages.map(objectOf).filter((m): m is Obj => m !== null);
    next = mergeToolResults(next, messages);
    const reasoning = next.thinking ? "" : reasoningText(messages);
    if (reasoning !== "") next = { ...next, thinking: reasoning };
  }
  const tools = settleRunningCalls(next.tools, "done", now);
  if (tools !== next.tools) next = { ...next, tools };
  const status = next.notice ? "error" : hasShowable(next) || d.interrupted === true ? "done" : "error";
  return next.status === status ? next : { ...next, status };
}

/** What a run failure does to the row. */
export function failRun(row: ChatMessage, d: Obj, now: number): Partial<ChatMessage> {
  const error = runFailureText(d);
  const code = str(d.code);
  const patch: Partial<ChatMessage> = { status: "error", error, tools: settleRunningCalls(row.tools, "failed", now) };
  if (row.content.trim() === error) patch.content = "";
  if (INTERRUPTING_CODES.has(code) || d.resumable === true) patch.notice = "interrupted";
  if (STOP_CAUSES.has(code)) patch.stopCause = code as StopCause;
  if (isContextFullFailure(d)) patch.errorCode = "context_full";
  else if (code === "node_offline") patch.errorCode = "node_offline";
  return patch;
}

function cancelRun(row: ChatMessage, d: Obj, now: number): ChatMessage {
  if (d.restarted !== true) return stopRow(row, now);
  const next: ChatMessage = { ...row, status: "error", notice: "interrupted" };
  const cause = str(d.stop_reason);
  if (STOP_CAUSES.has(cause)) {
    next.stopCause = cause as StopCause;
    next.error = codeText(cause as StopCause);
  }
  return next;
}

/** One normalised stream event applied to the streaming row. */
export function applyChatEvent(row: ChatMessage, event: StreamEvent, now: number): ChatMessage {
  const type = event.type;
  let next = row;
  const set = (patch: Partial<ChatMessage>) => {
    next = { ...next, ...patch };
  };

  if (ENDS_THINKING.has(type) && next.thinkingLive) set({ thinkingLive: false });
  if (ENDS_COMPACTING.has(type) && (next.compacting || next.compactions?.some((c) => c.running))) {
    set({ compacting: false, compactions: (next.compactions ?? []).filter((c) => !c.running) });
  }

  const d = dataOf(event.raw);
  switch (type) {
    case "approval.request": {
      const cards = requestCard(next, event);
      if (cards) set({ approvals: cards });
      break;
    }
    case "approval.responded": {
      const cards = respondCard(next.approvals ?? [], event);
      if (cards) set({ approvals: cards });
      break;
    }
    case "approval.expired": {
      const cards = expireCard(next.approvals ?? [], event);
      if (cards) set({ approvals: cards });
      break;
    }
    case "plan.updated": {
      const plan = planItems(d.todos);
      if (plan.length > 0) set({ plan });
      break;
    }
    case "reasoning.delta": {
      const delta = str(d.delta) || str(d.text) || str(d.content);
      if (delta !== "") set(appendReasoning(next, delta));
      break;
    }
    case "tool.progress": {
      if ((str(d.tool_name) || str(d.name) || str(d.tool)) === REASONING_TOOL) {
        const delta = str(d.delta) || str(d.text) || str(d.message) || str(d.content);
        if (delta !== "") set(appendReasoning(next, delta));
      } else {
        const tools = applyToolProgress(next.tools, event);
        if (tools !== next.tools) set({ tools });
      }
      break;
    }
    case "assistant.delta":
      if (event.delta) set({ content: next.content + event.delta });
      break;
    case "assistant.commentary": {
      const text = (event.text ?? "").trim();
      if (d.already_streamed === true || text === "" || next.content.includes(text)) break;
      set({ content: appendCommentary(next.content, text), narrated: true });
      break;
    }
    case "context.compacting": {
      const starting = d.phase === "start";
      if (starting === Boolean(next.compacting)) break;
      set(starting ? openCompaction(next, now) : closeCompactions(next, now, true));
      break;
    }
    case "context.compacted": {
      const closing = next.compacting || next.compactions?.some((c) => c.running);
      set(closeCompactions(next, now, !closing));
      break;
    }
    case "assistant.completed": {
      if (isContextFullFailure(d)) break;
      const content = str(d.content);
      const kind = interruptionKind(content, d.display_kind);
      if (kind && next.content.trim() === "" && !next.notice) set({ notice: kind });
      const final = finalText(content, d);
      if (final === null) break;
      const takes = next.narrated ? final.startsWith(next.content.trimEnd()) : final.length >= next.content.length;
      if (takes && final !== next.content) set({ content: final });
      break;
    }
    case "tool.started": {
      const tools = startCalls(next, event, now);
      if (tools) set({ tools });
      break;
    }
    case "tool.completed":
    case "tool.failed": {
      const tools = finishCalls(next, event, now);
      if (tools) set({ tools: recoverCloudBrowserFailures(tools) });
      break;
    }
    case "run.completed":
      next = completeRun(next, d, now);
      break;
    case "run.failed":
      set(failRun(next, d, now));
      break;
    case "run.backgrounded":
      if (next.status === "streaming") next = stopRow(next, now);
      break;
    case "run.cancelled":
      next = cancelRun(next, d, now);
      break;
    default:
      break;
  }

  if (RUN_ENDS.has(type)) {
    if (next.endedAt === undefined) set({ endedAt: now });
    const cards = closeCards(next.approvals ?? []);
    if (cards) set({ approvals: cards });
  }
  return next;
}
