// Class invitations: a teacher's invite to join a class, as a student or a teaching assistant,
// which the invited account accepts or declines. The control action "class-invites" gives an
// account pending invites and reads back what it answered.

import { randomUUID } from "node:crypto";
import { invalid, notFound, type Ctx } from "../http";
import type { State } from "../state";
import { route, type Route, type Who } from "../routes/types";
import type { Doc } from "./store";

type Role = "student" | "ta";

interface Invite {
  classId: string;
  className: string;
  role: Role;
  teacher: string | null;
  userId: string;
  status: "pending" | "accepted" | "declined";
}

const stores = new WeakMap<State, Invite[]>();
const invitesOf = (state: State) => {
  let list = stores.get(state);
  if (!list) stores.set(state, (list = []));
  return list;
};

const view = (i: Invite) => ({ classId: i.classId, className: i.className, role: i.role, teacher: i.teacher });
const uid = (who: Who | null) => who!.user.id;
const api = (method: string, pattern: string, handle: Route["handle"]) => route("api", method, pattern, true, handle);

export const inviteRoutes: Route[] = [
  api("GET", "/v1/edu/invites", (_ctx, { state }, who) => ({
    json: { invites: invitesOf(state).filter((i) => i.userId === uid(who) && i.status === "pending").map(view) },
  })),
  // Only the invited account answers, and only an invite still pending.
  api("POST", "/v1/edu/classes/:id/invite", async (ctx: Ctx, { state }, who) => {
    const body = (await ctx.json()) as Doc | null;
    const answer = body?.answer;
    if (answer !== "accept" && answer !== "decline") throw invalid(["answer"], "The answer must be accept or decline");
    const invite = invitesOf(state).find((i) => i.classId === ctx.params.id && i.userId === uid(who) && i.status === "pending");
    if (!invite) throw notFound("No pending invite to this class");
    invite.status = answer === "accept" ? "accepted" : "declined";
    return { json: { classId: invite.classId, className: invite.className, status: invite.status } };
  }),
];

/**
 * The control action "class-invites": {email?, invites?: [{className, role?: "student" | "ta",
 * teacher?}]} adds pending invites to the account; answers every invite of the account with its
 * status.
 */
export function inviteControlAction(state: State, body: Doc | null): unknown {
  const email = typeof body?.email === "string" ? body.email.toLowerCase() : "ada@example.com";
  const user = state.userByEmail(email);
  if (!user) throw notFound("No such account");
  const list = invitesOf(state);
  for (const raw of Array.isArray(body?.invites) ? (body.invites as Doc[]) : []) {
    if (typeof raw?.className !== "string") throw invalid(["invites"], "Each invite needs a className");
    list.push({
      classId: "cls_" + randomUUID().slice(0, 8),
      className: raw.className,
      role: raw.role === "ta" ? "ta" : "student",
      teacher: typeof raw.teacher === "string" ? raw.teacher : null,
      userId: user.id,
      status: "pending",
    });
  }
  return { invites: list.filter((i) => i.userId === user.id).map((i) => ({ ...view(i), status: i.status })) };
}
