// Deletes that wait for their undo: each runs after its time unless undone; leaving the page runs
// every waiting one at once, kept alive so it still reaches the service.

import type { Clock } from "../../core/session/toasts";

export const UNDO_MS = 5_000;

export type RunDelete = (chatId: string, keepalive: boolean) => Promise<unknown>;

export class PendingDeletes {
  private readonly waiting = new Map<string, unknown>();
  private done: ((chatId: string) => void) | null = null;
  private failed: ((chatId: string, err: unknown) => void) | null = null;
  constructor(
    private readonly run: RunDelete,
    private readonly clock: Clock = { setTimeout: (fn, ms) => setTimeout(fn, ms), clearTimeout: (h) => clearTimeout(h as number) },
  ) {}

  /** Who hears how the deletes that ran ended. */
  listen(done: (chatId: string) => void, failed: (chatId: string, err: unknown) => void): void {
    this.done = done;
    this.failed = failed;
  }

  add(chatId: string): void {
    this.cancel(chatId);
    this.waiting.set(
      chatId,
      this.clock.setTimeout(() => {
        this.waiting.delete(chatId);
        this.start(chatId, false);
      }, UNDO_MS),
    );
  }

  /** Undoes one chat's delete; false when it already ran. */
  cancel(chatId: string): boolean {
    const timer = this.waiting.get(chatId);
    if (timer === undefined) return false;
    this.clock.clearTimeout(timer);
    this.waiting.delete(chatId);
    return true;
  }

  /** The latest waiting delete, undone; null when none waits. */
  undoLatest(): string | null {
    const latest = [...this.waiting.keys()].pop();
    if (latest === undefined) return null;
    this.cancel(latest);
    return latest;
  }

  has(chatId: string): boolean {
    return this.waiting.has(chatId);
  }

  /** Runs every waiting delete now (the page is going away). */
  flush(): void {
    for (const [chatId, timer] of [...this.waiting]) {
      this.clock.clearTimeout(timer);
      this.waiting.delete(chatId);
      this.start(chatId, true);
    }
  }

  private start(chatId: string, keepalive: boolean): void {
    this.run(chatId, keepalive).then(
      () => this.done?.(chatId),
      (err: unknown) => this.failed?.(chatId, err),
    );
  }
}
