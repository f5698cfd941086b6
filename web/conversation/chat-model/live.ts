// The rows around a live run: which events of a followed stream count, holding replayed events
// until the resume point, the user row a run answers, steers typed while the agent works, and the
// small row edits the chat page makes when it reloads or stops.

import { eventSeq } from "../../core/live";
import { isRunActiveState } from "../helpers/runs";
import { cut } from "../tools/text";
import { dataOf, millis, nonEmpty, objectOf, str, type Obj } from "./read";
import { isDelegationBatchText, isResumeText, parseContinueBlock, splitAttachmentsBlock } from "./texts";
import { localId, type ChatMessage, type StopReason, type StreamEvent } from "./types";

// ---- following a stream ------------------------------------------------------------------

/** Whether an event of a followed session stream belongs to the watched run and is new. */
export function acceptLiveEvent(event: StreamEvent, runId: string, lastSeq: number, answered: ReadonlySet<string>): boolean {
  const d = dataOf(event.raw);
  const eventRun = str(d.run_id) || event.approval?.runId || "";
  if (eventRun !== "" && eventRun !== runId) return false;
  const seq = eventSeq(event);
  const old = seq !== null && seq <= lastSeq;
  if (eventRun === "" && old) return false;
  if (event.type === "approval.request" && old) {
    const id = event.approval?.requestId ?? (nonEmpty(d.request_id) ? d.request_id : null);
    if (id === null || answered.has(id)) return false;
  }
  return true;
}

/** Holds events until one reaches the resume point, then applies them in order and lets later ones through. */
export function liveBuffer(resumeSeq: number, apply: (event: StreamEvent) => void, done: () => void): { push: (event: StreamEvent) => void; release: () => void } {
  let held: StreamEvent[] | null = [];
  const release = () => {
    if (held === null) return;
    const events = held;
    held = null;
    for (const e of events) apply(e);
    done();
  };
  return {
    push(event) {
      if (held === null) {
        apply(event);
        return;
      }
      held.push(event);
      const seq = eventSeq(event);
      if (seq !== null && seq >= resumeSeq) release();
    },
    release,
  };
}

// ---- the user row a run answers ----------------------------------------------------------

const SEND_WINDOW_MS = 5_000;
// Stored times may be whole seconds.
const SEND_SLACK_MS = 1_000;

const hasAnswer = (r: ChatMessage): boolean => r.role === "assistant" && (r.content.trim() !== "" || r.tools.length > 0 || r.notice !== undefined || r.error !== undefined);

function lastIndexBefore(rows: readonly ChatMessage[], end: number, test: (r: ChatMessage) => boolean): number {
  for (let i = end - 1; i >= 0; i--) if (test(rows[i] as ChatMessage)) return i;
  return -1;
}

function originDevice(d: Obj): string | null {
  const id = objectOf(d.origin)?.deviceId ?? objectOf(d.quarn_origin)?.deviceId ?? d.device_id;
  return nonEmpty(id) ? id : null;
}

/** A row sent from this device: its time is this device's clock, never compared with the service's. */
const isLocalSend = (r: ChatMessage): boolean => r.idemKey !== undefined || r.id.startsWith("sx:");

/** Whether the user row is the message the run was started with. */
function isSameSend(rows: readonly ChatMessage[], u: number, streaming: number, d: Obj, ts: number | null): boolean {
  const row = rows[u] as ChatMessage;
  const key = str(d.idempotency_key) || str(d.idempotencyKey);
  if (key !== "" && row.idemKey !== undefined) return row.idemKey === key;
  const text = str(d.user_message).trim();
  const mine = row.content.trim();
  const files = splitAttachmentsBlock(text).files.map((f) => f.id);
  const ids = (row.attachments ?? []).map((a) => a.id);
  const sameText = mine !== "" ? text.includes(mine) : ids.length > 0 && ids.length === files.length && ids.every((id) => files.includes(id));
  if (!sameText) return false;
  // Already answered: the run answers a later message with the same words.
  for (let i = u + 1; i < streaming; i++) if (hasAnswer(rows[i] as ChatMessage)) return false;
  if (isLocalSend(row) || row.sentAt === undefined || ts === null) return true;
  const gap = ts - row.sentAt;
  return gap >= -SEND_SLACK_MS && gap <= SEND_WINDOW_MS;
}

function userRowFor(d: Obj, ts: number | null): ChatMessage | null {
  const split = splitAttachmentsBlock(str(d.user_message));
  const cont = parseContinueBlock(split.text);
  const content = cont ? cont.text : split.text;
  if (content === "" && split.files.length === 0) return null;
  const row: ChatMessage = { id: localId("u"), role: "user", content, tools: [], status: "done" };
  if (cont) row.contextBefore = { summary: cont.summary, continued: true, fallback: false };
  if (split.files.length > 0) row.attachments = split.files.map(({ id, name, summary }) => ({ id, name, ...(summary ? { summary } : {}) }));
  if (ts !== null) row.sentAt = ts;
  const device = originDevice(d);
  if (device) row.fromDevice = device;
  return row;
}

const resumedRow = (r: ChatMessage): ChatMessage => (r.resumed && r.notice === "interrupted" ? r : { ...r, resumed: true, notice: "interrupted" });

function resumedTail(rows: ChatMessage[], streaming: number): ChatMessage[] {
  const u = lastIndexBefore(rows, streaming, (r) => r.role === "user");
  let target = lastIndexBefore(rows, streaming, (r) => r.role === "assistant" && (r.notice === "interrupted" || r.resumed === true));
  if (target <= u) target = rows.findIndex((r, i) => i > u && i < streaming && r.role === "assistant");
  const out = rows.slice();
  if (target >= 0) out[target] = resumedRow(rows[target] as ChatMessage);
  else out.splice(streaming, 0, { id: localId("a"), role: "assistant", content: "", tools: [], status: "done", resumed: true, notice: "interrupted" });
  return out;
}

function dropRecentAnswers(rows: ChatMessage[], streaming: number, ts: number | null): ChatMessage[] {
  if (ts === null) return rows;
  let from = streaming;
  while (from > 0) {
    const r = rows[from - 1] as ChatMessage;
    if (r.role !== "assistant" || r.startedAt === undefined || ts - r.startedAt > SEND_WINDOW_MS) break;
    from--;
  }
  return from === streaming ? rows : [...rows.slice(0, from), ...rows.slice(streaming)];
}

/** The rows once "run.started" named the message the run answers. */
export function reconcileUserMessage(rows: ChatMessage[], assistantId: string, raw: unknown): ChatMessage[] {
  const d = dataOf(raw);
  const at = rows.findIndex((r) => r.id === assistantId);
  if (at < 0) return rows;
  const ts = millis(d.ts);
  let out = rows;
  const streaming = rows[at] as ChatMessage;
  if (ts !== null && streaming.startedAt !== ts) {
    out = rows.slice();
    out[at] = { ...streaming, startedAt: ts };
  }
  const text = str(d.user_message);
  if (isResumeText(text)) return resumedTail(out, at);
  if (isDelegationBatchText(text)) return dropRecentAnswers(out, at, ts);
  const u = lastIndexBefore(out, at, (r) => r.role === "user");
  if (u >= 0 && isSameSend(out, u, at, d, ts)) {
    const device = originDevice(d);
    const row = out[u] as ChatMessage;
    if (!device || row.fromDevice === device) return out;
    if (out === rows) out = rows.slice();
    out[u] = { ...row, fromDevice: device };
    return out;
  }
  const added = userRowFor(d, ts);
  if (!added) return out;
  return [...out.slice(0, at), added, ...out.slice(at)];
}

/** The rows with a streaming row for a run being followed: in place of the run's partial answer, else at the end. */
export function attachRow(rows: ChatMessage[], row: ChatMessage, runState: string | null | undefined): ChatMessage[] {
  let from = rows.length;
  if (isRunActiveState(runState)) while (from > 0 && rows[from - 1]?.role === "assistant") from--;
  return [...rows.slice(0, from), row];
}

// ---- steers ------------------------------------------------------------------------------

let splits = 0;

/** The rows with a steer the running turn accepted: a user row before the answer's continuing part. */
export function insertSteer(rows: ChatMessage[], steer: { runId: string; text: string }, queue: readonly { text: string }[], now: number): ChatMessage[] {
  const text = steer.text.trim();
  if (text === "" || queue.some((q) => q.text.trim() === text)) return rows;
  const id = `sx:${steer.runId}:${text}`;
  if (rows.some((r) => r.id === id)) return rows;
  const user: ChatMessage = { id, role: "user", content: text, tools: [], status: "done", sentAt: now };
  const s = lastIndexBefore(rows, rows.length, (r) => r.role === "assistant" && r.status === "streaming");
  if (s < 0) return [...rows, user];
  const r = rows[s] as ChatMessage;
  const running = r.tools.filter((c) => c.status === "running");
  const kept = r.tools.filter((c) => c.status !== "running");
  const continuing: ChatMessage = {
    ...r,
    content: "",
    tools: running.map((c) => ({ ...c, textOffset: 0 })),
    thinking: "",
    thinkingLive: false,
    approvals: [],
    compactions: [],
    compacting: false,
    replayed: 0,
  };
  const before = rows.slice(0, s);
  const after = rows.slice(s + 1);
  if (r.content.trim() === "" && kept.length === 0 && (r.approvals?.length ?? 0) === 0) return [...before, user, continuing, ...after];
  splits += 1;
  const finished: ChatMessage = { ...r, id: `${r.id}:pre:${splits}`, tools: kept, status: "done", thinkingLive: false, endedAt: now };
  return [...before, finished, user, continuing, ...after];
}

// ---- row edits ---------------------------------------------------------------------------

const STOP_KINDS = new Set(["user", "restart", "interrupted"]);
const STOP_TEXT_MAX = 160;

function asStopReason(reason: unknown): StopReason | null {
  if (typeof reason === "string") {
    if (reason.trim() === "") return null;
    return STOP_KINDS.has(reason) ? { kind: reason as StopReason["kind"], text: "" } : { kind: "text", text: cut(reason.trim(), STOP_TEXT_MAX) };
  }
  const o = objectOf(reason);
  if (!o) return null;
  const kind = STOP_KINDS.has(str(o.kind)) ? (o.kind as StopReason["kind"]) : "text";
  return { kind, text: cut(str(o.text).trim(), STOP_TEXT_MAX) };
}

/** The last answer marked stopped with the service's reason (an empty stopped answer when the last row is the user's). */
export function markInterrupted(rows: ChatMessage[], reason: unknown): ChatMessage[] {
  const last = rows[rows.length - 1];
  if (!last) return rows;
  const stopReason = asStopReason(reason);
  const patch: Partial<ChatMessage> = { status: "stopped", ...(stopReason ? { stopReason } : {}) };
  if (last.role === "user") return [...rows, { id: localId("a"), role: "assistant", content: "", tools: [], ...patch } as ChatMessage];
  return [...rows.slice(0, -1), { ...last, ...patch }];
}

/** New rows, followed by the old failed send at the end when the new rows lack it. */
export function keepFailedTail(old: readonly ChatMessage[], next: ChatMessage[]): ChatMessage[] {
  const u = lastIndexBefore(old, old.length, (r) => r.role === "user");
  if (u < 0) return next;
  const tail = old.slice(u);
  if (!tail.some((r) => r.role === "assistant" && r.status === "error")) return next;
  const user = tail[0] as ChatMessage;
  const lastNew = next[lastIndexBefore(next, next.length, (r) => r.role === "user")];
  if (next.some((r) => r.id === user.id) || lastNew?.content.trim() === user.content.trim()) return next;
  return [...next, ...tail];
}

/** Ids of the user rows to mark with their device, when the rows come from two or more devices. */
export function multiDeviceRows(rows: readonly ChatMessage[]): Set<string> {
  const users = rows.filter((r) => r.role === "user" && r.fromDevice);
  const devices = new Set(users.map((r) => r.fromDevice));
  return devices.size >= 2 ? new Set(users.map((r) => r.id)) : new Set();
}
