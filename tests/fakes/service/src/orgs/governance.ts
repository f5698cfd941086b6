// The organisation's governance: the audit log read back by filter and cursor with its evidence,
// exports of the log to outside stores, tool policies per scope, the kill switch, usage
// analytics and the exposure report. Export secrets are taken once and never kept in the clear
// nor answered back. Memory only.

import { createHash } from "node:crypto";
import { HttpError, notFound } from "../http";
import { id, type State } from "../state";
import { nonEmpty, text, type Route, type Who } from "../routes/types";
import { makePng } from "../files/makers";
import { OncePerOrg, api, by, deferRefused, orgsFor, param, type AuditEvent, type Member } from "./index";
import { workflowsFor } from "./workflows";
import { knowledgeFor } from "./knowledge";
import { changeable, teammatesFor } from "./teammates";
import { ROLE_PERMISSIONS } from "../../../../../web/work/roles";
import { DEFAULT_ORG_MODE, TTL_HOURS, isMode, modeAllowed, patternOk, type Mode, type PatternKind } from "../../../../../web/work/admin/governance";

type Doc = Record<string, unknown>;
const DAY_MS = 86_400_000;
const PAGE = 50;
const invalid = (field: string, message: string) => new HttpError(400, "invalid", `${field}: ${message}`, { fields: [{ path: field }] });
const iso = (ms: number | null | undefined) => (typeof ms === "number" ? new Date(ms).toISOString() : null);
const sha256 = (v: string) => createHash("sha256").update(v).digest("hex");

// ---- audit exports ----------------------------------------------------------------------------

/** Each kind's fields: required, optional, secret. */
export const EXPORT_KINDS: Readonly<Record<string, { required: string[]; optional: string[]; secret: string[] }>> = {
  s3: { required: ["endpoint", "bucket", "accessKeyId", "secretAccessKey"], optional: ["region", "prefix"], secret: ["accessKeyId", "secretAccessKey"] },
  splunk: { required: ["url", "token"], optional: ["index"], secret: ["token"] },
  datadog: { required: ["apiKey"], optional: ["site"], secret: ["apiKey"] },
  webhook: { required: ["url", "secret"], optional: [], secret: ["secret"] },
};

interface AuditExport {
  id: string;
  orgId: string;
  kind: string;
  /** The fields that are not secret. */
  config: Doc;
  /** Secrets are kept by their hashes only: the stand-in never sends anything. */
  secretHashes: Record<string, string>;
  status: string;
  lastRunAt: number | null;
  createdAt: number;
}

interface Policy {
  orgId: string;
  scope: string;
  scopeId: string | null;
  rules: Doc;
  updatedAt: number;
  updatedBy: string;
}

const SCOPES = ["org", "role", "agent", "workflow"];
const POLICY_ROLES = ["admin", "member", "guest", "viewer"];

class GovernanceStore {
  exports: AuditExport[] = [];
  policies: Policy[] = [];
  /** "failing": new exports and every one held fail. */
  exportsFail = false;
  private seeded = new OncePerOrg();

  constructor(private readonly state: State) {}

  /** The demo company's history, once: a page and a bit of events, two with evidence. */
  seed(orgId: string): void {
    if (!this.seeded.first(orgId)) return;
    const orgs = orgsFor(this.state);
    const now = this.state.now();
    const agent = orgs.agents.find((a) => a.orgId === orgId && a.stage !== "retired");
    const grace = orgs.members.find((m) => m.orgId === orgId && m.name === "Grace Hopper");
    if (!agent || !grace) return;
    const evidence = workflowsFor(this.state).evidence;
    const shotRef = id("evd_");
    evidence.set(shotRef, { orgId, type: "image/png", body: makePng(160, 100, (x, y) => [40 + x, 90 + y, 210]) });
    const textRef = id("evd_");
    evidence.set(textRef, { orgId, type: "text/plain; charset=utf-8", body: Buffer.from("Opened https://crm.northwind.example/deals/42 and changed the stage to “Won”.", "utf8") });
    const push = (at: number, action: string, actorId: string, actorKind: AuditEvent["actorKind"], meta: Doc, extra: Partial<AuditEvent> = {}) =>
      orgs.auditLog.push({ id: id("oae_"), orgId, action, actorId, actorKind, target: null, meta, at, ...extra });
    // Older, routine lines: enough that the first page does not hold them all.
    for (let i = 0; i < 56; i++) push(now - (9 * DAY_MS) + i * 3_600_000, "knowledge.search", grace.userId, "user", { name: `Search ${i + 1}` });
    push(now - 2 * DAY_MS, "policy.update", grace.userId, "user", { kind: "role" });
    this.policies.push({ orgId, scope: "role", scopeId: "guest", rules: { mode: "manual", deny: ["gmail.send"] }, updatedAt: now - 2 * DAY_MS, updatedBy: grace.name });
    push(now - DAY_MS, "browser.navigate", String(agent.id), "agent", { url: "https://crm.northwind.example/deals/42", onBehalfOf: "Grace Hopper" }, { evidenceRef: textRef });
    push(now - 3 * 3_600_000, "browser.screenshot", String(agent.id), "agent", { url: "https://bank.northwind.example/payments", risk: 2 }, { evidenceRef: shotRef });
    push(now - 2 * 3_600_000, "approval.request", "system", "system", { tool: "pay_bill" });
    // Sources the organisation connected for everyone: what the kill switch disconnects.
    const knowledge = knowledgeFor(this.state);
    knowledge.seed(orgId);
    const handbook = knowledge.spaces.find((x) => x.orgId === orgId && x.name === "Handbook");
    if (handbook)
      for (const [provider, label, ref] of [["slack", "#announcements", "org:slack"], ["drive", "Company drive", "org:google"], ["slack", "#general", "org:slack"]] as const)
        knowledge.sources.push({ id: id("src_"), spaceId: handbook.id, provider, label, status: "synced", error: null, lastSyncAt: now - DAY_MS, connectionRef: ref, config: {}, fail: false });
  }

  policyOf(orgId: string, scope: string, scopeId: string | null): Policy | undefined {
    return this.policies.find((p) => p.orgId === orgId && p.scope === scope && p.scopeId === scopeId);
  }

  orgMode(orgId: string): Mode {
    const mode = this.policyOf(orgId, "org", null)?.rules.mode;
    return isMode(mode) ? mode : DEFAULT_ORG_MODE;
  }

  exportJson = (e: AuditExport): Doc => ({ id: e.id, kind: e.kind, status: this.exportsFail ? "failing" : e.status, lastRunAt: iso(e.lastRunAt), config: e.config, createdAt: iso(e.createdAt) });
}

const stores = new WeakMap<State, GovernanceStore>();
export function governanceFor(state: State): GovernanceStore {
  let s = stores.get(state);
  if (!s) stores.set(state, (s = new GovernanceStore(state)));
  return s;
}

function caller(state: State, who: Who | null, ...perms: string[]): Member {
  const me = orgsFor(state).need(by(who), ...perms);
  governanceFor(state).seed(me.orgId);
  return me;
}

function auditJson(e: AuditEvent): Doc {
  const system = e.actorKind === "system" || e.actorId === "system";
  return {
    id: e.id,
    at: iso(e.at),
    userId: system ? null : e.actorId,
    actor: { id: e.actorId, kind: e.actorKind },
    action: e.action,
    target: e.target,
    meta: e.meta,
    onBehalfOf: e.onBehalfOf ?? (typeof e.meta.onBehalfOf === "string" ? e.meta.onBehalfOf : null),
    evidenceRef: e.evidenceRef ?? null,
  };
}

/** An instant from the query, or null when absent; 400 when it is not one. */
function instant(v: string | null, field: string): number | null {
  if (v === null || v === "") return null;
  const ms = Date.parse(v);
  if (Number.isNaN(ms)) throw invalid(field, "not a date");
  return ms;
}

export const governanceRoutes: Route[] = deferRefused([
  // ---- audit log ------------------------------------------------------------------------------
  api("GET", "/v1/orgs/current/audit", (ctx, { state }, who) => {
    const me = caller(state, who, "audit.read");
    const q = ctx.url.searchParams;
    const userId = q.get("userId");
    const action = q.get("action");
    const from = instant(q.get("from"), "from");
    const to = instant(q.get("to"), "to");
    const limit = Math.min(100, Math.max(1, Number(q.get("limit")) || PAGE));
    const matches = (e: AuditEvent) => {
      if (userId && e.actorId !== userId) return false;
      if (action) {
        // "approval.*" is the group; anything else names one action.
        if (action.endsWith(".*") ? !e.action.startsWith(action.slice(0, -1)) : e.action !== action) return false;
      }
      return (from === null || e.at >= from) && (to === null || e.at <= to);
    };
    const all = orgsFor(state)
      .auditLog.filter((e) => e.orgId === me.orgId && matches(e))
      .sort((a, b) => b.at - a.at || (a.id < b.id ? 1 : -1));
    const cursor = q.get("cursor");
    let start = 0;
    if (cursor) {
      start = all.findIndex((e) => e.id === cursor) + 1;
      if (start === 0) throw invalid("cursor", "no longer valid");
    }
    const page = all.slice(start, start + limit);
    const more = start + limit < all.length;
    return { json: { events: page.map(auditJson), nextCursor: more ? page.at(-1)!.id : null } };
  }),

  // ---- audit exports --------------------------------------------------------------------------
  api("GET", "/v1/audit/exports", (_ctx, { state }, who) => {
    const me = caller(state, who, "audit.read");
    const gov = governanceFor(state);
    return { json: { exports: gov.exports.filter((e) => e.orgId === me.orgId).map(gov.exportJson) } };
  }),
  api("POST", "/v1/audit/exports", async (ctx, { state }, who) => {
    const me = caller(state, who, "policy.manage");
    const gov = governanceFor(state);
    const body = await ctx.json();
    const kindName = text(body.kind) && Object.hasOwn(EXPORT_KINDS, body.kind) ? body.kind : null;
    if (!kindName) throw invalid("kind", "s3, splunk, datadog or webhook");
    const kind = EXPORT_KINDS[kindName]!;
    const sent = (body.config && typeof body.config === "object" ? body.config : {}) as Doc;
    const config: Doc = {};
    const secretHashes: Record<string, string> = {};
    for (const field of [...kind.required, ...kind.optional]) {
      const v = sent[field];
      if (v === undefined || v === null || v === "") {
        if (kind.required.includes(field)) throw invalid(`config.${field}`, "required");
        continue;
      }
      if (!nonEmpty(v)) throw invalid(`config.${field}`, "a text");
      if ((field === "url" || field === "endpoint") && !/^https:\/\/[^\s/?#]+/i.test(v.trim())) throw invalid(`config.${field}`, "must start with https://");
      if (kindName === "webhook" && field === "secret" && [...v.trim()].length < 16) throw invalid("config.secret", "at least 16 characters");
      if (kind.secret.includes(field)) secretHashes[field] = sha256(v.trim());
      else config[field] = v.trim();
    }
    const e: AuditExport = { id: id("aex_"), orgId: me.orgId, kind: kindName, config, secretHashes, status: gov.exportsFail ? "failing" : "active", lastRunAt: gov.exportsFail ? null : state.now(), createdAt: state.now() };
    gov.exports.push(e);
    orgsFor(state).audit(me.orgId, me.userId, "audit_export.create", e.id, { kind: e.kind });
    return { status: 201, json: gov.exportJson(e) };
  }),
  api("DELETE", "/v1/audit/exports/:id", (ctx, { state }, who) => {
    const me = caller(state, who, "policy.manage");
    const gov = governanceFor(state);
    const e = gov.exports.find((x) => x.orgId === me.orgId && x.id === param(ctx, "id"));
    if (!e) throw notFound("No such export");
    gov.exports = gov.exports.filter((x) => x !== e);
    orgsFor(state).audit(me.orgId, me.userId, "audit_export.delete", e.id, { kind: e.kind });
    return { json: { ok: true } };
  }),
]);

const policyJson = (p: Policy): Doc => ({ scope: p.scope, scopeId: p.scopeId, rules: p.rules, updatedAt: iso(p.updatedAt), updatedBy: p.updatedBy });

/** A list of patterns of one kind, or 400 naming the field. */
/** A teammate's browser domains as sent ({allow, deny} of domain patterns), checked. */
export function browserDomainsOf(v: unknown): Doc {
  const d = (v && typeof v === "object" ? v : {}) as Doc;
  return { allow: patterns(d.allow ?? [], "domain", "browserDomains.allow"), deny: patterns(d.deny ?? [], "domain", "browserDomains.deny") };
}

function patterns(v: unknown, kind: PatternKind, field: string): string[] | undefined {
  if (v === undefined) return undefined;
  if (!Array.isArray(v) || !v.every((x) => typeof x === "string" && patternOk(kind, x))) throw invalid(field, kind === "domain" ? "domain patterns such as *.example.com" : "tool patterns of letters, digits, _, *, . and -");
  return [...new Set(v as string[])];
}

/** Checked rules for a scope. */
function checkRules(gov: GovernanceStore, orgId: string, scope: string, body: Doc): Doc {
  const rules: Doc = {};
  if (body.mode !== undefined) {
    if (!isMode(body.mode)) throw invalid("rules.mode", "manual, smart or auto");
    if (scope !== "org" && !modeAllowed(gov.orgMode(orgId), body.mode)) throw invalid("rules.mode", "looser than the organization's");
    rules.mode = body.mode;
  }
  const deny = patterns(body.deny, "tool", "rules.deny");
  if (deny) rules.deny = deny;
  const approve = patterns(body.approve, "tool", "rules.approve");
  if (approve) rules.approve = approve;
  if (body.tools !== undefined) {
    if (scope !== "agent" && scope !== "workflow") throw invalid("rules.tools", "only agents and workflows have an allow-list");
    rules.tools = patterns(body.tools, "toolAllow", "rules.tools");
  }
  if (body.maxScore !== undefined) {
    if (!Number.isInteger(body.maxScore) || (body.maxScore as number) < 0 || (body.maxScore as number) > 3) throw invalid("rules.maxScore", "0 to 3");
    rules.maxScore = body.maxScore;
  }
  if (body.approvalTtlHours !== undefined) {
    if (!(TTL_HOURS as readonly unknown[]).includes(body.approvalTtlHours)) throw invalid("rules.approvalTtlHours", "4, 24, 72 or 168");
    rules.approvalTtlHours = body.approvalTtlHours;
  }
  return rules;
}

export const policyRoutes: Route[] = deferRefused([
  api("GET", "/v1/policies", (ctx, { state }, who) => {
    const me = caller(state, who, "policy.manage");
    const scope = ctx.url.searchParams.get("scope");
    const scopeId = ctx.url.searchParams.get("scopeId");
    const list = governanceFor(state).policies.filter((p) => p.orgId === me.orgId && (!scope || p.scope === scope) && (!scopeId || p.scopeId === scopeId));
    return { json: { policies: list.map(policyJson) } };
  }),
  api("PUT", "/v1/policies", async (ctx, { state }, who) => {
    const me = caller(state, who, "policy.manage");
    const gov = governanceFor(state);
    const orgs = orgsFor(state);
    const body = await ctx.json();
    const scope = text(body.scope) && SCOPES.includes(body.scope) ? body.scope : null;
    if (!scope) throw invalid("scope", "org, role, agent or workflow");
    const scopeId = scope === "org" ? null : text(body.scopeId) ? body.scopeId : null;
    if (scope !== "org") {
      const known =
        scope === "role"
          ? POLICY_ROLES.includes(scopeId ?? "")
          : scope === "agent"
            ? orgs.agents.some((a) => a.orgId === me.orgId && a.id === scopeId)
            : workflowsFor(state).workflows.some((w) => w.orgId === me.orgId && w.id === scopeId);
      if (!known) throw invalid("scopeId", `no such ${scope}`);
    }
    const rules = checkRules(gov, me.orgId, scope, (body.rules && typeof body.rules === "object" ? body.rules : {}) as Doc);
    let policy = gov.policyOf(me.orgId, scope, scopeId);
    if (!policy) gov.policies.push((policy = { orgId: me.orgId, scope, scopeId, rules, updatedAt: state.now(), updatedBy: me.name }));
    Object.assign(policy, { rules, updatedAt: state.now(), updatedBy: me.name });
    orgs.audit(me.orgId, me.userId, "policy.update", scopeId ?? me.orgId, { kind: scope });
    return { json: policyJson(policy) };
  }),
]);

// ---- kill switch ------------------------------------------------------------------------------

const STOP_REASON_MAX = 200;

export const killRoutes: Route[] = deferRefused([
  api("POST", "/v1/orgs/current/kill", async (ctx, { state }, who) => {
    const started = performance.now();
    const body = await ctx.json();
    const resume = body.resume === true;
    // A teammate's owner (or who manages agents) stops it from its page; the rest, and every
    // restart, is policy's.
    const me = body.target === "agent" && !resume ? caller(state, who, "chat.personal") : caller(state, who, "policy.manage");
    const orgs = orgsFor(state);
    const flows = workflowsFor(state);
    const knowledge = knowledgeFor(state);
    const reason = nonEmpty(body.reason) ? body.reason.trim().slice(0, STOP_REASON_MAX) : null;
    const agents = orgs.agents.filter((a) => a.orgId === me.orgId && a.stage !== "retired");
    const workflows = flows.workflows.filter((w) => w.orgId === me.orgId);
    const spaceIds = new Set(knowledge.spaces.filter((x) => x.orgId === me.orgId).map((x) => x.id));
    const sources = knowledge.sources.filter((x) => spaceIds.has(x.spaceId) && x.connectionRef?.startsWith("org:"));
    let count = 0;
    const agent = (a: Doc) => {
      if (resume) {
        if (a.stage !== "paused") return;
        a.stage = typeof a.pausedFrom === "string" ? a.pausedFrom : "shadow";
        delete a.pausedFrom;
      } else {
        if (a.stage === "paused") return;
        a.pausedFrom = a.stage;
        a.stage = "paused";
      }
      count++;
    };
    const workflow = (w: (typeof workflows)[number]) => {
      if (resume ? w.status !== "paused" : w.status !== "active") return;
      w.status = resume ? "active" : "paused";
      count++;
    };
    const connector = (ref: string) => {
      for (const x of sources.filter((x) => x.connectionRef === ref)) {
        if (resume ? x.status !== "paused" : x.status === "paused") continue;
        x.status = resume ? "synced" : "paused";
        count++;
      }
    };
    const target = String(body.target ?? "");
    const targetId = text(body.id) ? body.id : null;
    if (target === "agent") {
      const a = agents.find((x) => x.id === targetId);
      if (!a) throw notFound("No such teammate");
      if (!resume && !ROLE_PERMISSIONS[me.role].includes("policy.manage")) changeable(state, me, String(a.id));
      agent(a);
    } else if (target === "workflow") {
      const w = workflows.find((x) => x.id === targetId);
      if (!w) throw notFound("No such workflow");
      workflow(w);
    } else if (target === "connector") {
      if (!targetId || !sources.some((x) => x.connectionRef === targetId)) throw notFound("No such connector");
      connector(targetId);
    } else if (target === "org") {
      agents.forEach(agent);
      workflows.forEach(workflow);
      new Set(sources.map((x) => x.connectionRef!)).forEach(connector);
      const org = orgs.orgs.get(me.orgId);
      if (org) org.settings = { ...org.settings, killed: resume ? null : { at: iso(state.now()), by: me.name } };
    } else throw invalid("target", "agent, workflow, connector or org");
    orgs.audit(me.orgId, me.userId, resume ? "kill.resume" : "kill.stop", targetId ?? me.orgId, { kind: target, ...(reason ? { reason } : {}), count });
    const stopped = target === "agent" ? agents.find((x) => x.id === targetId) : undefined;
    return { json: { ok: true, target, id: targetId, resumed: resume, count, ...(stopped ? { agent: teammatesFor(state).agentJson(stopped) } : {}), ms: Math.max(1, Math.round(performance.now() - started)), at: iso(state.now()) } };
  }),
]);

// ---- analytics --------------------------------------------------------------------------------

export const analyticsRoutes: Route[] = deferRefused([
  api("GET", "/v1/analytics/overview", (_ctx, { state }, who) => {
    const me = caller(state, who, "audit.read");
    const orgs = orgsFor(state);
    const today = Math.floor(state.now() / DAY_MS) * DAY_MS;
    const members = orgs.members.filter((m) => m.orgId === me.orgId && m.status !== "suspended").length;
    // A steady, seeded month: weekdays busier than weekends.
    const series = Array.from({ length: 30 }, (_, i) => {
      const day = new Date(today - (29 - i) * DAY_MS);
      const weekend = day.getUTCDay() === 0 || day.getUTCDay() === 6;
      const questions = weekend ? 4 + (i % 3) : 18 + ((i * 7) % 11);
      return { date: day.toISOString().slice(0, 10), questions, answersCited: Math.round(questions * 0.7), activeUsers: Math.min(members, weekend ? 1 : 2 + (i % 2)), hoursSaved: Math.round(questions * 0.25 * 10) / 10 };
    });
    const sum = (k: "questions" | "answersCited" | "hoursSaved") => series.reduce((n, d) => n + d[k], 0);
    return {
      json: {
        series,
        adoption: { peakDailyActive: Math.max(...series.map((d) => d.activeUsers)), members, activeUserDays: series.reduce((n, d) => n + d.activeUsers, 0) },
        totals: { questions: sum("questions"), answersCited: sum("answersCited"), hoursSaved: Math.round(sum("hoursSaved") * 10) / 10, tasksDone: 31 },
        spend: { totalCents: 7_450, byTeam: [{ name: "Support", cents: 1_200 }, { name: "Finance", cents: 6_250 }], byAgent: [{ name: "Finance helper", cents: 7_450 }] },
        tasksByAgent: [{ name: "Old intake bot", done: 4, hours: 1 }, { name: "Finance helper", done: 27, hours: 9.5 }],
      },
    };
  }),
]);

/**
 * The control action "governance": `exportsFail` makes every export report "failing". Answers
 * the exports as held (secret hashes only) and the audit log.
 */
export function governanceControl(state: State, body: Doc | null): Doc {
  const gov = governanceFor(state);
  const orgs = orgsFor(state);
  if (typeof body?.exportsFail === "boolean") gov.exportsFail = body.exportsFail;
  return { exports: gov.exports, audit: orgs.auditLog, policies: gov.policies, agents: orgs.agents, workflows: workflowsFor(state).workflows, sources: knowledgeFor(state).sources, orgs: [...orgs.orgs.values()] };
}
