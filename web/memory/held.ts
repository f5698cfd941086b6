// Deleted facts wait for their Undo: each is held for 8 s; while the reader points at or is in a
// toast when the time runs out, it waits 400 ms more, else its toast closes and the delete goes
// out 250 ms later. Leaving or hiding the page sends every held delete at once, kept alive so it
// still reaches the service.

import { realTimers } from "../core/live/timers";
import type { Clock } from "../core/session/toasts";

export const HOLD_MS = 8_000;
export const REARM_MS = 400;
export const SEND_AFTER_CLOSE_MS = 250;

export interface HeldFact {
  path: string;
  text: string;
}

export interface HeldHooks {
  /** Sends one delete; `keepalive` when the page is going away. */
  send(fact: HeldFact, keepalive: boolean): Promise<unknown>;
  /** Whether any toast is pointed at or holds the focus just now. */
  toastsBusy(): boolean;
  /** The delete's time ran out: its toast should close. */
  expired(key: string): void;
  /** A sent delete ended, well or not. */
  settled(key: string, error: unknown): void;
}

const NO_HOOKS: HeldHooks = {
  send: () => Promise.reject(new Error("not connected")),
  toastsBusy: () => false,
  expired: () => {},
  settled: () => {},
};

export class HeldDeletes {
  private readonly held = new Map<string, { fact: HeldFact; timer: unknown }>();
  // Deletes on their way (false) or arrived (true): their facts stay hidden until a tree loaded
  // after their arrival shows.
  private readonly gone = new Map<string, boolean>();
  private readonly listeners = new Set<() => void>();
  private keys: ReadonlySet<string> = new Set();

  constructor(
    private hooks: HeldHooks = NO_HOOKS,
    private readonly clock: Clock = realTimers,
  ) {}

  /** Who sends the deletes and hears of them (a page connects its newest values). */
  connect(hooks: HeldHooks): void {
    this.hooks = hooks;
  }

  /** The keys held now (for hiding their facts); a new set after each change. */
  get = (): ReadonlySet<string> => this.keys;

  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  hold(key: string, fact: HeldFact): void {
    this.drop(key);
    this.held.set(key, { fact, timer: this.clock.setTimeout(() => this.expire(key), HOLD_MS) });
    this.changed();
  }

  /** Undo: the fact stays. False when its delete already went out. */
  undo(key: string): boolean {
    if (!this.held.has(key)) return false;
    this.drop(key);
    this.changed();
    return true;
  }

  /** Sends every held delete now, kept alive (the page is hidden or left). */
  flush(): void {
    for (const [key, { fact, timer }] of [...this.held]) {
      this.clock.clearTimeout(timer);
      this.held.delete(key);
      this.start(key, fact, true);
    }
  }

  private expire(key: string): void {
    const entry = this.held.get(key);
    if (!entry) return;
    if (this.hooks.toastsBusy()) {
      entry.timer = this.clock.setTimeout(() => this.expire(key), REARM_MS);
      return;
    }
    this.hooks.expired(key);
    // Still held (and so still sent by a flush) until it goes out.
    entry.timer = this.clock.setTimeout(() => {
      if (this.held.get(key) !== entry) return;
      this.held.delete(key);
      this.start(key, entry.fact, false);
    }, SEND_AFTER_CLOSE_MS);
  }

  private start(key: string, fact: HeldFact, keepalive: boolean): void {
    this.gone.set(key, false);
    this.changed();
    this.hooks.send(fact, keepalive).then(
      () => {
        if (this.gone.has(key)) this.gone.set(key, true);
        this.hooks.settled(key, null);
      },
      (err: unknown) => {
        // Failed: the fact comes back.
        this.gone.delete(key);
        this.changed();
        this.hooks.settled(key, err ?? new Error("failed"));
      },
    );
  }

  /** The deletes that reached the service: a load started after now shows the tree without them. */
  sent(): string[] {
    return [...this.gone].filter(([, done]) => done).map(([key]) => key);
  }

  /** A load started after these deletes arrived: their facts need no hiding any more. */
  forget(keys: readonly string[]): void {
    let any = false;
    for (const key of keys) any = this.gone.delete(key) || any;
    if (any) this.changed();
  }

  private drop(key: string): void {
    const entry = this.held.get(key);
    if (!entry) return;
    this.clock.clearTimeout(entry.timer);
    this.held.delete(key);
  }

  private changed(): void {
    this.keys = new Set([...this.held.keys(), ...this.gone.keys()]);
    for (const fn of [...this.listeners]) fn();
  }
}
