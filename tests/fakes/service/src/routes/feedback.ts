// Problem reports sent from the app (crash reports among them). Kept in memory in arrival order,
// one per report id, so a retried send does not file the same report twice.

import { HttpError } from "../http";
import type { State } from "../state";
import { route, type Route } from "./types";

export interface FeedbackReport {
  id: string;
  kind: string;
  note: string;
  env: unknown;
  at: string;
  /** Whether the request carried a sign-in. */
  signedIn: boolean;
}

const REPORT_ID = /^rep_[0-9a-z]{16}$/;
const NOTE_MAX = 2_000;

const stores = new WeakMap<State, FeedbackReport[]>();

export function feedbackFor(state: State): FeedbackReport[] {
  let list = stores.get(state);
  if (!list) stores.set(state, (list = []));
  return list;
}

export const feedbackRoutes: Route[] = [
  route("api", "POST", "/v1/feedback", false, async (ctx, { state }) => {
    const body = await ctx.json();
    const { id, kind, note, env, at } = body;
    if (typeof id !== "string" || !REPORT_ID.test(id)) throw new HttpError(400, "invalid_id", "The report id is not valid.");
    if (typeof note !== "string" || Array.from(note).length > NOTE_MAX) throw new HttpError(400, "invalid_note", "The note is missing or too long.");
    const list = feedbackFor(state);
    if (!list.some((r) => r.id === id)) {
      list.push({
        id,
        kind: typeof kind === "string" ? kind : "problem",
        note,
        env: env ?? null,
        at: typeof at === "string" ? at : new Date().toISOString(),
        signedIn: (ctx.header("authorization") ?? "").startsWith("Bearer "),
      });
    }
    return { json: { ok: true, id } };
  }),
];
