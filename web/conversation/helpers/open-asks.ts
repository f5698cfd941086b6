// Open questions of helper agents, by chat: a registry, one store per platform client that keeps
// it in step with the service (live events, and a fresh read whenever the live picture may have
// missed something), and the hooks pages read it with.

import { useEffect, useRef, useSyncExternalStore } from "react";
import type { AmbrelClient, SwarmAsk } from "../../core/client";
import type { TimerHandle } from "../../core/live";
import { nonEmpty } from "../../core/guards";

export type OpenAsks = ReadonlyMap<string, readonly SwarmAsk[]>;

const SETTLED_KEEP = 500;

/** Open helper questions per chat; a question once settled is never added again. */
export class SwarmAskRegistry {
  private readonly byChat = new Map<string, Map<string, SwarmAsk>>();
  private readonly settled = new Set<string>();

  add(chat: string, request: string, ask: SwarmAsk): void {
    if (this.settled.has(request)) return;
    let asks = this.byChat.get(chat);
    if (!asks) this.byChat.set(chat, (asks = new Map()));
    asks.set(request, ask);
  }

  settle(chat: string, request: string): void {
    const asks = this.byChat.get(chat);
    asks?.delete(request);
    if (asks?.size === 0) this.byChat.delete(chat);
    // Re-inserting moves the id to the newest end; the oldest beyond the limit are forgotten.
    this.settled.delete(request);
    this.settled.add(request);
    while (this.settled.size > SETTLED_KEEP) this.settled.delete(this.settled.values().next().value as string);
  }

  /** Replaces every question with the given ones that are not settled. */
  seed(list: readonly SwarmAsk[]): void {
    this.byChat.clear();
    for (const ask of list) if (ask.session_id !== null) this.add(ask.session_id, ask.request_id, ask);
  }

  asksOf(chat: string): SwarmAsk[] {
    return [...(this.byChat.get(chat)?.values() ?? [])];
  }

  get size(): number {
    let n = 0;
    for (const asks of this.byChat.values()) n += asks.size;
    return n;
  }

  /** The questions by chat, as a new map. */
  snapshot(): Map<string, SwarmAsk[]> {
    return new Map([...this.byChat].map(([chat, asks]) => [chat, [...asks.values()]]));
  }
}

export interface OpenAsksStore {
  subscribe(listener: () => void): () => void;
  getSnapshot(): OpenAsks;
  /** Called with the questions of every successful read. */
  onSeed(listener: (asks: SwarmAsk[]) => void): () => void;
}

/** After leaving the page, the questions are read again this much later (unless it is restored first). */
export const PAGE_LEAVE_RESEED_MS = 1_500;

type Client = Pick<AmbrelClient, "events" | "timers" | "swarm">;

export interface OpenAsksOptions {
  /** Where "pagehide", "beforeunload" and "pageshow" arrive; the window by default. */
  pageEvents?: EventTarget | null;
}

const ACTIVE = new Set(["running", "waiting_for_approval"]);

export function createOpenAsksStore(client: Client, { pageEvents = defaultPageEvents() }: OpenAsksOptions = {}): OpenAsksStore {
  const registry = new SwarmAskRegistry();
  const listeners = new Set<() => void>();
  const seedListeners = new Set<(asks: SwarmAsk[]) => void>();
  let snapshot: OpenAsks = new Map();
  let stopLive: (() => void)[] = [];
  let soon: TimerHandle | null = null;
  let later: TimerHandle | null = null;
  let reading: AbortController | null = null;
  let again = false;
  // Questions that arrive while a read runs: the read may have been answered before they existed.
  let arrivedDuringRead: SwarmAsk[] = [];
  const lastRunState = new Map<string, string>();
  let lastInstance: string | null = null;

  const publish = () => {
    snapshot = registry.snapshot();
    for (const fn of [...listeners]) fn();
  };

  const clearTimer = (handle: TimerHandle | null) => {
    if (handle !== null) client.timers.clearTimeout(handle);
  };

  const reseed = () => {
    if (reading) {
      again = true;
      return;
    }
    if (soon !== null) return;
    soon = client.timers.setTimeout(read, 0);
  };

  async function read() {
    soon = null;
    const controller = new AbortController();
    reading = controller;
    arrivedDuringRead = [];
    try {
      const answer = await client.swarm.asks({ signal: controller.signal });
      if (controller.signal.aborted || answer.asleep) return;
      const asks = answer.asks.filter((a) => nonEmpty(a.request_id) && nonEmpty(a.session_id));
      registry.seed(asks);
      for (const ask of arrivedDuringRead) registry.add(ask.session_id as string, ask.request_id, ask);
      publish();
      for (const fn of [...seedListeners]) fn(asks);
    } catch {
      // A failed read changes nothing; the next event or reopening reads again.
    } finally {
      if (reading === controller) {
        reading = null;
        arrivedDuringRead = [];
        if (again && listeners.size > 0) {
          again = false;
          reseed();
        }
      }
    }
  }

  const abortRead = () => {
    reading?.abort();
    reading = null;
    again = false;
  };

  const onPageHide = () => {
    abortRead();
    clearTimer(soon);
    soon = null;
    clearTimer(later);
    later = client.timers.setTimeout(() => {
      later = null;
      reseed();
    }, PAGE_LEAVE_RESEED_MS);
  };
  const onBeforeUnload = () => {
    if (reading) onPageHide();
  };
  const onPageShow = (event: Event) => {
    if (!(event as PageTransitionEvent).persisted) return;
    clearTimer(later);
    later = null;
    reseed();
  };

  function start() {
    const bus = client.events;
    stopLive = [
      bus.on("swarm.ask", ({ sessionId, ask }) => {
        const full: SwarmAsk = { path: [], ...ask, session_id: sessionId };
        registry.add(sessionId, ask.request_id, full);
        if (reading) arrivedDuringRead.push(full);
        publish();
      }),
      bus.on("swarm.ask.done", ({ sessionId, requestId }) => {
        registry.settle(sessionId, requestId);
        arrivedDuringRead = arrivedDuringRead.filter((a) => a.request_id !== requestId);
        publish();
      }),
      bus.onSocket("open", () => reseed()),
      bus.onSocket("instance", ({ status }) => {
        const before = lastInstance;
        lastInstance = status;
        if (status === "running" && before !== "running") reseed();
      }),
      bus.on("session.activity", ({ sessionId, runState }) => {
        const before = lastRunState.get(sessionId);
        lastRunState.set(sessionId, runState);
        if (before === runState) return;
        if (runState === "waiting_for_approval" || (ACTIVE.has(runState) && !ACTIVE.has(before ?? ""))) reseed();
      }),
    ];
    lastInstance = bus.instanceStatus;
    if (pageEvents) {
      pageEvents.addEventListener("pagehide", onPageHide);
      pageEvents.addEventListener("beforeunload", onBeforeUnload);
      pageEvents.addEventListener("pageshow", onPageShow);
      stopLive.push(() => {
        pageEvents.removeEventListener("pagehide", onPageHide);
        pageEvents.removeEventListener("beforeunload", onBeforeUnload);
        pageEvents.removeEventListener("pageshow", onPageShow);
      });
    }
    reseed();
  }

  function stop() {
    for (const off of stopLive) off();
    stopLive = [];
    clearTimer(soon);
    clearTimer(later);
    soon = later = null;
    abortRead();
    lastRunState.clear();
  }

  return {
    subscribe(listener) {
      listeners.add(listener);
      if (listeners.size === 1) start();
      return () => {
        if (!listeners.delete(listener)) return;
        if (listeners.size === 0) stop();
      };
    },
    getSnapshot: () => snapshot,
    onSeed(listener) {
      seedListeners.add(listener);
      return () => {
        seedListeners.delete(listener);
      };
    },
  };
}

function defaultPageEvents(): EventTarget | null {
  return typeof window !== "undefined" && typeof window.addEventListener === "function" ? window : null;
}

const stores = new WeakMap<object, OpenAsksStore>();

/** The open-asks store of a platform client (one per client). */
export function openAsksStore(client: Client): OpenAsksStore {
  let store = stores.get(client);
  if (!store) stores.set(client, (store = createOpenAsksStore(client)));
  return store;
}

const NO_ASKS: OpenAsks = new Map();
const noSubscription = () => () => {};
const noAsks = () => NO_ASKS;

/** The open helper questions by chat; an empty map without a client. */
export function useOpenAsks(client: Client | null | undefined): OpenAsks {
  const store = client ? openAsksStore(client) : null;
  return useSyncExternalStore(store ? store.subscribe : noSubscription, store ? store.getSnapshot : noAsks, store ? store.getSnapshot : noAsks);
}

export interface SwarmLiveHandlers {
  event?(chat: string, type: string, event: Record<string, unknown>): void;
  ask?(chat: string, ask: SwarmAsk): void;
  askDone?(chat: string, done: { requestId: string; outcome: string; choice: string | null; via: string | null }): void;
  reopened?(): void;
}

/** Passes the live helper events to the handlers while mounted. */
export function useSwarmLive(client: Pick<AmbrelClient, "events"> | null | undefined, handlers: SwarmLiveHandlers): void {
  const current = useRef(handlers);
  useEffect(() => {
    current.current = handlers;
  });
  useEffect(() => {
    if (!client) return;
    const bus = client.events;
    const offs = [
      bus.on("swarm.event", ({ sessionId, event }) => current.current.event?.(sessionId, event.type, event)),
      bus.on("swarm.ask", ({ sessionId, ask }) => current.current.ask?.(sessionId, { path: [], ...ask, session_id: sessionId })),
      bus.on("swarm.ask.done", ({ sessionId, requestId, outcome, choice, via }) =>
        current.current.askDone?.(sessionId, { requestId, outcome, choice: choice ?? null, via: via ?? null }),
      ),
      bus.onSocket("open", () => current.current.reopened?.()),
    ];
    return () => offs.forEach((off) => off());
  }, [client]);
}
