// The file changes of a chat's turns on the cloud instance: the list, a file's diff, undo and
// redo. A change shares files with later applied changes: undoing it alone would leave those
// edits on top of the old text, so the service asks for a cascade; files edited outside the
// chat since ("changed since") ask for force. A running turn keeps every change as it is.

import type { Ctx, Reply } from "../http";
import { genericInstead } from "../generic/store";
import { hubFor } from "../live/index";
import type { State } from "../state";
import { route, type Env, type Route } from "../routes/types";

const CLOUD = "/u/ambrel-cloud/sessions";

export interface ChangedFile {
  path: string;
  status: "added" | "modified" | "deleted";
  added: number;
  removed: number;
  diff?: string;
  binary?: boolean;
}

export interface SeededChange {
  id: string;
  /** The turn (its user message's id) the change belongs to. */
  messageId?: string;
  startedAt?: number;
  userText?: string;
  files: ChangedFile[];
  state?: "applied" | "undone";
  undoable?: boolean;
}

interface Change extends Required<Omit<SeededChange, "messageId">> {
  messageId: string | null;
}

export class ChangesStore {
  readonly bySession = new Map<string, Change[]>();
  /** Paths edited outside the chat since its changes were made, per chat. */
  readonly touched = new Map<string, Set<string>>();

  reset(): void {
    this.bySession.clear();
    this.touched.clear();
  }

  seed(sessionId: string, changes: SeededChange[]): void {
    this.bySession.set(
      sessionId,
      changes.map((c, i) => ({
        id: c.id,
        messageId: c.messageId ?? null,
        startedAt: c.startedAt ?? 1_700_000_000_000 + i * 60_000,
        userText: c.userText ?? "",
        files: c.files,
        state: c.state ?? "applied",
        undoable: c.undoable ?? true,
      })),
    );
    this.touched.delete(sessionId);
  }

  touch(sessionId: string, paths: string[]): void {
    const set = this.touched.get(sessionId) ?? new Set<string>();
    for (const p of paths) set.add(p);
    this.touched.set(sessionId, set);
  }
}

const stores = new WeakMap<State, ChangesStore>();

export function changesFor(state: State): ChangesStore {
  let store = stores.get(state);
  if (!store) stores.set(state, (store = new ChangesStore()));
  return store;
}

const conflict = (code: string, message: string, extra: Record<string, unknown> = {}): Reply => ({
  status: code === "not_found" ? 404 : 409,
  json: { error: { code, message, ...extra } },
});

const record = (c: Change) => ({
  id: c.id,
  messageId: c.messageId,
  startedAt: c.startedAt,
  userText: c.userText,
  files: c.files.map(({ diff: _diff, ...f }) => f),
  state: c.state,
  undoable: c.undoable,
  truncated: false,
});

const pathsOf = (c: Change) => new Set(c.files.map((f) => f.path));
const overlaps = (a: Set<string>, b: Change) => b.files.some((f) => a.has(f.path));

/** Undo (to "undone") or redo (to "applied") one change, with the later (or earlier) ones it drags along. */
function flip(env: Env, sessionId: string, changeId: string, body: Record<string, unknown>, to: "undone" | "applied"): Reply {
  const store = changesFor(env.state);
  const list = store.bySession.get(sessionId) ?? [];
  const at = list.findIndex((c) => c.id === changeId);
  const change = list[at];
  if (!change) return conflict("not_found", "This change is too old to undo.");
  if (hubFor(env.state).sessions.get(sessionId)?.activeRunId) return conflict("busy", "A turn is running.");
  if (!change.undoable) return conflict("not_found", "This change can no longer be undone.");
  const from = to === "undone" ? "applied" : "undone";
  if (change.state !== from) return { json: { [to === "undone" ? "undone" : "redone"]: [], files: [] } };
  // Undo reaches forward to later applied changes of the same files; redo back to earlier undone ones.
  const paths = pathsOf(change);
  const others = (to === "undone" ? list.slice(at + 1) : list.slice(0, at)).filter((c) => c.state === from && overlaps(paths, c));
  if (others.length > 0 && body.cascade !== true) {
    return conflict("conflict", "Later changes edited the same files.", { later: others.map((c) => c.id), files: [...paths] });
  }
  const moving = [change, ...others];
  const files = [...new Set(moving.flatMap((c) => c.files.map((f) => f.path)))];
  const touched = store.touched.get(sessionId);
  const edited = files.filter((f) => touched?.has(f));
  if (edited.length > 0 && body.force !== true) return conflict("changed_since", "These files changed since.", { files: edited });
  for (const c of moving) c.state = to;
  for (const f of edited) touched?.delete(f);
  return { json: { [to === "undone" ? "undone" : "redone"]: moving.map((c) => c.id), files } };
}

const bodyOf = async (ctx: { json(): Promise<unknown> }) => {
  const b = await ctx.json().catch(() => null);
  return typeof b === "object" && b !== null ? (b as Record<string, unknown>) : {};
};

/** A chat whose changes were never seeded leaves the answer to the generic store (when it is on). */
const instead = (ctx: Ctx, env: Env) => genericInstead(ctx, env, changesFor(env.state).bySession.has(ctx.params.id as string));

export const changesRoutes: Route[] = [
  route("edge", "GET", `${CLOUD}/:id/changes`, true, (ctx, env) => {
    const other = instead(ctx, env);
    if (other) return other;
    const list = changesFor(env.state).bySession.get(ctx.params.id as string) ?? [];
    return { json: { changes: list.map(record) } };
  }),
  route("edge", "GET", `${CLOUD}/:id/changes/:change/diff`, true, (ctx, env) => {
    const other = instead(ctx, env);
    if (other) return other;
    const list = changesFor(env.state).bySession.get(ctx.params.id as string) ?? [];
    const change = list.find((c) => c.id === ctx.params.change);
    const file = change?.files.find((f) => f.path === ctx.url.searchParams.get("path"));
    if (!file) return conflict("not_found", "No such file in this change.");
    return { json: { path: file.path, binary: file.binary === true, diff: file.diff ?? "" } };
  }),
  route("edge", "POST", `${CLOUD}/:id/changes/:change/undo`, true, async (ctx, env) =>
    (await instead(ctx, env)) ?? flip(env, ctx.params.id as string, ctx.params.change as string, await bodyOf(ctx), "undone"),
  ),
  route("edge", "POST", `${CLOUD}/:id/changes/:change/redo`, true, async (ctx, env) =>
    (await instead(ctx, env)) ?? flip(env, ctx.params.id as string, ctx.params.change as string, await bodyOf(ctx), "applied"),
  ),
];

/** Control: {reset?, sessionId, changes?: SeededChange[], touch?: paths} → the chat's list. */
export function changesControlAction(state: State, body: Record<string, unknown> | null): unknown {
  const store = changesFor(state);
  if (body?.reset === true) store.reset();
  const sessionId = typeof body?.sessionId === "string" ? body.sessionId : null;
  if (sessionId === null) return { ok: true };
  if (Array.isArray(body?.changes)) store.seed(sessionId, body.changes as SeededChange[]);
  if (Array.isArray(body?.touch)) store.touch(sessionId, body.touch.filter((p): p is string => typeof p === "string"));
  return { changes: (store.bySession.get(sessionId) ?? []).map(record) };
}
