// An organisation's knowledge: spaces (kind, classification, hints, members with roles), their
// sources (which sync for a moment and then report documents, or fail when told to), uploaded
// files kept byte for byte, Notion change hooks with the requests the control action adds, and
// answers built from the stored documents' words with numbered citations. A document in a
// discoverable space the asker cannot read becomes a restricted hint; a question nothing
// matches is recorded as a knowledge gap. Memory only.

import { createHash, randomBytes } from "node:crypto";
import { HttpError, notFound } from "../http";
import { id, type State } from "../state";
import { nonEmpty, text, type Route, type Who } from "../routes/types";
import { firstRunFor } from "../routes/firstrun";
import { KNOWLEDGE_UPLOAD_MAX_BYTES, KNOWLEDGE_UPLOAD_TYPES } from "../../../../../web/core/schemas/constants";
import { ROLE_PERMISSIONS } from "../../../../../web/work/roles";
import { OncePerOrg, api, by, deferRefused, orgCreateHooks, orgsFor, param, type Member } from "./index";
import { homeOf } from "./home";

type Doc = Record<string, unknown>;

export const SPACE_KINDS = ["company", "team", "restricted", "shared", "personal"] as const;
export const CLASSIFICATIONS = ["public", "internal", "confidential", "restricted"] as const;
export type SpaceRole = "owner" | "editor" | "reader";
const ROLES: readonly SpaceRole[] = ["owner", "editor", "reader"];

/** The outside connection each provider reads through; none for uploads and web pages. */
export const PROVIDER_CONNECTION: Readonly<Record<string, string | null>> = {
  upload: null,
  drive: "google",
  slack: "slack",
  notion: "notion",
  github: "github",
  confluence: "atlassian",
  jira: "atlassian",
  linear: "linear",
  web: null,
};

interface SpaceMember {
  principalType: "person" | "group";
  principalId: string;
  role: SpaceRole;
}

interface Space {
  id: string;
  orgId: string;
  name: string;
  description: string;
  kind: (typeof SPACE_KINDS)[number];
  classification: (typeof CLASSIFICATIONS)[number];
  discoverable: boolean;
  ownerId: string;
  members: SpaceMember[];
  createdAt: number;
}

interface KDocument {
  id: string;
  spaceId: string;
  sourceId: string | null;
  title: string;
  text: string;
  url: string | null;
}

interface Source {
  id: string;
  spaceId: string;
  provider: string;
  label: string;
  status: "syncing" | "error" | "paused" | "synced";
  error: string | null;
  lastSyncAt: number | null;
  connectionRef: string | null;
  config: Doc;
  fail: boolean;
}

interface Upload {
  spaceId: string;
  documentId: string;
  name: string;
  mime: string;
  bytes: Buffer;
}

interface Hook {
  verified: boolean;
  requests: { token: string; receivedAt: number }[];
}

class KnowledgeStore {
  spaces: Space[] = [];
  documents: KDocument[] = [];
  sources: Source[] = [];
  uploads: Upload[] = [];
  hooks = new Map<string, Hook>();
  /** How long a source syncs before it reports its documents. */
  syncMs = 600;
  /** Whether the next syncs fail. */
  failNext = false;
  readonly seeded = new OncePerOrg();

  constructor(private readonly state: State) {}

  /** The demo company's spaces and a few documents, once per organisation. */
  seed(orgId: string): void {
    if (!this.seeded.first(orgId)) return;
    const orgs = orgsFor(this.state);
    const people = orgs.members.filter((m) => m.orgId === orgId);
    const owner = people.find((m) => m.role === "owner") ?? people[0];
    const other = people.find((m) => m !== owner && !this.state.users.has(m.userId)) ?? owner;
    if (!owner || !other) return;
    const everyone = orgs.groups.find((g) => g.orgId === orgId);
    const space = (fields: Partial<Space> & Pick<Space, "name" | "kind" | "classification" | "ownerId">): Space => {
      const s: Space = { id: id("spc_"), orgId, description: "", discoverable: true, members: [{ principalType: "person", principalId: fields.ownerId, role: "owner" }], createdAt: this.state.now(), ...fields };
      this.spaces.push(s);
      return s;
    };
    const finance = space({ name: "Finance", kind: "team", classification: "confidential", ownerId: owner.userId, description: "Budgets, refunds and payments." });
    const handbook = space({
      name: "Handbook",
      kind: "company",
      classification: "internal",
      ownerId: other.userId,
      description: "How we work.",
      members: [{ principalType: "person", principalId: other.userId, role: "owner" }, ...(everyone ? [{ principalType: "group" as const, principalId: String(everyone.id), role: "reader" as const }] : [{ principalType: "person" as const, principalId: owner.userId, role: "reader" as const }])],
    });
    const sales = space({
      name: "Sales",
      kind: "team",
      classification: "internal",
      ownerId: other.userId,
      members: [
        { principalType: "person", principalId: other.userId, role: "owner" },
        { principalType: "person", principalId: owner.userId, role: "editor" },
      ],
    });
    const people_ = space({ name: "People team", kind: "team", classification: "confidential", ownerId: other.userId, description: "Pay and reviews." });
    space({ name: "Board", kind: "restricted", classification: "restricted", ownerId: other.userId, discoverable: false });
    const doc = (s: Space, title: string, body: string, url: string | null = null) => this.documents.push({ id: id("doc_"), spaceId: s.id, sourceId: null, title, text: body, url });
    doc(finance, "Refund policy", "The finance lead approves refunds over 500 dollars. Support approves smaller refunds.");
    doc(finance, "Travel budget", "The travel budget is 2,000 dollars a quarter for each person. Book flights through the travel desk.");
    doc(handbook, "Expense policy", "Laptops are expensed through the IT portal. Keep receipts for every expense over 25 dollars.", "https://wiki.northwind.example/expenses");
    doc(handbook, "Holiday calendar", "The office closes between Christmas and New Year. Public holidays follow the local calendar.");
    doc(sales, "Pricing guide", "Discounts over 20 percent need the sales lead's approval. Annual plans are paid upfront.");
    doc(people_, "Salary bands 2026", "Salary bands for every role. The people lead approves refunds of relocation costs.");
  }

  ofOrg(orgId: string): Space[] {
    this.seed(orgId);
    return this.spaces.filter((s) => s.orgId === orgId);
  }

  /** The caller's role in a space: as a person, else through a group; null when not a member. */
  roleOf(space: Space, userId: string): SpaceRole | null {
    if (space.ownerId === userId) return "owner";
    const orgs = orgsFor(this.state);
    let best: SpaceRole | null = null;
    for (const m of space.members) {
      const applies =
        m.principalType === "person" ? m.principalId === userId : (orgs.groups.find((g) => g.id === m.principalId)?.memberIds as string[] | undefined)?.includes(userId) === true;
      if (applies && (best === null || ROLES.indexOf(m.role) < ROLES.indexOf(best))) best = m.role;
    }
    return best;
  }

  /** Spaces a member sees: theirs, discoverable ones, and every one for an organisation manager. */
  visible(me: Member): Space[] {
    const manager = ROLE_PERMISSIONS[me.role].includes("org.manage");
    return this.ofOrg(me.orgId).filter((s) => manager || s.discoverable || this.roleOf(s, me.userId) !== null);
  }

  space(me: Member, spaceId: string): Space {
    const s = this.visible(me).find((x) => x.id === spaceId);
    if (!s) throw notFound("No such space");
    return s;
  }

  /** The space when the caller owns or edits it, else 403. */
  editable(me: Member, spaceId: string): Space {
    const s = this.space(me, spaceId);
    const role = this.roleOf(s, me.userId);
    if (role !== "owner" && role !== "editor") throw new HttpError(403, "forbidden", "Only the space's owners and editors can change it");
    return s;
  }

  readable(me: Member): Space[] {
    return this.ofOrg(me.orgId).filter((s) => this.roleOf(s, me.userId) !== null);
  }

  sourceJson = (src: Source): Doc => ({
    id: src.id,
    provider: src.provider,
    label: src.label,
    status: src.status,
    error: src.error,
    documents: this.documents.filter((d) => d.sourceId === src.id).length,
    lastSyncAt: src.lastSyncAt === null ? null : new Date(src.lastSyncAt).toISOString(),
    connectionRef: src.connectionRef,
    config: src.config,
  });

  spaceJson(s: Space, me: Member, full = false): Doc {
    const role = this.roleOf(s, me.userId);
    const open = role !== null || ROLE_PERMISSIONS[me.role].includes("org.manage");
    return {
      id: s.id,
      name: s.name,
      description: s.description,
      kind: s.kind,
      classification: s.classification,
      discoverable: s.discoverable,
      role,
      ownerId: s.ownerId,
      documents: this.documents.filter((d) => d.spaceId === s.id).length,
      ...(full ? { sources: open ? this.sources.filter((x) => x.spaceId === s.id).map(this.sourceJson) : [], members: open ? s.members : [] } : {}),
    };
  }

  /** Starts a sync: documents arrive (or the error) after `syncMs`. */
  sync(src: Source): void {
    src.status = "syncing";
    src.error = null;
    src.fail = this.failNext;
    setTimeout(() => {
      if (!this.sources.includes(src)) return;
      if (src.fail) {
        src.status = "error";
        src.error = "The provider refused the request";
        return;
      }
      this.documents = this.documents.filter((d) => d.sourceId !== src.id);
      for (const [n, item] of itemsOf(src).entries()) {
        this.documents.push({ id: id("doc_"), spaceId: src.spaceId, sourceId: src.id, title: item, text: `${item}: notes kept in ${src.label}, document ${n + 1}.`, url: null });
      }
      src.status = "synced";
      src.lastSyncAt = this.state.now();
    }, this.syncMs).unref?.();
  }

  hook(sourceId: string): Hook {
    let h = this.hooks.get(sourceId);
    if (!h) this.hooks.set(sourceId, (h = { verified: false, requests: [] }));
    return h;
  }
}

/** What a source's configuration names, one document each. */
function itemsOf(src: Source): string[] {
  const c = src.config;
  const list = (k: string) => (Array.isArray(c[k]) ? (c[k] as unknown[]).filter(nonEmpty) : []);
  const items = [...list("folderIds"), ...list("fileIds"), ...list("channelIds"), ...list("repos"), ...list("spaceKeys"), ...list("projectKeys"), ...list("teamIds"), ...list("urls")];
  for (const k of ["org", "rootPageId", "sitemapUrl"]) if (nonEmpty(c[k])) items.push(c[k] as string);
  return (items.length ? items : [src.label]).slice(0, 50).map((x) => `${src.label} ${x}`);
}

const stores = new WeakMap<State, KnowledgeStore>();
export function knowledgeFor(state: State): KnowledgeStore {
  let s = stores.get(state);
  if (!s) stores.set(state, (s = new KnowledgeStore(state)));
  return s;
}

// A new organisation starts with one company space, owned by its creator, and none of the demo's.
orgCreateHooks.push((state, org, owner) => {
  const store = knowledgeFor(state);
  store.seeded.first(org.id);
  store.spaces.push({ id: id("spc_"), orgId: org.id, name: "Company", description: "", kind: "company", classification: "internal", discoverable: true, ownerId: owner.userId, members: [{ principalType: "person", principalId: owner.userId, role: "owner" }], createdAt: state.now() });
});

const STOP = new Set(["the", "and", "for", "are", "who", "what", "how", "our", "does", "with", "can", "from", "this", "that", "there", "which", "when", "where", "why", "any", "you", "your", "was", "were", "has", "have", "get", "much", "many", "about", "into", "over", "each", "is", "do", "we", "i"]);
const words = (s: string): string[] => (s.toLowerCase().match(/[a-z0-9]+/g) ?? []).filter((w) => w.length >= 3 && !STOP.has(w));

function sentenceFor(doc: KDocument, ask: Set<string>): string {
  const sentences = doc.text.split(/(?<=\.)\s+/);
  let best = sentences[0] ?? doc.text;
  let bestScore = -1;
  for (const s of sentences) {
    const score = words(s).filter((w) => ask.has(w)).length;
    if (score > bestScore) [best, bestScore] = [s, score];
  }
  return best.trim();
}

const who = (ctx: unknown, state: State, w: Who | null) => {
  void ctx;
  return orgsFor(state).need(by(w), "chat.personal", "knowledge.ask");
};

const mime = (name: string) => ({ pdf: "application/pdf", md: "text/markdown", markdown: "text/markdown", txt: "text/plain", html: "text/html", htm: "text/html", csv: "text/csv" })[extension(name)] ?? "application/octet-stream";
const extension = (name: string) => (name.includes(".") ? name.slice(name.lastIndexOf(".") + 1).toLowerCase() : "");

export const knowledgeRoutes: Route[] = deferRefused([
  api("GET", "/v1/spaces", (ctx, { state }, w) => {
    const me = orgsFor(state).need(by(w), "chat.personal", "knowledge.ask");
    const store = knowledgeFor(state);
    const forUser = ctx.url.searchParams.get("for");
    if (forUser) return { json: { spaceIds: store.ofOrg(me.orgId).filter((s) => store.roleOf(s, forUser) !== null).map((s) => s.id) } };
    return { json: { spaces: store.visible(me).map((s) => store.spaceJson(s, me)) } };
  }),
  api("POST", "/v1/spaces", async (ctx, { state }, w) => {
    const orgs = orgsFor(state);
    const me = orgs.need(by(w), "spaces.create");
    const store = knowledgeFor(state);
    const body = await ctx.json();
    if (!nonEmpty(body.name)) throw new HttpError(400, "invalid", "name: enter a name", { fields: [{ path: "name" }] });
    const kind = SPACE_KINDS.find((k) => k === body.kind);
    const classification = CLASSIFICATIONS.find((c) => c === body.classification);
    if (!kind) throw new HttpError(400, "invalid", "kind: unknown kind", { fields: [{ path: "kind" }] });
    if (!classification) throw new HttpError(400, "invalid", "classification: unknown classification", { fields: [{ path: "classification" }] });
    store.seed(me.orgId);
    const s: Space = {
      id: id("spc_"),
      orgId: me.orgId,
      name: body.name.trim().slice(0, 80),
      description: text(body.description) ? body.description.trim().slice(0, 500) : "",
      kind,
      classification: kind === "restricted" ? "restricted" : classification,
      // A restricted space is never hinted to people outside it.
      discoverable: kind === "restricted" ? false : body.discoverable !== false,
      ownerId: me.userId,
      members: [{ principalType: "person", principalId: me.userId, role: "owner" }],
      createdAt: state.now(),
    };
    store.spaces.push(s);
    orgs.audit(me.orgId, me.userId, "space.create", s.id, { name: s.name });
    return { status: 201, json: store.spaceJson(s, me, true) };
  }),
  api("GET", "/v1/spaces/:id", (ctx, { state }, w) => {
    const me = who(ctx, state, w);
    const store = knowledgeFor(state);
    return { json: store.spaceJson(store.space(me, param(ctx, "id")), me, true) };
  }),
  api("PATCH", "/v1/spaces/:id", async (ctx, { state }, w) => {
    const me = who(ctx, state, w);
    const store = knowledgeFor(state);
    const s = store.editable(me, param(ctx, "id"));
    const body = await ctx.json();
    if (s.kind === "restricted" && (body.classification !== undefined || body.discoverable !== undefined)) throw new HttpError(409, "fixed", "A restricted space's settings are fixed");
    if (body.classification !== undefined) {
      const c = CLASSIFICATIONS.find((x) => x === body.classification);
      if (!c) throw new HttpError(400, "invalid", "classification: unknown classification", { fields: [{ path: "classification" }] });
      s.classification = c;
    }
    if (body.discoverable !== undefined) {
      if (typeof body.discoverable !== "boolean") throw new HttpError(400, "invalid", "discoverable: true or false", { fields: [{ path: "discoverable" }] });
      s.discoverable = body.discoverable;
    }
    if (nonEmpty(body.name)) s.name = body.name.trim().slice(0, 80);
    if (text(body.description)) s.description = body.description.trim().slice(0, 500);
    orgsFor(state).audit(me.orgId, me.userId, "space.update", s.id, { classification: s.classification, discoverable: s.discoverable });
    return { json: store.spaceJson(s, me, true) };
  }),
  api("GET", "/v1/spaces/:id/members", (ctx, { state }, w) => {
    const me = who(ctx, state, w);
    return { json: { members: knowledgeFor(state).space(me, param(ctx, "id")).members } };
  }),
  api("PUT", "/v1/spaces/:id/members", async (ctx, { state }, w) => {
    const me = who(ctx, state, w);
    const orgs = orgsFor(state);
    const store = knowledgeFor(state);
    const s = store.editable(me, param(ctx, "id"));
    const body = await ctx.json();
    if (!Array.isArray(body.members)) throw new HttpError(400, "invalid", "members: a list", { fields: [{ path: "members" }] });
    const next: SpaceMember[] = [];
    for (const m of body.members as Doc[]) {
      const type = m?.principalType;
      const pid = m?.principalId;
      const role = ROLES.find((r) => r === m?.role);
      const known = type === "person" ? orgs.members.some((x) => x.orgId === me.orgId && x.userId === pid) : type === "group" ? orgs.groups.some((g) => g.orgId === me.orgId && g.id === pid) : false;
      if (!known || !role || !nonEmpty(pid)) throw new HttpError(400, "invalid", "members: each needs a person or group of the organisation and a role", { fields: [{ path: "members" }] });
      if (!next.some((x) => x.principalType === type && x.principalId === pid)) next.push({ principalType: type as SpaceMember["principalType"], principalId: pid, role });
    }
    // The owner stays a member whatever the list says.
    if (!next.some((x) => x.principalType === "person" && x.principalId === s.ownerId)) next.unshift({ principalType: "person", principalId: s.ownerId, role: "owner" });
    s.members = next;
    orgs.audit(me.orgId, me.userId, "space.members", s.id, { count: next.length });
    return { json: { members: s.members } };
  }),
  api("GET", "/v1/spaces/:id/sources", (ctx, { state }, w) => {
    const me = who(ctx, state, w);
    const store = knowledgeFor(state);
    const s = store.space(me, param(ctx, "id"));
    return { json: { sources: store.sources.filter((x) => x.spaceId === s.id).map(store.sourceJson) } };
  }),
  api("POST", "/v1/spaces/:id/sources", async (ctx, { state }, w) => {
    const me = who(ctx, state, w);
    const store = knowledgeFor(state);
    const s = store.editable(me, param(ctx, "id"));
    const body = await ctx.json();
    const provider = text(body.provider) && Object.hasOwn(PROVIDER_CONNECTION, body.provider) && body.provider !== "upload" ? body.provider : null;
    if (!provider) throw new HttpError(400, "invalid", "provider: not one this service reads", { fields: [{ path: "provider" }] });
    const config = body.config && typeof body.config === "object" && !Array.isArray(body.config) ? (body.config as Doc) : {};
    const connection = PROVIDER_CONNECTION[provider] ?? null;
    if (connection && !firstRunFor(state).connectionsOf(me.userId).has(connection)) throw new HttpError(409, "not_connected", `Connect ${connection} first`);
    if (provider === "web") {
      const urls = [...(Array.isArray(config.urls) ? config.urls : []), ...(nonEmpty(config.sitemapUrl) ? [config.sitemapUrl] : [])];
      if (urls.length === 0 || !urls.every((u) => text(u) && u.startsWith("https://"))) throw new HttpError(400, "invalid", "config: https addresses only", { fields: [{ path: "config" }] });
    }
    const src: Source = {
      id: id("src_"),
      spaceId: s.id,
      provider,
      label: nonEmpty(body.label) ? body.label.trim().slice(0, 120) : provider,
      status: "syncing",
      error: null,
      lastSyncAt: null,
      connectionRef: connection,
      config,
      fail: false,
    };
    store.sources.push(src);
    store.sync(src);
    orgsFor(state).audit(me.orgId, me.userId, "knowledge.source.create", src.id, { kind: provider });
    return { status: 201, json: { source: store.sourceJson(src) } };
  }),
  api("POST", "/v1/sources/:id/sync", (ctx, { state }, w) => {
    const me = who(ctx, state, w);
    const store = knowledgeFor(state);
    const src = store.sources.find((x) => x.id === param(ctx, "id"));
    if (!src) throw notFound("No such source");
    store.editable(me, src.spaceId);
    if (src.status === "syncing") throw new HttpError(409, "conflict", "This source is already syncing");
    store.sync(src);
    return { json: { source: store.sourceJson(src) } };
  }),
  api("DELETE", "/v1/sources/:id", (ctx, { state }, w) => {
    const me = who(ctx, state, w);
    const store = knowledgeFor(state);
    const src = store.sources.find((x) => x.id === param(ctx, "id"));
    if (!src) throw notFound("No such source");
    store.editable(me, src.spaceId);
    store.sources = store.sources.filter((x) => x !== src);
    store.documents = store.documents.filter((d) => d.sourceId !== src.id);
    store.uploads = store.uploads.filter((u) => store.documents.some((d) => d.id === u.documentId));
    orgsFor(state).audit(me.orgId, me.userId, "knowledge.source.delete", src.id, { kind: src.provider });
    return { json: { ok: true } };
  }),
  api("POST", "/v1/spaces/:id/files", async (ctx, { state }, w) => {
    const me = who(ctx, state, w);
    const store = knowledgeFor(state);
    const s = store.editable(me, param(ctx, "id"));
    const body = await ctx.json();
    const name = nonEmpty(body.name) ? body.name.trim().slice(0, 255) : "";
    if (!name || !text(body.contentBase64)) throw new HttpError(400, "invalid", "name and contentBase64 are needed", { fields: [{ path: "name" }] });
    if (!(KNOWLEDGE_UPLOAD_TYPES as readonly string[]).includes(extension(name))) throw new HttpError(415, "unsupported_type", `${name}: this file type can't be read`);
    const encoded = body.contentBase64;
    // The size is known from the text's length, before anything is decoded.
    const size = (encoded.length / 4) * 3 - (encoded.endsWith("==") ? 2 : encoded.endsWith("=") ? 1 : 0);
    if (encoded.length % 4 !== 0 || !/^[A-Za-z0-9+/]*={0,2}$/.test(encoded)) throw new HttpError(400, "invalid", "contentBase64: not base64", { fields: [{ path: "contentBase64" }] });
    if (size === 0) throw new HttpError(400, "empty_file", `${name} is empty`);
    if (size > KNOWLEDGE_UPLOAD_MAX_BYTES) throw new HttpError(413, "too_large", `${name} is over 20 MB`);
    const bytes = Buffer.from(encoded, "base64");
    let src = store.sources.find((x) => x.spaceId === s.id && x.provider === "upload");
    if (!src) {
      src = { id: id("src_"), spaceId: s.id, provider: "upload", label: "Uploads", status: "synced", error: null, lastSyncAt: state.now(), connectionRef: null, config: {}, fail: false };
      store.sources.push(src);
    }
    const textual = ["md", "markdown", "txt", "html", "htm", "csv"].includes(extension(name));
    const doc: KDocument = { id: id("doc_"), spaceId: s.id, sourceId: src.id, title: name, text: textual ? bytes.subarray(0, 100_000).toString("utf8") : name, url: null };
    store.documents.push(doc);
    store.uploads.push({ spaceId: s.id, documentId: doc.id, name, mime: text(body.mime) && body.mime ? body.mime : mime(name), bytes });
    src.lastSyncAt = state.now();
    orgsFor(state).audit(me.orgId, me.userId, "knowledge.upload", doc.id, { name });
    return { status: 201, json: { document: { id: doc.id, title: doc.title, size: bytes.length }, source: store.sourceJson(src) } };
  }),
  api("GET", "/v1/sources/:id/webhook/notion", (ctx, { state, apiUrl }, w) => {
    const me = who(ctx, state, w);
    const store = knowledgeFor(state);
    const src = store.sources.find((x) => x.id === param(ctx, "id") && x.provider === "notion");
    if (!src) throw notFound("No such Notion source");
    store.space(me, src.spaceId);
    const h = store.hook(src.id);
    const status = h.verified ? "on" : h.requests.length ? "pending" : "off";
    return {
      json: {
        status,
        url: `${apiUrl}/v1/hooks/notion/${src.id}`,
        verifiedAt: h.verified ? new Date(state.now()).toISOString() : null,
        requests: [...h.requests].sort((a, b) => b.receivedAt - a.receivedAt).map((r) => ({ verificationToken: r.token, receivedAt: new Date(r.receivedAt).toISOString() })),
      },
    };
  }),
  ...(["confirm", "reject"] as const).map((action) =>
    api("POST", action === "confirm" ? "/v1/sources/:id/webhook/notion" : "/v1/sources/:id/webhook/notion/reject", async (ctx, { state }, w) => {
      const me = who(ctx, state, w);
      const store = knowledgeFor(state);
      const src = store.sources.find((x) => x.id === param(ctx, "id") && x.provider === "notion");
      if (!src) throw notFound("No such Notion source");
      store.editable(me, src.spaceId);
      const body = await ctx.json();
      const h = store.hook(src.id);
      const found = h.requests.find((r) => r.token === body.verificationToken);
      if (!found) throw new HttpError(400, "invalid", "verificationToken: no such request", { fields: [{ path: "verificationToken" }] });
      h.requests = h.requests.filter((r) => r !== found);
      if (action === "confirm") {
        h.verified = true;
        h.requests = [];
      }
      return { json: { status: h.verified ? "on" : h.requests.length ? "pending" : "off" } };
    }),
  ),
  api("POST", "/v1/knowledge/answer", async (ctx, { state }, w) => {
    const me = who(ctx, state, w);
    const store = knowledgeFor(state);
    const orgs = orgsFor(state);
    const body = await ctx.json();
    if (!nonEmpty(body.question)) throw new HttpError(400, "invalid", "question: ask something", { fields: [{ path: "question" }] });
    const question = body.question.trim().slice(0, 2000);
    const ask = new Set(words(question));
    const score = (d: KDocument) => {
      const have = new Set(words(`${d.title} ${d.text}`));
      return [...ask].filter((x) => have.has(x)).length;
    };
    const readable = new Set(store.readable(me).map((s) => s.id));
    const ranked = store.documents
      .filter((d) => store.ofOrg(me.orgId).some((s) => s.id === d.spaceId))
      .map((d) => ({ d, n: score(d) }))
      .filter((x) => x.n > 0)
      .sort((a, b) => b.n - a.n);
    const cited = ranked.filter((x) => readable.has(x.d.spaceId)).slice(0, 3);
    const hinted = ranked.filter((x) => !readable.has(x.d.spaceId) && store.spaces.find((s) => s.id === x.d.spaceId)?.discoverable).slice(0, 3);
    const home = homeOf(state, me);
    const citations = cited.map(({ d }, i) => {
      const s = store.spaces.find((x) => x.id === d.spaceId)!;
      return { n: i + 1, documentId: d.id, chunkId: `${d.id}#0`, title: d.title, url: d.url, space: { id: s.id, name: s.name }, classification: s.classification };
    });
    const restrictedHints = hinted.map(({ d }) => {
      const s = store.spaces.find((x) => x.id === d.spaceId)!;
      return { documentId: d.id, title: d.title, ownerName: orgs.members.find((m) => m.userId === s.ownerId)?.name ?? null };
    });
    let gapId: string | null = null;
    let answerMd: string;
    if (citations.length === 0) {
      const open = home.gaps.find((g) => String(g.question).toLowerCase() === question.toLowerCase());
      const gap = open ?? { id: id("gap_"), question, askCount: 0, status: "open" };
      gap.askCount = Number(gap.askCount) + 1;
      if (!open) home.gaps.push(gap);
      gapId = String(gap.id);
      answerMd = "I couldn't find this in your organisation's knowledge yet.";
    } else {
      const lines = cited.map(({ d }, i) => `- ${sentenceFor(d, ask)} [${i + 1}]`);
      const others = cited.length - 1;
      answerMd = `From **${cited[0]!.d.title}**${others ? ` and ${others === 1 ? "one other source" : `${others} other sources`}` : ""}:\n\n${lines.join("\n")}`;
    }
    // The share of the question's words the best source holds.
    const confidence = cited.length ? Math.round((cited[0]!.n / Math.max(1, ask.size)) * 100) / 100 : 0;
    const verified = home.answers.find((a) => a.status === "verified" && String(a.question).toLowerCase() === question.toLowerCase());
    orgs.audit(me.orgId, me.userId, "knowledge.answer", null, { name: question.slice(0, 80) });
    return { json: { answer_md: answerMd, citations, confidence: Math.min(1, confidence), restrictedHints, gapId, verifiedAnswerId: verified ? verified.id : null } };
  }),
  api("POST", "/v1/knowledge/access-requests", async (ctx, { state }, w) => {
    const me = who(ctx, state, w);
    const store = knowledgeFor(state);
    const body = await ctx.json();
    const doc = store.documents.find((d) => d.id === body.documentId && store.ofOrg(me.orgId).some((s) => s.id === d.spaceId));
    if (!doc) throw notFound("No such document");
    const home = homeOf(state, me);
    const request = {
      id: id("acr_"),
      status: "pending",
      document: { id: doc.id, title: doc.title, spaceId: doc.spaceId },
      requester: { id: me.userId, name: me.name },
      reason: text(body.reason) ? body.reason.trim().slice(0, 500) : "",
      createdAt: new Date(state.now()).toISOString(),
    };
    home.requests.push(request);
    orgsFor(state).audit(me.orgId, me.userId, "knowledge.access.request", doc.id);
    return { status: 201, json: { request } };
  }),
  api("POST", "/v1/knowledge/answers", async (ctx, { state }, w) => {
    const me = who(ctx, state, w);
    const store = knowledgeFor(state);
    const body = await ctx.json();
    if (!nonEmpty(body.question)) throw new HttpError(400, "invalid", "question: enter the question", { fields: [{ path: "question" }] });
    if (!nonEmpty(body.answer_md)) throw new HttpError(400, "invalid", "answer_md: the answer is empty", { fields: [{ path: "answer_md" }] });
    const s = store.readable(me).find((x) => x.id === body.spaceId);
    if (!s) throw new HttpError(400, "invalid", "spaceId: pick a space you're a member of", { fields: [{ path: "spaceId" }] });
    const citations = (Array.isArray(body.citations) ? body.citations : []).filter((c): c is Doc => !!c && typeof c === "object").map((c) => ({ n: c.n, documentId: c.documentId, chunkId: c.chunkId }));
    const answer = { id: id("ans_"), question: body.question.trim().slice(0, 2000), answer_md: body.answer_md, citations, spaceId: s.id, status: "review", reviewerId: s.ownerId, reviewAt: null as string | null, createdBy: me.userId };
    homeOf(state, me).answers.push(answer);
    return { status: 201, json: { answer } };
  }),
  api("POST", "/v1/knowledge/answers/:id/verify", async (ctx, { state }, w) => {
    const me = who(ctx, state, w);
    const store = knowledgeFor(state);
    const answer = homeOf(state, me).answers.find((a) => a.id === param(ctx, "id"));
    if (!answer) throw notFound("No such answer");
    const s = store.ofOrg(me.orgId).find((x) => x.id === answer.spaceId);
    const role = s ? store.roleOf(s, me.userId) : null;
    if (role !== "owner" && role !== "editor" && !ROLE_PERMISSIONS[me.role].includes("org.manage")) throw new HttpError(403, "forbidden", "Only the space's owners and editors can verify its answers");
    const body = await ctx.json();
    const reviewAt = text(body.reviewAt) && !Number.isNaN(Date.parse(body.reviewAt)) ? new Date(body.reviewAt).toISOString() : new Date(state.now() + 90 * 86_400_000).toISOString();
    answer.status = "verified";
    answer.reviewAt = reviewAt;
    orgsFor(state).audit(me.orgId, me.userId, "knowledge.answer.verify", String(answer.id));
    return { json: { answer } };
  }),
]);

/**
 * The control action "org"'s `knowledge`: `syncMs` (how long a sync takes), `fail` (the next
 * syncs fail), `notion` {sourceId} (a change-hook request arrives; its token is answered).
 * Answers the spaces, sources, and the uploads with their sizes and SHA-256.
 */
export function knowledgeControl(state: State, spec: unknown): Doc | null {
  if (!spec || typeof spec !== "object") return null;
  const s = spec as Doc;
  const store = knowledgeFor(state);
  if (typeof s.syncMs === "number" && s.syncMs > 0) store.syncMs = s.syncMs;
  if (typeof s.fail === "boolean") store.failNext = s.fail;
  let token: string | null = null;
  const notion = s.notion as Doc | undefined;
  if (notion && nonEmpty(notion.sourceId)) {
    token = "secret_" + randomBytes(12).toString("hex");
    store.hook(notion.sourceId).requests.push({ token, receivedAt: state.now() });
  }
  return {
    token,
    spaces: store.spaces.map((x) => ({ id: x.id, name: x.name, kind: x.kind, classification: x.classification, discoverable: x.discoverable, members: x.members })),
    sources: store.sources.map((x) => ({ ...store.sourceJson(x), spaceId: x.spaceId })),
    uploads: store.uploads.map((u) => ({ spaceId: u.spaceId, name: u.name, mime: u.mime, size: u.bytes.length, sha256: createHash("sha256").update(u.bytes).digest("hex") })),
  };
}
