import { describe, expect, it } from "vitest";
import fc from "fast-check";
import { createEmptyCard, fsrs, generatorParameters, type Card } from "ts-fsrs";
import { cardBadge, cardStateOr, DAY_MS, formatInterval, FSRS_DEFAULT_WEIGHTS, FSRS_DEFAULTS, fsrsModel, fuzzRange, intervalDays, isDue, newCardState, preview, RATINGS, requeue, retrievability, type CardState, type Rating } from "./fsrs";

const NOW = Date.parse("2026-03-02T09:00:00.000Z");
const MIN = 60_000;

const reviewCard = (stability: number, daysAgo: number, extra: Partial<CardState> = {}): CardState => ({
  ...newCardState(NOW),
  state: "review",
  stability,
  difficulty: 5,
  reps: 4,
  lastReview: new Date(NOW - daysAgo * DAY_MS).toISOString(),
  ...extra,
});

describe("preview", () => {
  it.each<[string, CardState, Rating, { state: string; ms?: number; days?: number; lapses?: number; step?: number }]>([
    ["a new card rated Again waits the first step", newCardState(NOW), 1, { state: "learning", ms: 1 * MIN, step: 0 }],
    ["a new card rated Hard waits the mean of the first two steps", newCardState(NOW), 2, { state: "learning", ms: 5.5 * MIN, step: 0 }],
    ["a new card rated Good goes to the next step", newCardState(NOW), 3, { state: "learning", ms: 10 * MIN, step: 1 }],
    ["a new card rated Easy graduates with its initial stability's interval", newCardState(NOW), 4, { state: "review", days: intervalDays(FSRS_DEFAULTS.weights[3]!) }],
    ["a learning card at its last step rated Good graduates", { ...newCardState(NOW), state: "learning", step: 1, stability: 2, difficulty: 5, reps: 1, lastReview: new Date(NOW - 10 * MIN).toISOString() }, 3, { state: "review" }],
    ["a learning card at a later step rated Hard stays on that step", { ...newCardState(NOW), state: "learning", step: 1, stability: 2, difficulty: 5, reps: 1, lastReview: new Date(NOW - 10 * MIN).toISOString() }, 2, { state: "learning", ms: 10 * MIN, step: 1 }],
    ["a review card rated Again relearns for 10 minutes with one more lapse", reviewCard(20, 20, { lapses: 2 }), 1, { state: "relearning", ms: 10 * MIN, lapses: 3, step: 0 }],
    ["a review card rated Good stays in review", reviewCard(20, 20, { lapses: 2 }), 3, { state: "review", lapses: 2 }],
    ["a relearning card rated Good with no next step goes back to review", { ...reviewCard(3, 0), state: "relearning", lastReview: new Date(NOW - 10 * MIN).toISOString() }, 3, { state: "review" }],
  ])("%s", (_name, state, rating, want) => {
    const out = preview(state, NOW, { fuzz: false })[rating];
    expect(out.state.state).toBe(want.state);
    if (want.ms !== undefined) expect(out.intervalMs).toBe(want.ms);
    if (want.days !== undefined) expect(out.intervalMs).toBe(want.days * DAY_MS);
    if (want.lapses !== undefined) expect(out.state.lapses).toBe(want.lapses);
    if (want.step !== undefined) expect(out.state.step).toBe(want.step);
    expect(out.state.reps).toBe(state.reps + 1);
    expect(out.state.lastReview).toBe(new Date(NOW).toISOString());
    expect(Date.parse(out.state.due)).toBe(NOW + out.intervalMs);
    expect(out.state.scheduledDays).toBe(out.state.state === "review" ? out.intervalMs / DAY_MS : 0);
  });

  it("fuzzes intervals from 2.5 days on, within the range, the same way for the same seed and reps", () => {
    // Stabilities whose Easy interval is about 2 days and about 10 days from a new card.
    const two = preview(newCardState(NOW), NOW, { weights: [0.4, 1.2, 2, 2, ...FSRS_DEFAULTS.weights.slice(4)], seed: "x" })[4];
    expect(two.intervalMs).toBe(2 * DAY_MS);
    const seen = new Set<number>();
    for (let i = 0; i < 40; i++) {
      const ten = preview(newCardState(NOW), NOW, { weights: [0.4, 1.2, 3, 10, ...FSRS_DEFAULTS.weights.slice(4)], seed: "card-" + i })[4];
      const days = ten.intervalMs / DAY_MS;
      expect(days).toBeGreaterThanOrEqual(8);
      expect(days).toBeLessThanOrEqual(12);
      seen.add(days);
    }
    expect(seen.size).toBeGreaterThan(1);
  });

  it("widens the fuzz range by the rule: 10 days gives 1.975 and [8, 12]", () => {
    expect(fuzzRange(10, 36_500)).toEqual({ lo: 8, hi: 12 });
    expect(fuzzRange(3, 36_500)).toEqual({ lo: 2, hi: 4 });
    expect(fuzzRange(100, 90)).toEqual({ lo: 90, hi: 90 });
  });
});

describe("formatInterval", () => {
  it.each([
    [30_000, "<1m"],
    [MIN, "1m"],
    [10 * MIN, "10m"],
    [59.6 * MIN, "1h"],
    [5 * 60 * MIN, "5h"],
    [23.6 * 60 * MIN, "1d"],
    [4 * DAY_MS, "4d"],
    [40 * DAY_MS, "1mo"],
    [300 * DAY_MS, "10mo"],
    [365 * DAY_MS, "1y"],
    [550 * DAY_MS, "1.5y"],
  ])("%d ms is %s", (value, label) => expect(formatInterval(value)).toBe(label));
});

describe("due and badges", () => {
  it("reads states leniently and tells new, due and later apart", () => {
    expect(isDue(null, NOW)).toBe(true);
    expect(isDue({ due: new Date(NOW).toISOString() }, NOW)).toBe(true);
    expect(isDue({ due: new Date(NOW + 1).toISOString() }, NOW)).toBe(false);
    expect(cardBadge(undefined, NOW)).toEqual({ kind: "new" });
    expect(cardBadge(cardStateOr({ state: "review", due: new Date(NOW - 1).toISOString(), reps: 2 }, NOW), NOW)).toEqual({ kind: "due" });
    expect(cardBadge(cardStateOr({ state: "review", due: new Date(NOW + 3 * DAY_MS).toISOString(), reps: 2 }, NOW), NOW)).toEqual({ kind: "later", label: "3d" });
    expect(cardStateOr({ state: "bogus", due: "nope", stability: "x" }, NOW)).toEqual(newCardState(NOW));
  });
});

describe("review queue", () => {
  it.each<[string, string[], number, string[]]>([
    ["a card due again within 20 minutes comes back after three cards", ["a", "b", "c", "d", "e"], 10 * MIN, ["b", "c", "d", "a", "e"]],
    ["after fewer cards when fewer are left", ["a", "b"], 1 * MIN, ["b", "a"]],
    ["at exactly 20 minutes too", ["a", "b"], 20 * MIN, ["b", "a"]],
    ["a card due later leaves", ["a", "b", "c"], 20 * MIN + 1, ["b", "c"]],
    ["the last card alone comes back when due soon", ["a"], MIN, ["a"]],
  ])("%s", (_name, queue, inMs, want) => expect(requeue(queue, NOW + inMs, NOW)).toEqual(want));
});

// A random review history: the card's id, then each answer with how late (or early) it came.
const historyArb = fc.record({
  id: fc.string({ minLength: 1, maxLength: 12 }),
  answers: fc.array(fc.record({ g: fc.constantFrom<Rating>(1, 2, 3, 4), lateMin: fc.integer({ min: -3 * 1440, max: 6 * 1440 }) }), { minLength: 1, maxLength: 14 }),
  maxInterval: fc.oneof(fc.constant(36_500), fc.integer({ min: 3, max: 120 })),
});

function replay({ id, answers, maxInterval }: { id: string; answers: { g: Rating; lateMin: number }[]; maxInterval: number }) {
  let state = newCardState(NOW);
  let at = NOW;
  const states: CardState[] = [];
  for (const { g, lateMin } of answers) {
    state = preview(state, at, { seed: id, maxInterval })[g].state;
    states.push(state);
    at = Math.max(Date.parse(state.due) + lateMin * MIN, Date.parse(state.lastReview!) + MIN);
  }
  return { states, at };
}

describe("over random histories", () => {
  const props = { numRuns: 200 };

  it("keeps difficulty in [1, 10] and stability at least 0.01", () => {
    fc.assert(
      fc.property(historyArb, (h) => {
        for (const s of replay(h).states) {
          expect(s.difficulty).toBeGreaterThanOrEqual(1);
          expect(s.difficulty).toBeLessThanOrEqual(10);
          expect(s.stability).toBeGreaterThanOrEqual(0.01);
        }
      }),
      props,
    );
  });

  it("gives review intervals of the rounded, clamped stability unfuzzed, in order below the cap, within the fuzz range fuzzed, and the same again for the same card", () => {
    fc.assert(
      fc.property(historyArb, (h) => {
        const { states, at } = replay(h);
        const state = states.at(-1)!;
        const cap = h.maxInterval;
        const plain = preview(state, at, { fuzz: false, seed: h.id, maxInterval: cap });
        const fuzzed = preview(state, at, { seed: h.id, maxInterval: cap });
        const days = (p: typeof plain, g: Rating) => p[g].intervalMs / DAY_MS;
        const rounded = (g: Rating) => Math.min(cap, Math.max(1, Math.round(plain[g].state.stability)));
        if (plain[3].state.state === "review") {
          // At retention 0.9 the interval is the stability itself; the order rule may only shorten Hard and lengthen Easy.
          expect(days(plain, 3)).toBe(rounded(3));
          if (plain[2].state.state === "review") expect(days(plain, 2)).toBeLessThanOrEqual(rounded(2));
          if (plain[4].state.state === "review") expect(days(plain, 4)).toBeGreaterThanOrEqual(rounded(4));
          const good = days(fuzzed, 3);
          if (days(plain, 3) >= 2.5) {
            const { lo, hi } = fuzzRange(days(plain, 3), cap);
            expect(good).toBeGreaterThanOrEqual(lo);
            expect(good).toBeLessThanOrEqual(hi);
          } else expect(good).toBe(days(plain, 3));
          for (const p of [plain, fuzzed]) {
            if (p[2].state.state === "review") expect(p[2].intervalMs).toBeLessThanOrEqual(p[3].intervalMs);
            if (days(p, 3) < cap) expect(p[4].intervalMs).toBeGreaterThan(p[3].intervalMs);
            for (const g of RATINGS) if (p[g].state.state === "review") expect(days(p, g)).toBeLessThanOrEqual(cap);
          }
        }
        // The fuzz hangs on the card id and its reps alone: the same again, whatever else is passed along.
        expect(preview(structuredClone(state), at, { seed: h.id, maxInterval: cap })).toEqual(fuzzed);
        for (const g of RATINGS) expect(fuzzed[g].state.reps).toBe(state.reps + 1);
      }),
      props,
    );
  });

  it("follows the model's formulas for recall and lapse", () => {
    const m = fsrsModel(FSRS_DEFAULTS.weights);
    const card = reviewCard(10, 12, { difficulty: 6 });
    const r = retrievability(card, NOW);
    expect(r).toBeCloseTo(Math.pow(1 + ((19 / 81) * 12) / 10, -0.5), 12);
    const out = preview(card, NOW, { fuzz: false });
    expect(out[3].state.stability).toBeCloseTo(m.recallStability(6, 10, r, 3), 10);
    expect(out[1].state.stability).toBeCloseTo(m.lapseStability(6, 10, r), 10);
    expect(out[2].state.difficulty).toBeCloseTo(m.nextDifficulty(6, 2), 10);
  });
});

// An outside check of the memory model: ts-fsrs, given our weights with no same-day stability
// exponent (w19 = 0) and our decay (w20 = 0.5), no fuzz and no steps. Reviews fall whole days
// apart at the same hour, so both sides count the same elapsed days; same-day reviews are left out
// because ts-fsrs keeps w19 at 0.01 at least and never lets Hard lower stability there.
describe("against ts-fsrs", () => {
  const ours = { fuzz: false, learningSteps: [], relearningSteps: [] } as const;
  const oracle = fsrs(
    generatorParameters({
      w: [...FSRS_DEFAULT_WEIGHTS, 0, 0.5],
      request_retention: 0.9,
      maximum_interval: 36_500,
      enable_fuzz: false,
      enable_short_term: true,
      learning_steps: [],
      relearning_steps: [],
    }),
  );
  const close = (a: number, b: number) => expect(Math.abs(a - b)).toBeLessThanOrEqual(1e-6 * Math.max(1, Math.abs(b)));

  it("agrees on stability, difficulty, retrievability and review intervals", () => {
    const answers = fc.array(fc.record({ g: fc.constantFrom<Rating>(1, 2, 3, 4), gap: fc.oneof(fc.constant(0), fc.integer({ min: 1, max: 400 })) }), { minLength: 1, maxLength: 14 });
    fc.assert(
      fc.property(answers, (list) => {
        let state = newCardState(NOW);
        let card: Card = createEmptyCard(new Date(NOW));
        let at = NOW;
        for (const { g, gap } of list) {
          if (state.lastReview) close(retrievability(state, at), oracle.get_retrievability(card, new Date(at), false));
          const mine = preview(state, at, ours);
          const theirs = oracle.repeat(card, new Date(at));
          const raw = RATINGS.map((g) => intervalDays(mine[g].state.stability));
          // ts-fsrs stops stability at 36500 days; ours does not, and past that the interval is capped anyway.
          if (RATINGS.some((r) => theirs[r].card.stability >= 36_500)) return;
          for (const r of RATINGS) {
            close(mine[r].state.stability, theirs[r].card.stability);
            close(mine[r].state.difficulty, theirs[r].card.difficulty);
          }
          // Where neither side's order rule moves an interval, both come from the stability alone,
          // by the same rule. (Compared through each side's own stability: the two agree to 1e-6,
          // which near a half day can round to neighbouring days.)
          if (raw[1]! < raw[2]! && raw[2]! < raw[3]!)
            for (const r of RATINGS) {
              expect([r, mine[r].intervalMs / DAY_MS]).toEqual([r, raw[r - 1]]);
              expect([r, intervalDays(theirs[r].card.stability)]).toEqual([r, theirs[r].card.scheduled_days]);
            }
          state = mine[g].state;
          card = theirs[g].card;
          // The next review: on the day it is due (gap 0), or some whole days after this one.
          at = gap === 0 ? Date.parse(state.due) : at + gap * DAY_MS;
        }
      }),
      { numRuns: 200 },
    );
  });
});
