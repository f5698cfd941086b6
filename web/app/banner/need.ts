// What the helper banner asks the user for, from the computer state the desktop reports, whether
// the account lists this computer, and the time. Pure, so the table of cases can be tested.

/** The members of the desktop's computer state that the banner reads. */
export interface ComputerState {
  reachable: boolean;
  paired: boolean;
  accessibility: boolean;
  screenRecording: boolean;
  approver: string;
  revoked: boolean;
  autoConnect: boolean;
  /** The supervisor's state of the helper: "running", "backoff", "stopped", … */
  helper: string;
  link: HelperLink | null;
  deviceId: string | null;
}

/** The helper's own link to the service, as its status reports it. */
export interface HelperLink {
  state: string;
  nextRetryS: number | null;
  /** Seconds since the epoch at which the link entered its state. */
  since: number | null;
  lastError: string;
}

export type OfflineWhy = "helper" | "stopped" | "retrying" | "unreachable";

export type Need =
  | { kind: "connect" }
  | { kind: "revoked" }
  | { kind: "enroll" }
  | { kind: "mismatch" }
  | { kind: "access"; pane: "accessibility" | "screen" }
  | { kind: "offline"; why: OfflineWhy; retryS?: number };

export interface NeedInputs {
  nodeBundled: boolean;
  os: string;
}

/** How long a link may stay "connecting" before the banner counts it as unreachable. */
export const CONNECTING_GRACE_S = 20;
const HELPER_DOWN = new Set(["backoff", "missing", "paused", "stopped"]);

const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const text = (v: unknown): string => (typeof v === "string" ? v : "");

function readLink(v: unknown): HelperLink | null {
  if (!v || typeof v !== "object" || Array.isArray(v)) return null;
  const o = v as Record<string, unknown>;
  return { state: text(o.state), nextRetryS: num(o.next_retry_s), since: num(o.since), lastError: text(o.last_error) };
}

/** The desktop's answer read leniently: a member of the wrong type counts as absent. */
export function readComputerState(v: unknown): ComputerState | null {
  if (!v || typeof v !== "object" || Array.isArray(v)) return null;
  const o = v as Record<string, unknown>;
  return {
    reachable: o.reachable === true,
    paired: o.paired === true,
    accessibility: o.accessibility === true,
    screenRecording: o.screenRecording === true,
    approver: text(o.approver),
    revoked: o.revoked === true,
    autoConnect: o.autoConnect === true,
    helper: text(o.helper),
    link: readLink(o.link),
    deviceId: typeof o.deviceId === "string" && o.deviceId !== "" ? o.deviceId : null,
  };
}

/** What the helper's link needs, if anything. */
export function linkNeed(link: HelperLink | null, nowMs: number): Need | null {
  switch (link?.state) {
    case "revoked":
      return { kind: "revoked" };
    case "stopped":
      return { kind: "offline", why: "stopped" };
    case "backoff":
      return link.nextRetryS !== null && link.nextRetryS > 0
        ? { kind: "offline", why: "retrying", retryS: Math.ceil(link.nextRetryS) }
        : { kind: "offline", why: "unreachable" };
    case "connecting":
      return link.since !== null && nowMs / 1000 - link.since > CONNECTING_GRACE_S ? { kind: "offline", why: "unreachable" } : null;
    default:
      return null;
  }
}

/**
 * The banner's need. `listed`: whether the account lists this computer (null while unknown, which
 * never counts as "not listed").
 */
export function computeNeed(app: NeedInputs, state: ComputerState | null, listed: boolean | null, nowMs: number): Need | null {
  if (!app.nodeBundled || !state) return null;
  if (state.revoked) return { kind: "revoked" };
  if (!state.paired) return { kind: "connect" };
  if (state.reachable) {
    const link = linkNeed(state.link, nowMs);
    if (link) return link;
    if (listed === false) return { kind: "connect" };
    if (state.approver === "needs_enrolment") return { kind: "enroll" };
    if (state.approver === "mismatch") return { kind: "mismatch" };
    if (app.os === "macos") {
      if (!state.accessibility) return { kind: "access", pane: "accessibility" };
      if (!state.screenRecording) return { kind: "access", pane: "screen" };
    }
    return null;
  }
  if (HELPER_DOWN.has(state.helper)) return { kind: "offline", why: "helper" };
  if (listed === false) return { kind: "connect" };
  return null;
}

const TIMED_OUT = /time[d\s-]*out/i;
const NO_NETWORK = /dns|resolv|getaddrinfo|nodename|refused|unreachable|network|offline|no route/i;

/** The note under an offline line: what the link's last error suggests, as a message key. */
export function offlineNote(need: Need | null, link: HelperLink | null): "timedOut" | "checkConnection" | null {
  if (need?.kind !== "offline" || need.why === "helper" || !link?.lastError) return null;
  if (TIMED_OUT.test(link.lastError)) return "timedOut";
  if (NO_NETWORK.test(link.lastError)) return "checkConnection";
  return null;
}

/** "m:ss" left until shownAt + expiresIn seconds; null when run out or unknown. */
export function remainingText(shownAt: number | null, expiresIn: number | null, nowMs: number): string | null {
  if (shownAt === null || expiresIn === null) return null;
  const left = Math.ceil((shownAt + expiresIn * 1000 - nowMs) / 1000);
  if (left <= 0) return null;
  return `${Math.floor(left / 60)}:${String(left % 60).padStart(2, "0")}`;
}
