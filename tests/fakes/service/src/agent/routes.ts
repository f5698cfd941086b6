// The run routes of the cloud instance: stop a run, steer it, answer its approval request.

import { HttpError, invalid, notFound, type Ctx } from "../http";
import { genericInstead } from "../generic/store";
import { route, type Env, type Route, type Who } from "../routes/types";
import { agentFor } from "./runner";

const RUN = "/u/v1/runs/:id";
const CHOICES = ["once", "session", "always", "deny"];
const STEER_MAX = 4_000;

const ended = () => new HttpError(409, "run_not_active", "This run has already ended");

/** The caller's run, or the generic store's answer when the run is unknown and that store is on. */
function ownRun(ctx: Ctx, env: Env, who: Who | null) {
  const found = agentFor(env.state).find(ctx.params.id as string);
  const mine = found && (found.session.userId === null || found.session.userId === who!.user.id) ? found : null;
  return { found: mine, instead: genericInstead(ctx, env, mine !== null) };
}

export const runRoutes: Route[] = [
  route("edge", "POST", `${RUN}/stop`, true, (ctx, env, who) => {
    const { found, instead } = ownRun(ctx, env, who);
    if (instead) return instead;
    if (!found) throw notFound("No such run");
    if (!found.run?.live) throw ended();
    found.run.stop();
    return { json: { ok: true } };
  }),

  route("edge", "POST", `${RUN}/steer`, true, async (ctx, env, who) => {
    const { found, instead } = ownRun(ctx, env, who);
    if (instead) return instead;
    const body = await ctx.json();
    const text = typeof body.text === "string" ? body.text.trim() : "";
    if (text === "" || [...text].length > STEER_MAX) throw invalid(["text"], "text: write up to 4,000 characters");
    if (!found) throw notFound("No such run");
    if (!found.run?.live) throw ended();
    found.run.steers.push(text);
    agentFor(env.state).hub.sockets.publishTo(found.run.userId, "session.steered", { sessionId: found.session.id, runId: found.run.id, text });
    return { json: { ok: true } };
  }),

  route("edge", "POST", `${RUN}/approval`, true, async (ctx, env, who) => {
    const { found, instead } = ownRun(ctx, env, who);
    if (instead) return instead;
    const body = await ctx.json();
    const choice = body.choice;
    if (typeof choice !== "string" || !CHOICES.includes(choice)) throw invalid(["choice"], "choice: once, session, always or deny");
    const requestId = typeof body.request_id === "string" && body.request_id !== "" ? body.request_id : null;
    if (!found) throw notFound("No such run");
    const pending = found.run?.pending;
    if (pending && (requestId === null || pending.card.request_id === requestId)) {
      if (typeof body.reason === "string" && body.reason.trim() !== "") pending.record.reason = body.reason.trim();
      pending.answer(choice);
      return { json: { ok: true } };
    }
    const records = found.session.approvals.filter((a) => a.card.run_id === found.record.id && (requestId === null || a.card.request_id === requestId));
    const record = records.at(-1);
    if (record?.answer) throw new HttpError(409, "already_answered", "This request was already answered", { ...record.answer });
    if (record?.expired) throw new HttpError(409, "approval_expired", "This request has expired");
    if (!found.run?.live) throw ended();
    throw notFound("No such approval request");
  }),
];
