// AI teammates: the organisation's agents with a job, an owner, the spaces they read, a monthly
// budget and a stage. Kits make one in a step; moving up a stage needs 10 reviewed proposals
// with 80 % accepted unless someone who manages agents overrides it; the kill switch stops one
// and resumes it. Tasks move queued → running → done on the clock (a teammate in shadow only
// proposes, and its finished tasks wait for a person); delegations lend it tools until a date.
// Memory only.

import { HttpError, notFound } from "../http";
import { id, type State } from "../state";
import { nonEmpty, text, type Route } from "../routes/types";
import { api, by, deferRefused, orgsFor, param, type Member } from "./index";
import { knowledgeFor } from "./knowledge";
import { browserDomainsOf } from "./governance";
import { ROLE_PERMISSIONS } from "../../../../../web/work/roles";

type Doc = Record<string, unknown>;

const STAGES = ["draft", "shadow", "supervised", "autonomous", "paused", "retired"] as const;
const LADDER = ["draft", "shadow", "supervised", "autonomous"];
const NAME = /^\p{L}[\p{L}\p{N} .'-]{0,39}$/u;
const QUEUED_MS = 800;
const RUNNING_MS = 2_400;

export const KITS: Doc[] = [
  {
    id: "finance-ap",
    name: "Finance assistant",
    description: "Matches invoices to purchase orders and chases what is missing.",
    agentTemplate: { name: "Finance helper", job: "Match supplier invoices to purchase orders and flag the ones that do not add up.", summary: "Keeps invoices and purchase orders in step.", spaces: ["team"], budgetCentsMonth: 8_000 },
    connections: ["gmail"],
    steps: ["Connect the finance inbox", "Share the purchase-order sheet with the Finance space"],
  },
  {
    id: "support-copilot",
    name: "Support triage",
    description: "Reads new tickets, answers the easy ones from the handbook and routes the rest.",
    agentTemplate: { name: "Support triage", job: "Read new support tickets, answer common questions from the handbook, and route the rest to the right person.", summary: "", spaces: ["company"], budgetCentsMonth: 5_000 },
    connections: ["slack"],
    steps: [],
  },
];

interface Task {
  id: string;
  agentId: string;
  title: string;
  at: number;
  /** Made while the teammate was in shadow: it ends as a proposal. */
  shadow: boolean;
  accepted: boolean | null;
  /** Held tasks run until the control action finishes them. */
  held: boolean;
  finished: boolean;
}

interface Delegation {
  id: string;
  orgId: string;
  agentId: string;
  grantedBy: string;
  tools: string[];
  resources: Doc;
  expiresAt: string;
  revokedAt: string | null;
  createdAt: string;
}

export class TeammateStore {
  tasks: Task[] = [];
  delegations: Delegation[] = [];
  /** How many of the next teammate updates fail. */
  failUpdates = 0;
  /** New tasks keep running until finished by the control action. */
  hold = false;

  constructor(private readonly state: State) {}

  status(t: Task): string {
    const age = this.state.now() - t.at;
    if (t.held && !t.finished) return age < QUEUED_MS ? "queued" : "running";
    if (t.held) return t.shadow ? "waiting_approval" : "done";
    return age < QUEUED_MS ? "queued" : age < RUNNING_MS ? "running" : t.shadow ? "waiting_approval" : "done";
  }

  taskJson = (t: Task): Doc => {
    const status = this.status(t);
    const proposal = t.shadow && status === "waiting_approval";
    return {
      id: t.id,
      title: t.title,
      status: proposal && t.accepted !== null ? "done" : status,
      proposal,
      accepted: t.accepted,
      result: status === "done" || proposal ? `Done: ${t.title}` : null,
      createdAt: new Date(t.at).toISOString(),
    };
  };

  ofAgent(agentId: string): Task[] {
    return this.tasks.filter((t) => t.agentId === agentId);
  }

  /** Proposals decided and accepted. */
  decided(agentId: string): { decided: number; accepted: number; waiting: number } {
    let decided = 0;
    let accepted = 0;
    let waiting = 0;
    for (const t of this.ofAgent(agentId)) {
      if (!t.shadow || this.status(t) !== "waiting_approval") continue;
      if (t.accepted === null) waiting++;
      else {
        decided++;
        if (t.accepted) accepted++;
      }
    }
    return { decided, accepted, waiting };
  }

  /** The promotion rule: 10 reviewed proposals, 80 % of them accepted. */
  promotion(a: Doc): Doc {
    const seeded = (a.seedProposals as { decided: number; accepted: number } | undefined) ?? { decided: 0, accepted: 0 };
    const d = this.decided(String(a.id));
    const decided = d.decided + seeded.decided;
    const accepted = d.accepted + seeded.accepted;
    const rate = decided === 0 ? 0 : accepted / decided;
    return { eligible: decided >= 10 && rate >= 0.8, rate, needed: Math.max(0, 10 - decided), decided, accepted };
  }

  agentJson = (a: Doc): Doc => {
    const agentId = String(a.id);
    const tasks = this.ofAgent(agentId);
    const d = this.decided(agentId);
    const last = tasks.at(-1);
    const done = tasks.filter((t) => this.status(t) === "done").length + Number(a.seedDone ?? 0);
    const budgetCents = Number(a.budgetCentsMonth ?? 0);
    const spent = Number(a.spentCentsMonth ?? 0);
    const proposalsAccepted = d.accepted + Number((a.seedProposals as Doc | undefined)?.accepted ?? 0);
    const { seedDone: _d, seedProposals: _p, pausedFrom: _f, orgId: _o, ...rest } = a;
    void _d, _p, _f, _o;
    return {
      ...rest,
      spaceIds: a.spaceIds ?? [],
      spacesNone: !Array.isArray(a.spaceIds) || a.spaceIds.length === 0,
      stats: {
        tasksDone: done,
        proposals: d.decided + d.waiting,
        accepted: proposalsAccepted,
        waiting: d.waiting,
        lastTask: last ? { status: this.status(last), at: new Date(last.at).toISOString(), title: last.title } : null,
        // The home page's digest reads these names.
        done,
        proposalsAccepted,
      },
      lastTask: last ? { title: last.title, at: new Date(last.at).toISOString() } : (a.lastTask ?? null),
      budget: { monthlyCents: budgetCents, spentCents: spent },
    };
  };
}

const stores = new WeakMap<State, TeammateStore>();
export function teammatesFor(state: State): TeammateStore {
  let s = stores.get(state);
  if (!s) stores.set(state, (s = new TeammateStore(state)));
  return s;
}

const may = (me: Member, perm: string) => ROLE_PERMISSIONS[me.role].includes(perm);

function agentOf(state: State, me: Member, agentId: string): Doc {
  const a = orgsFor(state).agents.find((x) => x.orgId === me.orgId && x.id === agentId);
  if (!a) throw notFound("No such teammate");
  return a;
}

/** Only its owner and people who manage agents change a teammate. */
export function changeable(state: State, me: Member, agentId: string): Doc {
  const a = agentOf(state, me, agentId);
  if (a.ownerId !== me.userId && !may(me, "agents.manage")) throw new HttpError(403, "forbidden", "Only its owner can change this teammate");
  return a;
}

/** Spaces the owner cannot read, as a 403 naming them. */
function checkSpaces(state: State, orgId: string, ownerId: string, spaceIds: unknown): string[] {
  if (!Array.isArray(spaceIds)) return [];
  const ids = spaceIds.filter(text);
  const k = knowledgeFor(state);
  const spaces = k.ofOrg(orgId);
  const refused = ids.filter((sid) => {
    const s = spaces.find((x) => x.id === sid);
    return !s || k.roleOf(s, ownerId) === null;
  });
  if (refused.length > 0) throw new HttpError(403, "forbidden", "The owner can't read some of these spaces", { spaceIds: refused });
  return ids;
}

function validName(v: unknown): string {
  if (!text(v) || !NAME.test(v.trim())) throw new HttpError(400, "invalid", "name: start with a letter; use letters, digits, spaces, . ' or -", { fields: [{ path: "name" }] });
  return v.trim();
}

function validJob(v: unknown): string {
  if (!text(v) || v.trim().length < 10) throw new HttpError(400, "invalid", "job: describe the job in at least 10 characters", { fields: [{ path: "job" }] });
  return v.trim();
}

const cents = (v: unknown, fallback: number): number => (typeof v === "number" && Number.isFinite(v) && v >= 0 ? Math.round(v) : fallback);

function newAgent(state: State, me: Member, fields: Doc): Doc {
  const orgs = orgsFor(state);
  const ownerId = nonEmpty(fields.ownerId) ? fields.ownerId : me.userId;
  if (!orgs.members.some((m) => m.orgId === me.orgId && m.userId === ownerId && m.status !== "suspended")) throw new HttpError(400, "invalid", "ownerId: no such person", { fields: [{ path: "ownerId" }] });
  const spaceIds = checkSpaces(state, me.orgId, ownerId, fields.spaceIds);
  const now = state.now();
  const agent: Doc = {
    id: id("agt_"),
    orgId: me.orgId,
    name: validName(fields.name),
    job: validJob(fields.job),
    summary: text(fields.summary) ? fields.summary.slice(0, 400) : "",
    ownerId,
    spaceIds,
    stage: "shadow",
    budgetCentsMonth: cents(fields.budget ?? fields.budgetCentsMonth, 5_000),
    spentCentsMonth: 0,
    digest: { cadence: "weekly", channel: "email" },
    createdAt: new Date(now).toISOString(),
  };
  orgs.agents.push(agent);
  orgs.audit(me.orgId, me.userId, "agent.create", String(agent.id));
  return agent;
}

export const teammateRoutes: Route[] = deferRefused([
  api("GET", "/v1/agents", (_ctx, { state }, w) => {
    const me = orgsFor(state).need(by(w), "chat.personal");
    return { json: { agents: orgsFor(state).agents.filter((a) => a.orgId === me.orgId).map(teammatesFor(state).agentJson) } };
  }),
  api("GET", "/v1/agents/templates", (_ctx, { state }, w) => {
    orgsFor(state).need(by(w), "chat.personal");
    return { json: { templates: KITS } };
  }),
  api("POST", "/v1/agents/from-kit", async (ctx, { state }, w) => {
    const me = orgsFor(state).need(by(w), "agents.create");
    const body = await ctx.json();
    const kit = KITS.find((k) => k.id === body.kitId);
    if (!kit) throw notFound("No such kit");
    const tpl = kit.agentTemplate as Doc;
    const agent = newAgent(state, me, { ...tpl, budget: tpl.budgetCentsMonth, name: nonEmpty(body.name) ? body.name : tpl.name, ownerId: body.ownerId, spaceIds: body.spaceIds });
    agent.kitId = kit.id;
    return { status: 201, json: { agent: teammatesFor(state).agentJson(agent) } };
  }),
  api("POST", "/v1/agents", async (ctx, { state }, w) => {
    const me = orgsFor(state).need(by(w), "agents.create");
    const agent = newAgent(state, me, await ctx.json());
    return { status: 201, json: teammatesFor(state).agentJson(agent) };
  }),
  api("GET", "/v1/agents/:id", (ctx, { state }, w) => {
    const me = orgsFor(state).need(by(w), "chat.personal");
    return { json: teammatesFor(state).agentJson(agentOf(state, me, param(ctx, "id"))) };
  }),
  api("PATCH", "/v1/agents/:id", async (ctx, { state }, w) => {
    const me = orgsFor(state).need(by(w), "chat.personal");
    const body = await ctx.json();
    // Who sets policy may change a teammate's browser domains, and only those.
    const domainsOnly = Object.keys(body).every((k) => k === "browserDomains") && may(me, "policy.manage");
    const a = domainsOnly ? agentOf(state, me, param(ctx, "id")) : changeable(state, me, param(ctx, "id"));
    if (body.browserDomains !== undefined) a.browserDomains = browserDomainsOf(body.browserDomains);
    const store = teammatesFor(state);
    if (store.failUpdates > 0) {
      store.failUpdates--;
      throw new HttpError(503, "unavailable", "The teammate could not be saved just now");
    }
    if (body.name !== undefined) a.name = validName(body.name);
    if (body.job !== undefined) a.job = validJob(body.job);
    if (text(body.summary)) a.summary = body.summary.slice(0, 400);
    if (body.spaceIds !== undefined) a.spaceIds = checkSpaces(state, me.orgId, String(a.ownerId), body.spaceIds);
    if (body.budget !== undefined) {
      if (typeof body.budget !== "number" || !Number.isFinite(body.budget) || body.budget < 0) throw new HttpError(400, "invalid", "budget: enter 0 or more", { fields: [{ path: "budget" }] });
      a.budgetCentsMonth = Math.round(body.budget);
    }
    if (body.digest && typeof body.digest === "object") {
      const d = body.digest as Doc;
      const old = (a.digest as Doc | undefined) ?? {};
      a.digest = {
        cadence: ["daily", "weekly", "off"].includes(String(d.cadence)) ? d.cadence : (old.cadence ?? "weekly"),
        channel: ["email", "slack"].includes(String(d.channel)) ? d.channel : (old.channel ?? "email"),
      };
    }
    orgsFor(state).audit(me.orgId, me.userId, "agent.update", String(a.id));
    return { json: store.agentJson(a) };
  }),
  api("DELETE", "/v1/agents/:id", (ctx, { state }, w) => {
    const me = orgsFor(state).need(by(w), "chat.personal");
    const a = changeable(state, me, param(ctx, "id"));
    a.stage = "retired";
    orgsFor(state).audit(me.orgId, me.userId, "agent.retire", String(a.id));
    return { json: { ok: true } };
  }),
  api("POST", "/v1/agents/:id/stage", async (ctx, { state }, w) => {
    const me = orgsFor(state).need(by(w), "chat.personal");
    const a = changeable(state, me, param(ctx, "id"));
    const body = await ctx.json();
    const stage = String(body.stage);
    if (!(STAGES as readonly string[]).includes(stage) || stage === "retired") throw new HttpError(400, "invalid", "stage: not a stage");
    const from = String(a.stage);
    if (from === "retired") throw new HttpError(409, "conflict", "This teammate is retired");
    // Back from a pause to the stage it had (or lower) is no promotion.
    const base = from === "paused" ? String(a.pausedFrom ?? "shadow") : from;
    const up = LADDER.indexOf(stage) > Math.max(LADDER.indexOf(base), LADDER.indexOf("shadow"));
    if (up) {
      const override = body.override === true;
      if (override && !may(me, "agents.manage")) throw new HttpError(403, "forbidden", "Only people who manage agents can override the promotion rule");
      if (!override && teammatesFor(state).promotion(a).eligible !== true)
        throw new HttpError(409, "not_eligible", "It needs at least 10 reviewed proposals with 80% accepted before it moves up");
    }
    if (stage === "paused" && from !== "paused") a.pausedFrom = from;
    a.stage = stage;
    orgsFor(state).audit(me.orgId, me.userId, "agent.stage", String(a.id), { from, to: stage, ...(body.override === true ? { override: true, reason: text(body.reason) ? body.reason : "" } : {}) });
    return { json: teammatesFor(state).agentJson(a) };
  }),
  api("GET", "/v1/agents/:id/scorecard", (ctx, { state }, w) => {
    const me = orgsFor(state).need(by(w), "chat.personal");
    const a = agentOf(state, me, param(ctx, "id"));
    const store = teammatesFor(state);
    const p = store.promotion(a);
    const tasks = Number(store.agentJson(a).stats && (store.agentJson(a).stats as Doc).tasksDone);
    return {
      json: {
        acceptanceRate: p.rate,
        proposalsAccepted: p.accepted,
        proposalsDecided: p.decided,
        tasks,
        escalations: 0,
        hoursSaved: Math.round(tasks * 0.25 * 10) / 10,
        minutesPerTask: 15,
        costPerTaskCents: tasks > 0 ? Math.round(Number(a.spentCentsMonth ?? 0) / tasks) : 0,
        spentCents: Number(a.spentCentsMonth ?? 0),
        budgetCents: Number(a.budgetCentsMonth ?? 0),
        promotion: { eligible: p.eligible, rate: p.rate, needed: p.needed },
      },
    };
  }),
  api("GET", "/v1/agents/:id/tasks", (ctx, { state }, w) => {
    const me = orgsFor(state).need(by(w), "chat.personal");
    const a = agentOf(state, me, param(ctx, "id"));
    const store = teammatesFor(state);
    return { json: { tasks: store.ofAgent(String(a.id)).map(store.taskJson).reverse() } };
  }),
  api("POST", "/v1/agents/:id/tasks", async (ctx, { state }, w) => {
    const me = orgsFor(state).need(by(w), "chat.personal");
    const a = agentOf(state, me, param(ctx, "id"));
    if (a.stage === "paused" || a.stage === "retired" || a.stage === "draft") throw new HttpError(409, "conflict", "This teammate isn't taking work now");
    const body = await ctx.json();
    if (!nonEmpty(body.title)) throw new HttpError(400, "invalid", "title: say what to do", { fields: [{ path: "title" }] });
    const store = teammatesFor(state);
    const task: Task = { id: id("tsk_"), agentId: String(a.id), title: body.title.trim().slice(0, 500), at: state.now(), shadow: a.stage === "shadow", accepted: null, held: store.hold, finished: false };
    store.tasks.push(task);
    return { status: 201, json: store.taskJson(task) };
  }),
  ...(["accept", "reject"] as const).map((verb) =>
    api("POST", `/v1/agents/:id/tasks/:task/${verb}`, (ctx, { state }, w) => {
      const me = orgsFor(state).need(by(w), "chat.personal");
      const a = agentOf(state, me, param(ctx, "id"));
      const store = teammatesFor(state);
      const task = store.ofAgent(String(a.id)).find((t) => t.id === param(ctx, "task"));
      if (!task || !task.shadow || store.status(task) !== "waiting_approval") throw notFound("No such proposal");
      if (task.accepted !== null) throw new HttpError(409, "conflict", "This proposal was already decided");
      task.accepted = verb === "accept";
      return { json: store.taskJson(task) };
    }),
  ),
  api("GET", "/v1/delegations", (ctx, { state }, w) => {
    const me = orgsFor(state).need(by(w), "chat.personal");
    const agentId = ctx.url.searchParams.get("agentId");
    return { json: { delegations: teammatesFor(state).delegations.filter((d) => d.orgId === me.orgId && (!agentId || d.agentId === agentId)) } };
  }),
  api("POST", "/v1/delegations", async (ctx, { state }, w) => {
    const me = orgsFor(state).need(by(w), "chat.personal");
    const body = await ctx.json();
    const a = agentOf(state, me, String(body.agentId ?? ""));
    const tools = Array.isArray(body.tools) ? body.tools.filter(nonEmpty).map((s: string) => s.trim()) : [];
    if (tools.length === 0) throw new HttpError(400, "invalid", "tools: list at least one tool", { fields: [{ path: "tools" }] });
    const expires = text(body.expiresAt) ? Date.parse(body.expiresAt) : NaN;
    if (!Number.isFinite(expires) || expires <= state.now()) throw new HttpError(400, "invalid", "expiresAt: pick a date in the future", { fields: [{ path: "expiresAt" }] });
    const resources = body.resources && typeof body.resources === "object" ? (body.resources as Doc) : {};
    const d: Delegation = {
      id: id("dlg_"),
      orgId: me.orgId,
      agentId: String(a.id),
      grantedBy: me.userId,
      tools,
      resources: Array.isArray(resources.scope) ? { scope: resources.scope.filter(nonEmpty) } : {},
      expiresAt: new Date(expires).toISOString(),
      revokedAt: null,
      createdAt: new Date(state.now()).toISOString(),
    };
    teammatesFor(state).delegations.push(d);
    return { status: 201, json: d };
  }),
  api("DELETE", "/v1/delegations/:id", (ctx, { state }, w) => {
    const me = orgsFor(state).need(by(w), "chat.personal");
    const d = teammatesFor(state).delegations.find((x) => x.orgId === me.orgId && x.id === param(ctx, "id"));
    if (!d) throw notFound("No such delegation");
    if (d.grantedBy !== me.userId && !may(me, "agents.manage")) throw new HttpError(403, "forbidden", "Only who granted it can revoke it");
    d.revokedAt ??= new Date(state.now()).toISOString();
    return { json: d };
  }),
]);

/**
 * The control action "teammates": `failUpdates` n refuses the next n teammate updates;
 * `hold` true keeps new tasks running until `finish` true ends them;
 * `proposals` {name, decided, accepted} counts reviewed proposals for a teammate by name;
 * `stage` {name, stage} sets one's stage as is. Answers the teammates, tasks and delegations.
 */
export function teammatesControl(state: State, spec: unknown): Doc | undefined {
  if (!spec || typeof spec !== "object") return undefined;
  const s = spec as Doc;
  const store = teammatesFor(state);
  const orgs = orgsFor(state);
  if (typeof s.failUpdates === "number") store.failUpdates = s.failUpdates;
  if (typeof s.hold === "boolean") store.hold = s.hold;
  if (s.finish === true) for (const t of store.tasks) if (t.held) t.finished = true;
  const named = (name: unknown) => orgs.agents.find((a) => a.name === name && a.stage !== "retired");
  if (s.proposals && typeof s.proposals === "object") {
    const p = s.proposals as Doc;
    const a = named(p.name);
    if (!a) throw notFound("No such teammate");
    a.seedProposals = { decided: Number(p.decided ?? 0), accepted: Number(p.accepted ?? 0) };
  }
  if (s.stage && typeof s.stage === "object") {
    const p = s.stage as Doc;
    const a = named(p.name);
    if (!a || !(STAGES as readonly string[]).includes(String(p.stage))) throw new HttpError(400, "invalid", "stage needs a teammate's name and a stage");
    a.stage = p.stage;
  }
  return { agents: orgs.agents.map(store.agentJson), tasks: store.tasks.map(store.taskJson), delegations: store.delegations };
}
