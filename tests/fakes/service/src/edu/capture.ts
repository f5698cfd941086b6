// Phone capture: a session the front end shows as a QR code, whose address the phone opens to
// photograph pages. The phone's camera page is not served here; the control action "capture"
// does what it would (adds photos, deletes one, presses Send, closes), each step a live
// "capture" event and visible to a poll. Photos are stored blobs, served by GET /v1/blobs/:key.

import { randomBytes, randomUUID } from "node:crypto";
import { HttpError, invalid, notFound, type Ctx } from "../http";
import { hubFor } from "../live/index";
import type { State } from "../state";
import { makePng } from "../files/makers";
import { route, type Route, type Who } from "../routes/types";
import { gradingFor } from "./grading";
import { eduFor, type Doc } from "./store";

const TTL_MS = 10 * 60_000;
const MAX_ITEMS = 30;

interface Item {
  id: string;
  blob: string;
  ord: number;
  createdAt: string;
}

interface Session {
  id: string;
  ownerId: string;
  token: string;
  origin: string;
  target: { kind: "chat" } | { kind: "study_set"; id: string };
  expiresAt: number;
  closed: boolean;
  items: Item[];
}

const stores = new WeakMap<State, Map<string, Session>>();
const sessionsOf = (state: State) => {
  let m = stores.get(state);
  if (!m) stores.set(state, (m = new Map()));
  return m;
};

const status = (state: State, s: Session) => (s.closed ? "closed" : state.now() >= s.expiresAt ? "expired" : "open");
const view = (state: State, s: Session) => ({
  id: s.id,
  url: `${s.origin}/c/${s.token}`,
  expiresAt: new Date(s.expiresAt).toISOString(),
  status: status(state, s),
  target: s.target,
  items: s.items.map((i) => ({ ...i })),
});

const publish = (state: State, s: Session, body: Doc) => hubFor(state).sockets.publishTo(s.ownerId, "capture", { sessionId: s.id, ...body });

function own(state: State, id: string, userId: string): Session {
  const s = sessionsOf(state).get(id);
  if (!s) throw notFound();
  if (s.ownerId !== userId) throw new HttpError(403, "forbidden", "This belongs to another account");
  return s;
}

function close(state: State, s: Session): void {
  if (s.closed) return;
  s.closed = true;
  publish(state, s, { type: "closed" });
}

function target(state: State, userId: string, raw: unknown): Session["target"] {
  const t = (raw ?? {}) as Doc;
  if (t.kind === "chat") return { kind: "chat" };
  if (t.kind === "study_set" && typeof t.id === "string") {
    const edu = eduFor(state);
    edu.own(edu.sets, t.id, userId);
    return { kind: "study_set", id: t.id };
  }
  throw invalid(["target"], "The target must be a chat or a study set of yours");
}

const uid = (who: Who | null) => who!.user.id;
const param = (ctx: Ctx, name: string) => ctx.params[name] as string;
const api = (method: string, pattern: string, handle: Route["handle"]) => route("api", method, pattern, true, handle);

export const captureRoutes: Route[] = [
  api("POST", "/v1/capture", async (ctx, { state }, who) => {
    const body = (await ctx.json()) as Doc | null;
    const s: Session = {
      id: randomUUID(),
      ownerId: uid(who),
      token: randomBytes(15).toString("base64url"),
      origin: `http://${ctx.header("host") ?? "localhost"}`,
      target: target(state, uid(who), body?.target),
      expiresAt: state.now() + TTL_MS,
      closed: false,
      items: [],
    };
    sessionsOf(state).set(s.id, s);
    return { status: 201, json: view(state, s) };
  }),
  api("GET", "/v1/capture/:id", (ctx, { state }, who) => ({ json: view(state, own(state, param(ctx, "id"), uid(who))) })),
  api("DELETE", "/v1/capture/:id", (ctx, { state }, who) => {
    close(state, own(state, param(ctx, "id"), uid(who)));
    return { status: 204 };
  }),
  // The photos handed over are taken off the session: a later poll no longer lists them.
  api("POST", "/v1/capture/:id/consume", async (ctx, { state }, who) => {
    const s = own(state, param(ctx, "id"), uid(who));
    const body = (await ctx.json()) as Doc | null;
    const ids = Array.isArray(body?.itemIds) ? body.itemIds.filter((v): v is string => typeof v === "string") : null;
    if (!ids) throw invalid(["itemIds"], "itemIds must be a list of ids");
    s.items = s.items.filter((i) => !ids.includes(i.id));
    return { json: { consumed: ids.length } };
  }),
];

/** A small page photo, each one tinted by its number so thumbnails tell apart. */
const photo = (n: number) => makePng(60, 80, (x, y) => (y > 8 && y < 72 && x > 6 && x < 54 && y % 8 === 0 ? [60, 60, 70] : [250 - ((n * 37) % 90), 245, 230 - ((n * 53) % 80)]));

/**
 * The control action "capture": {email?, session?, add?: count, delete?: itemId, send?: true,
 * close?: true, expire?: true}. Acts on the given session, else the account's newest; answers
 * the session as a poll would, with `sessions` (how many the account has made).
 */
export function captureControlAction(state: State, body: Doc | null): unknown {
  const email = typeof body?.email === "string" ? body.email.toLowerCase() : "ada@example.com";
  const user = state.userByEmail(email);
  if (!user) throw notFound("No such account");
  const mine = [...sessionsOf(state).values()].filter((s) => s.ownerId === user.id);
  const s = typeof body?.session === "string" ? mine.find((m) => m.id === body.session) : mine.at(-1);
  if (!s) return { sessions: mine.length, session: null };
  const add = Number(body?.add ?? 0);
  for (let i = 0; i < add && s.items.length < MAX_ITEMS; i++) {
    const ord = s.items.reduce((m, it) => Math.max(m, it.ord), 0) + 1;
    const item: Item = { id: randomUUID(), blob: `capture/${s.id}/${ord}.png`, ord, createdAt: new Date(state.now()).toISOString() };
    gradingFor(state).blobs.set(item.blob, { ownerId: s.ownerId, type: "image/png", data: photo(ord) });
    s.items.push(item);
    publish(state, s, { type: "item", item: { ...item } });
  }
  if (typeof body?.delete === "string") {
    const at = s.items.findIndex((i) => i.id === body.delete);
    if (at >= 0) {
      s.items.splice(at, 1);
      publish(state, s, { type: "deleted", itemId: body.delete });
    }
  }
  if (body?.send === true) publish(state, s, { type: "done" });
  if (body?.expire === true) s.expiresAt = state.now();
  if (body?.close === true) close(state, s);
  return { sessions: mine.length, session: view(state, s) };
}
