// The user's personal agents as one small list store, shared by the task, automation, agent and
// card views. Local changes made while a list request runs make its answer stale: it is dropped
// and the list asked for once more.

import type { AgentsApi } from "../core/client/methods/time";
import { errorMessage } from "../core/client/errors";
import { isPlainObject } from "../core/guards";
import type { Timers } from "./store";

export interface Agent {
  id: string;
  name?: string;
  [key: string]: unknown;
}

export interface AgentsState {
  agents: readonly Agent[];
  loaded: boolean;
  /** The text of the last failed load. */
  error: string | null;
}

export const AGENTS_REFRESH_MS = 400;

const realTimers: Timers = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (h) => globalThis.clearTimeout(h as ReturnType<typeof setTimeout>),
};

export class AgentsStore {
  private state: AgentsState = { agents: [], loaded: false, error: null };
  private revision = 0;
  private running: Promise<void> | null = null;
  private timer: unknown = null;
  private readonly listeners = new Set<() => void>();

  constructor(
    private readonly api: Pick<AgentsApi, "list">,
    private readonly timers: Timers = realTimers,
  ) {}

  getState = (): AgentsState => this.state;

  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => void this.listeners.delete(fn);
  };

  private set(next: Partial<AgentsState>): void {
    this.state = { ...this.state, ...next };
    for (const fn of [...this.listeners]) fn();
  }

  byId = (id: string): Agent | undefined => this.state.agents.find((a) => a.id === id);

  /** Nothing when loaded and not forced; a running load is joined. */
  load(force = false): Promise<void> {
    if (this.running) return this.running;
    if (this.state.loaded && !force) return Promise.resolve();
    this.running = this.fetch().finally(() => {
      this.running = null;
    });
    return this.running;
  }

  private async fetch(): Promise<void> {
    for (;;) {
      const revision = this.revision;
      try {
        const agents = (await this.api.list()).filter((a): a is Agent => isPlainObject(a) && typeof a.id === "string");
        if (revision !== this.revision) continue;
        this.set({ agents, loaded: true, error: null });
      } catch (err) {
        if (revision !== this.revision) continue;
        this.set({ error: errorMessage(err) });
      }
      return;
    }
  }

  upsert(agent: Agent): void {
    this.revision++;
    const at = this.state.agents.findIndex((a) => a.id === agent.id);
    this.set({ agents: at < 0 ? [...this.state.agents, agent] : this.state.agents.map((a, i) => (i === at ? agent : a)) });
  }

  remove(id: string): void {
    this.revision++;
    this.set({ agents: this.state.agents.filter((a) => a.id !== id) });
  }

  /** A reload after `ms`; asking again restarts the wait. */
  refreshSoon(ms = AGENTS_REFRESH_MS): void {
    if (this.timer !== null) this.timers.clearTimeout(this.timer);
    this.timer = this.timers.setTimeout(() => {
      this.timer = null;
      void this.load(true);
    }, ms);
  }

  /** A live event of the account's socket. */
  live(kind: string, body: unknown): void {
    const b = isPlainObject(body) ? body : {};
    if (kind === "agent.changed") {
      if (b.deleted && typeof b.id === "string") this.remove(b.id);
      else this.refreshSoon(200);
    } else if (kind === "automation.run") {
      if (typeof b.agentId === "string" && b.agentId) this.refreshSoon();
    } else if (kind === "todo.changed") {
      if (this.state.agents.length) this.refreshSoon(900);
    }
  }

  dispose(): void {
    if (this.timer !== null) this.timers.clearTimeout(this.timer);
    this.timer = null;
    this.listeners.clear();
  }
}
