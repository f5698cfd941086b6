// The workspaces store: the user's workspaces (named places that group chats), their details,
// the service's suggestions for chats and which chat is in which workspace. One per user and
// client; edits apply at once and roll back when the service refuses; live events keep it fresh.

import { AmbrelApiError, errorMessage } from "../../core/client/errors";
import { isPlainObject } from "../../core/guards";

export type WorkspaceKind = "general" | "learning" | "jobs" | "coding" | "research" | "personal";
export const WORKSPACE_KINDS: readonly WorkspaceKind[] = ["general", "learning", "jobs", "coding", "research", "personal"];
export type WorkspaceStatus = "active" | "paused" | "done";
export const WORKSPACE_STATUSES: readonly WorkspaceStatus[] = ["active", "paused", "done"];
export const KIND_EMOJI: Readonly<Record<WorkspaceKind, string>> = {
  general: "📁",
  learning: "📚",
  jobs: "💼",
  coding: "💻",
  research: "🔎",
  personal: "🌱",
};
export const WORKSPACE_EMOJI = ["📁", "📚", "💼", "💻", "🔎", "🌱", "🧪", "⚛️", "✍️", "🎨", "📈", "🏠", "✈️", "🎯", "🧠", "🎓", "🛠️", "💡", "🗂️", "❤️"] as const;
export const WORKSPACE_COLORS = ["#5b4ff5", "#2f7cf6", "#0fa3a3", "#1db46f", "#e0a100", "#f06a2b", "#e5484d", "#c04fd8"] as const;
export const NAME_MAX = 80;
export const GOAL_MAX = 500;
export const LOAD_AGAIN_MS = 30_000;

export interface Workspace {
  id: string;
  name: string;
  emoji: string;
  color: string;
  kind: WorkspaceKind;
  status: WorkspaceStatus;
  goal: string;
  pinned: boolean;
  archived: boolean;
  lastActiveAt: string | null;
}

export interface WorkspaceTodo {
  id: string;
  title: string;
  done: boolean;
  [key: string]: unknown;
}

export interface WorkspaceDetail extends Workspace {
  brief: unknown;
  briefVersion: number;
  todos: WorkspaceTodo[];
  openTodos: number;
  todoListId: string | null;
  log: unknown[];
}

/** What a chat shows of its workspace. */
export interface WorkspaceMarkData {
  id: string;
  name: string;
  emoji: string;
  color: string;
}

export interface WorkspaceSuggestion {
  id: string;
  sessionId: string;
  /** An existing workspace; null when the suggestion is to make a new one. */
  workspaceId: string | null;
  name: string;
  relatedSessionIds: string[];
}

export interface WorkspacesState {
  list: Workspace[];
  error: string | null;
  details: Record<string, WorkspaceDetail>;
  /** Why a workspace could not be read: `missing` only when the service said it does not exist. */
  detailErrors: Record<string, { message: string; missing: boolean }>;
  suggestions: Record<string, WorkspaceSuggestion | null>;
  assigned: Record<string, WorkspaceMarkData | null>;
}

/** An automatic move of a chat by the service, for the "Added to …" toast and its Undo. */
export interface AutoAssign {
  sessionId: string;
  workspace: WorkspaceMarkData;
  previousWorkspaceId: string | null;
}

type Json = Record<string, unknown>;

/** The platform client's methods this store uses. */
export interface WorkspacesClient {
  workspaces(): Promise<unknown[]>;
  workspace(id: string): Promise<unknown>;
  workspaceSuggestions(sessionId?: string | null): Promise<unknown[]>;
  createWorkspace(fields: Json): Promise<unknown>;
  updateWorkspace(id: string, patch: Json): Promise<unknown>;
  deleteWorkspace(id: string): Promise<unknown>;
  setWorkspaceBrief(id: string, brief: string, expectedVersion?: number | null): Promise<unknown>;
  revertWorkspaceBrief(id: string, version: number): Promise<unknown>;
  setSessionWorkspace(sessionId: string, workspaceId: string | null): Promise<unknown>;
  acceptWorkspaceSuggestion(id: string, body?: Json): Promise<unknown>;
  dismissWorkspaceSuggestion(id: string): Promise<unknown>;
  time: { updateTodo(id: string, patch: Json): Promise<unknown>; createTodo(fields: Json): Promise<unknown> };
}

export type OnEvent = (kind: string, handler: (body: unknown, kind: string) => void) => () => void;

export const workspacesKey = (userId: string) => `quarn:workspaces:${userId}`;
export const collapsedKey = (userId: string) => `quarn:workspaces:collapsed:${userId}`;
/** A new chat in that workspace. */
export const workspaceChatPath = (id: string) => `/app?ws=${encodeURIComponent(id)}`;
export const workspacePath = (id: string) => `/app/w/${encodeURIComponent(id)}`;

const text = (v: unknown, fallback = ""): string => (typeof v === "string" ? v : fallback);

export function readWorkspace(v: unknown): Workspace | null {
  if (!isPlainObject(v) || typeof v.id !== "string" || !v.id) return null;
  const kind = WORKSPACE_KINDS.includes(v.kind as WorkspaceKind) ? (v.kind as WorkspaceKind) : "general";
  return {
    id: v.id,
    name: text(v.name),
    emoji: text(v.emoji, KIND_EMOJI[kind]),
    color: text(v.color, WORKSPACE_COLORS[0]),
    kind,
    status: WORKSPACE_STATUSES.includes(v.status as WorkspaceStatus) ? (v.status as WorkspaceStatus) : "active",
    goal: text(v.goal),
    pinned: v.pinned === true,
    archived: v.archived === true,
    lastActiveAt: typeof v.lastActiveAt === "string" ? v.lastActiveAt : null,
  };
}

function readDetail(v: unknown): WorkspaceDetail | null {
  const w = readWorkspace(v);
  if (!w || !isPlainObject(v)) return null;
  const todos = Array.isArray(v.todos) ? v.todos.filter((t): t is WorkspaceTodo => isPlainObject(t) && typeof t.id === "string") : [];
  return {
    ...w,
    brief: v.brief ?? null,
    briefVersion: typeof v.briefVersion === "number" ? v.briefVersion : 0,
    todos,
    openTodos: typeof v.openTodos === "number" ? v.openTodos : todos.filter((t) => !t.done).length,
    todoListId: typeof v.todoListId === "string" ? v.todoListId : null,
    log: Array.isArray(v.log) ? v.log : [],
  };
}

function readSuggestion(v: unknown): WorkspaceSuggestion | null {
  if (!isPlainObject(v) || typeof v.id !== "string" || typeof v.sessionId !== "string" || typeof v.name !== "string") return null;
  return {
    id: v.id,
    sessionId: v.sessionId,
    workspaceId: typeof v.workspaceId === "string" && v.workspaceId ? v.workspaceId : null,
    name: v.name,
    relatedSessionIds: Array.isArray(v.relatedSessionIds) ? v.relatedSessionIds.filter((s): s is string => typeof s === "string") : [],
  };
}

function without<T>(record: Record<string, T>, key: string): Record<string, T> {
  const rest = { ...record };
  delete rest[key];
  return rest;
}

const markOf = (w: Pick<Workspace, "id" | "name" | "emoji" | "color">): WorkspaceMarkData => ({ id: w.id, name: w.name, emoji: w.emoji, color: w.color });
const stamp = (w: Workspace) => (w.lastActiveAt ? Date.parse(w.lastActiveAt) || 0 : 0);

/** Pinned first, then the most recently active, then by name; archived ones leave the list. */
export function sortWorkspaces(list: readonly Workspace[]): Workspace[] {
  return list.filter((w) => !w.archived).sort((a, b) => Number(b.pinned) - Number(a.pinned) || stamp(b) - stamp(a) || a.name.localeCompare(b.name));
}

/** Splits a workspace's to-dos into open and done ones. */
export function splitTodos<T extends { done?: unknown }>(todos: readonly T[]): { open: T[]; done: T[] } {
  return { open: todos.filter((t) => t.done !== true), done: todos.filter((t) => t.done === true) };
}

export class WorkspacesStore {
  private state: WorkspacesState = { list: [], error: null, details: {}, detailErrors: {}, suggestions: {}, assigned: {} };
  private readonly listeners = new Set<() => void>();
  private readonly autoListeners = new Set<(a: AutoAssign) => void>();
  private readonly inFlight = new Map<string, Promise<unknown>>();
  private lastLoad = Number.NEGATIVE_INFINITY;
  private detached: (() => void) | null = null;
  private attachCount = 0;

  constructor(
    private readonly client: WorkspacesClient,
    readonly userId: string,
    private readonly storage: Storage | null = null,
    private readonly now: () => number = Date.now,
  ) {
    const cached = this.readCache();
    if (cached) this.state = { ...this.state, list: cached };
  }

  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  getState = (): WorkspacesState => this.state;

  private set(patch: Partial<WorkspacesState>): void {
    this.state = { ...this.state, ...patch };
    if (patch.list) this.writeCache(patch.list);
    for (const fn of [...this.listeners]) fn();
  }

  private readCache(): Workspace[] | null {
    try {
      const raw: unknown = JSON.parse(this.storage?.getItem(workspacesKey(this.userId)) ?? "null");
      return Array.isArray(raw) ? sortWorkspaces(raw.map(readWorkspace).filter((w): w is Workspace => w !== null)) : null;
    } catch {
      return null;
    }
  }

  private writeCache(list: Workspace[]): void {
    try {
      this.storage?.setItem(workspacesKey(this.userId), JSON.stringify(list));
    } catch {
      // A full storage only costs the cache.
    }
  }

  /** One request per key at a time. */
  private once<T>(key: string, run: () => Promise<T>): Promise<T> {
    const going = this.inFlight.get(key) as Promise<T> | undefined;
    if (going) return going;
    const p = run().finally(() => this.inFlight.delete(key));
    this.inFlight.set(key, p);
    return p;
  }

  workspace(id: string | null | undefined): Workspace | null {
    return id ? (this.state.list.find((w) => w.id === id) ?? null) : null;
  }

  /** Reads the list; skipped within 30 s of the last read unless forced. */
  load(force = false): Promise<void> {
    if (!force && this.now() - this.lastLoad < LOAD_AGAIN_MS) return Promise.resolve();
    return this.once("list", async () => {
      this.lastLoad = this.now();
      try {
        const list = sortWorkspaces((await this.client.workspaces()).map(readWorkspace).filter((w): w is Workspace => w !== null));
        this.set({ list, error: null });
      } catch (err) {
        this.set({ error: errorMessage(err) });
      }
    });
  }

  loadDetail(id: string): Promise<void> {
    return this.once(`detail:${id}`, async () => {
      try {
        const detail = readDetail(await this.client.workspace(id));
        if (!detail) return;
        this.set({ details: { ...this.state.details, [id]: detail }, detailErrors: without(this.state.detailErrors, id) });
      } catch (err) {
        const missing = err instanceof AmbrelApiError && err.status === 404;
        this.set({ detailErrors: { ...this.state.detailErrors, [id]: { message: errorMessage(err), missing } } });
      }
    });
  }

  loadSuggestion(sessionId: string): Promise<void> {
    return this.once(`suggest:${sessionId}`, async () => {
      try {
        const found = (await this.client.workspaceSuggestions(sessionId)).map(readSuggestion).find((s) => s?.sessionId === sessionId) ?? null;
        this.set({ suggestions: { ...this.state.suggestions, [sessionId]: found } });
      } catch {
        // No suggestion is shown when they cannot be read.
      }
    });
  }

  private upsert(w: Workspace): void {
    const list = sortWorkspaces([...this.state.list.filter((x) => x.id !== w.id), w]);
    const assigned = Object.fromEntries(Object.entries(this.state.assigned).map(([chat, mark]) => [chat, mark?.id === w.id ? markOf(w) : mark]));
    this.set({ list, assigned });
  }

  async create(fields: Partial<Workspace> & { sessionIds?: string[] }): Promise<Workspace> {
    const made = readWorkspace(await this.client.createWorkspace({ ...fields }));
    if (!made) throw new Error("The service answered no workspace.");
    this.upsert(made);
    const assigned = { ...this.state.assigned };
    for (const chat of fields.sessionIds ?? []) assigned[chat] = markOf(made);
    this.set({ assigned });
    return made;
  }

  /** Applies the change at once; a refusal puts the old workspace back and rethrows. */
  async update(id: string, patch: Partial<Workspace>): Promise<void> {
    const before = this.workspace(id);
    if (before) this.upsert({ ...before, ...patch });
    try {
      const after = readWorkspace(await this.client.updateWorkspace(id, patch as Json));
      if (after) this.upsert(after);
    } catch (err) {
      if (before) this.upsert(before);
      throw err;
    }
  }

  async remove(id: string): Promise<void> {
    await this.client.deleteWorkspace(id);
    this.forget(id);
  }

  private forget(id: string): void {
    const details = without(this.state.details, id);
    const assigned = Object.fromEntries(Object.entries(this.state.assigned).map(([chat, mark]) => [chat, mark?.id === id ? null : mark]));
    this.set({ list: this.state.list.filter((w) => w.id !== id), details, assigned });
  }

  async setBrief(id: string, brief: unknown, version?: number | null): Promise<void> {
    const answer = readDetail(await this.client.setWorkspaceBrief(id, typeof brief === "string" ? brief : JSON.stringify(brief), version));
    if (answer) this.set({ details: { ...this.state.details, [id]: { ...this.state.details[id], ...answer } } });
  }

  async revertBrief(id: string, version: number): Promise<void> {
    await this.client.revertWorkspaceBrief(id, version);
    await this.loadDetail(id);
  }

  /** Moves a chat into a workspace, or out of any with null; rolled back when refused. */
  async moveSession(sessionId: string, workspaceId: string | null): Promise<void> {
    const before = this.state.assigned[sessionId];
    const target = this.workspace(workspaceId);
    this.set({ assigned: { ...this.state.assigned, [sessionId]: target ? markOf(target) : null }, suggestions: { ...this.state.suggestions, [sessionId]: null } });
    try {
      await this.client.setSessionWorkspace(sessionId, workspaceId);
    } catch (err) {
      const assigned = { ...this.state.assigned };
      if (before === undefined) delete assigned[sessionId];
      else assigned[sessionId] = before;
      this.set({ assigned });
      throw err;
    }
  }

  /** Accepts a suggestion: into its workspace, or into a new one with its related chats. */
  async acceptSuggestion(s: WorkspaceSuggestion): Promise<WorkspaceMarkData | null> {
    const made = readWorkspace(await this.client.acceptWorkspaceSuggestion(s.id, s.workspaceId ? {} : { sessionIds: s.relatedSessionIds }));
    const mark = made ? markOf(made) : null;
    if (made) this.upsert(made);
    const assigned = { ...this.state.assigned, [s.sessionId]: mark };
    if (!s.workspaceId && mark) for (const chat of s.relatedSessionIds) assigned[chat] = mark;
    this.set({ assigned, suggestions: { ...this.state.suggestions, [s.sessionId]: null } });
    return mark;
  }

  async dismissSuggestion(s: WorkspaceSuggestion): Promise<void> {
    this.set({ suggestions: { ...this.state.suggestions, [s.sessionId]: null } });
    await this.client.dismissWorkspaceSuggestion(s.id).catch(() => {});
  }

  /** Ticks a to-do at once, through the to-do service; rolled back when refused. */
  async setTodoDone(id: string, todoId: string, done: boolean): Promise<void> {
    const detail = this.state.details[id];
    const put = (d: boolean) => {
      const current = this.state.details[id];
      if (!current) return;
      const todos = current.todos.map((t) => (t.id === todoId ? { ...t, done: d } : t));
      this.set({ details: { ...this.state.details, [id]: { ...current, todos, openTodos: todos.filter((t) => !t.done).length } } });
    };
    put(done);
    try {
      await this.client.time.updateTodo(todoId, { done });
    } catch (err) {
      if (detail) put(!done);
      throw err;
    }
  }

  async addTodo(id: string, title: string): Promise<void> {
    const listId = this.state.details[id]?.todoListId ?? null;
    await this.client.time.createTodo({ title: title.trim(), workspaceId: id, ...(listId ? { listId } : {}) });
    await this.loadDetail(id);
  }

  onAutoAssign(listener: (a: AutoAssign) => void): () => void {
    this.autoListeners.add(listener);
    return () => this.autoListeners.delete(listener);
  }

  /** Follows the live events while any view uses the store; answers the detach. */
  attach(onEvent: OnEvent): () => void {
    if (this.attachCount++ === 0) {
      const offs = [
        onEvent("workspace.updated", (body) => this.onUpdated(body)),
        onEvent("workspace.deleted", (body) => {
          const id = isPlainObject(body) ? text(body.workspaceId ?? body.id) : "";
          if (id) this.forget(id);
        }),
        onEvent("session.workspace", (body) => this.onSessionWorkspace(body)),
        onEvent("workspace.suggestion", (body) => {
          const s = isPlainObject(body) ? readSuggestion(body.suggestion ?? body) : null;
          if (s) this.set({ suggestions: { ...this.state.suggestions, [s.sessionId]: s } });
        }),
        onEvent("todo.changed", () => {
          for (const id of Object.keys(this.state.details)) void this.loadDetail(id);
        }),
      ];
      this.detached = () => offs.forEach((off) => off());
    }
    let done = false;
    return () => {
      if (done) return;
      done = true;
      if (--this.attachCount === 0) {
        this.detached?.();
        this.detached = null;
      }
    };
  }

  private onUpdated(body: unknown): void {
    const w = readWorkspace(isPlainObject(body) ? (body.workspace ?? body) : null);
    if (!w) return;
    if (w.archived) this.set({ list: this.state.list.filter((x) => x.id !== w.id) });
    else this.upsert(w);
    if (this.state.details[w.id]) void this.loadDetail(w.id);
  }

  private onSessionWorkspace(body: unknown): void {
    if (!isPlainObject(body) || typeof body.sessionId !== "string") return;
    const sessionId = body.sessionId;
    const id = typeof body.workspaceId === "string" && body.workspaceId ? body.workspaceId : null;
    const given = readWorkspace(body.workspace);
    const known = given ?? this.workspace(id);
    const mark = id && known ? markOf(known) : null;
    const previous = this.state.assigned[sessionId];
    const previousWorkspaceId = typeof body.previousWorkspaceId === "string" ? body.previousWorkspaceId : (previous?.id ?? null);
    this.set({ assigned: { ...this.state.assigned, [sessionId]: mark }, suggestions: { ...this.state.suggestions, [sessionId]: null } });
    // Only the service's own moves are announced; the user knows what they did.
    const byService = body.by === "agent" || body.by === "service" || body.auto === true;
    if (byService && mark) for (const fn of [...this.autoListeners]) fn({ sessionId, workspace: mark, previousWorkspaceId });
    void this.load(true);
  }
}
