// What one streamed event means for the page around the row: the stream's bookkeeping (run id,
// last sequence number, browsing, ended) and the side effects the page must run. The row itself
// is grown by the chat model's reducer; this module only decides.

import type { StreamEvent } from "../chat-model";
import { eventSeq } from "../../core/live";
import { isBrowserTool } from "../tools/browser";
import { isSubagentEvent, isSwarmEventKind } from "../helpers/keys";

export const RUN_ENDS: ReadonlySet<string> = new Set(["run.completed", "run.failed", "run.cancelled", "run.backgrounded"]);
const METER = new Set(["context.usage", "context.compacting", "context.compacted"]);

export interface StreamInfo {
  runId: string | null;
  lastSeq: number;
  browsing: boolean;
  status: "done" | "failed";
  ended: boolean;
  stopRequested: boolean;
}

export const newStreamInfo = (): StreamInfo => ({ runId: null, lastSeq: 0, browsing: false, status: "done", ended: false, stopRequested: false });

export interface EventOutcome {
  info: StreamInfo;
  /** Goes to the row through the batcher ("context.usage" does not). */
  toRow: boolean;
  /** Goes to the context meter. */
  toMeter: boolean;
  /** Goes to the helpers of the chat's multi-agent runs. */
  toHelpers: boolean;
  /** The run ended with this event. */
  runEnded: boolean;
  /** The run id just became known and a stop waits for it. */
  stopNow: boolean;
  /** The host's turn activity step, when it changes. */
  step: string | null;
}

const objectOf = (v: unknown): Record<string, unknown> => (typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : {});

export function runIdOfEvent(event: StreamEvent): string | null {
  const r = objectOf(event.raw).run_id;
  return typeof r === "string" && r !== "" ? r : null;
}

const TOOL_STEP_MAX = 40;
/** A tool's name as a step: "_", "." and "-" become spaces, cut to 40 characters. */
export const toolStep = (name: string): string => [...name.replace(/[_.-]/g, " ").trim()].slice(0, TOOL_STEP_MAX).join("");

export const WRITING_STEP = "Writing the answer";
export const THINKING_STEP = "Thinking";

export function handleStreamEvent(info: StreamInfo, event: StreamEvent): EventOutcome {
  const next = { ...info };
  const seq = eventSeq(event);
  if (seq !== null && seq > next.lastSeq) next.lastSeq = seq;
  let stopNow = false;
  const runId = runIdOfEvent(event);
  if (runId && next.runId === null) {
    next.runId = runId;
    stopNow = next.stopRequested;
  }
  let step: string | null = null;
  if (event.type === "tool.started") {
    if (isBrowserTool(event.name ?? "")) next.browsing = true;
    step = toolStep(event.name ?? "");
  }
  if (event.type === "assistant.delta") step = WRITING_STEP;
  if (event.type === "run.failed") next.status = "failed";
  const runEnded = RUN_ENDS.has(event.type);
  if (runEnded) next.ended = true;
  return {
    info: next,
    toRow: event.type !== "context.usage" && !event.type.startsWith("subagent."),
    toMeter: METER.has(event.type),
    toHelpers: isSubagentEvent(event.type) || isSwarmEventKind(event.type),
    runEnded,
    stopNow,
    step,
  };
}

/** The steer text a run ended without reading. */
export function pendingSteerOf(event: StreamEvent): string {
  const d = objectOf(event.raw);
  for (const v of [d.pending_steer, d.pendingSteer]) if (typeof v === "string") return v;
  return "";
}

interface ComputerLike {
  id: string;
  name?: string;
  online?: boolean;
}

/**
 * The computer a "node_offline" failure names: a connected one the devices say is offline, else
 * any one marked offline, else the only connected one.
 */
export function offlineDeviceOf(computers: readonly ComputerLike[], connected: readonly string[]): { id: string; name: string } | null {
  const mine = computers.filter((c) => connected.includes(c.id));
  const pick = mine.find((c) => c.online === false) ?? computers.find((c) => c.online === false) ?? (mine.length === 1 ? mine[0] : undefined);
  return pick ? { id: pick.id, name: pick.name ?? "" } : null;
}
