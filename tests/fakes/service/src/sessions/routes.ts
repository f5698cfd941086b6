// The chats of the cloud instance: the list, one chat, creating, renaming, pinning, archiving
// and deleting, its stored history, its runs and its approval requests.

import { HttpError, invalid, notFound, type Ctx } from "../http";
import { genericInstead } from "../generic/store";
import { ORIGIN, agentFor } from "../agent/runner";
import { hubFor, isStoredMessage, type LiveHub, type LiveSession, type StoredMessage } from "../live/hub";
import { route, type Env, type Route, type Who } from "../routes/types";
import { workspacesFor } from "../routes/workspaces";
import { id, type State } from "../state";

const S = "/u/api/sessions";
const CLOUD = "/u/ambrel-cloud/sessions";
const TITLE_MAX = 200;
const LIST_MAX = 500;
const PAGE_MAX = 1_000;

const seconds = (ms: number) => Math.floor(ms / 1000);

/** The workspace a chat sits in, as the list shows it; null when none. */
function workspaceOf(state: State, s: LiveSession) {
  if (!s.userId) return null;
  const store = workspacesFor(state);
  const w = store.of(s.userId).get(store.chats(s.userId).get(s.id) ?? "");
  return w ? { id: w.id, name: w.name, emoji: w.emoji, color: w.color } : null;
}

function entry(env: Env, s: LiveSession) {
  const hub = hubFor(env.state);
  return {
    id: s.id,
    title: s.title,
    created_at: seconds(s.createdAt),
    last_active: seconds(s.lastActive),
    pinned: s.pinned,
    archived: s.archived,
    run_state: agentFor(env.state).runStateOf(s),
    run_id: s.activeRunId,
    last_seq: hub.lastSeq(s),
    workspace: workspaceOf(env.state, s),
  };
}

const mineOnly = (hub: LiveHub, who: Who) => [...hub.sessions.values()].filter((s) => s.userId === who.user.id);

/** The caller's chat by the path's id (null when unknown), and the generic store's answer in its place. */
function ownChat(ctx: Ctx, env: Env, who: Who | null) {
  const s = hubFor(env.state).sessions.get(ctx.params.id as string);
  const mine = s && (s.userId === null || s.userId === who!.user.id) ? s : null;
  return { s: mine, instead: genericInstead(ctx, env, mine !== null) };
}

function titleOf(value: unknown): string | null {
  if (value === undefined || value === null) return null;
  if (typeof value !== "string" || [...value.trim()].length > TITLE_MAX) throw invalid(["title"], "title: up to 200 characters");
  return value.trim() === "" ? null : value.trim();
}

/** Two chats of one account never share a title. */
function checkTitleFree(hub: LiveHub, who: Who, title: string | null, except: string | null): void {
  if (title === null) return;
  const wanted = title.toLowerCase();
  if (mineOnly(hub, who).some((s) => s.id !== except && s.title?.toLowerCase() === wanted)) {
    throw new HttpError(409, "conflict", `A chat named “${title}” already exists`);
  }
}

const count = (v: string | null, fallback: number, max: number) => {
  const n = Number(v ?? "");
  return Number.isInteger(n) && n > 0 ? Math.min(n, max) : fallback;
};

export const sessionRoutes: Route[] = [
  // The account's view of the chats (the notifier compares it with what it saw before going offline).
  route("api", "GET", "/v1/sessions", true, (ctx, env, who) => {
    const hub = hubFor(env.state);
    const limit = count(ctx.url.searchParams.get("limit"), 50, LIST_MAX);
    // A workspace's page asks for its own chats only.
    const workspace = ctx.url.searchParams.get("workspace");
    const inWorkspace = workspace ? workspacesFor(env.state).chats(who!.user.id) : null;
    const mine = mineOnly(hub, who!)
      .filter((s) => !s.archived && (!inWorkspace || inWorkspace.get(s.id) === workspace))
      .sort((a, b) => b.lastActive - a.lastActive)
      .slice(0, limit);
    const instead = genericInstead(ctx, env, mine.length > 0);
    if (instead) return instead;
    return { json: { sessions: mine.map((s) => ({ ...entry(env, s), origin: ORIGIN, devices: [] })), background: [] } };
  }),

  route("edge", "GET", S, true, (ctx, env, who) => {
    const hub = hubFor(env.state);
    const mine = mineOnly(hub, who!).filter((s) => !s.archived);
    const instead = genericInstead(ctx, env, mine.length > 0);
    if (instead) return instead;
    const limit = count(ctx.url.searchParams.get("limit"), 50, LIST_MAX);
    const sessions = mine.sort((a, b) => b.lastActive - a.lastActive).slice(0, limit);
    return { json: { sessions: sessions.map((s) => entry(env, s)) } };
  }),

  route("edge", "POST", S, true, async (ctx, env, who) => {
    const hub = hubFor(env.state);
    const title = titleOf((await ctx.json()).title);
    checkTitleFree(hub, who!, title, null);
    const s = hub.session(id("s_"), who!.user.id);
    s.title = title;
    return { status: 201, json: entry(env, s) };
  }),

  route("edge", "GET", `${CLOUD}/archived`, true, (ctx, env, who) => {
    const archived = mineOnly(hubFor(env.state), who!).filter((s) => s.archived);
    const instead = genericInstead(ctx, env, archived.length > 0);
    if (instead) return instead;
    return { json: { sessions: archived.map((s) => entry(env, s)) } };
  }),

  // Finds the words in the stored messages; each hit's snippet marks the match with >>> and <<<.
  route("edge", "GET", `${S}/search`, true, (ctx, env, who) => {
    const q = (ctx.url.searchParams.get("q") ?? "").trim();
    if (q === "") throw invalid(["q"]);
    const limit = count(ctx.url.searchParams.get("limit"), 20, 100);
    const results: Record<string, unknown>[] = [];
    for (const s of mineOnly(hubFor(env.state), who!).filter((c) => !c.archived)) {
      const hit = s.messages.find((m): m is StoredMessage => isStoredMessage(m) && typeof m.content === "string" && m.content.toLowerCase().includes(q.toLowerCase()));
      if (!hit) continue;
      results.push({ session_id: s.id, title: s.title, role: hit.role, snippet: snippetOf(hit.content as string, q), last_active: seconds(s.lastActive) });
    }
    // Only an answer a test put there for this path stands in for the real search.
    const instead = genericInstead(ctx, env, true);
    if (instead) return instead;
    return { json: { results: results.slice(0, limit) } };
  }),

  route("edge", "GET", `${S}/:id`, true, (ctx, env, who) => {
    const { s, instead } = ownChat(ctx, env, who);
    if (instead) return instead;
    if (!s) throw notFound("No such chat");
    return { json: entry(env, s) };
  }),

  route("edge", "PATCH", `${S}/:id`, true, async (ctx, env, who) => {
    const { s, instead } = ownChat(ctx, env, who);
    if (instead) return instead;
    if (!s) throw notFound("No such chat");
    const body = await ctx.json();
    const bad = ["pinned", "archived"].filter((k) => body[k] !== undefined && typeof body[k] !== "boolean");
    if (bad.length) throw invalid(bad);
    if (body.title !== undefined) {
      const title = titleOf(body.title);
      checkTitleFree(hubFor(env.state), who!, title, s.id);
      s.title = title;
    }
    if (typeof body.pinned === "boolean") s.pinned = body.pinned;
    if (typeof body.archived === "boolean") s.archived = body.archived;
    return { json: entry(env, s) };
  }),

  route("edge", "DELETE", `${S}/:id`, true, (ctx, env, who) => {
    const { s, instead } = ownChat(ctx, env, who);
    if (instead) return instead;
    if (!s) throw notFound("No such chat");
    const hub = hubFor(env.state);
    const run = s.activeRunId ? agentFor(env.state).runs.get(s.activeRunId) : undefined;
    run?.stop();
    for (const res of s.followers) res.end();
    hub.sessions.delete(s.id);
    hub.sockets.publishTo(who!.user.id, "session.deleted", { sessionId: s.id });
    return { status: 204 };
  }),

  // The newest page first when asked for "latest": `offset` counts back from the end.
  route("edge", "GET", `${S}/:id/messages`, true, (ctx, env, who) => {
    const { s, instead } = ownChat(ctx, env, who);
    if (instead) return instead;
    if (!s) throw notFound("No such chat");
    const all = s.messages;
    const q = ctx.url.searchParams;
    const limit = count(q.get("limit"), PAGE_MAX, PAGE_MAX);
    const offset = count(q.get("offset"), 0, Number.MAX_SAFE_INTEGER);
    const end = q.get("order") === "latest" ? Math.max(0, all.length - offset) : Math.min(all.length, offset + limit);
    const start = q.get("order") === "latest" ? Math.max(0, end - limit) : Math.min(all.length, offset);
    return { json: { session_id: s.id, data: all.slice(start, end), pagination: { total: all.length, limit } } };
  }),

  route("edge", "GET", `${CLOUD}/:id/runs`, true, (ctx, env, who) => {
    const { s, instead } = ownChat(ctx, env, who);
    if (instead) return instead;
    if (!s) throw notFound("No such chat");
    return { json: { runs: s.runs } };
  }),

  route("edge", "GET", `${CLOUD}/:id/approvals`, true, (ctx, env, who) => {
    const { s, instead } = ownChat(ctx, env, who);
    if (instead) return instead;
    if (!s) throw notFound("No such chat");
    return { json: { cards: s.approvals } };
  }),
];

/** Up to 40 characters either side of the first match, the match marked. */
function snippetOf(text: string, q: string): string {
  const at = text.toLowerCase().indexOf(q.toLowerCase());
  const from = Math.max(0, at - 40);
  const before = (from > 0 ? "…" : "") + text.slice(from, at);
  const after = text.slice(at + q.length, at + q.length + 40);
  return `${before}>>>${text.slice(at, at + q.length)}<<<${after}${at + q.length + 40 < text.length ? "…" : ""}`;
}

/**
 * The control action "chats": stored chats for an account ({email?, chats: [{id?, title,
 * hoursAgo?, pinned?, archived?, messages?: [text, …] (user and assistant in turn)}]}); answers
 * {chats: [{id, title}]} and, with `list: true`, every chat of the account with pinned and archived.
 */
export function chatsControlAction(state: State, body: Record<string, unknown> | null): unknown {
  const email = typeof body?.email === "string" ? body.email.toLowerCase() : "ada@example.com";
  const user = state.userByEmail(email);
  if (!user) throw notFound("No such account");
  const hub = hubFor(state);
  const made: { id: string; title: string | null }[] = [];
  for (const c of Array.isArray(body?.chats) ? (body.chats as Record<string, unknown>[]) : []) {
    const s = hub.session(typeof c.id === "string" ? c.id : id("s_"), user.id);
    s.title = typeof c.title === "string" ? c.title : null;
    const at = state.now() - (typeof c.hoursAgo === "number" ? c.hoursAgo : 0) * 3_600_000;
    s.createdAt = at;
    s.lastActive = at;
    s.pinned = c.pinned === true;
    s.archived = c.archived === true;
    const texts = Array.isArray(c.messages) ? c.messages.filter((m): m is string => typeof m === "string") : [];
    s.messages = texts.map((content, i) => ({ id: id("m_"), role: i % 2 === 0 ? "user" : "assistant", content, timestamp: seconds(at) }));
    made.push({ id: s.id, title: s.title });
  }
  const out: Record<string, unknown> = { chats: made };
  if (body?.list === true) {
    out.all = mineOnly(hub, { user } as Who).map((s) => ({ id: s.id, title: s.title, pinned: s.pinned, archived: s.archived }));
  }
  return out;
}
