// Workflows: a description compiled into a graph without a model (a trigger from words such as
// "every Monday", "webhook" or "email"; fetch, agent, approval and notify steps; a condition for
// "if"; a warning for a clause it could not read), saved with versions, status, owner, teammate
// and a webhook address; estimates; dry runs that say what each step would do; live runs that
// move a step at a time on a timer, wait at an approval step (answered on the approvals route or
// by the control action), and record costs, attempts, idempotency keys and evidence (a text and
// a small PNG); replays; and a step that fails on demand with one of the seven step codes.
// Memory only.

import { randomUUID } from "node:crypto";
import { HttpError, notFound } from "../http";
import { id, type State } from "../state";
import { nonEmpty, text, type Route, type Who } from "../routes/types";
import { makePng } from "../files/makers";
import { OncePerOrg, api, by, deferRefused, orgsFor, param, type Member, type OrgStore } from "./index";
import { assertionOptions, checkAssertion } from "../routes/passkeys";
import { ROLE_PERMISSIONS } from "../../../../../web/work/roles";

type Doc = Record<string, unknown>;

export const STEP_CODES = ["start_failed", "no_report", "no_recipient", "empty_message", "empty_query", "unknown_space", "busy"] as const;

interface Node {
  id: string;
  type: string;
  config: Doc;
  next: string[];
}

interface Workflow {
  id: string;
  orgId: string;
  name: string;
  description: string;
  status: "draft" | "active" | "paused";
  version: number;
  agentId: string | null;
  ownerId: string;
  trigger: Doc;
  graph: { nodes: Node[] };
  fromKit: boolean;
  versionChanged: boolean;
  createdAt: string;
  updatedAt: string;
}

interface Step {
  status: string;
  startedAt?: string;
  finishedAt?: string;
  output?: unknown;
  wouldDo?: string;
  attempts?: number;
  idemKey?: string;
  costCents?: number;
  evidenceRef?: string;
  error?: string;
  fault?: string;
  code?: string;
  detail?: string;
}

interface Run {
  id: string;
  orgId: string;
  workflowId: string;
  status: string;
  mode: "dry" | "live";
  replayOf: string | null;
  payload: Doc;
  costCents: number;
  steps: Record<string, Step>;
  /** The nodes in the order this run walks them. */
  path: string[];
  at: number;
  createdAt: string;
  approvalId: string | null;
  failAt: { node: string; code: string } | null;
  errorCode?: string;
  errorStep?: string;
  error?: string;
}

const MAX_NAME = 80;
const MIN_DESCRIPTION = 12;

/** Words that name a trigger, in the order they are tried. */
const TRIGGERS: [RegExp, () => Doc][] = [
  [/\bwebhook\b/i, () => ({ kind: "webhook" })],
  [/\bevery\s+(monday|tuesday|wednesday|thursday|friday|saturday|sunday)\b/i, () => ({ kind: "schedule", cron: "0 9 * * 1", every: "week" })],
  [/\b(every\s+day|daily|each\s+morning)\b/i, () => ({ kind: "schedule", cron: "0 9 * * *", every: "day" })],
  [/\b(every\s+week|weekly)\b/i, () => ({ kind: "schedule", cron: "0 9 * * 1", every: "week" })],
  [/\b(every\s+month|monthly)\b/i, () => ({ kind: "schedule", cron: "0 9 1 * *", every: "month" })],
  [/\bemails?\s+(arrives?|comes?\s+in)\b|\bwhen\s+an?\s+email\b/i, () => ({ kind: "email" })],
  [/\bslack\b/i, () => ({ kind: "slack", event: "a new message" })],
  [/\b(file|upload)\s+(arrives?|is\s+uploaded)\b/i, () => ({ kind: "file" })],
];

const STEP_WORDS: [RegExp, string][] = [
  [/\b(get|fetch|pull|read|search|look\s+up|collect|download)\b/i, "fetch"],
  [/\b(summari[sz]e|draft|write|analy[sz]e|classify|answer|check|review|extract|compare)\b/i, "agent"],
  [/\b(ask\b.*\bapprov\w*|approv\w*|sign\s+off)\b/i, "approval"],
  [/\b(notify|post|send|tell|reply|email|message|pay)\b/i, "notify"],
];

/** Turns a description into a proposal: its name, graph, cost per run and warnings. */
export function compile(description: string): Doc {
  const trigger = TRIGGERS.find(([re]) => re.test(description))?.[1]() ?? { kind: "manual" };
  const clauses = description
    .split(/[.;,]|\bthen\b|\band\b/i)
    .map((c) => c.trim())
    .filter(Boolean);
  const nodes: Node[] = [{ id: "trigger", type: "trigger", config: { label: triggerText(trigger), trigger }, next: [] }];
  const warnings: string[] = [];
  let n = 0;
  // "if it is overdue ask finance to approve": the condition, then the step it guards.
  const parts = clauses.flatMap((clause) => {
    const cond = clause.match(/^\s*if\s+/i);
    if (!cond) return [clause];
    const rest = clause.slice(cond[0].length);
    const at = Math.min(...STEP_WORDS.map(([re]) => rest.search(re)).filter((i) => i > 0));
    return Number.isFinite(at) ? [clause.slice(0, cond[0].length + at).trim(), rest.slice(at).trim()] : [clause];
  });
  for (const clause of parts) {
    const isTrigger = TRIGGERS.some(([re]) => re.test(clause)) && !STEP_WORDS.some(([re]) => re.test(clause.replace(/\bemail\b/i, "")));
    if (isTrigger) continue;
    if (/^\s*if\b/i.test(clause)) {
      nodes.push({ id: `check_${++n}`, type: "condition", config: { label: cap(clause), condition: clause.replace(/^\s*if\s+/i, ""), branches: ["yes", "no"] }, next: [] });
      continue;
    }
    const found = STEP_WORDS.find(([re]) => re.test(clause));
    if (!found) {
      if (!/^\s*(when|every|each|on)\b/i.test(clause)) warnings.push(`I couldn't tell what to do for “${clause.slice(0, 80)}”.`);
      continue;
    }
    const type = found[1];
    const config: Doc = { label: cap(clause).slice(0, 80) };
    if (type === "approval") config.approver = /\bfinance\b/i.test(clause) ? "Finance" : "a manager";
    if (type === "agent") config.instructions = cap(clause);
    if (type === "notify") config.channel = clause.match(/#[\w-]+/)?.[0] ?? (/\bemail\b/i.test(clause) ? "email" : "chat");
    nodes.push({ id: `${type}_${++n}`, type, config, next: [] });
  }
  if (nodes.length === 1) {
    warnings.push("I couldn't find a step to run: say what should happen, such as “summarise it and post it to #team”.");
    nodes.push({ id: "agent_1", type: "agent", config: { label: cap(description).slice(0, 80), instructions: description }, next: [] });
  }
  // In the order described; a condition's "no" skips the step after the one it guards.
  for (let i = 0; i < nodes.length - 1; i++) {
    nodes[i]!.next = [nodes[i + 1]!.id];
    if (nodes[i]!.type === "condition" && nodes[i + 2]) nodes[i]!.next.push(nodes[i + 2]!.id);
  }
  // Named after its first step, as a person would name it ("Ask finance to approve").
  const first = nodes[1] && typeof nodes[1].config.label === "string" ? nodes[1].config.label : description;
  return { name: cap(first.trim()).slice(0, MAX_NAME), description, graph: { nodes }, trigger, costPerRunCents: perRun(nodes), warnings };
}

const cap = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);
const perRun = (nodes: Node[]) => nodes.reduce((sum, n) => sum + (n.type === "agent" ? 4 : n.type === "trigger" ? 0 : 1), 0);

function triggerText(t: Doc): string {
  switch (t.kind) {
    case "schedule":
      return `Every ${t.every}`;
    case "webhook":
      return "When its webhook is called";
    case "email":
      return "When an email arrives";
    case "slack":
      return "On a Slack message";
    case "file":
      return "When a file arrives";
    default:
      return "By hand";
  }
}

/** Reads a graph sent by the page: nodes with ids, types, configs and next ids that exist. */
function readGraph(v: unknown): Node[] | null {
  const raw = v && typeof v === "object" && Array.isArray((v as Doc).nodes) ? ((v as Doc).nodes as unknown[]) : null;
  if (!raw || raw.length === 0 || raw.length > 200) return null;
  const nodes: Node[] = [];
  const ids = new Set<string>();
  for (const n of raw) {
    if (!n || typeof n !== "object") return null;
    const d = n as Doc;
    if (!nonEmpty(d.id) || ids.has(d.id) || !text(d.type)) return null;
    ids.add(d.id);
    nodes.push({ id: d.id, type: d.type, config: d.config && typeof d.config === "object" ? (d.config as Doc) : {}, next: Array.isArray(d.next) ? d.next.filter(text) : [] });
  }
  for (const n of nodes) n.next = n.next.filter((x) => ids.has(x));
  return nodes;
}

class WorkflowStore {
  workflows: Workflow[] = [];
  runs: Run[] = [];
  evidence = new Map<string, { orgId: string; type: string; body: Buffer }>();
  /** The pause between a live run's steps. */
  stepMs = 700;
  /** The step code the next live run fails with (at its first agent step, else its second). */
  failNext: string | null = null;
  private seeded = new OncePerOrg();

  constructor(private readonly state: State) {}

  of(me: Member): Workflow[] {
    if (this.seeded.first(me.orgId)) {
      const store = orgsFor(this.state);
      const agent = store.agents.find((a) => a.orgId === me.orgId && a.stage !== "retired");
      const kit = compile("Every Monday, get last week's invoices, summarise them and post the summary to #finance");
      const at = new Date(this.state.now()).toISOString();
      this.workflows.push({
        id: id("wf_"), orgId: me.orgId, name: "Weekly invoice summary", description: String(kit.description), status: "active", version: 3,
        agentId: agent ? String(agent.id) : null, ownerId: me.userId, trigger: kit.trigger as Doc, graph: kit.graph as { nodes: Node[] },
        fromKit: true, versionChanged: true, createdAt: at, updatedAt: at,
      });
    }
    return this.workflows.filter((w) => w.orgId === me.orgId);
  }

  find(me: Member, wfId: string): Workflow {
    const wf = this.of(me).find((w) => w.id === wfId);
    if (!wf) throw notFound("No such workflow");
    return wf;
  }

  json(wf: Workflow): Doc {
    const { orgId: _o, ...rest } = wf;
    return { ...rest, webhookUrl: wf.trigger.kind === "webhook" ? `https://hooks.quarn.example/wf/${wf.id}` : null };
  }

  runJson(run: Run): Doc {
    const { orgId: _o, path: _p, at: _a, failAt: _f, approvalId: _ap, ...rest } = run;
    return rest;
  }

  /** The order a run walks: from the first node along the first edge of each (a condition's "yes"). */
  walk(wf: Workflow): Node[] {
    const byId = new Map(wf.graph.nodes.map((n) => [n.id, n]));
    const out: Node[] = [];
    let at = wf.graph.nodes[0];
    while (at && !out.includes(at)) {
      out.push(at);
      at = at.next[0] ? byId.get(at.next[0]) : undefined;
    }
    return out;
  }

  start(wf: Workflow, mode: "dry" | "live", payload: Doc, replayOf: string | null = null): Run {
    const path = this.walk(wf);
    const now = this.state.now();
    const run: Run = {
      id: id("run_"), orgId: wf.orgId, workflowId: wf.id, status: mode === "dry" ? "succeeded" : "running", mode, replayOf, payload, costCents: 0,
      steps: {}, path: path.map((n) => n.id), at: 0, createdAt: new Date(now).toISOString(), approvalId: null, failAt: null,
    };
    if (mode === "dry") {
      for (const n of path) run.steps[n.id] = { status: "done", wouldDo: wouldDo(n, payload), costCents: 0 };
    } else {
      for (const n of path) run.steps[n.id] = { status: "pending" };
      if (this.failNext) {
        const target = path.find((n) => n.type === "agent") ?? path[1] ?? path[0]!;
        run.failAt = { node: target.id, code: this.failNext };
        this.failNext = null;
      }
      // The trigger fires at once; a run whose first step asks for an approval waits from the start.
      this.advance(run, wf);
      if (wf.graph.nodes.find((n) => n.id === run.path[run.at])?.type === "approval") this.advance(run, wf);
    }
    this.runs.unshift(run);
    return run;
  }

  private schedule(run: Run, wf: Workflow): void {
    setTimeout(() => this.advance(run, wf), this.stepMs).unref?.();
  }

  /** Finishes the step at hand and starts the next, or stops at an approval or a failure. */
  advance(run: Run, wf: Workflow): void {
    if (run.status !== "running") return;
    const nodeId = run.path[run.at];
    if (!nodeId) {
      run.status = "succeeded";
      return;
    }
    const node = wf.graph.nodes.find((n) => n.id === nodeId)!;
    const step = run.steps[nodeId]!;
    const now = new Date(this.state.now()).toISOString();
    step.startedAt ??= now;
    // An approval answered goes on with the same attempt.
    if (step.status !== "approved") step.attempts = (step.attempts ?? 0) + 1;
    step.idemKey ??= `${run.id}:${nodeId}:${randomUUID().slice(0, 8)}`;
    if (run.failAt?.node === nodeId) {
      Object.assign(step, { status: "failed", finishedAt: now, code: run.failAt.code, fault: run.failAt.code === "start_failed" || run.failAt.code === "busy" ? "ours" : "input", detail: `Step ${nodeId} stopped with ${run.failAt.code}` });
      Object.assign(run, { status: "failed", errorCode: run.failAt.code, errorStep: nodeId, error: "A step failed" });
      return;
    }
    if (node.type === "approval" && step.status !== "approved") {
      step.status = "waiting";
      run.status = "waiting";
      const approval = orgsFor(this.state).addApproval(run.orgId, {
        title: `Approve “${wf.name}”`, kind: "workflow", tool: "continue", workflow: wf.name, workflowId: wf.id, runId: run.id, run: { kind: "workflow", id: run.id },
        requester: { id: wf.agentId ?? wf.ownerId, name: "Workflow" }, risk: { reversibility: 1, money: 1, reach: 1, sensitivity: 1 },
      });
      run.approvalId = String(approval.id);
      return;
    }
    const cost = node.type === "agent" ? 4 : node.type === "trigger" ? 0 : 1;
    Object.assign(step, { status: "done", finishedAt: new Date(this.state.now() + 400 + 300 * run.at).toISOString(), output: outputOf(node, run.payload), costCents: cost });
    run.costCents += cost;
    if (node.type === "fetch" || node.type === "agent") step.evidenceRef = this.addEvidence(run.orgId, node.type === "agent" ? "image" : "text", node);
    run.at++;
    if (run.at >= run.path.length) run.status = "succeeded";
    else this.schedule(run, wf);
  }

  /** An approval answered: the run it holds goes on, or ends refused. */
  decided(approvalId: string, approve: boolean): void {
    const run = this.runs.find((r) => r.approvalId === approvalId && r.status === "waiting");
    const wf = run && this.workflows.find((w) => w.id === run.workflowId);
    if (!run || !wf) return;
    const step = run.steps[run.path[run.at]!]!;
    run.approvalId = null;
    if (!approve) {
      Object.assign(step, { status: "failed", finishedAt: new Date(this.state.now()).toISOString(), error: "The approver said no." });
      Object.assign(run, { status: "refused", error: "The approver said no." });
      return;
    }
    step.status = "approved";
    run.status = "running";
    this.advance(run, wf);
  }

  private addEvidence(orgId: string, kind: "text" | "image", node: Node): string {
    const ref = id("evd_");
    const body =
      kind === "text"
        ? Buffer.from(`Fetched for “${String(node.config.label ?? node.id)}”: 12 records, 3 new since the last run.`, "utf8")
        : makePng(64, 40, (x, y) => [90 + x * 2, 80 + y * 2, 200]);
    this.evidence.set(ref, { orgId, type: kind === "text" ? "text/plain; charset=utf-8" : "image/png", body });
    return ref;
  }
}

function wouldDo(n: Node, payload: Doc): string {
  const label = String(n.config.label ?? n.id);
  switch (n.type) {
    case "trigger":
      return Object.keys(payload).length ? `Start with ${JSON.stringify(payload).slice(0, 120)}` : "Start by hand";
    case "fetch":
      return `Would read: ${label}`;
    case "agent":
      return `Would ask the teammate to: ${label}`;
    case "approval":
      return `Would wait for ${String(n.config.approver ?? "a manager")} to approve`;
    case "condition":
      return `Would check: ${String(n.config.condition ?? label)}`;
    case "notify":
      return `Would send to ${String(n.config.channel ?? "chat")}: nothing is sent in a dry run`;
    default:
      return `Would run: ${label}`;
  }
}

function outputOf(n: Node, payload: Doc): unknown {
  switch (n.type) {
    case "trigger":
      return { summary: "Started", payload };
    case "fetch":
      return { summary: "12 records read", rows: 12 };
    case "agent":
      return { summary: "Three invoices are overdue; the rest are paid." };
    case "notify":
      return `Sent to ${String(n.config.channel ?? "chat")}`;
    default:
      return { summary: "Done" };
  }
}

const stores = new WeakMap<State, WorkflowStore>();
export function workflowsFor(state: State): WorkflowStore {
  let s = stores.get(state);
  if (!s) stores.set(state, (s = new WorkflowStore(state)));
  return s;
}

function mine(state: State, who: Who | null, ...perms: string[]): { me: Member; store: WorkflowStore } {
  const me = orgsFor(state).need(by(who), ...(perms.length ? perms : ["workflows.read"]));
  return { me, store: workflowsFor(state) };
}

/** Whether the member may run and change this workflow: they create workflows and own it, or manage agents. */
function manages(me: Member, wf: Workflow): void {
  const perms = ROLE_PERMISSIONS[me.role];
  if (!((perms.includes("workflows.create") && wf.ownerId === me.userId) || perms.includes("agents.manage"))) throw new HttpError(403, "forbidden", "You can't change this workflow");
}

const modeOf = (v: unknown): "dry" | "live" => (v === "dry" ? "dry" : "live");
const payloadOf = (v: unknown): Doc => {
  if (v === undefined || v === null) return {};
  if (typeof v !== "object" || Array.isArray(v)) throw new HttpError(400, "invalid", "payload: a JSON object", { fields: [{ path: "payload" }] });
  return v as Doc;
};

export const workflowRoutes: Route[] = deferRefused([
  api("GET", "/v1/workflows", (_ctx, { state }, who) => {
    const { me, store } = mine(state, who);
    return { json: { workflows: store.of(me).map((w) => store.json(w)) } };
  }),
  api("POST", "/v1/workflows/compile", async (ctx, { state }, who) => {
    mine(state, who, "workflows.create");
    const body = await ctx.json();
    if (!text(body.description) || [...body.description.trim()].length < MIN_DESCRIPTION)
      throw new HttpError(400, "invalid", "description: describe the workflow in a sentence", { fields: [{ path: "description" }] });
    return { json: compile(body.description.trim().slice(0, 4000)) };
  }),
  api("POST", "/v1/workflows", async (ctx, { state }, who) => {
    const { me, store } = mine(state, who, "workflows.create");
    const body = await ctx.json();
    if (!nonEmpty(body.name) || [...body.name.trim()].length > MAX_NAME) throw new HttpError(400, "invalid", "name: up to 80 characters", { fields: [{ path: "name" }] });
    const nodes = readGraph(body.graph);
    if (!nodes) throw new HttpError(400, "invalid", "graph: nodes with ids and types", { fields: [{ path: "graph" }] });
    const trigger = (nodes[0]?.type === "trigger" && nodes[0].config.trigger && typeof nodes[0].config.trigger === "object" ? nodes[0].config.trigger : { kind: "manual" }) as Doc;
    const at = new Date(state.now()).toISOString();
    const wf: Workflow = {
      id: id("wf_"), orgId: me.orgId, name: body.name.trim(), description: text(body.description) ? body.description.slice(0, 4000) : "", status: "draft", version: 1,
      agentId: nonEmpty(body.agentId) ? body.agentId : null, ownerId: me.userId, trigger, graph: { nodes }, fromKit: false, versionChanged: false, createdAt: at, updatedAt: at,
    };
    store.of(me);
    store.workflows.push(wf);
    orgsFor(state).audit(me.orgId, me.userId, "workflow.create", wf.id, { name: wf.name });
    return { status: 201, json: { workflow: store.json(wf) } };
  }),
  api("GET", "/v1/workflows/:id", (ctx, { state }, who) => {
    const { me, store } = mine(state, who);
    return { json: { workflow: store.json(store.find(me, param(ctx, "id"))) } };
  }),
  api("PATCH", "/v1/workflows/:id", async (ctx, { state }, who) => {
    const { me, store } = mine(state, who, "workflows.create", "agents.manage");
    const wf = store.find(me, param(ctx, "id"));
    manages(me, wf);
    const body = await ctx.json();
    if (body.status !== undefined) {
      if (body.status !== "active" && body.status !== "paused") throw new HttpError(400, "invalid", "status: active or paused", { fields: [{ path: "status" }] });
      wf.status = body.status;
    }
    if (body.name !== undefined) {
      if (!nonEmpty(body.name) || [...body.name.trim()].length > MAX_NAME) throw new HttpError(400, "invalid", "name: up to 80 characters", { fields: [{ path: "name" }] });
      wf.name = body.name.trim();
    }
    wf.updatedAt = new Date(state.now()).toISOString();
    orgsFor(state).audit(me.orgId, me.userId, "workflow.update", wf.id, { status: wf.status });
    return { json: { workflow: store.json(wf) } };
  }),
  api("GET", "/v1/workflows/:id/estimate", (ctx, { state }, who) => {
    const { me, store } = mine(state, who);
    const wf = store.find(me, param(ctx, "id"));
    const per = perRun(wf.graph.nodes);
    const runsPerMonth = wf.trigger.kind === "schedule" ? ({ day: 30, week: 4, month: 1 } as Record<string, number>)[String(wf.trigger.every)] ?? 4 : null;
    return { json: { perRunCents: per, runsPerMonth, monthlyCents: runsPerMonth === null ? null : runsPerMonth * per, budgetCapCents: 5_000 } };
  }),
  api("POST", "/v1/workflows/:id/runs", async (ctx, { state }, who) => {
    const { me, store } = mine(state, who, "workflows.create", "agents.manage");
    const wf = store.find(me, param(ctx, "id"));
    manages(me, wf);
    const body = await ctx.json();
    const mode = modeOf(body.mode);
    if (mode === "live" && wf.status !== "active") throw new HttpError(409, "conflict", "Turn the workflow on to run it");
    const run = store.start(wf, mode, payloadOf(body.payload));
    orgsFor(state).audit(me.orgId, me.userId, "workflow.run", run.id, { mode });
    return { status: 201, json: mode === "dry" ? { dryRun: true, run: store.runJson(run) } : store.runJson(run) };
  }),
  api("GET", "/v1/workflows/:id/runs", (ctx, { state }, who) => {
    const { me, store } = mine(state, who);
    const wf = store.find(me, param(ctx, "id"));
    const limit = Math.min(100, Math.max(1, Number(ctx.url.searchParams.get("limit")) || 20));
    return { json: { runs: store.runs.filter((r) => r.workflowId === wf.id).slice(0, limit).map((r) => store.runJson(r)) } };
  }),
  api("GET", "/v1/runs/:id", (ctx, { state }, who) => {
    const { me, store } = mine(state, who);
    const run = store.runs.find((r) => r.id === param(ctx, "id") && r.orgId === me.orgId);
    if (!run) throw notFound("No such run");
    return { json: { run: store.runJson(run) } };
  }),
  api("POST", "/v1/runs/:id/replay", async (ctx, { state }, who) => {
    const { me, store } = mine(state, who, "workflows.create", "agents.manage");
    const run = store.runs.find((r) => r.id === param(ctx, "id") && r.orgId === me.orgId);
    if (!run) throw notFound("No such run");
    const wf = store.find(me, run.workflowId);
    manages(me, wf);
    const body = await ctx.json();
    const mode = body.mode === undefined ? run.mode : modeOf(body.mode);
    const again = store.start(wf, mode, run.payload, run.id);
    return { status: 201, json: { run: store.runJson(again) } };
  }),
  api("GET", "/v1/orgs/current/audit/evidence/:id", (ctx, { state }, who) => {
    const me = orgsFor(state).need(by(who), "workflows.read", "audit.read");
    const found = workflowsFor(state).evidence.get(param(ctx, "id"));
    if (!found || found.orgId !== me.orgId) throw notFound("No such evidence");
    return { status: 200, body: found.body, headers: { "content-type": found.type, "cache-control": "private, max-age=3600" } };
  }),
  api("POST", "/v1/approvals/:id/passkey-options", async (ctx, { state }, who) => {
    const { approval, me } = decidable(state, by(who), param(ctx, "id"));
    if (approval.requiresPasskey !== true) throw new HttpError(409, "conflict", "This approval needs no passkey");
    if (![...state.passkeys.values()].some((k) => k.userId === me.userId)) throw new HttpError(409, "conflict", "Add a passkey first to approve payments in this browser.");
    return { json: await assertionOptions(state, me.userId, "payment", approvalBinding(approval)) };
  }),
  api("POST", "/v1/approvals/:id/decide", async (ctx, { state }, who) => {
    const { approval, me } = decidable(state, by(who), param(ctx, "id"));
    const body = await ctx.json();
    if (typeof body.approve !== "boolean") throw new HttpError(400, "invalid", "approve: true or false", { fields: [{ path: "approve" }] });
    // Approving a sensitive action takes an assertion made for this very approval; denying never does.
    if (body.approve && approval.requiresPasskey === true) {
      const proof = body.proof as Doc | undefined;
      if (!proof || proof.kind !== "passkey") throw new HttpError(403, "passkey_required", "Confirm with your passkey to approve this.");
      const checked = await checkAssertion(state, me.userId, proof.response, "payment", approvalBinding(approval));
      if (checked !== "ok") {
        orgsFor(state).audit(me.orgId, me.userId, "approval.passkey_failed", String(approval.id));
        throw new HttpError(403, "passkey_required", "We couldn’t verify your passkey. Please try again.");
      }
    }
    // The assertion above took a moment: another approver may have answered meanwhile.
    if (approval.status !== "pending") throw new HttpError(409, "conflict", "This approval was already decided");
    decide(state, String(approval.id), body.approve, me.userId, typeof body.note === "string" ? body.note.trim().slice(0, 500) : "");
    return { json: { approval } };
  }),
]);

/** What an approval's passkey assertion approves: that approval alone. */
const approvalBinding = (approval: Doc): string => JSON.stringify(["org_approval", approval.id]);

/**
 * A pending approval of the caller's organisation that the caller may decide: its named approver,
 * or anyone who manages policy. 404 for another organisation's, 403 for anyone else, 409 once decided.
 */
function decidable(state: State, who: Who, approvalId: string): { approval: Doc; me: ReturnType<OrgStore["need"]> } {
  const orgs = orgsFor(state);
  const me = orgs.need(who, "chat.personal");
  const approval = orgs.approvals.find((a) => a.id === approvalId && a.orgId === me.orgId);
  if (!approval) throw notFound("No such approval");
  const mayDecide = approval.approverId === me.userId || ROLE_PERMISSIONS[me.role].includes("policy.manage");
  if (!mayDecide) throw new HttpError(403, "forbidden", "Only the approver can decide this");
  orgs.expire(approval);
  if (approval.status !== "pending") throw new HttpError(409, "conflict", "This approval was already decided");
  return { approval, me };
}

/** Settles an approval and tells the members; a run waiting on it goes on or ends. */
export function decide(state: State, approvalId: string, approve: boolean, actorId = "system", note = ""): void {
  const orgs = orgsFor(state);
  const approval = orgs.approvals.find((a) => a.id === approvalId);
  if (!approval || approval.status !== "pending") return;
  approval.status = approve ? "approved" : "denied";
  approval.decidedBy = actorId === "system" ? null : actorId;
  approval.decidedAt = new Date(state.now()).toISOString();
  approval.note = note || null;
  orgs.audit(String(approval.orgId), actorId, approve ? "approval.approve" : "approval.deny", approvalId, {}, actorId === "system" ? "system" : "user");
  orgs.publish(String(approval.orgId), "org_approval.decided", { approval });
  workflowsFor(state).decided(approvalId, approve);
}

/**
 * The control action "org"'s `workflows` {stepMs?, fail? (a step code), approve? / deny? (a run
 * id whose approval is answered)}.
 */
export function workflowsControl(state: State, spec: unknown): Doc | undefined {
  if (!spec || typeof spec !== "object") return undefined;
  const s = spec as Doc;
  const store = workflowsFor(state);
  if (typeof s.stepMs === "number" && s.stepMs > 0) store.stepMs = s.stepMs;
  if (s.fail !== undefined) {
    if (s.fail !== null && !(STEP_CODES as readonly unknown[]).includes(s.fail)) throw new HttpError(400, "invalid", `fail: one of ${STEP_CODES.join(", ")}`);
    store.failNext = s.fail as string | null;
  }
  for (const [key, approve] of [["approve", true], ["deny", false]] as const) {
    if (!text(s[key])) continue;
    const run = store.runs.find((r) => r.id === s[key]);
    if (!run?.approvalId) throw new HttpError(409, "conflict", "That run is not waiting for an approval");
    decide(state, run.approvalId, approve);
  }
  return { runs: store.runs.map((r) => store.runJson(r)) };
}
