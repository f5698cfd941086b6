// The answer timer of a chat, as pure functions: the service's state, the countdown one card
// shows from it, and which cards count as seen or being read (their countdown pauses).

import { isPlainObject } from "../../../core/guards";

export type TimerKind = "approval" | "question" | "helper_approval";

export interface TimerCard {
  id: string;
  kind: TimerKind;
  seconds: number;
  remainingMs: number;
  paused: boolean;
  counting?: boolean;
  endsAt?: number;
  floor?: string;
  choice?: string;
  forced: boolean;
}

export interface TimerState {
  enabled: boolean;
  defaultEnabled: boolean;
  seconds: number;
  holdMs: number;
  cards: TimerCard[];
}

export interface Fetched {
  state: TimerState;
  fetchedAt: number;
}

export interface TimerView {
  seconds: number;
  total: number;
  paused: boolean;
  floor: string | null;
  kind: TimerKind;
  choice: string | null;
  waits: boolean;
}

export const DEFAULT_HOLD_MS = 5_000;
export const TICK_MS = 500;
export const HOLD_EVERY_MS = 2_000;
export const READ_EVERY_MS = 3_000;
export const ACTIVE_MS = 4_000;

const num = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) ? v : undefined);
const str = (v: unknown): string | undefined => (typeof v === "string" && v !== "" ? v : undefined);
const KINDS: readonly string[] = ["approval", "question", "helper_approval"];

function toCard(v: unknown): TimerCard | null {
  if (!isPlainObject(v)) return null;
  const id = str(v.id);
  if (!id || !KINDS.includes(v.kind as string)) return null;
  const card: TimerCard = {
    id,
    kind: v.kind as TimerKind,
    seconds: num(v.seconds) ?? 0,
    remainingMs: num(v.remainingMs) ?? 0,
    paused: v.paused === true,
    forced: v.forced === true,
  };
  if (typeof v.counting === "boolean") card.counting = v.counting;
  const endsAt = num(v.endsAt);
  if (endsAt !== undefined) card.endsAt = endsAt;
  const floor = str(v.floor);
  if (floor) card.floor = floor;
  const choice = str(v.choice);
  if (choice) card.choice = choice;
  return card;
}

/** The service's answer, or null when it is not one. */
export function parseTimerState(v: unknown): TimerState | null {
  if (!isPlainObject(v) || typeof v.enabled !== "boolean") return null;
  return {
    enabled: v.enabled,
    defaultEnabled: v.defaultEnabled === true,
    seconds: num(v.seconds) ?? 0,
    holdMs: num(v.holdMs) ?? DEFAULT_HOLD_MS,
    cards: (Array.isArray(v.cards) ? v.cards : []).map(toCard).filter((c) => c !== null),
  };
}

/** What one card shows at `now`; null when it shows nothing. `localHoldUntil`: this window's own hold. */
export function cardView(fetched: Fetched | null, id: string, now: number, localHoldUntil: number, helper = false): TimerView | null {
  if (!fetched) return null;
  const { state, fetchedAt } = fetched;
  const entry = state.cards.find((c) => c.id === id);
  if (!entry || (!state.enabled && !entry.forced)) return null;
  const base = { total: entry.seconds, floor: entry.floor ?? null, kind: entry.kind, choice: entry.choice ?? null };
  if (helper || entry.kind === "helper_approval") {
    const counting = entry.counting ?? !entry.paused;
    if (!counting) return { ...base, seconds: 0, paused: entry.paused, waits: true };
    return { ...base, seconds: Math.max(0, Math.ceil((entry.remainingMs - (now - fetchedAt)) / 1000)), paused: false, waits: false };
  }
  // Nothing counts from the fetch until the later of the service's hold and ours.
  const frozenUntil = Math.max(entry.paused ? fetchedAt + state.holdMs : fetchedAt, localHoldUntil);
  const counted = Math.max(0, now - Math.max(fetchedAt, frozenUntil));
  const remaining = entry.remainingMs - counted;
  return { ...base, seconds: Math.max(0, Math.ceil(remaining / 1000)), paused: entry.paused || localHoldUntil > now, waits: false };
}

// --- which cards the user is looking at -------------------------------------------------------

export interface CardPresence {
  id: string;
  helper: boolean;
  /** On screen by the intersection observer, and shown by the probes. */
  visible: boolean;
  /** Keyboard focus is inside it. */
  focused: boolean;
  /** It carries the answering mark (the user is typing an answer into it). */
  answering: boolean;
  /** The state lists it as a helper approval. */
  helperKind: boolean;
}

/** Seen: helper cards on screen. Reading: focus or answering inside, or recent activity for the others. */
export function presence(cards: CardPresence[], documentVisible: boolean, activityAgeMs: number): { seen: string[]; reading: string[] } {
  const seen: string[] = [];
  const reading: string[] = [];
  if (!documentVisible) return { seen, reading };
  for (const c of cards) {
    if (!c.visible) continue;
    if (c.helper || c.helperKind) {
      seen.push(c.id);
      if (c.focused || c.answering) reading.push(c.id);
    } else if (c.focused || activityAgeMs < ACTIVE_MS) {
      reading.push(c.id);
    }
  }
  return { seen, reading };
}

/** Shown to the eye: connected, not inert or hidden, big enough, and not covered at every probe. */
export function isShown(el: Element, doc: Document = el.ownerDocument): boolean {
  if (!el.isConnected || el.closest("[inert]")) return false;
  const check = (el as Element & { checkVisibility?: (o: object) => boolean }).checkVisibility;
  if (typeof check === "function") {
    if (!check.call(el, { visibilityProperty: true, opacityProperty: true })) return false;
  } else {
    const view = doc.defaultView;
    if (view?.getComputedStyle(el).visibility === "hidden") return false;
    for (let e: Element | null = el; e; e = e.parentElement) if (view?.getComputedStyle(e).opacity === "0") return false;
  }
  const r = el.getBoundingClientRect();
  const vw = doc.documentElement.clientWidth || doc.defaultView?.innerWidth || 0;
  const vh = doc.documentElement.clientHeight || doc.defaultView?.innerHeight || 0;
  const left = Math.max(0, r.left);
  const right = Math.min(vw, r.right);
  const top = Math.max(0, r.top);
  const bottom = Math.min(vh, r.bottom);
  const w = right - left;
  const h = bottom - top;
  if (w < 2 || h < 2) return false;
  const dy = Math.min(8, h / 4);
  const dx = Math.min(16, w / 4);
  for (const y of [top + h / 2, top + dy, bottom - dy])
    for (const x of [left + w / 2, left + dx, right - dx]) {
      const hit = doc.elementFromPoint(x, y);
      if (hit && (hit === el || el.contains(hit))) return true;
    }
  return false;
}
