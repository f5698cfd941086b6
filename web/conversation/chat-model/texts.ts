// Texts the agent service writes into a chat's history that are not the user's own words: markers
// of hidden turns, summaries of earlier context, the continue block, out-of-band notes, the
// attachments block, background-turn notes and interruption notices.

import { cleanText } from "../../core/client/methods/conversations";
import { FILE_ID_SOURCE } from "../../core/files";
import { readJson } from "../../core/guards";
import { cut, lastPart } from "../tools/text";
import { collapse, list, nonEmpty, objectOf, str, type Obj } from "./read";
import type { HistoryMessage, NoticeKind, StopReason } from "./types";

// ---- plain texts -------------------------------------------------------------------------

const EMPTY_MARK = "(empty)";
const INTERRUPTED_TURN = "Operation interrupted:";

/** Blank, or the service's "(empty)". */
export const isEmptyAssistantText = (text: string): boolean => text.trim() === "" || text.trim() === EMPTY_MARK;

/** The service's note that a turn was cut off. */
export const isInterruptedTurnText = (text: string): boolean => text.trimStart().startsWith(INTERRUPTED_TURN);

// ---- message contents --------------------------------------------------------------------

/** The text and image addresses of a message's content (a text or a list of parts). */
export function splitMultimodal(content: unknown): { text: string; images: string[] } {
  if (typeof content === "string") return { text: content, images: [] };
  const texts: string[] = [];
  const images: string[] = [];
  for (const part of list(content)) {
    if (typeof part === "string") {
      texts.push(part);
      continue;
    }
    const p = objectOf(part);
    if (!p) continue;
    if (p.type === "text" && typeof p.text === "string") texts.push(p.text);
    else if (p.type === "image_url") {
      const url = typeof p.image_url === "string" ? p.image_url : objectOf(p.image_url)?.url;
      if (nonEmpty(url)) images.push(url);
    }
  }
  return { text: texts.join("\n"), images };
}

export const messageText = (m: HistoryMessage): string => splitMultimodal(m.content).text;

// ---- hidden turns ------------------------------------------------------------------------

const SYSTEM_NOTE = /^\[System note:[\s\S]*?\]\n[ \t]*\n/;
const RECALLED_MEMORY = "[System note: The following is recalled memory";
const BATCH_MARKERS = [
  "[ASYNC DELEGATION BATCH COMPLETE",
  "[IMPORTANT: You are running as a scheduled cron job",
  "[QUARN RESUME]",
  "[QUARN BACKGROUND]",
  "[QUARN WAKE]",
  "The background subagents you started have finished; their results are in the message above.",
];
const RESUME = "[QUARN RESUME]";

function withoutSystemNote(text: string): string {
  const t = text.trimStart();
  if (t.startsWith(RECALLED_MEMORY)) return t;
  return t.replace(SYSTEM_NOTE, "").trimStart();
}

/** A delegation or system batch turn, which transcripts hide. */
export function isDelegationBatchText(text: string): boolean {
  const t = withoutSystemNote(text);
  return BATCH_MARKERS.some((m) => t.startsWith(m));
}

/** The service resumed an interrupted turn. */
export const isResumeText = (text: string): boolean => text.trimStart().startsWith(RESUME);

// ---- compaction --------------------------------------------------------------------------

const COMPACTION_STARTS = ["[CONTEXT COMPACTION", "[CONTEXT SUMMARY]", "[PRIOR CONTEXT", "Continue from the compressed conversation context above"];
const PRIOR_HEAD = /\[PRIOR CONTEXT[^\]]*\]/;
const PRIOR_END = /\[END OF PRIOR CONTEXT[^\]]*\]/;
const SUMMARY_END = /^-{3}[ \t]*(?:\n[ \t]*)?END OF CONTEXT SUMMARY[^\n]*$/m;
const AVOID_REPEATING = "avoid repeating it:";

export const isCompactionText = (text: string): boolean => {
  const t = text.trimStart();
  return COMPACTION_STARTS.some((s) => t.startsWith(s));
};

function summaryOf(raw: string): string | null {
  const at = raw.indexOf(AVOID_REPEATING);
  const s = at >= 0 ? raw.slice(at + AVOID_REPEATING.length) : raw.trim().replace(/^\[CONTEXT SUMMARY\]:?/, "");
  const t = s.trim();
  return t === "" ? null : t;
}

/** A compaction text split into its summary and what the user wrote outside it; null for other texts. */
export function parseCompaction(text: string): { summary: string | null; rest: string } | null {
  if (!isCompactionText(text)) return null;
  const head = PRIOR_HEAD.exec(text);
  const end = head ? PRIOR_END.exec(text.slice(head.index + head[0].length)) : null;
  if (head && end) {
    const from = head.index + head[0].length;
    const inner = text.slice(from, from + end.index);
    const rest = (text.slice(0, head.index) + text.slice(from + end.index + end[0].length)).trim();
    return { summary: summaryOf(inner), rest };
  }
  const mark = SUMMARY_END.exec(text);
  if (mark) return { summary: summaryOf(text.slice(0, mark.index)), rest: text.slice(mark.index + mark[0].length).trim() };
  // An instruction to carry on from a summary stored elsewhere holds no summary of its own.
  if (text.trimStart().startsWith(COMPACTION_STARTS[3] as string)) return { summary: null, rest: "" };
  return { summary: summaryOf(text), rest: "" };
}

export const compactionSummary = (text: string): string | null => parseCompaction(text)?.summary ?? null;

// ---- continue block ----------------------------------------------------------------------

const CONTINUE_OPEN = "[QUARN CONTINUE]";
const CONTINUE_CLOSE = "[/QUARN CONTINUE]";
const CONTINUE_INTRO =
  "The person continued an earlier chat that grew too long for the model. Background from it, for reference only (respond to the message after this block):";
const EARLIER_CHAT = "Earlier chat: ";
const LAST_MESSAGES = "Their last messages there:";
const TITLE_MAX = 120;
const MESSAGE_MAX = 600;
const MESSAGES_SHOWN = 6;
const BACKGROUND_MAX = 6_000;

/** The message to send when continuing an earlier chat in a new one. */
export function continueChatPrompt(earlier: { title?: string | null; summary?: string | null; userMessages?: readonly string[] }, message: string): string {
  const summary = earlier.summary?.trim() ?? "";
  const recent = (earlier.userMessages ?? []).map((m) => m.trim()).filter((m) => m !== "").slice(-MESSAGES_SHOWN);
  if (summary === "" && recent.length === 0) return message;
  const lines: string[] = [];
  const title = earlier.title?.trim();
  if (title) lines.push(EARLIER_CHAT + cut(title, TITLE_MAX));
  if (summary !== "") lines.push(summary);
  else lines.push(LAST_MESSAGES, ...recent.map((m) => `- ${cut(m, MESSAGE_MAX)}`));
  const background = cut(lines.join("\n"), BACKGROUND_MAX);
  return `${CONTINUE_OPEN}\n${CONTINUE_INTRO}\n${background}\n${CONTINUE_CLOSE}\n\n${message}`;
}

/** The user's text after a continue block and the background summary in it; null without a block. */
export function parseContinueBlock(text: string): { text: string; summary: string | null } | null {
  const t = text.trimStart();
  if (!t.startsWith(CONTINUE_OPEN)) return null;
  const close = t.indexOf(CONTINUE_CLOSE);
  if (close < 0) return null;
  const inner = t
    .slice(CONTINUE_OPEN.length, close)
    .split("\n")
    .filter((line) => line.trim() !== CONTINUE_INTRO && !line.startsWith(EARLIER_CHAT))
    .join("\n")
    .trim();
  return { text: t.slice(close + CONTINUE_CLOSE.length).trim(), summary: inner === "" ? null : inner };
}

// ---- out-of-band notes (steers) ----------------------------------------------------------

const OUT_OF_BAND = "[OUT-OF-BAND USER MESSAGE";

export const isOutOfBandText = (text: string): boolean => text.trimStart().startsWith(OUT_OF_BAND);

/** An out-of-band text without its marks. */
export const cleanOutOfBand = cleanText;

// ---- attachments -------------------------------------------------------------------------

export interface StoredAttachment {
  id: string;
  name: string;
  summary?: string;
  path: string;
}

const ATTACHMENTS = /^<attachments>[ \t]*\r?\n([\s\S]*?)^<\/attachments>[ \t]*$/m;
const FILE_REF = new RegExp(`^ambrel-file:(${FILE_ID_SOURCE})$`);
const IMAGE_NOTE = /^\[Image attached(?: at)?: (?:https?:\/\/[^\s\]]+|[^\]\n]+)\][ \t]*$/gm;

function attachmentOf(line: string): StoredAttachment | null {
  if (!line.startsWith("- ")) return null;
  const fields = line.slice(2).split(" | ").map((f) => f.trim());
  const id = FILE_REF.exec(fields[fields.length - 1] ?? "")?.[1];
  if (!id) return null;
  const n = fields.length;
  const path = n >= 2 ? (fields[n - 2] as string) : "";
  const given = n >= 4 ? fields.slice(0, n - 3).join(" | ") : n === 3 ? (fields[0] as string) : "";
  const out: StoredAttachment = { id, name: given || (path ? lastPart(path) : "") || id, path };
  if (n >= 4 && fields[n - 3]) out.summary = fields[n - 3] as string;
  return out;
}

const tidy = (text: string): string => text.replace(/\n{3,}/g, "\n\n").trim();

/** A message's text without its attachments block and image notes, and the files the block names. */
export function splitAttachmentsBlock(text: string): { text: string; files: StoredAttachment[] } {
  const files: StoredAttachment[] = [];
  let rest = text;
  const m = ATTACHMENTS.exec(text);
  if (m) {
    for (const line of (m[1] ?? "").split(/\r?\n/)) {
      const file = attachmentOf(line.trim());
      if (file) files.push(file);
    }
    rest = text.slice(0, m.index) + text.slice(m.index + m[0].length);
  }
  return { text: tidy(rest.replace(IMAGE_NOTE, "")), files };
}

// ---- assistant texts ---------------------------------------------------------------------

const BACKGROUND_NOTE = /\[Background turn bt_\w+:[\s\S]*?(?:Full record: [^\]]*\]|noted at its last step\.\]|$)/g;
const STILL_WRITING = /\[This answer is still being written in the background[^\]]*\]/g;

/** Assistant text without notes about background turns. */
export const stripBackgroundNotes = (text: string): string => tidy(text.replace(BACKGROUND_NOTE, "").replace(STILL_WRITING, ""));

/** What of an assistant text is shown as the answer ("" for the service's placeholders). */
export function visibleAssistantText(text: string): string {
  const compaction = parseCompaction(text);
  const t = stripBackgroundNotes(compaction ? compaction.rest : text);
  return isEmptyAssistantText(t) || isInterruptedTurnText(t) ? "" : t;
}

/** The reasoning of assistant messages, joined by blank lines. */
export function reasoningText(messages: readonly HistoryMessage[]): string {
  const parts: string[] = [];
  for (const m of messages) {
    if (m.role !== "assistant") continue;
    const r = str(m.reasoning) || str(m.reasoning_content);
    if (r.trim() !== "") parts.push(r.trim());
  }
  return parts.join("\n\n");
}

// ---- interruption notices ----------------------------------------------------------------

const NOTICES: ReadonlyMap<string, NoticeKind> = new Map([
  ["Gateway restarting: this turn was interrupted and will not be run again. Send your message again once Ambrel reconnects.", "interrupted"],
  ["Gateway shutting down: this turn was interrupted and will not be run again. Send your message again once Ambrel is back.", "interrupted"],
  ["Quarn restarted while working on this, so this turn stopped early. Send your message again if it still needs doing.", "interrupted"],
  ["Your request was not processed. Send it again if you still want me to carry it out.", "notRun"],
  ["This turn did not complete. Some actions may already have run; verify their effects before resending.", "partial"],
  ["An automated delivery was interrupted and was not run again. Some actions may already have run; verify their effects.", "automation"],
  ["No reply: the turn stopped while a tool result was still pending. Send `continue` to let the model summarize.", "partial"],
]);

/** The notice kind of an interruption notice, or null for any other text. */
export function interruptionKind(text: string, displayKind?: unknown): NoticeKind | null {
  const known = NOTICES.get(text.trim()) ?? null;
  if (displayKind === "failed_turn") return known ?? "notRun";
  return known;
}

/** The notice kind of a stored assistant message that is an interruption notice, or null. */
export const interruptedReplyKind = (m: HistoryMessage): NoticeKind | null =>
  m.role === "assistant" ? interruptionKind(messageText(m), m.display_kind) : null;

// ---- stop reasons from tool output -------------------------------------------------------

const STOP_REASON_MAX = 160;
const STOP_TAIL = 600;

function interruptedOutput(text: string, json: unknown): boolean {
  if (objectOf(json)?.error === "Interrupted") return true;
  return /^[ \t]*(?:Error: )?Interrupted[ \t]*$/m.test(text);
}

/** Why a turn stopped, as its tool outputs tell it; null when they do not. */
export function stopReason(outputs: readonly string[]): StopReason | null {
  for (let i = outputs.length - 1; i >= 0; i--) {
    const text = outputs[i] as string;
    const tail = text.slice(-STOP_TAIL);
    const at = tail.lastIndexOf("Stopped:");
    if (at >= 0) {
      const words = collapse(/^[^"'“”\n.]*/.exec(tail.slice(at + "Stopped:".length))?.[0] ?? "");
      if (words !== "") return { kind: "text", text: [...words].slice(0, STOP_REASON_MAX).join("") };
    }
    const json = readJson(text)?.value ?? null;
    if (interruptedOutput(text, json)) return { kind: "interrupted", text: "" };
  }
  return null;
}

// ---- how a stored user message shows -----------------------------------------------------

export type UserRowShow = "hidden" | "user" | "team";

const isHiddenKind = (m: HistoryMessage): boolean => m.display_kind === "hidden" || m.display_kind === "compaction";
const isSteerMessage = (m: HistoryMessage): boolean => m.display_kind === "steer" || isOutOfBandText(messageText(m));
const REPEAT_WINDOW = 3;

/** How the user message at `index` shows in a transcript, with the text it shows. */
export function userRowDisplay(messages: readonly HistoryMessage[], index: number, transcript: "chat" | "helper"): { show: UserRowShow; text: string } {
  const m = messages[index] as Obj;
  const text = messageText(m);
  if (isHiddenKind(m)) return { show: "hidden", text: "" };
  const compaction = parseCompaction(text);
  if (compaction && compaction.rest === "") return { show: "hidden", text: "" };
  if (!isSteerMessage(m)) return { show: "user", text };
  const cleaned = cleanOutOfBand(text);
  if (cleaned === "") return { show: "hidden", text: "" };
  if (transcript === "helper" || m.display_kind !== "steer") return { show: "team", text: cleaned };
  const mine = collapse(cleaned);
  let seen = 0;
  for (let i = index + 1; i < messages.length && seen < REPEAT_WINDOW; i++) {
    const next = messages[i] as Obj;
    if (next.role !== "user" || isHiddenKind(next) || isSteerMessage(next)) continue;
    seen++;
    if (collapse(messageText(next)) === mine) return { show: "hidden", text: "" };
  }
  return { show: "user", text: cleaned };
}
