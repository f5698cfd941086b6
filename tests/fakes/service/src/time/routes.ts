// The calendar, to-do, automation, change and personal-agent routes of the account API, and the
// control action "time" that changes the account's data as another device or the agent would.

import type { Ctx } from "../http";
import { HttpError, notFound } from "../http";
import { deferToGeneric } from "../generic/store";
import type { State, User } from "../state";
import { route, type Route, type Who } from "../routes/types";
import { timeFor, type Doc } from "./data";
import { parseLine } from "./parse";

const DAY_MS = 86_400_000;

const text = (v: unknown): v is string => typeof v === "string";
const isDoc = (v: unknown): v is Doc => typeof v === "object" && v !== null && !Array.isArray(v);
const q = (ctx: Ctx, name: string) => ctx.url.searchParams.get(name);
const uid = (who: Who | null) => who!.user.id;
const param = (ctx: Ctx, name: string) => ctx.params[name] as string;
const limitOf = (ctx: Ctx, fallback: number) => Math.min(500, Math.max(1, Number(q(ctx, "limit")) || fallback));

/** A range's bound from the query; an absent or unreadable one takes the default. */
function bound(ctx: Ctx, name: string, fallback: number): number {
  const raw = q(ctx, name);
  const ms = raw ? Date.parse(raw) : Number.NaN;
  return Number.isFinite(ms) ? ms : fallback;
}

function range(ctx: Ctx, state: State): [number, number] {
  const from = bound(ctx, "from", state.now() - DAY_MS);
  return [from, Math.max(from, bound(ctx, "to", from + 31 * DAY_MS))];
}

const api = (method: string, pattern: string, handle: Route["handle"]) => route("api", method, pattern, true, handle);

export const timeRoutes: Route[] = deferToGeneric([
  // ---- calendar -------------------------------------------------------------------------------
  api("GET", "/v1/calendar/status", (_ctx, { state }, who) => ({ json: timeFor(state).status(uid(who)) })),
  api("GET", "/v1/calendar/calendars", (_ctx, { state }, who) => ({ json: { calendars: timeFor(state).of(uid(who)).calendars } })),
  api("PATCH", "/v1/calendar/calendars/:id", async (ctx, { state }, who) => ({ json: { calendar: timeFor(state).patchCalendar(uid(who), param(ctx, "id"), await ctx.json()) } })),
  api("PATCH", "/v1/calendar/settings", async (ctx, { state }, who) => ({ json: { settings: timeFor(state).patchSettings(uid(who), await ctx.json()) } })),
  api("GET", "/v1/calendar/events", (ctx, { state }, who) => {
    const [from, to] = range(ctx, state);
    const calendars = q(ctx, "calendars")?.split(",").filter(Boolean) ?? null;
    const time = timeFor(state);
    const json: Doc = { events: time.events(uid(who), from, to, calendars?.length ? calendars : null, q(ctx, "q")) };
    if (q(ctx, "include")?.split(",").includes("ai")) json.occurrences = time.occurrences(uid(who), from, to);
    return { json };
  }),
  api("GET", "/v1/calendar/events/:id", (ctx, { state }, who) => ({ json: timeFor(state).event(uid(who), param(ctx, "id")).record })),
  api("POST", "/v1/calendar/events", async (ctx, { state }, who) => ({ status: 201, json: timeFor(state).createEvent(uid(who), await ctx.json()) })),
  api("PATCH", "/v1/calendar/events/:id", async (ctx, { state }, who) => {
    const body = await ctx.json();
    const scope = q(ctx, "scope") ?? (text(body.scope) ? body.scope : "this");
    return { json: timeFor(state).updateEvent(uid(who), param(ctx, "id"), body, scope) };
  }),
  api("DELETE", "/v1/calendar/events/:id", (ctx, { state }, who) => ({
    json: { ok: true, changeId: timeFor(state).deleteEvent(uid(who), param(ctx, "id"), q(ctx, "scope") ?? "this") },
  })),
  api("POST", "/v1/calendar/parse", async (ctx, { state }) => {
    const body = await ctx.json();
    const time = timeFor(state);
    if (time.parseDelayMs > 0) await new Promise((ok) => setTimeout(ok, time.parseDelayMs));
    const now = text(body.now) || typeof body.now === "number" ? new Date(body.now as string | number).getTime() : state.now();
    return { json: parseLine(text(body.text) ? body.text : "", Number.isFinite(now) ? now : state.now()) };
  }),
  api("POST", "/v1/calendar/find-time", async (ctx, { state }, who) => ({ json: { slots: timeFor(state).findTime(uid(who), await ctx.json()) } })),
  api("POST", "/v1/todos/plan-day", async (ctx, { state }, who) => {
    const body = await ctx.json();
    return { json: { blocks: timeFor(state).planDay(uid(who), body.date, body.todoIds) } };
  }),
  api("POST", "/v1/calendar/events/:id/rsvp", async (ctx, { state }, who) => ({ json: { event: timeFor(state).rsvp(uid(who), param(ctx, "id"), (await ctx.json()).response) } })),

  // ---- to-dos ---------------------------------------------------------------------------------
  api("GET", "/v1/todos", (ctx, { state }, who) => ({ json: { todos: timeFor(state).todos(uid(who), q(ctx, "view") ?? "all", q(ctx, "listId"), q(ctx, "date")) } })),
  api("POST", "/v1/todos", async (ctx, { state }, who) => ({ status: 201, json: timeFor(state).createTodo(uid(who), await ctx.json()) })),
  api("GET", "/v1/todos/suggestions", (_ctx, { state }, who) => ({ json: { suggestions: timeFor(state).suggestions(uid(who)) } })),
  api("POST", "/v1/todos/suggestions/:id/accept", (ctx, { state }, who) => ({ json: timeFor(state).acceptSuggestion(uid(who), param(ctx, "id")) })),
  api("POST", "/v1/todos/suggestions/:id/dismiss", (ctx, { state }, who) => {
    timeFor(state).dismissSuggestion(uid(who), param(ctx, "id"));
    return { json: { ok: true } };
  }),
  api("POST", "/v1/todos/reorder", async (ctx, { state }, who) => ({ json: { todo: timeFor(state).reorderTodo(uid(who), await ctx.json()) } })),
  api("PATCH", "/v1/todos/:id", async (ctx, { state }, who) => ({ json: timeFor(state).updateTodo(uid(who), param(ctx, "id"), await ctx.json()) })),
  api("DELETE", "/v1/todos/:id", (ctx, { state }, who) => ({ json: { ok: true, changeId: timeFor(state).deleteTodo(uid(who), param(ctx, "id")) } })),
  api("POST", "/v1/todos/:id/run", (ctx, { state }, who) => ({ json: { todo: timeFor(state).runTodo(uid(who), param(ctx, "id")) } })),
  api("GET", "/v1/todo-lists", (_ctx, { state }, who) => ({ json: { lists: timeFor(state).lists(uid(who)) } })),
  api("POST", "/v1/todo-lists", async (ctx, { state }, who) => ({ status: 201, json: { list: timeFor(state).createList(uid(who), await ctx.json()) } })),
  api("PATCH", "/v1/todo-lists/:id", async (ctx, { state }, who) => ({ json: { list: timeFor(state).updateList(uid(who), param(ctx, "id"), await ctx.json()) } })),

  // ---- automations ----------------------------------------------------------------------------
  api("GET", "/v1/automations", (ctx, { state }, who) => ({ json: { automations: timeFor(state).automations(uid(who), q(ctx, "agentId")) } })),
  api("GET", "/v1/automations/occurrences", (ctx, { state }, who) => ({ json: { occurrences: timeFor(state).occurrences(uid(who), ...range(ctx, state)) } })),
  api("POST", "/v1/automations", async (ctx, { state, apiUrl }, who) => ({ status: 201, json: { automation: timeFor(state).createAutomation(uid(who), await ctx.json(), apiUrl) } })),
  api("GET", "/v1/automations/:id", (ctx, { state }, who) => ({ json: { automation: timeFor(state).automation(uid(who), param(ctx, "id")) } })),
  api("PATCH", "/v1/automations/:id", async (ctx, { state }, who) => ({ json: { automation: timeFor(state).patchAutomation(uid(who), param(ctx, "id"), await ctx.json()) } })),
  api("DELETE", "/v1/automations/:id", (ctx, { state }, who) => {
    timeFor(state).deleteAutomation(uid(who), param(ctx, "id"));
    return { json: { ok: true } };
  }),
  api("POST", "/v1/automations/:id/pause", (ctx, { state }, who) => ({ json: { automation: timeFor(state).setAutomationState(uid(who), param(ctx, "id"), "paused") } })),
  api("POST", "/v1/automations/:id/resume", (ctx, { state }, who) => ({ json: { automation: timeFor(state).setAutomationState(uid(who), param(ctx, "id"), "active") } })),
  api("POST", "/v1/automations/:id/run", (ctx, { state }, who) => {
    const time = timeFor(state);
    const a = time.automation(uid(who), param(ctx, "id"));
    return { json: { run: time.fire(uid(who), a, null) } };
  }),
  api("POST", "/v1/automations/:id/webhook/rotate", (ctx, { state, apiUrl }, who) => ({ json: { automation: timeFor(state).rotateWebhook(uid(who), param(ctx, "id"), apiUrl) } })),
  api("POST", "/v1/automations/:id/test", async (ctx, { state }, who) => ({ json: timeFor(state).testAutomation(uid(who), param(ctx, "id"), (await ctx.json()).trigger) })),
  api("POST", "/v1/automations/:id/runs/:runId/cancel", (ctx, { state }, who) => ({ json: { ok: true, ...timeFor(state).cancelRun(uid(who), param(ctx, "id"), param(ctx, "runId")) } })),
  api("GET", "/v1/automations/:id/runs", (ctx, { state }, who) => ({ json: { runs: timeFor(state).runs(uid(who), param(ctx, "id"), limitOf(ctx, 50)) } })),

  // A webhook address: whoever holds it may start its automation, without signing in.
  route("api", "POST", "/v1/hooks/:key", false, async (ctx, { state }) => {
    const raw = (await ctx.body()).toString("utf8");
    let payload: unknown = raw || null;
    try {
      payload = raw ? JSON.parse(raw) : null;
    } catch {
      // Kept as text.
    }
    return { status: 202, json: { ok: true, run: timeFor(state).callWebhook(param(ctx, "key"), payload) } };
  }),

  // ---- changes --------------------------------------------------------------------------------
  api("GET", "/v1/changes", (ctx, { state }, who) => ({ json: { changes: timeFor(state).changesOf(uid(who), q(ctx, "entity")) } })),
  api("POST", "/v1/changes/:id/undo", (ctx, { state }, who) => {
    timeFor(state).undo(uid(who), param(ctx, "id"));
    return { json: { ok: true } };
  }),

  // ---- personal agents ------------------------------------------------------------------------
  api("GET", "/v1/user-agents", (_ctx, { state }, who) => ({ json: { agents: timeFor(state).agents(uid(who)) } })),
  api("POST", "/v1/user-agents", async (ctx, { state }, who) => ({ status: 201, json: { agent: timeFor(state).createAgent(uid(who), await ctx.json()) } })),
  api("GET", "/v1/user-agents/:id", (ctx, { state }, who) => ({ json: { agent: timeFor(state).agent(uid(who), param(ctx, "id")) } })),
  api("PATCH", "/v1/user-agents/:id", async (ctx, { state }, who) => ({ json: { agent: timeFor(state).patchAgent(uid(who), param(ctx, "id"), await ctx.json()) } })),
  api("DELETE", "/v1/user-agents/:id", (ctx, { state }, who) => {
    timeFor(state).deleteAgent(uid(who), param(ctx, "id"));
    return { json: { ok: true } };
  }),
  ...(["pause", "resume"] as const).map((action) =>
    api("POST", `/v1/user-agents/:id/${action}`, (ctx, { state }, who) => ({
      json: { agent: timeFor(state).setAgentState(uid(who), param(ctx, "id"), action === "pause" ? "paused" : "active") },
    })),
  ),
  api("POST", "/v1/user-agents/:id/stop", (ctx, { state }, who) => ({ json: timeFor(state).stopAgent(uid(who), param(ctx, "id")) })),
  api("POST", "/v1/user-agents/:id/run", async (ctx, { state }, who) => {
    const body = await ctx.json();
    return { json: timeFor(state).wakeAgent(uid(who), param(ctx, "id"), text(body.message) ? body.message : null) };
  }),
  api("GET", "/v1/user-agents/:id/activity", (ctx, { state }, who) => ({ json: { activity: timeFor(state).activity(uid(who), param(ctx, "id"), limitOf(ctx, 50)) } })),
  api("GET", "/v1/needs-you", (_ctx, { state }, who) => ({ json: { items: timeFor(state).needsYou(uid(who)) } })),
]);

/**
 * The control action "time": the account's calendar, to-dos, automations and agents changed as
 * another device or the agent would, each change told to the owner's sockets; "fire" runs an
 * automation now as its schedule would at its next time. Answers what it made and the account's
 * events and to-dos.
 */
export function timeControlAction(state: State, body: Doc | null): unknown {
  const email = text(body?.email) ? body.email.toLowerCase() : "ada@example.com";
  const user: User | undefined = state.userByEmail(email);
  if (!user) throw notFound("No such account");
  const time = timeFor(state);
  const made: Doc = {};
  const each = (key: string, fn: (fields: Doc) => unknown) => {
    const given = body?.[key];
    if (given === undefined) return;
    const list = Array.isArray(given) ? given : [given];
    if (!list.every(isDoc)) throw new HttpError(400, "invalid", `${key} takes objects`);
    made[key] = list.map((fields) => fn(fields as Doc));
  };
  if (body?.reset === true) time.users.delete(user.id);
  if (typeof body?.parseDelayMs === "number") time.parseDelayMs = Math.max(0, body.parseDelayMs);
  if (isDoc(body?.settings)) time.patchSettings(user.id, body.settings);
  if (Array.isArray(body?.accounts)) time.of(user.id).accounts = body.accounts.filter(isDoc);
  each("calendar", (f) => time.putCalendar(user.id, f));
  // Changes as the agent (in the chat `sessionId`) or an automation makes them: journaled, so undoable.
  each("agentEvent", (f) => time.as({ actor: f.actor === "automation" ? "automation" : "agent", sessionId: text(f.sessionId) ? f.sessionId : null }, () => time.createEvent(user.id, f).event));
  each("event", (f) => time.createEvent(user.id, f, "elsewhere").event);
  each("todo", (f) => time.createTodo(user.id, f, "agent").todo);
  each("suggestion", (f) => time.addSuggestion(user.id, f));
  each("automation", (f) => time.createAutomation(user.id, f));
  each("agent", (f) => time.createAgent(user.id, f));
  each("fire", (f) => time.fireScheduled(user.id, String(f.id ?? "")));
  each("run", (f) => time.recordRun(user.id, String(f.automationId ?? ""), text(f.status) ? f.status : "ok", text(f.summary) ? f.summary : null));
  each("remove", (f) => {
    const removedId = String(f.id ?? "");
    if (f.kind === "event") time.deleteEvent(user.id, removedId, "all");
    else if (f.kind === "todo") time.deleteTodo(user.id, removedId);
    else if (f.kind === "automation") time.deleteAutomation(user.id, removedId);
    else if (f.kind === "agent") time.deleteAgent(user.id, removedId);
    else throw new HttpError(400, "invalid", "remove needs a kind: event, todo, automation or agent");
    return removedId;
  });
  const u = time.of(user.id);
  return { made, events: [...u.events.values()], todos: [...u.todos.values()] };
}
