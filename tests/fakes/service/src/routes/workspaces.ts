// Workspaces: named places that group chats, with a brief the agent keeps, and the suggestions
// the service makes for a chat. Changes reach the owner's sockets as "workspace.updated",
// "workspace.deleted", "session.workspace" and "workspace.suggestion".

import { randomBytes } from "node:crypto";
import { HttpError, invalid, notFound } from "../http";
import { hubFor } from "../live/hub";
import type { State, User } from "../state";
import { deferToGeneric } from "../generic/store";
import { nonEmpty, route, type Route } from "./types";
import { agentBriefAction, detailExtras, saveBrief } from "./workspace-briefs";

type Doc = Record<string, unknown>;

export const WORKSPACE_LIMIT = 200;
const KINDS = ["general", "learning", "jobs", "coding", "research", "personal"];

export interface Workspace {
  id: string;
  name: string;
  emoji: string;
  color: string;
  kind: string;
  status: string;
  goal: string;
  pinned: boolean;
  archived: boolean;
  lastActiveAt: string;
  brief: string;
  briefVersion: number;
  todos: { id: string; title: string; done: boolean }[];
}

export interface Suggestion {
  id: string;
  sessionId: string;
  /** An existing workspace, or a new one by that name. */
  workspaceId: string | null;
  name: string;
  relatedSessionIds: string[];
}

export class WorkspaceStore {
  /** By user id. */
  readonly workspaces = new Map<string, Map<string, Workspace>>();
  /** Chat id → workspace id, by user id. */
  readonly sessions = new Map<string, Map<string, string>>();
  readonly suggestions = new Map<string, Map<string, Suggestion>>();

  constructor(readonly state: State) {}

  of(userId: string): Map<string, Workspace> {
    let m = this.workspaces.get(userId);
    if (!m) this.workspaces.set(userId, (m = new Map()));
    return m;
  }

  chats(userId: string): Map<string, string> {
    let m = this.sessions.get(userId);
    if (!m) this.sessions.set(userId, (m = new Map()));
    return m;
  }

  suggested(userId: string): Map<string, Suggestion> {
    let m = this.suggestions.get(userId);
    if (!m) this.suggestions.set(userId, (m = new Map()));
    return m;
  }

  publish(userId: string, kind: string, body: unknown): void {
    hubFor(this.state).sockets.publishTo(userId, kind, body);
  }

  create(userId: string, body: Doc): Workspace {
    const own = this.of(userId);
    if ([...own.values()].filter((w) => !w.archived).length >= WORKSPACE_LIMIT)
      throw new HttpError(409, "limit", `You have reached the limit of ${WORKSPACE_LIMIT} workspaces.`);
    const name = typeof body.name === "string" ? body.name.trim() : "";
    if (!name || [...name].length > 80) throw invalid(["name"], "A name of 1 to 80 characters is needed");
    const kind = typeof body.kind === "string" && KINDS.includes(body.kind) ? body.kind : "general";
    const w: Workspace = {
      id: "ws_" + randomBytes(6).toString("hex"),
      name,
      emoji: typeof body.emoji === "string" ? body.emoji : "📁",
      color: typeof body.color === "string" ? body.color : "#5b4ff5",
      kind,
      status: "active",
      goal: typeof body.goal === "string" ? body.goal.trim().slice(0, 500) : "",
      pinned: body.pinned === true,
      archived: false,
      lastActiveAt: new Date(this.state.now()).toISOString(),
      brief: "",
      briefVersion: 0,
      todos: [],
    };
    own.set(w.id, w);
    if (Array.isArray(body.sessionIds)) for (const s of body.sessionIds) if (nonEmpty(s)) this.assign(userId, s, w.id, "user");
    this.publish(userId, "workspace.updated", { workspace: w });
    return w;
  }

  /** Puts a chat into a workspace (or none); `by` says who did: "user" or "agent". */
  assign(userId: string, sessionId: string, workspaceId: string | null, by: "user" | "agent"): void {
    if (workspaceId !== null && !this.of(userId).has(workspaceId)) throw notFound("No such workspace");
    const chats = this.chats(userId);
    const previous = chats.get(sessionId) ?? null;
    if (workspaceId === null) chats.delete(sessionId);
    else chats.set(sessionId, workspaceId);
    this.suggested(userId).delete(sessionId);
    this.publish(userId, "session.workspace", { sessionId, workspaceId, previousWorkspaceId: previous, by, workspace: workspaceId ? this.of(userId).get(workspaceId) : null });
  }
}

const stores = new WeakMap<State, WorkspaceStore>();

export function workspacesFor(state: State): WorkspaceStore {
  let store = stores.get(state);
  if (!store) stores.set(state, (store = new WorkspaceStore(state)));
  return store;
}

function detail(store: WorkspaceStore, userId: string, w: Workspace) {
  const chats = [...store.chats(userId)].filter(([, ws]) => ws === w.id).map(([s]) => s);
  return { ...w, sessionIds: chats, todoListId: null, ...detailExtras(store.state, userId, w) };
}

function own(store: WorkspaceStore, userId: string, id: string | undefined): Workspace {
  const w = id ? store.of(userId).get(id) : undefined;
  if (!w) throw notFound("No such workspace");
  return w;
}

/** The control action "workspaces": the service's own moves, as the agent would make them. */
export function workspacesControlAction(state: State, body: Doc | null): unknown {
  const store = workspacesFor(state);
  const email = nonEmpty(body?.email) ? body.email.toLowerCase() : "ada@example.com";
  const user: User | undefined = state.userByEmail(email);
  if (!user) throw notFound("No such account");
  const out: Doc = {};
  if (body?.create && typeof body.create === "object") out.workspace = store.create(user.id, body.create as Doc);
  const assign = body?.assign as Doc | undefined;
  if (assign && nonEmpty(assign.sessionId)) {
    store.assign(user.id, assign.sessionId, nonEmpty(assign.workspaceId) ? assign.workspaceId : null, "agent");
  }
  const suggest = body?.suggest as Doc | undefined;
  if (suggest && nonEmpty(suggest.sessionId) && nonEmpty(suggest.name)) {
    const s: Suggestion = {
      id: "sug_" + randomBytes(6).toString("hex"),
      sessionId: suggest.sessionId,
      workspaceId: nonEmpty(suggest.workspaceId) ? suggest.workspaceId : null,
      name: suggest.name,
      relatedSessionIds: Array.isArray(suggest.relatedSessionIds) ? suggest.relatedSessionIds.filter(nonEmpty) : [],
    };
    store.suggested(user.id).set(s.sessionId, s);
    store.publish(user.id, "workspace.suggestion", { sessionId: s.sessionId, suggestion: s });
    out.suggestion = s;
  }
  const brief = body?.brief as Doc | undefined;
  if (brief && typeof brief === "object") out.workspace = agentBriefAction(state, user.id, brief);
  out.sessions = Object.fromEntries(store.chats(user.id));
  out.workspaces = [...store.of(user.id).values()];
  return out;
}

export const workspaceRoutes: Route[] = deferToGeneric([
  route("api", "GET", "/v1/workspaces", true, (ctx, { state }, who) => {
    const archived = ctx.url.searchParams.get("archived") === "1";
    const list = [...workspacesFor(state).of(who!.user.id).values()].filter((w) => w.archived === archived);
    return { json: { workspaces: list } };
  }),

  route("api", "POST", "/v1/workspaces", true, async (ctx, { state }, who) => {
    return { status: 201, json: { workspace: workspacesFor(state).create(who!.user.id, await ctx.json()) } };
  }),

  route("api", "GET", "/v1/workspaces/:id", true, (ctx, { state }, who) => {
    const store = workspacesFor(state);
    return { json: { workspace: detail(store, who!.user.id, own(store, who!.user.id, ctx.params.id)) } };
  }),

  route("api", "PATCH", "/v1/workspaces/:id", true, async (ctx, { state }, who) => {
    const store = workspacesFor(state);
    const w = own(store, who!.user.id, ctx.params.id);
    const patch = await ctx.json();
    if (patch.name !== undefined) {
      const name = typeof patch.name === "string" ? patch.name.trim() : "";
      if (!name || [...name].length > 80) throw invalid(["name"], "A name of 1 to 80 characters is needed");
      w.name = name;
    }
    if (typeof patch.goal === "string") w.goal = patch.goal.trim().slice(0, 500);
    for (const key of ["emoji", "color"] as const) if (typeof patch[key] === "string") w[key] = patch[key] as string;
    if (typeof patch.kind === "string" && KINDS.includes(patch.kind)) w.kind = patch.kind;
    if (typeof patch.status === "string" && ["active", "paused", "done"].includes(patch.status)) w.status = patch.status;
    for (const key of ["pinned", "archived"] as const) if (typeof patch[key] === "boolean") w[key] = patch[key] as boolean;
    store.publish(who!.user.id, "workspace.updated", { workspace: w });
    return { json: { workspace: w } };
  }),

  route("api", "DELETE", "/v1/workspaces/:id", true, (ctx, { state }, who) => {
    const store = workspacesFor(state);
    const w = own(store, who!.user.id, ctx.params.id);
    store.of(who!.user.id).delete(w.id);
    const chats = store.chats(who!.user.id);
    for (const [s, ws] of [...chats]) if (ws === w.id) chats.delete(s);
    store.publish(who!.user.id, "workspace.deleted", { workspaceId: w.id });
    return { json: { ok: true } };
  }),

  route("api", "PUT", "/v1/workspaces/:id/brief", true, async (ctx, { state }, who) => {
    const store = workspacesFor(state);
    const w = own(store, who!.user.id, ctx.params.id);
    const body = await ctx.json();
    saveBrief(store, who!.user.id, w, typeof body.brief === "string" ? body.brief : "", "user", typeof body.expectedVersion === "number" ? body.expectedVersion : null);
    return { json: { workspace: detail(store, who!.user.id, w) } };
  }),

  route("api", "PUT", "/v1/sessions/:id/workspace", true, async (ctx, { state }, who) => {
    const body = await ctx.json();
    const workspaceId = nonEmpty(body.workspaceId) ? body.workspaceId : null;
    workspacesFor(state).assign(who!.user.id, ctx.params.id as string, workspaceId, "user");
    return { json: { ok: true, sessionId: ctx.params.id, workspaceId } };
  }),

  route("api", "GET", "/v1/workspace-suggestions", true, (ctx, { state }, who) => {
    const session = ctx.url.searchParams.get("session");
    const all = [...workspacesFor(state).suggested(who!.user.id).values()];
    return { json: { suggestions: session ? all.filter((s) => s.sessionId === session) : all } };
  }),

  route("api", "POST", "/v1/workspace-suggestions/:id/accept", true, async (ctx, { state }, who) => {
    const store = workspacesFor(state);
    const userId = who!.user.id;
    const s = [...store.suggested(userId).values()].find((x) => x.id === ctx.params.id);
    if (!s) throw notFound("No such suggestion");
    const w = s.workspaceId ? own(store, userId, s.workspaceId) : store.create(userId, { name: s.name, sessionIds: [...s.relatedSessionIds] });
    store.assign(userId, s.sessionId, w.id, "user");
    return { json: { workspace: w } };
  }),

  route("api", "POST", "/v1/workspace-suggestions/:id/dismiss", true, (ctx, { state }, who) => {
    const store = workspacesFor(state);
    const map = store.suggested(who!.user.id);
    for (const [chat, s] of [...map]) if (s.id === ctx.params.id) map.delete(chat);
    return { json: { ok: true } };
  }),
]);
