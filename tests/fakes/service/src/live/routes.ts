// The live routes of the cloud instance: the chat stream of a sent message, a session's event
// stream with replay after a position, the session's state, and watch leases.

import type { ServerResponse } from "node:http";
import { invalid, notFound, type Reply } from "../http";
import { route, type Route, type Who } from "../routes/types";
import { id } from "../state";
import { agentFor, type Agent } from "../agent/runner";
import { genericInstead } from "../generic/store";
import { hubFor, isStoredMessage, type ChatPlan, type LiveHub, type LiveSession } from "./hub";
import { cut, openEventStream, sleep, sseText, writable, type SseFrame } from "./sse";

/** A reply written over time by the route itself. */
export interface StreamReply extends Reply {
  stream(res: ServerResponse, headers: Record<string, string>): void | Promise<void>;
}

export const isStreamReply = (reply: Reply): reply is StreamReply => typeof (reply as Partial<StreamReply>).stream === "function";

const streamReply = (stream: StreamReply["stream"]): StreamReply => ({ stream });

const SESSIONS = "/u/ambrel-cloud/sessions/:id";
const WATCH = "/u/ambrel-cloud/swarm/runs/:run/members/:member/watch";

function ownSession(hub: LiveHub, sessionId: string | undefined, who: Who | null): LiveSession {
  const s = sessionId ? hub.sessions.get(sessionId) : undefined;
  if (!s || (s.userId !== null && s.userId !== who!.user.id)) throw notFound("No such session");
  return s;
}

async function writePieces(res: ServerResponse, pieces: (string | Buffer)[], gapMs: number): Promise<boolean> {
  for (const piece of pieces) {
    if (!writable(res)) return false;
    res.write(piece);
    if (gapMs > 0) await sleep(gapMs);
  }
  return writable(res);
}

function finish(res: ServerResponse, then: string | undefined): void {
  if (!writable(res)) return;
  if (then === "abrupt") cut(res);
  else if (then === "interrupted") res.end(sseText({ event: "stream.interrupted", data: {} }));
  else if (then !== "stall") res.end();
}

async function answerChat(agent: Agent, s: LiveSession, who: Who, message: string, files: { id: string; name: string }[], plan: ChatPlan, res: ServerResponse, headers: Record<string, string>, key: string | null) {
  if (plan.hold) await plan.hold;
  if (plan.acceptAfterMs) await sleep(plan.acceptAfterMs);
  openEventStream(res, headers);
  const gapMs = plan.gapMs ?? 0;
  if (plan.chunks) {
    if (await writePieces(res, plan.chunks, gapMs)) finish(res, plan.then);
    return;
  }

  // A message sent again with the same key gets the run it started, not a second one.
  const known = key ? s.keys.get(key) : undefined;
  if (known) {
    const replay = s.events.filter((e) => isStoredMessage(e.data) && e.data.run_id === known).map((e) => sseText({ event: e.event, data: e.data }));
    if (!(await writePieces(res, replay, gapMs))) return;
    const run = agent.runs.get(known);
    if (run) run.listen({ res });
    else res.end();
    return;
  }

  const then = plan.then ?? "end";
  const shown = then === "end" ? Number.POSITIVE_INFINITY : (plan.upTo ?? (then === "stall" ? 1 : 2));
  agent.start({ session: s, userId: who.user.id, message, files, key, listener: { res, shown, then }, gapMs, script: plan.script });
}

async function follow(hub: LiveHub, s: LiveSession, after: number, res: ServerResponse, headers: Record<string, string>) {
  const plan = hub.takeFollowPlan();
  openEventStream(res, headers);
  if (plan.frames) {
    if (!(await writePieces(res, plan.frames.map((f: SseFrame) => sseText(f)), 0))) return;
    if (plan.then && plan.then !== "live") return finish(res, plan.then);
  }
  let sent = 0;
  for (const e of s.events) {
    if (e.seq <= after) continue;
    if (plan.dropAfter !== undefined && sent >= plan.dropAfter) return cut(res);
    res.write(sseText({ id: e.seq, event: e.event, data: e.data }));
    sent++;
  }
  if (plan.dropAfter !== undefined && sent >= plan.dropAfter) return cut(res);
  s.followers.add(res);
  // A comment now and then, so a quiet chat is not taken for a dead connection.
  const keepAlive = setInterval(() => {
    if (writable(res)) res.write(": keep-alive\n\n");
  }, hub.keepAliveMs);
  keepAlive.unref();
  res.on("close", () => {
    clearInterval(keepAlive);
    s.followers.delete(res);
  });
}

const position = (v: string | null | undefined) => {
  const n = Number(v ?? "");
  return Number.isSafeInteger(n) && n > 0 ? n : 0;
};

export const liveRoutes: Route[] = [
  route("edge", "POST", "/u/api/sessions/:id/chat/stream", true, async (ctx, { state }, who) => {
    const hub = hubFor(state);
    const body = await ctx.json();
    if (typeof body.message !== "string" || body.message.trim() === "") throw invalid(["message"], "message: write something first");
    if (body.attachments !== undefined && !Array.isArray(body.attachments)) throw invalid(["attachments"]);
    const sessionId = ctx.params.id as string;
    const existing = hub.sessions.get(sessionId);
    if (existing && existing.userId !== null && existing.userId !== who!.user.id) throw notFound("No such session");
    const s = existing ?? hub.session(sessionId, who!.user.id);
    const key = ctx.header("idempotency-key") ?? null;
    hub.chats.push({ sessionId, body, accept: ctx.header("accept") ?? null, idempotencyKey: key });
    if (s.activeRunId && !(key && s.keys.has(key))) {
      return { status: 409, json: { error: { code: "run_active", message: "A run is already going on in this chat", run_id: s.activeRunId } } };
    }
    const plan = hub.takeChatPlan();
    const message = body.message;
    // The files sent with it: the caller's own stored files, by id.
    const files = ((body.attachments ?? []) as unknown[]).flatMap((f) => {
      const file = typeof f === "string" ? state.files.get(f) : undefined;
      return file && file.userId === who!.user.id ? [{ id: file.id, name: file.name }] : [];
    });
    return streamReply((res, headers) => answerChat(agentFor(state), s, who!, message, files, plan, res, headers, key));
  }),

  route("edge", "GET", `${SESSIONS}/stream`, true, (ctx, { state }, who) => {
    const hub = hubFor(state);
    const s = ownSession(hub, ctx.params.id, who);
    const afterParam = ctx.url.searchParams.get("after");
    const lastEventId = ctx.header("last-event-id") ?? null;
    hub.follows.push({ sessionId: s.id, after: afterParam, lastEventId });
    const after = Math.max(position(afterParam), position(lastEventId));
    return streamReply((res, headers) => follow(hub, s, after, res, headers));
  }),

  route("edge", "GET", `${SESSIONS}/state`, true, (ctx, env, who) => {
    const hub = hubFor(env.state);
    const found = hub.sessions.get(ctx.params.id as string);
    const mine = found && (found.userId === null || found.userId === who!.user.id) ? found : null;
    const instead = genericInstead(ctx, env, mine !== null);
    if (instead) return instead;
    if (!mine) throw notFound("No such session");
    const agent = agentFor(env.state);
    return {
      json: {
        activeRunId: mine.activeRunId,
        runStartSeq: mine.runStartSeq,
        lastSeq: hub.lastSeq(mine),
        runState: agent.runStateOf(mine),
        interrupted: false,
        pendingApprovals: agent.pendingApprovals(mine),
      },
    };
  }),

  route("edge", "POST", WATCH, true, async (ctx, { state }, who) => {
    const hub = hubFor(state);
    const body = await ctx.json();
    const runId = ctx.params.run as string;
    const memberId = ctx.params.member as string;
    const asked = typeof body.watch_id === "string" ? body.watch_id : null;
    hub.leaseLog.push({ method: "POST", runId, memberId, watchId: asked, noWake: ctx.header("x-ambrel-no-wake") === "1" });
    let lease = asked ? hub.leases.get(asked) : undefined;
    if (lease && (lease.userId !== who!.user.id || lease.runId !== runId || lease.memberId !== memberId)) lease = undefined;
    if (lease) lease.renewals++;
    else {
      lease = { watchId: id("w_"), userId: who!.user.id, runId, memberId, renewals: 0 };
      hub.leases.set(lease.watchId, lease);
    }
    return { json: { ok: true, ttl_s: hub.leaseTtlSec, watch_id: lease.watchId } };
  }),

  route("edge", "DELETE", WATCH, true, (ctx, { state }, who) => {
    const hub = hubFor(state);
    const runId = ctx.params.run as string;
    const memberId = ctx.params.member as string;
    const watchId = ctx.url.searchParams.get("watch_id");
    hub.leaseLog.push({ method: "DELETE", runId, memberId, watchId, noWake: ctx.header("x-ambrel-no-wake") === "1" });
    for (const lease of [...hub.leases.values()]) {
      const mine = lease.userId === who!.user.id && lease.runId === runId && lease.memberId === memberId;
      if (mine && (watchId === null || lease.watchId === watchId)) hub.leases.delete(lease.watchId);
    }
    return { status: 204 };
  }),
];
