// A workspace's brief over time: every saved version (by the user or by the agent), restoring an
// old one as the newest, the workspace's log, its to-dos and chats as its page reads them.

import { HttpError, notFound } from "../http";
import type { State } from "../state";
import { timeFor } from "../time/data";
import { nonEmpty, route, type Route } from "./types";
import { workspacesFor, type Workspace, type WorkspaceStore } from "./workspaces";

type Doc = Record<string, unknown>;

export interface BriefVersion {
  version: number;
  brief: string;
  by: "user" | "agent";
  at: string;
}

export interface LogEntry {
  kind: "brief";
  by: "user" | "agent";
  version: number;
  at: string;
}

const histories = new WeakMap<State, Map<string, BriefVersion[]>>();
const logs = new WeakMap<State, Map<string, LogEntry[]>>();

function mapOf<T>(store: WeakMap<State, Map<string, T[]>>, state: State, id: string): T[] {
  let m = store.get(state);
  if (!m) store.set(state, (m = new Map()));
  let list = m.get(id);
  if (!list) m.set(id, (list = []));
  return list;
}

export const briefHistory = (state: State, workspaceId: string): BriefVersion[] => mapOf(histories, state, workspaceId);
export const workspaceLog = (state: State, workspaceId: string): LogEntry[] => mapOf(logs, state, workspaceId);

/**
 * Saves a new brief when `expected` (if given) is still the newest version; a second writer that
 * read an older version gets `version_conflict` with the newest number.
 */
export function saveBrief(store: WorkspaceStore, userId: string, w: Workspace, brief: string, by: "user" | "agent", expected: number | null): void {
  if (expected !== null && expected !== w.briefVersion)
    throw new HttpError(409, "version_conflict", "The brief changed while you were editing it", { briefVersion: w.briefVersion });
  w.brief = brief;
  w.briefVersion++;
  const at = new Date(store.state.now()).toISOString();
  briefHistory(store.state, w.id).push({ version: w.briefVersion, brief, by, at });
  workspaceLog(store.state, w.id).push({ kind: "brief", by, version: w.briefVersion, at });
  store.publish(userId, "workspace.updated", { workspace: w });
}

/** The workspace's to-dos from the to-do service, as its page lists them. */
function todosOf(state: State, userId: string, workspaceId: string) {
  return [...timeFor(state).of(userId).todos.values()]
    .filter((t) => t.workspaceId === workspaceId)
    .map((t) => ({ id: String(t.id), title: String(t.title), done: Boolean(t.doneAt) }));
}

/** What a workspace's detail adds to its record: to-dos and log. */
export function detailExtras(state: State, userId: string, w: Workspace): Doc {
  const todos = [...w.todos, ...todosOf(state, userId, w.id)];
  return { todos, openTodos: todos.filter((t) => !t.done).length, log: [...workspaceLog(state, w.id)].reverse() };
}

function own(state: State, userId: string, id: string | undefined): Workspace {
  const w = id ? workspacesFor(state).of(userId).get(id) : undefined;
  if (!w) throw notFound("No such workspace");
  return w;
}

/** The control action "workspaces" with `brief`: the agent rewrites a brief. */
export function agentBriefAction(state: State, userId: string, body: Doc): Workspace {
  const w = own(state, userId, nonEmpty(body.workspaceId) ? body.workspaceId : undefined);
  const brief = typeof body.brief === "string" ? body.brief : JSON.stringify(body.brief ?? "");
  saveBrief(workspacesFor(state), userId, w, brief, "agent", null);
  return w;
}

export const workspaceBriefRoutes: Route[] = [
  route("api", "GET", "/v1/workspaces/:id/brief/versions", true, (ctx, { state }, who) => {
    const w = own(state, who!.user.id, ctx.params.id);
    return { json: { versions: [...briefHistory(state, w.id)].reverse() } };
  }),

  route("api", "POST", "/v1/workspaces/:id/brief/revert", true, async (ctx, { state }, who) => {
    const store = workspacesFor(state);
    const w = own(state, who!.user.id, ctx.params.id);
    const { version } = await ctx.json();
    const old = briefHistory(state, w.id).find((v) => v.version === version);
    if (!old) throw notFound("No such version of the brief");
    saveBrief(store, who!.user.id, w, old.brief, "user", null);
    return { json: { workspace: { ...w, ...detailExtras(state, who!.user.id, w) } } };
  }),
];
