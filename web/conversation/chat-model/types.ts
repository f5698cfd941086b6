// The rows every transcript view shows, and the records they are built from.

import type { ApprovalHistoryEntry } from "../../core/client";
import type { ApprovalChoice, ApprovalRequest, StreamEvent } from "../../core/live";

export type { StreamEvent };

export type RowStatus = "done" | "streaming" | "stopped" | "error";
export type NoticeKind = "interrupted" | "notRun" | "partial" | "automation";
export type StopCause = "signed_out" | "app_quit" | "app_restarted";
export type ErrorCode = "context_full" | "node_offline";

export interface StopReason {
  kind: "user" | "restart" | "interrupted" | "text";
  /** At most 160 characters. */
  text: string;
}

export interface ToolResult {
  json?: unknown;
  /** The raw text when it is not JSON, or when only its first line parsed. */
  text?: string;
  ok?: boolean;
  images: string[];
  screenshotPath?: string;
  screenshotFile?: string;
}

export interface ToolProgress {
  percent?: number;
  message?: string;
}

export type CallStatus = "running" | "done" | "failed";

export interface ToolCall {
  id: string;
  callId?: string;
  name: string;
  args: Record<string, unknown> | null;
  /** Only when a started event named exactly one call. */
  preview: string | null;
  status: CallStatus;
  startedAt: number | null;
  endedAt: number | null;
  /** Length of the row's text when the call started. */
  textOffset: number;
  error?: string;
  result?: ToolResult;
  progress?: ToolProgress;
  /** Cut off rather than failed. */
  stopped?: boolean;
  /** A failed cloud-browser call that a later successful one made up for. */
  recovered?: boolean;
  partial?: boolean;
}

/** Content length and tool count at a moment of the answer. */
export interface Position {
  text: number;
  tools: number;
}

export type ApprovalCardState = "pending" | "sending" | "approved" | "denied" | "auto" | "timer" | "always" | "expired";

export interface ApprovalCard extends ApprovalRequest {
  state: ApprovalCardState;
  scope?: "session" | "auto";
  /** Seconds of an answer timer. */
  timerAfter?: number;
  after?: Position;
}

export interface Compaction {
  id: string;
  running: boolean;
  after: Position;
}

export type PlanStatus = "pending" | "in_progress" | "completed" | "cancelled";

export interface PlanItem {
  id?: string;
  content: string;
  status: PlanStatus;
}

export interface RowAttachment {
  id: string;
  name: string;
  summary?: string;
  mime?: string;
  size?: number;
  local?: boolean;
  /** A local object URL of an image sent from this page (the draft's preview). */
  preview?: string;
}

export interface ContextMark {
  summary: string | null;
  continued: boolean;
  fallback: boolean;
}

export interface ChatMessage {
  id: string;
  role: "user" | "assistant";
  content: string;
  tools: ToolCall[];
  status: RowStatus;
  notice?: NoticeKind;
  error?: string;
  errorCode?: ErrorCode;
  stopCause?: StopCause;
  stopReason?: StopReason;
  thinking?: string;
  thinkingLive?: boolean;
  narrated?: boolean;
  approvals?: ApprovalCard[];
  compacting?: boolean;
  compactions?: Compaction[];
  compactedLive?: boolean;
  plan?: PlanItem[];
  /** The service's clock: a run's start or a stored message's time. */
  startedAt?: number;
  endedAt?: number;
  /** The service's clock for stored rows, this device's for a local send. */
  sentAt?: number;
  attachments?: RowAttachment[];
  fromDevice?: string;
  contextBefore?: ContextMark;
  resumed?: boolean;
  teamNote?: string;
  compacted?: boolean;
  /** Length of text replayed on re-attaching, not animated again. */
  replayed?: number;
  idemKey?: string;
  unconfirmed?: boolean;
  offlineDevice?: { id: string; name: string };
  background?: boolean;
  /** The service's run this answer came from: the turn it belongs to, the same live and reopened. */
  runId?: string;
}

/** One stored message of a chat's history, as the service sends it. */
export type HistoryMessage = Readonly<Record<string, unknown>>;

/** One run of a chat, as the service lists it. */
export type RunRecord = Readonly<Record<string, unknown>>;

export type { ApprovalChoice, ApprovalHistoryEntry };

let counter = 0;

/** A local row or call id: the prefix, the time and a process-wide counter, both in base 36. */
export function localId(prefix = "m", now: number = Date.now()): string {
  counter += 1;
  return `${prefix}${now.toString(36)}${counter.toString(36)}`;
}
