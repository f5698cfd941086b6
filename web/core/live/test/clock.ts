// A manual clock for the live channels: time moves only when a test says so, while real
// network traffic goes on underneath.

import type { TimerHandle, Timers } from "../timers";

interface Pending {
  at: number;
  fn: () => void;
}

const settle = async (rounds = 3) => {
  for (let i = 0; i < rounds; i++) await new Promise((resolve) => setImmediate(resolve));
};

export class ManualClock implements Timers {
  /** What `random()` answers: 0.5 makes every jitter factor exactly 1. */
  randomValue = 0.5;
  private t: number;
  private nextId = 1;
  private readonly pending = new Map<number, Pending>();

  constructor(start = Date.now()) {
    this.t = start;
  }

  now(): number {
    return this.t;
  }

  setTimeout(fn: () => void, ms: number): TimerHandle {
    const id = this.nextId++;
    this.pending.set(id, { at: this.t + Math.max(0, ms), fn });
    return id;
  }

  clearTimeout(handle: TimerHandle): void {
    this.pending.delete(handle as number);
  }

  random(): number {
    return this.randomValue;
  }

  /** Moves time on by `ms`, running the timers that fall due in order, letting promises settle after each. */
  async advance(ms: number): Promise<void> {
    const end = this.t + ms;
    for (;;) {
      let due: [number, Pending] | null = null;
      for (const entry of this.pending) {
        if (entry[1].at <= end && (!due || entry[1].at < due[1].at)) due = entry;
      }
      if (!due) break;
      this.pending.delete(due[0]);
      this.t = due[1].at;
      due[1].fn();
      await settle();
    }
    this.t = end;
    await settle();
  }

  /** The time left on each pending timer, shortest first. */
  delays(): number[] {
    return [...this.pending.values()].map((p) => p.at - this.t).sort((a, b) => a - b);
  }
}
