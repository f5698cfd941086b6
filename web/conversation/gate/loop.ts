// The wake and poll loop: while the instance is not running, a beat every 1.5 s (and one
// whenever the page shows) wakes it or reads it again, never with two requests at once.

import { every, type Timers } from "../../core/live/timers";
import type { InstanceRecord } from "../../core/session/instance";
import { decideTick, LOOP_MS } from "./logic";

export interface WakeLoopClient {
  wake(): Promise<unknown>;
  instance(): Promise<unknown>;
}

export interface WakeLoopOptions {
  client: WakeLoopClient;
  timers: Timers;
  /** Whether the page shows. */
  visible: () => boolean;
  /** A wake or poll answered (the caller keeps its record when equal). */
  onAnswer: (answer: unknown) => void;
  /** A wake failed (the error), or a wake answered (null). */
  onWakeError: (error: unknown) => void;
}

export class WakeLoop {
  private lastWake = Number.NEGATIVE_INFINITY;
  private lastPoll = Number.NEGATIVE_INFINITY;
  private busy = false;
  private stopBeat: (() => void) | null = null;
  private instance: InstanceRecord | null = null;
  private live = false;

  constructor(private readonly o: WakeLoopOptions) {}

  /** The current record and whether the live connection is open. */
  see(instance: InstanceRecord | null, live: boolean): void {
    this.instance = instance;
    this.live = live;
  }

  /** Starts the beat; answers the stop. */
  start(): () => void {
    this.stopBeat?.();
    const stop = every(this.o.timers, LOOP_MS, () => void this.tick());
    this.stopBeat = stop;
    void this.tick();
    return () => {
      stop();
      if (this.stopBeat === stop) this.stopBeat = null;
    };
  }

  /** One beat: wakes, polls or does nothing, as the record and the clocks say. */
  async tick(): Promise<void> {
    if (this.busy) return;
    const instance = this.instance;
    if (!instance || instance.status === "running") return;
    const now = this.o.timers.now();
    const step = decideTick({
      status: instance.status,
      queued: Boolean(instance.queue),
      visible: this.o.visible(),
      live: this.live,
      now,
      lastWake: this.lastWake,
      lastPoll: this.lastPoll,
    });
    if (step === "wake") await this.wake();
    else if (step === "poll") await this.poll();
  }

  /** Wakes at once ("Try now", "Try again"). */
  async wake(): Promise<void> {
    const now = this.o.timers.now();
    // A wake counts as a poll too.
    this.lastWake = now;
    this.lastPoll = now;
    this.busy = true;
    try {
      const answer = await this.o.client.wake();
      this.o.onWakeError(null);
      this.o.onAnswer(answer);
    } catch (err) {
      this.o.onWakeError(err);
    } finally {
      this.busy = false;
    }
  }

  private async poll(): Promise<void> {
    this.lastPoll = this.o.timers.now();
    this.busy = true;
    try {
      this.o.onAnswer(await this.o.client.instance());
    } catch {
      // The next beat reads again.
    } finally {
      this.busy = false;
    }
  }
}
