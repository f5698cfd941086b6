// Flash card scheduling on the device (the FSRS model with its default weights), so that the
// rating buttons can show each answer's next interval before the user picks one. The service
// stores what the device computed; it imports this file rather than keeping a copy.

import { textSeededRandom } from "../study/seeded";

export type Rating = 1 | 2 | 3 | 4;
export const RATINGS: readonly Rating[] = [1, 2, 3, 4];
export type CardStateName = "new" | "learning" | "review" | "relearning";

export interface CardState {
  due: string;
  stability: number;
  difficulty: number;
  elapsedDays: number;
  scheduledDays: number;
  reps: number;
  lapses: number;
  state: CardStateName;
  lastReview: string | null;
  step: number;
}

export const FSRS_DECAY = -0.5;
export const FSRS_FACTOR = 19 / 81;
export const FSRS_DEFAULT_WEIGHTS: readonly number[] = [
  0.40255, 1.18385, 3.173, 15.69105, 7.1949, 0.5345, 1.4604, 0.0046, 1.54575, 0.1192, 1.01925, 1.9395, 0.11, 0.29605, 2.2698, 0.2315, 2.9898, 0.51655, 0.6621,
];

export interface FsrsOptions {
  weights: readonly number[];
  retention: number;
  maxInterval: number;
  /** Minutes. */
  learningSteps: readonly number[];
  /** Minutes. */
  relearningSteps: readonly number[];
  fuzz: boolean;
  /** The fuzz's seed text; the review time when absent. */
  seed?: string;
}

export const FSRS_DEFAULTS: FsrsOptions = {
  weights: FSRS_DEFAULT_WEIGHTS,
  retention: 0.9,
  maxInterval: 36_500,
  learningSteps: [1, 10],
  relearningSteps: [10],
  fuzz: true,
};

const MINUTE_MS = 60_000;
export const DAY_MS = 86_400_000;

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const ms = (now: Date | number) => (typeof now === "number" ? now : now.getTime());

export function newCardState(now: Date | number): CardState {
  return { due: new Date(ms(now)).toISOString(), stability: 0, difficulty: 0, elapsedDays: 0, scheduledDays: 0, reps: 0, lapses: 0, state: "new", lastReview: null, step: 0 };
}

const STATES: readonly string[] = ["new", "learning", "review", "relearning"];
const num = (v: unknown, fallback = 0) => (typeof v === "number" && Number.isFinite(v) ? v : fallback);

/** A stored state read leniently: missing numbers are zeros, an unknown state is a new card. */
export function cardStateOr(raw: unknown, now: Date | number): CardState {
  if (typeof raw !== "object" || raw === null) return newCardState(now);
  const r = raw as Record<string, unknown>;
  const base = newCardState(now);
  const due = typeof r.due === "string" && !Number.isNaN(Date.parse(r.due)) ? r.due : base.due;
  const last = typeof r.lastReview === "string" && !Number.isNaN(Date.parse(r.lastReview)) ? r.lastReview : null;
  return {
    due,
    stability: num(r.stability),
    difficulty: num(r.difficulty),
    elapsedDays: num(r.elapsedDays),
    scheduledDays: num(r.scheduledDays),
    reps: num(r.reps),
    lapses: num(r.lapses),
    state: STATES.includes(String(r.state)) ? (r.state as CardStateName) : "new",
    lastReview: last,
    step: Math.max(0, Math.floor(num(r.step))),
  };
}

/** A deck's stored state for a card, or undefined for a card never reviewed. */
export function stateFor(deck: { states?: Record<string, unknown> | null }, cardId: string): unknown {
  return deck.states && Object.hasOwn(deck.states, cardId) ? deck.states[cardId] : undefined;
}

export function elapsedDays(state: Pick<CardState, "lastReview">, now: Date | number): number {
  if (!state.lastReview) return 0;
  return Math.max(0, Math.floor((ms(now) - Date.parse(state.lastReview)) / DAY_MS));
}

export function forgettingCurve(t: number, s: number): number {
  return Math.pow(1 + (FSRS_FACTOR * t) / s, FSRS_DECAY);
}

export function retrievability(state: Pick<CardState, "lastReview" | "stability">, now: Date | number): number {
  if (!state.lastReview || state.stability <= 0) return 0;
  return forgettingCurve(elapsedDays(state, now), state.stability);
}

/** The model's functions for a set of weights. */
export function fsrsModel(w: readonly number[]) {
  const initialStability = (g: Rating) => Math.max(w[g - 1]!, 0.1);
  const initialDifficulty = (g: Rating) => clamp(w[4]! - Math.exp(w[5]! * (g - 1)) + 1, 1, 10);
  const nextDifficulty = (d: number, g: Rating) => clamp(w[7]! * initialDifficulty(4) + (1 - w[7]!) * (d + ((10 - d) * (-w[6]! * (g - 3))) / 9), 1, 10);
  const recallStability = (d: number, s: number, r: number, g: Rating) =>
    s * (1 + Math.exp(w[8]!) * (11 - d) * Math.pow(s, -w[9]!) * (Math.exp((1 - r) * w[10]!) - 1) * (g === 2 ? w[15]! : 1) * (g === 4 ? w[16]! : 1));
  const lapseStability = (d: number, s: number, r: number) =>
    Math.min(w[11]! * Math.pow(d, -w[12]!) * (Math.pow(s + 1, w[13]!) - 1) * Math.exp((1 - r) * w[14]!), s / Math.exp(w[17]! * w[18]!));
  const shortTermStability = (s: number, g: Rating) => s * Math.exp(w[17]! * (g - 3 + w[18]!));
  return { initialStability, initialDifficulty, nextDifficulty, recallStability, lapseStability, shortTermStability };
}

/** Days until recall falls to the retention, for a stability. */
export function intervalDays(stability: number, options: Pick<FsrsOptions, "retention" | "maxInterval"> = FSRS_DEFAULTS): number {
  return clamp(Math.round((stability / FSRS_FACTOR) * (Math.pow(options.retention, 1 / FSRS_DECAY) - 1)), 1, options.maxInterval);
}

/** The days a fuzzed interval may land on. */
export function fuzzRange(interval: number, maxInterval: number): { lo: number; hi: number } {
  const part = (from: number, to: number) => Math.max(0, Math.min(interval, to) - from);
  const delta = 1 + 0.15 * part(2.5, 7) + 0.1 * part(7, 20) + 0.05 * part(20, Infinity);
  const hi = Math.min(Math.round(interval + delta), maxInterval);
  const lo = Math.min(Math.max(2, Math.round(interval - delta)), hi);
  return { lo, hi };
}

export function seededRandom(text: string): number {
  return textSeededRandom(text);
}

export interface ReviewOutcome {
  state: CardState;
  intervalMs: number;
  label: string;
}

export type Preview = Record<Rating, ReviewOutcome>;

// Where an answer sends the card: some minutes on a step, or days in review.
type Next = { minutes: number; step: number; state: "learning" | "relearning" } | { days: number };

/** The four possible answers' next states, before the user picks one. */
export function preview(state: CardState, now: Date | number, options: Partial<FsrsOptions> = {}): Preview {
  const o: FsrsOptions = { ...FSRS_DEFAULTS, ...options };
  const at = ms(now);
  const m = fsrsModel(o.weights);
  const isNew = state.state === "new" || state.stability <= 0;
  const sameDay = !isNew && state.lastReview !== null && at - Date.parse(state.lastReview) < DAY_MS;
  const r = retrievability(state, at);
  const elapsed = elapsedDays(state, at);

  const memory = (g: Rating) => {
    let s: number, d: number;
    if (isNew) [s, d] = [m.initialStability(g), m.initialDifficulty(g)];
    else if (sameDay) [s, d] = [m.shortTermStability(state.stability, g), m.nextDifficulty(state.difficulty, g)];
    else [s, d] = [g === 1 ? m.lapseStability(state.difficulty, state.stability, r) : m.recallStability(state.difficulty, state.stability, r, g), m.nextDifficulty(state.difficulty, g)];
    return { s: Math.max(0.01, s), d };
  };

  const route = (g: Rating, days: number): Next => {
    if (state.state === "review" && !isNew) {
      if (g === 1 && o.relearningSteps.length > 0) return { minutes: o.relearningSteps[0]!, step: 0, state: "relearning" };
      return { days };
    }
    const relearning = state.state === "relearning";
    const steps = relearning ? o.relearningSteps : o.learningSteps;
    const kind = relearning ? "relearning" : "learning";
    const step = state.state === "new" ? 0 : state.step;
    if (steps.length === 0 || (step >= steps.length && g !== 1)) return { days };
    if (g === 1) return { minutes: steps[0]!, step: 0, state: kind };
    if (g === 2) {
      if (step === 0) return { minutes: steps.length > 1 ? (steps[0]! + steps[1]!) / 2 : steps[0]! * 1.5, step: 0, state: kind };
      return { minutes: steps[step]!, step, state: kind };
    }
    if (g === 3) return step + 1 < steps.length ? { minutes: steps[step + 1]!, step: step + 1, state: kind } : { days };
    return { days };
  };

  const rand = seededRandom((o.seed ?? new Date(at).toISOString()) + ":" + state.reps);
  const fuzz = (days: number) => {
    if (!o.fuzz || days < 2.5) return days;
    const { lo, hi } = fuzzRange(days, o.maxInterval);
    return Math.min(Math.floor(rand * (hi - lo + 1) + lo), o.maxInterval);
  };

  const mem = {} as Record<Rating, { s: number; d: number }>;
  const next = {} as Record<Rating, Next>;
  for (const g of RATINGS) {
    mem[g] = memory(g);
    const n = route(g, intervalDays(mem[g].s, o));
    next[g] = "days" in n ? { days: fuzz(n.days) } : n;
  }
  // Harder answers never come back later than easier ones.
  const good = next[3];
  if ("days" in good) {
    const hard = next[2];
    if ("days" in hard) next[2] = { days: Math.min(hard.days, good.days) };
    const easy = next[4];
    if ("days" in easy) next[4] = { days: Math.max(easy.days, Math.min(good.days + 1, Math.max(o.maxInterval, good.days))) };
  }

  const out = {} as Preview;
  for (const g of RATINGS) {
    const n = next[g];
    const intervalMs = "days" in n ? n.days * DAY_MS : Math.round(n.minutes * MINUTE_MS);
    out[g] = {
      state: {
        due: new Date(at + intervalMs).toISOString(),
        stability: mem[g].s,
        difficulty: mem[g].d,
        elapsedDays: elapsed,
        scheduledDays: "days" in n ? n.days : 0,
        reps: state.reps + 1,
        lapses: state.lapses + (state.state === "review" && g === 1 ? 1 : 0),
        state: "days" in n ? "review" : n.state,
        lastReview: new Date(at).toISOString(),
        step: "days" in n ? 0 : n.step,
      },
      intervalMs,
      label: formatInterval(intervalMs),
    };
  }
  return out;
}

export const fsrsPreview = preview;

/** A short label for a length of time: "<1m", "10m", "3h", "4d", "2mo", "1.5y". */
export function formatInterval(intervalMs: number): string {
  const minutes = intervalMs / MINUTE_MS;
  if (minutes < 1) return "<1m";
  if (minutes < 59.5) return Math.round(minutes) + "m";
  const hours = minutes / 60;
  if (hours < 23.5) return Math.round(hours) + "h";
  const days = hours / 24;
  if (days < 29.5) return Math.round(days) + "d";
  if (days < 365) return Math.max(1, Math.round(days / 30)) + "mo";
  return (Math.round((days / 365) * 10) / 10).toFixed(1).replace(/\.0$/, "") + "y";
}

/** Due with no state, or when its time has come. */
export function isDue(state: Pick<CardState, "due"> | null | undefined, now: Date | number): boolean {
  return !state || Date.parse(state.due) <= ms(now);
}

export type CardBadge = { kind: "new" } | { kind: "due" } | { kind: "later"; label: string };

export function cardBadge(state: CardState | null | undefined, now: Date | number): CardBadge {
  if (!state || (state.state === "new" && state.reps === 0)) return { kind: "new" };
  if (isDue(state, now)) return { kind: "due" };
  return { kind: "later", label: formatInterval(Date.parse(state.due) - ms(now)) };
}

/** Cards due again within this come back in the same session. */
export const REQUEUE_WITHIN_MS = 1_200_000;
const REQUEUE_AFTER = 3;

/** The queue after answering its first card: that card leaves, and is put back a few cards on when it is due again soon. */
export function requeue<T>(queue: readonly T[], nextDue: Date | number | string, now: Date | number): T[] {
  const [current, ...rest] = queue;
  if (current === undefined) return [];
  const due = typeof nextDue === "string" ? Date.parse(nextDue) : ms(nextDue);
  if (due - ms(now) <= REQUEUE_WITHIN_MS) rest.splice(Math.min(rest.length, REQUEUE_AFTER), 0, current);
  return rest;
}
