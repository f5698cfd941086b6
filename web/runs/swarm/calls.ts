// Which delegation call of the chat started which multi-agent run, so a turn shows its run in
// place of the call: by call id first, then by time for runs the service did not tie to a call.

import type { SwarmState } from "../../core/schemas/swarm";

export const DELEGATION_TOOLS: ReadonlySet<string> = new Set(["delegate_task", "code_delegate"]);
/** A call may start at most this long after the run it is tied to by time. */
const CALL_REACH_MS = 120_000;

export interface DelegationCall {
  id: string;
  name: string;
  turnId: string;
  /** When the call started, epoch ms. */
  at: number;
}

export interface RunForCall {
  id: string;
  callId: string | null;
  createdAt: number | null;
  /** It has helpers besides its root. */
  hasHelpers: boolean;
}

export interface CallMatch {
  /** Call id → run id. */
  runOfCall: Map<string, string>;
  /** Delegation calls hidden because their turn shows a run already. */
  hidden: Set<string>;
  /** Runs with helpers and no call, shown on their own. */
  alone: string[];
}

export function matchScreenshotsToCalls(calls: readonly DelegationCall[], runs: readonly RunForCall[]): CallMatch {
  const delegations = calls.filter((c) => DELEGATION_TOOLS.has(c.name));
  const runOfCall = new Map<string, string>();
  const matchedRuns = new Set<string>();
  for (const run of runs) {
    if (run.callId && delegations.some((c) => c.id === run.callId) && !runOfCall.has(run.callId)) {
      runOfCall.set(run.callId, run.id);
      matchedRuns.add(run.id);
    }
  }
  const turnOf = new Map(delegations.map((c) => [c.id, c.turnId]));
  const byCreation = runs.filter((r) => !matchedRuns.has(r.id)).sort((a, b) => (a.createdAt ?? 0) - (b.createdAt ?? 0) || (a.id < b.id ? -1 : 1));
  for (const run of byCreation) {
    if (run.createdAt === null) continue;
    const usedTurns = new Set([...runOfCall.keys()].map((id) => turnOf.get(id)));
    const created = run.createdAt;
    // The service may stamp the run before the call's start reaches the chat: a call a little
    // after the run still counts, though the one just before it is the better match.
    const candidates = delegations.filter((c) => !runOfCall.has(c.id) && !usedTurns.has(c.turnId) && c.at <= created + CALL_REACH_MS);
    const before = candidates.filter((c) => c.at <= created).sort((a, b) => b.at - a.at);
    const after = candidates.filter((c) => c.at > created).sort((a, b) => a.at - b.at);
    const latest = before[0] ?? after[0];
    if (latest) {
      runOfCall.set(latest.id, run.id);
      matchedRuns.add(run.id);
    }
  }
  const matchedTurns = new Set([...runOfCall.keys()].map((id) => turnOf.get(id)));
  const hidden = new Set(delegations.filter((c) => !runOfCall.has(c.id) && matchedTurns.has(c.turnId)).map((c) => c.id));
  const alone = runs.filter((r) => !matchedRuns.has(r.id) && r.hasHelpers).map((r) => r.id);
  return { runOfCall, hidden, alone };
}

/** The chat's runs tied to the run-starting calls its rows draw; calls of other names only by id. */
export function matchRunsToCalls(calls: readonly DelegationCall[], state: SwarmState): CallMatch {
  const runs = Object.values(state.runs);
  const match = matchScreenshotsToCalls(
    calls,
    runs.map((r) => ({ id: r.id, callId: r.callId, createdAt: r.createdAt, hasHelpers: Object.values(r.members).some((m) => m.kind !== "root") })),
  );
  const taken = new Set(match.runOfCall.values());
  for (const call of calls) {
    if (DELEGATION_TOOLS.has(call.name)) continue;
    const run = runs.find((r) => r.callId === call.id && !taken.has(r.id));
    if (run) {
      match.runOfCall.set(call.id, run.id);
      taken.add(run.id);
    }
  }
  match.alone = match.alone.filter((id) => !taken.has(id));
  return match;
}
