// The chat's answer timer: with it on, an approval the agent asks for is answered "once" on the
// user's behalf after `seconds`, unless the user answers first. The page tells the service which
// cards the user is reading; each such hold pauses their countdown for `holdMs`. Memory only.

import { invalid } from "../http";
import type { State } from "../state";
import { route, type Route } from "../routes/types";

const CLOUD = "/u/ambrel-cloud";

export interface TimerSettings {
  seconds: number;
  holdMs: number;
  /** Whether chats without a setting of their own have the timer on. */
  defaultEnabled: boolean;
}

interface Card {
  sessionId: string;
  id: string;
  /** Milliseconds left when the countdown last stopped or started. */
  left: number;
  /** When the countdown last started (null while it stands still). */
  since: number | null;
  /** A hold keeps it still until then. */
  heldUntil: number;
  timer: NodeJS.Timeout | null;
  answer: () => void;
}

export class AnswerTimers {
  settings: TimerSettings = { seconds: 20, holdMs: 5_000, defaultEnabled: false };
  /** Each chat's own setting (absent: the default). */
  readonly own = new Map<string, boolean>();
  private readonly cards = new Map<string, Card>();

  constructor(private readonly now: () => number) {}

  enabled(sessionId: string): boolean {
    return this.own.get(sessionId) ?? this.settings.defaultEnabled;
  }

  /** An approval waits: its countdown runs while the chat's timer is on; answers with `answer` at zero. Answers the way to drop it. */
  start(sessionId: string, id: string, answer: () => void): () => void {
    const card: Card = { sessionId, id, left: this.settings.seconds * 1000, since: null, heldUntil: 0, timer: null, answer };
    this.cards.set(id, card);
    this.run(card);
    return () => {
      this.halt(card);
      this.cards.delete(id);
    };
  }

  private halt(card: Card): void {
    if (card.since !== null) card.left = Math.max(0, card.left - (this.now() - card.since));
    card.since = null;
    if (card.timer) clearTimeout(card.timer);
    card.timer = null;
  }

  /** Counts down (or waits out a hold) when the chat's timer is on. */
  private run(card: Card): void {
    this.halt(card);
    if (!this.enabled(card.sessionId)) return;
    const held = card.heldUntil - this.now();
    if (held > 0) {
      card.timer = setTimeout(() => this.run(card), held);
    } else {
      card.since = this.now();
      card.timer = setTimeout(() => {
        this.cards.delete(card.id);
        card.timer = null;
        card.answer();
      }, card.left);
    }
    card.timer.unref();
  }

  /** The user reads these cards (all of the chat's without ids); "seen" only notes that they show. */
  hold(sessionId: string, ids: string[] | null, mode: string | null): void {
    if (mode === "seen") return;
    for (const card of this.cards.values()) {
      if (card.sessionId !== sessionId || (ids && !ids.includes(card.id))) continue;
      card.heldUntil = this.now() + this.settings.holdMs;
      this.run(card);
    }
  }

  set(sessionId: string, enabled: boolean | null): void {
    if (enabled === null) this.own.delete(sessionId);
    else this.own.set(sessionId, enabled);
    for (const card of this.cards.values()) if (card.sessionId === sessionId) this.run(card);
  }

  setDefault(enabled: boolean): void {
    this.settings.defaultEnabled = enabled;
    for (const card of this.cards.values()) this.run(card);
  }

  /** The state the page reads. */
  state(sessionId: string) {
    const now = this.now();
    const cards = [...this.cards.values()]
      .filter((c) => c.sessionId === sessionId)
      .map((c) => {
        const counting = c.since !== null;
        const remainingMs = Math.max(0, counting ? c.left - (now - c.since!) : c.left);
        return { id: c.id, kind: "approval", seconds: this.settings.seconds, remainingMs, paused: !counting, counting, forced: false, ...(counting ? { endsAt: now + remainingMs } : {}) };
      });
    return { enabled: this.enabled(sessionId), defaultEnabled: this.settings.defaultEnabled, seconds: this.settings.seconds, holdMs: this.settings.holdMs, cards };
  }

  reset(): void {
    for (const card of this.cards.values()) this.halt(card);
    this.cards.clear();
    this.own.clear();
    this.settings = { seconds: 20, holdMs: 5_000, defaultEnabled: false };
  }
}

const timers = new WeakMap<State, AnswerTimers>();

export function answerTimersFor(state: State): AnswerTimers {
  let t = timers.get(state);
  if (!t) timers.set(state, (t = new AnswerTimers(() => state.now())));
  return t;
}

/** A PUT's settings: `enabled` (true, false or null for the default) and `seconds`, each when given. */
function applySettings(t: AnswerTimers, body: Record<string, unknown>, set: (enabled: boolean | null) => void): void {
  if ("enabled" in body) {
    if (body.enabled !== null && typeof body.enabled !== "boolean") throw invalid(["enabled"]);
    set(body.enabled);
  }
  if ("seconds" in body) {
    if (typeof body.seconds !== "number" || !(body.seconds > 0)) throw invalid(["seconds"]);
    t.settings.seconds = body.seconds;
  }
}

export const answerTimerRoutes: Route[] = [
  route("edge", "GET", `${CLOUD}/sessions/:id/answer-timer`, true, (ctx, { state }) => ({ json: answerTimersFor(state).state(ctx.params.id!) })),
  route("edge", "POST", `${CLOUD}/sessions/:id/answer-timer`, true, async (ctx, { state }) => {
    const body = await ctx.json();
    const ids = Array.isArray(body.ids) ? body.ids.filter((x: unknown): x is string => typeof x === "string") : null;
    const t = answerTimersFor(state);
    if (body.hold === true) t.hold(ctx.params.id!, ids, typeof body.mode === "string" ? body.mode : null);
    return { json: t.state(ctx.params.id!) };
  }),
  route("edge", "PUT", `${CLOUD}/sessions/:id/answer-timer`, true, async (ctx, { state }) => {
    const t = answerTimersFor(state);
    applySettings(t, await ctx.json(), (on) => t.set(ctx.params.id!, on));
    return { json: t.state(ctx.params.id!) };
  }),
  route("edge", "PUT", `${CLOUD}/answer-timer`, true, async (ctx, { state }) => {
    const t = answerTimersFor(state);
    applySettings(t, await ctx.json(), (on) => t.setDefault(on === true));
    return { json: { ...t.settings } };
  }),
];

/** Control: {reset?, seconds?, holdMs?, defaultEnabled?} → the settings and the chats' own ({chat: on}). */
export function answerTimerControlAction(state: State, body: Record<string, unknown> | null): unknown {
  const t = answerTimersFor(state);
  if (body?.reset === true) t.reset();
  if (typeof body?.seconds === "number" && body.seconds > 0) t.settings.seconds = body.seconds;
  if (typeof body?.holdMs === "number" && body.holdMs >= 0) t.settings.holdMs = body.holdMs;
  if (typeof body?.defaultEnabled === "boolean") t.setDefault(body.defaultEnabled);
  return { ...t.settings, chats: Object.fromEntries(t.own) };
}
