// How the open chat keeps up with turns run from other devices: which activity event or reconnect
// calls for a quiet reload, and the checks of an entry that says a run goes on while no stream
// runs here.

export const STALE_FIRST_MS = 3_000;
export const STALE_AGAIN_MS = 15_000;
export const STALE_MORE_CHECKS = 3;

const ACTIVE = new Set(["running", "waiting_for_approval"]);
export const isActiveRunState = (state: unknown): boolean => typeof state === "string" && ACTIVE.has(state);

/** An activity event without a running state: reload when it is newer than what shows, or an answer is missing. */
export function reloadsOnActivity(eventSeq: unknown, knownSeq: number | null, lastRowIsUser: boolean): boolean {
  if (lastRowIsUser) return true;
  return typeof eventSeq === "number" && (knownSeq === null || eventSeq > knownSeq);
}

/** After a reconnect: follow an active run, reload when the chat may have moved on, else nothing. */
export function afterReconnect(state: { activeRunId?: unknown; lastSeq?: unknown } | null, entryWasActive: boolean, knownSeq: number | null): "follow" | "reload" | "nothing" {
  if (state && typeof state.activeRunId === "string" && state.activeRunId) return "follow";
  if (entryWasActive || knownSeq === null) return "reload";
  return typeof state?.lastSeq === "number" && state.lastSeq > knownSeq ? "reload" : "nothing";
}
