// The memory and skills routes of the cloud instance ("/u/ambrel-cloud/memory…" and
// "/u/ambrel-cloud/skills…"), the control action "memory", and the saved copy's part.

import { HttpError, invalid, notFound } from "../http";
import { deferToGeneric } from "../generic/store";
import { DEMO_USER, type State, type User } from "../state";
import { nonEmpty, route, type Route } from "../routes/types";
import {
  BUILT_IN,
  TEMPORARY_DAYS,
  DAY_S,
  clone,
  emptyMemory,
  lastPiece,
  memoryFor,
  normalisePath,
  nowSeconds,
  within,
  type MemoryData,
  type SkillLeaf,
  type StoredFact,
} from "./store";

const M = "/u/ambrel-cloud/memory";
const K = "/u/ambrel-cloud/skills";

const store = (state: State) => memoryFor(state, DEMO_USER.email);
const mine = (state: State, user: User) => store(state).of(user.id);

function need(body: Record<string, unknown>, key: string): string {
  const v = body[key];
  if (!nonEmpty(v)) throw invalid([key]);
  return v;
}

/** A place as the client sends it, normalised; a 400 when nothing is left of it. */
function place(v: unknown, key = "path"): string {
  const path = normalisePath(v);
  if (!path) throw invalid([key], "A place like people/dana is needed.");
  return path;
}

const today = (state: State) => new Date(state.now()).toISOString().slice(0, 10);

function memoryAnswer(state: State, m: MemoryData) {
  const s = store(state);
  const r = s.liveReset(m);
  return { tree: s.tree(m), undo: r ? { id: r.id, at: r.at, until: r.until } : null };
}

// ---- skills ---------------------------------------------------------------------------------

/** Every skill the account has: the built-in ones (as changed, when they were) and the learned ones. */
function skills(m: MemoryData): SkillLeaf[] {
  const own = Object.values(m.skills);
  return [...BUILT_IN.filter((b) => !m.skills[b.path]), ...own].sort((a, b) => a.path.localeCompare(b.path));
}

function skillOf(m: MemoryData, path: string): SkillLeaf {
  const found = skills(m).find((s) => s.path === path);
  if (!found) throw notFound("That skill isn’t there any more.");
  return found;
}

/** A skill the user may change: one learned with them. */
function learnedSkill(m: MemoryData, path: string): SkillLeaf {
  const s = skillOf(m, path);
  if (!s.learned) throw new HttpError(403, "read_only", "Built-in skills can’t be changed.");
  return s;
}

const leafSummary = ({ path, name, description, learned, edited, locked, usage_count, last_used, tool }: SkillLeaf) => ({
  path,
  name,
  kind: "leaf",
  description,
  learned,
  edited,
  locked,
  usage_count,
  last_used,
  has_tool: tool !== null,
});

const leafAnswer = ({ original: _original, ...leaf }: SkillLeaf) => ({ ...leaf, kind: "leaf" });

interface Branch {
  path: string;
  name: string;
  kind: "branch";
  children: (Branch | ReturnType<typeof leafSummary>)[];
}

function skillTree(m: MemoryData): Branch["children"] {
  const root: Branch = { path: "", name: "", kind: "branch", children: [] };
  for (const s of skills(m)) {
    const pieces = s.path.split("/");
    let at = root;
    for (let i = 0; i < pieces.length - 1; i++) {
      const path = pieces.slice(0, i + 1).join("/");
      let next = at.children.find((c): c is Branch => c.kind === "branch" && c.path === path);
      if (!next) at.children.push((next = { path, name: pieces[i]!, kind: "branch", children: [] }));
      at = next;
    }
    at.children.push(leafSummary(s));
  }
  return root.children;
}

// ---- routes -----------------------------------------------------------------------------------

export const memoryRoutes: Route[] = deferToGeneric([
  route("edge", "GET", M, true, async (_ctx, { state }, who) => {
    const wait = store(state).readDelayMs;
    if (wait > 0) await new Promise((ok) => setTimeout(ok, wait));
    return { json: memoryAnswer(state, mine(state, who!.user)) };
  }),

  route("edge", "GET", `${M}/node`, true, (ctx, { state }, who) => {
    const m = mine(state, who!.user);
    const path = place(ctx.url.searchParams.get("path"));
    const all = store(state).tree(m);
    const find = (nodes: typeof all): (typeof all)[number] | undefined => nodes.map((n) => (n.path === path ? n : find(n.children))).find(Boolean);
    const node = find(all);
    if (!node) throw notFound("That place isn’t in memory any more.");
    return { json: node };
  }),

  route("edge", "DELETE", `${M}/node`, true, (ctx, { state }, who) => {
    const facts = store(state).deleteNode(mine(state, who!.user), place(ctx.url.searchParams.get("path")));
    return { json: { ok: true, facts } };
  }),

  route("edge", "PATCH", `${M}/node`, true, async (ctx, { state }, who) => {
    const body = await ctx.json();
    if (typeof body.summary !== "string") throw invalid(["summary"]);
    store(state).setSummary(mine(state, who!.user), place(body.path), body.summary);
    return { json: { ok: true } };
  }),

  route("edge", "GET", `${M}/search`, true, (ctx, { state }, who) => ({
    json: { results: store(state).search(mine(state, who!.user), (ctx.url.searchParams.get("q") ?? "").trim()) },
  })),

  route("edge", "POST", `${M}/fact`, true, async (ctx, { state }, who) => {
    const body = await ctx.json();
    const f = store(state).addFact(mine(state, who!.user), place(body.path), need(body, "text").trim());
    return { json: { ok: true, fact: f } };
  }),

  route("edge", "PATCH", `${M}/fact`, true, async (ctx, { state }, who) => {
    const body = await ctx.json();
    const m = mine(state, who!.user);
    const { node, index } = store(state).findFact(m, place(body.path), need(body, "text"));
    const text = need(body, "new_text").trim();
    node.facts[index] = { ...node.facts[index]!, text };
    return { json: { ok: true } };
  }),

  route("edge", "DELETE", `${M}/fact`, true, async (ctx, { state }, who) => {
    const body = await ctx.json();
    const { node, index } = store(state).findFact(mine(state, who!.user), place(body.path), need(body, "text"));
    node.facts.splice(index, 1);
    return { json: { ok: true } };
  }),

  route("edge", "PATCH", `${M}/fact/meta`, true, async (ctx, { state }, who) => {
    const body = await ctx.json();
    const { node, index } = store(state).findFact(mine(state, who!.user), place(body.path), need(body, "text"));
    const f: StoredFact = { ...node.facts[index]! };
    if (body.sensitivity !== undefined) {
      if (body.sensitivity !== "normal" && body.sensitivity !== "personal" && body.sensitivity !== "sensitive") throw invalid(["sensitivity"]);
      f.sensitivity = body.sensitivity;
    }
    // Private facts are kept until the user deletes them.
    if (f.sensitivity === "sensitive") Object.assign(f, { tier: "long", until: null });
    else if (body.keep === true) Object.assign(f, { tier: "long", until: null });
    else if (body.keep === false) Object.assign(f, { tier: "short", until: nowSeconds(state) + TEMPORARY_DAYS * DAY_S });
    node.facts[index] = f;
    return { json: { ok: true, fact: f } };
  }),

  route("edge", "POST", `${M}/fact/move`, true, async (ctx, { state }, who) => {
    const body = await ctx.json();
    const m = mine(state, who!.user);
    const from = place(body.path);
    const to = place(body.to_path, "to_path");
    const s = store(state);
    const { node, index } = s.findFact(m, from, need(body, "text"));
    if (to === from) return { json: { ok: true } };
    const [f] = node.facts.splice(index, 1);
    const target = (m.nodes[to] ??= { summary: "", facts: [] });
    if (!target.facts.some((x) => x.text === f!.text)) target.facts.push(f!);
    return { json: { ok: true, path: to } };
  }),

  route("edge", "POST", `${M}/move`, true, async (ctx, { state }, who) => {
    const body = await ctx.json();
    const to = place(body.to_path, "to_path");
    store(state).moveNode(mine(state, who!.user), place(body.path), to);
    return { json: { ok: true, path: to } };
  }),

  route("edge", "POST", `${M}/merge`, true, async (ctx, { state }, who) => {
    const body = await ctx.json();
    store(state).mergeNode(mine(state, who!.user), place(body.path), place(body.into, "into"));
    return { json: { ok: true } };
  }),

  route("edge", "GET", `${M}/archive`, true, (_ctx, { state }, who) => ({
    json: { facts: mine(state, who!.user).archive.map((a) => ({ id: a.id, path: a.path, text: a.fact.text, reason: a.reason, by: a.by, at: a.at })) },
  })),

  route("edge", "POST", `${M}/archive/restore`, true, async (ctx, { state }, who) => {
    const body = await ctx.json();
    return { json: { ok: true, path: store(state).restore(mine(state, who!.user), need(body, "id")) } };
  }),

  route("edge", "DELETE", `${M}/archive`, true, async (ctx, { state }, who) => {
    const body = await ctx.json();
    const m = mine(state, who!.user);
    const id = need(body, "id");
    if (!m.archive.some((a) => a.id === id)) throw notFound("That fact isn’t in the archive any more.");
    m.archive = m.archive.filter((a) => a.id !== id);
    return { json: { ok: true } };
  }),

  route("edge", "GET", `${M}/export`, true, (ctx, { state }, who) => {
    const format = ctx.url.searchParams.get("format");
    if (format !== "md" && format !== "json") throw invalid(["format"], "The format is md or json.");
    const m = mine(state, who!.user);
    const s = store(state);
    const name = `quarn-memory-${today(state)}.${format}`;
    return {
      body: format === "json" ? JSON.stringify(s.exportJson(m), null, 2) : s.exportMarkdown(m),
      headers: {
        "content-type": format === "json" ? "application/json; charset=utf-8" : "text/markdown; charset=utf-8",
        "content-disposition": `attachment; filename="${name}"; filename*=UTF-8''${encodeURIComponent(name)}`,
      },
    };
  }),

  route("edge", "POST", `${M}/import`, true, async (ctx, { state }, who) => {
    const body = await ctx.json();
    return { json: store(state).importJson(mine(state, who!.user), body) };
  }),

  route("edge", "GET", `${M}/review`, true, (_ctx, { state }, who) => ({ json: store(state).reviewStatus(mine(state, who!.user)) })),

  route("edge", "POST", `${M}/review`, true, (_ctx, { state }, who) => {
    const m = mine(state, who!.user);
    store(state).startReview(m);
    return { json: store(state).reviewStatus(m) };
  }),

  route("edge", "POST", `${M}/review/apply`, true, async (ctx, { state }, who) => {
    const body = await ctx.json();
    const ids = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);
    const m = mine(state, who!.user);
    const proposals = m.review.current?.proposals ?? [];
    const result = store(state).applyReview(m, ids(body.approve), ids(body.dismiss));
    return { json: { ...result, proposals } };
  }),

  route("edge", "POST", `${M}/review/snooze`, true, async (ctx, { state }, who) => {
    const body = await ctx.json();
    const days = typeof body.days === "number" && body.days > 0 && body.days <= 365 ? body.days : 30;
    const m = mine(state, who!.user);
    store(state).snoozeReview(m, days);
    return { json: store(state).reviewStatus(m) };
  }),

  route("edge", "POST", `${M}/review/swap`, true, async (ctx, { state }, who) => {
    const body = await ctx.json();
    return { json: { proposal: store(state).swapProposal(mine(state, who!.user), need(body, "id")) } };
  }),

  route("edge", "POST", `${M}/reset`, true, async (ctx, { state }, who) => {
    const body = await ctx.json();
    if (body.confirm !== "RESET") throw invalid(["confirm"], "Type RESET to confirm.");
    if (body.scope !== "memory" && body.scope !== "all") throw invalid(["scope"]);
    const r = store(state).reset(mine(state, who!.user), body.scope);
    return { json: { ok: true, undo: { id: r.id, at: r.at, until: r.until } } };
  }),

  route("edge", "POST", `${M}/reset/undo`, true, async (ctx, { state }, who) => {
    const body = await ctx.json();
    store(state).undoReset(mine(state, who!.user), need(body, "id"));
    return { json: { ok: true } };
  }),

  route("edge", "GET", `${K}/tree`, true, (_ctx, { state }, who) => ({ json: { tree: skillTree(mine(state, who!.user)) } })),

  route("edge", "GET", `${K}/leaf`, true, (ctx, { state }, who) => ({
    json: leafAnswer(skillOf(mine(state, who!.user), place(ctx.url.searchParams.get("path")))),
  })),

  route("edge", "DELETE", `${K}/leaf`, true, (ctx, { state }, who) => {
    const m = mine(state, who!.user);
    delete m.skills[learnedSkill(m, place(ctx.url.searchParams.get("path"))).path];
    return { json: { ok: true } };
  }),

  route("edge", "PATCH", `${K}/leaf`, true, async (ctx, { state }, who) => {
    const body = await ctx.json();
    const m = mine(state, who!.user);
    const s = learnedSkill(m, place(body.path));
    for (const key of ["name", "description", "body"] as const) {
      if (body[key] === undefined) continue;
      if (typeof body[key] !== "string" || (key === "name" && !(body[key] as string).trim())) throw invalid([key]);
      s[key] = body[key] as string;
    }
    return { json: leafAnswer(s) };
  }),

  route("edge", "POST", `${K}/move`, true, async (ctx, { state }, who) => {
    const body = await ctx.json();
    const m = mine(state, who!.user);
    const s = learnedSkill(m, place(body.path));
    const to = place(body.to_path, "to_path");
    if (to === s.path) return { json: leafAnswer(s) };
    if (skills(m).some((x) => x.path === to || within(x.path, to))) throw new HttpError(409, "exists", `There is already a skill at “${to}”.`);
    delete m.skills[s.path];
    s.path = to;
    m.skills[to] = s;
    return { json: leafAnswer(s) };
  }),

  route("edge", "POST", `${K}/revert`, true, async (ctx, { state }, who) => {
    const body = await ctx.json();
    const m = mine(state, who!.user);
    const s = skillOf(m, place(body.path));
    if (!s.edited || !s.original) throw invalid(["path"], "That skill hasn’t been changed.");
    delete m.skills[s.path];
    return { json: leafAnswer(skillOf(m, s.path)) };
  }),

  route("edge", "POST", `${K}/lock`, true, async (ctx, { state }, who) => {
    const body = await ctx.json();
    if (typeof body.locked !== "boolean") throw invalid(["locked"]);
    const s = learnedSkill(mine(state, who!.user), place(body.path));
    s.locked = body.locked;
    return { json: leafAnswer(s) };
  }),
]);

// ---- control --------------------------------------------------------------------------------

/**
 * The control action "memory": any of `email` (default the demo account), `reset` (true: the
 * account starts afresh, the demo account with its demo memory), `clear` (true: nothing
 * remembered, built-in skills only), `nodes` ({path: {summary?, facts: [text or fact]}} replaces
 * the tree), `facts` ([{path, text, source?, sessionId?, sensitivity?, tier?, until?}] adds
 * them), `archive` (replaces it), `skills` (learned skills, replacing them), `review`
 * ({lastRun?, nextDue?} in seconds), `reviewMs` (how long a review runs), `readDelayMs` (how long
 * each read of the tree waits). Answers the account's places with their facts, the archive, the
 * skills, the review and the resets.
 */
export function memoryControlAction(state: State, body: Record<string, unknown> | null): unknown {
  const email = nonEmpty(body?.email) ? body.email.toLowerCase() : DEMO_USER.email;
  const user = state.userByEmail(email);
  if (!user) throw notFound(`No account ${email}`);
  const s = store(state);
  if (typeof body?.reviewMs === "number") s.reviewMs = body.reviewMs;
  if (typeof body?.readDelayMs === "number") s.readDelayMs = body.readDelayMs;
  if (body?.reset === true) s.users.delete(user.id);
  if (body?.clear === true) s.users.set(user.id, emptyMemory());
  const m = s.of(user.id);
  if (body?.nodes && typeof body.nodes === "object") {
    m.nodes = {};
    for (const [path, raw] of Object.entries(body.nodes as Record<string, { summary?: string; facts?: unknown[] }>)) {
      m.nodes[normalisePath(path)] = { summary: raw.summary ?? "", facts: [] };
      let at = state.now() - 1_000_000;
      for (const f of raw.facts ?? []) {
        at += 1000;
        const given = typeof f === "string" ? { text: f } : (f as Partial<StoredFact>);
        s.addFact(m, normalisePath(path), given.text ?? "", { ...given, addedAt: given.addedAt ?? at });
      }
    }
  }
  for (const raw of Array.isArray(body?.facts) ? (body.facts as (Partial<StoredFact> & { path?: string })[]) : []) {
    const { path, ...given } = raw;
    // A fact already there takes the given fields (where it was learned, say).
    if (normalisePath(path) && given.text) Object.assign(s.addFact(m, normalisePath(path), given.text, given), given);
  }
  if (Array.isArray(body?.archive)) m.archive = clone(body.archive) as MemoryData["archive"];
  if (Array.isArray(body?.skills)) {
    for (const path of Object.keys(m.skills)) if (m.skills[path]!.learned) delete m.skills[path];
    for (const raw of body.skills as Partial<SkillLeaf>[]) {
      const path = normalisePath(raw.path);
      if (!path) continue;
      m.skills[path] = { name: lastPiece(path), description: "", body: "", tools: [], learned: true, edited: false, locked: false, usage_count: 0, last_used: null, tool: null, original: null, ...raw, path };
    }
  }
  if (body?.review && typeof body.review === "object") Object.assign(m.review, body.review);
  return {
    nodes: Object.fromEntries(Object.entries(m.nodes).map(([path, n]) => [path, { summary: n.summary, facts: n.facts.map((f) => ({ text: f.text, sensitivity: f.sensitivity, tier: f.tier, until: f.until })) }])),
    archive: m.archive.map((a) => ({ id: a.id, path: a.path, text: a.fact.text, reason: a.reason })),
    skills: skills(m).map(leafSummary),
    review: s.reviewStatus(m),
    resets: m.resets.map((r) => ({ id: r.id, scope: r.scope, undone: r.undone })),
    reviewMs: s.reviewMs,
    readDelayMs: s.readDelayMs,
  };
}

/** The saved copy's part: every account's memory as it stands. */
export const savedMemory = (state: State): [string, MemoryData][] => [...store(state).users];

export function restoreMemory(state: State, saved: [string, MemoryData][] | undefined): void {
  const s = store(state);
  for (const [userId, data] of saved ?? []) s.users.set(userId, { ...emptyMemory(), ...data, review: { ...data.review, runningUntil: null } });
}
