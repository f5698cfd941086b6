// The actions on a chat's messages: rewinding to a user message (it and everything after it
// go), branching the history through a message into a new chat, a new chat inheriting another's
// workspace and coding project, and resuming a stopped or failed turn as a new run.

import { HttpError, invalid, notFound, type Ctx } from "../http";
import { genericInstead } from "../generic/store";
import { agentFor } from "../agent/runner";
import { hubFor, isStoredMessage, type LiveSession, type StoredMessage } from "../live/hub";
import { workspacesFor } from "../routes/workspaces";
import { notifyFor } from "../routes/notify";
import { route, type Env, type Route, type Who } from "../routes/types";
import { id } from "../state";

const CLOUD = "/u/ambrel-cloud/sessions/:id";
/** The text a resumed turn's run is started with; the history keeps it as a hidden user message. */
export const RESUME_TEXT = "[QUARN RESUME] Continue the answer you were giving where it stopped.";

const runActive = (s: LiveSession) => new HttpError(409, "run_active", "Quarn is still working in this chat", { runId: s.activeRunId });
const notRewindable = () => new HttpError(409, "not_rewindable", "This message can’t be changed anymore");

function ownChat(ctx: Ctx, env: Env, who: Who | null) {
  const s = hubFor(env.state).sessions.get(ctx.params.id as string);
  const mine = s && (s.userId === null || s.userId === who!.user.id) ? s : null;
  return { s: mine, instead: genericInstead(ctx, env, mine !== null) };
}

/** The index of the user message with this id (numbers and digit strings match alike). */
function userMessageAt(s: LiveSession, messageId: unknown): number {
  if (typeof messageId !== "string" && typeof messageId !== "number") throw invalid(["message_id"]);
  const wanted = String(messageId);
  return s.messages.findIndex((m) => isStoredMessage(m) && String(m.id) === wanted && m.role === "user" && m.quarn_compacted !== true);
}

/** When the stored record was written, in seconds; null for a record without a time. */
const timeOf = (m: unknown): number | null => (isStoredMessage(m) && typeof m.timestamp === "number" ? m.timestamp : null);

/** Run records started after the message at `index` (its own run included). */
const runsFrom = (s: LiveSession, index: number) => {
  const at = Math.round((timeOf(s.messages[index]) ?? Number.POSITIVE_INFINITY) * 1000);
  return (r: { startedAt: number }) => r.startedAt >= at;
};

/** A title no other chat of the account has: the given one, else " 2", " 3"… after it. */
function freeTitle(env: Env, userId: string, title: string | null): string | null {
  if (title === null) return null;
  const taken = new Set([...hubFor(env.state).sessions.values()].filter((c) => c.userId === userId).map((c) => c.title?.toLowerCase()));
  for (let n = 1; ; n++) {
    const candidate = n === 1 ? title : `${title} ${n}`;
    if (!taken.has(candidate.toLowerCase())) return candidate;
  }
}

export const messageActionRoutes: Route[] = [
  route("edge", "POST", `${CLOUD}/rewind`, true, async (ctx, env, who) => {
    const { s, instead } = ownChat(ctx, env, who);
    if (instead) return instead;
    if (!s) throw notFound("No such chat");
    const body = await ctx.json();
    if (s.activeRunId) throw runActive(s);
    const at = userMessageAt(s, body.message_id);
    if (at < 0) throw notRewindable();
    const dropped = runsFrom(s, at);
    s.runs = s.runs.filter((r) => !dropped(r));
    s.messages = s.messages.slice(0, at);
    s.lastActive = env.state.now();
    env.state.changed();
    return { json: { ok: true, messages: s.messages.length } };
  }),

  // With `through`, the new chat keeps the message's whole turn (its answer too); without, the
  // history before it, and the message's text comes back to be edited there.
  route("edge", "POST", `${CLOUD}/branch`, true, async (ctx, env, who) => {
    const { s, instead } = ownChat(ctx, env, who);
    if (instead) return instead;
    if (!s) throw notFound("No such chat");
    const body = await ctx.json();
    const at = userMessageAt(s, body.message_id);
    if (at < 0) throw notFound("No such message in this chat");
    let end = at;
    if (body.through === true) {
      end = at + 1;
      while (end < s.messages.length && !(isStoredMessage(s.messages[end]) && (s.messages[end] as StoredMessage).role === "user")) end++;
    }
    const hub = hubFor(env.state);
    const asked = typeof body.title === "string" && body.title.trim() !== "" ? body.title.trim() : null;
    const fork = hub.session(id("s_"), who!.user.id);
    fork.title = freeTitle(env, who!.user.id, asked ?? s.title);
    fork.messages = s.messages.slice(0, end).map((m) => (isStoredMessage(m) ? { ...m, id: "msg_" + id("").slice(0, 12) } : m));
    const lastAt = timeOf(s.messages[end - 1]);
    const until = lastAt !== null ? Math.round(lastAt * 1000) : Number.NEGATIVE_INFINITY;
    fork.runs = s.runs.filter((r) => r.startedAt <= until && r.state !== "running").map((r) => ({ ...r }));
    const text = body.through === true ? "" : String((s.messages[at] as StoredMessage).content ?? "");
    env.state.changed();
    return {
      status: 201,
      json: { session: { id: fork.id, title: fork.title, created_at: Math.floor(fork.createdAt / 1000), last_active: Math.floor(fork.lastActive / 1000), run_state: "idle" }, text },
    };
  }),

  // The account's side: the new chat joins the old one's workspace and coding project.
  route("api", "PUT", "/v1/sessions/:id/inherit", true, async (ctx, env, who) => {
    const body = await ctx.json();
    const from = typeof body.from === "string" ? body.from : "";
    if (from === "") throw invalid(["from"]);
    const hub = hubFor(env.state);
    const mine = (sid: string) => {
      const c = hub.sessions.get(sid);
      return c && c.userId === who!.user.id ? c : null;
    };
    const to = mine(ctx.params.id as string);
    const old = mine(from);
    const instead = genericInstead(ctx, env, to !== null && old !== null);
    if (instead) return instead;
    if (!to || !old) throw notFound("No such chat");
    const userId = who!.user.id;
    const workspaces = workspacesFor(env.state);
    const workspaceId = workspaces.chats(userId).get(old.id) ?? null;
    if (workspaceId && workspaces.of(userId).has(workspaceId)) workspaces.assign(userId, to.id, workspaceId, "user");
    const projects = notifyFor(env.state).projectChats;
    const own = projects.get(userId);
    const projectId = own?.[old.id] ?? null;
    if (own && projectId) own[to.id] = projectId;
    return { json: { ok: true, workspaceId, projectId } };
  }),

  // A turn that was stopped or failed goes on as a new run, followed on the session stream.
  route("edge", "POST", `${CLOUD}/resume`, true, (ctx, env, who) => {
    const { s, instead } = ownChat(ctx, env, who);
    if (instead) return instead;
    if (!s) throw notFound("No such chat");
    if (s.activeRunId) throw runActive(s);
    const last = s.runs.at(-1);
    if (!last || (last.state !== "cancelled" && last.state !== "failed")) throw new HttpError(409, "nothing_to_resume", "There is nothing to continue in this chat");
    const run = agentFor(env.state).start({ session: s, userId: who!.user.id, message: RESUME_TEXT, resumeOf: last.userText });
    return { json: { ok: true, runId: run.id } };
  }),
];
