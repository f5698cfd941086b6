// The user's cloud instance: asleep, waiting in line, being created, waking, running or failed.
// A wake starts it (created the first time) and it runs after a while; tests switch its states
// through the control endpoint. While it does not run, the instance's own routes ("/u/…") turn
// requests away as the real service does.

import { audit } from "../audit/index";
import { HttpError, type Ctx } from "../http";
import { hubFor } from "../live/hub";
import type { State } from "../state";
import { route, type Route } from "./types";

export const INSTANCE_STATUSES = ["running", "asleep", "draining", "waking", "provisioning", "error"] as const;
export type InstanceStatus = (typeof INSTANCE_STATUSES)[number];

export interface Queue {
  position: number;
  etaSec?: number | null;
}

const isStatus = (v: unknown): v is InstanceStatus => typeof v === "string" && (INSTANCE_STATUSES as readonly string[]).includes(v);

export class InstanceStore {
  queue: Queue | null = null;
  wokeAt: number | null;
  lastActiveAt: number | null;
  /** How long a wake takes, and a first start (creation); 0 leaves it to the control endpoint. */
  wakeMs = 2_000;
  createMs = 6_000;
  /** Wakes asked for, by the wake route or by a request to an asleep instance. */
  wakes = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly state: State) {
    this.wokeAt = this.lastActiveAt = state.now();
  }

  get status(): string {
    return hubFor(this.state).sockets.instanceStatus;
  }

  /** Sets the status and tells every socket; running clears the queue and marks the wake. */
  set(status: InstanceStatus): void {
    if (status === "running") {
      const now = this.state.now();
      this.wokeAt ??= now;
      this.lastActiveAt = now;
      this.queue = null;
    }
    this.announce(status);
  }

  private announce(status = this.status): void {
    // The whole record, so a page that merges it keeps no stale queue or wake time.
    hubFor(this.state).sockets.setInstance(status, { ...this.record(), queue: this.queue });
  }

  record(): Record<string, unknown> {
    const iso = (ms: number | null) => (ms === null ? null : new Date(ms).toISOString());
    return { status: this.status, ...(this.queue ? { queue: this.queue } : {}), wokeAt: iso(this.wokeAt), lastActiveAt: iso(this.lastActiveAt) };
  }

  /** Starts a sleeping, drained or failed instance; one in line stays in line. */
  wake(): void {
    this.wakes++;
    if (this.queue) return;
    const status = this.status;
    if (status !== "asleep" && status !== "draining" && status !== "error") return;
    const creating = this.wokeAt === null;
    this.set(creating ? "provisioning" : "waking");
    this.after(creating ? this.createMs : this.wakeMs);
  }

  sleep(): void {
    this.cancel();
    this.set("asleep");
  }

  /** The control endpoint's switch. */
  control(body: Record<string, unknown> | null): Record<string, unknown> {
    const b = body ?? {};
    if (b.reset === true) {
      this.cancel();
      this.queue = null;
      this.wakes = 0;
      this.wakeMs = 2_000;
      this.createMs = 6_000;
      this.wokeAt = this.lastActiveAt = this.state.now();
      this.set("running");
    }
    if (typeof b.wakeMs === "number") this.wakeMs = Math.max(0, b.wakeMs);
    if (typeof b.createMs === "number") this.createMs = Math.max(0, b.createMs);
    if (b.firstWake === true) this.wokeAt = this.lastActiveAt = null;
    else if (b.firstWake === false) this.wokeAt = this.lastActiveAt = this.state.now();
    if (b.queue === null) this.queue = null;
    else if (b.queue !== undefined) {
      const q = b.queue as Record<string, unknown>;
      if (typeof q?.position !== "number") throw new HttpError(400, "invalid", "queue needs a position");
      this.queue = { position: q.position, etaSec: typeof q.etaSec === "number" ? q.etaSec : null };
    }
    if (b.status !== undefined) {
      if (!isStatus(b.status)) throw new HttpError(400, "invalid", `status is one of ${INSTANCE_STATUSES.join(", ")}`);
      this.cancel();
      this.set(b.status);
    } else if (b.queue !== undefined || b.firstWake !== undefined) this.announce();
    return { ...this.record(), wakes: this.wakes };
  }

  /**
   * Turns a request to the instance away unless it runs: in line 429 "instance_unavailable"
   * with Retry-After, starting 503 "instance_unavailable", asleep 409 "instance_asleep" ("asleep" for
   * the helpers' no-wake reads; the request wakes it unless it carries the no-wake header), failed 503 "instance_error".
   */
  refuse(ctx: Ctx): void {
    const status = this.status;
    if (status === "running") return;
    if (this.queue) throw new HttpError(429, "instance_unavailable", "Ambrel is busy right now; your Ambrel is in line.", undefined, { "retry-after": "5" });
    if (status === "asleep") {
      const noWake = ctx.header("x-ambrel-no-wake") === "1";
      if (!noWake) this.wake();
      // The helpers' reads that must not wake it park on this word until it runs again.
      if (noWake && ctx.path.startsWith("/u/ambrel-cloud/swarm/")) throw new HttpError(409, "asleep", "Your Ambrel is asleep.");
      throw new HttpError(409, "instance_asleep", "Your Ambrel is asleep.");
    }
    if (status === "error") throw new HttpError(503, "instance_error", "Your Ambrel stopped while starting up.");
    throw new HttpError(503, "instance_unavailable", "Your Ambrel is starting up.", undefined, { "retry-after": "2" });
  }

  close(): void {
    this.cancel();
  }

  private after(ms: number): void {
    this.cancel();
    if (ms <= 0) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      this.set("running");
    }, ms);
    this.timer.unref();
  }

  private cancel(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }
}

const stores = new WeakMap<State, InstanceStore>();

export function instanceFor(state: State): InstanceStore {
  let store = stores.get(state);
  if (!store) stores.set(state, (store = new InstanceStore(state)));
  return store;
}

export const instanceRoutes: Route[] = [
  route("api", "GET", "/v1/instance", true, (_ctx, { state }) => ({ json: instanceFor(state).record() })),

  route("api", "POST", "/v1/instance/wake", true, (_ctx, { state }, who) => {
    const store = instanceFor(state);
    store.wake();
    audit(state, who!, "instance.wake");
    return { json: store.record() };
  }),

  route("api", "POST", "/v1/instance/sleep", true, (_ctx, { state }, who) => {
    const store = instanceFor(state);
    store.sleep();
    audit(state, who!, "instance.sleep");
    return { json: store.record() };
  }),
];
