// The study material routes of the learning API, and the control action "edu" that seeds an
// account's material (a set with notes, a deck, a quiz, a test and a plan) as the agent makes it.

import type { Ctx } from "../http";
import { HttpError, notFound } from "../http";
import type { State } from "../state";
import { route, type Route, type Who } from "../routes/types";
import { eduFor, type Doc } from "./store";

const uid = (who: Who | null) => who!.user.id;
const param = (ctx: Ctx, name: string) => ctx.params[name] as string;
const api = (method: string, pattern: string, handle: Route["handle"]) => route("api", method, pattern, true, handle);
const isDoc = (v: unknown): v is Doc => typeof v === "object" && v !== null && !Array.isArray(v);

async function body(ctx: Ctx): Promise<Doc> {
  const parsed = await ctx.json();
  if (!isDoc(parsed)) throw new HttpError(400, "invalid", "The body must be an object");
  return parsed;
}

export const eduStudyRoutes: Route[] = [
  api("GET", "/v1/edu/sets", (_ctx, { state }, who) => {
    const edu = eduFor(state);
    return { json: { sets: [...edu.sets.values()].filter((s) => s.ownerId === uid(who)).map((s) => edu.setView(s)) } };
  }),
  api("GET", "/v1/edu/sets/:id", (ctx, { state }, who) => {
    const edu = eduFor(state);
    return { json: edu.setView(edu.own(edu.sets, param(ctx, "id"), uid(who))) };
  }),
  api("GET", "/v1/edu/notes/:id", (ctx, { state }, who) => {
    const edu = eduFor(state);
    const { ownerId: _owner, ...notes } = edu.own(edu.notes, param(ctx, "id"), uid(who));
    return { json: notes };
  }),
  api("GET", "/v1/edu/decks/:id", (ctx, { state }, who) => {
    const edu = eduFor(state);
    return { json: edu.deckView(edu.own(edu.decks, param(ctx, "id"), uid(who))) };
  }),
  api("GET", "/v1/edu/review/due", (ctx, { state }, who) => {
    const limit = Math.min(500, Math.max(1, Number(ctx.url.searchParams.get("limit")) || 50));
    return { json: eduFor(state).reviewDue(uid(who), ctx.url.searchParams.get("deckId"), limit) };
  }),
  api("PUT", "/v1/edu/decks/:id/cards", async (ctx, { state }, who) => ({ json: eduFor(state).putCards(uid(who), param(ctx, "id"), await body(ctx)) })),
  api("POST", "/v1/edu/decks/:id/import", async (ctx, { state }, who) => ({ json: eduFor(state).importCards(uid(who), param(ctx, "id"), await body(ctx)) })),
  // The export's text answered as a JSON string, as the learning API reads every answer.
  api("GET", "/v1/edu/export/deck/:id", (ctx, { state }, who) => ({ json: eduFor(state).exportDeck(uid(who), param(ctx, "id"), ctx.url.searchParams.get("format") ?? "csv") })),
  api("POST", "/v1/edu/review", async (ctx, { state }, who) => ({ json: eduFor(state).review(uid(who), await body(ctx)) })),
  api("GET", "/v1/edu/quizzes/:id", (ctx, { state }, who) => {
    const edu = eduFor(state);
    const key = ctx.url.searchParams.get("key");
    return { json: edu.quizView(edu.own(edu.quizzes, param(ctx, "id"), uid(who)), key === "1" || key === "true") };
  }),
  api("POST", "/v1/edu/quizzes/:id/attempts", (ctx, { state }, who) => {
    const attempt = eduFor(state).startAttempt(uid(who), param(ctx, "id"));
    const quiz = eduFor(state).quizzes.get(attempt.quizId)!;
    return { status: 201, json: { id: attempt.id, startedAt: attempt.startedAt, timeLimitSec: quiz.timeLimitSec } };
  }),
  api("POST", "/v1/edu/attempts/:id/answers", async (ctx, { state }, who) => ({ json: eduFor(state).answer(uid(who), param(ctx, "id"), await body(ctx)) })),
  api("POST", "/v1/edu/attempts/:id/finish", (ctx, { state }, who) => ({ json: eduFor(state).finish(uid(who), param(ctx, "id")) })),
  api("GET", "/v1/edu/attempts/:id", (ctx, { state }, who) => {
    const edu = eduFor(state);
    const { ownerId: _owner, ...attempt } = edu.own(edu.attempts, param(ctx, "id"), uid(who));
    return { json: attempt };
  }),
  api("GET", "/v1/edu/plans/:id", (ctx, { state }, who) => {
    const edu = eduFor(state);
    const { ownerId: _owner, ...plan } = edu.own(edu.plans, param(ctx, "id"), uid(who));
    return { json: plan };
  }),
];

/**
 * The control action "edu": {email?, seed?: true, gradedLater?: true, keyless?: true} seeds a new
 * set for the account (its quiz graded later, or stored without its key, when asked); answers the
 * account's newest set and its parts' ids either way.
 */
export function eduControlAction(state: State, body: Doc | null): unknown {
  const email = typeof body?.email === "string" ? body.email.toLowerCase() : "ada@example.com";
  const user = state.userByEmail(email);
  if (!user) throw notFound("No such account");
  const edu = eduFor(state);
  const made = body?.seed === true || body?.gradedLater === true ? edu.seed(user.id, { gradedLater: body?.gradedLater === true }) : edu.latest(user.id);
  if (body?.keyless === true) made.quiz.keyless = true;
  return Object.fromEntries(Object.entries(made).map(([k, v]) => [k, v.id]));
}
