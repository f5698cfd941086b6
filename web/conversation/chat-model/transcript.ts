// The transcript builder: rows from a chat's stored history and its runs. It must show a finished
// turn as the streaming reducer left it.

import { isHiddenProtocolText } from "../../core/schemas";
import { isInternalTool, matchCall, storedCall, storedCallId, stoppedCall, stoppedCallsFromState, toolCallsOf, withResult } from "./calls";
import { isStaleFailureText } from "./failure";
import { endedWithStop } from "./merge";
import { failRun, hasShowable } from "./reducer";
import { messageTime, nonEmpty, objectOf, str } from "./read";
import { alignRunsToTurns, runCancelledBy, runCode, runIdOf, runStateOf } from "./runs";
import {
  compactionSummary,
  interruptedReplyKind,
  isCompactionText,
  isDelegationBatchText,
  isEmptyAssistantText,
  isResumeText,
  messageText,
  parseCompaction,
  parseContinueBlock,
  reasoningText,
  splitAttachmentsBlock,
  stopReason,
  userRowDisplay,
  visibleAssistantText,
  type UserRowShow,
} from "./texts";
import type { ChatMessage, HistoryMessage, NoticeKind, RowStatus, RunRecord, StopReason } from "./types";

export interface TranscriptOptions {
  /** "helper": a helper agent's own chat, where notes to helpers show. */
  transcript?: "chat" | "helper";
  /** A run of the chat is going on: its turn is the last one. */
  running?: boolean;
}

const FAILED_RUN_STATES = new Set(["failed", "error", "interrupted", "lost"]);

interface Turn {
  /** The user message that opened the turn, by index. */
  opener: number | null;
  openerAt: number | null;
  row: ChatMessage | null;
  /** Index of the message the pending row began with. */
  source: number;
  messages: HistoryMessage[];
  empty: boolean;
  compacted: boolean;
  forced: RowStatus | null;
  /** The last row this turn already put in the transcript. */
  last: ChatMessage | null;
}

const idOf = (m: HistoryMessage, fallback: string): string => (typeof m.id === "string" || typeof m.id === "number" ? String(m.id) : fallback);
const outputText = (m: HistoryMessage): string => (typeof m.content === "string" ? m.content : JSON.stringify(m.content ?? ""));
const isKept = (r: ChatMessage): boolean => r.content.trim() !== "" || r.tools.length > 0 || r.notice !== undefined || r.error !== undefined;

/** The summary a stored message carries, when it carries one. */
function summaryIn(m: HistoryMessage): { text: string | null; fallback: boolean } | null {
  const own = objectOf(m.quarn_summary);
  if (own) return { text: (str(own.text) || str(own.summary)).trim() || null, fallback: own.fallback === true };
  const text = messageText(m);
  if (m.display_kind === "compaction" || (m.role === "user" && isCompactionText(text))) return { text: compactionSummary(text), fallback: false };
  return null;
}

/** A turn ended by a bare call or a tool result, with no answer after it. */
function endsInterrupted(messages: readonly HistoryMessage[]): boolean {
  const last = messages[messages.length - 1];
  if (!last) return false;
  if (last.role === "tool") return true;
  return last.role === "assistant" && toolCallsOf(last).length > 0 && visibleAssistantText(messageText(last)) === "";
}

/** Rows of a chat from its stored messages and runs. */
export function buildTranscript(messages: readonly HistoryMessage[], runs: readonly RunRecord[] = [], options: TranscriptOptions = {}): ChatMessage[] {
  const transcript = options.transcript ?? "chat";
  const aligned = alignRunsToTurns(runs, messages);
  const displays = messages.map((m, i) => (m.role === "user" ? userRowDisplay(messages, i, transcript) : null));
  const shows: (UserRowShow | null)[] = displays.map((d) => d?.show ?? null);
  const rows: ChatMessage[] = [];
  const sources: number[] = [];
  let summary: { at: number; text: string | null; fallback: boolean } | null = null;
  let dropNotice = false;

  const fresh = (opener: number | null, openerAt: number | null): Turn => ({
    opener,
    openerAt,
    row: null,
    source: -1,
    messages: [],
    empty: false,
    compacted: false,
    forced: null,
    last: null,
  });
  let turn = fresh(null, null);
  // The run whose answer the rows being built belong to: a steer goes into the running turn, so
  // the rows after it stay with that run.
  let turnRun: string | null = null;

  const push = (row: ChatMessage, source: number) => {
    rows.push(row);
    sources.push(source);
  };

  const ensureRow = (m: HistoryMessage, i: number): ChatMessage => {
    if (!turn.row) {
      const at = messageTime(m);
      turn.row = { id: idOf(m, `a:${i}`), role: "assistant", content: "", tools: [], status: "done" };
      if (turnRun) turn.row.runId = turnRun;
      const startedAt = turn.openerAt ?? at;
      if (startedAt !== null) turn.row.startedAt = startedAt;
      turn.source = i;
    }
    return turn.row;
  };

  /** The pending row's calls, status and reasoning from the turn's messages. */
  const finish = (r: ChatMessage, live: boolean) => {
    for (const m of turn.messages) {
      if (m.role !== "tool") continue;
      const k = matchCall(r.tools, m);
      if (k >= 0) r.tools[k] = withResult(r.tools[k]!, m.content, messageTime(m));
    }
    const end = r.content.length;
    r.tools = r.tools.map((c) => {
      if (c.status !== "running") return c;
      return live || c.textOffset < end ? { ...c, status: "done" } : { ...c, status: "failed", stopped: true };
    });
    if (!live && endsInterrupted(turn.messages)) {
      r.status = "stopped";
      const reason: StopReason | null = stopReason(turn.messages.filter((m) => m.role === "tool").map(outputText));
      if (reason) r.stopReason = reason;
    }
    if (turn.empty && !hasShowable(r)) r.status = "error";
    if (turn.forced) r.status = turn.forced;
    const thinking = reasoningText(turn.messages);
    if (thinking !== "") r.thinking = thinking;
    if (turn.compacted) r.compacted = true;
  };

  /** The matched run's word on how the turn ended, unless it only repeats the stored text. */
  const applyRun = (r: ChatMessage, run: RunRecord) => {
    const state = runStateOf(run);
    const failed = FAILED_RUN_STATES.has(state);
    if (failed && isStaleFailureText(run, r.content) && endedWithStop(turn.messages)) return;
    if (state === "cancelled") r.status = runCancelledBy(run) === "send_now" ? "done" : "stopped";
    else if (failed) Object.assign(r, failRun(r, { code: runCode(run), error: run.error }, r.endedAt ?? r.startedAt ?? 0));
    r.tools = stoppedCallsFromState(r.tools, run, (entry) => stoppedCall(entry, r.content.length));
  };

  /** Ends the pending row; at a turn's end also lets the turn's run decide. */
  const close = (turnEnds: boolean, live = false) => {
    const run = turnEnds && turn.opener !== null ? aligned.get(turn.opener) : undefined;
    const r = turn.row;
    if (r) {
      finish(r, live);
      if (run && !live) applyRun(r, run);
      if (isKept(r)) {
        push(r, turn.source);
        turn.last = r;
      }
    } else if (run && !live) {
      if (turn.last) applyRun(turn.last, run);
      else {
        const id = str(run.id) || str(run.run_id);
        const made: ChatMessage = { id: `run:${id}`, role: "assistant", content: "", tools: [], status: "done" };
        if (id) made.runId = id;
        if (turn.openerAt !== null) made.startedAt = turn.openerAt;
        applyRun(made, run);
        if (made.status !== "done" && isKept(made)) push(made, turn.opener ?? 0);
      }
    }
    turn = { ...fresh(turn.opener, turn.openerAt), last: turnEnds ? null : turn.last };
  };

  const noticeRow = (m: HistoryMessage, i: number, kind: NoticeKind) => {
    const after = messages[i + 1];
    const shownUser = (j: number) => messages[j]?.role === "user" && shows[j] !== "hidden";
    if (kind === "partial" && (shownUser(i - 1) || shownUser(i + 1))) {
      if (turn.row) turn.forced = "stopped";
      close(false);
      return;
    }
    if (kind === "notRun" && after?.role === "user" && !turn.row) return;
    const row = ensureRow(m, i);
    row.notice = kind;
    turn.forced = "error";
    close(false);
  };

  const assistantMessage = (m: HistoryMessage, i: number) => {
    const text = messageText(m);
    const calls = m.role === "assistant" ? toolCallsOf(m) : [];
    if (m.role === "assistant") {
      const kind = interruptedReplyKind(m);
      if (kind) {
        if (!dropNotice) noticeRow(m, i, kind);
        dropNotice = false;
        return;
      }
      if ((m.quarn_background_turn && text.trim() === "" && calls.length === 0) || m.quarn_running === true) return;
    }
    dropNotice = false;
    const row = ensureRow(m, i);
    turn.messages.push(m);
    if (m.quarn_compacted === true) turn.compacted = true;
    if (m.role !== "assistant") return;
    const visible = visibleAssistantText(text);
    if (visible !== "") row.content = row.content === "" || /\s$/.test(row.content) ? row.content + visible : `${row.content}\n\n${visible}`;
    if (isEmptyAssistantText(text) && calls.length === 0) turn.empty = true;
    const at = messageTime(m);
    calls.forEach((c, k) => {
      if (!isInternalTool(c.name)) row.tools.push(storedCall(c, storedCallId(m, i, k), at, row.content.length));
    });
    if (at !== null) row.endedAt = at;
  };

  const userMessage = (m: HistoryMessage, i: number) => {
    const show = shows[i];
    if (show === "hidden") return;
    dropNotice = false;
    const at = messageTime(m);
    const display = displays[i] as { text: string };
    if (show === "team") {
      close(false);
      if (transcript === "helper") {
        const note: ChatMessage = { id: idOf(m, `u:${i}`), role: "user", content: display.text, teamNote: display.text, tools: [], status: "done" };
        if (at !== null) note.sentAt = at;
        push(note, i);
      } else dropNotice = true;
      return;
    }
    close(true);
    turn = fresh(i, at);
    const matched = aligned.get(i);
    if (matched) turnRun = runIdOf(matched) || null;
    else if (m.display_kind !== "steer") turnRun = null;
    const text = display.text;
    if (isResumeText(text)) {
      const prev = rows[rows.length - 1];
      if (prev?.role === "assistant") Object.assign(prev, { resumed: true, notice: "interrupted" });
      else push({ id: `resume:${idOf(m, String(i))}`, role: "assistant", content: "", tools: [], status: "error", resumed: true, notice: "interrupted" }, i);
      return;
    }
    if (isDelegationBatchText(text) || isHiddenProtocolText(text.trim())) return;
    const compaction = parseCompaction(text);
    const split = splitAttachmentsBlock(compaction ? compaction.rest : text);
    if (split.text === "" && split.files.length === 0) return;
    const cont = parseContinueBlock(split.text);
    const row: ChatMessage = { id: idOf(m, `u:${i}`), role: "user", content: cont ? cont.text : split.text, tools: [], status: "done" };
    if (cont) row.contextBefore = { summary: cont.summary, continued: true, fallback: false };
    if (split.files.length > 0) row.attachments = split.files.map(({ id, name, summary }) => ({ id, name, ...(summary ? { summary } : {}) }));
    if (at !== null) row.sentAt = at;
    const device = objectOf(m.quarn_origin)?.deviceId;
    if (nonEmpty(device)) row.fromDevice = device;
    if (m.quarn_compacted === true) row.compacted = true;
    push(row, i);
  };

  messages.forEach((m, i) => {
    const s = summaryIn(m);
    if (s) summary = { at: i, ...s };
    if (m.display_kind === "hidden" || m.display_kind === "compaction") return;
    if (m.role === "user") userMessage(m, i);
    else if (m.role === "assistant" || m.role === "tool") assistantMessage(m, i);
  });
  close(true, options.running === true);

  markSummary(rows, sources, summary);
  return rows;
}

function markSummary(rows: ChatMessage[], sources: number[], summary: { at: number; text: string | null; fallback: boolean } | null): void {
  if (!summary) return;
  let target = sources.findIndex((s) => s >= summary.at);
  if (target < 0) {
    let last = -1;
    rows.forEach((r, i) => {
      if (r.compacted) last = i;
    });
    target = last >= 0 && last + 1 < rows.length ? last + 1 : -1;
  }
  const row = rows[target];
  if (row && !row.contextBefore) row.contextBefore = { summary: summary.text, continued: false, fallback: summary.fallback };
}
