// Reading a chat's history ahead while the pointer rests on it in the list, so opening it then
// needs no wait. A read is good for a short while only: the chat may move on meanwhile.

import type { TimerHandle, Timers } from "../../core/live/timers";

export const PREFETCH_REST_MS = 120;
export const PREFETCH_VALID_MS = 4_000;
export const PREFETCH_MAX = 8;

export class HistoryPrefetch<H> {
  /** Reads by chat, oldest first. */
  private readonly reads = new Map<string, { at: number; answer: Promise<H> }>();
  private resting: { chatId: string; timer: TimerHandle } | null = null;

  constructor(
    private readonly timers: Pick<Timers, "now" | "setTimeout" | "clearTimeout">,
    private readonly read: (chatId: string) => Promise<H>,
  ) {}

  /** The pointer came onto a chat's row; the read starts once it rests there. */
  rest(chatId: string): void {
    this.leave();
    const timer = this.timers.setTimeout(() => {
      this.resting = null;
      this.start(chatId);
    }, PREFETCH_REST_MS);
    this.resting = { chatId, timer };
  }

  /** The pointer left the row before it rested. */
  leave(): void {
    if (this.resting) this.timers.clearTimeout(this.resting.timer);
    this.resting = null;
  }

  /** A read still good for the chat, taken (it serves one opening); null when there is none. */
  take(chatId: string): Promise<H> | null {
    const hit = this.reads.get(chatId);
    this.reads.delete(chatId);
    return hit && this.fresh(hit.at) ? hit.answer : null;
  }

  private fresh(at: number): boolean {
    return this.timers.now() - at <= PREFETCH_VALID_MS;
  }

  private start(chatId: string): void {
    const known = this.reads.get(chatId);
    if (known && this.fresh(known.at)) return;
    this.reads.delete(chatId);
    const answer = this.read(chatId);
    const entry = { at: this.timers.now(), answer };
    this.reads.set(chatId, entry);
    // A failed read is no read: opening the chat asks again.
    answer.catch(() => {
      if (this.reads.get(chatId) === entry) this.reads.delete(chatId);
    });
    while (this.reads.size > PREFETCH_MAX) this.reads.delete(this.reads.keys().next().value as string);
  }
}
