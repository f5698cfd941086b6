// The administration of an organisation: members' roles and offboarding, invites, nested groups,
// e-mail domains proved by a TXT record, single sign-on with a SCIM token, and the chat-app
// integrations. A change may never grant more than the caller's own role holds. Secrets sent here
// (an identity provider's client secret, the SCIM token) are kept only as hashes and never
// answered back. Memory only.

import { createHash, randomBytes } from "node:crypto";
import { HttpError, notFound } from "../http";
import { id, type State } from "../state";
import { nonEmpty, route, text, type Route, type Who } from "../routes/types";
import { isRole, type Role } from "../../../../../web/work/roles";
import { assignableRoles, isEmail, normaliseDomain, roleCovers } from "../../../../../web/work/admin/rules";
import { OncePerOrg, api, by, deferRefused, orgCreateHooks, orgsFor, param, type Member, type OrgStore } from "./index";

type Doc = Record<string, unknown>;
const DAY_MS = 86_400_000;
const INVITE_DAYS = 7;
const ADMIN_AREA = ["members.manage", "org.manage", "policy.manage", "audit.read"];
const APPS = ["slack", "teams", "gchat"] as const;
type App = (typeof APPS)[number];
const isApp = (v: string): v is App => (APPS as readonly string[]).includes(v);

const sha256 = (v: string) => createHash("sha256").update(v).digest("hex");
const token = () => randomBytes(24).toString("base64url");
const iso = (ms: number | null | undefined) => (typeof ms === "number" ? new Date(ms).toISOString() : null);
const invalid = (field: string, message: string) => new HttpError(400, "invalid", `${field}: ${message}`, { fields: [{ path: field }] });

interface Domain {
  id: string;
  orgId: string;
  domain: string;
  autoJoin: boolean;
  txtRecord: string;
  verifiedAt: number | null;
}

interface Sso {
  kind: "oidc" | "saml" | null;
  enforce: boolean;
  updatedAt: number | null;
  issuer: string;
  clientId: string;
  /** Kept hashed: the stand-in only needs to tell whether the same one is still held. */
  clientSecretHash: string | null;
  metadataUrl: string;
  idpIssuer: string;
  entryPoint: string;
  certs: string[];
  scimTokenHash: string | null;
  scimTokenCreatedAt: number | null;
}

interface Install {
  status: string;
  installedAt: number;
  /** A pending install turns active then. */
  activeAt?: number;
  disabledReason?: string;
  teamName?: string;
  teamId?: string;
  externalId?: string;
  domains?: string[];
}

class AdminStore {
  domains: Domain[] = [];
  /** TXT records the control action published, by domain. */
  dns = new Map<string, string>();
  sso = new Map<string, Sso>();
  /** Delegations people gave AI teammates: revoked when the person is offboarded. */
  delegations: { id: string; orgId: string; userId: string; status: "active" | "revoked" }[] = [];
  installs = new Map<string, Install>();
  /** Which apps this deployment has. */
  configured: Record<App, boolean> = { slack: true, teams: true, gchat: true };
  /** Install flows waiting for the browser: state → where to return. */
  flows = new Map<string, { orgId: string; app: App; returnTo: string; by: string }>();
  /** Whether invites are e-mailed (else only their link is answered). */
  mail = true;
  /** How long a chat app's install stays "pending" before it turns active (the app's own set-up). */
  installMs = 0;
  private seeded = new OncePerOrg();

  constructor(private readonly orgs: OrgStore) {}

  /** The demo company's extra people, once: a SCIM group, a delegation. */
  seed(orgId: string): void {
    if (!this.seeded.first(orgId)) return;
    const grace = this.orgs.members.find((m) => m.orgId === orgId && m.name === "Grace Hopper");
    if (!grace) return;
    this.orgs.groups.push({ id: id("grp_"), orgId, name: "Engineering", parentId: null, memberIds: [grace.userId], externalId: "okta-00g1" });
    this.delegations.push({ id: id("dlg_"), orgId, userId: grace.userId, status: "active" });
  }

  ssoOf(orgId: string): Sso {
    let s = this.sso.get(orgId);
    if (!s) {
      s = { kind: null, enforce: false, updatedAt: null, issuer: "", clientId: "", clientSecretHash: null, metadataUrl: "", idpIssuer: "", entryPoint: "", certs: [], scimTokenHash: null, scimTokenCreatedAt: null };
      this.sso.set(orgId, s);
    }
    return s;
  }
}

const stores = new WeakMap<State, AdminStore>();
export function adminFor(state: State): AdminStore {
  let s = stores.get(state);
  if (!s) stores.set(state, (s = new AdminStore(orgsFor(state))));
  return s;
}

/** The caller's membership for an administration route, with the demo company seeded. */
function caller(state: State, who: Who | null, ...perms: string[]): Member {
  const me = orgsFor(state).need(by(who), ...perms);
  adminFor(state).seed(me.orgId);
  return me;
}

function orgKind(state: State, orgId: string): string {
  return orgsFor(state).orgs.get(orgId)?.kind ?? "company";
}

/** 403 unless `me` may hand out `role` here. */
function mayGrant(state: State, me: Member, role: string): asserts role is Role {
  if (!isRole(role)) throw invalid("role", "unknown role");
  if (!assignableRoles(me.role, orgKind(state, me.orgId)).includes(role)) throw new HttpError(403, "forbidden", "Your role can't give that role");
}

const inviteUrl = (apiUrl: string, tok: string) => `${apiUrl}/join?token=${tok}`;

function domainJson(d: Domain): Doc {
  return { id: d.id, domain: d.domain, autoJoin: d.autoJoin, txtRecord: d.txtRecord, verifiedAt: iso(d.verifiedAt) };
}

/** Certificates are answered by their fingerprints only. */
const fingerprint = (pem: string) =>
  sha256(pem)
    .slice(0, 40)
    .toUpperCase()
    .replace(/(..)(?!$)/g, "$1:");

function ssoJson(s: Sso, orgId: string, apiUrl: string): Doc {
  const base = `${apiUrl}/v1/sso/${orgId}`;
  return {
    kind: s.kind,
    enforce: s.enforce,
    updatedAt: iso(s.updatedAt),
    config: { issuer: s.issuer, clientId: s.clientId, hasClientSecret: s.clientSecretHash !== null, metadataUrl: s.metadataUrl, idpIssuer: s.idpIssuer, entryPoint: s.entryPoint, certFingerprints: s.certs.map(fingerprint) },
    sp: { redirectUri: `${base}/callback`, startUrl: `${base}/start`, acsUrl: `${base}/saml/acs`, entityId: `${base}/saml/metadata`, metadataUrl: `${base}/saml/metadata`, scimBaseUrl: `${apiUrl}/scim/v2` },
    scim: { enabled: s.scimTokenHash !== null, tokenCreatedAt: iso(s.scimTokenCreatedAt) },
  };
}

const https = (v: unknown): v is string => typeof v === "string" && /^https:\/\/[^\s/?#]+/i.test(v.trim());

/** Single sign-on: the permission and one of its two roles. */
function ssoCaller(state: State, who: Who | null): Member {
  const me = caller(state, who, "policy.manage");
  if (me.role !== "owner" && me.role !== "security_admin") throw new HttpError(403, "forbidden", "Only an owner or a security admin can manage single sign-on");
  return me;
}

function installJson(i: Install | undefined, now: number): Doc | null {
  if (!i) return null;
  if (i.status === "pending" && i.activeAt !== undefined && now >= i.activeAt) i.status = "active";
  const { activeAt: _, ...shown } = i;
  return { ...shown, installedAt: iso(i.installedAt) };
}

export const adminRoutes: Route[] = deferRefused([
  // ---- members -------------------------------------------------------------------------------
  api("PATCH", "/v1/orgs/current/members/:id", async (ctx, { state }, who) => {
    const store = orgsFor(state);
    const me = caller(state, who, "members.manage");
    const member = store.members.find((m) => m.orgId === me.orgId && m.userId === param(ctx, "id"));
    if (!member) throw notFound("No such member");
    const body = await ctx.json();
    if (body.role !== undefined) {
      if (!isRole(body.role)) throw invalid("role", "unknown role");
      if (member.userId === me.userId) throw new HttpError(403, "forbidden", "You can't change your own role");
      // Neither more than the caller holds, nor over someone who holds more.
      if (!roleCovers(me.role, member.role)) throw new HttpError(403, "forbidden", "Your role can't change this member's role");
      mayGrant(state, me, body.role);
      member.role = body.role;
    }
    store.audit(me.orgId, me.userId, "org.member.update", member.userId, { role: member.role });
    return { json: store.memberJson(member) };
  }),
  api("DELETE", "/v1/orgs/current/members/:id", (ctx, { state }, who) => {
    const store = orgsFor(state);
    const admin = adminFor(state);
    const me = caller(state, who, "members.manage");
    const member = store.members.find((m) => m.orgId === me.orgId && m.userId === param(ctx, "id"));
    if (!member) throw notFound("No such member");
    if (member.userId === me.userId) throw new HttpError(403, "forbidden", "You can't remove yourself");
    if (!roleCovers(me.role, member.role)) throw new HttpError(403, "forbidden", "Your role can't remove this member");
    member.status = "suspended";
    for (const g of store.groups) if (g.orgId === me.orgId && Array.isArray(g.memberIds)) g.memberIds = g.memberIds.filter((u) => u !== member.userId);
    let revoked = 0;
    for (const d of admin.delegations)
      if (d.orgId === me.orgId && d.userId === member.userId && d.status === "active") {
        d.status = "revoked";
        revoked++;
      }
    store.audit(me.orgId, me.userId, "org.member.offboard", member.userId, { delegationsRevoked: revoked });
    return { json: { ok: true, delegationsRevoked: revoked } };
  }),

  // ---- invites -------------------------------------------------------------------------------
  api("GET", "/v1/orgs/current/invites", (_ctx, { state, apiUrl }, who) => {
    const store = orgsFor(state);
    const me = caller(state, who, "members.manage");
    const now = state.now();
    const invites = store.invites
      .filter((i) => i.orgId === me.orgId && i.status === "pending")
      .map((i) => ({ id: i.id, email: i.email, role: i.role, url: i.token ? inviteUrl(apiUrl, i.token) : null, expired: i.expiresAt <= now, expiresAt: iso(i.expiresAt), invitedByName: i.inviterName }));
    return { json: { invites } };
  }),
  api("POST", "/v1/orgs/current/invites", async (ctx, { state, apiUrl }, who) => {
    const store = orgsFor(state);
    const admin = adminFor(state);
    const me = caller(state, who, "members.manage");
    const body = await ctx.json();
    const typed: unknown[] = Array.isArray(body.emails) ? body.emails : text(body.email) ? [body.email] : [];
    const emails = [...new Set(typed.filter(text).map((e) => e.trim().toLowerCase()))];
    if (emails.length === 0) throw invalid("emails", "add at least one address");
    const bad = emails.find((e) => !isEmail(e));
    if (bad !== undefined) throw invalid("emails", `${bad} isn't an email address`);
    const role: string = body.role === undefined ? "member" : String(body.role);
    mayGrant(state, me, role);
    if (role === "owner") throw new HttpError(403, "forbidden", "An owner can't be invited");
    const groupIds = (Array.isArray(body.groupIds) ? body.groupIds : []).filter((g: unknown) => store.groups.some((x) => x.orgId === me.orgId && x.id === g));
    const now = state.now();
    const invited: Doc[] = [];
    const skipped: Doc[] = [];
    for (const email of emails) {
      const member = store.members.find((m) => m.orgId === me.orgId && m.email.toLowerCase() === email && m.status !== "suspended");
      const agent = store.agents.some((a) => a.orgId === me.orgId && typeof a.email === "string" && a.email.toLowerCase() === email);
      const pending = store.invites.some((i) => i.orgId === me.orgId && i.status === "pending" && i.expiresAt > now && i.email.toLowerCase() === email);
      const reason = agent ? "agent" : member ? "already_member" : pending ? "pending" : null;
      if (reason) {
        skipped.push({ email, reason });
        continue;
      }
      const tok = token();
      store.invites.push({ id: id("inv_"), orgId: me.orgId, email, role, inviterName: me.name, expiresAt: now + INVITE_DAYS * DAY_MS, status: "pending", token: tok, groupIds });
      store.audit(me.orgId, me.userId, "org.invite", email, { role });
      invited.push({ email, url: inviteUrl(apiUrl, tok), emailed: admin.mail });
    }
    return { status: 201, json: { invited, skipped } };
  }),
  api("POST", "/v1/orgs/current/invites/:id/resend", (ctx, { state, apiUrl }, who) => {
    const store = orgsFor(state);
    const me = caller(state, who, "members.manage");
    const invite = store.invites.find((i) => i.orgId === me.orgId && i.id === param(ctx, "id") && i.status === "pending");
    if (!invite) throw notFound("This invite is no longer open");
    // An expired invite is renewed with a new link; an open one keeps its link.
    const renewed = invite.expiresAt <= state.now() || !invite.token;
    if (renewed) invite.token = token();
    invite.expiresAt = state.now() + INVITE_DAYS * DAY_MS;
    store.audit(me.orgId, me.userId, "org.invite.resend", invite.email, { renewed });
    return { json: { emailed: adminFor(state).mail, url: inviteUrl(apiUrl, invite.token!), renewed, expiresAt: iso(invite.expiresAt) } };
  }),
  api("DELETE", "/v1/orgs/current/invites/:id", (ctx, { state }, who) => {
    const store = orgsFor(state);
    const me = caller(state, who, "members.manage");
    const invite = store.invites.find((i) => i.orgId === me.orgId && i.id === param(ctx, "id") && i.status === "pending");
    if (!invite) throw notFound("This invite is no longer open");
    invite.status = "revoked";
    store.audit(me.orgId, me.userId, "org.invite.revoke", invite.email);
    return { json: { ok: true } };
  }),

  // ---- groups --------------------------------------------------------------------------------
  api("GET", "/v1/orgs/current/groups", (_ctx, { state }, who) => {
    const store = orgsFor(state);
    const me = caller(state, who, "members.read");
    return { json: { groups: store.groups.filter((g) => g.orgId === me.orgId).map(groupJson) } };
  }),
  api("POST", "/v1/orgs/current/groups", async (ctx, { state }, who) => {
    const store = orgsFor(state);
    const me = caller(state, who, "members.manage");
    const body = await ctx.json();
    if (!nonEmpty(body.name)) throw invalid("name", "enter a name");
    const group: Doc = { id: id("grp_"), orgId: me.orgId, name: body.name.trim().slice(0, 80), parentId: parentOf(state, me, body.parentId, null), memberIds: [], externalId: null };
    store.groups.push(group);
    store.audit(me.orgId, me.userId, "org.group.create", group.id as string);
    return { status: 201, json: groupJson(group) };
  }),
  api("PATCH", "/v1/orgs/current/groups/:id", async (ctx, { state }, who) => {
    const store = orgsFor(state);
    const me = caller(state, who, "members.manage");
    const group = store.groups.find((g) => g.orgId === me.orgId && g.id === param(ctx, "id"));
    if (!group) throw notFound("No such group");
    const body = await ctx.json();
    if (body.name !== undefined) {
      if (!nonEmpty(body.name)) throw invalid("name", "enter a name");
      group.name = body.name.trim().slice(0, 80);
    }
    if (body.parentId !== undefined) group.parentId = parentOf(state, me, body.parentId, group.id as string);
    store.audit(me.orgId, me.userId, "org.group.update", group.id as string);
    return { json: groupJson(group) };
  }),
  api("DELETE", "/v1/orgs/current/groups/:id", (ctx, { state }, who) => {
    const store = orgsFor(state);
    const me = caller(state, who, "members.manage");
    const group = store.groups.find((g) => g.orgId === me.orgId && g.id === param(ctx, "id"));
    if (!group) throw notFound("No such group");
    // Its subgroups move up to its parent rather than going with it.
    for (const g of store.groups) if (g.orgId === me.orgId && g.parentId === group.id) g.parentId = group.parentId ?? null;
    store.groups = store.groups.filter((g) => g !== group);
    store.audit(me.orgId, me.userId, "org.group.delete", group.id as string);
    return { json: { ok: true } };
  }),
  api("PUT", "/v1/orgs/current/groups/:id/members", async (ctx, { state }, who) => {
    const store = orgsFor(state);
    const me = caller(state, who, "members.manage");
    const group = store.groups.find((g) => g.orgId === me.orgId && g.id === param(ctx, "id"));
    if (!group) throw notFound("No such group");
    const body = await ctx.json();
    if (!Array.isArray(body.userIds)) throw invalid("userIds", "a list of members");
    const known = new Set([...store.members.filter((m) => m.orgId === me.orgId && m.status !== "suspended").map((m) => m.userId), ...store.agents.filter((a) => a.orgId === me.orgId).map((a) => a.id as string)]);
    const unknown = body.userIds.find((u: unknown) => !text(u) || !known.has(u));
    if (unknown !== undefined) throw invalid("userIds", "not a member of this organisation");
    group.memberIds = [...new Set(body.userIds as string[])];
    store.audit(me.orgId, me.userId, "org.group.members", group.id as string, { count: (group.memberIds as string[]).length });
    return { json: groupJson(group) };
  }),

  // ---- domains -------------------------------------------------------------------------------
  api("GET", "/v1/orgs/current/domains", (_ctx, { state }, who) => {
    const me = caller(state, who, "org.manage");
    return { json: { domains: adminFor(state).domains.filter((d) => d.orgId === me.orgId).map(domainJson) } };
  }),
  api("POST", "/v1/orgs/current/domains", async (ctx, { state }, who) => {
    const store = orgsFor(state);
    const admin = adminFor(state);
    const me = caller(state, who, "org.manage");
    const body = await ctx.json();
    const domain = text(body.domain) ? normaliseDomain(body.domain) : null;
    if (!domain) throw invalid("domain", "enter a domain such as example.com");
    if (admin.domains.some((d) => d.domain === domain)) throw new HttpError(409, "conflict", `${domain} is already added`);
    const d: Domain = { id: id("dom_"), orgId: me.orgId, domain, autoJoin: body.autoJoin !== false, txtRecord: `quarn-verify=${token()}`, verifiedAt: null };
    admin.domains.push(d);
    store.audit(me.orgId, me.userId, "org.domain.add", domain);
    return { status: 201, json: domainJson(d) };
  }),
  api("POST", "/v1/orgs/current/domains/:id/verify", (ctx, { state }, who) => {
    const admin = adminFor(state);
    const me = caller(state, who, "org.manage");
    const d = admin.domains.find((x) => x.orgId === me.orgId && x.id === param(ctx, "id"));
    if (!d) throw notFound("No such domain");
    if (d.verifiedAt === null) {
      const published = admin.dns.get(d.domain);
      if (published === undefined) throw new HttpError(400, "dns_txt_missing", `No TXT record found for ${d.domain} yet.`);
      if (published !== d.txtRecord) throw new HttpError(400, "not_verified", `The TXT record of ${d.domain} doesn't match.`);
      d.verifiedAt = state.now();
      orgsFor(state).audit(me.orgId, me.userId, "org.domain.verify", d.domain);
    }
    return { json: domainJson(d) };
  }),

  // ---- single sign-on and SCIM -----------------------------------------------------------------
  api("GET", "/v1/orgs/current/sso", (_ctx, { state, apiUrl }, who) => {
    const me = ssoCaller(state, who);
    return { json: ssoJson(adminFor(state).ssoOf(me.orgId), me.orgId, apiUrl) };
  }),
  api("PUT", "/v1/orgs/current/sso", async (ctx, { state, apiUrl }, who) => {
    const me = ssoCaller(state, who);
    const s = adminFor(state).ssoOf(me.orgId);
    const body = await ctx.json();
    const config = (body.config && typeof body.config === "object" ? body.config : {}) as Doc;
    if (body.kind === "oidc") {
      if (!https(config.issuer)) throw invalid("config.issuer", "must start with https://");
      if (!nonEmpty(config.clientId)) throw invalid("config.clientId", "Client ID is required.");
      const secret = nonEmpty(config.clientSecret) ? config.clientSecret.trim() : null;
      // A secret saved for OIDC stays when none is sent.
      if (!secret && !(s.kind === "oidc" && s.clientSecretHash)) throw invalid("config.clientSecret", "Client secret is required.");
      Object.assign(s, { issuer: config.issuer.trim(), clientId: config.clientId.trim(), clientSecretHash: secret ? sha256(secret) : s.clientSecretHash, metadataUrl: "", idpIssuer: "", entryPoint: "", certs: [] });
    } else if (body.kind === "saml") {
      if (config.metadataUrl !== undefined && config.metadataUrl !== "") {
        if (!https(config.metadataUrl)) throw invalid("config.metadataUrl", "The metadata URL must start with https://");
        Object.assign(s, { metadataUrl: config.metadataUrl.trim(), idpIssuer: "", entryPoint: "", certs: [] });
      } else {
        if (!nonEmpty(config.idpIssuer)) throw invalid("config.idpIssuer", "Entity ID is required.");
        if (!https(config.entryPoint)) throw invalid("config.entryPoint", "must start with https://");
        const certs = Array.isArray(config.certs) ? config.certs.filter(nonEmpty).map((c) => c.trim()) : [];
        if (certs.some((c) => !c.includes("BEGIN CERTIFICATE"))) throw invalid("config.certs", "not a certificate");
        const kept = certs.length > 0 ? certs : s.kind === "saml" ? s.certs : [];
        if (kept.length === 0) throw invalid("config.certs", "a certificate is required");
        Object.assign(s, { metadataUrl: "", idpIssuer: config.idpIssuer.trim(), entryPoint: config.entryPoint.trim(), certs: kept });
      }
      Object.assign(s, { issuer: "", clientId: "", clientSecretHash: null });
    } else throw invalid("kind", "oidc or saml");
    s.kind = body.kind;
    s.enforce = body.enforce === true;
    s.updatedAt = state.now();
    orgsFor(state).audit(me.orgId, me.userId, "org.sso.update", me.orgId, { kind: s.kind, enforce: s.enforce });
    return { json: ssoJson(s, me.orgId, apiUrl) };
  }),
  api("POST", "/v1/orgs/current/sso/scim-token", (_ctx, { state }, who) => {
    const me = ssoCaller(state, who);
    const s = adminFor(state).ssoOf(me.orgId);
    const tok = `scim_${token()}`;
    s.scimTokenHash = sha256(tok);
    s.scimTokenCreatedAt = state.now();
    orgsFor(state).audit(me.orgId, me.userId, "org.scim.token", me.orgId);
    return { json: { token: tok, createdAt: iso(s.scimTokenCreatedAt) } };
  }),
  api("DELETE", "/v1/orgs/current/sso/scim-token", (_ctx, { state }, who) => {
    const me = ssoCaller(state, who);
    const s = adminFor(state).ssoOf(me.orgId);
    s.scimTokenHash = null;
    s.scimTokenCreatedAt = null;
    return { json: { ok: true } };
  }),

  // ---- chat apps -----------------------------------------------------------------------------
  api("GET", "/v1/integrations/:app", (ctx, { state }, who) => {
    const app = param(ctx, "app");
    if (!isApp(app)) throw notFound("No such integration");
    const me = caller(state, who, ...ADMIN_AREA);
    const admin = adminFor(state);
    return { json: { configured: admin.configured[app], install: admin.configured[app] ? installJson(admin.installs.get(`${me.orgId}:${app}`), state.now()) : null } };
  }),
  api("GET", "/v1/integrations/:app/install", (ctx, { state, apiUrl }, who) => {
    const app = param(ctx, "app");
    if (!isApp(app)) throw notFound("No such integration");
    const me = caller(state, who, "org.manage");
    const admin = adminFor(state);
    if (!admin.configured[app]) throw new HttpError(409, "not_configured", "This app isn't set up on this deployment");
    if (app === "gchat" && !admin.domains.some((d) => d.orgId === me.orgId && d.verifiedAt !== null)) throw new HttpError(409, "needs_domain", "Verify a domain first");
    const flow = token();
    // The browser comes back to the page that asked.
    const returnTo = ctx.header("origin") ?? ctx.header("referer")?.replace(/^(https?:\/\/[^/]+).*$/, "$1") ?? apiUrl;
    admin.flows.set(flow, { orgId: me.orgId, app, returnTo, by: me.name });
    return { json: { url: `${apiUrl}/v1/integrations/${app}/oauth?state=${flow}` } };
  }),
  api("DELETE", "/v1/integrations/:app", (ctx, { state }, who) => {
    const app = param(ctx, "app");
    if (!isApp(app)) throw notFound("No such integration");
    const me = caller(state, who, "org.manage");
    const admin = adminFor(state);
    const install = admin.installs.get(`${me.orgId}:${app}`);
    if (!install || install.status !== "active") throw notFound("Not connected");
    install.status = "removed";
    install.disabledReason = `Removed by ${me.name}`;
    orgsFor(state).audit(me.orgId, me.userId, `integration.${app}.remove`, app);
    return { json: { ok: true } };
  }),
]);

// The chat platform's side of an install, reduced to one step: the browser opens it, the app is
// installed for the organisation that asked, and the browser returns to the page with the result.
export const installRoutes: Route[] = [
  route("api", "GET", "/v1/integrations/:app/oauth", false, (ctx, { state }) => {
    const admin = adminFor(state);
    const flow = admin.flows.get(ctx.url.searchParams.get("state") ?? "");
    const app = String(ctx.params.app ?? "");
    if (!flow || flow.app !== app) throw new HttpError(400, "invalid", "This install link is no longer valid");
    admin.flows.delete(ctx.url.searchParams.get("state")!);
    const now = state.now();
    const status = admin.installMs > 0 ? { status: "pending", installedAt: now, activeAt: now + admin.installMs } : { status: "active", installedAt: now };
    const install: Install =
      flow.app === "slack"
        ? { ...status, teamName: "Northwind HQ", teamId: "T0NW1" }
        : flow.app === "teams"
          ? { ...status, externalId: "5f1c0d6e-tenant" }
          : { ...status, domains: admin.domains.filter((d) => d.orgId === flow.orgId && d.verifiedAt !== null).map((d) => d.domain) };
    admin.installs.set(`${flow.orgId}:${flow.app}`, install);
    orgsFor(state).audit(flow.orgId, "system", `integration.${flow.app}.install`, flow.app, {}, "system");
    return { status: 302, headers: { location: `${flow.returnTo}/app/work/admin/${flow.app}?${flow.app}=installed` }, body: "" };
  }),
];

// A new organisation's e-mail domain is added with it, waiting for its TXT record.
orgCreateHooks.push((state, org, _owner, body) => {
  if (body.domain === undefined || body.domain === null || body.domain === "") return;
  const domain = text(body.domain) ? normaliseDomain(body.domain) : null;
  if (!domain) throw invalid("domain", "enter a domain such as example.com");
  const admin = adminFor(state);
  if (admin.domains.some((d) => d.domain === domain)) throw new HttpError(409, "conflict", `${domain} is already added`);
  admin.domains.push({ id: id("dom_"), orgId: org.id, domain, autoJoin: true, txtRecord: `quarn-verify=${token()}`, verifiedAt: null });
});

function groupJson(g: Doc): Doc {
  return { id: g.id, name: g.name, parentId: g.parentId ?? null, memberIds: Array.isArray(g.memberIds) ? g.memberIds : [], externalId: g.externalId ?? null };
}

/** A group's new parent: none, or a group of the organisation that is not the group itself nor inside it. */
function parentOf(state: State, me: Member, parentId: unknown, self: string | null): string | null {
  if (parentId === null || parentId === undefined || parentId === "") return null;
  const groups = orgsFor(state).groups.filter((g) => g.orgId === me.orgId);
  if (!groups.some((g) => g.id === parentId)) throw invalid("parentId", "no such group");
  for (let at: unknown = parentId, hops = 0; at && hops <= groups.length; hops++) {
    if (at === self) throw invalid("parentId", "a group can't be inside itself");
    at = groups.find((g) => g.id === at)?.parentId;
  }
  return parentId as string;
}

/**
 * The control action "org" for administration: `mail` whether invites are e-mailed; `installMs`
 * how long a chat app's install stays pending; `publish`
 * {domain, value?} puts a TXT record in the stand-in DNS (the domain's own value unless given);
 * `integrations` {slack|teams|gchat: {configured}}; `delegations` [email] gives each person one
 * more active delegation. Answers the domains, the single sign-on records as held (hashes only)
 * and the delegations.
 */
export function adminControl(state: State, body: Doc | null): Doc {
  const admin = adminFor(state);
  const orgs = orgsFor(state);
  if (typeof body?.mail === "boolean") admin.mail = body.mail;
  if (typeof body?.installMs === "number") admin.installMs = Math.max(0, body.installMs);
  const pub = body?.publish as Doc | undefined;
  if (pub && text(pub.domain)) {
    const d = admin.domains.find((x) => x.domain === pub.domain);
    if (!d && !text(pub.value)) throw notFound("No such domain");
    admin.dns.set(pub.domain, text(pub.value) ? pub.value : d!.txtRecord);
  }
  const apps = body?.integrations as Doc | undefined;
  if (apps && typeof apps === "object") for (const app of APPS) if (apps[app] && typeof apps[app] === "object") admin.configured[app] = (apps[app] as Doc).configured !== false;
  if (Array.isArray(body?.delegations))
    for (const email of body.delegations) {
      const m = orgs.members.find((x) => x.email.toLowerCase() === String(email).toLowerCase());
      if (!m) throw notFound("No such member");
      admin.delegations.push({ id: id("dlg_"), orgId: m.orgId, userId: m.userId, status: "active" });
    }
  return {
    domains: admin.domains,
    sso: Object.fromEntries([...admin.sso].map(([orgId, s]) => [orgId, { ...s }])),
    delegations: admin.delegations,
  };
}
