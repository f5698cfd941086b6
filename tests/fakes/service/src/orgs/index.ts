// Organisations: companies (and schools) with their members, groups, AI teammates, invites and
// approvals. Every organisation route checks the caller's permission from the role table the
// front end shares, and records what it changed in the organisation's audit log through one
// helper. Members hear "org_approval.*" events on their sockets. The demo account owns a seeded
// company; other accounts have none until invited. Memory only.

import { randomInt } from "node:crypto";
import { HttpError, notFound } from "../http";
import { deferToGeneric } from "../generic/store";
import { hubFor } from "../live/index";
import { DEMO_USER, id, type State, type User } from "../state";
import { nonEmpty, route, text, type Route, type Who } from "../routes/types";
import { ROLE_PERMISSIONS, isRole, type Role } from "../../../../../web/work/roles";

type Doc = Record<string, unknown>;

export interface Org {
  id: string;
  name: string;
  /** "company" or "school". */
  kind: string;
  settings: Doc;
  createdAt: number;
}

export interface Member {
  orgId: string;
  /** An account's id, or a seeded person's. */
  userId: string;
  name: string;
  email: string;
  role: Role;
  joinedAt: number;
  /** Offboarded members stay, suspended, for the audit trail. */
  status?: "active" | "suspended";
}

export interface Invite {
  id: string;
  orgId: string;
  email: string;
  role: Role;
  inviterName: string;
  expiresAt: number;
  status: "pending" | "accepted" | "revoked";
  /** The link's secret part (invites made by an admin). */
  token?: string;
  /** Groups the invitee joins with the organisation. */
  groupIds?: string[];
}

export interface AuditEvent {
  id: string;
  orgId: string;
  action: string;
  actorId: string;
  actorKind: "user" | "agent" | "system";
  target: string | null;
  meta: Doc;
  at: number;
  onBehalfOf?: string;
  /** A record of what was seen (a screenshot or a text), read back by the evidence route. */
  evidenceRef?: string;
}

const DAY_MS = 86_400_000;
const VERIFY_CODE_MS = 10 * 60_000;

/** Which organisations a store has filled in already: `first` answers true once per organisation. */
export class OncePerOrg {
  private readonly done = new Set<string>();
  first(orgId: string): boolean {
    if (this.done.has(orgId)) return false;
    this.done.add(orgId);
    return true;
  }
}

/**
 * What the other parts of an organisation's records do when one is created (its e-mail domain,
 * its company space). Called before the organisation is kept, so a refusal leaves nothing behind.
 */
export type OrgCreateHook = (state: State, org: Org, owner: Member, body: Doc) => void;
export const orgCreateHooks: OrgCreateHook[] = [];

export class OrgStore {
  orgs = new Map<string, Org>();
  members: Member[] = [];
  groups: Doc[] = [];
  agents: Doc[] = [];
  invites: Invite[] = [];
  approvals: Doc[] = [];
  auditLog: AuditEvent[] = [];
  /** E-mail verification codes by user id. */
  verifyCodes = new Map<string, { code: string; expiresAt: number }>();
  private seededFor = new Set<string>();

  constructor(private readonly state: State) {}

  /** The demo account's company, made the first time the account is seen. */
  private seed(user: User): void {
    if (this.seededFor.has(user.id) || user.email.toLowerCase() !== DEMO_USER.email) return;
    this.seededFor.add(user.id);
    const now = this.state.now();
    const org: Org = { id: id("org_"), name: "Northwind", kind: "company", settings: {}, createdAt: now };
    this.orgs.set(org.id, org);
    this.members.push(
      { orgId: org.id, userId: user.id, name: user.name || "Ada", email: user.email, role: "owner", joinedAt: now },
      { orgId: org.id, userId: id("usr_"), name: "Grace Hopper", email: "grace@northwind.example", role: "member", joinedAt: now },
    );
    this.groups.push({ id: id("grp_"), orgId: org.id, name: "Everyone", memberIds: this.members.filter((m) => m.orgId === org.id).map((m) => m.userId) });
    this.agents.push(
      {
        id: id("agt_"),
        orgId: org.id,
        name: "Finance helper",
        job: "Match supplier invoices to purchase orders and flag the ones that do not add up.",
        summary: "Keeps invoices and purchase orders in step.",
        ownerId: user.id,
        spaceIds: [],
        stage: "supervised",
        createdAt: new Date(now).toISOString(),
        lastTask: { title: "Matched 14 invoices to purchase orders", at: new Date(now - 3_600_000).toISOString() },
        seedDone: 31,
        seedProposals: { decided: 11, accepted: 9 },
        budgetCentsMonth: 20_000,
        spentCentsMonth: 7_450,
        digest: { cadence: "weekly", channel: "email" },
      },
      { id: id("agt_"), orgId: org.id, name: "Old intake bot", job: "Sort incoming requests.", summary: "", ownerId: user.id, spaceIds: [], stage: "retired", createdAt: new Date(now - 90 * DAY_MS).toISOString(), seedDone: 120, budgetCentsMonth: 0, spentCentsMonth: 0, digest: { cadence: "off", channel: "email" } },
    );
  }

  membership(user: User): Member | null {
    this.seed(user);
    // An offboarded member is kept for the record but is no longer in.
    return this.members.find((m) => m.userId === user.id && m.status !== "suspended") ?? null;
  }

  /** The organisation as its member sees it (`currentOrg`), or null. */
  current(user: User): Doc | null {
    const m = this.membership(user);
    const org = m && this.orgs.get(m.orgId);
    if (!m || !org) return null;
    return {
      org: { id: org.id, name: org.name, kind: org.kind },
      membership: { role: m.role, joinedAt: new Date(m.joinedAt).toISOString() },
      permissions: [...ROLE_PERMISSIONS[m.role]],
      settings: org.settings,
    };
  }

  /** The caller's membership when their role holds one of `perms`, else 403 "forbidden". */
  need(who: Who, ...perms: string[]): Member {
    const m = this.membership(who.user);
    if (!m || !perms.some((p) => ROLE_PERMISSIONS[m.role].includes(p))) throw new HttpError(403, "forbidden", "You don't have access to this");
    return m;
  }

  /** Records one organisation action (dotted, such as "org.member.update"). */
  audit(orgId: string, actorId: string, action: string, target: string | null = null, meta: Doc = {}, actorKind: AuditEvent["actorKind"] = "user"): AuditEvent {
    const event: AuditEvent = { id: id("oae_"), orgId, action, actorId, actorKind, target, meta, at: this.state.now() };
    this.auditLog.push(event);
    return event;
  }

  /** Tells every member with an account. */
  publish(orgId: string, kind: string, body: Doc): void {
    const hub = hubFor(this.state);
    for (const m of this.members) if (m.orgId === orgId && this.state.users.has(m.userId)) hub.sockets.publishTo(m.userId, kind, body);
  }

  memberJson = (m: Member): Doc => ({ userId: m.userId, name: m.name, email: m.email, role: m.role, kind: "person", status: m.status ?? "active", joinedAt: new Date(m.joinedAt).toISOString() });

  /** An AI teammate as the member list shows it (retired ones are not listed). */
  agentMemberJson = (a: Doc): Doc => ({ userId: a.id, name: a.name, email: "", role: "member", kind: "agent", status: "active", joinedAt: a.createdAt });

  inviteJson = (inv: Invite): Doc => {
    const org = this.orgs.get(inv.orgId);
    return { id: inv.id, org: org ? { id: org.id, name: org.name, kind: org.kind } : null, role: inv.role, inviter: { name: inv.inviterName }, expiresAt: new Date(inv.expiresAt).toISOString() };
  };

  pendingInvites(user: User): Invite[] {
    const now = this.state.now();
    return this.invites.filter((i) => i.status === "pending" && i.expiresAt > now && i.email.toLowerCase() === user.email.toLowerCase());
  }

  /** An organisation by name, made (owned by a seeded person) when none has it. */
  orgNamed(name: string, kind = "company"): Org {
    const found = [...this.orgs.values()].find((o) => o.name === name);
    if (found) return found;
    const org: Org = { id: id("org_"), name, kind, settings: {}, createdAt: this.state.now() };
    this.orgs.set(org.id, org);
    return org;
  }

  /** A pending approval past its `expiresAt` becomes "expired". */
  expire(approval: Doc): void {
    const ends = typeof approval.expiresAt === "string" ? Date.parse(approval.expiresAt) : NaN;
    if (approval.status === "pending" && ends <= this.state.now()) {
      approval.status = "expired";
      this.audit(String(approval.orgId), "system", "approval.expire", String(approval.id), {}, "system");
    }
  }

  addApproval(orgId: string, fields: Doc): Doc {
    const now = this.state.now();
    const approval = {
      id: id("apr_"),
      orgId,
      status: "pending",
      createdAt: new Date(now).toISOString(),
      expiresAt: new Date(now + DAY_MS).toISOString(),
      requesterKind: "agent",
      requesterName: "Finance helper",
      requesterId: null,
      onBehalfOf: null,
      approverId: null,
      tool: "send",
      argsPreview: {},
      risk: null,
      requiresPasskey: false,
      decidedBy: null,
      decidedAt: null,
      note: null,
      runRef: null,
      leavesOrg: false,
      title: "Approval",
      ...fields,
    };
    this.approvals.push(approval);
    this.audit(orgId, "system", "approval.request", approval.id as string, {}, "system");
    this.publish(orgId, "org_approval.created", { approval });
    return approval;
  }

  /** The confirmation codes waiting, by lower-cased address. */
  verifyCodesByEmail(): Record<string, string> {
    const out: Record<string, string> = {};
    for (const [userId, v] of this.verifyCodes) {
      const user = this.state.users.get(userId);
      if (user) out[user.email.toLowerCase()] = v.code;
    }
    return out;
  }

  startVerify(user: User): string {
    const code = String(randomInt(0, 1_000_000)).padStart(6, "0");
    this.verifyCodes.set(user.id, { code, expiresAt: this.state.now() + VERIFY_CODE_MS });
    return code;
  }
}

const stores = new WeakMap<State, OrgStore>();

export function orgsFor(state: State): OrgStore {
  let store = stores.get(state);
  if (!store) stores.set(state, (store = new OrgStore(state)));
  return store;
}

export const api = (method: string, pattern: string, handle: Route["handle"]) => route("api", method, pattern, true, handle);
export const by = (who: Who | null) => who!;
export const param = (ctx: { params: Record<string, unknown> }, name: string) => String(ctx.params[name] ?? "");

/**
 * With the generic store on, a request it holds an answer for, or one these routes refuse (the
 * client's method tables send made-up ids, codes and a second organisation), is left to it.
 */
export const deferRefused = (routes: Route[]): Route[] => deferToGeneric(routes, (status) => status < 500);

export const orgRoutes: Route[] = deferRefused([
  api("GET", "/v1/orgs/mine", (_ctx, { state }, who) => ({ json: orgsFor(state).current(by(who).user) ?? { org: null } })),
  api("GET", "/v1/orgs/current", (_ctx, { state }, who) => {
    const cur = orgsFor(state).current(by(who).user);
    if (!cur) throw notFound("You're not in an organisation");
    return { json: cur };
  }),
  api("POST", "/v1/orgs", async (ctx, { state }, who) => {
    const store = orgsFor(state);
    const user = by(who).user;
    if (store.membership(user)) throw new HttpError(409, "conflict", "You're already in an organisation");
    const body = await ctx.json();
    if (!nonEmpty(body.name)) throw new HttpError(400, "invalid", "name: enter a name", { fields: [{ path: "name" }] });
    const org: Org = { id: id("org_"), name: body.name.trim().slice(0, 80), kind: body.kind === "school" ? "school" : "company", settings: {}, createdAt: state.now() };
    const owner: Member = { orgId: org.id, userId: user.id, name: user.name, email: user.email, role: org.kind === "school" ? "school_admin" : "owner", joinedAt: state.now() };
    for (const hook of orgCreateHooks) hook(state, org, owner, body);
    store.orgs.set(org.id, org);
    store.members.push(owner);
    store.audit(org.id, user.id, "org.create", org.id);
    return { status: 201, json: store.current(user) };
  }),
  api("GET", "/v1/orgs/current/members", (_ctx, { state }, who) => {
    const store = orgsFor(state);
    const me = store.need(by(who), "members.read");
    const agents = store.agents.filter((a) => a.orgId === me.orgId && a.stage !== "retired").map(store.agentMemberJson);
    return { json: { members: [...store.members.filter((m) => m.orgId === me.orgId).map(store.memberJson), ...agents] } };
  }),
  api("GET", "/v1/approvals", (ctx, { state }, who) => {
    const store = orgsFor(state);
    const me = store.need(by(who), "chat.personal");
    const status = ctx.url.searchParams.get("status");
    for (const a of store.approvals) if (a.orgId === me.orgId) store.expire(a);
    return { json: { approvals: store.approvals.filter((a) => a.orgId === me.orgId && (!status || a.status === status)) } };
  }),
  api("GET", "/v1/invites/mine", (_ctx, { state }, who) => {
    const store = orgsFor(state);
    return { json: { invites: store.pendingInvites(by(who).user).map(store.inviteJson) } };
  }),
  api("POST", "/v1/invites/mine/:id/accept", (ctx, { state }, who) => {
    const store = orgsFor(state);
    const user = by(who).user;
    const invite = store.pendingInvites(user).find((i) => i.id === param(ctx, "id"));
    if (!invite) throw notFound("This invite is no longer open");
    if (user.emailVerified === false) throw new HttpError(403, "email_unverified", "Confirm your email first");
    if (store.membership(user)) throw new HttpError(409, "conflict", "You're already in an organisation");
    invite.status = "accepted";
    store.members.push({ orgId: invite.orgId, userId: user.id, name: user.name, email: user.email, role: invite.role, joinedAt: state.now() });
    for (const g of store.groups)
      if (g.orgId === invite.orgId && invite.groupIds?.includes(g.id as string) && Array.isArray(g.memberIds)) g.memberIds = [...g.memberIds, user.id];
    store.audit(invite.orgId, user.id, "org.invite.accept", invite.id, { role: invite.role });
    return { json: store.current(user) };
  }),

  // An invitation link's token: for the address it was sent to, once that address is confirmed.
  api("POST", "/v1/invites/:token/accept", (ctx, { state }, who) => {
    const store = orgsFor(state);
    const user = by(who).user;
    const tok = param(ctx, "token");
    const invite = store.invites.find((i) => i.token !== undefined && i.token === tok && i.status === "pending" && i.expiresAt > state.now());
    if (!invite) throw notFound("This invite is no longer open");
    if (invite.email.toLowerCase() !== user.email.toLowerCase()) throw new HttpError(403, "forbidden", "This invite is for another email address", { email: invite.email });
    const org = store.orgs.get(invite.orgId);
    const member = store.membership(user);
    if (member?.orgId === invite.orgId) throw new HttpError(409, "already_member", "You're already in this organisation", { org: org ? { id: org.id, name: org.name, kind: org.kind } : null });
    if (user.emailVerified === false) throw new HttpError(403, "not_verified", "Confirm your email first");
    if (member) throw new HttpError(409, "conflict", "You're already in an organisation");
    invite.status = "accepted";
    store.members.push({ orgId: invite.orgId, userId: user.id, name: user.name, email: user.email, role: invite.role, joinedAt: state.now() });
    for (const g of store.groups)
      if (g.orgId === invite.orgId && invite.groupIds?.includes(g.id as string) && Array.isArray(g.memberIds)) g.memberIds = [...g.memberIds, user.id];
    store.audit(invite.orgId, user.id, "org.invite.accept", invite.id, { role: invite.role });
    return { json: store.current(user) };
  }),

  // Confirming the account's e-mail address with a code.
  api("POST", "/v1/auth/email/verify/start", (ctx, { state }, who) => {
    const user = by(who).user;
    const code = orgsFor(state).startVerify(user);
    if (state.settings.logCodes) console.error(`[service] email code for ${user.email}: ${code}`);
    const echo = ctx.header("x-ambrel-dev-key") === state.settings.devKey;
    return { json: echo ? { ok: true, devCode: code } : { ok: true } };
  }),
  api("POST", "/v1/auth/email/verify", async (ctx, { state }, who) => {
    const user = by(who).user;
    const body = await ctx.json();
    const sent = orgsFor(state).verifyCodes.get(user.id);
    if (!sent || !text(body.code) || body.code.trim() !== sent.code) throw new HttpError(400, "invalid_code", "Wrong code");
    if (state.now() > sent.expiresAt) throw new HttpError(400, "invalid_code", "Code expired");
    orgsFor(state).verifyCodes.delete(user.id);
    user.emailVerified = true;
    state.changed();
    return { json: { user: state.publicUser(user) } };
  }),
]);

const list = (v: unknown): Doc[] => (Array.isArray(v) ? v.filter((x): x is Doc => typeof x === "object" && x !== null) : []);

/**
 * The control action "org": `organisation` {email, name?, kind?, role?} puts that account into
 * an organisation (null name: out of every one); `role` {email, role}; `people` [{name, email?,
 * role?, org?}]; `invites` [{email, org?, kind?, role?, inviter?, days?, token?}]; `approvals` [{…fields, approver?,
 * decidedAgoMs?}] (each tells the organisation's members "org_approval.created"); `events` [{kind, body}] sent
 * to the members of `org` (default: the demo company); `unverified` an e-mail whose address then
 * needs confirming. Answers the organisations, members, invites, approvals, audit log and the
 * codes sent for e-mail confirmation.
 */
export function orgControlAction(state: State, body: Doc | null): unknown {
  const store = orgsFor(state);
  const userBy = (email: unknown) => (text(email) ? state.userByEmail(email) : undefined);
  const demo = state.userByEmail(DEMO_USER.email);
  if (demo) store.membership(demo);
  const demoOrg = () => {
    const m = demo && store.membership(demo);
    if (!m) throw new HttpError(400, "invalid", "the demo account has no organisation");
    return m.orgId;
  };
  const orgOf = (name: unknown, kind?: unknown) => (text(name) ? store.orgNamed(name, kind === "school" ? "school" : "company").id : demoOrg());

  const o = body?.organisation;
  if (o && typeof o === "object") {
    const spec = o as Doc;
    const user = userBy(spec.email);
    if (!user) throw notFound("No such account");
    store.members = store.members.filter((m) => m.userId !== user.id);
    if (spec.name !== null) {
      const orgId = orgOf(spec.name, spec.kind);
      store.members.push({ orgId, userId: user.id, name: user.name, email: user.email, role: isRole(spec.role) ? spec.role : "owner", joinedAt: state.now() });
    }
  }
  if (body?.role && typeof body.role === "object") {
    const spec = body.role as Doc;
    const member = store.members.find((m) => m.email.toLowerCase() === String(spec.email ?? "").toLowerCase());
    if (!member || !isRole(spec.role)) throw new HttpError(400, "invalid", "role needs a member's email and a role");
    member.role = spec.role;
    store.audit(member.orgId, "system", "org.member.update", member.userId, { role: member.role }, "system");
  }
  for (const p of list(body?.people)) {
    store.members.push({ orgId: orgOf(p.org), userId: id("usr_"), name: String(p.name ?? "Someone"), email: String(p.email ?? ""), role: isRole(p.role) ? p.role : "member", joinedAt: state.now() });
  }
  for (const inv of list(body?.invites)) {
    if (!text(inv.email)) throw new HttpError(400, "invalid", "an invite needs an email");
    const orgId = orgOf(inv.org, inv.kind);
    store.invites.push({
      id: id("inv_"),
      orgId,
      email: inv.email,
      role: isRole(inv.role) ? inv.role : "member",
      inviterName: text(inv.inviter) ? inv.inviter : "Ada",
      expiresAt: state.now() + (typeof inv.days === "number" ? inv.days : 7) * DAY_MS,
      status: "pending",
      ...(text(inv.token) ? { token: inv.token } : {}),
    });
    store.audit(orgId, "system", "org.invite", inv.email, {}, "system");
  }
  for (const a of list(body?.approvals)) {
    // `approver` / `decidedBy` name accounts by e-mail; `decidedAgoMs` dates a decision in the past.
    const { approver, decidedAgoMs, ...fields } = a;
    if (text(approver)) fields.approverId = userBy(approver)?.id ?? approver;
    if (text(fields.decidedBy) && fields.decidedBy.includes("@")) fields.decidedBy = userBy(fields.decidedBy)?.id ?? fields.decidedBy;
    if (typeof decidedAgoMs === "number") fields.decidedAt = new Date(state.now() - decidedAgoMs).toISOString();
    store.addApproval(text(a.org) ? orgOf(a.org) : demoOrg(), fields);
  }
  for (const e of list(body?.events)) if (text(e.kind)) store.publish(orgOf(e.org), e.kind, (e.body as Doc) ?? {});
  if (text(body?.unverified)) {
    const user = userBy(body.unverified);
    if (!user) throw notFound("No such account");
    user.emailVerified = false;
    state.changed();
  }
  return {
    orgs: [...store.orgs.values()],
    members: store.members,
    invites: store.invites,
    approvals: store.approvals,
    audit: store.auditLog,
    verifyCodes: store.verifyCodesByEmail(),
  };
}
