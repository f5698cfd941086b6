// Multi-agent runs on the cloud instance: the runs of a chat, one run's snapshot and a member's
// own chat read page by page after a cursor. Tests seed the runs; an instance put to sleep
// answers "asleep" to reads that must not wake it and wakes for any other read.

import { HttpError, notFound, type Ctx, type Reply } from "../http";
import type { State } from "../state";
import { genericFor } from "../generic/store";
import { hubFor } from "../live/hub";
import { route, type Env, type Route } from "./types";

type Doc = Record<string, unknown>;

const TERMINAL = ["done", "failed", "stopped", "interrupted"];

export interface SeededRun {
  /** The chat the run belongs to. */
  session: string;
  run: Doc & { id: string };
  members?: Doc[];
  board?: Doc[];
  messages?: Doc[];
  notices?: Doc[];
  approvals?: Doc[];
  screens?: Doc[];
  /** Each member's chat rows, with numeric ids. */
  transcripts?: Record<string, (Doc & { id: number })[]>;
}

export class SwarmStore {
  readonly runs = new Map<string, SeededRun>();
  asleep = false;
  /** Reads that woke the instance. */
  wakes = 0;
  pageSize = 100;

  /** Answers a playing run waits on, by key ("answer:<run>:<message id>"). */
  private readonly waiting = new Map<string, (text: string) => void>();
  /** Who takes the answer to a helper's approval, by request id; false when it is no longer open. */
  readonly approvers = new Map<string, (choice: string) => boolean>();

  /** Resolves with the answer given on the run's routes. */
  waitFor(key: string): Promise<string> {
    return new Promise((resolve) => this.waiting.set(key, resolve));
  }

  private settle(key: string, text: string): boolean {
    const resolve = this.waiting.get(key);
    this.waiting.delete(key);
    resolve?.(text);
    return resolve !== undefined;
  }

  seed(run: SeededRun): void {
    this.runs.set(run.run.id, run);
  }

  reset(): void {
    this.runs.clear();
    this.waiting.clear();
    this.approvers.clear();
    this.asleep = false;
    this.wakes = 0;
    this.pageSize = 100;
  }

  /** The user's answer to a helper's question; false when it was answered before. */
  answer(seeded: SeededRun, messageId: number, text: string): boolean {
    const question = seeded.messages?.find((m) => m.id === messageId && m.kind === "question");
    if (!question) throw notFound("No such question");
    if (this.settle(`answer:${seeded.run.id}:${messageId}`, text)) return true;
    if (question.read_at !== null && question.read_at !== undefined) return false;
    question.read_at = Date.now() / 1000;
    const messages = (seeded.messages ??= []);
    messages.push({ id: messages.length + 1, run_id: seeded.run.id, from_id: "user", to_id: question.from_id, kind: "answer", body: text, reply_to: messageId, created_at: Date.now() / 1000 });
    return true;
  }

  /** A note to a working helper, kept in its chat; false when the helper has finished. */
  steer(seeded: SeededRun, memberId: string, text: string): boolean {
    const member = seeded.members?.find((m) => (m.id ?? m.member_id) === memberId);
    if (!member) throw notFound("No such helper");
    if (TERMINAL.includes(String(member.status))) return false;
    const rows = ((seeded.transcripts ??= {})[memberId] ??= []);
    rows.push({ id: rows.length + 1, role: "user", content: text, display_kind: "steer", timestamp: Date.now() / 1000 });
    // A playing run may take the note up ("steer:<run>:<member>").
    this.settle(`steer:${seeded.run.id}:${memberId}`, text);
    return true;
  }

  /**
   * Stops the working helpers named (every one, the run's own member too, when none is named):
   * answers the stop events to send, empty when none was working. A whole run stopped ends its
   * playing script ("stop:<run>").
   */
  stop(seeded: SeededRun, memberId: string | null): { type: string; [key: string]: unknown }[] {
    const now = Date.now() / 1000;
    const members = (seeded.members ?? []).filter((m) => memberId === null || (m.id ?? m.member_id) === memberId);
    if (memberId !== null && members.length === 0) throw notFound("No such helper");
    const events: { type: string; [key: string]: unknown }[] = [];
    for (const m of members) {
      if (TERMINAL.includes(String(m.status))) continue;
      Object.assign(m, { status: "stopped", finished_at: now, waiting_on: null });
      if (m.kind !== "root") events.push({ type: "subagent.complete", member_id: m.id, status: "stopped", summary: "Stopped by you." });
    }
    if (memberId === null && !TERMINAL.includes(String(seeded.run.status))) {
      Object.assign(seeded.run, { status: "stopped", finished_at: now });
      seeded.approvals = [];
      const root = (seeded.members ?? []).find((m) => m.kind === "root");
      events.push({ type: "swarm.run", id: seeded.run.id, status: "stopped", finished_at: now, ...(root ? { member: root } : {}) });
      this.settle(`stop:${seeded.run.id}`, "");
    }
    return events;
  }

  /** A read while asleep: refused when it carries the no-wake header, else it wakes the instance. */
  gate(ctx: Ctx): void {
    if (!this.asleep) return;
    if (ctx.header("x-ambrel-no-wake") === "1") throw new HttpError(503, "asleep", "The cloud computer is asleep.");
    this.asleep = false;
    this.wakes++;
  }
}

const stores = new WeakMap<State, SwarmStore>();

export function swarmFor(state: State): SwarmStore {
  let store = stores.get(state);
  if (!store) stores.set(state, (store = new SwarmStore()));
  return store;
}

/** Nothing seeded: the generic store's canned answers when it is on, so method tables keep working. */
function unseeded(ctx: Ctx, env: Env): Promise<Reply> | Reply {
  const generic = genericFor(env.state);
  if (generic.enabled) return generic.handle(ctx, env);
  throw notFound("No such run");
}

const W = "/u/ambrel-cloud/swarm";

export const swarmRoutes: Route[] = [
  route("edge", "GET", `${W}/runs`, true, (ctx, env) => {
    const store = swarmFor(env.state);
    const session = ctx.url.searchParams.get("session") ?? "";
    const runs = [...store.runs.values()].filter((r) => r.session === session);
    if (runs.length === 0) return unseeded(ctx, env);
    store.gate(ctx);
    return { json: { runs: runs.map((r) => r.run) } };
  }),

  route("edge", "GET", `${W}/runs/:run`, true, (ctx, env) => {
    const store = swarmFor(env.state);
    const seeded = store.runs.get(ctx.params.run as string);
    if (!seeded) return unseeded(ctx, env);
    store.gate(ctx);
    const { session: _session, transcripts: _transcripts, ...snapshot } = seeded;
    return { json: { members: [], board: [], messages: [], ...snapshot } };
  }),

  route("edge", "POST", `${W}/runs/:run/answer`, true, async (ctx, env) => {
    const store = swarmFor(env.state);
    const seeded = store.runs.get(ctx.params.run as string);
    if (!seeded) return unseeded(ctx, env);
    store.gate(ctx);
    const body = await ctx.json();
    const messageId = Number(body.message_id);
    if (typeof body.text !== "string" || body.text.trim() === "" || !Number.isFinite(messageId)) throw new HttpError(400, "invalid", "message_id and text are needed");
    if (!store.answer(seeded, messageId, body.text.trim())) throw new HttpError(409, "already_answered", "This question was already answered");
    return { json: { ok: true } };
  }),

  route("edge", "POST", `${W}/runs/:run/approvals`, true, async (ctx, env) => {
    const store = swarmFor(env.state);
    const seeded = store.runs.get(ctx.params.run as string);
    if (!seeded) return unseeded(ctx, env);
    store.gate(ctx);
    const body = await ctx.json();
    const requestId = typeof body.request_id === "string" ? body.request_id : "";
    if (typeof body.choice !== "string" || !["once", "session", "always", "deny"].includes(body.choice)) throw new HttpError(400, "invalid", "choice: once, session, always or deny");
    const approver = store.approvers.get(requestId);
    if (!approver) throw notFound("No such approval request");
    if (!approver(body.choice)) throw new HttpError(409, "already_answered", "This request was already answered");
    return { json: { ok: true } };
  }),

  route("edge", "POST", `${W}/runs/:run/members/:member/steer`, true, async (ctx, env) => {
    const store = swarmFor(env.state);
    const seeded = store.runs.get(ctx.params.run as string);
    if (!seeded) return unseeded(ctx, env);
    store.gate(ctx);
    const body = await ctx.json();
    if (typeof body.text !== "string" || body.text.trim() === "") throw new HttpError(400, "invalid", "text is needed");
    if (!store.steer(seeded, ctx.params.member as string, body.text.trim())) throw new HttpError(409, "member_finished", "This helper already finished");
    return { json: { ok: true, delivered: true } };
  }),

  // Stopping a run or one helper: the owner's windows hear it as the run's own events.
  route("edge", "POST", `${W}/runs/:run/stop`, true, (ctx, env, who) => stopRoute(ctx, env, who!.user.id, null)),
  route("edge", "POST", `${W}/runs/:run/members/:member/stop`, true, (ctx, env, who) => stopRoute(ctx, env, who!.user.id, ctx.params.member as string)),

  // A new budget for a run (dollars, above nothing).
  route("edge", "PATCH", `${W}/runs/:run`, true, async (ctx, env, who) => {
    const store = swarmFor(env.state);
    const seeded = store.runs.get(ctx.params.run as string);
    if (!seeded) return unseeded(ctx, env);
    store.gate(ctx);
    const body = await ctx.json();
    if (typeof body.budget_usd !== "number" || !(body.budget_usd > 0)) throw new HttpError(400, "invalid", "budget_usd: a positive number");
    seeded.run.budget_usd = body.budget_usd;
    publishRun(env, who!.user.id, seeded, [{ type: "swarm.run", id: seeded.run.id, budget_usd: body.budget_usd }]);
    return { json: seeded.run };
  }),

  route("edge", "GET", `${W}/members/:member/transcript`, true, (ctx, env) => {
    const store = swarmFor(env.state);
    const seeded = store.runs.get(ctx.url.searchParams.get("run") ?? "");
    const memberId = ctx.params.member as string;
    const rows = seeded?.transcripts?.[memberId];
    if (!seeded || !rows) return unseeded(ctx, env);
    store.gate(ctx);
    const after = Number(ctx.url.searchParams.get("after") ?? Number.NEGATIVE_INFINITY);
    const page = rows.filter((r) => r.id > after).slice(0, store.pageSize);
    const member = seeded.members?.find((m) => (m.id ?? m.member_id) === memberId);
    const last = page[page.length - 1];
    return { json: { messages: page, cursor: last ? String(last.id) : (ctx.url.searchParams.get("after") ?? null), status: member?.status ?? null } };
  }),
];

function stopRoute(ctx: Ctx, env: Env, userId: string, memberId: string | null): Promise<Reply> | Reply {
  const store = swarmFor(env.state);
  const seeded = store.runs.get(ctx.params.run as string);
  if (!seeded) return unseeded(ctx, env);
  store.gate(ctx);
  const events = store.stop(seeded, memberId);
  if (events.length === 0) throw new HttpError(409, "already_finished", memberId ? "This helper already finished" : "This run already finished");
  publishRun(env, userId, seeded, events);
  return { json: { ok: true } };
}

/** The run's events on its owner's live sockets, as a playing run sends them. */
function publishRun(env: Env, userId: string, seeded: SeededRun, events: { type: string; [key: string]: unknown }[]): void {
  for (const event of events) hubFor(env.state).sockets.publishTo(userId, "swarm.event", { sessionId: seeded.session, event: { swarm_run_id: seeded.run.id, ...event } });
}
