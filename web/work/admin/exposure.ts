// The exposure report's rules, kept pure for the tests: the order of findings, which sources a
// scan covers, and the wait for a scan to finish.

type Rec = Record<string, unknown>;
const str = (v: unknown): string => (typeof v === "string" ? v : "");

export const SEVERITIES = ["critical", "high", "medium", "low"] as const;
export type Severity = (typeof SEVERITIES)[number];
export const isSeverity = (v: unknown): v is Severity => typeof v === "string" && (SEVERITIES as readonly string[]).includes(v);

/** The providers a scan always covers. */
const SCANNED_PROVIDERS = new Set(["drive", "slack", "notion", "github"]);

/** Open findings, most severe first (unknown severities last); the service's order otherwise. */
export function openBySeverity(findings: readonly Rec[]): Rec[] {
  const rank = (f: Rec) => (isSeverity(f.severity) ? SEVERITIES.indexOf(f.severity) : SEVERITIES.length);
  return findings.filter((f) => f.status === "open").sort((a, b) => rank(a) - rank(b));
}

/** The sources a scan covers: those of open findings and every Drive, Slack, Notion and GitHub source, each once. */
export function scanTargets(findings: readonly Rec[], sources: readonly Rec[]): string[] {
  const ids = new Set<string>();
  for (const f of findings) if (f.status === "open" && str(f.sourceId)) ids.add(str(f.sourceId));
  for (const s of sources) if (SCANNED_PROVIDERS.has(str(s.provider)) && str(s.id)) ids.add(str(s.id));
  return [...ids];
}

export const SCAN_POLL_MS = 2_000;
export const SCAN_POLL_TRIES = 30;

/**
 * Reads the summary's `lastScanAt` every `everyMs`, at most `tries` times, until it differs from
 * `before`. "finished" once it moved; "unfinished" when the tries ran out (a scan is never
 * reported done on a guess) or `cancelled()` turned true. A failed read counts as a try.
 */
export async function waitForScan(
  read: () => Promise<string | null>,
  before: string | null,
  { everyMs = SCAN_POLL_MS, tries = SCAN_POLL_TRIES, sleep = (ms: number) => new Promise<void>((ok) => setTimeout(ok, ms)), cancelled = () => false }: { everyMs?: number; tries?: number; sleep?: (ms: number) => Promise<void>; cancelled?: () => boolean } = {},
): Promise<"finished" | "unfinished"> {
  for (let i = 0; i < tries; i++) {
    await sleep(everyMs);
    if (cancelled()) return "unfinished";
    try {
      if ((await read()) !== before) return "finished";
    } catch {
      // The next read may answer.
    }
  }
  return "unfinished";
}
