// The exposure report: documents and messages of the organisation's sources shared more widely
// than they should be. Findings come from the control action; a scan of a source is queued and
// finishes a moment later (or never, when told), which is when the summary's `lastScanAt` moves.
// Fixing or ignoring a finding closes it. Memory only.

import { HttpError, notFound } from "../http";
import { id, type State } from "../state";
import { nonEmpty, text, type Route } from "../routes/types";
import { api, by, deferRefused, orgsFor, param, type Member } from "./index";
import { knowledgeFor } from "./knowledge";
import { governanceFor } from "./governance";

type Doc = Record<string, unknown>;
const SEVERITIES = ["critical", "high", "medium", "low"] as const;
const KINDS = ["link_public", "anyone_in_org", "external_guest", "secret_in_channel", "everyone_group", "stale_share"] as const;
/** What fixing each kind does at its source. */
const FIX_RESULT: Readonly<Record<string, string>> = { link_public: "removed_share", anyone_in_org: "removed_share", external_guest: "removed_share", stale_share: "removed_share", secret_in_channel: "deleted_message", everyone_group: "notified_owner" };
const iso = (ms: number | null | undefined) => (typeof ms === "number" ? new Date(ms).toISOString() : null);

interface Finding {
  id: string;
  orgId: string;
  severity: (typeof SEVERITIES)[number];
  kind: string;
  status: "open" | "fixed" | "ignored";
  provider: string;
  sourceId: string | null;
  detail: Doc;
  foundAt: number;
  closedAt: number | null;
  result: string | null;
  reason: string | null;
}

class ExposureStore {
  findings: Finding[] = [];
  /** The last finished scan per organisation. */
  lastScanAt = new Map<string, number>();
  /** Scans queued per organisation: when the running one finishes. */
  due = new Map<string, number>();
  /** How long a scan runs; null: scans never finish. */
  scanMs: number | null = 1_500;
  /** Every scan asked for, by source id. */
  scans: string[] = [];

  constructor(private readonly state: State) {}

  /** A queued scan past its end has finished. */
  settle(orgId: string): void {
    const due = this.due.get(orgId);
    if (due !== undefined && this.state.now() >= due) {
      this.lastScanAt.set(orgId, due);
      this.due.delete(orgId);
    }
  }

  json = (f: Finding): Doc => ({ id: f.id, severity: f.severity, kind: f.kind, status: f.status, provider: f.provider, sourceId: f.sourceId, detail: f.detail, foundAt: iso(f.foundAt), closedAt: iso(f.closedAt), result: f.result, reason: f.reason });
}

const stores = new WeakMap<State, ExposureStore>();
export function exposureFor(state: State): ExposureStore {
  let s = stores.get(state);
  if (!s) stores.set(state, (s = new ExposureStore(state)));
  return s;
}

/** The exposure report is for who sets policy or manages the organisation (the demo company's sources seeded). */
function caller(state: State, who: Parameters<typeof by>[0]): Member {
  const me = orgsFor(state).need(by(who), "policy.manage", "org.manage");
  governanceFor(state).seed(me.orgId);
  return me;
}

function finding(state: State, me: Member, findingId: string): Finding {
  const f = exposureFor(state).findings.find((x) => x.orgId === me.orgId && x.id === findingId);
  if (!f) throw notFound("No such finding");
  return f;
}

export const exposureRoutes: Route[] = deferRefused([
  api("GET", "/v1/exposure/findings", (ctx, { state }, who) => {
    const me = caller(state, who);
    const q = ctx.url.searchParams;
    const status = q.get("status");
    const severity = q.get("severity");
    const list = exposureFor(state).findings.filter((f) => f.orgId === me.orgId && (!status || f.status === status) && (!severity || f.severity === severity));
    return { json: { findings: list.map(exposureFor(state).json) } };
  }),
  api("GET", "/v1/exposure/summary", (_ctx, { state }, who) => {
    const me = caller(state, who);
    const store = exposureFor(state);
    store.settle(me.orgId);
    const mine = store.findings.filter((f) => f.orgId === me.orgId);
    const open = mine.filter((f) => f.status === "open");
    const byKind = new Map<string, { kind: string; count: number; severity: string }>();
    for (const f of open) {
      const seen = byKind.get(f.kind);
      if (seen) {
        seen.count++;
        if (SEVERITIES.indexOf(f.severity) < SEVERITIES.indexOf(seen.severity as Finding["severity"])) seen.severity = f.severity;
      } else byKind.set(f.kind, { kind: f.kind, count: 1, severity: f.severity });
    }
    const top = [...byKind.values()].sort((a, b) => b.count - a.count || SEVERITIES.indexOf(a.severity as Finding["severity"]) - SEVERITIES.indexOf(b.severity as Finding["severity"])).slice(0, 5);
    return {
      json: {
        lastScanAt: iso(store.lastScanAt.get(me.orgId)),
        scanning: store.due.has(me.orgId),
        open: open.length,
        fixed: mine.filter((f) => f.status === "fixed").length,
        ignored: mine.filter((f) => f.status === "ignored").length,
        top,
      },
    };
  }),
  api("POST", "/v1/exposure/scan", async (ctx, { state }, who) => {
    const me = caller(state, who);
    const store = exposureFor(state);
    const body = await ctx.json();
    if (!nonEmpty(body.sourceId)) throw new HttpError(400, "invalid", "sourceId: a source to scan", { fields: [{ path: "sourceId" }] });
    const knowledge = knowledgeFor(state);
    const spaceIds = new Set(knowledge.spaces.filter((s) => s.orgId === me.orgId).map((s) => s.id));
    const known = knowledge.sources.some((s) => s.id === body.sourceId && spaceIds.has(s.spaceId)) || store.findings.some((f) => f.orgId === me.orgId && f.sourceId === body.sourceId);
    if (!known) throw notFound("No such source");
    store.scans.push(body.sourceId);
    store.settle(me.orgId);
    // Scans asked for together finish together; one that never finishes stays queued.
    if (!store.due.has(me.orgId)) store.due.set(me.orgId, store.scanMs === null ? Number.POSITIVE_INFINITY : state.now() + store.scanMs);
    orgsFor(state).audit(me.orgId, me.userId, "exposure.scan", body.sourceId);
    return { status: 202, json: { queued: true } };
  }),
  api("POST", "/v1/exposure/findings/:id/fix", (ctx, { state }, who) => {
    const me = caller(state, who);
    const f = finding(state, me, param(ctx, "id"));
    if (f.status !== "open") return { json: { ok: true, result: f.status === "fixed" ? "already_removed" : "resolved_in_source", finding: exposureFor(state).json(f) } };
    f.status = "fixed";
    f.closedAt = state.now();
    f.result = FIX_RESULT[f.kind] ?? "fixed";
    orgsFor(state).audit(me.orgId, me.userId, "exposure.fix", f.id, { kind: f.kind, result: f.result });
    return { json: { ok: true, result: f.result, finding: exposureFor(state).json(f) } };
  }),
  api("POST", "/v1/exposure/findings/:id/ignore", async (ctx, { state }, who) => {
    const me = caller(state, who);
    const f = finding(state, me, param(ctx, "id"));
    const body = await ctx.json();
    if (f.status === "open") {
      f.status = "ignored";
      f.closedAt = state.now();
      f.reason = nonEmpty(body.reason) ? body.reason.trim().slice(0, 200) : null;
      orgsFor(state).audit(me.orgId, me.userId, "exposure.ignore", f.id, { kind: f.kind, ...(f.reason ? { reason: f.reason } : {}) });
    }
    return { json: { ok: true, finding: exposureFor(state).json(f) } };
  }),
]);

/**
 * The control action "governance" for exposure: `exposure` {findings: [{severity, kind,
 * provider?, resource, owner?, source? (a source's label in the organisation), org?}], scanMs (null:
 * scans never finish)}. Answers the findings and the scans asked for.
 */
export function exposureControl(state: State, body: Doc | null): Doc {
  const store = exposureFor(state);
  const spec = body?.exposure;
  if (spec && typeof spec === "object") {
    const e = spec as Doc;
    if (e.scanMs === null || typeof e.scanMs === "number") store.scanMs = e.scanMs === null ? null : Math.max(0, e.scanMs);
    const orgs = orgsFor(state);
    const knowledge = knowledgeFor(state);
    for (const raw of Array.isArray(e.findings) ? e.findings : []) {
      const f = (raw && typeof raw === "object" ? raw : {}) as Doc;
      const org = text(f.org) ? orgs.orgNamed(f.org) : [...orgs.orgs.values()].find((o) => o.name === "Northwind");
      if (!org) throw new HttpError(400, "invalid", "the demo company has not been seen yet");
      governanceFor(state).seed(org.id);
      const spaceIds = new Set(knowledge.spaces.filter((s) => s.orgId === org.id).map((s) => s.id));
      const source = text(f.source) ? knowledge.sources.find((s) => spaceIds.has(s.spaceId) && s.label === f.source) : undefined;
      const severity = SEVERITIES.find((s) => s === f.severity) ?? "medium";
      const kind = KINDS.find((k) => k === f.kind) ?? "link_public";
      store.findings.push({
        id: id("exf_"),
        orgId: org.id,
        severity,
        kind,
        status: "open",
        provider: text(f.provider) ? f.provider : (source?.provider ?? "drive"),
        sourceId: source?.id ?? null,
        detail: { resource: text(f.resource) ? f.resource : "Untitled", ...(text(f.owner) ? { owner: f.owner } : {}) },
        foundAt: state.now(),
        closedAt: null,
        result: null,
        reason: null,
      });
    }
  }
  return { findings: store.findings, scans: store.scans, lastScanAt: Object.fromEntries(store.lastScanAt) };
}
