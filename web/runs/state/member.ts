// One helper's own chat as the member layer shows it: read with a cursor, kept in a small cache
// so reopening a helper shows its chat at once, and re-read while the helper works.

import { answered } from "../../core/client/methods/shared";
import { isAsleep, type SwarmRequestOptions } from "../../core/client/methods/swarm";
import { realTimers, type TimerHandle, type Timers } from "../../core/live";
import type { TranscriptPage, TranscriptRow } from "../../core/schemas/swarm-transcript";

export const TRANSCRIPT_POLL_MS = 2_500;
/** Streamed text this recent already shows what a re-read would. */
const LIVE_TEXT_FRESH_MS = 5_000;
/** A paused reader still looks again this long after the instance is known to run. */
const ASLEEP_RETRY_MS = 60_000;
const CACHE_SIZE = 10;

export const TRANSCRIPT_GONE = "This helper’s chat isn’t available any more.";
export const TRANSCRIPT_FAILED = "Couldn’t load this helper’s chat.";

export interface TranscriptView {
  rows: TranscriptRow[];
  cursor: string | null;
  error: string | null;
  loading: boolean;
}

const emptyView = (): TranscriptView => ({ rows: [], cursor: null, error: null, loading: true });

type Read = (runId: string, memberId: string, options: SwarmRequestOptions & { after?: string | null }) => Promise<TranscriptPage>;

/** The last read of each member per client, the least recently used dropped past 10. */
const caches = new WeakMap<object, Map<string, TranscriptView>>();
function cacheOf(owner: object): Map<string, TranscriptView> {
  let c = caches.get(owner);
  if (!c) caches.set(owner, (c = new Map()));
  return c;
}

/** Appends the rows not already held, by id. */
export function appendRows(rows: TranscriptRow[], incoming: TranscriptRow[]): TranscriptRow[] {
  const held = new Set(rows.map((r) => r.id));
  const fresh = incoming.filter((r) => !held.has(r.id));
  return fresh.length ? [...rows, ...fresh] : rows;
}

export interface MemberActivity {
  /** Running and not waiting on the user. */
  working: boolean;
  /** When streamed text last came in, epoch ms. */
  liveTextAt: number | null;
}

/** Reads one member's transcript while its layer is open. */
export class MemberTranscript {
  private view: TranscriptView;
  private readonly listeners = new Set<() => void>();
  private readonly timers: Timers;
  private timer: TimerHandle | null = null;
  private busy = false;
  private paused = false;
  private closed = false;
  private activity: MemberActivity = { working: false, liveTextAt: null };

  constructor(
    private readonly owner: object,
    private readonly read: Read,
    readonly runId: string,
    readonly memberId: string,
    timers: Timers = realTimers,
  ) {
    this.timers = timers;
    const cached = cacheOf(owner).get(this.key);
    this.view = cached ? { ...cached, loading: false } : emptyView();
  }

  private get key(): string {
    return `${this.runId}:${this.memberId}`;
  }

  getView = (): TranscriptView => this.view;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** What the swarm state says of the member; a finish re-reads once, work keeps the poll going. */
  setActivity(activity: MemberActivity): void {
    const finished = this.activity.working && !activity.working;
    this.activity = activity;
    if (finished) void this.load();
    this.schedule();
  }

  /** The instance woke or the socket reopened: reading may go on. */
  resume(): void {
    if (!this.paused) return;
    this.paused = false;
    void this.load();
  }

  async load(): Promise<void> {
    if (this.closed || this.busy) return;
    this.busy = true;
    try {
      const page = await this.read(this.runId, this.memberId, { noWake: true, after: this.view.cursor });
      if (this.closed) return;
      this.set({ rows: appendRows(this.view.rows, page.messages), cursor: page.cursor ?? this.view.cursor, error: null, loading: false });
    } catch (err) {
      if (this.closed) return;
      if (isAsleep(err)) {
        this.paused = true;
        this.set({ ...this.view, loading: false });
        this.later(ASLEEP_RETRY_MS, () => this.resume());
      } else if (answered(err, 404)) this.set({ ...this.view, error: TRANSCRIPT_GONE, loading: false });
      else this.set({ ...this.view, error: this.view.rows.length ? null : TRANSCRIPT_FAILED, loading: false });
    } finally {
      this.busy = false;
      this.schedule();
    }
  }

  /** Starts reading (again, after a close: a view mounted twice reuses its reader). */
  start(): void {
    this.closed = false;
    void this.load();
  }

  close(): void {
    this.closed = true;
    if (this.timer !== null) this.timers.clearTimeout(this.timer);
    this.timer = null;
  }

  private set(view: TranscriptView): void {
    this.view = view;
    const cache = cacheOf(this.owner);
    cache.delete(this.key);
    cache.set(this.key, view);
    while (cache.size > CACHE_SIZE) cache.delete(cache.keys().next().value as string);
    for (const l of [...this.listeners]) l();
  }

  private later(ms: number, fn: () => void): void {
    if (this.timer !== null) this.timers.clearTimeout(this.timer);
    this.timer = this.timers.setTimeout(() => {
      this.timer = null;
      fn();
    }, ms);
  }

  private schedule(): void {
    if (this.closed || this.paused || !this.activity.working) return;
    this.later(TRANSCRIPT_POLL_MS, () => {
      const at = this.activity.liveTextAt;
      if (at !== null && this.timers.now() - at < LIVE_TEXT_FRESH_MS) this.schedule();
      else void this.load();
    });
  }
}

export interface SteerResult {
  ok: boolean;
  delivered: boolean;
  finished: boolean;
  /** What the chat says about it. */
  note: string;
}

/** Sends a steer to a member; a 409 means it finished before the message got there. */
export async function steerHelper(steer: () => Promise<unknown>, stopped: boolean): Promise<SteerResult> {
  try {
    const answer = await steer();
    const delivered = typeof answer === "object" && answer !== null && (answer as { delivered?: unknown }).delivered === true;
    return { ok: true, delivered, finished: false, note: delivered ? "Delivered" : "It will see this on its next step" };
  } catch (err) {
    if (answered(err, 409)) return { ok: false, delivered: false, finished: true, note: stopped ? "This helper was stopped." : "This helper already finished." };
    throw err;
  }
}
