// Notification preferences per account, the web push key, and the push tokens of devices.

import { generateKeyPairSync } from "node:crypto";
import { genericInstead } from "../generic/store";
import { HttpError, invalid, notFound } from "../http";
import type { State } from "../state";
import { nonEmpty, route, type Route } from "./types";

const EVENTS = ["done", "question", "approval", "devicePaired", "deviceRemoved", "computerOffline", "workMoved", "computerAttention"];
const MAX_SCOPED = 2000;
const WATCH = "/u/ambrel-cloud/swarm/sessions/:id/watch";
const MAX_MUTED = 100;
const HHMM = /^([01]\d|2[0-3]):[0-5]\d$/;

export interface NotifyPrefs {
  on: boolean;
  events: Record<string, boolean>;
  workspaces: Record<string, boolean>;
  projects: Record<string, boolean>;
  chats: Record<string, boolean>;
  previews: "show" | "hide";
  quiet: { on: boolean; start: string; end: string; tz: string | null } | null;
  mutedDevices: string[];
}

export interface NotifyStore {
  prefs: Map<string, NotifyPrefs>;
  /** Chat id → coding project id, per account (set by tests: there are no projects here). */
  projectChats: Map<string, Record<string, string>>;
  /** Device id → its push token and provider. */
  pushTokens: Map<string, { token: string; provider: string; localEventReminders?: boolean }>;
  vapidPublicKey: string;
  /** Chats whose run's end the account asked to hear of, per account. */
  watched: Map<string, Set<string>>;
}

const stores = new WeakMap<State, NotifyStore>();

function newPublicKey(): string {
  const { publicKey } = generateKeyPairSync("ec", { namedCurve: "prime256v1" });
  const jwk = publicKey.export({ format: "jwk" });
  const raw = Buffer.concat([Buffer.from([4]), Buffer.from(jwk.x!, "base64url"), Buffer.from(jwk.y!, "base64url")]);
  return raw.toString("base64url");
}

export function notifyFor(state: State): NotifyStore {
  let store = stores.get(state);
  if (!store) stores.set(state, (store = { prefs: new Map(), projectChats: new Map(), pushTokens: new Map(), vapidPublicKey: newPublicKey(), watched: new Map() }));
  return store;
}

const defaults = (): NotifyPrefs => ({
  on: true,
  events: Object.fromEntries(EVENTS.map((e) => [e, true])),
  workspaces: {},
  projects: {},
  chats: {},
  previews: "hide",
  quiet: null,
  mutedDevices: [],
});

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const idOf = (v: unknown, field: string): string => {
  if (!nonEmpty(v) || v.length > 200) throw invalid([field], `${field}: 1 to 200 characters`);
  return v;
};

function applyPatch(prefs: NotifyPrefs, patch: unknown): NotifyPrefs {
  if (!isObject(patch)) throw invalid(["scope"], "The change needs a scope");
  const next: NotifyPrefs = structuredClone(prefs);
  switch (patch.scope) {
    case "global": {
      if (patch.on !== undefined) {
        if (typeof patch.on !== "boolean") throw invalid(["on"]);
        next.on = patch.on;
      }
      if (patch.events !== undefined) {
        if (!isObject(patch.events)) throw invalid(["events"]);
        for (const [k, v] of Object.entries(patch.events)) {
          if (!EVENTS.includes(k) || typeof v !== "boolean") throw invalid([`events.${k}`]);
          next.events[k] = v;
        }
      }
      if (patch.previews !== undefined) {
        if (patch.previews !== "show" && patch.previews !== "hide") throw invalid(["previews"]);
        next.previews = patch.previews;
      }
      if (patch.quiet !== undefined) {
        const q = patch.quiet;
        if (q !== null && !(isObject(q) && typeof q.on === "boolean" && HHMM.test(String(q.start)) && HHMM.test(String(q.end)))) throw invalid(["quiet"]);
        next.quiet = q === null ? null : { on: q.on as boolean, start: q.start as string, end: q.end as string, tz: typeof q.tz === "string" ? q.tz : null };
      }
      return next;
    }
    case "chat":
    case "workspace":
    case "project": {
      const key = ({ chat: "chats", workspace: "workspaces", project: "projects" } as const)[patch.scope];
      const id = idOf(patch.id, "id");
      if (patch.on !== null && typeof patch.on !== "boolean") throw invalid(["on"]);
      const map = next[key];
      delete map[id];
      if (patch.on !== null) map[id] = patch.on;
      const ids = Object.keys(map);
      for (const old of ids.slice(0, Math.max(0, ids.length - MAX_SCOPED))) delete map[old];
      return next;
    }
    case "device": {
      const id = idOf(patch.id, "id");
      if (typeof patch.muted !== "boolean") throw invalid(["muted"]);
      next.mutedDevices = next.mutedDevices.filter((d) => d !== id);
      if (patch.muted) next.mutedDevices.push(id);
      next.mutedDevices = next.mutedDevices.slice(-MAX_MUTED);
      return next;
    }
    default:
      throw invalid(["scope"], "Unknown scope");
  }
}

function answer(store: NotifyStore, userId: string) {
  return { ...(store.prefs.get(userId) ?? defaults()), projectChats: store.projectChats.get(userId) ?? {} };
}

/** The control action "notify": seeds which chats belong to which project, and reads what is stored. */
export function notifyControlAction(state: State, body: Record<string, unknown> | null): unknown {
  const store = notifyFor(state);
  if (nonEmpty(body?.email) && isObject(body.projectChats)) {
    const user = [...state.users.values()].find((u) => u.email === String(body.email).toLowerCase());
    if (!user) throw notFound("No such account");
    store.projectChats.set(user.id, Object.fromEntries(Object.entries(body.projectChats).filter((e): e is [string, string] => typeof e[1] === "string")));
  }
  return {
    prefs: Object.fromEntries([...store.prefs].map(([userId, p]) => [userId, p])),
    pushTokens: Object.fromEntries(store.pushTokens),
    watched: Object.fromEntries([...store.watched].map(([userId, chats]) => [userId, [...chats]])),
  };
}

export const notifyRoutes: Route[] = [
  route("api", "GET", "/v1/settings/notify", true, (ctx, env, who) => {
    return genericInstead(ctx, env, true) ?? { json: answer(notifyFor(env.state), who!.user.id) };
  }),

  // With the generic store on, a change these preferences cannot take is left to it.
  route("api", "PATCH", "/v1/settings/notify", true, async (ctx, env, who) => {
    const store = notifyFor(env.state);
    const userId = who!.user.id;
    let next: NotifyPrefs | null = null;
    let refusal: unknown = null;
    try {
      next = applyPatch(store.prefs.get(userId) ?? defaults(), await ctx.json());
    } catch (err) {
      refusal = err;
    }
    const instead = genericInstead(ctx, env, next !== null);
    if (instead) return instead;
    if (!next) throw refusal;
    store.prefs.set(userId, next);
    return { json: answer(store, userId) };
  }),

  route("api", "GET", "/v1/push/vapid", false, (ctx, env) => {
    return genericInstead(ctx, env, true) ?? { json: { publicKey: notifyFor(env.state).vapidPublicKey } };
  }),

  // A device sets only its own token.
  route("api", "POST", "/v1/devices/:id/push-token", true, async (ctx, { state }, who) => {
    if (ctx.params.id !== who!.device.id) throw new HttpError(403, "forbidden", "Only this device can set its push token");
    const body = await ctx.json();
    if (!nonEmpty(body.token) || body.token.length > 8000) throw invalid(["token"]);
    if (!nonEmpty(body.provider)) throw invalid(["provider"]);
    const entry: { token: string; provider: string; localEventReminders?: boolean } = { token: body.token, provider: body.provider };
    if (typeof body.localEventReminders === "boolean") entry.localEventReminders = body.localEventReminders;
    notifyFor(state).pushTokens.set(who!.device.id, entry);
    return { json: { ok: true } };
  }),

  route("api", "DELETE", "/v1/devices/:id/push-token", true, (ctx, { state }, who) => {
    if (ctx.params.id !== who!.device.id) throw new HttpError(403, "forbidden", "Only this device can clear its push token");
    notifyFor(state).pushTokens.delete(who!.device.id);
    return { json: { ok: true } };
  }),

  // "Notify me when done" on a chat: kept per account (nothing is sent when its run ends).
  route("edge", "POST", WATCH, true, (ctx, { state }, who) => {
    const { watched } = notifyFor(state);
    const mine = watched.get(who!.user.id) ?? new Set<string>();
    watched.set(who!.user.id, mine.add(ctx.params.id!));
    return { json: { ok: true, watching: true } };
  }),
  route("edge", "DELETE", WATCH, true, (ctx, { state }, who) => {
    notifyFor(state).watched.get(who!.user.id)?.delete(ctx.params.id!);
    return { json: { ok: true, watching: false } };
  }),
];
