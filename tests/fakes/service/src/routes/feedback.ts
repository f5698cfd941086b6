// Feedback and problem reports sent from the app (crash reports among them). Kept in memory in
// arrival order, one per id, so a retried send does not file the same report twice.

import { HttpError } from "../http";
import type { State } from "../state";
import { nonEmpty, route, type Route } from "./types";

export interface FeedbackEntry {
  /** The body as sent: an id, and for a problem report its kind, note, env and time. */
  body: Record<string, unknown> & { id: string };
  /** Whether the request carried a sign-in. */
  signedIn: boolean;
}

const stores = new WeakMap<State, FeedbackEntry[]>();

export function feedbackFor(state: State): FeedbackEntry[] {
  let list = stores.get(state);
  if (!list) stores.set(state, (list = []));
  return list;
}

export const feedbackRoutes: Route[] = [
  route("api", "POST", "/v1/feedback", false, async (ctx, { state }) => {
    const body = await ctx.json();
    const { id } = body;
    if (!nonEmpty(id)) throw new HttpError(400, "invalid_id", "The feedback needs an id.");
    const list = feedbackFor(state);
    if (!list.some((e) => e.body.id === id)) {
      list.push({ body: { ...body, id }, signedIn: (ctx.header("authorization") ?? "").startsWith("Bearer ") });
    }
    return { json: { ok: true, id } };
  }),
];
