// A local coding run as the workbench shows it: the bridge's events folded into one record, the
// answers to its questions, which steps a view shows, and what a run needs to start.

import { isPlainObject } from "../core/guards";
import { OWN_AGENT_ID } from "./agents";
import type { Project } from "./model";

export type CodeRunState = "starting" | "working" | "waiting" | "done" | "failed";
export type ApprovalAnswer = "once" | "project" | "decline";

export interface RunStep {
  id: string;
  label: string;
  status: "running" | "ok" | "failed";
  kind: "edit" | "tool";
}

export interface RunDiff {
  id: string;
  path: string;
  unified: string;
  additions: number;
  deletions: number;
}

export interface RunApproval {
  id: string;
  title: string;
  detail: string;
  tool: string;
  answered: ApprovalAnswer | null;
}

export interface CodeRun {
  runId: string | null;
  agent: string;
  state: CodeRunState;
  steps: RunStep[];
  diffs: RunDiff[];
  approvals: RunApproval[];
  message: string | null;
  /** In US dollars. */
  cost: number;
  outcome: string | null;
}

export function newCodeRun(agent: string): CodeRun {
  return { runId: null, agent, state: "starting", steps: [], diffs: [], approvals: [], message: null, cost: 0, outcome: null };
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const count = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);

/** The answer a bridge decision stands for. */
export function answerOf(decision: string): ApprovalAnswer {
  return decision === "decline" ? "decline" : decision === "allow_session" ? "project" : "once";
}

/** The bridge's decision for an answer in the run view. */
export function decisionOf(answer: ApprovalAnswer): "decline" | "allow_session" | "allow_once" {
  return answer === "decline" ? "decline" : answer === "project" ? "allow_session" : "allow_once";
}

/** One event of the run's stream applied; unknown events leave the run as it was. */
export function codeRunReducer(run: CodeRun, event: unknown): CodeRun {
  if (!isPlainObject(event)) return run;
  const e = event;
  switch (e.type) {
    case "run.started":
      return { ...run, state: "working", runId: text(e.run_id) || run.runId };
    case "status":
      return e.status === "waiting_approval" ? { ...run, state: "waiting" } : e.status === "idle" ? run : { ...run, state: "working" };
    case "tool.started": {
      const id = text(e.id);
      if (!id) return run;
      const step: RunStep = { id, label: text(e.title) || text(e.name), status: "running", kind: e.kind === "edit" ? "edit" : "tool" };
      return { ...run, steps: [...run.steps.filter((s) => s.id !== id), step] };
    }
    case "tool.finished":
      return { ...run, steps: run.steps.map((s) => (s.id === text(e.id) ? { ...s, status: e.ok === false ? "failed" : "ok" } : s)) };
    case "diff": {
      const diff: RunDiff = { id: text(e.id), path: text(e.path), unified: text(e.unified), additions: count(e.additions), deletions: count(e.deletions) };
      const at = run.diffs.findIndex((d) => d.id === diff.id && d.path === diff.path);
      return { ...run, diffs: at < 0 ? [...run.diffs, diff] : run.diffs.map((d, i) => (i === at ? diff : d)) };
    }
    case "approval.request": {
      const id = text(e.id);
      if (!id) return run;
      const approval: RunApproval = { id, title: text(e.title), detail: text(e.detail), tool: text(e.tool), answered: null };
      return { ...run, state: "waiting", approvals: [...run.approvals.filter((a) => a.id !== id), approval] };
    }
    case "approval.resolved":
      return {
        ...run,
        state: "working",
        approvals: run.approvals.map((a) => (a.id === text(e.id) ? { ...a, answered: answerOf(text(e.decision)) } : a)),
      };
    case "message":
      return { ...run, message: text(e.text) || text(e.message) };
    case "usage":
      return { ...run, cost: run.cost + count(e.cost_usd) };
    case "error":
      return { ...run, state: "failed", message: text(e.message) || run.message };
    case "run.finished":
      return { ...run, state: e.outcome === "completed" ? "done" : "failed", outcome: text(e.outcome) || null };
    default:
      return run;
  }
}

export type VisibilityMode = "default" | "hide-successful" | "hide-all" | "zen";
export const VISIBILITY_MODES: readonly VisibilityMode[] = ["default", "hide-successful", "hide-all", "zen"];

/** Whether a step (by its status) or a message (null) shows in this visibility mode. */
export function isRunVisible(status: RunStep["status"] | "waiting" | null, mode: VisibilityMode): boolean {
  if (status === null || status === "failed" || status === "waiting") return true;
  if (mode === "default") return true;
  if (mode === "zen") return false;
  return status === "running";
}

const OWN_AGENT = OWN_AGENT_ID;

/** The bridge spells agent ids with underscores. */
export const bridgeAgentId = (agent: string) => agent.replace(/-/g, "_");

export interface RunTarget {
  repoId: string;
  /** The repository's folder on this computer. */
  path: string;
}

/** Where a local run works: a Git repository of a project on this computer, or null. */
export function runTargetOf(project: Project, repoId: string | null): RunTarget | null {
  if (project.computerId === "cloud") return null;
  const repo = project.repos.find((r) => r.id === repoId) ?? project.repos[0];
  return repo ? { repoId: repo.id, path: repo.path } : null;
}

/** The agents a project lets run locally, among those installed here. */
export function allowedAgents(project: Project, installed: readonly string[]): string[] {
  const allow = project.agentPolicy.allow;
  return installed.filter((a) => a !== OWN_AGENT && (allow === null || allow.includes(a)));
}

/**
 * The agent and model a run starts with: the one picked when it may run, else the project's
 * default agent when it may, else the first that may; the project's default model.
 */
export function pickAgentModel(project: Project, installed: readonly string[], picked: string | null): { agent: string | null; model: string | null } {
  const allowed = allowedAgents(project, installed);
  const wanted = [picked, project.agentPolicy.defaultAgent].find((a): a is string => !!a && allowed.includes(a));
  return { agent: wanted ?? allowed[0] ?? null, model: project.agentPolicy.defaultModel };
}

/** The request a run starts with. */
export function runRequest(agent: string, prompt: string, cwd: string, model: string | null): Record<string, unknown> {
  return { agent: bridgeAgentId(agent), prompt, cwd, model, mode: "accept_edits" };
}

/** A temporary chat id for a run's own worktree. */
export const runWorktreeId = (now: number) => `run-${now.toString(36)}`;
