// One chat view's swarm state, kept fresh: live events fold in as they come, and the runs are
// re-read from the cloud instance when an event hints that something changed out of sight, or
// on a slow poll while a run is active and the live feed cannot be trusted to say everything.

import { isAsleep, type RunSnapshot, type SwarmRequestOptions } from "../../core/client/methods/swarm";
import { realTimers, type TimerHandle, type Timers } from "../../core/live";
import { isTerminal, type Notice, type SwarmState } from "../../core/schemas/swarm";
import { applySubagentEvent, applySwarmAsk, applySwarmAskDone, applySwarmRun, emptySwarmState, type AskDone } from "./events";

/** The instance polls its helpers every 3 s; a re-read half a second later sees the result. */
export const APPROVAL_REREAD_MS = 3_500;
export const NEW_RUN_READ_MS = 1_200;
export const POLL_MS = 5_000;
export const POLL_LIVE_MS = 60_000;
/** With the socket up, a poll this soon after an event would read what the feed just said. */
const QUIET_AFTER_EVENT_MS = 4_000;
const RELOAD_MS = 300;
const WAKE_REREAD_MS = 400;
const NOTICE_FRESH_MS = 30_000;
const NEW_RUN = /^run_[0-9a-f]+$/;

export interface SwarmStoreDeps {
  swarm: {
    snapshots(sessionId: string, options?: SwarmRequestOptions): Promise<RunSnapshot[]>;
    run(runId: string, options?: SwarmRequestOptions): Promise<RunSnapshot>;
  };
  timers?: Timers;
  /** False while the page is hidden: nobody looks, so nothing is polled. */
  visible?: () => boolean;
  onNotice?: (notice: Notice) => void;
  log?: (message: string, err?: unknown) => void;
}

export type EventSource = "stream" | "account";

export class SwarmStore {
  private state: SwarmState = emptySwarmState();
  private readonly listeners = new Set<() => void>();
  private readonly timers: Timers;
  private session: string | null = null;
  /** Bumped when the chat changes or the store goes: answers of an older epoch are dropped. */
  private epoch = 0;
  private fullRead = false;
  private passiveRead = false;
  private failureLogged = false;
  private readonly settled = new Set<string>();
  private readonly seen = new Set<string>();
  private readonly reading = new Map<string, Promise<void>>();
  private readonly again = new Set<string>();
  private readonly ensured = new Map<string, Promise<void>>();
  private readonly parked = new Set<string>();
  private readonly pending = new Set<TimerHandle>();
  private pollTimer: TimerHandle | null = null;
  private socketUp = false;
  private socketHalted = false;
  private liveProven = false;
  private instanceRunning = true;
  private lastEventAt = -Infinity;
  private disposed = false;

  constructor(private readonly deps: SwarmStoreDeps) {
    this.timers = deps.timers ?? realTimers;
  }

  getState = (): SwarmState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Opens a chat; a passive open reads once without waking a sleeping instance. */
  async open(session: string, full = true, passive = false): Promise<void> {
    if (this.disposed) return;
    if (session !== this.session) this.reset(session);
    if (passive ? this.passiveRead || this.fullRead : this.fullRead || !full) return;
    if (passive) this.passiveRead = true;
    else this.fullRead = true;
    const epoch = this.epoch;
    try {
      const snapshots = await this.deps.swarm.snapshots(session, passive ? { noWake: true } : {});
      if (epoch !== this.epoch) return;
      let next = this.state;
      for (const snap of snapshots) next = applySwarmRun(next, snap, this.timers.now());
      for (const run of Object.values(next.runs)) {
        this.seen.add(run.id);
        if (isTerminal(run.status)) this.settled.add(run.id);
      }
      this.set(next);
      this.schedulePoll();
    } catch (err) {
      if (epoch !== this.epoch || isAsleep(err)) return;
      if (!passive) this.fullRead = false;
      if (!this.failureLogged) this.log("[swarm] reading this chat's helpers failed", err);
      this.failureLogged = true;
    }
  }

  /** An event of the chat stream or the account's live feed. */
  apply(session: string, kind: string, payload: unknown, now = this.timers.now(), source: EventSource = "stream"): void {
    if (this.disposed) return;
    if (this.session === null && source === "stream") this.session = session;
    if (session !== this.session) return;
    if (source === "account") this.liveProven = true;
    this.lastEventAt = now;
    const before = this.state;
    this.set(applySubagentEvent(before, kind, payload, now));
    for (const id of Object.keys(this.state.runs)) {
      if (this.seen.has(id)) continue;
      this.seen.add(id);
      if (NEW_RUN.test(id)) this.later(NEW_RUN_READ_MS, () => void this.read(id));
    }
    if (kind === "approval.request") {
      const changed = Object.values(this.state.runs).find((r) => r !== before.runs[r.id] && r.approvals.length);
      if (changed) this.later(APPROVAL_REREAD_MS, () => void this.read(changed.id));
    }
    if (kind === "swarm.notice") this.announce(before, now);
    this.schedulePoll();
  }

  applyAsk(ask: unknown, now = this.timers.now()): void {
    this.set(applySwarmAsk(this.state, ask, now));
    this.schedulePoll();
  }

  applyAskDone(done: AskDone, now = this.timers.now()): void {
    this.set(applySwarmAskDone(this.state, done, now));
  }

  /** A message the user just sent, shown until the real one arrives. */
  local(runId: string, message: Record<string, unknown>): void {
    const id = -(this.timers.now() % 1e9) - Math.floor(this.timers.random() * 1000) - 1;
    this.set(applySubagentEvent(this.state, "swarm.message", { swarm_run_id: runId, message: { id, run_id: runId, created_at: this.timers.now(), ...message } }, this.timers.now()));
  }

  reload(runId: string): void {
    this.later(RELOAD_MS, () => void this.read(runId, true));
  }

  /** Reads the run once; callers share the one read. */
  ensure(runId: string): Promise<void> {
    let p = this.ensured.get(runId);
    if (!p) {
      p = this.read(runId, true);
      this.ensured.set(runId, p);
    }
    return p;
  }

  /**
   * "asks": something may have been answered elsewhere; re-read the runs that still ask. "wake":
   * the instance runs again; re-read the parked and active runs. "end": the chat's turn ended;
   * re-read at once every run not yet seen settled.
   */
  refresh(reason: "asks" | "wake" | "end" = "asks"): void {
    const runs = Object.values(this.state.runs).filter((r) =>
      reason === "wake"
        ? this.parked.has(r.id) || !isTerminal(r.status)
        : reason === "end"
          ? !this.settled.has(r.id)
          : (!this.settled.has(r.id) || !isTerminal(r.status)) && (r.approvals.length > 0 || r.messages.some((m) => m.kind === "question" && m.to_id === "user" && m.read_at === null)),
    );
    if (reason === "wake") this.parked.clear();
    if (reason === "end") runs.forEach((r) => void this.read(r.id));
    else if (runs.length) this.later(WAKE_REREAD_MS, () => runs.forEach((r) => void this.read(r.id)));
  }

  setSocket(up: boolean, halted = false): void {
    this.socketUp = up;
    this.socketHalted = halted;
    if (!up) this.liveProven = false;
    this.schedulePoll(true);
  }

  /** What the instance reports about itself; waking up releases the parked reads. */
  setInstance(state: string): void {
    const running = state === "running";
    const woke = running && (!this.instanceRunning || this.parked.size > 0);
    this.instanceRunning = running;
    if (woke) this.refresh("wake");
    this.schedulePoll();
  }

  dispose(): void {
    this.disposed = true;
    this.epoch++;
    this.clearTimers();
    this.listeners.clear();
  }

  // --- inside ---------------------------------------------------------------------------------

  private reset(session: string): void {
    this.epoch++;
    this.clearTimers();
    this.session = session;
    this.fullRead = this.passiveRead = this.failureLogged = false;
    for (const s of [this.settled, this.seen, this.again, this.parked]) s.clear();
    this.reading.clear();
    this.ensured.clear();
    this.set(emptySwarmState());
  }

  private set(next: SwarmState): void {
    if (next === this.state) return;
    this.state = next;
    for (const l of [...this.listeners]) l();
  }

  private log(message: string, err?: unknown): void {
    (this.deps.log ?? ((m: string, e?: unknown) => console.warn(m, e)))(message, err);
  }

  private announce(before: SwarmState, now: number): void {
    const all = (s: SwarmState) => [...s.notices, ...Object.values(s.runs).flatMap((r) => r.notices)];
    const old = new Set(all(before));
    const fresh = all(this.state).filter((n) => !old.has(n) && now - n.at < NOTICE_FRESH_MS);
    const newest = fresh.sort((a, b) => a.at - b.at)[fresh.length - 1];
    if (newest) this.deps.onNotice?.(newest);
  }

  private later(ms: number, fn: () => void): void {
    const handle = this.timers.setTimeout(() => {
      this.pending.delete(handle);
      if (!this.disposed) fn();
    }, ms);
    this.pending.add(handle);
  }

  private clearTimers(): void {
    for (const h of this.pending) this.timers.clearTimeout(h);
    this.pending.clear();
    if (this.pollTimer !== null) this.timers.clearTimeout(this.pollTimer);
    this.pollTimer = null;
  }

  private active(): string[] {
    return Object.values(this.state.runs)
      .filter((r) => !isTerminal(r.status))
      .map((r) => r.id);
  }

  /** Keeps one poll timer while a run is active and a timed poll makes sense. */
  private schedulePoll(restart = false): void {
    if (restart && this.pollTimer !== null) {
      this.timers.clearTimeout(this.pollTimer);
      this.pollTimer = null;
    }
    if (this.pollTimer !== null || this.disposed || this.socketHalted || !this.active().length) return;
    // Up but not yet proven: the feed is trusted until it fails, so no timed poll.
    if (this.socketUp && !this.liveProven) return;
    this.pollTimer = this.timers.setTimeout(() => {
      this.pollTimer = null;
      this.tick();
    }, this.socketUp ? POLL_LIVE_MS : POLL_MS);
  }

  private tick(): void {
    const visible = this.deps.visible?.() ?? true;
    const quiet = !this.socketUp || this.timers.now() - this.lastEventAt >= QUIET_AFTER_EVENT_MS;
    if (visible && this.instanceRunning && quiet) for (const id of this.active()) if (!this.reading.has(id) && !this.parked.has(id)) void this.read(id);
    this.schedulePoll();
  }

  /** One read per run at a time; asked again meanwhile, it reads once more after. */
  private read(runId: string, force = false): Promise<void> {
    const busy = this.reading.get(runId);
    if (busy) {
      this.again.add(runId);
      return busy;
    }
    const epoch = this.epoch;
    const p = (async () => {
      try {
        const snap = await this.deps.swarm.run(runId, force ? {} : { noWake: true });
        if (epoch !== this.epoch) return;
        const root = snap.run && typeof snap.run === "object" ? (snap.run as Record<string, unknown>).root_session_id : undefined;
        if (force && typeof root === "string" && root !== "" && root !== this.session) return;
        this.set(applySwarmRun(this.state, snap, this.timers.now()));
        this.parked.delete(runId);
        const run = this.state.runs[runId];
        if (run && isTerminal(run.status)) this.settled.add(runId);
      } catch (err) {
        if (epoch !== this.epoch) return;
        // Asleep: wait for the instance to wake rather than waking it; others retry on the poll.
        if (isAsleep(err)) this.parked.add(runId);
      } finally {
        if (epoch === this.epoch) {
          this.reading.delete(runId);
          if (this.again.delete(runId)) void this.read(runId, force);
          this.schedulePoll();
        }
      }
    })();
    this.reading.set(runId, p);
    return p;
  }
}
