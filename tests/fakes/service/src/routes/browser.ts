// The cloud instance's browser as the chat's side panel sees it: the view (tabs, the one in
// front, pages handed to the user) and a stream of views and pictures of the watched tabs.
// Tests set the tabs with the control action "browser"; the user releases a handed-over tab or
// closes one.

import type { ServerResponse } from "node:http";
import { notFound } from "../http";
import { openEventStream, sseText, writable } from "../live/sse";
import type { StreamReply } from "../live/routes";
import type { State } from "../state";
import { deferToGeneric } from "../generic/store";
import { nonEmpty, route, type Route } from "./types";

type Doc = Record<string, unknown>;

export interface Tab {
  id: string;
  title: string;
  url: string;
  active: boolean;
  loading: boolean;
  busy: boolean;
  openedBy: "agent" | "user";
  handoff: { message: string; at: number } | null;
  lastActivityAt: number | null;
}

interface Watcher {
  userId: string;
  tabs: string[] | null;
  res: ServerResponse;
}

// A 1 × 1 grey PNG: enough for a tab's picture.
const PIXEL = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mO8d+/efwAIVwOWn2kNqQAAAABJRU5ErkJggg==";
const KEEP_ALIVE_MS = 15_000;

export class BrowserStore {
  /** Tabs by user id. */
  readonly tabs = new Map<string, Tab[]>();
  readonly seq = new Map<string, number>();
  readonly watchers = new Set<Watcher>();
  /** What the user did, in order: {op "release" | "close", tab}. */
  readonly actions: { op: string; tab: string }[] = [];
  /** The tabs each stream asked for, in order of the streams. */
  readonly asked: (string[] | null)[] = [];
  private frameId = 0;

  constructor(private readonly state: State) {}

  view(userId: string) {
    const tabs = this.tabs.get(userId) ?? [];
    return { version: 1, state: tabs.length ? "ready" : "none", epoch: "e1", seq: this.seq.get(userId) ?? 0, tabs, pointer: null, pointerEvents: [] };
  }

  changed(userId: string): void {
    this.seq.set(userId, (this.seq.get(userId) ?? 0) + 1);
    const view = this.view(userId);
    for (const w of this.watchers) {
      if (w.userId !== userId || !writable(w.res)) continue;
      w.res.write(sseText({ event: "view", data: view }));
      this.frames(w);
    }
  }

  private frames(w: Watcher): void {
    for (const tab of this.tabs.get(w.userId) ?? []) {
      if (w.tabs && !w.tabs.includes(tab.id)) continue;
      w.res.write(sseText({ event: "frame", data: { tab: tab.id, id: ++this.frameId, w: 1, h: 1, at: this.state.now(), data: PIXEL } }));
    }
  }

  follow(userId: string, tabs: string[] | null, res: ServerResponse, headers: Record<string, string>): Promise<void> {
    openEventStream(res, headers);
    const w: Watcher = { userId, tabs, res };
    this.watchers.add(w);
    this.asked.push(tabs);
    res.write(sseText({ event: "view", data: this.view(userId) }));
    this.frames(w);
    return new Promise((resolve) => {
      const beat = setInterval(() => writable(res) && res.write(": keep-alive\n\n"), KEEP_ALIVE_MS);
      res.on("close", () => {
        clearInterval(beat);
        this.watchers.delete(w);
        resolve();
      });
    });
  }

  tab(userId: string, id: string | undefined): Tab {
    const tab = (this.tabs.get(userId) ?? []).find((t) => t.id === id);
    if (!tab) throw notFound("No such tab");
    return tab;
  }
}

const stores = new WeakMap<State, BrowserStore>();

export function browserFor(state: State): BrowserStore {
  let store = stores.get(state);
  if (!store) stores.set(state, (store = new BrowserStore(state)));
  return store;
}

function tabOf(v: Doc, now: number, i: number): Tab {
  const handoff = v.handoff && typeof v.handoff === "object" ? (v.handoff as Doc) : null;
  return {
    id: String(v.id),
    title: typeof v.title === "string" ? v.title : "",
    url: typeof v.url === "string" ? v.url : "",
    active: v.active === true,
    loading: v.loading === true,
    busy: v.busy === true,
    openedBy: v.openedBy === "user" ? "user" : "agent",
    handoff: handoff ? { message: String(handoff.message ?? ""), at: typeof handoff.at === "number" ? handoff.at : now } : null,
    lastActivityAt: typeof v.lastActivityAt === "number" ? v.lastActivityAt : now + i,
  };
}

/**
 * The control action "browser": `tabs` replaces the account's tabs (each {id, title, url,
 * active, busy, handoff {message}}); answers the tabs, what the user did and which tabs the
 * streams asked for.
 */
export function browserControlAction(state: State, body: Doc | null): unknown {
  const store = browserFor(state);
  const email = nonEmpty(body?.email) ? body.email.toLowerCase() : "ada@example.com";
  const user = state.userByEmail(email);
  if (!user) throw notFound("No such account");
  if (Array.isArray(body?.tabs)) {
    const now = state.now();
    store.tabs.set(user.id, (body.tabs as Doc[]).filter((t) => t && nonEmpty(t.id)).map((t, i) => tabOf(t, now, i)));
    store.changed(user.id);
  }
  return { tabs: store.tabs.get(user.id) ?? [], actions: store.actions, asked: store.asked, streams: [...store.watchers].filter((w) => w.userId === user.id).length };
}

const B = "/u/ambrel-cloud/browser";

export const browserRoutes: Route[] = deferToGeneric([
  route("edge", "GET", `${B}/view`, true, (_ctx, { state }, who) => ({ json: browserFor(state).view(who!.user.id) })),

  route("edge", "GET", `${B}/stream`, true, (ctx, { state }, who) => {
    const tabs = ctx.url.searchParams.get("tabs");
    const reply: StreamReply = { stream: (res, headers) => browserFor(state).follow(who!.user.id, tabs ? tabs.split(",") : null, res, headers) };
    return reply;
  }),

  route("edge", "POST", `${B}/tabs/:id/release`, true, (ctx, { state }, who) => {
    const store = browserFor(state);
    const tab = store.tab(who!.user.id, ctx.params.id);
    tab.handoff = null;
    store.actions.push({ op: "release", tab: tab.id });
    store.changed(who!.user.id);
    return { json: { ok: true } };
  }),

  route("edge", "DELETE", `${B}/tabs/:id`, true, (ctx, { state }, who) => {
    const store = browserFor(state);
    const userId = who!.user.id;
    const tab = store.tab(userId, ctx.params.id);
    store.tabs.set(userId, (store.tabs.get(userId) ?? []).filter((t) => t !== tab));
    store.actions.push({ op: "close", tab: tab.id });
    store.changed(userId);
    return { json: { ok: true } };
  }),
]);
