// Approvals raised by a helper agent or a coding agent, as pure functions and one small store:
// whether an approval is sensitive, what the card says, what came of it, and the asks answered
// from this window.

import { useSyncExternalStore } from "react";
import { isPlainObject } from "../../../core/guards";
import type { ApprovalHistoryEntry } from "../../../core/client/methods/conversations";
import type { Host } from "../../../core/host/types";
import { stripHelperPrefix, type HelperApproval, type Resolved } from "../../../core/schemas/swarm";

export type OutcomeState = "pending" | "sending" | "allowed" | "denied" | "expired" | "elsewhere";
export interface Outcome {
  state: OutcomeState;
  choice?: string | null;
  via?: string | null;
  afterS?: number | null;
}

// --- asks answered here --------------------------------------------------------------------

export const MAX_SEEN_ASKS = 500;
const seenAsks = new Set<string>();
const seenListeners = new Set<() => void>();

/** Marks (or unmarks) a request answered from this window; the oldest goes past 500. */
export function markAskSeen(id: string, seen = true): void {
  const had = seenAsks.has(id);
  if (seen) {
    seenAsks.delete(id);
    seenAsks.add(id);
    while (seenAsks.size > MAX_SEEN_ASKS) seenAsks.delete(seenAsks.values().next().value!);
  } else {
    seenAsks.delete(id);
  }
  if (had !== seen) for (const fn of [...seenListeners]) fn();
}

export const askSeen = (id: string): boolean => seenAsks.has(id);
export const seenAskCount = (): number => seenAsks.size;

export function useAskSeen(id: string): boolean {
  return useSyncExternalStore(
    (fn) => {
      seenListeners.add(fn);
      return () => void seenListeners.delete(fn);
    },
    () => seenAsks.has(id),
  );
}

// --- what it is ----------------------------------------------------------------------------

const SENSITIVE = /\b(?:pay|payment|checkout|purchase|buy|merge|release|deploy|sign|cancel|delete|transfer|wire|send\s+money)\b/i;

export function isSensitiveApproval(a: Pick<HelperApproval, "hold" | "sensitive" | "description" | "command">): boolean {
  if (a.hold) return true;
  if (typeof a.sensitive === "boolean") return a.sensitive;
  return SENSITIVE.test(`${stripHelperPrefix(a.description)} ${a.command}`);
}

/** A person answered it, somewhere else, themselves (not the timer, not Auto). */
export const isHumanAnswer = ({ human, here, via }: { human: boolean; here: boolean; via: string | null | undefined }): boolean =>
  human && !here && via !== "timer" && via !== "auto";

export const isCoder = (a: Pick<HelperApproval, "member_id">): boolean => a.member_id.startsWith("coder:");
export const isInstructionsChange = (a: Pick<HelperApproval, "what">): boolean => isPlainObject(a.what) && a.what.id === "changeInstructions";

/**
 * Asks the device to confirm a sensitive allow where the desktop offers it; true to go on.
 * A dismissed prompt, a "deny" or a failure count as cancelled.
 */
export async function confirmOnDevice(host: Pick<Host, "approve" | "caps">, a: HelperApproval, title: string): Promise<boolean> {
  if (!host.caps.nativeApproval || !host.approve || !isSensitiveApproval(a)) return true;
  try {
    const answer = await host.approve({ title, body: stripHelperPrefix(a.description) || a.command });
    return answer !== null && answer !== "deny";
  } catch {
    return false;
  }
}

// --- what came of it -----------------------------------------------------------------------

export interface OutcomeInput {
  /** The run's record of it, when the run has one. */
  resolved?: (Omit<Resolved, "state"> & { state: string; human?: boolean }) | null;
  local?: Outcome | null;
  sending?: boolean;
  /** The run still lists the approval. */
  listed: boolean;
  /** Seen or answered in this window. */
  here: boolean;
}

export function helperOutcome({ resolved, local, sending = false, listed, here }: OutcomeInput): Outcome {
  if (resolved && !(resolved.state === "elsewhere" && local)) {
    let state = resolved.state as OutcomeState | "answered";
    if (state === "answered") state = resolved.choice ? (resolved.choice === "deny" ? "denied" : "allowed") : "elsewhere";
    const out: Outcome = { state: state as OutcomeState, choice: resolved.choice, via: resolved.via };
    if ((state === "allowed" || state === "denied") && isHumanAnswer({ human: resolved.human !== false, here, via: resolved.via })) out.state = "elsewhere";
    return out;
  }
  if (local) return local;
  if (sending) return { state: "sending" };
  return { state: listed ? "pending" : "elsewhere" };
}

const AGENT_TOOL = /^(.+?)\s+wants to run\s+(\S+)/i;
const SHELL = new Set(["bash", "shell", "terminal"]);
const EDIT = new Set(["write", "edit", "multiedit", "notebookedit"]);
const BIDI = /[\u2066-\u2069]/g;

export type T = (key: string, values?: Record<string, unknown>) => string;

const capitalise = (s: string) => (s ? s[0]!.toUpperCase() + s.slice(1) : s);

/** The card's headline, with the target of a known action isolated from the text around it. */
export function headline(a: HelperApproval, t: T): string {
  if (isPlainObject(a.what) && typeof a.what.id === "string") {
    const target = typeof a.what.target === "string" ? a.what.target : "";
    const text = t(`what.${a.what.id}`, { target: `\u2066${target}\u2069` });
    if (text && !text.startsWith("what.") && !text.includes(`what.${a.what.id}`)) return text;
  }
  const said = typeof a.what === "string" && a.what ? a.what : stripHelperPrefix(a.description);
  const m = AGENT_TOOL.exec(said);
  if (m) {
    const mentions = `${a.member_id} ${said}`.toLowerCase();
    const agent = mentions.includes("codex") ? "Codex" : mentions.includes("claude") ? "Claude Code" : t("thisHelper");
    const tool = m[2]!.toLowerCase().replace(/[^a-z]/g, "");
    return t(SHELL.has(tool) ? "wantsRun" : EDIT.has(tool) ? "wantsChange" : "wantsOk", { agent });
  }
  if (said) return capitalise(said);
  return a.command;
}

export const withoutBidi = (s: string): string => s.replace(BIDI, "");

export function kicker(a: HelperApproval, t: T): string {
  if (isInstructionsChange(a)) return t("kicker.instructions");
  return a.command.trim() ? t("kicker.command") : t("kicker.ok");
}

/** The one line a settled card keeps; null when it shows nothing. */
export function resultText(o: Outcome, coder: boolean, total: number | null, t: T): string | null {
  switch (o.state) {
    case "allowed":
      if (o.via === "timer") return t("result.timer", { seconds: o.afterS ?? total ?? 20 });
      if (o.via === "auto") return t("result.auto");
      if (o.choice === "session") return t(coder ? "result.project" : "result.session");
      if (o.choice === "always") return t("result.always");
      return t("result.once");
    case "denied":
      return t("result.denied");
    case "expired":
      return t("result.expired");
    case "elsewhere":
      return t("result.elsewhere");
    default:
      return null;
  }
}

// --- answering -----------------------------------------------------------------------------

export interface AnswerDeps {
  host: Pick<Host, "approve" | "caps">;
  client: {
    answerApproval(runId: string, choice: string, requestId?: string | null, generation?: number | null, reason?: string | null): Promise<{ ok: boolean }>;
    swarm: { approve(runId: string, requestId: string, choice: string, reason?: string | null): Promise<unknown> };
  };
  /** The chat's live run, which answers its own approvals. */
  liveRunId: string | null;
  reload(): void;
  confirmTitle: string;
}

export type AnswerResult = "ok" | "elsewhere" | "cancelled" | "error";

const statusOf = (err: unknown): number | null => {
  const status = (err as { status?: unknown } | null)?.status;
  return typeof status === "number" ? status : null;
};

/** Sends one answer: the device's confirmation first for a sensitive allow, then the right endpoint. */
export async function answerHelperApproval(a: HelperApproval, choice: string, reason: string | null, deps: AnswerDeps): Promise<{ result: AnswerResult; error?: unknown }> {
  if (choice !== "deny" && !(await confirmOnDevice(deps.host, a, deps.confirmTitle))) return { result: "cancelled" };
  const why = choice === "deny" ? reason : null;
  try {
    if (a.chat_run_id && a.chat_run_id === deps.liveRunId) {
      try {
        const r = await deps.client.answerApproval(a.chat_run_id, choice, a.request_id, a.generation, why);
        return { result: r.ok ? "ok" : "elsewhere" };
      } catch (error) {
        const s = statusOf(error);
        // An instance whose runs take no answers this way: the swarm's endpoint below does.
        if (s !== 400 && s !== 404 && s !== 405) return { result: "error", error };
      }
    }
    try {
      await deps.client.swarm.approve(a.runId, a.request_id, choice, why);
      return { result: "ok" };
    } catch (error) {
      const s = statusOf(error);
      return s === 404 || s === 409 ? { result: "elsewhere" } : { result: "error", error };
    }
  } finally {
    deps.reload();
  }
}

// --- asking again --------------------------------------------------------------------------

const ACTIVE: readonly string[] = ["queued", "running", "waiting"];

export interface AskAgainDeps {
  steer(runId: string, memberId: string, text: string): Promise<unknown>;
  /** Sends a chat message; present only when the chat itself has the focus and a composer. */
  sendChat?: ((text: string) => boolean) | null;
}

/** An expired ask, asked again: the helper is steered while it runs, else the chat is told. */
export async function askAgain(a: HelperApproval, memberStatus: string | null, t: T, deps: AskAgainDeps): Promise<boolean> {
  const text = t("askAgainText", { what: withoutBidi(headline(a, t)) });
  if (memberStatus !== null && ACTIVE.includes(memberStatus)) {
    try {
      await deps.steer(a.runId, a.member_id, text);
      return true;
    } catch {
      return false;
    }
  }
  return deps.sendChat ? deps.sendChat(text) : false;
}

// --- a member's stored rows ----------------------------------------------------------------

export type MemberApprovalRow =
  | { kind: "live"; approval: HelperApproval; at: number }
  | { kind: "stored"; approval: HelperApproval; outcome: Outcome; at: number };

/** A stored card as a settled helper approval; null when it is no helper's or not settled. */
export function storedHelperApproval(entry: ApprovalHistoryEntry): { approval: HelperApproval; outcome: Outcome } | null {
  const { approval: r, answer } = entry;
  const memberId = r.helper?.memberId;
  if (!memberId || !r.requestId || (!answer && !entry.expired)) return null;
  const runId = r.helper?.runId ?? r.runId;
  const outcome: Outcome = answer
    ? { state: answer.choice === "deny" ? "denied" : "allowed", choice: answer.choice, via: answer.via, afterS: answer.afterS }
    : { state: "expired" };
  return {
    approval: {
      request_id: r.requestId,
      command: r.command,
      description: stripHelperPrefix(r.description),
      member_id: memberId,
      goal: r.helper?.goal ?? "",
      node: r.helper?.node ?? null,
      swarm_run_id: runId,
      runId,
      path: [],
      depth: 0,
      chat_run_id: null,
      generation: r.generation ?? null,
      sensitive: typeof r.sensitive === "boolean" ? r.sensitive : null,
      hold: r.hold === true,
      what: r.what ?? null,
      timer_ends_at: null,
      choices: [...r.choices],
      at: entry.at,
      stale: false,
    },
    outcome,
  };
}

/** The stored rows of a member subtree with its live ones, by time; a stored (settled) row wins. */
export function memberApprovalRows(stored: ApprovalHistoryEntry[], live: HelperApproval[], members: ReadonlySet<string>): MemberApprovalRow[] {
  const rows = new Map<string, MemberApprovalRow>();
  for (const a of live) if (members.has(a.member_id)) rows.set(a.request_id, { kind: "live", approval: a, at: a.at });
  for (const entry of stored) {
    const s = storedHelperApproval(entry);
    if (s && members.has(s.approval.member_id)) rows.set(s.approval.request_id, { kind: "stored", ...s, at: entry.at });
  }
  return [...rows.values()].sort((a, b) => a.at - b.at);
}
