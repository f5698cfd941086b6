// The workbench's "Remaining" meters from the helper's usage windows: per agent, the window it
// has used most, as what is left of it, and when it resets.

import { isPlainObject } from "../core/guards";

export interface UsageWindow {
  id: string;
  /** 0..1, or null when the agent did not say. */
  usedFraction: number | null;
  resetsAt: string | null;
  status: "ok" | "warning" | "limited";
}

export interface AgentMeter {
  agent: string;
  plan: string | null;
  windows: UsageWindow[];
}

/** Below this share left, a meter is marked low. */
export const LOW_REMAINING = 20;

export function metersFrom(answer: unknown): AgentMeter[] {
  const agents = isPlainObject(answer) && isPlainObject(answer.agents) ? answer.agents : {};
  return Object.entries(agents).flatMap(([agent, v]): AgentMeter[] => {
    if (!isPlainObject(v)) return [];
    const windows = Array.isArray(v.windows) ? v.windows : [];
    return [
      {
        agent,
        plan: typeof v.plan === "string" && v.plan ? v.plan : null,
        windows: windows.flatMap((w): UsageWindow[] => {
          if (!isPlainObject(w) || typeof w.id !== "string") return [];
          const used = typeof w.usedFraction === "number" && Number.isFinite(w.usedFraction) ? Math.min(1, Math.max(0, w.usedFraction)) : null;
          const status = w.status === "limited" || w.status === "warning" ? w.status : "ok";
          return [{ id: w.id, usedFraction: used, resetsAt: typeof w.resetsAt === "string" ? w.resetsAt : null, status }];
        }),
      },
    ];
  });
}

export interface Remaining {
  window: string;
  /** What is left, 0..100. */
  percent: number;
  low: boolean;
  resetsAt: string | null;
}

/** The agent's most used window as what remains of it, or null when it reports none. */
export function remainingOf(meter: AgentMeter): Remaining | null {
  let top: UsageWindow | null = null;
  for (const w of meter.windows) if (w.usedFraction !== null && (top === null || w.usedFraction > top.usedFraction!)) top = w;
  if (!top) return null;
  const percent = 100 - Math.round(top.usedFraction! * 100);
  return { window: top.id, percent, low: percent < LOW_REMAINING, resetsAt: top.resetsAt };
}

export type ResetIn = { unit: "minutes"; minutes: number } | { unit: "hours"; hours: number; minutes: number } | { unit: "days"; days: number; hours: number };

/** How long until a reset: minutes under an hour, hours and minutes under a day, else days and hours. */
export function resetIn(resetsAt: string, now: number): ResetIn | null {
  const at = Date.parse(resetsAt);
  if (!Number.isFinite(at)) return null;
  const minutes = Math.max(0, Math.ceil((at - now) / 60_000));
  if (minutes < 60) return { unit: "minutes", minutes };
  if (minutes < 24 * 60) return { unit: "hours", hours: Math.floor(minutes / 60), minutes: minutes % 60 };
  const hours = Math.floor(minutes / 60);
  return { unit: "days", days: Math.floor(hours / 24), hours: hours % 24 };
}
