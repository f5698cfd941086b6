// What the agent remembers about each account: a tree of places ("people/dana") holding facts and
// summaries, an archive of facts that left memory by themselves, resets that can be undone for
// 7 days, and the periodic memory review; plus the account's skills (built-in ones every account
// has, and those learned with the user). Kept as plain JSON, so a saved copy of the store is the
// record itself.

import { randomBytes } from "node:crypto";
import { HttpError, invalid, notFound } from "../http";
import type { State } from "../state";

export type Sensitivity = "normal" | "personal" | "sensitive";

export interface StoredFact {
  text: string;
  /** "user", "import" or "chat" (with `sessionId`). */
  source: string;
  sessionId: string | null;
  sensitivity: Sensitivity;
  tier: "short" | "long";
  /** When a temporary fact ends, seconds; null when kept for good. */
  until: number | null;
  /** When it was added, ms: the newer of two facts that disagree is kept. */
  addedAt: number;
}

export interface StoredNode {
  summary: string;
  facts: StoredFact[];
}

export type ArchiveReason = "expired" | "replaced" | "merged" | "project" | "review_removed" | "review_fixed";

export interface ArchivedFact {
  id: string;
  path: string;
  reason: ArchiveReason;
  /** The fact that replaced it, it merged into, or its corrected text. */
  by: string;
  /** Seconds. */
  at: number;
  fact: StoredFact;
}

export interface SavedCode {
  version: number;
  code: string;
  permissions: string[];
  review: { verdict: string; at: number | null; reasons: string[] };
}

export interface SkillLeaf {
  path: string;
  name: string;
  description: string;
  body: string;
  tools: string[];
  learned: boolean;
  edited: boolean;
  locked: boolean;
  usage_count: number;
  /** Seconds, or null when never used. */
  last_used: number | null;
  tool: SavedCode | null;
  /** A built-in skill as it shipped, kept while the assistant's edits stand. */
  original: { name: string; description: string; body: string } | null;
}

export interface Proposal {
  id: string;
  kind: "merge" | "resolve" | "update" | "remove";
  source: string;
  reason: string;
  facts: { path: string; text: string }[];
  /** What the facts become (merge, resolve, update); "" for a removal. */
  text: string;
  status: "pending" | "applied" | "dismissed" | "failed";
}

export interface ReviewState {
  /** Seconds, or null. */
  lastRun: number | null;
  nextDue: number | null;
  /** Facts the last review read. */
  factsRead: number;
  /** When the running review ends (ms), or null. */
  runningUntil: number | null;
  current: { id: string; proposals: Proposal[] } | null;
}

export interface ResetRecord {
  id: string;
  scope: "memory" | "all";
  /** Seconds. */
  at: number;
  until: number;
  undone: boolean;
  nodes: Record<string, StoredNode>;
  archive: ArchivedFact[];
  skills: SkillLeaf[];
}

export interface MemoryData {
  nodes: Record<string, StoredNode>;
  archive: ArchivedFact[];
  /** The learned skills and the built-in ones the assistant changed, by path. */
  skills: Record<string, SkillLeaf>;
  /** Built-in skills the user deleted (none may be: they are read-only) stay listed here never. */
  review: ReviewState;
  resets: ResetRecord[];
}

export const DAY_S = 86_400;
export const UNDO_DAYS = 7;
export const TEMPORARY_DAYS = 30;

const nowS = (state: State) => Math.floor(state.now() / 1000);
const newId = (prefix: string) => prefix + randomBytes(6).toString("hex");
const clone = <T>(v: T): T => JSON.parse(JSON.stringify(v)) as T;

/** A typed path as places are kept: pieces trimmed, lower-cased, spaces as "-", empty ones dropped. */
export function normalisePath(typed: unknown): string {
  if (typeof typed !== "string") return "";
  return typed
    .split("/")
    .map((p) => p.trim().toLowerCase().replace(/\s+/g, "-"))
    .filter((p) => p !== "")
    .join("/");
}

const within = (path: string, root: string) => path === root || path.startsWith(root + "/");
const lastPiece = (path: string) => path.split("/").pop() ?? path;
const sameText = (a: string, b: string) => a.trim().toLowerCase().replace(/[.!\s]+$/, "") === b.trim().toLowerCase().replace(/[.!\s]+$/, "");

export function fact(text: string, more: Partial<StoredFact> = {}, at = Date.now()): StoredFact {
  return { text, source: "user", sessionId: null, sensitivity: "normal", tier: "long", until: null, addedAt: at, ...more };
}

// ---- the built-in skills every account has ---------------------------------------------------

export const BUILT_IN: readonly SkillLeaf[] = [
  leaf("writing/summaries", "Summaries", "Boil a long text down to what matters.", "Lead with the answer. Keep it under five sentences unless asked.\n\n- Name who decided what\n- Keep numbers exact", ["read_file"]),
  leaf("research/web-search", "Web search", "Look things up on the web and cite the pages.", "Search, open the two best pages, and answer with links to them.", ["web_search", "fetch_page"]),
  leaf("calendar/scheduling", "Scheduling", "Find a time that suits everyone.", "Check the calendar first. Offer two or three times, never more.", ["calendar"]),
  leaf("travel/flight-search", "Flight search", "Compare flights by price and travel time.", "", ["web_search"]),
];

function leaf(path: string, name: string, description: string, body: string, tools: string[], more: Partial<SkillLeaf> = {}): SkillLeaf {
  return { path, name, description, body, tools, learned: false, edited: false, locked: false, usage_count: 0, last_used: null, tool: null, original: null, ...more };
}

// ---- the demo account's memory ------------------------------------------------------------------

/** What the demo account remembers to begin with, so that `make run` shows a lived-in page. */
export function demoMemory(now: number): MemoryData {
  const s = Math.floor(now / 1000);
  const at = (daysAgo: number) => now - daysAgo * DAY_S * 1000;
  const data = emptyMemory();
  data.nodes = {
    "people/dana": { summary: "Dana is the user's sister.", facts: [fact("The user's sister Dana lives in Oslo", {}, at(40)), fact("Dana's birthday is on 12 March", { source: "chat" }, at(30))] },
    "preferences/food": {
      summary: "",
      facts: [fact("I am vegetarian", {}, at(60)), fact("User always drinks tea in the morning", { source: "chat" }, at(20)), fact("The user likes their coffee black", { sensitivity: "personal" }, at(10))],
    },
    "preferences/writing": { summary: "", facts: [fact("Prefers short answers", {}, at(50)), fact("prefers short answers.", { source: "chat" }, at(5))] },
    work: { summary: "Product design at a small studio.", facts: [fact("The user works from home on Fridays", {}, at(90)), fact("The user works from the office on Fridays", { source: "chat" }, at(3))] },
    "work/projects": { summary: "", facts: [fact("The user is redesigning the Harbour app", { source: "chat" }, at(8))] },
    travel: { summary: "", facts: [fact("I'm planning a trip to Lisbon in May", { tier: "short", until: s + 21 * DAY_S }, at(2))] },
    health: { summary: "", facts: [fact("The user is allergic to peanuts", { sensitivity: "sensitive" }, at(100))] },
  };
  data.archive = [
    { id: newId("arc_"), path: "health", reason: "expired", by: "", at: s - 12 * DAY_S, fact: fact("The user is training for a 10k run", { tier: "short" }, at(70)) },
    { id: newId("arc_"), path: "people/dana", reason: "replaced", by: "The user's sister Dana lives in Oslo", at: s - 40 * DAY_S, fact: fact("Dana lives in Bergen", {}, at(200)) },
  ];
  const learned: SkillLeaf[] = [
    leaf("writing/email-replies", "Email replies", "Draft replies in the user's voice.", "Open warmly, answer every question asked, close with a next step.\n\nSign off with “Best, Ada”.", ["gmail"], {
      learned: true,
      usage_count: 12,
      last_used: s - 2 * DAY_S,
      tool: {
        version: 3,
        code: "export async function draft(thread) {\n  const asked = thread.questions();\n  return asked.map((q) => answer(q)).join(\"\\n\\n\");\n}\n",
        permissions: ["mail.google.com: read", "Files: none"],
        review: { verdict: "approved", at: s - 9 * DAY_S, reasons: ["Reads only the thread it is given.", "Sends nothing by itself."] },
      },
    }),
    leaf("cooking/meal-plan", "Weekly meal plan", "Plan a vegetarian week of dinners.", "Seven dinners, no peanuts, one shopping list.", [], { learned: true, locked: true, usage_count: 3, last_used: s - 9 * DAY_S }),
    leaf("standup-notes", "Stand-up notes", "Turn the day's chats into a short stand-up update.", "Yesterday, today, blockers: one line each.", [], { learned: true }),
  ];
  for (const l of learned) data.skills[l.path] = l;
  const search = BUILT_IN.find((b) => b.path === "research/web-search")!;
  data.skills[search.path] = { ...clone(search), edited: true, body: search.body + "\n\nPrefer sources from the last two years.", original: { name: search.name, description: search.description, body: search.body }, usage_count: 27, last_used: s - DAY_S };
  return data;
}

export function emptyMemory(): MemoryData {
  return { nodes: {}, archive: [], skills: {}, review: { lastRun: null, nextDue: null, factsRead: 0, runningUntil: null, current: null }, resets: [] };
}

// ---- the store --------------------------------------------------------------------------------

export interface TreeNode {
  path: string;
  name: string;
  summary: string;
  facts: (Omit<StoredFact, "addedAt"> & { addedAt?: number })[];
  children: TreeNode[];
  count: number;
}

export class MemoryStore {
  /** By user id. */
  readonly users = new Map<string, MemoryData>();
  /** How long a review runs, ms. */
  reviewMs = 2_500;
  /** How long each read of the tree waits before it answers, ms (a slow instance). */
  readDelayMs = 0;

  constructor(
    private readonly state: State,
    /** Whom the demo memory is given to on first use. */
    private readonly demoUserId: () => string | null,
  ) {}

  of(userId: string): MemoryData {
    let m = this.users.get(userId);
    if (!m) {
      m = userId === this.demoUserId() ? demoMemory(this.state.now()) : emptyMemory();
      this.users.set(userId, m);
    }
    this.tick(m);
    return m;
  }

  /** Time passes: temporary facts that ended leave for the archive; a finished review is ready. */
  private tick(m: MemoryData): void {
    const s = nowS(this.state);
    for (const [path, node] of Object.entries(m.nodes)) {
      const ended = node.facts.filter((f) => f.until !== null && f.until <= s);
      if (ended.length === 0) continue;
      node.facts = node.facts.filter((f) => !ended.includes(f));
      for (const f of ended) m.archive.unshift({ id: newId("arc_"), path, reason: "expired", by: "", at: s, fact: f });
    }
    const r = m.review;
    if (r.runningUntil !== null && r.runningUntil <= this.state.now()) {
      r.runningUntil = null;
      r.current = { id: newId("rev_"), proposals: proposalsFor(m, s) };
      r.factsRead = factCount(m);
      r.lastRun = s;
      r.nextDue = s + 30 * DAY_S;
      if (r.current.proposals.length === 0) r.current = null;
    }
    prune(m);
  }

  // ---- the tree -------------------------------------------------------------------------------

  tree(m: MemoryData): TreeNode[] {
    const paths = new Set<string>();
    for (const p of Object.keys(m.nodes)) {
      const pieces = p.split("/");
      for (let i = 1; i <= pieces.length; i++) paths.add(pieces.slice(0, i).join("/"));
    }
    const build = (path: string): TreeNode => {
      const node = m.nodes[path];
      const children = [...paths].filter((p) => p.startsWith(path + "/") && !p.slice(path.length + 1).includes("/")).sort().map(build);
      const facts = (node?.facts ?? []).map(({ addedAt: _added, ...f }) => f);
      return { path, name: lastPiece(path), summary: node?.summary ?? "", facts, children, count: facts.length + children.reduce((n, c) => n + c.count, 0) };
    };
    return [...paths].filter((p) => !p.includes("/")).sort().map(build);
  }

  exists(m: MemoryData, path: string): boolean {
    return Object.keys(m.nodes).some((p) => within(p, path));
  }

  private node(m: MemoryData, path: string): StoredNode {
    return (m.nodes[path] ??= { summary: "", facts: [] });
  }

  findFact(m: MemoryData, path: string, text: string): { node: StoredNode; index: number } {
    const node = m.nodes[path];
    const index = node ? node.facts.findIndex((f) => f.text === text) : -1;
    if (!node || index < 0) throw notFound("That fact isn’t in memory any more.");
    return { node, index };
  }

  addFact(m: MemoryData, path: string, text: string, more: Partial<StoredFact> = {}): StoredFact {
    const node = this.node(m, path);
    const existing = node.facts.find((f) => sameText(f.text, text));
    if (existing) return existing;
    const f = fact(text, more, this.state.now());
    node.facts.push(f);
    return f;
  }

  /** Every fact, archived ones too, whose text or place holds all the words of `q`. */
  search(m: MemoryData, q: string): { path: string; text: string; archived: boolean }[] {
    const words = q.toLowerCase().split(/\s+/).filter(Boolean);
    if (words.length === 0) return [];
    const hit = (path: string, text: string) => words.every((w) => text.toLowerCase().includes(w) || path.includes(w));
    const out: { path: string; text: string; archived: boolean }[] = [];
    for (const [path, node] of Object.entries(m.nodes)) for (const f of node.facts) if (hit(path, f.text)) out.push({ path, text: f.text, archived: false });
    for (const a of m.archive) if (hit(a.path, a.fact.text)) out.push({ path: a.path, text: a.fact.text, archived: true });
    return out.slice(0, 50);
  }

  moveNode(m: MemoryData, from: string, to: string): void {
    if (!this.exists(m, from)) throw notFound("That place isn’t in memory any more.");
    if (within(to, from)) throw invalid(["to_path"], "A place can’t move into itself.");
    if (this.exists(m, to)) throw new HttpError(409, "exists", `There is already a place called “${to}”. Merge into it instead.`);
    for (const p of Object.keys(m.nodes).filter((p) => within(p, from))) {
      m.nodes[to + p.slice(from.length)] = m.nodes[p]!;
      delete m.nodes[p];
    }
  }

  mergeNode(m: MemoryData, from: string, into: string): void {
    if (!this.exists(m, from)) throw notFound("That place isn’t in memory any more.");
    if (!this.exists(m, into) || within(into, from)) throw invalid(["into"], "Pick another place that already exists.");
    const target = this.node(m, into);
    for (const p of Object.keys(m.nodes).filter((p) => within(p, from))) {
      const node = m.nodes[p]!;
      delete m.nodes[p];
      if (p === from) {
        for (const f of node.facts) if (!target.facts.some((t) => sameText(t.text, f.text))) target.facts.push(f);
        if (!target.summary) target.summary = node.summary;
      } else {
        // What lay below the merged place now lies below the one it merged into.
        const moved = this.node(m, into + p.slice(from.length));
        moved.facts.push(...node.facts);
        moved.summary ||= node.summary;
      }
    }
  }

  deleteNode(m: MemoryData, path: string): number {
    if (!this.exists(m, path)) throw notFound("That place isn’t in memory any more.");
    let facts = 0;
    for (const p of Object.keys(m.nodes).filter((p) => within(p, path))) {
      facts += m.nodes[p]!.facts.length;
      delete m.nodes[p];
    }
    return facts;
  }

  setSummary(m: MemoryData, path: string, summary: string): void {
    if (!this.exists(m, path)) throw notFound("That place isn’t in memory any more.");
    this.node(m, path).summary = summary.trim();
  }

  archiveFact(m: MemoryData, path: string, f: StoredFact, reason: ArchiveReason, by = ""): void {
    m.archive.unshift({ id: newId("arc_"), path, reason, by, at: nowS(this.state), fact: f });
  }

  restore(m: MemoryData, id: string): string {
    const i = m.archive.findIndex((a) => a.id === id);
    if (i < 0) throw notFound("That fact isn’t in the archive any more.");
    const [a] = m.archive.splice(i, 1);
    const node = this.node(m, a!.path);
    // A restored temporary fact would leave again at once: it comes back kept.
    if (!node.facts.some((f) => sameText(f.text, a!.fact.text))) node.facts.push({ ...a!.fact, tier: "long", until: null });
    return a!.path;
  }

  // ---- export and import ------------------------------------------------------------------

  exportJson(m: MemoryData) {
    return {
      format: "quarn-memory",
      version: 1,
      facts: Object.entries(m.nodes).flatMap(([path, n]) =>
        n.facts.map((f) => ({ path, text: f.text, sensitivity: f.sensitivity, tier: f.tier, until: f.until, source: f.source })),
      ),
      summaries: Object.entries(m.nodes)
        .filter(([, n]) => n.summary)
        .map(([path, n]) => ({ path, summary: n.summary })),
      skills: Object.values(m.skills)
        .filter((s) => s.learned)
        .map(({ path, name, description, body, tools }) => ({ path, name, description, body, tools })),
    };
  }

  exportMarkdown(m: MemoryData): string {
    const lines = ["# What Quarn knows", ""];
    for (const [path, n] of Object.entries(m.nodes).sort(([a], [b]) => a.localeCompare(b))) {
      if (n.facts.length === 0 && !n.summary) continue;
      lines.push(`## ${path}`, "");
      if (n.summary) lines.push(`> ${n.summary}`, "");
      for (const f of n.facts) lines.push(`- ${f.text}`);
      lines.push("");
    }
    const learned = Object.values(m.skills).filter((s) => s.learned);
    if (learned.length) {
      lines.push("# Skills learned with you", "");
      for (const s of learned) lines.push(`## ${s.name} (${s.path})`, "", s.description, "", s.body, "");
    }
    return lines.join("\n");
  }

  /** Adds what an export holds; answers how many facts and skills were new. */
  importJson(m: MemoryData, body: Record<string, unknown>): { facts: number; skills: number } {
    if (!Array.isArray(body.facts) && !Array.isArray(body.skills)) throw invalid(["facts"], "That isn’t a memory export.");
    let facts = 0;
    let skills = 0;
    for (const item of Array.isArray(body.facts) ? body.facts : []) {
      if (!item || typeof item !== "object") continue;
      const { path: p, text } = item as Record<string, unknown>;
      const path = normalisePath(p);
      if (!path || typeof text !== "string" || !text.trim()) continue;
      const node = this.node(m, path);
      if (node.facts.some((f) => sameText(f.text, text))) continue;
      const sensitivity = (["normal", "personal", "sensitive"] as const).find((x) => x === (item as Record<string, unknown>).sensitivity) ?? "normal";
      node.facts.push(fact(text.trim(), { source: "import", sensitivity }, this.state.now()));
      facts++;
    }
    for (const item of Array.isArray(body.summaries) ? body.summaries : []) {
      const { path: p, summary } = (item ?? {}) as Record<string, unknown>;
      const path = normalisePath(p);
      if (path && typeof summary === "string" && summary.trim() && !this.node(m, path).summary) this.node(m, path).summary = summary.trim();
    }
    for (const item of Array.isArray(body.skills) ? body.skills : []) {
      const s = (item ?? {}) as Record<string, unknown>;
      const path = normalisePath(s.path);
      if (!path || m.skills[path] || BUILT_IN.some((b) => b.path === path) || typeof s.name !== "string") continue;
      const tools = Array.isArray(s.tools) ? s.tools.filter((t): t is string => typeof t === "string") : [];
      m.skills[path] = leaf(path, s.name, typeof s.description === "string" ? s.description : "", typeof s.body === "string" ? s.body : "", tools, { learned: true });
      skills++;
    }
    return { facts, skills };
  }

  // ---- reset ------------------------------------------------------------------------------------

  reset(m: MemoryData, scope: "memory" | "all"): ResetRecord {
    const at = nowS(this.state);
    const learned = Object.values(m.skills).filter((s) => s.learned);
    const record: ResetRecord = { id: newId("rst_"), scope, at, until: at + UNDO_DAYS * DAY_S, undone: false, nodes: m.nodes, archive: m.archive, skills: scope === "all" ? learned : [] };
    m.nodes = {};
    m.archive = [];
    if (scope === "all") for (const s of learned) delete m.skills[s.path];
    m.review.current = null;
    m.resets = [record, ...m.resets.filter((r) => r.until > at)].slice(0, 5);
    return record;
  }

  /** The newest reset that can still be undone. */
  liveReset(m: MemoryData): ResetRecord | null {
    const s = nowS(this.state);
    return m.resets.find((r) => !r.undone && r.until > s) ?? null;
  }

  undoReset(m: MemoryData, id: string): void {
    const r = m.resets.find((x) => x.id === id);
    if (!r || r.undone || r.until <= nowS(this.state)) throw notFound("That reset can’t be undone any more.");
    r.undone = true;
    // What was learned since the reset stays, beside what comes back.
    for (const [path, node] of Object.entries(r.nodes)) {
      const into = this.node(m, path);
      into.summary ||= node.summary;
      for (const f of node.facts) if (!into.facts.some((x) => sameText(x.text, f.text))) into.facts.push(f);
    }
    m.archive = [...m.archive, ...r.archive];
    for (const s of r.skills) m.skills[s.path] ??= s;
  }

  // ---- the review -------------------------------------------------------------------------------

  reviewStatus(m: MemoryData) {
    const r = m.review;
    const s = nowS(this.state);
    const pending = r.current?.proposals.filter((p) => p.status === "pending").length ?? 0;
    const running = r.runningUntil !== null;
    const due = !running && pending === 0 && factCount(m) >= 3 && (r.nextDue === null ? r.lastRun === null : r.nextDue <= s);
    return { due, pending, running, facts: r.factsRead, last_run: r.lastRun, next_due: r.nextDue, review: r.current };
  }

  startReview(m: MemoryData): void {
    if (m.review.runningUntil !== null) throw new HttpError(409, "running", "A memory review is already running.");
    m.review.current = null;
    m.review.runningUntil = this.state.now() + this.reviewMs;
  }

  applyReview(m: MemoryData, approve: string[], dismiss: string[]): { applied: number; failed: number } {
    const current = m.review.current;
    if (!current) throw notFound("There is no memory review to apply.");
    let applied = 0;
    let failed = 0;
    for (const p of current.proposals) {
      if (p.status !== "pending") continue;
      if (dismiss.includes(p.id)) p.status = "dismissed";
      if (!approve.includes(p.id)) continue;
      if (this.applyProposal(m, p)) {
        p.status = "applied";
        applied++;
      } else {
        p.status = "failed";
        failed++;
      }
    }
    m.review.current = null;
    return { applied, failed };
  }

  /** False when the proposal's facts changed since the review read them. */
  private applyProposal(m: MemoryData, p: Proposal): boolean {
    const found = p.facts.map(({ path, text }) => ({ path, text, f: m.nodes[path]?.facts.find((x) => x.text === text) }));
    if (found.some((x) => !x.f)) return false;
    for (const { path, f } of found) {
      const node = m.nodes[path]!;
      const keep = (p.kind === "merge" || p.kind === "resolve") && f!.text === p.text;
      if (keep) continue;
      node.facts = node.facts.filter((x) => x !== f);
      const reason: ArchiveReason = p.kind === "merge" ? "merged" : p.kind === "resolve" ? "replaced" : p.kind === "update" ? "review_fixed" : "review_removed";
      this.archiveFact(m, path, f!, reason, p.text);
      if (p.kind === "update") node.facts.push({ ...f!, text: p.text, addedAt: this.state.now() });
    }
    return true;
  }

  snoozeReview(m: MemoryData, days: number): void {
    for (const p of m.review.current?.proposals ?? []) if (p.status === "pending") p.status = "dismissed";
    m.review.current = null;
    m.review.nextDue = nowS(this.state) + days * DAY_S;
  }

  swapProposal(m: MemoryData, id: string): Proposal {
    const p = m.review.current?.proposals.find((x) => x.id === id);
    if (!p || p.status !== "pending") throw notFound("That suggestion isn’t open any more.");
    const other = p.facts.find((f) => f.text !== p.text);
    if (!other || (p.kind !== "merge" && p.kind !== "resolve")) throw invalid(["id"], "That suggestion has no other fact to keep.");
    p.text = other.text;
    return p;
  }
}

const factCount = (m: MemoryData) => Object.values(m.nodes).reduce((n, node) => n + node.facts.length, 0);

/** Drops places that hold nothing and have nothing below them. */
function prune(m: MemoryData): void {
  for (const [path, node] of Object.entries(m.nodes)) {
    if (node.facts.length || node.summary) continue;
    if (Object.keys(m.nodes).some((p) => p !== path && within(p, path))) continue;
    delete m.nodes[path];
  }
}

const firstWords = (text: string, n: number) => text.toLowerCase().split(/\s+/).slice(0, n).join(" ");

/**
 * The review's rules: facts said twice in one place are combined, two facts in one place that
 * start alike but say different things are resolved for the newer, and temporary facts past
 * their end are removed.
 */
function proposalsFor(m: MemoryData, s: number): Proposal[] {
  const out: Proposal[] = [];
  for (const [path, node] of Object.entries(m.nodes)) {
    const used = new Set<StoredFact>();
    for (const f of node.facts) {
      if (used.has(f)) continue;
      const twins = node.facts.filter((g) => g !== f && !used.has(g) && sameText(g.text, f.text));
      if (twins.length) {
        [f, ...twins].forEach((g) => used.add(g));
        out.push({ id: newId("prop_"), kind: "merge", source: "rules", reason: "duplicate", facts: [f, ...twins].map((g) => ({ path, text: g.text })), text: f.text, status: "pending" });
        continue;
      }
      const rivals = node.facts.filter((g) => g !== f && !used.has(g) && firstWords(g.text, 4) === firstWords(f.text, 4) && f.text.split(/\s+/).length > 4);
      if (rivals.length) {
        const all = [f, ...rivals];
        all.forEach((g) => used.add(g));
        const newest = all.reduce((a, b) => (b.addedAt > a.addedAt ? b : a));
        out.push({ id: newId("prop_"), kind: "resolve", source: "rules", reason: "conflict", facts: all.map((g) => ({ path, text: g.text })), text: newest.text, status: "pending" });
      }
    }
    for (const f of node.facts) {
      if (used.has(f) || f.tier !== "short" || f.until === null || f.until > s + DAY_S) continue;
      out.push({ id: newId("prop_"), kind: "remove", source: "rules", reason: "It ends within a day.", facts: [{ path, text: f.text }], text: "", status: "pending" });
    }
  }
  return out;
}

const stores = new WeakMap<State, MemoryStore>();

export function memoryFor(state: State, demoEmail: string): MemoryStore {
  let store = stores.get(state);
  if (!store) stores.set(state, (store = new MemoryStore(state, () => state.userByEmail(demoEmail)?.id ?? null)));
  return store;
}

export const nowSeconds = nowS;
export { newId, within, lastPiece, clone, leaf };
