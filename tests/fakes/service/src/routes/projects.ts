// Coding projects: named sets of folders (usually Git repositories) on one of the user's
// computers, their chats, and the worktree each chat works in. Kept in memory per user.

import { randomBytes } from "node:crypto";
import { HttpError, invalid, notFound } from "../http";
import type { State } from "../state";
import { deferToGeneric } from "../generic/store";
import { nonEmpty, route, type Route } from "./types";

type Doc = Record<string, unknown>;
const isDoc = (v: unknown): v is Doc => typeof v === "object" && v !== null && !Array.isArray(v);

export interface Repo {
  id: string;
  name: string;
  path: string;
  vcs: "git" | null;
  kind: "github" | null;
  remoteUrl: string | null;
  defaultBranch: string | null;
}

export interface Project {
  id: string;
  name: string;
  emoji: string;
  computerId: string;
  repos: Repo[];
  agentPolicy: { defaultAgent: string | null; defaultModel: string | null; allow: string[] | null };
  archived: boolean;
  createdAt: string;
}

interface ProjectChat {
  sessionId: string;
  title: string;
  lastActive: string;
  addedAt: string;
  mode: "worktree" | "shared";
  worktree: Doc | null;
}

const id = (prefix: string) => `${prefix}_${randomBytes(6).toString("hex")}`;
const text = (v: unknown, fallback = ""): string => (typeof v === "string" ? v : fallback);

function repoOf(body: Doc): Repo {
  const path = text(body.path).trim();
  if (!path) throw invalid(["path"], "A folder needs its path.");
  return {
    id: id("repo"),
    name: text(body.name).trim() || path.split("/").filter(Boolean).pop() || path,
    path,
    vcs: body.vcs === "git" ? "git" : null,
    kind: body.kind === "github" ? "github" : null,
    remoteUrl: nonEmpty(body.remoteUrl) ? body.remoteUrl : null,
    defaultBranch: nonEmpty(body.defaultBranch) ? body.defaultBranch : null,
  };
}

/** A rule that lets an agent run matching commands in the project without asking. */
export interface ApprovalRule {
  id: string;
  agent: string;
  kind: "command";
  pattern: string;
  pathScope: string | null;
}

export const MAX_PATTERN = 300;

export class ProjectStore {
  private readonly byUser = new Map<string, Map<string, Project>>();
  private readonly chats = new Map<string, Map<string, ProjectChat>>();
  /** Each project's memory (what its agents should know) with a version for safe saving. */
  readonly memory = new Map<string, { text: string; version: number }>();
  readonly approvals = new Map<string, ApprovalRule[]>();

  of(userId: string): Map<string, Project> {
    let m = this.byUser.get(userId);
    if (!m) this.byUser.set(userId, (m = new Map()));
    return m;
  }

  own(userId: string, projectId: string): Project {
    const p = this.of(userId).get(projectId);
    if (!p) throw notFound("No such project.");
    return p;
  }

  create(userId: string, body: unknown): Project {
    const b = isDoc(body) ? body : {};
    const name = text(b.name).trim();
    if (!name) throw invalid(["name"], "A project needs a name.");
    const policy = isDoc(b.agentPolicy) ? b.agentPolicy : {};
    const p: Project = {
      id: id("prj"),
      name,
      emoji: text(b.emoji) || "📁",
      computerId: text(b.computerId) || "local",
      repos: Array.isArray(b.repos) ? b.repos.filter(isDoc).map(repoOf) : [],
      agentPolicy: {
        defaultAgent: nonEmpty(policy.defaultAgent) ? policy.defaultAgent : "claude-code",
        defaultModel: nonEmpty(policy.defaultModel) ? policy.defaultModel : null,
        allow: Array.isArray(policy.allow) ? policy.allow.filter(nonEmpty) : null,
      },
      archived: false,
      createdAt: new Date().toISOString(),
    };
    this.of(userId).set(p.id, p);
    return p;
  }

  chatsOf(projectId: string): Map<string, ProjectChat> {
    let m = this.chats.get(projectId);
    if (!m) this.chats.set(projectId, (m = new Map()));
    return m;
  }

  /** The project a chat belongs to moves it there (a chat is in one project at most). */
  attach(userId: string, sessionId: string, body: Doc): void {
    for (const p of this.of(userId).values()) this.chatsOf(p.id).delete(sessionId);
    const projectId = text(body.projectId);
    if (!projectId) return;
    this.own(userId, projectId);
    const now = new Date().toISOString();
    this.chatsOf(projectId).set(sessionId, {
      sessionId,
      title: text(body.title) || "New chat",
      lastActive: now,
      addedAt: now,
      mode: body.mode === "worktree" ? "worktree" : "shared",
      worktree: null,
    });
  }
}

const stores = new WeakMap<State, ProjectStore>();
export function projectsFor(state: State): ProjectStore {
  let s = stores.get(state);
  if (!s) stores.set(state, (s = new ProjectStore()));
  return s;
}

export const projectRoutes: Route[] = deferToGeneric([
  route("api", "GET", "/v1/projects", true, (ctx, { state }, who) => {
    const archived = ctx.url.searchParams.get("archived") === "1";
    return { json: { projects: [...projectsFor(state).of(who!.user.id).values()].filter((p) => p.archived === archived) } };
  }),
  route("api", "POST", "/v1/projects", true, async (ctx, { state }, who) => ({
    status: 201,
    json: { project: projectsFor(state).create(who!.user.id, await ctx.json()) },
  })),
  route("api", "GET", "/v1/projects/:id", true, (ctx, { state }, who) => ({ json: { project: projectsFor(state).own(who!.user.id, ctx.params.id!) } })),
  route("api", "PATCH", "/v1/projects/:id", true, async (ctx, { state }, who) => {
    const p = projectsFor(state).own(who!.user.id, ctx.params.id!);
    const body = await ctx.json();
    if (isDoc(body)) {
      if (nonEmpty(body.name)) p.name = body.name.trim();
      if (typeof body.emoji === "string") p.emoji = body.emoji;
      if (typeof body.archived === "boolean") p.archived = body.archived;
      if (isDoc(body.agentPolicy)) p.agentPolicy = { ...p.agentPolicy, ...(body.agentPolicy as Partial<Project["agentPolicy"]>) };
    }
    return { json: { project: p } };
  }),
  route("api", "DELETE", "/v1/projects/:id", true, (ctx, { state }, who) => {
    projectsFor(state).own(who!.user.id, ctx.params.id!);
    projectsFor(state).of(who!.user.id).delete(ctx.params.id!);
    return { status: 204 };
  }),
  route("api", "POST", "/v1/projects/:id/repos", true, async (ctx, { state }, who) => {
    const p = projectsFor(state).own(who!.user.id, ctx.params.id!);
    const body = await ctx.json();
    const repo = repoOf(isDoc(body) ? body : {});
    p.repos.push(repo);
    return { status: 201, json: { repo, project: p } };
  }),
  route("api", "DELETE", "/v1/projects/:id/repos/:repo", true, (ctx, { state }, who) => {
    const p = projectsFor(state).own(who!.user.id, ctx.params.id!);
    p.repos = p.repos.filter((r) => r.id !== ctx.params.repo);
    return { json: { project: p } };
  }),
  // A GitHub repository as a new project: the project first, then the clone's parameters for the
  // computer (or the cloud) that clones it. This service holds no GitHub connection, so no header.
  route("api", "POST", "/v1/projects/import-github", true, async (ctx, { state }, who) => {
    const body = await ctx.json();
    const b = isDoc(body) ? body : {};
    const [owner, name] = text(b.repo).split("/");
    if (!owner || !name || !/^[\w.-]+$/.test(owner) || !/^[\w.-]+$/.test(name)) throw invalid(["repo"], "Name the repository as owner/name.");
    const cloud = b.target === "cloud";
    const dest = text(b.dest).trim() || `${cloud ? "/opt/data/workspaces" : "~/dev"}/${name}`;
    const url = `https://github.com/${owner}/${name}.git`;
    const project = projectsFor(state).create(who!.user.id, {
      name,
      emoji: "📦",
      computerId: cloud ? "cloud" : text(b.computerId) || "local",
      repos: [{ path: dest, name, vcs: "git", kind: "github", remoteUrl: url, defaultBranch: "main" }],
    });
    return { status: 201, json: { project, clone: { url, dest, branch: null, authHeader: null } } };
  }),
  route("api", "POST", "/v1/projects/:id/clone-result", true, async (ctx, { state }, who) => {
    const p = projectsFor(state).own(who!.user.id, ctx.params.id!);
    const body = await ctx.json();
    const b = isDoc(body) ? body : {};
    const repo = p.repos[0];
    if (b.ok === true && repo && nonEmpty(b.path)) repo.path = b.path;
    if (b.ok === true && repo && nonEmpty(b.branch)) repo.defaultBranch = b.branch;
    return { json: { project: p } };
  }),
  route("api", "GET", "/v1/projects/:id/memory", true, (ctx, { state }, who) => {
    const store = projectsFor(state);
    const p = store.own(who!.user.id, ctx.params.id!);
    return { json: store.memory.get(p.id) ?? { text: "", version: 0 } };
  }),
  // A save names the version it started from; a newer one (another window's) is not overwritten.
  route("api", "PUT", "/v1/projects/:id/memory", true, async (ctx, { state }, who) => {
    const store = projectsFor(state);
    const p = store.own(who!.user.id, ctx.params.id!);
    const body = await ctx.json();
    const b = isDoc(body) ? body : {};
    if (typeof b.text !== "string") throw invalid(["text"], "Send the memory's text.");
    const now = store.memory.get(p.id) ?? { text: "", version: 0 };
    if (typeof b.expectedVersion === "number" && b.expectedVersion !== now.version)
      throw new HttpError(409, "version_conflict", "The memory changed elsewhere. Reload it, then save again.");
    const next = { text: b.text, version: now.version + 1 };
    store.memory.set(p.id, next);
    return { json: next };
  }),
  route("api", "GET", "/v1/projects/:id/approvals", true, (ctx, { state }, who) => {
    const store = projectsFor(state);
    const p = store.own(who!.user.id, ctx.params.id!);
    return { json: { rules: store.approvals.get(p.id) ?? [] } };
  }),
  route("api", "POST", "/v1/projects/:id/approvals", true, async (ctx, { state }, who) => {
    const store = projectsFor(state);
    const p = store.own(who!.user.id, ctx.params.id!);
    const body = await ctx.json();
    const b = isDoc(body) ? body : {};
    const pattern = text(b.pattern).trim();
    if (!nonEmpty(b.agent)) throw invalid(["agent"], "Name the agent.");
    if (!pattern || [...pattern].length > MAX_PATTERN) throw invalid(["pattern"], `A command pattern has 1 to ${MAX_PATTERN} characters.`);
    const rule: ApprovalRule = { id: id("rule"), agent: b.agent, kind: "command", pattern, pathScope: nonEmpty(b.pathScope) ? b.pathScope : null };
    store.approvals.set(p.id, [...(store.approvals.get(p.id) ?? []), rule]);
    return { status: 201, json: { rule } };
  }),
  route("api", "DELETE", "/v1/projects/:id/approvals/:rule", true, (ctx, { state }, who) => {
    const store = projectsFor(state);
    const p = store.own(who!.user.id, ctx.params.id!);
    const rules = store.approvals.get(p.id) ?? [];
    if (!rules.some((r) => r.id === ctx.params.rule)) throw notFound("No such rule.");
    store.approvals.set(p.id, rules.filter((r) => r.id !== ctx.params.rule));
    return { status: 204 };
  }),
  route("api", "GET", "/v1/projects/:id/chats", true, (ctx, { state }, who) => {
    const store = projectsFor(state);
    const p = store.own(who!.user.id, ctx.params.id!);
    return { json: { chats: [...store.chatsOf(p.id).values()] } };
  }),
  route("api", "PUT", "/v1/sessions/:id/project", true, async (ctx, { state }, who) => {
    const body = await ctx.json();
    projectsFor(state).attach(who!.user.id, ctx.params.id!, isDoc(body) ? body : {});
    return { json: { ok: true } };
  }),
  route("api", "PUT", "/v1/projects/:id/chats/:chat/worktree", true, async (ctx, { state }, who) => {
    const store = projectsFor(state);
    const p = store.own(who!.user.id, ctx.params.id!);
    const chat = store.chatsOf(p.id).get(ctx.params.chat!);
    if (!chat) throw notFound("That chat is not in the project.");
    const body = await ctx.json();
    chat.worktree = isDoc(body) ? body : null;
    chat.mode = "worktree";
    return { json: { chat } };
  }),
]);
