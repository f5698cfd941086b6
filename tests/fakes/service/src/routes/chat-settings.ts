// A chat's own settings the composer changes: its approval mode over the account's default, its
// model tier, its context reading and compaction limit; and the coding paste store, which keeps a
// large pasted text and answers a short text that stands for it.

import { invalid } from "../http";
import { hubFor } from "../live/hub";
import type { State } from "../state";
import { deferToGeneric } from "../generic/store";
import { accountSettings } from "./reauth";
import { nonEmpty, route, type Route } from "./types";

const MODES = ["manual", "smart", "auto"];
const TIERS = ["smart", "fast"];
const CLOUD = "/u/ambrel-cloud";

interface ContextRecord {
  used: number;
  window: number;
  compactAt: number | null;
  compacting: boolean;
}

interface ChatSettingsStore {
  modes: Map<string, string>;
  models: Map<string, string>;
  contexts: Map<string, ContextRecord>;
  pastes: { name: string; text: string }[];
  /** Delays of the next approval-mode answers, in order (ms). */
  approvalDelays: number[];
  tiers: string[];
  reasoning: boolean;
}

const stores = new WeakMap<State, ChatSettingsStore>();

export function chatSettingsFor(state: State): ChatSettingsStore {
  let s = stores.get(state);
  if (!s) {
    s = { modes: new Map(), models: new Map(), contexts: new Map(), pastes: [], approvalDelays: [], tiers: [...TIERS], reasoning: true };
    stores.set(state, s);
  }
  return s;
}

/** The account's default mode; the settings' older "ask" reads as "manual". */
function defaultMode(state: State, userId: string): string {
  const mode = accountSettings(state, userId).reviewMode;
  return mode === "ask" || typeof mode !== "string" || !MODES.includes(mode) ? "manual" : mode;
}

function modeState(state: State, userId: string, sessionId: string | null) {
  const own = sessionId ? (chatSettingsFor(state).modes.get(sessionId) ?? null) : null;
  const fallback = defaultMode(state, userId);
  return { defaultMode: fallback, sessionMode: own, effective: own ?? fallback };
}

function modelState(state: State, sessionId: string | null) {
  const s = chatSettingsFor(state);
  const choice = sessionId ? (s.models.get(sessionId) ?? null) : null;
  return { choice, effective: choice ?? "smart", default: "smart", tiers: s.tiers, reasoning: s.reasoning };
}

function contextOf(state: State, sessionId: string): ContextRecord {
  const s = chatSettingsFor(state);
  let c = s.contexts.get(sessionId);
  if (!c) s.contexts.set(sessionId, (c = { used: 0, window: 200_000, compactAt: null, compacting: false }));
  return c;
}

/** Where a chat compacts when the user chose no limit. */
const DEFAULT_COMPACT_AT = 160_000;

/** The chat's context meter as the instance sends it (version 2), and whether a compaction runs. */
function contextAnswer(c: ContextRecord, sessionId: string, now: number) {
  const compactAt = c.compactAt ?? Math.min(DEFAULT_COMPACT_AT, c.window);
  return {
    v: 2,
    session_id: sessionId,
    source: "exact",
    stale: false,
    updated_at: now,
    used_tokens: c.used,
    window_tokens: c.window,
    compact_at_tokens: compactAt,
    percent: (c.used / c.window) * 100,
    percent_to_compaction: (c.used / compactAt) * 100,
    images: 0,
    image_tokens_each: 1_500,
    model: null,
    last_call: null,
    breakdown: null,
    compactions: { count: 0, last: null },
    totals: null,
    helpers: null,
    cache_ttl_s: 300,
    cache_warm: false,
    compacting: c.compacting,
  };
}
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/**
 * The control action "chat-settings": any of `approvalDelays` (ms for each next approval-mode
 * answer), `tiers` (the model tiers offered; [] for none), `reasoning` (the model offers the
 * thinking switch), `context` {sessionId, used?, window?, compacting?}, `reset` (true). Answers
 * the chats' modes, models, limits and the pasted texts' names and lengths.
 */
export function chatSettingsControlAction(state: State, body: Record<string, unknown> | null): unknown {
  if (body?.reset === true) stores.delete(state);
  const store = chatSettingsFor(state);
  if (Array.isArray(body?.approvalDelays)) store.approvalDelays = body.approvalDelays.filter((n): n is number => typeof n === "number");
  if (Array.isArray(body?.tiers)) store.tiers = body.tiers.filter((t): t is string => typeof t === "string" && TIERS.includes(t));
  if (typeof body?.reasoning === "boolean") store.reasoning = body.reasoning;
  const ctx = body?.context as Record<string, unknown> | undefined;
  if (ctx && nonEmpty(ctx.sessionId)) {
    const c = contextOf(state, ctx.sessionId);
    if (typeof ctx.used === "number") c.used = ctx.used;
    if (typeof ctx.window === "number") c.window = ctx.window;
    if (typeof ctx.compacting === "boolean") c.compacting = ctx.compacting;
  }
  return {
    modes: Object.fromEntries(store.modes),
    models: Object.fromEntries(store.models),
    limits: Object.fromEntries([...store.contexts].map(([id, c]) => [id, c.compactAt])),
    pastes: store.pastes.map((p) => ({ name: p.name, length: p.text.length })),
  };
}

export const chatSettingsRoutes: Route[] = deferToGeneric([
  route("edge", "GET", `${CLOUD}/approvals`, true, (ctx, { state }, who) => ({
    json: modeState(state, who!.user.id, ctx.url.searchParams.get("session")),
  })),

  route("edge", "PUT", `${CLOUD}/sessions/:id/approval-mode`, true, async (ctx, { state }, who) => {
    const body = await ctx.json();
    // "ask" is the older name of "manual".
    const mode = body.mode === "ask" ? "manual" : (body.mode ?? null);
    if (mode !== null && !MODES.includes(mode as string)) throw invalid(["mode"]);
    const s = chatSettingsFor(state);
    if (mode === null) s.modes.delete(ctx.params.id!);
    else s.modes.set(ctx.params.id!, mode as string);
    hubFor(state).sockets.publishTo(who!.user.id, "session.approval_mode", { sessionId: ctx.params.id });
    const answer = modeState(state, who!.user.id, ctx.params.id!);
    // A slow answer: the change is made at once, only the reply waits.
    const delay = s.approvalDelays.shift();
    if (delay) await sleep(delay);
    return { json: answer };
  }),

  route("edge", "GET", `${CLOUD}/model`, true, (_ctx, { state }) => ({ json: modelState(state, null) })),

  route("edge", "GET", `${CLOUD}/sessions/:id/model`, true, (ctx, { state }) => ({ json: modelState(state, ctx.params.id!) })),

  route("edge", "PUT", `${CLOUD}/sessions/:id/model`, true, async (ctx, { state }) => {
    const body = await ctx.json();
    const tier = body.tier === "" || body.tier === null || body.tier === undefined ? null : body.tier;
    const s = chatSettingsFor(state);
    if (tier !== null && !(typeof tier === "string" && s.tiers.includes(tier))) throw invalid(["tier"]);
    if (tier === null) s.models.delete(ctx.params.id!);
    else s.models.set(ctx.params.id!, tier);
    return { json: modelState(state, ctx.params.id!) };
  }),

  route("edge", "GET", `${CLOUD}/sessions/:id/context`, true, (ctx, { state }) => ({ json: contextAnswer(contextOf(state, ctx.params.id!), ctx.params.id!, state.now()) })),

  route("edge", "PUT", `${CLOUD}/sessions/:id/context`, true, async (ctx, { state }) => {
    const body = await ctx.json();
    const c = contextOf(state, ctx.params.id!);
    const limit = body.compact_at_tokens;
    if (typeof limit !== "number" || !Number.isInteger(limit) || limit <= 0 || limit > c.window) throw invalid(["compact_at_tokens"]);
    c.compactAt = limit;
    return { json: contextAnswer(c, ctx.params.id!, state.now()) };
  }),

  route("edge", "POST", `${CLOUD}/paste`, true, async (ctx, { state }) => {
    const body = await ctx.json();
    if (typeof body.text !== "string" || body.text === "") throw invalid(["text"]);
    const s = chatSettingsFor(state);
    const name = `${nonEmpty(body.name) ? body.name : "paste"}-${s.pastes.length + 1}.txt`;
    s.pastes.push({ name, text: body.text });
    const lines = body.text.split("\n").length;
    return { json: { name, text: `[Pasted ${lines} lines as ${name}]` } };
  }),
]);
