// What a new user meets first: the starter suggestions of an empty chat and the outside services
// the user may connect (the first-run answer is the settings' `onboarding`, kept with the account).

import { auditFor } from "../audit/index";
import { randomBytes } from "node:crypto";
import { credentialed, notFound } from "../http";
import { hubFor } from "../live/hub";
import type { State } from "../state";
import { deferToGeneric } from "../generic/store";
import { accountSettings } from "./reauth";
import { nonEmpty, route, type Route } from "./types";

type Doc = Record<string, unknown>;

/** Outside services a user can connect, with the interests they serve. */
export const CONNECTION_CATALOGUE = [
  { id: "gmail", name: "Gmail", interests: ["email"] },
  { id: "google-calendar", name: "Google Calendar", interests: ["email", "work"] },
  { id: "slack", name: "Slack", interests: ["work"] },
  { id: "github", name: "GitHub", interests: ["coding"] },
  { id: "notion", name: "Notion", interests: ["writing", "work", "school"] },
  { id: "google-drive", name: "Google Drive", interests: ["files", "school"] },
  { id: "spotify", name: "Spotify", interests: ["home"] },
  // The Google account that knowledge sources read Drive through; no interest offers it at the first run.
  { id: "google", name: "Google", interests: [] },
] as const;

/** Starters the service offers for each interest; keys of the built-in texts. */
const STARTERS_BY_INTEREST: Record<string, string[]> = {
  email: ["email", "calendar"],
  work: ["slack", "summarize"],
  travel: ["trip", "flight"],
  research: ["research", "news"],
  writing: ["write", "explain"],
  files: ["sheet", "summarize"],
  coding: ["prs", "script"],
  school: ["explain", "research"],
  home: ["meals", "trip"],
};
const CONNECTS: Record<string, { id: string; name: string }> = {
  email: { id: "gmail", name: "Gmail" },
  calendar: { id: "google-calendar", name: "Google Calendar" },
  slack: { id: "slack", name: "Slack" },
  prs: { id: "github", name: "GitHub" },
};

export class FirstRunStore {
  /** Connection id → account, by user id. */
  readonly connected = new Map<string, Map<string, string>>();
  readonly flows = new Map<string, { userId: string; id: string }>();
  /** The next starters answers say they are still being refreshed. */
  refreshing = 0;
  /** Replaces the computed starters when set. */
  starters: Doc[] | null = null;
  starterReads = 0;

  constructor(private readonly state: State) {}

  /** The account's settings, kept with the account (see reauth). */
  settingsOf(userId: string): Doc {
    return accountSettings(this.state, userId);
  }

  connectionsOf(userId: string): Map<string, string> {
    let m = this.connected.get(userId);
    if (!m) this.connected.set(userId, (m = new Map()));
    return m;
  }

  connect(userId: string, id: string, account: string): void {
    this.connectionsOf(userId).set(id, account);
    auditFor(this.state).record(userId, "connection.connect", { target: CONNECTION_CATALOGUE.find((c) => c.id === id)?.name ?? id, meta: { account } });
    hubFor(this.state).sockets.publishTo(userId, "connection", { id, status: "connected", account });
  }
}

const stores = new WeakMap<State, FirstRunStore>();

export function firstRunFor(state: State): FirstRunStore {
  let store = stores.get(state);
  if (!store) stores.set(state, (store = new FirstRunStore(state)));
  return store;
}

function startersFor(store: FirstRunStore, userId: string): Doc[] {
  if (store.starters) return store.starters;
  const onboarding = store.settingsOf(userId).onboarding as Doc | undefined;
  const interests = Array.isArray(onboarding?.interests) ? (onboarding.interests as string[]) : [];
  // The interests' starters first, then general ones to fill a grid of six.
  const keys = [...new Set([...interests.flatMap((i) => STARTERS_BY_INTEREST[i] ?? []), "research", "trip", "write", "news", "sheet", "meals"])].slice(0, 6);
  const connected = store.connectionsOf(userId);
  return keys.map((key) => {
    const connect = CONNECTS[key];
    return { key, i18n: `app.chat.empty.starters.${key}`, ...(connect && !connected.has(connect.id) ? { connect } : {}) };
  });
}

/**
 * The control action "firstrun": any of `settings` (merged into the account's), `starters` (a
 * list that replaces the computed one; null restores it), `refreshing` (how many answers say they
 * are being refreshed), `connect` {id, account} (the sign-in finished). Answers the settings, the
 * connections and how often starters were read.
 */
export function firstRunControlAction(state: State, body: Doc | null): unknown {
  const store = firstRunFor(state);
  const email = nonEmpty(body?.email) ? body.email.toLowerCase() : "ada@example.com";
  const user = state.userByEmail(email);
  if (!user) throw notFound("No such account");
  if (body?.settings && typeof body.settings === "object") Object.assign(store.settingsOf(user.id), body.settings);
  if (body && "starters" in body) store.starters = Array.isArray(body.starters) ? (body.starters as Doc[]) : null;
  if (typeof body?.refreshing === "number") store.refreshing = body.refreshing;
  const connect = body?.connect as Doc | undefined;
  if (connect && nonEmpty(connect.id)) store.connect(user.id, connect.id, nonEmpty(connect.account) ? connect.account : email);
  return { settings: store.settingsOf(user.id), connected: Object.fromEntries(store.connectionsOf(user.id)), starterReads: store.starterReads };
}

export const firstRunRoutes: Route[] = deferToGeneric([
  route("api", "GET", "/v1/starters", true, (_ctx, { state }, who) => {
    const store = firstRunFor(state);
    store.starterReads++;
    const refreshing = store.refreshing > 0;
    if (refreshing) store.refreshing--;
    return { json: { starters: startersFor(store, who!.user.id), refreshing } };
  }),

  route("api", "GET", "/v1/connections", true, (_ctx, { state }, who) => {
    const connected = firstRunFor(state).connectionsOf(who!.user.id);
    return {
      json: {
        connections: CONNECTION_CATALOGUE.map((c) => ({ id: c.id, name: c.name, interests: c.interests, connected: connected.has(c.id), account: connected.get(c.id) ?? null })),
      },
    };
  }),

  // The sign-in page of an outside service is this service's own page: opening it connects.
  route("api", "POST", "/v1/connections/:id/start", true, (ctx, { state, apiUrl }, who) => {
    const c = CONNECTION_CATALOGUE.find((x) => x.id === ctx.params.id);
    if (!c) throw notFound("No such connection");
    const flowId = randomBytes(9).toString("base64url");
    firstRunFor(state).flows.set(flowId, { userId: who!.user.id, id: c.id });
    return { headers: credentialed(ctx), json: { flowId, url: `${apiUrl}/v1/connections/${c.id}/authorize?flow=${flowId}` } };
  }),

  route("api", "GET", "/v1/connections/:id/authorize", false, (ctx, { state }) => {
    const store = firstRunFor(state);
    const flow = store.flows.get(ctx.url.searchParams.get("flow") ?? "");
    if (!flow || flow.id !== ctx.params.id) throw notFound("No such sign-in");
    store.flows.delete(ctx.url.searchParams.get("flow") ?? "");
    const user = state.users.get(flow.userId);
    store.connect(flow.userId, flow.id, user?.email ?? "");
    return { headers: { "content-type": "text/html; charset=utf-8" }, body: "<!doctype html><title>Connected</title><p>Connected. You can close this window.</p>" };
  }),

  route("api", "POST", "/v1/connections/:id/poll", true, (ctx, { state }, who) => {
    const account = firstRunFor(state).connectionsOf(who!.user.id).get(ctx.params.id as string);
    return { json: { status: account === undefined ? "pending" : "connected", account: account ?? null } };
  }),
]);
