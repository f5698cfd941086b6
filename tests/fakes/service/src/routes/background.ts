// Commands the agent left running in a chat, as tests place them: the account's running and
// finished ones (times in seconds), and Stop. Memory only.

import { notFound } from "../http";
import { genericInstead } from "../generic/store";
import { hubFor } from "../live/hub";
import type { State } from "../state";
import { route, type Route } from "./types";

interface Process {
  id: string;
  session_id: string;
  command: string;
  started_at: number;
  ended_at?: number;
  exit_code?: number | null;
  stoppedBy?: "user" | "quarn";
}

const seconds = (state: State) => Math.floor(state.now() / 1000);

const stores = new WeakMap<State, { running: Process[]; finished: Process[] }>();

function backgroundFor(state: State) {
  let store = stores.get(state);
  if (!store) stores.set(state, (store = { running: [], finished: [] }));
  return store;
}

const ownedBy = (state: State, userId: string) => (p: Process) => hubFor(state).sessions.get(p.session_id)?.userId === userId;

/** `{sessionId, running?: [{id, command, startedAt?}], finished?: [{…, exitCode?, stoppedBy?}]}` adds them; `{reset}` empties. */
export function backgroundControlAction(state: State, body: Record<string, unknown> | null): unknown {
  const store = backgroundFor(state);
  if (body?.reset === true) store.running = store.finished = [];
  const session = typeof body?.sessionId === "string" ? body.sessionId : null;
  const made = (list: unknown): Process[] =>
    session === null || !Array.isArray(list)
      ? []
      : list.map((p: Record<string, unknown>) => ({
          id: String(p.id),
          session_id: session,
          command: String(p.command),
          started_at: typeof p.startedAt === "number" ? p.startedAt : seconds(state),
          ...(p.exitCode !== undefined ? { exit_code: p.exitCode as number | null, ended_at: seconds(state) } : {}),
          ...(p.stoppedBy === "user" || p.stoppedBy === "quarn" ? { stoppedBy: p.stoppedBy } : {}),
        }));
  store.running.push(...made(body?.running));
  store.finished.push(...made(body?.finished));
  return { running: store.running, finished: store.finished };
}

export const backgroundRoutes: Route[] = [
  route("edge", "GET", "/u/ambrel-cloud/background", true, (_ctx, { state }, who) => {
    const store = backgroundFor(state);
    const mine = ownedBy(state, who!.user.id);
    return { json: { processes: store.running.filter(mine), finished: store.finished.filter(mine) } };
  }),
  // Stopped by the user: it ends without an exit code and moves to the finished ones.
  route("edge", "POST", "/u/ambrel-cloud/background/:id/stop", true, (ctx, env, who) => {
    const { state } = env;
    const store = backgroundFor(state);
    const p = store.running.find((r) => r.id === ctx.params.id && ownedBy(state, who!.user.id)(r));
    // An unknown one is left to the generic store when it is on (tests of the client).
    const instead = genericInstead(ctx, env, p !== undefined);
    if (instead) return instead;
    if (!p) throw notFound("No such process");
    store.running = store.running.filter((r) => r !== p);
    store.finished.push({ ...p, ended_at: seconds(state), exit_code: null, stoppedBy: "user" });
    return { json: { ok: true } };
  }),
];
