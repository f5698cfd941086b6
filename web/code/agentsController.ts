// The state behind the coding agents' cards: the list, tests, sign-ins with their polling, the
// on/off switches and the key form. A small store the cards read with useSyncExternalStore.

import { useEffect, useState, useSyncExternalStore } from "react";
import { safeUrl } from "../kit/safe-url";
import { agentName } from "./agents";
import type { AgentCheck, AgentRecord, AgentsClient, AgentUsage } from "./agentsModel";

export const SIGN_IN_POLL_MS = 3_000;
export const SIGN_IN_LIMIT_MS = 180_000;

export const TEXT = {
  listFailed: "Couldn’t look for your coding agents. Make sure your computer is on and connected, then try again.",
  noAnswer: "The test message didn’t get an answer. Check the sign-in, then press Test again.",
  startFailed: (agent: string) => `Couldn’t start the ${agent} sign-in. Open ${agent} once in a terminal, sign in there, then come back and press Test.`,
  notFinished: (agent: string) => `${agent} didn’t finish signing in. Press Connect to try again.`,
  badKey: "That key didn’t work. Check it and paste it again.",
};

export interface SignIn {
  phase: "starting" | "waiting";
  method: "browser" | "terminal" | null;
  /** Only an address that is safe to open or copy. */
  url: string | null;
  command: string | null;
}

export type KeyPhase = "saving" | "verifying";

export interface AgentsState {
  list: AgentRecord[] | null;
  listError: string | null;
  checking: Record<string, boolean>;
  signIn: Record<string, SignIn>;
  errors: Record<string, string>;
  keyPhase: Record<string, KeyPhase>;
  usage: AgentUsage[] | null;
}

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  now(): number;
}

const realTimers: Timers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  now: () => Date.now(),
};

const messageOf = (err: unknown) => (err instanceof Error && err.message ? err.message : "");
const without = <T>(map: Record<string, T>, key: string) => {
  const next = { ...map };
  delete next[key];
  return next;
};

export class AgentsController {
  private state: AgentsState = { list: null, listError: null, checking: {}, signIn: {}, errors: {}, keyPhase: {}, usage: null };
  private listeners = new Set<() => void>();
  private polls = new Map<string, unknown>();
  private disposed = false;

  constructor(
    readonly api: AgentsClient,
    private readonly timers: Timers = realTimers,
  ) {}

  subscribe = (fn: () => void) => {
    this.listeners.add(fn);
    return () => void this.listeners.delete(fn);
  };
  get = () => this.state;
  private set(patch: Partial<AgentsState>) {
    if (this.disposed) return;
    this.state = { ...this.state, ...patch };
    for (const fn of this.listeners) fn();
  }
  private error(agent: string, text: string | null) {
    this.set({ errors: text ? { ...this.state.errors, [agent]: text } : without(this.state.errors, agent) });
  }

  /** Reads the list again; failures show the list's own text. */
  async reload(): Promise<AgentRecord[] | null> {
    try {
      const list = await this.api.list();
      this.set({ list, listError: null });
      return list;
    } catch {
      this.set({ listError: TEXT.listFailed });
      return null;
    }
  }

  async refreshUsage(project?: string | null) {
    try {
      this.set({ usage: await this.api.usage(project) });
    } catch {
      this.set({ usage: [] });
    }
  }

  usageOf(agent: string): AgentUsage | null {
    return this.state.usage?.find((u) => u.agent === agent) ?? null;
  }

  async test(agent: string) {
    this.set({ checking: { ...this.state.checking, [agent]: true } });
    let check: AgentCheck;
    try {
      const a = await this.api.check(agent);
      check = { state: a.ok ? "ok" : "failed", at: new Date(this.timers.now()).toISOString(), ms: a.ms, message: a.message ?? (a.ok ? null : TEXT.noAnswer) };
    } catch (err) {
      check = { state: "failed", at: new Date(this.timers.now()).toISOString(), ms: null, message: messageOf(err) || TEXT.noAnswer };
    }
    this.set({
      checking: without(this.state.checking, agent),
      list: this.state.list?.map((a) => (a.id === agent ? { ...a, check } : a)) ?? null,
    });
  }

  async connect(agent: string) {
    const name = agentName(agent);
    this.stopPolling(agent);
    this.error(agent, null);
    this.set({ signIn: { ...this.state.signIn, [agent]: { phase: "starting", method: null, url: null, command: null } } });
    let reason = "";
    try {
      const a = await this.api.connect(agent);
      if (a.started) {
        this.set({ signIn: { ...this.state.signIn, [agent]: { phase: "waiting", method: a.method, url: safeUrl(a.url), command: a.command } } });
        this.poll(agent);
        return;
      }
      reason = a.error ?? "";
    } catch (err) {
      reason = messageOf(err);
    }
    this.set({ signIn: without(this.state.signIn, agent) });
    this.error(agent, `${TEXT.startFailed(name)}${reason ? ` ${reason}` : ""}`);
  }

  async openTerminal(agent: string) {
    if (!this.api.openTerminal) return;
    this.error(agent, null);
    try {
      await this.api.openTerminal(agent);
      this.set({ signIn: { ...this.state.signIn, [agent]: { phase: "waiting", method: "terminal", url: null, command: null } } });
      this.poll(agent);
    } catch (err) {
      this.error(agent, messageOf(err) || TEXT.startFailed(agentName(agent)));
    }
  }

  /** Reads the list every 3 s until the agent is signed in (then tests it) or 180 s have passed. */
  private poll(agent: string) {
    const until = this.timers.now() + SIGN_IN_LIMIT_MS;
    const tick = async () => {
      this.polls.delete(agent);
      const list = await this.reload();
      if (this.disposed || !this.state.signIn[agent]) return;
      if (list?.find((a) => a.id === agent)?.loggedIn) {
        this.set({ signIn: without(this.state.signIn, agent) });
        void this.test(agent);
        return;
      }
      if (this.timers.now() + SIGN_IN_POLL_MS > until) {
        this.set({ signIn: without(this.state.signIn, agent) });
        this.error(agent, TEXT.notFinished(agentName(agent)));
        return;
      }
      this.polls.set(agent, this.timers.setTimeout(() => void tick(), SIGN_IN_POLL_MS));
    };
    this.polls.set(agent, this.timers.setTimeout(() => void tick(), SIGN_IN_POLL_MS));
  }

  stopPolling(agent: string) {
    const handle = this.polls.get(agent);
    if (handle !== undefined) this.timers.clearTimeout(handle);
    this.polls.delete(agent);
  }

  /** Flips the switch at once; a refusal puts it back and says why. */
  async toggle(agent: string) {
    const before = this.state.list?.find((a) => a.id === agent);
    if (!before) return;
    const flip = (enabled: boolean) => this.set({ list: this.state.list?.map((a) => (a.id === agent ? { ...a, enabled } : a)) ?? null });
    flip(!before.enabled);
    this.error(agent, null);
    try {
      await this.api.setEnabled(agent, !before.enabled);
    } catch (err) {
      flip(before.enabled);
      this.error(agent, messageOf(err) || TEXT.listFailed);
    }
  }

  async clearKey(agent: string) {
    try {
      await this.api.clearKey(agent);
    } catch (err) {
      this.error(agent, messageOf(err));
    }
    await this.reload();
  }

  /** Stores the key, then tests it; a key that fails its test is removed again. Whether it worked. */
  async saveKey(agent: string, key: string): Promise<boolean> {
    this.error(agent, null);
    this.set({ keyPhase: { ...this.state.keyPhase, [agent]: "saving" } });
    try {
      await this.api.setKey(agent, key);
      this.set({ keyPhase: { ...this.state.keyPhase, [agent]: "verifying" } });
      const a = await this.api.check(agent);
      if (!a.ok) {
        await this.api.clearKey(agent).catch(() => {});
        this.error(agent, a.message || TEXT.badKey);
        return false;
      }
      return true;
    } catch (err) {
      await this.api.clearKey(agent).catch(() => {});
      this.error(agent, messageOf(err) || TEXT.badKey);
      return false;
    } finally {
      this.set({ keyPhase: without(this.state.keyPhase, agent) });
      await this.reload();
    }
  }

  /** Takes up work again after a dispose (a component mounted a second time). */
  resume() {
    this.disposed = false;
  }

  dispose() {
    for (const agent of [...this.polls.keys()]) this.stopPolling(agent);
    this.disposed = true;
  }
}

/** A controller for as long as the component lives, with its state. */
export function useAgentsController(api: AgentsClient): { controller: AgentsController; state: AgentsState } {
  const [controller] = useState(() => new AgentsController(api));
  useEffect(() => {
    controller.resume();
    void controller.reload();
    void controller.refreshUsage();
    return () => controller.dispose();
  }, [controller]);
  const state = useSyncExternalStore(controller.subscribe, controller.get);
  return { controller, state };
}
