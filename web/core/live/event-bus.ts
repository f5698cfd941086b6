// Account events of the live connection, handed to the pages that listen for their kind after
// their body was checked; and the connection's own signals (open, closed, the instance status).

import { isAccountEventKind, parseEventBody, type AccountEventBody, type AccountEventKind } from "../schemas";

export const INSTANCE_STATUSES = ["provisioning", "running", "waking", "draining", "asleep", "error"] as const;
export type InstanceStatus = (typeof INSTANCE_STATUSES)[number];

export interface SocketSignals {
  open: { reconnect: boolean; downMs: number };
  closed: { final: boolean };
  instance: { status: InstanceStatus };
}
export type SocketSignal = keyof SocketSignals;

type Listener = (body: never) => void;

function callEach<T>(listeners: Set<(value: T) => void> | undefined, value: T): void {
  if (!listeners) return;
  for (const fn of [...listeners]) {
    try {
      fn(value);
    } catch {
      // One page's failing listener must not keep the event from the others.
    }
  }
}

export class EventBus {
  private readonly listeners = new Map<string, Set<Listener>>();
  private readonly signals = new Map<SocketSignal, Set<(value: never) => void>>();
  private openSockets = 0;
  private status: InstanceStatus | null = null;

  on<K extends AccountEventKind>(kind: K, fn: (body: AccountEventBody<K>) => void): () => void {
    let set = this.listeners.get(kind);
    if (!set) this.listeners.set(kind, (set = new Set()));
    const listener = fn as Listener;
    set.add(listener);
    return () => {
      set.delete(listener);
    };
  }

  onSocket<S extends SocketSignal>(signal: S, fn: (value: SocketSignals[S]) => void): () => void {
    let set = this.signals.get(signal);
    if (!set) this.signals.set(signal, (set = new Set()));
    const listener = fn as (value: never) => void;
    set.add(listener);
    return () => {
      set.delete(listener);
    };
  }

  listenerCount(kind: string): number {
    return this.listeners.get(kind)?.size ?? 0;
  }

  /** At least one socket of this page is open. */
  get connected(): boolean {
    return this.openSockets > 0;
  }

  /** The instance status last reported, or null. */
  get instanceStatus(): InstanceStatus | null {
    return this.status;
  }

  /** Hands an account event to its listeners; a body that does not fit its kind is dropped. */
  dispatch(kind: string, body: unknown): void {
    if (!isAccountEventKind(kind) || this.listenerCount(kind) === 0) return;
    const parsed = parseEventBody(kind, body);
    if (parsed === null) return;
    callEach(this.listeners.get(kind) as Set<(value: unknown) => void>, parsed);
  }

  /** Tells socket listeners to reload what they show, as after a reconnect. */
  resync(): void {
    this.emit("open", { reconnect: true, downMs: 0 });
  }

  // ---- from the live connection -----------------------------------------------------------

  opened(value: SocketSignals["open"]): void {
    this.openSockets++;
    this.emit("open", value);
  }

  /** `counted`: the socket had been announced open. */
  closed(value: SocketSignals["closed"], counted: boolean): void {
    if (counted) this.openSockets = Math.max(0, this.openSockets - 1);
    if (value.final && this.openSockets === 0) this.status = null;
    this.emit("closed", value);
  }

  setInstance(status: InstanceStatus): void {
    this.status = status;
    this.emit("instance", { status });
  }

  private emit<S extends SocketSignal>(signal: S, value: SocketSignals[S]): void {
    callEach(this.signals.get(signal) as Set<(v: SocketSignals[S]) => void> | undefined, value);
  }
}
