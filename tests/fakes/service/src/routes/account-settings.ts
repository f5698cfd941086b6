// The settings page's own routes: the coding engine, refreshing the instance's settings, saved
// credentials (the vault), the data export and deleting the account.

import { randomBytes, randomInt } from "node:crypto";
import { HttpError, invalid, notFound } from "../http";
import { passwordMatches, type State } from "../state";
import { hubFor } from "../live/hub";
import { accountSettings } from "./reauth";
import { firstRunFor, CONNECTION_CATALOGUE } from "./firstrun";
import { deferToGeneric } from "./defer";
import { route, text, type Route } from "./types";

/** How soon a requested export turns ready (tests may change it through the "account" action). */
const EXPORT_READY_MS = 400;
const EXPORT_KEEP_MS = 7 * 24 * 3600_000;
const CODE_LIFETIME_MS = 10 * 60_000;

interface VaultItem { id: string; service: string; name: string; createdAt: string; lastUsedAt: string | null }
interface ExportState { status: "none" | "preparing" | "ready" | "failed"; id?: string; size?: number; expiresAt?: string; body?: Buffer }

interface AccountStore {
  vault: Map<string, VaultItem[]>;
  exports: Map<string, ExportState>;
  deleteCodes: Map<string, { code: string; expiresAt: number }>;
  refreshes: number;
  exportReadyMs: number;
  /** Answered by DELETE /v1/me when set (404, 405 or 501: the app cannot delete here). */
  deleteStatus: number | null;
}

const stores = new WeakMap<State, AccountStore>();
function storeOf(state: State): AccountStore {
  let s = stores.get(state);
  if (!s) stores.set(state, (s = { vault: new Map(), exports: new Map(), deleteCodes: new Map(), refreshes: 0, exportReadyMs: EXPORT_READY_MS, deleteStatus: null }));
  return s;
}

const iso = (ms: number) => new Date(ms).toISOString();
const publicExport = (e: ExportState) => ({ status: e.status, ...(e.id ? { id: e.id } : {}), ...(e.size !== undefined ? { size: e.size } : {}), ...(e.expiresAt ? { expiresAt: e.expiresAt } : {}) });

/** Control action "account": {vault: [{service, name}], exportReadyMs, exportStatus, deleteStatus}. */
export function accountControlAction(state: State, body: Record<string, unknown> | null): unknown {
  const s = storeOf(state);
  const email = typeof body?.email === "string" ? body.email.toLowerCase() : null;
  const user = email ? [...state.users.values()].find((u) => u.email.toLowerCase() === email) : [...state.users.values()][0];
  if (Array.isArray(body?.vault) && user) {
    const now = state.now();
    s.vault.set(user.id, (body.vault as { service?: unknown; name?: unknown }[]).map((v, i) => ({
      id: `cred_${randomBytes(4).toString("hex")}`,
      service: String(v.service ?? "site_logins"),
      name: String(v.name ?? v.service ?? ""),
      createdAt: iso(now - (i + 2) * 86_400_000),
      lastUsedAt: iso(now - 3600_000),
    })));
  }
  if (typeof body?.exportReadyMs === "number") s.exportReadyMs = body.exportReadyMs;
  if (typeof body?.exportStatus === "string" && user) s.exports.set(user.id, { status: body.exportStatus as ExportState["status"] });
  if (body && "deleteStatus" in body) s.deleteStatus = typeof body.deleteStatus === "number" ? body.deleteStatus : null;
  return { refreshes: s.refreshes, deleteCodes: Object.fromEntries([...s.deleteCodes].map(([id, c]) => [id, c.code])), vault: user ? (s.vault.get(user.id) ?? []) : [] };
}

const ownRoutes: Route[] = [
  route("api", "GET", "/v1/coding/engine", true, (_ctx, { state }, who) => {
    const settings = accountSettings(state, who!.user.id);
    const connected = firstRunFor(state).connectionsOf(who!.user.id);
    const both = { claude_code: connected.has("claude_code"), codex: connected.has("codex") };
    const chosen = settings.codingDefaultEngine as string | null;
    const engine = chosen && both[chosen as keyof typeof both] ? chosen : both.claude_code ? "claude_code" : both.codex ? "codex" : "quarn";
    return { json: { engine, connected: both, needsChoice: both.claude_code && both.codex && !chosen } };
  }),

  route("edge", "POST", "/u/ambrel-cloud/settings/refresh", true, (_ctx, { state }) => {
    storeOf(state).refreshes++;
    return { json: { ok: true } };
  }),

  route("api", "GET", "/v1/vault", true, (_ctx, { state }, who) => ({ json: { items: storeOf(state).vault.get(who!.user.id) ?? [] } })),

  route("api", "DELETE", "/v1/vault/:id", true, (ctx, { state }, who) => {
    const items = storeOf(state).vault.get(who!.user.id) ?? [];
    const item = items.find((v) => v.id === ctx.params.id);
    if (!item) throw notFound("No such credential");
    storeOf(state).vault.set(who!.user.id, items.filter((v) => v !== item));
    // A connector's credential is what keeps it connected.
    if (CONNECTION_CATALOGUE.some((c) => c.id === item.service)) firstRunFor(state).connectionsOf(who!.user.id).delete(item.service);
    return { json: { ok: true } };
  }),

  route("api", "GET", "/v1/account/export", true, (_ctx, { state }, who) => {
    const e = storeOf(state).exports.get(who!.user.id) ?? { status: "none" };
    return { json: publicExport(e) };
  }),

  route("api", "POST", "/v1/account/export", true, (_ctx, { state }, who) => {
    const s = storeOf(state);
    const userId = who!.user.id;
    const entry: ExportState = { status: "preparing" };
    s.exports.set(userId, entry);
    const timer = setTimeout(() => {
      if (s.exports.get(userId) !== entry) return;
      const body = Buffer.from(JSON.stringify({ user: userId, chats: [], memory: [], exportedAt: iso(state.now()) }));
      Object.assign(entry, { status: "ready", id: `exp_${randomBytes(4).toString("hex")}`, size: body.length, expiresAt: iso(state.now() + EXPORT_KEEP_MS), body });
      hubFor(state).sockets.publishTo(userId, "account_export", publicExport(entry));
    }, s.exportReadyMs);
    timer.unref();
    return { status: 202, json: publicExport(entry) };
  }),

  route("api", "GET", "/v1/account/export/:id/download", true, (ctx, { state }, who) => {
    const e = storeOf(state).exports.get(who!.user.id);
    if (!e || e.status !== "ready" || e.id !== ctx.params.id || !e.body || Date.parse(e.expiresAt!) < state.now()) throw notFound("This download is gone.");
    return { body: e.body, headers: { "content-type": "application/zip", "content-disposition": `attachment; filename="quarn-data-${e.id}.zip"` } };
  }),

  route("api", "POST", "/v1/me/delete-code", true, (ctx, { state }, who) => {
    const code = String(randomInt(0, 1_000_000)).padStart(6, "0");
    storeOf(state).deleteCodes.set(who!.user.id, { code, expiresAt: state.now() + CODE_LIFETIME_MS });
    if (state.settings.logCodes) console.error(`[service] account deletion code for ${who!.user.email}: ${code}`);
    const echo = ctx.header("x-ambrel-dev-key") === state.settings.devKey;
    return { json: echo ? { ok: true, devCode: code } : { ok: true } };
  }),

  route("api", "DELETE", "/v1/me", true, async (ctx, { state }, who) => {
    const s = storeOf(state);
    if (s.deleteStatus) throw new HttpError(s.deleteStatus, s.deleteStatus === 501 ? "not_implemented" : "not_found", "Deleting an account is not available here.");
    const body = await ctx.json();
    const user = who!.user;
    if (!text(body.email) || body.email.trim().toLowerCase() !== user.email.toLowerCase()) throw invalid(["email"], "That isn’t this account’s email.");
    let proven = false;
    if (text(body.code)) {
      const entry = s.deleteCodes.get(user.id);
      proven = Boolean(entry && entry.expiresAt >= state.now() && entry.code === body.code.trim());
      if (proven) s.deleteCodes.delete(user.id);
    } else if (text(body.password)) proven = Boolean(user.passwordHash) && (await passwordMatches(user.passwordHash, body.password));
    if (!proven) throw new HttpError(401, "unauthorized", text(body.code) ? "Wrong or expired code." : "Wrong password.");
    const devices = new Set([...state.devices.values()].filter((d) => d.userId === user.id).map((d) => d.id));
    for (const id of devices) state.devices.get(id)!.revoked = true;
    state.revokeTokens(devices);
    state.users.delete(user.id);
    state.changed();
    return { json: { ok: true } };
  }),
];

// A generic-store test scripts these itself.
export const accountSettingsRoutes: Route[] = ownRoutes.map(deferToGeneric);
