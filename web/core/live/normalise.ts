// The normalised events the client hands to pages: one shape per type, whatever spelling the
// service used, with the parsed data kept as `raw`.

import { isPlainObject, readApprovalRequest, type ApprovalWhat } from "../schemas";
import type { ServerSentEvent } from "./sse";
import { nonEmpty, readJson } from "../guards";

export const APPROVAL_CHOICES = ["once", "session", "always", "deny"] as const;
export type ApprovalChoice = (typeof APPROVAL_CHOICES)[number];

export interface ApprovalHelper {
  runId: string | null;
  memberId: string | null;
  goal: string | null;
  node: string | null;
  childSessionId: string | null;
}

export interface ApprovalRequest {
  runId: string;
  requestId: string | null;
  command: string;
  description: string;
  choices: ApprovalChoice[];
  sensitive?: boolean;
  kind?: string;
  hold?: true;
  generation?: number;
  autoKey?: string;
  askKey?: string;
  what?: ApprovalWhat | Record<string, unknown>;
  helper?: ApprovalHelper;
  overLimit: boolean;
}

export interface StreamEvent {
  type: string;
  /** The parsed JSON data, or the data text when it is not JSON. */
  raw: unknown;
  /** The session stream's sequence number. */
  seq?: number;
  /** "assistant.delta" */
  delta?: string;
  /** "assistant.commentary" */
  text?: string;
  /** "approval.request" */
  approval?: ApprovalRequest;
  /** "approval.responded" */
  runId?: string;
  requestId?: string | null;
  choice?: ApprovalChoice | null;
  /** "tool.started", "tool.completed", "tool.failed" */
  name?: string;
}

const str = (v: unknown): string => (typeof v === "string" ? v : "");
const textOf = (v: unknown): string => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");
const orNull = (v: unknown): string | null => (nonEmpty(v) ? v : null);
const isChoice = (v: unknown): v is ApprovalChoice => (APPROVAL_CHOICES as readonly unknown[]).includes(v);

// "Helper “Scout” on Ada's laptop: " in front of a helper's own description.
const HELPER_PREFIX = /^Helper “[^”]*”(?: on [^:]*)?:\s*/;

/** The data as JSON, or as its text when it is none (or nests too deep to be read as data). */
function parseData(data: string): unknown {
  const json = readJson(data);
  return json ? json.value : data;
}

function approvalOf(data: Record<string, unknown>): ApprovalRequest {
  const r = readApprovalRequest(data);
  const swarm = isPlainObject(r.swarm) ? r.swarm : null;
  let description = str(r.description);
  if (swarm) description = description.replace(HELPER_PREFIX, "");
  const listed = Array.isArray(r.choices) ? r.choices.filter(isChoice) : [];
  const choices = [...new Set(listed)];
  const out: ApprovalRequest = {
    runId: textOf(r.run_id),
    requestId: typeof r.request_id === "string" ? r.request_id : null,
    command: str(r.command),
    description,
    choices: choices.length > 0 ? choices : ["once", "deny"],
    overLimit: isPlainObject(r.cost) && r.cost.over === true,
  };
  if (typeof r.sensitive === "boolean") out.sensitive = r.sensitive;
  if (nonEmpty(r.kind)) out.kind = r.kind;
  if (r.hold === true) out.hold = true;
  if (typeof r.execution_generation === "number") out.generation = r.execution_generation;
  if (nonEmpty(r.auto_key)) out.autoKey = r.auto_key;
  if (nonEmpty(r.ask_key)) out.askKey = r.ask_key;
  if (isPlainObject(r.what)) out.what = r.what;
  if (swarm && (swarm.member_id !== undefined || swarm.goal !== undefined)) {
    out.helper = {
      runId: orNull(swarm.swarm_run_id) ?? orNull(swarm.run_id),
      memberId: orNull(swarm.member_id),
      goal: orNull(swarm.goal),
      node: orNull(swarm.node),
      childSessionId: orNull(swarm.child_session_id),
    };
  }
  return out;
}

/**
 * A sequence number: a whole number from 1 to 2^53 − 1, given as a number or a text of digits;
 * anything else (1e20, 1.5, "-3") is none, so one wild number cannot hide every later event.
 */
export function sequenceNumber(v: unknown): number | null {
  const n = typeof v === "string" && /^\d{1,16}$/.test(v) ? Number(v) : v;
  return typeof n === "number" && Number.isSafeInteger(n) && n > 0 ? n : null;
}

/** An event's sequence number: the one its stream gave it, else its data's. */
export function eventSeq(event: Pick<StreamEvent, "seq" | "raw">): number | null {
  return sequenceNumber(event.seq) ?? (isPlainObject(event.raw) ? sequenceNumber(event.raw.seq) : null);
}

/** One stream event as pages see it. */
export function normaliseStreamEvent(sse: ServerSentEvent): StreamEvent {
  const raw = parseData(sse.data);
  const data = isPlainObject(raw) ? raw : {};
  let type = sse.event;
  if (type === "message") type = nonEmpty(data.type) ? data.type : nonEmpty(data.event) ? data.event : "message";

  switch (type) {
    case "assistant.delta":
      return { type, raw, delta: textOf(data.delta ?? data.text ?? data.content) };
    case "assistant.commentary":
      return { type, raw, text: str(data.text) };
    case "approval.request":
      return { type, raw, approval: approvalOf(data) };
    case "approval.responded":
      return {
        type,
        raw,
        runId: textOf(data.run_id),
        requestId: orNull(data.request_id),
        choice: isChoice(data.choice) ? data.choice : null,
      };
    case "error":
      return {
        type: "run.failed",
        raw: {
          ...data,
          code: nonEmpty(data.code) ? data.code : "agent_error",
          error: str(data.error) || str(data.message),
        },
      };
    case "tool.started":
    case "tool.completed":
    case "tool.failed":
      return { type, raw, name: str(data.tool_name) || str(data.name) || str(data.tool) || "tool" };
    default:
      return { type, raw };
  }
}
