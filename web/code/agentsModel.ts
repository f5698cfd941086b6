// The coding agents as the settings and the workbench show them: records merged from the
// service, this computer's keyring and the helper, their status, usage and number formats, and
// a project's allow list.

import type { Host } from "../core/host/types";
import { isPlainObject } from "../core/guards";
import { CODING_AGENTS, OWN_AGENT_ID } from "./agents";
import type { AgentPolicy } from "./model";

export interface AgentCheck {
  state: string;
  at: string | null;
  ms: number | null;
  message: string | null;
}

export interface AgentRecord {
  id: string;
  installed: boolean;
  enabled: boolean;
  loggedIn: boolean;
  keySet: boolean;
  connect: string[];
  check: AgentCheck | null;
  version: string | null;
  plan: string | null;
  auth: string | null;
  computerName: string | null;
  installHint: string | null;
}

const str = (v: unknown): string | null => (typeof v === "string" && v ? v : null);
const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

function checkFrom(v: unknown): AgentCheck | null {
  if (!isPlainObject(v) || typeof v.state !== "string") return null;
  return { state: v.state, at: str(v.at), ms: num(v.ms), message: str(v.message) };
}

export function agentFrom(v: unknown): AgentRecord | null {
  if (!isPlainObject(v) || !str(v.id)) return null;
  return {
    id: v.id as string,
    installed: v.installed === true,
    enabled: v.enabled !== false,
    loggedIn: v.loggedIn === true,
    keySet: v.keySet === true,
    connect: Array.isArray(v.connect) ? v.connect.filter((c): c is string => typeof c === "string") : [],
    check: checkFrom(v.check),
    version: str(v.version),
    plan: str(v.plan),
    auth: str(v.auth),
    computerName: str(v.computerName),
    installHint: str(v.installHint),
  };
}

export type AgentStatus = "checking" | "missing" | "off" | "needs_login" | "working" | "failed" | "unverified";

export function agentStatus(a: AgentRecord, checking = false): AgentStatus {
  if (checking) return "checking";
  if (a.id !== OWN_AGENT_ID && !a.installed) return "missing";
  if (!a.enabled) return "off";
  if (!a.loggedIn && !a.keySet && a.connect.some((c) => c !== "none")) return "needs_login";
  if (a.check?.state === "ok") return "working";
  if (a.check?.state === "failed") return "failed";
  return "unverified";
}

export type StatusTone = "on" | "warn" | "idle" | "off";
export const STATUS_TONE: Record<AgentStatus, StatusTone> = {
  working: "on",
  failed: "warn",
  unverified: "idle",
  checking: "idle",
  needs_login: "idle",
  missing: "off",
  off: "off",
};

/** Whether a project lets an agent work (null: every agent). */
export const isAgentAllowed = (allow: readonly string[] | null, agent: string) => allow === null || allow.includes(agent);

/**
 * A project's policy with one agent switched on or off: off removes it (and a default agent that
 * was it becomes the product's own); a list holding every agent is "all" (null) again.
 */
export function setAgentAllowed(policy: AgentPolicy, agent: string, on: boolean): AgentPolicy {
  const current = policy.allow ?? [...CODING_AGENTS];
  const allow = on ? (current.includes(agent) ? current : [...current, agent]) : current.filter((a) => a !== agent);
  const all = CODING_AGENTS.every((a) => allow.includes(a));
  return {
    ...policy,
    allow: all ? null : allow,
    defaultAgent: !on && policy.defaultAgent === agent ? OWN_AGENT_ID : policy.defaultAgent,
  };
}

// ---- usage ------------------------------------------------------------------------------

export interface UsageWindowRow {
  window: string;
  utilization: number | null;
  resetsAt: string | null;
  status: "ok" | "warning" | "limited";
}

export interface UsageTotals {
  tokens: number;
  costUsd: number;
}

export interface AgentUsage {
  agent: string;
  plan: string | null;
  source: string;
  windows: UsageWindowRow[];
  session: UsageTotals | null;
  week: UsageTotals | null;
  month: UsageTotals | null;
  byProject: { projectId: string; name: string; tokens: number; costUsd: number }[];
  syncedAt: string | null;
}

const statusOf = (v: unknown): UsageWindowRow["status"] => (v === "limited" || v === "warning" ? v : "ok");
const totals = (v: unknown): UsageTotals | null => (isPlainObject(v) ? { tokens: num(v.tokens) ?? 0, costUsd: num(v.costUsd) ?? 0 } : null);

export function usageFrom(v: unknown): AgentUsage | null {
  if (!isPlainObject(v) || !str(v.agent)) return null;
  return {
    agent: v.agent as string,
    plan: str(v.plan),
    source: str(v.source) ?? "none",
    windows: (Array.isArray(v.windows) ? v.windows : []).flatMap((w): UsageWindowRow[] =>
      isPlainObject(w) && str(w.window) ? [{ window: w.window as string, utilization: num(w.utilization), resetsAt: str(w.resetsAt), status: statusOf(w.status) }] : [],
    ),
    session: totals(v.session),
    week: totals(v.week),
    month: totals(v.month),
    byProject: (Array.isArray(v.byProject) ? v.byProject : []).flatMap((p) =>
      isPlainObject(p) && str(p.projectId) ? [{ projectId: p.projectId as string, name: str(p.name) ?? "", tokens: num(p.tokens) ?? 0, costUsd: num(p.costUsd) ?? 0 }] : [],
    ),
    syncedAt: str(v.syncedAt),
  };
}

/** Usage the agent itself does not report (nothing, or only what the product counted). */
export const isUsageUncounted = (u: AgentUsage) => u.source === "none" || u.source === "counted";

/** Limited windows first, then by use, highest first. */
export function sortUsageWindows(windows: readonly UsageWindowRow[]): UsageWindowRow[] {
  return [...windows].sort((a, b) => Number(b.status === "limited") - Number(a.status === "limited") || (b.utilization ?? -1) - (a.utilization ?? -1));
}

export type UsageTone = "danger" | "warn" | "ok";

/**
 * One rule for every usage bar and meter: danger above 90 % or when limited, warn from 70 % or
 * when warned. The earlier of the two thresholds the product used, so a bar warns in time.
 */
export function usageTone(fraction: number | null, status: UsageWindowRow["status"] = "ok"): UsageTone {
  if (status === "limited" || (fraction !== null && fraction > 0.9)) return "danger";
  if (status === "warning" || (fraction !== null && fraction >= 0.7)) return "warn";
  return "ok";
}

/** 950, 1.5k, 15k, 2.3M, 1B: one decimal under ten of the unit. */
export function formatCompact(n: number): string {
  if (!Number.isFinite(n)) return "0";
  const sign = n < 0 ? "-" : "";
  const abs = Math.abs(n);
  if (abs < 1000) return sign + String(Math.round(abs));
  const units: [number, string][] = [
    [1e9, "B"],
    [1e6, "M"],
    [1e3, "k"],
  ];
  for (let i = 0; i < units.length; i++) {
    const [size, unit] = units[i]!;
    if (abs < size && i < units.length - 1) continue;
    const value = abs / size;
    const text = value < 10 ? (Math.round(value * 10) / 10).toFixed(1).replace(/\.0$/, "") : String(Math.round(value));
    // 999,950 rounds to "1000k": say "1M" instead.
    if (text === "1000" && i > 0) return `${sign}1${units[i - 1]![1]}`;
    return sign + text + unit;
  }
  return sign + String(abs);
}

/** <$0.01 under a cent, whole dollars from 100, else cents. */
export function formatUsdShort(usd: number): string {
  if (!Number.isFinite(usd) || usd <= 0) return "$0.00";
  if (usd < 0.01) return "<$0.01";
  if (usd >= 100) return `$${Math.round(usd).toLocaleString("en-US")}`;
  return `$${usd.toFixed(2)}`;
}

// ---- where each piece comes from --------------------------------------------------------

export interface AgentsService {
  agents(): Promise<unknown>;
  usage(project?: string | null): Promise<unknown>;
  connect(agent: string): Promise<unknown>;
  setKey(agent: string, key: string): Promise<unknown>;
  clearKey(agent: string): Promise<unknown>;
  check(agent: string): Promise<unknown>;
  setEnabled(agent: string, enabled: boolean): Promise<unknown>;
}

export interface AgentsBridge {
  op(name: string, params?: Record<string, unknown>): Promise<unknown>;
}

export interface ConnectAnswer {
  started: boolean;
  method: "browser" | "terminal" | null;
  url: string | null;
  command: string | null;
  error: string | null;
}

export interface CheckAnswer {
  ok: boolean;
  ms: number | null;
  message: string | null;
}

export interface AgentsClient {
  list(): Promise<AgentRecord[]>;
  usage(project?: string | null): Promise<AgentUsage[]>;
  connect(agent: string): Promise<ConnectAnswer>;
  setKey(agent: string, key: string): Promise<void>;
  clearKey(agent: string): Promise<void>;
  check(agent: string): Promise<CheckAnswer>;
  setEnabled(agent: string, enabled: boolean): Promise<void>;
  openTerminal?: (agent: string) => Promise<void>;
  /** Keys are kept on this computer's keyring. */
  keysHere: boolean;
}

/** How long the helper may take before its answer counts as absent. */
export const BRIDGE_ANSWER_MS = 8_000;

/** The answer, or null when it failed or took longer than `ms`. */
export function within<T>(work: Promise<T>, ms: number): Promise<T | null> {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(null), ms);
    work.then(
      (v) => {
        clearTimeout(timer);
        resolve(v);
      },
      () => {
        clearTimeout(timer);
        resolve(null);
      },
    );
  });
}

function connectFrom(v: unknown): ConnectAnswer {
  const a = isPlainObject(v) ? v : {};
  return {
    started: a.started !== false && !str(a.error),
    method: a.method === "browser" || a.method === "terminal" ? a.method : null,
    url: str(a.url),
    command: str(a.command),
    error: str(a.error),
  };
}

export function checkAnswerFrom(v: unknown): CheckAnswer {
  const a = isPlainObject(v) ? v : {};
  return { ok: a.ok === true, ms: num(a.ms), message: str(a.message) };
}

const isUnknownOp = (err: unknown) =>
  isPlainObject(err) || err instanceof Error ? /unknown[ _]op/i.test(`${(err as { code?: unknown }).code ?? ""} ${(err as { message?: unknown }).message ?? ""}`) : false;

/**
 * The service as the base; keys on this computer when the host keeps them (with the local test
 * results over the service's); the helper's own findings over both while the bridge is there.
 */
export function agentsClient(service: AgentsService, keys: Host["codingKeys"] | null, bridge: AgentsBridge | null, ms = BRIDGE_ANSWER_MS): AgentsClient {
  const localChecks = new Map<string, AgentCheck>();
  const client: AgentsClient = {
    keysHere: !!keys,
    async list() {
      const [fromService, keyList, detected] = await Promise.all([
        service.agents(),
        keys ? keys.list().catch(() => null) : Promise.resolve(null),
        bridge ? within(bridge.op("coder.detect"), ms) : Promise.resolve(null),
      ]);
      const rows = (isPlainObject(fromService) && Array.isArray(fromService.agents) ? fromService.agents : Array.isArray(fromService) ? fromService : [])
        .map(agentFrom)
        .filter((a): a is AgentRecord => a !== null);
      const found = isPlainObject(detected) && isPlainObject(detected.agents) ? detected.agents : null;
      return rows.map((a) => {
        const next = { ...a };
        if (keyList) {
          const k = keyList[a.id];
          if (isPlainObject(k) && typeof k.set === "boolean") next.keySet = k.set;
        }
        const local = localChecks.get(a.id);
        if (local) next.check = local;
        const d = found ? (found[a.id] ?? found[a.id.replace(/-/g, "_")]) : undefined;
        if (isPlainObject(d)) {
          next.installed = d.installed === true;
          next.loggedIn = d.loggedIn === true;
          next.version = str(d.version) ?? next.version;
          next.plan = str(d.plan) ?? next.plan;
          next.auth = str(d.auth) ?? next.auth;
        }
        return next;
      });
    },
    async usage(project) {
      const [fromService, meters] = await Promise.all([service.usage(project), bridge ? within(bridge.op("usage.meters"), ms) : Promise.resolve(null)]);
      const rows = (isPlainObject(fromService) && Array.isArray(fromService.usage) ? fromService.usage : Array.isArray(fromService) ? fromService : [])
        .map(usageFrom)
        .filter((u): u is AgentUsage => u !== null);
      const reported = isPlainObject(meters) && isPlainObject(meters.agents) ? meters.agents : {};
      const byAgent = new Map(rows.map((r) => [r.agent, r]));
      for (const [agent, m] of Object.entries(reported)) {
        if (!isPlainObject(m) || !Array.isArray(m.windows)) continue;
        const windows = m.windows.flatMap((w): UsageWindowRow[] =>
          isPlainObject(w) && str(w.id) ? [{ window: w.id as string, utilization: num(w.usedFraction), resetsAt: str(w.resetsAt), status: statusOf(w.status) }] : [],
        );
        const base = byAgent.get(agent) ?? { agent, plan: null, source: "none", windows: [], session: null, week: null, month: null, byProject: [], syncedAt: null };
        byAgent.set(agent, { ...base, plan: str(m.plan) ?? base.plan, windows, source: windows.some((w) => w.utilization !== null) ? "cli" : base.source });
      }
      return [...byAgent.values()];
    },
    async connect(agent) {
      if (bridge) {
        try {
          return connectFrom(await bridge.op("coder.connect", { agent }));
        } catch (err) {
          // An older helper without the operation: the service starts the sign-in instead.
          if (!isUnknownOp(err)) throw err;
        }
      }
      return connectFrom(await service.connect(agent));
    },
    async setKey(agent, key) {
      if (keys) await keys.set(agent, key);
      else await service.setKey(agent, key);
    },
    async clearKey(agent) {
      localChecks.delete(agent);
      if (keys) await keys.clear(agent);
      else await service.clearKey(agent);
    },
    async check(agent) {
      if (!keys) return checkAnswerFrom(await service.check(agent));
      const started = Date.now();
      const answer = checkAnswerFrom(await keys.check(agent));
      localChecks.set(agent, { state: answer.ok ? "ok" : "failed", at: new Date().toISOString(), ms: answer.ms ?? Date.now() - started, message: answer.message });
      return answer;
    },
    async setEnabled(agent, enabled) {
      await service.setEnabled(agent, enabled);
    },
  };
  if (bridge)
    client.openTerminal = async (agent) => {
      await bridge.op("coder.open_terminal", { agent });
    };
  return client;
}
