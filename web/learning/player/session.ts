// One attempt at a quiz, apart from the drawing: practice checks each answer as it is given; a
// test only saves answers when the user leaves a question, keeps flags, and runs against a
// deadline whose end hands the test in with what was answered, the open question's included.

import { summarizeAttempt, type CheckResult } from "../../content/math";
import { realTimers, type TimerHandle, type Timers } from "../../core/live/timers";
import { errorMessage } from "../../core/client/errors";
import type { Attempt, AttemptSummary, Json } from "../edu-api";
import { isAnswered } from "../question/logic";
import type { Question } from "../types";
import { clockTime } from "../kit/time";

export interface PlayerApi {
  startAttempt(quizId: string): Promise<Attempt>;
  answer(attemptId: string, body: { questionId: string; response: unknown }): Promise<CheckResult>;
  finishAttempt(attemptId: string): Promise<AttemptSummary>;
  attempt?(attemptId: string): Promise<Json>;
}

export interface PlayerQuiz {
  id: string;
  questions: Question[];
  timeLimitSec?: number | null;
}

export type Phase = "intro" | "starting" | "running" | "review" | "finishing" | "results" | "handedIn";

export interface Results {
  score: number;
  max: number;
  byTopic: Record<string, { score: number; max: number }>;
  /** Ids of the questions not answered correctly. */
  missed: string[];
}

export interface PlayerState {
  phase: Phase;
  index: number;
  values: Record<string, unknown>;
  /** A test's answers as last saved. */
  saved: Record<string, string>;
  /** A practice round's checks, or a finished test's answers as the service scored them. */
  checked: Record<string, CheckResult>;
  flags: Record<string, true>;
  deadline: number | null;
  /** Milliseconds left until the deadline; null without one. */
  left: number | null;
  busy: boolean;
  error: string | null;
  results: Results | null;
  /** The time ran out and the test went in by itself. */
  timedOut: boolean;
}

export const TICK_MS = 500;
/** The last stretch of a timed test, shown marked. */
export const URGENT_MS = 60_000;

/** The time left as the timer shows it: whole seconds rounded up, [h:]m:ss. */
export function timerText(ms: number): string {
  return clockTime(Math.ceil(Math.max(0, ms) / 1000));
}

/** When the attempt must be in: its start plus its limit (else the quiz's); null when untimed. */
export function deadlineOf(attempt: Pick<Attempt, "startedAt" | "timeLimitSec">, quizLimitSec: number | null | undefined, now: number): number | null {
  const limit = attempt.timeLimitSec ?? quizLimitSec ?? null;
  if (typeof limit !== "number" || !Number.isFinite(limit) || limit <= 0) return null;
  const started = Date.parse(attempt.startedAt);
  return (Number.isNaN(started) ? now : started) + limit * 1000;
}

const same = (v: unknown) => JSON.stringify(v ?? null);

/** What a finished attempt's answers say, read from the service's attempt record. */
function checkedFromAttempt(record: Json | null): Record<string, CheckResult> {
  const answers = record && typeof record.answers === "object" && record.answers !== null ? (record.answers as Record<string, Json>) : {};
  const out: Record<string, CheckResult> = {};
  for (const [id, a] of Object.entries(answers)) {
    if (!a || typeof a !== "object") continue;
    out[id] = { correct: a.correct === true, score: Number(a.score) || 0, max: Number(a.max) || 0, expected: typeof a.expected === "string" ? a.expected : "" };
  }
  return out;
}

export interface SessionOptions {
  test: boolean;
  /** A round kept on this device: checked by the service, summed up here, never finished there. */
  local?: boolean;
  timers?: Timers;
}

export class AttemptSession {
  private state: PlayerState;
  private readonly listeners = new Set<() => void>();
  private readonly timers: Timers;
  private attemptId: string | null = null;
  private tickHandle: TimerHandle | null = null;
  /** Saves of a test's answers run one after another; finishing waits for them. */
  private saving: Promise<boolean> = Promise.resolve(true);
  /** The start in flight, so that a second call (a remounted view) starts no second attempt. */
  private starting: Promise<void> | null = null;

  constructor(
    private readonly api: PlayerApi,
    readonly quiz: PlayerQuiz,
    readonly options: SessionOptions,
  ) {
    this.timers = options.timers ?? realTimers;
    this.state = { phase: options.test ? "intro" : "starting", index: 0, values: {}, saved: {}, checked: {}, flags: {}, deadline: null, left: null, busy: false, error: null, results: null, timedOut: false };
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getState = (): PlayerState => this.state;

  private set(patch: Partial<PlayerState>): void {
    this.state = { ...this.state, ...patch };
    this.listeners.forEach((l) => l());
  }

  get questions(): Question[] {
    return this.quiz.questions;
  }

  get current(): Question | undefined {
    return this.quiz.questions[this.state.index];
  }

  /** Stops the timer while no view shows the attempt. */
  dispose(): void {
    this.stopTimer();
  }

  /** Runs the timer again for a view shown (again). */
  resume(): void {
    if (this.tickHandle === null && this.state.deadline !== null && (this.state.phase === "running" || this.state.phase === "review")) this.tick();
  }

  /** Starts the attempt; answers, flags and results start empty. */
  start(): Promise<void> {
    if (this.state.phase !== "intro" && this.state.phase !== "starting") return Promise.resolve();
    this.starting ??= this.begin().finally(() => {
      this.starting = null;
    });
    return this.starting;
  }

  private async begin(): Promise<void> {
    this.set({ phase: "starting", busy: true, error: null });
    try {
      const attempt = await this.api.startAttempt(this.quiz.id);
      this.attemptId = attempt.id;
      const deadline = this.options.test ? deadlineOf(attempt, this.quiz.timeLimitSec, this.timers.now()) : null;
      this.set({ phase: "running", busy: false, index: 0, values: {}, saved: {}, checked: {}, flags: {}, results: null, deadline, left: deadline === null ? null : deadline - this.timers.now() });
      if (deadline !== null) this.tick();
    } catch (err) {
      this.set({ busy: false, error: errorMessage(err), phase: this.options.test ? "intro" : "starting" });
    }
  }

  private tick = (): void => {
    this.tickHandle = null;
    const { deadline, phase } = this.state;
    if (deadline === null || (phase !== "running" && phase !== "review")) return;
    const left = deadline - this.timers.now();
    this.set({ left: Math.max(0, left) });
    if (left <= 0) {
      this.set({ timedOut: true });
      void this.submit();
      return;
    }
    this.tickHandle = this.timers.setTimeout(this.tick, Math.min(TICK_MS, left));
  };

  private stopTimer(): void {
    if (this.tickHandle !== null) this.timers.clearTimeout(this.tickHandle);
    this.tickHandle = null;
  }

  setValue(value: unknown): void {
    const q = this.current;
    if (!q || this.state.checked[q.id]) return;
    this.set({ values: { ...this.state.values, [q.id]: value } });
  }

  // ---- practice ----

  /** Checks the current question's answer with the service. */
  async check(value: unknown = this.current ? this.state.values[this.current.id] : undefined): Promise<void> {
    const q = this.current;
    if (!q || this.state.busy || this.state.checked[q.id] || !isAnswered(q, value) || !this.attemptId) return;
    this.set({ busy: true, error: null, values: { ...this.state.values, [q.id]: value } });
    try {
      const result = await this.api.answer(this.attemptId, { questionId: q.id, response: value });
      this.set({ busy: false, checked: { ...this.state.checked, [q.id]: result } });
    } catch (err) {
      this.set({ busy: false, error: errorMessage(err) });
    }
  }

  /** Practice: on to the next question once this one is checked; after the last, the results. */
  async next(): Promise<void> {
    const q = this.current;
    if (!q || this.state.busy || !this.state.checked[q.id]) return;
    if (this.state.index < this.questions.length - 1) this.set({ index: this.state.index + 1, error: null });
    else await this.finish();
  }

  // ---- test ----

  /** Saves the open question's answer when it is ready and not what was saved last. */
  private saveCurrent(): Promise<boolean> {
    const q = this.current;
    if (!this.options.test || !q || !this.attemptId) return this.saving;
    const value = this.state.values[q.id];
    const attemptId = this.attemptId;
    this.saving = this.saving.then(async () => {
      if (!isAnswered(q, value) || this.state.saved[q.id] === same(value)) return true;
      try {
        await this.api.answer(attemptId, { questionId: q.id, response: value });
        this.set({ saved: { ...this.state.saved, [q.id]: same(value) } });
        return true;
      } catch (err) {
        this.set({ error: errorMessage(err) });
        return false;
      }
    });
    return this.saving;
  }

  go(index: number): void {
    if (index < 0 || index >= this.questions.length || this.state.phase === "finishing") return;
    void this.saveCurrent();
    this.set({ index, phase: "running", error: null });
  }

  toggleFlag(id = this.current?.id): void {
    if (!id) return;
    const flags = { ...this.state.flags };
    if (flags[id]) delete flags[id];
    else flags[id] = true;
    this.set({ flags });
  }

  openReview(): void {
    void this.saveCurrent();
    this.set({ phase: "review", error: null });
  }

  /** Hands the test in, once every answer given is saved. */
  async submit(): Promise<void> {
    if (this.state.phase === "finishing" || this.state.phase === "results" || this.state.phase === "handedIn") return;
    const saved = await this.saveCurrent();
    if (!saved) return;
    await this.finish();
  }

  // ---- the end ----

  private async finish(): Promise<void> {
    if (!this.attemptId) return;
    const before = this.state.phase;
    this.set({ phase: "finishing", busy: true, error: null });
    if (this.options.local) {
      const summary = summarizeAttempt(this.questions, this.state.checked);
      this.stopTimer();
      this.set({ phase: "results", busy: false, results: summary });
      return;
    }
    try {
      const summary = await this.api.finishAttempt(this.attemptId);
      this.stopTimer();
      if (summary.submitted) return this.set({ phase: "handedIn", busy: false });
      let checked = this.state.checked;
      if (this.options.test && this.api.attempt) {
        // The test's answers as the service scored them, for the review and the missed round.
        checked = await this.api.attempt(this.attemptId).then(checkedFromAttempt, () => checked);
      }
      const missed = this.questions.filter((q) => !checked[q.id]?.correct).map((q) => q.id);
      this.set({ phase: "results", busy: false, checked, results: { score: summary.score ?? 0, max: summary.max ?? 0, byTopic: summary.byTopic ?? {}, missed } });
    } catch (err) {
      this.set({ phase: before, busy: false, error: errorMessage(err) });
      // The time is up but the hand-in failed: the timer stays at 0 and a press tries again.
    }
  }
}
