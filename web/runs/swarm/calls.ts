// Which delegation call of the chat started which multi-agent run, so a turn shows its run in
// place of the call: by call id first, then by time for runs the service did not tie to a call.

export const DELEGATION_TOOLS: ReadonlySet<string> = new Set(["delegate_task", "code_delegate"]);
/** A run starts at most this long after the call that asked for it. */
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
    const candidates = delegations.filter((c) => !runOfCall.has(c.id) && !usedTurns.has(c.turnId) && c.at <= run.createdAt! && run.createdAt! - c.at <= CALL_REACH_MS);
    const latest = candidates.sort((a, b) => b.at - a.at)[0];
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
