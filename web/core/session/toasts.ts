// Transient messages: at most three show (a new one pushes out the oldest, one without an action
// first); one with the key of a shown one takes its place; each
// lives its time, fades for its last 200 ms, and waits while the pointer rests on it or the focus
// is in it (a keyboard user who reached its button has all the time needed).

export type ToastKind = "info" | "success" | "error";

export interface ToastAction {
  label: string;
  onClick: () => void;
}

export interface ToastOptions {
  ms?: number;
  key?: string;
  action?: ToastAction;
}

export interface Toast {
  id: number;
  text: string;
  kind: ToastKind;
  action?: ToastAction;
  key?: string;
  leaving: boolean;
}

export const TOAST_MAX = 3;
export const TOAST_MS = 4_000;
export const TOAST_ERROR_MS = 6_000;
export const TOAST_ACTION_MS = 7_000;
export const TOAST_FADE_MS = 200;
export const TOAST_LEAVE_MS = 2_000;

/** What holds a toast in place. */
export type ToastHold = "pointer" | "focus";

export interface Clock {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const realClock: Clock = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (h) => globalThis.clearTimeout(h as ReturnType<typeof globalThis.setTimeout>),
};

/** How long a toast lives. */
export function toastLifetime(kind: ToastKind, options: ToastOptions = {}): number {
  if (typeof options.ms === "number" && options.ms > 0) return options.ms;
  if (options.action) return TOAST_ACTION_MS;
  return kind === "error" ? TOAST_ERROR_MS : TOAST_MS;
}

interface Timers {
  fade: unknown;
  end: unknown;
}

export class ToastStore {
  private list: readonly Toast[] = [];
  private readonly listeners = new Set<() => void>();
  private readonly timers = new Map<number, Timers>();
  private readonly holds = new Map<number, Set<ToastHold>>();
  private nextId = 1;

  constructor(private readonly clock: Clock = realClock) {}

  get = (): readonly Toast[] => this.list;

  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  private set(list: readonly Toast[]): void {
    this.list = list;
    for (const fn of [...this.listeners]) fn();
  }

  show = (text: string, kind: ToastKind = "info", options: ToastOptions = {}): number => {
    const id = this.nextId++;
    const toast: Toast = { id, text, kind, leaving: false };
    if (options.action) toast.action = options.action;
    if (options.key) toast.key = options.key;
    const same = options.key ? this.list.findIndex((t) => t.key === options.key) : -1;
    let next: Toast[];
    if (same >= 0) {
      // Takes the place of the shown one, without moving.
      this.forget(this.list[same]!.id);
      next = [...this.list];
      next[same] = toast;
    } else {
      next = [...this.list, toast];
      // Past the limit the oldest goes, one without an action first: a "Try again" or "Undo" stays its time.
      while (next.length > TOAST_MAX) {
        const plain = next.findIndex((t) => !t.action && t.id !== id);
        const [gone] = next.splice(plain >= 0 ? plain : 0, 1);
        this.forget(gone!.id);
      }
    }
    this.set(next);
    this.arm(id, toastLifetime(kind, options));
    return id;
  };

  dismiss = (id: number): void => {
    if (!this.list.some((t) => t.id === id)) return;
    this.forget(id);
    this.set(this.list.filter((t) => t.id !== id));
  };

  /** The pointer rests on it, or the focus is in it: it stays. */
  hold = (id: number, by: ToastHold = "pointer"): void => {
    if (!this.list.some((t) => t.id === id)) return;
    const holds = this.holds.get(id) ?? new Set<ToastHold>();
    holds.add(by);
    this.holds.set(id, holds);
    this.stop(id);
    this.mark(id, false);
  };

  /** The pointer or the focus left: two more seconds once nothing holds it. */
  release = (id: number, by: ToastHold = "pointer"): void => {
    if (!this.list.some((t) => t.id === id)) return;
    const holds = this.holds.get(id);
    holds?.delete(by);
    if (holds?.size) return;
    this.holds.delete(id);
    this.arm(id, TOAST_LEAVE_MS);
  };

  dispose(): void {
    for (const id of [...this.timers.keys()]) this.forget(id);
    this.listeners.clear();
  }

  private arm(id: number, ms: number): void {
    this.stop(id);
    const fade = this.clock.setTimeout(() => this.mark(id, true), Math.max(0, ms - TOAST_FADE_MS));
    const end = this.clock.setTimeout(() => this.dismiss(id), ms);
    this.timers.set(id, { fade, end });
  }

  /** Its timers and holds, for a toast that leaves the list. */
  private forget(id: number): void {
    this.stop(id);
    this.holds.delete(id);
  }

  private stop(id: number): void {
    const t = this.timers.get(id);
    if (!t) return;
    this.clock.clearTimeout(t.fade);
    this.clock.clearTimeout(t.end);
    this.timers.delete(id);
  }

  private mark(id: number, leaving: boolean): void {
    if (!this.list.some((t) => t.id === id && t.leaving !== leaving)) return;
    this.set(this.list.map((t) => (t.id === id ? { ...t, leaving } : t)));
  }
}
