// The coding subscriptions as the connections page lists them: one row per coding agent but the
// product's own, matched by name and id, sorted by how usable each is, with its status text.

import { agentName, CODING_AGENTS, OWN_AGENT_ID } from "./agents";
import { agentStatus, type AgentRecord, type AgentStatus } from "./agentsModel";

export type SubscriptionStatus = AgentStatus | "none" | "connecting";

export interface SubscriptionRow {
  id: string;
  name: string;
  record: AgentRecord | null;
  status: SubscriptionStatus;
}

const RANK: Record<SubscriptionStatus, number> = { working: 0, unverified: 0, failed: 0, checking: 0, connecting: 0, off: 1, needs_login: 2, missing: 3, none: 4 };

/** Whether every search term occurs in the agent's name or id. */
export const subscriptionMatches = (id: string, terms: readonly string[]): boolean => {
  const text = `${agentName(id)} ${id}`.toLowerCase();
  return terms.every((term) => text.includes(term.toLowerCase()));
};

export function subscriptionRows(list: readonly AgentRecord[], terms: readonly string[], checking: Readonly<Record<string, boolean>> = {}, signingIn: Readonly<Record<string, unknown>> = {}): SubscriptionRow[] {
  const rows = CODING_AGENTS.filter((id) => id !== OWN_AGENT_ID && subscriptionMatches(id, terms)).map((id): SubscriptionRow => {
    const record = list.find((a) => a.id === id) ?? null;
    const status: SubscriptionStatus = !record ? "none" : signingIn[id] ? "connecting" : agentStatus(record, checking[id] === true);
    return { id, name: agentName(id), record, status };
  });
  // A stable sort: agents of the same rank keep the product's order.
  return rows.map((row, i) => ({ row, i })).sort((a, b) => RANK[a.row.status] - RANK[b.row.status] || a.i - b.i).map(({ row }) => row);
}

/** The agents that count as connected in the header. */
export const countsAsConnected = (status: SubscriptionStatus): boolean => status === "working" || status === "unverified" || status === "failed" || status === "checking" || status === "off";

export type HowKey = { key: "apiKey" } | { key: "plan"; plan: string } | { key: "subscription" };

/** How the agent signs in: a key, a named plan or the user's subscription. */
export function howOf(a: AgentRecord): HowKey {
  if (a.auth === "api_key") return { key: "apiKey" };
  if (a.plan) return { key: "plan", plan: a.plan.charAt(0).toUpperCase() + a.plan.slice(1) };
  return { key: "subscription" };
}

export type PillTone = "on" | "warn" | "idle" | "off";
export const PILL: Record<SubscriptionStatus, PillTone> = { working: "on", failed: "warn", unverified: "idle", checking: "idle", needs_login: "idle", connecting: "idle", missing: "off", off: "off", none: "off" };
