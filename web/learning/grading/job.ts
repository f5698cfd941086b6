// Follows the agent's grading job: live "edu" events and a poll 2.5 s after the last answer
// both report it. Events in between reload the submissions at most once per 700 ms (the last
// one is never lost: a reload follows at the end of the window); the job's end, whichever side
// reports it first, stops polling and reloads once.

import { realTimers, type TimerHandle, type Timers } from "../../core/live/timers";
import { jobActive, jobFromEvent, type GradingJob } from "./logic";

export const POLL_MS = 2_500;
export const RELOAD_MS = 700;

export interface JobFollowerHooks {
  /** Reads the job afresh. */
  poll: (jobId: string) => Promise<GradingJob>;
  /** The job as now known. */
  onJob: (job: GradingJob) => void;
  /** Loads the submissions again. */
  reload: () => void;
  /** Once, when the job is done or failed. */
  onEnd: (job: GradingJob) => void;
}

export class JobFollower {
  private job: GradingJob | null = null;
  private pollTimer: TimerHandle | null = null;
  private reloadTimer: TimerHandle | null = null;
  private lastReload = -Infinity;
  private ended = false;
  private stopped = false;

  constructor(
    private readonly assignmentId: string,
    private readonly hooks: JobFollowerHooks,
    private readonly timers: Timers = realTimers,
  ) {}

  get current(): GradingJob | null {
    return this.job;
  }

  /**
   * A job the service just started. Its live events can come before the answer that started it;
   * then they are newer than the answer, which changes nothing (false).
   */
  start(job: GradingJob): boolean {
    if (this.job?.id === job.id) return false;
    this.clearTimers();
    this.ended = false;
    this.job = job;
    this.hooks.onJob(job);
    if (jobActive(job)) this.schedulePoll();
    else this.finish(job);
    return true;
  }

  /** An "edu" event from the live connection. */
  event(body: unknown): void {
    if (this.stopped) return;
    const job = jobFromEvent(this.job, body, this.assignmentId);
    if (!job) return;
    if (this.ended && job.id === this.job?.id) return;
    const fresh = job.id !== this.job?.id;
    this.job = job;
    if (fresh) this.ended = false;
    this.hooks.onJob(job);
    if (!jobActive(job)) return this.finish(job);
    if (fresh && this.pollTimer === null) this.schedulePoll();
    this.throttledReload();
  }

  /** The overlay went: nothing more is read or reloaded. */
  stop(): void {
    this.stopped = true;
    this.clearTimers();
  }

  private schedulePoll(): void {
    this.pollTimer = this.timers.setTimeout(() => void this.pollOnce(), POLL_MS);
  }

  private async pollOnce(): Promise<void> {
    const job = this.job;
    if (!job || this.stopped || this.ended) return;
    let answer: GradingJob | null = null;
    try {
      answer = await this.hooks.poll(job.id);
    } catch {
      // A failed poll is tried again on the next tick; events keep coming meanwhile.
    }
    this.pollTimer = null;
    if (this.stopped || this.ended || this.job?.id !== job.id) return;
    if (answer) {
      this.job = { ...this.job, ...answer };
      this.hooks.onJob(this.job);
      if (!jobActive(this.job)) return this.finish(this.job);
    }
    this.schedulePoll();
  }

  private throttledReload(): void {
    if (this.reloadTimer !== null) return;
    const wait = this.lastReload + RELOAD_MS - this.timers.now();
    if (wait <= 0) return this.reloadNow();
    this.reloadTimer = this.timers.setTimeout(() => {
      this.reloadTimer = null;
      this.reloadNow();
    }, wait);
  }

  private reloadNow(): void {
    this.lastReload = this.timers.now();
    this.hooks.reload();
  }

  private finish(job: GradingJob): void {
    if (this.ended) return;
    this.ended = true;
    this.clearTimers();
    this.reloadNow();
    this.hooks.onEnd(job);
  }

  private clearTimers(): void {
    if (this.pollTimer !== null) this.timers.clearTimeout(this.pollTimer);
    if (this.reloadTimer !== null) this.timers.clearTimeout(this.reloadTimer);
    this.pollTimer = null;
    this.reloadTimer = null;
  }
}
