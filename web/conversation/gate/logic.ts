// The cloud instance's gate without a page: which paths need the instance, what the gate shows
// for a path and an instance record, when the wake and poll loop wakes or polls, and how a
// request the service turned away is waited on.

import { AmbrelApiError } from "../../core/client/errors";
import { isPlainObject } from "../../core/guards";
import type { InstanceRecord } from "../../core/session/instance";

export type GateMode = "none" | "full" | "inline";
export type GatePhase = "ready" | "error" | "queued" | "creating" | "waking";
export type ParkReason = "waking" | "queued";

/** How long the "ready" moment shows once the instance runs. */
export const READY_MS = 1_100;
/** Each creating step is shown running this long before the next. */
export const STEP_MS = 9_000;
export const CREATING_STEPS = ["reserve", "start", "connect"] as const;
/** The loop's beat. */
export const LOOP_MS = 1_500;
export const WAKE_EVERY_MS = 10_000;
export const WAKE_EVERY_QUEUED_MS = 30_000;
export const POLL_QUEUED_MS = 5_000;
export const POLL_LIVE_MS = 4_000;
export const POLL_MS = 1_500;
/** A hidden page polls at most this often. */
export const POLL_HIDDEN_MS = 30_000;
export const RETRY_PATIENCE_MS = 120_000;
/** A retry waits at most this long for the service's own Retry-After. */
export const RETRY_AFTER_CAP_MS = 15_000;
/** The park delay of a retry is capped here. */
export const RETRY_PARK_CAP_MS = 5_000;

// ---- paths ------------------------------------------------------------------------------------

const GATED_EXACT = new Set(["/app", "/app/activity", "/app/connections", "/app/files", "/app/memory"]);
// Pages below the four named ones have their own reads; they are not covered.
const NAMED_PAGES = ["/app/activity", "/app/connections", "/app/files", "/app/memory"];
const NEVER_GATED = ["/app/work", "/app/learn", "/app/settings", "/app/devices", "/app/payments", "/app/calendar", "/app/automations"];
/** Pages for pairing another browser; the wake loop stays off there, so they are never covered. */
export const CONNECT_PREFIX = "/app/connect/";

/** The path without query, hash and trailing slashes. */
export function barePath(path: string): string {
  const cut = path.search(/[?#]/);
  const only = cut < 0 ? path : path.slice(0, cut);
  return only.replace(/\/+$/, "") || "/";
}

const under = (path: string, prefix: string) => path === prefix || path.startsWith(prefix + "/");

/** Whether the page at `path` needs a running instance; a path this list does not know does. */
export function needsInstance(path: string): boolean {
  const p = barePath(path);
  if (GATED_EXACT.has(p)) return true;
  if (p.startsWith("/app/w/")) return true;
  if (NAMED_PAGES.some((named) => p.startsWith(named + "/"))) return false;
  if (NEVER_GATED.some((prefix) => under(p, prefix))) return false;
  if (p.startsWith(CONNECT_PREFIX)) return false;
  return true;
}

// ---- mode and phase ---------------------------------------------------------------------------

/** Never woken: neither `wokeAt` nor `lastActiveAt` is set. */
export const isFirstWake = (instance: Pick<InstanceRecord, "wokeAt" | "lastActiveAt">): boolean => !instance.wokeAt && !instance.lastActiveAt;

/** What the gate does for a path; no instance record at all leaves the page alone. */
export function gateMode(path: string, instance: InstanceRecord | null | undefined): GateMode {
  if (!instance) return "none";
  const { status } = instance;
  if (status === "running" || !needsInstance(path)) return "none";
  if (status === "error" || status === "provisioning" || isFirstWake(instance)) return "full";
  if (barePath(path) === "/app" && (status === "asleep" || status === "draining" || status === "waking")) return "inline";
  return "full";
}

/** The full-screen status of a record that is not running (the "ready" moment is the page's). */
export function gatePhase(instance: InstanceRecord): Exclude<GatePhase, "ready"> {
  if (instance.status === "error") return "error";
  if (instance.queue) return "queued";
  if (instance.status === "provisioning" || isFirstWake(instance)) return "creating";
  return "waking";
}

/** The running creating step after `elapsedMs` in the current status. */
export const creatingStep = (elapsedMs: number): number => Math.min(Math.max(0, Math.floor(elapsedMs / STEP_MS)), CREATING_STEPS.length - 1);

/** How many wait before this one. */
export function queueAhead(position: unknown): number {
  return typeof position === "number" && Number.isFinite(position) ? Math.max(0, Math.round(position) - 1) : 0;
}

export type QueueEstimate = { kind: "unknown" } | { kind: "moment" } | { kind: "minutes"; minutes: number };

export function queueEstimate(etaSec: unknown): QueueEstimate {
  if (typeof etaSec !== "number" || !Number.isFinite(etaSec)) return { kind: "unknown" };
  if (etaSec < 60) return { kind: "moment" };
  return { kind: "minutes", minutes: Math.ceil(etaSec / 60) };
}

// ---- the instance record ----------------------------------------------------------------------

const isRecord = (value: unknown): value is InstanceRecord => isPlainObject(value) && typeof value.status === "string";

/** A wake or poll answer in place of the record; the same object when nothing changed. */
export function replaceInstance(current: InstanceRecord | null, answer: unknown): InstanceRecord | null {
  if (!isRecord(answer)) return current;
  return current && JSON.stringify(current) === JSON.stringify(answer) ? current : answer;
}

// ---- the wake and poll loop -------------------------------------------------------------------

export interface LoopView {
  status: string;
  queued: boolean;
  visible: boolean;
  /** The live connection is open. */
  live: boolean;
  now: number;
  lastWake: number;
  lastPoll: number;
}

/** What one beat of the loop does. */
export function decideTick(v: LoopView): "wake" | "poll" | "idle" {
  if (v.status === "asleep" || v.status === "draining") {
    if (!v.visible) return "idle";
    return v.now - v.lastWake > (v.queued ? WAKE_EVERY_QUEUED_MS : WAKE_EVERY_MS) ? "wake" : "idle";
  }
  if (!v.visible && v.now - v.lastPoll < POLL_HIDDEN_MS) return "idle";
  const every = v.queued ? POLL_QUEUED_MS : v.live ? POLL_LIVE_MS : POLL_MS;
  return v.now - v.lastPoll >= every ? "poll" : "idle";
}

/** Whether the loop runs at all for this record and path. */
export const loopActive = (instance: InstanceRecord | null | undefined, path: string): boolean =>
  Boolean(instance) && instance!.status !== "running" && !barePath(path).startsWith(CONNECT_PREFIX);

// ---- requests turned away ---------------------------------------------------------------------

/** Why the service turned a request away while the instance was not ready; null for other failures. */
export function parkReason(error: unknown): ParkReason | null {
  if (!(error instanceof AmbrelApiError)) return null;
  if (error.code === "instance_unavailable") return error.status === 429 ? "queued" : "waking";
  if (error.code === "instance_asleep") return "waking";
  return null;
}

/** The wait after the nth park: 3, 5, then 8 seconds. */
export const parkDelay = (attempt: number): number => (attempt <= 0 ? 3_000 : attempt === 1 ? 5_000 : 8_000);

/** The wait before retrying after attempt n: the service's delay (to 15 s) or the park delay (to 5 s), whichever is longer. */
export function retryWait(error: unknown, attempt: number): number {
  const after = error instanceof AmbrelApiError && typeof error.retryAfterMs === "number" ? Math.min(error.retryAfterMs, RETRY_AFTER_CAP_MS) : 0;
  return Math.max(after, Math.min(parkDelay(attempt), RETRY_PARK_CAP_MS));
}
