// What the agent cost: usage lines kept per account (one per day, kind of work, model and chat),
// summed into the summary the usage section reads, for the caller and, with "usage.read", for the
// caller's organisation and each of its members. The control action "usage" seeds the lines.

import { HttpError, notFound } from "../http";
import { DEMO_USER, type State } from "../state";
import { orgsFor } from "../orgs/index";
import { deferToGeneric } from "./defer";
import { route, type Route, type Who } from "./types";

interface Line {
  date: string;
  userId: string;
  category: string;
  tier: string;
  ref: { kind: string; id: string; title: string } | null;
  requests: number;
  inputTokens: number;
  outputTokens: number;
  cacheReadTokens: number;
  cacheWriteTokens: number;
  units: number;
  cost: number;
}

interface UsageStore {
  /** By user id (an account's or a seeded organisation member's). */
  lines: Map<string, Line[]>;
  currency: string;
  unmetered: string[];
  syncedAt: number | null;
}

const stores = new WeakMap<State, UsageStore>();
function storeOf(state: State): UsageStore {
  let s = stores.get(state);
  if (!s) stores.set(state, (s = { lines: new Map(), currency: "CAD", unmetered: ["browser", "tools", "voice"], syncedAt: null }));
  return s;
}

const RANGES = ["period", "7d", "30d", "90d", "this_month", "last_month"];
const DAY = 86_400_000;
const ymd = (ms: number) => new Date(ms).toISOString().slice(0, 10);
const dayMs = (date: string) => Date.parse(`${date}T00:00:00Z`);

/** Today's date in a time zone (UTC when the zone is unknown). */
function today(now: number, tz: string | null): string {
  try {
    return new Intl.DateTimeFormat("en-CA", { timeZone: tz || "UTC", year: "numeric", month: "2-digit", day: "2-digit" }).format(now);
  } catch {
    return ymd(now);
  }
}

/** The range's first and last dates, inclusive; the billing period is the calendar month here. */
function rangeOf(key: string, now: number, tz: string | null): { from: string; to: string } {
  const end = today(now, tz);
  const endMs = dayMs(end);
  const monthStart = `${end.slice(0, 7)}-01`;
  switch (key) {
    case "7d":
      return { from: ymd(endMs - 6 * DAY), to: end };
    case "30d":
      return { from: ymd(endMs - 29 * DAY), to: end };
    case "90d":
      return { from: ymd(endMs - 89 * DAY), to: end };
    case "last_month": {
      const last = ymd(dayMs(monthStart) - DAY);
      return { from: `${last.slice(0, 7)}-01`, to: last };
    }
    default:
      return { from: monthStart, to: end };
  }
}

function days(from: string, to: string): string[] {
  const out: string[] = [];
  for (let t = dayMs(from); t <= dayMs(to); t += DAY) out.push(ymd(t));
  return out;
}

const round = (n: number) => Math.round(n * 1e6) / 1e6;
const sum = (lines: Line[], f: (l: Line) => number) => round(lines.reduce((n, l) => n + f(l), 0));

function query(ctx: { url: URL }) {
  const q = ctx.url.searchParams;
  const key = q.get("range") ?? "period";
  if (!RANGES.includes(key)) throw new HttpError(400, "invalid", "range: unknown range", { fields: [{ path: "range" }] });
  return { key, tz: q.get("tz"), cursor: q.get("cursor"), limit: q.get("limit") };
}

function inRange(lines: Line[], from: string, to: string): Line[] {
  return lines.filter((l) => l.date >= from && l.date <= to);
}

function shares(lines: Line[], keyOf: (l: Line) => string, total: number, always: readonly string[] = []) {
  const by = new Map<string, number>(always.map((k) => [k, 0]));
  for (const l of lines) by.set(keyOf(l), (by.get(keyOf(l)) ?? 0) + l.cost);
  return [...by].map(([key, cost]) => ({ key, cost: round(cost), share: total > 0 ? round(cost / total) : 0 })).sort((a, b) => b.cost - a.cost);
}

function top(lines: Line[], kind: string) {
  const by = new Map<string, { kind: string; id: string; title: string; requests: number; cost: number }>();
  for (const l of lines) {
    if (l.ref?.kind !== kind) continue;
    const row = by.get(l.ref.id) ?? { kind, id: l.ref.id, title: l.ref.title, requests: 0, cost: 0 };
    row.requests += l.requests;
    row.cost = round(row.cost + l.cost);
    by.set(l.ref.id, row);
  }
  return [...by.values()].sort((a, b) => b.cost - a.cost).slice(0, 5);
}

function summary(state: State, all: Line[], q: ReturnType<typeof query>) {
  const s = storeOf(state);
  const range = rangeOf(q.key, state.now(), q.tz);
  const lines = inRange(all, range.from, range.to);
  const span = days(range.from, range.to).length;
  const prevTo = ymd(dayMs(range.from) - DAY);
  const prevFrom = ymd(dayMs(range.from) - span * DAY);
  const cost = sum(lines, (l) => l.cost);
  return {
    currency: s.currency,
    range: { key: q.key, ...range },
    totals: {
      cost,
      requests: sum(lines, (l) => l.requests),
      inputTokens: sum(lines, (l) => l.inputTokens),
      outputTokens: sum(lines, (l) => l.outputTokens),
      cacheReadTokens: sum(lines, (l) => l.cacheReadTokens),
      cacheWriteTokens: sum(lines, (l) => l.cacheWriteTokens),
      units: sum(lines, (l) => l.units),
    },
    previous: { cost: sum(inRange(all, prevFrom, prevTo), (l) => l.cost) },
    daily: days(range.from, range.to).map((date) => {
      const that = lines.filter((l) => l.date === date);
      return { date, cost: sum(that, (l) => l.cost), requests: sum(that, (l) => l.requests) };
    }),
    byCategory: shares(lines, (l) => l.category, cost, s.unmetered),
    byTier: shares(lines, (l) => l.tier, cost),
    top: { chats: top(lines, "chat"), automations: top(lines, "automation") },
    unmetered: s.unmetered,
    ...(s.syncedAt !== null ? { syncedAt: new Date(s.syncedAt).toISOString() } : {}),
  };
}

/** A page of lines, newest first, by an offset cursor. */
function items(state: State, all: Line[], q: ReturnType<typeof query>) {
  const range = rangeOf(q.key, state.now(), q.tz);
  const lines = inRange(all, range.from, range.to).sort((a, b) => (a.date < b.date ? 1 : a.date > b.date ? -1 : b.cost - a.cost));
  const from = q.cursor ? Number(q.cursor) : 0;
  if (!Number.isInteger(from) || from < 0) throw new HttpError(400, "invalid", "cursor: not a cursor");
  const limit = Math.min(1000, Math.max(1, Number(q.limit) || 100));
  const page = lines.slice(from, from + limit).map(({ ref, ...l }) => ({ ...l, ref: ref ? { kind: ref.kind, title: ref.title } : null }));
  return { items: page, currency: storeOf(state).currency, nextCursor: from + limit < lines.length ? String(from + limit) : null };
}

const mine = (state: State, who: Who) => storeOf(state).lines.get(who.user.id) ?? [];

/** The caller's organisation's people (teammates too), when the caller may read its usage. */
function orgPeople(state: State, who: Who) {
  const orgs = orgsFor(state);
  const me = orgs.need(who, "usage.read");
  const people = orgs.members.filter((m) => m.orgId === me.orgId && m.status !== "suspended").map((m) => ({ userId: m.userId, name: m.name, email: m.email, kind: "person", role: m.role as string }));
  const agents = orgs.agents.filter((a) => a.orgId === me.orgId && a.stage !== "retired").map((a) => ({ userId: String(a.id), name: String(a.name), email: "", kind: "teammate", role: "member" }));
  return [...people, ...agents];
}

const linesOf = (state: State, ids: string[]) => ids.flatMap((id) => storeOf(state).lines.get(id) ?? []);
const api = (method: string, pattern: string, handle: Route["handle"]) => route("api", method, pattern, true, handle);

// With the generic store on, the method tables script these routes themselves.
export const usageRoutes: Route[] = [
  api("GET", "/v1/usage", (ctx, { state }, who) => ({ json: summary(state, mine(state, who!), query(ctx)) })),
  api("GET", "/v1/usage/items", (ctx, { state }, who) => ({ json: items(state, mine(state, who!), query(ctx)) })),
  api("GET", "/v1/orgs/current/usage", (ctx, { state }, who) => {
    const people = orgPeople(state, who!);
    const q = query(ctx);
    const answer = summary(state, linesOf(state, people.map((p) => p.userId)), q);
    const range = answer.range;
    const members = people
      .map((p) => ({ ...p, cost: sum(inRange(linesOf(state, [p.userId]), range.from, range.to), (l) => l.cost) }))
      .map((p) => ({ ...p, share: answer.totals.cost > 0 ? round(p.cost / answer.totals.cost) : 0 }))
      .sort((a, b) => b.cost - a.cost);
    return { json: { ...answer, members } };
  }),
  api("GET", "/v1/orgs/current/usage/members/:userId", (ctx, { state }, who) => {
    const person = orgPeople(state, who!).find((p) => p.userId === ctx.params.userId);
    if (!person) throw notFound("No such member");
    return { json: summary(state, linesOf(state, [person.userId]), query(ctx)) };
  }),
  api("GET", "/v1/orgs/current/usage/items", (ctx, { state }, who) => {
    const people = orgPeople(state, who!);
    const member = ctx.url.searchParams.get("member");
    if (member && !people.some((p) => p.userId === member)) throw notFound("No such member");
    return { json: items(state, linesOf(state, member ? [member] : people.map((p) => p.userId)), query(ctx)) };
  }),
].map(deferToGeneric);

// ---- seeding -------------------------------------------------------------------------------

const CHATS = [
  { kind: "chat", id: "ses_plans", title: "Trip plans, Lisbon" },
  { kind: "chat", id: "ses_formula", title: "=SUM(A1)" },
  { kind: "chat", id: "ses_minus", title: "-1+1|cmd" },
  { kind: "chat", id: "ses_gone", title: "" },
];
const AUTOMATIONS = [
  { kind: "automation", id: "aut_digest", title: "Morning digest" },
  { kind: "automation", id: "aut_invoices", title: "Invoice sorter" },
];
const KINDS: [string, string, (typeof CHATS)[number] | (typeof AUTOMATIONS)[number] | { kind: string; id: string; title: string } | null][] = [
  ["chat", "smart", null],
  ["chat", "fast", null],
  ["helpers", "fast", { kind: "helpers", id: "ses_plans", title: "Trip plans, Lisbon" }],
  ["automations", "smart", null],
  ["images", "image", null],
  ["files", "embed", null],
  ["other", "other", null],
];

/**
 * Lines for one person over `days` days ending today (UTC): every kind of work and model, chats
 * (one titled with a comma, one "=SUM(A1)", one "-1+1|cmd", one untitled), automations and
 * helpers; `perDay` lines a day (default 7), `scale` multiplies costs, `skip` leaves every
 * n-th day empty. Deterministic, so suites can name what they see.
 */
function seedLines(userId: string, now: number, o: { days: number; perDay: number; scale: number; skip: number }): Line[] {
  const out: Line[] = [];
  const end = dayMs(ymd(now));
  for (let d = 0; d < o.days; d++) {
    if (o.skip > 0 && d % o.skip === o.skip - 1) continue;
    const date = ymd(end - d * DAY);
    for (let i = 0; i < o.perDay; i++) {
      const [category, tier, fixed] = KINDS[i % KINDS.length]!;
      const ref = fixed ?? (category === "automations" ? AUTOMATIONS[(d + i) % AUTOMATIONS.length]! : category === "chat" ? CHATS[(d + i) % CHATS.length]! : null);
      const requests = 1 + ((d * 7 + i * 3) % 9);
      const input = requests * 1200;
      out.push({
        date,
        userId,
        category,
        tier,
        ref,
        requests,
        inputTokens: input,
        outputTokens: requests * 300,
        cacheReadTokens: i % 2 ? input / 2 : 0,
        cacheWriteTokens: i % 3 ? 0 : 100,
        units: category === "images" ? requests : 0,
        cost: round(o.scale * (category === "images" ? requests * 0.04 : requests * (tier === "smart" ? 0.021 : 0.0031))),
      });
    }
  }
  return out;
}

/**
 * Control action "usage": `email` (default the demo account) gets `days` (default 45) of lines
 * (`perDay`, `scale`, `skip` as `seedLines` reads them); `org: true` seeds each member of that
 * account's organisation and its AI teammates too; `clear: true` drops every line first;
 * `currency`, `unmetered` and `synced` (true: now, false: none) set what the summary says.
 */
export function usageControlAction(state: State, body: Record<string, unknown> | null): unknown {
  const s = storeOf(state);
  const b = body ?? {};
  if (b.clear === true) s.lines.clear();
  if (typeof b.currency === "string") s.currency = b.currency;
  if (Array.isArray(b.unmetered)) s.unmetered = b.unmetered.filter((k): k is string => typeof k === "string");
  if (typeof b.synced === "boolean") s.syncedAt = b.synced ? state.now() - 5 * 60_000 : null;
  const n = (v: unknown, d: number) => (typeof v === "number" && Number.isFinite(v) && v >= 0 ? v : d);
  const o = { days: n(b.days, 45), perDay: n(b.perDay, 7), scale: n(b.scale, 1), skip: n(b.skip, 0) };
  if (b.days !== undefined || b.email !== undefined || b.org === true) {
    const user = state.userByEmail(typeof b.email === "string" ? b.email : DEMO_USER.email);
    if (!user) throw notFound("No such account");
    s.lines.set(user.id, seedLines(user.id, state.now(), o));
    if (b.org === true) {
      const orgs = orgsFor(state);
      const me = orgs.membership(user);
      if (!me) throw new HttpError(400, "invalid", "that account has no organisation");
      const others = [
        ...orgs.members.filter((m) => m.orgId === me.orgId && m.userId !== user.id).map((m) => m.userId),
        ...orgs.agents.filter((a) => a.orgId === me.orgId && a.stage !== "retired").map((a) => String(a.id)),
      ];
      others.forEach((id, i) => s.lines.set(id, seedLines(id, state.now(), { ...o, scale: o.scale * (i === 0 ? 2 : 0.5) })));
    }
  }
  return { accounts: [...s.lines].map(([userId, lines]) => ({ userId, lines: lines.length })) };
}
