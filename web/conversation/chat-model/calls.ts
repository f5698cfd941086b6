// Tool calls of a row: reading them from stored messages, settling and stopping them, progress,
// and the cloud browser's retries.

import { describeToolCall, parseBrowserTool } from "../tools";
import { isCancelledResult, isToolFailure, parseToolResult } from "./results";
import { dataOf, list, messageTime, millis, nonEmpty, num, objectOf, parseArgs, str, type Obj } from "./read";
import { localId, type CallStatus, type HistoryMessage, type RunRecord, type StreamEvent, type ToolCall } from "./types";

/** Tools whose names start "_" belong to the agent's machinery and are never shown. */
export const isInternalTool = (name: string): boolean => name.startsWith("_");

/** A call that is not listed among the steps. */
export const isQuietCall = (call: Pick<ToolCall, "name" | "args" | "preview">): boolean =>
  isInternalTool(call.name) || describeToolCall(call.name, call.args, call.preview).quiet === true;

export interface StoredCall {
  callId?: string;
  name: string;
  args: Obj | null;
}

/** The tool calls a stored assistant message made. */
export function toolCallsOf(m: HistoryMessage): StoredCall[] {
  const out: StoredCall[] = [];
  for (const entry of list(m.tool_calls)) {
    const c = objectOf(entry);
    if (!c) continue;
    const fn = objectOf(c.function);
    const name = str(fn?.name) || str(c.name) || "tool";
    const call: StoredCall = { name, args: parseArgs(fn?.arguments ?? c.arguments ?? c.args) };
    if (nonEmpty(c.id)) call.callId = c.id;
    out.push(call);
  }
  return out;
}

/** The calls split into those shown and the agent's internal ones. */
export function splitToolCalls<T extends { name: string }>(calls: readonly T[]): { shown: T[]; internal: T[] } {
  const shown: T[] = [];
  const internal: T[] = [];
  for (const c of calls) (isInternalTool(c.name) ? internal : shown).push(c);
  return { shown, internal };
}

/** The running call with that service id patched; the same list when there is none. */
export function patchRunningCall(calls: ToolCall[], callId: string, patch: Partial<ToolCall>): ToolCall[] {
  const i = calls.findIndex((c) => c.callId === callId && c.status === "running");
  if (i < 0) return calls;
  const next = calls.slice();
  next[i] = { ...(calls[i] as ToolCall), ...patch };
  return next;
}

/** A "tool.progress" event applied to the running call it names. */
export function applyToolProgress(calls: ToolCall[], event: StreamEvent): ToolCall[] {
  const d = dataOf(event.raw);
  if (!nonEmpty(d.tool_call_id)) return calls;
  const call = calls.find((c) => c.callId === d.tool_call_id && c.status === "running");
  if (!call) return calls;
  const percent = num(d.percent) ?? call.progress?.percent;
  const message = nonEmpty(d.message) ? d.message : call.progress?.message;
  const progress = { ...(percent !== undefined ? { percent } : {}), ...(message !== undefined ? { message } : {}) };
  return patchRunningCall(calls, d.tool_call_id, { progress });
}

const isCloudBrowser = (c: ToolCall): boolean => parseBrowserTool(c.name, c.args)?.where === "cloud";

/** Failed cloud-browser calls that a later cloud-browser call made up for count as done. */
export function recoverCloudBrowserFailures(calls: ToolCall[]): ToolCall[] {
  let next: ToolCall[] | null = null;
  let laterSuccess = false;
  for (let i = calls.length - 1; i >= 0; i--) {
    const c = calls[i] as ToolCall;
    if (!isCloudBrowser(c)) continue;
    if (c.status === "done") laterSuccess = true;
    else if (c.status === "failed" && laterSuccess && !c.stopped) {
      next ??= calls.slice();
      next[i] = { ...c, status: "done", recovered: true };
    }
  }
  return next ?? calls;
}

/** Running calls given a final status; the same list when none runs. */
export function settleRunningCalls(calls: ToolCall[], status: CallStatus, now: number): ToolCall[] {
  if (!calls.some((c) => c.status === "running")) return calls;
  return calls.map((c) => (c.status === "running" ? { ...c, status, endedAt: now } : c));
}

const STOP_WINDOW_MS = 3_000;

/** On a stop: running calls fail as cut off, and so do calls that failed in the last 3 s. */
export function failStaleCalls(calls: ToolCall[], now: number): ToolCall[] {
  const hit = (c: ToolCall) => c.status === "running" || (c.status === "failed" && !c.stopped && c.endedAt !== null && now - c.endedAt <= STOP_WINDOW_MS);
  if (!calls.some(hit)) return calls;
  return calls.map((c) => (hit(c) ? { ...c, status: "failed", stopped: true, endedAt: c.status === "running" ? now : c.endedAt } : c));
}

/** A call the service reports as cut off when its run stopped. */
export interface StoppedEntry {
  callId?: string;
  name: string;
  args: Obj | null;
  startedAt: number | null;
}

function stoppedEntry(v: unknown): StoppedEntry | null {
  const o = objectOf(v);
  if (!o) return null;
  const name = str(o.name) || str(o.tool) || str(o.tool_name);
  if (name === "") return null;
  const id = o.callId ?? o.call_id ?? o.tool_call_id ?? o.id;
  const entry: StoppedEntry = { name, args: parseArgs(o.args ?? o.arguments), startedAt: millis(o.startedAt ?? o.started_at) };
  if (nonEmpty(id)) entry.callId = id;
  return entry;
}

/** The calls of a turn with the run's stopped calls and steps added, ordered by start time. */
export function stoppedCallsFromState(calls: ToolCall[], run: RunRecord, make: (entry: StoppedEntry) => ToolCall): ToolCall[] {
  const known = new Set(calls.map((c) => c.callId).filter(nonEmpty));
  const added: ToolCall[] = [];
  for (const v of [...list(run.stoppedCalls ?? run.stopped_calls), ...list(run.stoppedSteps ?? run.stopped_steps)]) {
    const entry = stoppedEntry(v);
    if (!entry || isInternalTool(entry.name) || (entry.callId && known.has(entry.callId))) continue;
    if (entry.callId) known.add(entry.callId);
    added.push(make(entry));
  }
  if (added.length === 0) return calls;
  const at = (c: ToolCall) => c.startedAt ?? Number.POSITIVE_INFINITY;
  return [...calls, ...added].map((c, i) => ({ c, i })).sort((a, b) => at(a.c) - at(b.c) || a.i - b.i).map((x) => x.c);
}

/** A stopped call made from the service's record. */
export const stoppedCall = (entry: StoppedEntry, textOffset: number): ToolCall => ({
  id: localId("t"),
  ...(entry.callId ? { callId: entry.callId } : {}),
  name: entry.name,
  args: entry.args,
  preview: null,
  status: "failed",
  startedAt: entry.startedAt,
  endedAt: null,
  textOffset,
  stopped: true,
});

/** A call given its result: done, or failed when the result says so. */
export function withResult(call: ToolCall, output: unknown, endedAt: number | null): ToolCall {
  const result = parseToolResult(output);
  const failed = isToolFailure(result);
  const next: ToolCall = { ...call, result, status: failed ? "failed" : "done", endedAt: call.endedAt ?? endedAt };
  if (isCancelledResult(result)) next.stopped = true;
  return next;
}

/** The calls of stored messages, each with the result of its tool message when one exists. */
export function toolTimeline(messages: readonly HistoryMessage[]): ToolCall[] {
  const calls: ToolCall[] = [];
  messages.forEach((m, index) => {
    const at = messageTime(m);
    if (m.role === "assistant") {
      toolCallsOf(m).forEach((c, k) => {
        if (!isInternalTool(c.name)) calls.push(storedCall(c, storedCallId(m, index, k), at, 0));
      });
    } else if (m.role === "tool") {
      const i = matchCall(calls, m);
      if (i >= 0) calls[i] = withResult(calls[i] as ToolCall, m.content, at);
    }
  });
  return calls;
}

/** A stable id for the k-th call of a stored message, so rebuilt rows keep their keys. */
export const storedCallId = (m: HistoryMessage, index: number, k: number): string =>
  `t:${typeof m.id === "string" || typeof m.id === "number" ? String(m.id) : `#${index}`}:${k}`;

/** A running call made from a stored message's call. */
export const storedCall = (c: StoredCall, id: string, startedAt: number | null, textOffset: number): ToolCall => ({
  id,
  ...(c.callId ? { callId: c.callId } : {}),
  name: c.name,
  args: c.args,
  preview: null,
  status: "running",
  startedAt,
  endedAt: null,
  textOffset,
});

/** The call a tool message answers: by call id, else the first call of that name without a result. */
export function matchCall(calls: readonly ToolCall[], toolMessage: HistoryMessage): number {
  const id = toolMessage.tool_call_id;
  if (nonEmpty(id)) {
    const i = calls.findIndex((c) => c.callId === id);
    if (i >= 0) return i;
  }
  const name = str(toolMessage.name) || str(toolMessage.tool_name);
  return name === "" ? -1 : calls.findIndex((c) => c.name === name && !c.result);
}
