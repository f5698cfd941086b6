// Open questions of helper agents on the cloud instance: the list pages read again after they may
// have missed live events, and the live "swarm.ask" / "swarm.ask.done" events that announce a new
// question and its answer. A sleeping instance answers "asleep" (the read never wakes it).

import type { Ctx, Reply } from "../http";
import type { State } from "../state";
import { genericFor } from "../generic/store";
import { hubFor } from "../live/index";
import { swarmFor } from "./swarm";
import { route, type Env, type Route } from "./types";

type Doc = Record<string, unknown>;

export interface SeededAsk extends Doc {
  request_id: string;
  session_id: string;
  kind?: "approval" | "question";
  swarm_run_id?: string;
  member_id?: string;
}

export interface AskSettle {
  requestId: string;
  outcome?: "allowed" | "denied" | "answered" | "expired";
  choice?: string;
  via?: string;
}

export class AsksStore {
  readonly asks = new Map<string, SeededAsk>();
  /** Until a test seeds questions, the generic store (when on) answers the list. */
  seeded = false;
  /** Reads of the list so far. */
  reads = 0;
  /** Each read is answered this much later (to overlap reads with events). */
  delayMs = 0;

  constructor(private readonly state: State) {}

  reset(): void {
    this.asks.clear();
    this.seeded = false;
    this.reads = 0;
    this.delayMs = 0;
  }

  /** Replaces the list without telling anyone, as when events were missed. */
  replace(asks: SeededAsk[]): void {
    this.seeded = true;
    this.asks.clear();
    for (const ask of asks) this.asks.set(ask.request_id, ask);
  }

  /** A new question, announced on every live connection. */
  add(ask: SeededAsk): void {
    this.seeded = true;
    this.asks.set(ask.request_id, ask);
    const { session_id: sessionId, ...rest } = ask;
    hubFor(this.state).sockets.publish("swarm.ask", {
      sessionId,
      ask: { kind: "question", swarm_run_id: "run_0", member_id: "m_0", ...rest },
    });
  }

  /** A question answered (or expired), announced on every live connection. */
  settle({ requestId, outcome = "answered", choice, via }: AskSettle): void {
    const ask = this.asks.get(requestId);
    this.asks.delete(requestId);
    if (!ask) return;
    const body: Doc = { sessionId: ask.session_id, requestId, outcome };
    if (choice !== undefined) body.choice = choice;
    if (via !== undefined) body.via = via;
    hubFor(this.state).sockets.publish("swarm.ask.done", body);
  }
}

const stores = new WeakMap<State, AsksStore>();

export function asksFor(state: State): AsksStore {
  let store = stores.get(state);
  if (!store) stores.set(state, (store = new AsksStore(state)));
  return store;
}

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export const asksRoutes: Route[] = [
  route("edge", "GET", "/u/ambrel-cloud/swarm/asks", true, async (ctx: Ctx, env: Env): Promise<Reply> => {
    const store = asksFor(env.state);
    const generic = genericFor(env.state);
    if (!store.seeded && generic.enabled) return generic.handle(ctx, env);
    store.reads++;
    swarmFor(env.state).gate(ctx);
    // The list as it is when the read arrives, even when the answer is held back.
    const asks = [...store.asks.values()];
    if (store.delayMs > 0) await pause(store.delayMs);
    return { json: { asks } };
  }),
];

/** Control action "asks": {reset?, asks? (replace silently), add? (one question, announced), settle? ({requestId, outcome?, choice?, via?}), delayMs?}. */
export function asksControlAction(state: State, body: Doc | null): unknown {
  const store = asksFor(state);
  if (body?.reset === true) store.reset();
  if (Array.isArray(body?.asks)) store.replace(body.asks as SeededAsk[]);
  if (typeof body?.delayMs === "number") store.delayMs = body.delayMs;
  if (body?.add && typeof body.add === "object") store.add(body.add as SeededAsk);
  if (body?.settle && typeof body.settle === "object") store.settle(body.settle as AskSettle);
  return { ok: true, reads: store.reads, open: store.asks.size };
}
