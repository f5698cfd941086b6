// What the chat's coding cards read from tool calls: a task handed to a coding agent, a coding
// agent's request to run something, and the agent's steps.

import { isPlainObject } from "../../core/guards";
import type { ApprovalChoice } from "../../core/live";

export type DelegationStatus = "running" | "done" | "failed";

export interface Delegation {
  id: string;
  agent: string;
  task: string;
  why: string | null;
  worktree: string | null;
  branch: string | null;
  status: DelegationStatus;
  cost: string | null;
  files: string[];
  result: string | null;
}

/** What the cards read of a chat's tool call. */
export interface CardCall {
  id: string;
  name: string;
  args: Record<string, unknown> | null;
  status: "running" | "done" | "failed";
  result?: { json?: unknown };
}

export type StepStatus = "running" | "ok" | "failed" | "waiting";
export interface CodingStep {
  id: string;
  label: string;
  detail: string | null;
  status: StepStatus;
  kind: "edit" | "tool" | "message";
}

const str = (v: unknown): string | null => (typeof v === "string" && v.trim() ? v : null);

const FAILED = new Set(["failed", "blocked", "limited", "cancelled"]);

/** A delegation from its tool's result (and the call's arguments for what the result leaves out). */
export function delegationFrom(result: unknown, args: unknown = null): Delegation | null {
  const r = isPlainObject(result) ? result : null;
  if (!r) return null;
  const a = isPlainObject(args) ? args : {};
  const agent = (str(r.agent) ?? str(a.agent) ?? "ambrel").replace(/_/g, "-");
  const task = str(r.task) ?? str(a.task) ?? "";
  const raw = str(r.status) ?? "";
  const status: DelegationStatus = raw === "completed" ? "done" : FAILED.has(raw) ? "failed" : "running";
  const reason = str(r.reason) ?? str(a.reason) ?? "";
  const id = str(r.run_id) ?? str(r.runId) ?? `${agent}:${reason || task}`;
  const cost = typeof r.cost_usd === "number" && Number.isFinite(r.cost_usd) ? `$${r.cost_usd.toFixed(2)}` : str(r.cost_note) ?? str(r.cost);
  return {
    id,
    agent,
    task,
    // A blocked run says why in its result.
    why: raw === "blocked" ? str(r.result) : str(r.why) ?? (reason || null),
    worktree: str(r.worktree),
    branch: str(r.branch),
    status,
    cost,
    files: Array.isArray(r.files) ? r.files.filter((f): f is string => typeof f === "string") : [],
    result: raw === "blocked" ? null : str(r.result),
  };
}

const STEP_STATUS: readonly StepStatus[] = ["running", "ok", "failed", "waiting"];

export function stepsFrom(value: unknown): CodingStep[] {
  const list = isPlainObject(value) && Array.isArray(value.steps) ? value.steps : Array.isArray(value) ? value : [];
  return list.filter(isPlainObject).flatMap((s, i) => {
    const label = str(s.label);
    if (!label) return [];
    const status = STEP_STATUS.includes(s.status as StepStatus) ? (s.status as StepStatus) : "ok";
    const kind = s.kind === "edit" || s.kind === "message" ? s.kind : "tool";
    return [{ id: str(s.id) ?? String(i), label, detail: str(s.detail), status, kind }];
  });
}

/** The steps a chat's visibility mode shows: all, or only edits, failures and waits; the rest counted. */
export function visibleSteps(steps: readonly CodingStep[], mode: "all" | "summary"): { shown: CodingStep[]; hidden: number } {
  if (mode === "all") return { shown: [...steps], hidden: 0 };
  const shown = steps.filter((s) => s.kind === "edit" || s.status !== "ok");
  return { shown, hidden: steps.length - shown.length };
}

// Only the coding agents' hand-over: the multi-agent run tools draw as runs of their own.
export const isDelegationTool = (name: string) => name === "delegate_coding";
export const isCodingStepsTool = (name: string) => name === "coding_steps";
export const isCodeApprovalTool = (name: string) => name === "coding_approval";
export const isCodingTool = (name: string) => isDelegationTool(name) || isCodingStepsTool(name) || isCodeApprovalTool(name);

export type CodeChoice = "once" | "project" | "decline";

/** The chat's answer for each of the card's choices: the project's answer allows it from now on. */
export const CHOICE_ANSWER: Readonly<Record<CodeChoice, ApprovalChoice>> = { once: "once", project: "always", decline: "deny" };

/** What the card reads of the chat's approval request and the state its answer left it in. */
export interface CodeRequest {
  what?: unknown;
  command: string;
  description: string;
  state: string;
  scope?: string;
}

/** What a coding agent's request card shows of a chat's approval card, and its answer once given. */
export function codeApprovalOf(card: CodeRequest): { agent: string; what: string; detail: string | null; project: string | null; answered: CodeChoice | null } {
  const w = isPlainObject(card.what) ? card.what : {};
  const answered: CodeChoice | null =
    card.state === "pending" || card.state === "sending"
      ? null
      : card.state === "denied" || card.state === "expired"
        ? "decline"
        : card.state === "always" || card.scope === "session"
          ? "project"
          : "once";
  return { agent: str(w.agent) ?? "ambrel", what: str(w.what) ?? card.description, detail: str(w.detail) ?? (str(card.command) || null), project: str(w.project), answered };
}
