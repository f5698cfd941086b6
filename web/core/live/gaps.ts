// Notices account events the live connection missed: numbers arrive in order with short
// reorderings allowed; numbers still missing after a grace period mean the page must reload.

import { realTimers, type TimerHandle, type Timers } from "./timers";

export const GAP_GRACE_MS = 1_500;
export const GAP_MAX_MISSING = 64;
/** Further below the last number than this, the service has restarted its numbering. */
const RESTART_DISTANCE = 10_000;

export class SeqGapDetector {
  private last: number | null = null;
  private readonly missing = new Set<number>();
  private timer: TimerHandle = null;

  constructor(
    private readonly onGap: () => void,
    private readonly timers: Timers = realTimers,
    private readonly graceMs = GAP_GRACE_MS,
    private readonly maxMissing = GAP_MAX_MISSING,
  ) {}

  feed(seq: unknown): void {
    if (typeof seq !== "number" || !Number.isSafeInteger(seq) || seq <= 0) return;
    const last = this.last;
    if (last === null) {
      this.last = seq;
      return;
    }
    if (seq <= last) {
      this.missing.delete(seq);
      if (this.missing.size === 0) this.stopTimer();
      if (last - seq > RESTART_DISTANCE) {
        this.reset();
        this.last = seq;
      }
      return;
    }
    this.last = seq;
    const between = seq - last - 1;
    if (between === 0) return;
    if (between + this.missing.size > this.maxMissing) {
      this.report();
      return;
    }
    for (let n = last + 1; n < seq; n++) this.missing.add(n);
    this.timer ??= this.timers.setTimeout(() => {
      this.timer = null;
      if (this.missing.size > 0) this.report();
    }, this.graceMs);
  }

  reset(): void {
    this.stopTimer();
    this.missing.clear();
    this.last = null;
  }

  private report(): void {
    this.stopTimer();
    this.missing.clear();
    this.onGap();
  }

  private stopTimer(): void {
    if (this.timer !== null) this.timers.clearTimeout(this.timer);
    this.timer = null;
  }
}
