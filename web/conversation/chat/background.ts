// Commands the agent left running for a chat: the service's answer for the account read down to
// one chat, newest first, and how a finished one ended.

export interface BackgroundProcess {
  id: string;
  command: string;
  /** Milliseconds; null when the service did not say. */
  startedAt: number | null;
  exitCode: number | null;
  stoppedBy: "user" | "quarn" | null;
}

export type Ending = { key: "stoppedByYou" | "stoppedByQuarn" | "done" | "stopped" } | { key: "failed"; code: number };

/** Read again this long after a reading: soon while one runs, rarely otherwise. */
export const READ_RUNNING_MS = 5_000;
export const READ_IDLE_MS = 120_000;
/** After an activity event of the chat, and after Stop. */
export const READ_AFTER_ACTIVITY_MS = 1_000;
export const READ_AFTER_STOP_MS = 1_500;

type Json = Record<string, unknown>;

/** Seconds or milliseconds (above 10^12), as a number of milliseconds. */
function millis(v: unknown): number | null {
  if (typeof v !== "number" || !Number.isFinite(v)) return null;
  return v > 1e12 ? v : v * 1000;
}

function processOf(p: Json): BackgroundProcess {
  const code = p.exit_code ?? p.exitCode;
  const by = p.stoppedBy ?? p.stopped_by;
  return {
    id: String(p.id),
    command: String(p.command),
    startedAt: millis(p.started_at ?? p.startedAt),
    exitCode: typeof code === "number" && Number.isFinite(code) ? code : null,
    stoppedBy: by === "user" || by === "quarn" ? by : null,
  };
}

/** The chat's running and finished commands, newest first (those without a start time last). */
export function chatProcesses(answer: { running: readonly Json[]; finished: readonly Json[] }, chatId: string): { running: BackgroundProcess[]; finished: BackgroundProcess[] } {
  const mine = (list: readonly Json[]) =>
    list
      .filter((p) => (p.session_id ?? p.sessionId) === chatId)
      .map(processOf)
      .sort((a, b) => (b.startedAt ?? -Infinity) - (a.startedAt ?? -Infinity));
  return { running: mine(answer.running), finished: mine(answer.finished) };
}

/** How a finished command ended: who stopped it, else its exit code. */
export function endingOf(p: BackgroundProcess): Ending {
  if (p.stoppedBy === "user") return { key: "stoppedByYou" };
  if (p.stoppedBy === "quarn") return { key: "stoppedByQuarn" };
  if (p.exitCode === 0) return { key: "done" };
  if (p.exitCode === null) return { key: "stopped" };
  return { key: "failed", code: p.exitCode };
}
