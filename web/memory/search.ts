// Search as the reader types: the request goes 300 ms after the typing stops, with the trimmed
// text; an empty text clears the results at once; only the newest answer counts.

import { realTimers } from "../core/live/timers";
import type { Clock } from "../core/session/toasts";

export const SEARCH_DELAY_MS = 300;

export type SearchOutcome<T> = { query: string; results: T | null; error: unknown };

export class LatestSearch<T> {
  private timer: unknown = null;
  private asked = 0;
  private query = "";

  constructor(
    private run: (query: string) => Promise<T> = () => new Promise<T>(() => {}),
    private show: (outcome: SearchOutcome<T>) => void = () => {},
    private readonly clock: Clock = realTimers,
  ) {}

  /** Who answers and who shows (a page connects its newest values). */
  connect(run: (query: string) => Promise<T>, show: (outcome: SearchOutcome<T>) => void): void {
    this.run = run;
    this.show = show;
  }

  /** The text in the box changed. */
  type(text: string): void {
    this.stop();
    this.query = text.trim();
    if (this.query === "") {
      this.asked++;
      this.show({ query: "", results: null, error: null });
      return;
    }
    this.timer = this.clock.setTimeout(() => this.ask(), SEARCH_DELAY_MS);
  }

  /** Asks again at once for the same text (after a change to what is searched). */
  refresh(): void {
    if (this.query === "") return;
    this.stop();
    this.ask();
  }

  dispose(): void {
    this.stop();
    this.asked++;
  }

  private ask(): void {
    this.timer = null;
    const mine = ++this.asked;
    const query = this.query;
    this.run(query).then(
      (results) => {
        if (mine === this.asked) this.show({ query, results, error: null });
      },
      (error: unknown) => {
        if (mine === this.asked) this.show({ query, results: null, error });
      },
    );
  }

  private stop(): void {
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
  }
}
