// The first run's decisions as data: when it shows, the answer it saves (and keeps locally when
// saving failed), the starters' cache, and the pending "connect, then send" starter.

import { isPlainObject } from "../../core/guards";

export const INTERESTS = ["email", "work", "travel", "research", "writing", "files", "coding", "school", "home"] as const;
export type Interest = (typeof INTERESTS)[number];
export type SchoolRole = "student" | "teacher";

/** Without cached starters, the local choice shows after this long. */
export const LOCAL_STARTERS_AFTER_MS = 600;
/** A "still refreshing" answer is asked again after this long. */
export const STARTERS_AGAIN_MS = 3_500;
/** A pending connect-then-send starter is dropped after this long. */
export const STARTER_PENDING_MS = 900_000;

export const seenKey = (userId: string) => `quarn:onboarding-seen:${userId}`;
export const pendingAnswerKey = (userId: string) => `quarn:onboarding-pending:${userId}`;
export const startersKey = (userId: string, locale: string) => `quarn:starters:${userId}:${locale}`;
export const STARTER_PENDING_KEY = "quarn:starter-pending";

export interface Onboarding {
  seenAt: string | null;
  interests: string[];
}

/** The settings' `onboarding`, or null when the settings have none. */
export function onboardingOf(settings: unknown): Onboarding | null {
  if (!isPlainObject(settings) || !isPlainObject(settings.onboarding)) return null;
  const o = settings.onboarding;
  return {
    seenAt: typeof o.seenAt === "string" && o.seenAt ? o.seenAt : null,
    interests: Array.isArray(o.interests) ? o.interests.filter((i): i is string => typeof i === "string") : [],
  };
}

export interface FirstRunContext {
  settings: unknown;
  /** This user already saw the first run on this device. */
  seenHere: boolean;
  /** null while the chat list loads. */
  chatCount: number | null;
  chatOpen: boolean;
  /** Reached by a deep link or from "/app/work". */
  cameFromElsewhere: boolean;
}

export type FirstRunDecision =
  /** The chat list is still loading: neither the first run nor the starters show. */
  | "wait"
  | "first-run"
  /** Someone with chats who never answered: saved as seen, no questions asked. */
  | "mark-seen"
  | "starters";

export function firstRunDecision(c: FirstRunContext): FirstRunDecision {
  if (c.chatCount === null) return "wait";
  const onboarding = onboardingOf(c.settings);
  if (!onboarding || onboarding.seenAt !== null || c.seenHere) return "starters";
  if (c.chatCount > 0) return "mark-seen";
  if (c.chatOpen || c.cameFromElsewhere) return "starters";
  return "first-run";
}

/** The `onboarding` saved when the first run ends (or is skipped). */
export const onboardingAnswer = (interests: readonly string[], now: number): Onboarding => ({ seenAt: new Date(now).toISOString(), interests: [...interests] });

export function readPendingAnswer(storage: Storage | null, userId: string): Onboarding | null {
  try {
    const raw: unknown = JSON.parse(storage?.getItem(pendingAnswerKey(userId)) ?? "null");
    return onboardingOf({ onboarding: raw });
  } catch {
    return null;
  }
}

export interface PendingStarter {
  key: string;
  connId: string;
  text: string;
  startedAt: number;
  sent: boolean;
}

export function readPendingStarter(storage: Storage | null): PendingStarter | null {
  try {
    const v: unknown = JSON.parse(storage?.getItem(STARTER_PENDING_KEY) ?? "null");
    if (!isPlainObject(v) || typeof v.key !== "string" || typeof v.connId !== "string" || typeof v.text !== "string" || typeof v.startedAt !== "number") return null;
    return { key: v.key, connId: v.connId, text: v.text, startedAt: v.startedAt, sent: v.sent === true };
  } catch {
    return null;
  }
}

export interface ConnectionState {
  connected: boolean;
  needsReconnect?: boolean;
}

/**
 * What becomes of a pending connect-then-send starter: "send" once its connection is connected
 * (and needs no reconnecting) while the chat is still empty; "drop" when the chat is no longer
 * empty, it was sent already, or it is older than 15 minutes; else "wait".
 */
export function pendingStarterStep(p: PendingStarter, { now, chatEmpty, connection }: { now: number; chatEmpty: boolean; connection: ConnectionState | null }): "send" | "drop" | "wait" {
  if (p.sent || !chatEmpty || now - p.startedAt > STARTER_PENDING_MS) return "drop";
  if (connection?.connected && !connection.needsReconnect) return "send";
  return "wait";
}

/** A "prefill" starter's text with the "…" to fill in the topic. */
export const prefillText = (text: string): string => (text.includes("…") ? text : `${text.trimEnd()} …`);

/** The pending connect-then-send starter in session storage, as a store views can follow. */
export function pendingStarterStore(storage: () => Storage | null) {
  const listeners = new Set<() => void>();
  let cache: { raw: string | null; value: PendingStarter | null } = { raw: null, value: null };
  return {
    subscribe(fn: () => void): () => void {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
    get(): PendingStarter | null {
      let raw: string | null = null;
      try {
        raw = storage()?.getItem(STARTER_PENDING_KEY) ?? null;
      } catch {
        raw = null;
      }
      if (raw !== cache.raw) cache = { raw, value: readPendingStarter(storage()) };
      return cache.value;
    },
    set(p: PendingStarter | null): void {
      try {
        if (p) storage()?.setItem(STARTER_PENDING_KEY, JSON.stringify(p));
        else storage()?.removeItem(STARTER_PENDING_KEY);
      } catch {
        // Without session storage the starter is simply not remembered.
      }
      for (const fn of [...listeners]) fn();
    },
  };
}
