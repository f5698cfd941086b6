// The workbench's meters: agents and usage read at most once a minute, shared by every meter on
// the page (and the next page that shows them).

import { useEffect, useState } from "react";
import type { AgentRecord, AgentsClient, AgentUsage, UsageTone } from "./agentsModel";
import { usageTone } from "./agentsModel";
import { OWN_AGENT_ID } from "./agents";

export const USAGE_CACHE_MS = 60_000;

export interface MeterRow {
  agent: string;
  /** The most used window's share, 0..1, or null when the agent reports none. */
  fraction: number | null;
  window: string | null;
  resetsAt: string | null;
  tone: UsageTone;
  href: string;
}

let cache: { at: number; key: string; rows: Promise<MeterRow[]> } | null = null;

/** Rows for the product's own agent and every other agent that is installed, on and signed in. */
export function meterRows(agents: readonly AgentRecord[], usage: readonly AgentUsage[]): MeterRow[] {
  return agents
    .filter((a) => a.id === OWN_AGENT_ID || (a.installed && a.enabled && (a.loggedIn || a.keySet)))
    .map((a) => {
      const u = usage.find((x) => x.agent === a.id);
      const windows = (u?.windows ?? []).filter((w) => w.utilization !== null || w.status === "limited");
      // Limited first, then the most used.
      const top = [...windows].sort((x, y) => Number(y.status === "limited") - Number(x.status === "limited") || (y.utilization ?? 0) - (x.utilization ?? 0))[0];
      return {
        agent: a.id,
        fraction: top?.utilization ?? null,
        window: top?.window ?? null,
        resetsAt: top?.resetsAt ?? null,
        tone: top ? usageTone(top.utilization, top.status) : "ok",
        href: a.id === OWN_AGENT_ID ? "/app/settings#usage" : "/app/settings#agents",
      };
    });
}

/** Forgets what was read (after a sign-in or a new key). */
export function dropAgentUsage() {
  cache = null;
}

export function useAgentUsage(client: AgentsClient | null, key: string, now: () => number = Date.now): MeterRow[] | null {
  const [rows, setRows] = useState<MeterRow[] | null>(null);
  useEffect(() => {
    if (!client) return;
    let live = true;
    if (!cache || cache.key !== key || now() - cache.at >= USAGE_CACHE_MS) {
      const read = Promise.all([client.list(), client.usage()]).then(([agents, usage]) => meterRows(agents, usage));
      cache = { at: now(), key, rows: read };
      read.catch(() => {
        if (cache?.rows === read) cache = null;
      });
    }
    cache.rows.then(
      (r) => live && setRows(r),
      () => live && setRows([]),
    );
    return () => {
      live = false;
    };
  }, [client, key, now]);
  return rows;
}
