// The account API's methods: setup, sign-in, identity, devices and push, the cloud instance and
// settings, connections, credential requests, payments, usage, passkeys and computers.

import type { ClientCore, SignInAnswer } from "../core";
import { DEV_KEY_HEADER } from "../core";
import { answered, get, listOf, query, seg, send, type Json, type QueryValue } from "./shared";
import { isPlainObject } from "../../guards";

export interface UsageQuery {
  range?: string | null;
  tz?: string | null;
  cursor?: string | null;
  limit?: number | null;
}

export interface Computer {
  id: string;
  name?: string;
  os?: string;
  online?: boolean;
  last_seen?: unknown;
  caps?: string[];
  computer?: boolean;
  node_id?: string;
  [key: string]: unknown;
}

/**
 * An outside sign-in (provider or single sign-on). `attempt` is the application's per-attempt
 * value: the service puts it into the "auth" link it sends back and checks it at the exchange, so
 * a link fired by another program cannot finish this sign-in.
 */
export interface OutsideOptions {
  app?: boolean;
  attempt?: string;
}

const usage = (q: UsageQuery = {}, extra: Record<string, QueryValue> = {}) =>
  query({ range: q.range, tz: q.tz, cursor: q.cursor, limit: q.limit, ...extra });

// Development builds only: the header's name must never reach the embedded bundle.
function devHeader(client: ClientCore): Record<string, string> | undefined {
  return import.meta.env.DEV && client.devEchoKey ? { [DEV_KEY_HEADER]: client.devEchoKey } : undefined;
}

/** A sign-in request: no authorization, and the answer is stored before it is handed back. */
async function signIn(client: ClientCore, path: string, json: Json): Promise<SignInAnswer> {
  const answer = await client.request<SignInAnswer>("api", path, { method: "POST", auth: false, json });
  await client.save(answer);
  return answer;
}


/** The browser's time zone, or null when it does not know one. */
function browserTimeZone(): string | null {
  try {
    const zone = Intl.DateTimeFormat().resolvedOptions().timeZone;
    return zone && zone !== "Etc/Unknown" ? zone : null;
  } catch {
    return null;
  }
}

export const accountMethods = {
  // ---- service, setup and self-hosted administration -------------------------------------
  async setupInit(this: ClientCore, fields: Json) {
    return signIn(this, "/v1/setup/init", { ...fields, device: await this.deviceInfo() });
  },
  selfHostedSettings(this: ClientCore) {
    return get(this, "api", "/v1/self-hosted/settings");
  },
  updateSelfHostedSettings(this: ClientCore, patch: Json) {
    return send(this, "PATCH", "api", "/v1/self-hosted/settings", patch);
  },
  async selfHostedUsers(this: ClientCore) {
    const answer = await get<{ users?: unknown }>(this, "api", "/v1/self-hosted/users");
    return answer?.users;
  },

  // ---- sign-in and sign-out --------------------------------------------------------------
  async signup(this: ClientCore, email: string, password: string, name: string) {
    return signIn(this, "/v1/auth/signup", { email, password, name, device: await this.deviceInfo() });
  },
  async login(this: ClientCore, email: string, password: string) {
    return signIn(this, "/v1/auth/login", { email, password, device: await this.deviceInfo() });
  },
  magicStart(this: ClientCore, email: string) {
    return send(this, "POST", "api", "/v1/auth/magic/start", { email }, { auth: false, headers: devHeader(this) });
  },
  async magicVerify(this: ClientCore, email: string, code: string, name?: string) {
    return signIn(this, "/v1/auth/magic/verify", { email, code, name, device: await this.deviceInfo() });
  },
  async resetPassword(this: ClientCore, email: string, code: string, password: string) {
    return signIn(this, "/v1/auth/password/reset", { email, code, password, device: await this.deviceInfo() });
  },
  passkeySignInOptions(this: ClientCore) {
    return send(this, "POST", "api", "/v1/auth/passkey/options", {}, { auth: false });
  },
  async passkeySignIn(this: ClientCore, response: unknown) {
    return signIn(this, "/v1/auth/passkey/verify", { response, device: await this.deviceInfo() });
  },
  ssoDiscover(this: ClientCore, email: string) {
    return get<{ sso: boolean; slug?: string; startUrl?: string }>(this, "api", `/v1/sso/discover${query({ email })}`, { auth: false });
  },
  async ssoStartUrl(this: ClientCore, slug: string, email?: string | null, startUrl?: string | null, { app = false, attempt }: OutsideOptions = {}) {
    const url = new URL(startUrl || `${this.directApiUrl ?? this.apiUrl}/v1/sso/${seg(slug)}/start`);
    const device = await this.deviceInfo();
    url.searchParams.set("platform", device.platform);
    url.searchParams.set("name", device.name);
    url.searchParams.set("publicKey", device.publicKey);
    if (app) url.searchParams.set("app", "1");
    if (attempt) url.searchParams.set("attempt", attempt);
    if (email && !url.searchParams.has("login_hint")) url.searchParams.set("login_hint", email);
    return url.toString();
  },
  async oauthStart(this: ClientCore, provider: string, { app = false, attempt }: OutsideOptions = {}) {
    const body: Json = { device: await this.deviceInfo() };
    if (app) body.app = true;
    if (attempt) body.attempt = attempt;
    return send<{ url: string }>(this, "POST", "api", `/v1/auth/oauth/${seg(provider)}/start`, body, { auth: false });
  },
  async oauthExchange(this: ClientCore, exchange: string, attempt?: string) {
    const body: Json = { exchange, device: await this.deviceInfo() };
    if (attempt) body.attempt = attempt;
    return signIn(this, "/v1/auth/oauth/exchange", body);
  },
  async logout(this: ClientCore): Promise<void> {
    try {
      await send(this, "POST", "api", "/v1/auth/logout");
    } catch {
      // Signing out here must work even when the service cannot be reached.
    }
    await this.clear();
  },
  async logoutAll(this: ClientCore): Promise<void> {
    await send(this, "POST", "api", "/v1/auth/logout-all");
    await this.clear();
  },

  // ---- identity, e-mail and account ------------------------------------------------------
  verifyEmailStart(this: ClientCore) {
    return send(this, "POST", "api", "/v1/auth/email/verify/start", {}, { headers: devHeader(this) });
  },
  sendVerifyEmailCode(this: ClientCore) {
    return send(this, "POST", "api", "/v1/auth/email/verify/start", {}, { headers: devHeader(this) });
  },
  async verifyEmail(this: ClientCore, code: string) {
    const answer = await send<{ user?: unknown }>(this, "POST", "api", "/v1/auth/email/verify", { code });
    this.user = answer?.user ?? this.user;
    return answer?.user;
  },
  async setPassword(this: ClientCore, password: string, extra: Json = {}) {
    const answer = await send<{ user?: unknown }>(this, "POST", "api", "/v1/me/password", { password, ...extra });
    this.user = answer?.user ?? this.user;
    return answer?.user;
  },
  sendReauthCode(this: ClientCore, purpose: string) {
    return send(this, "POST", "api", "/v1/me/reauth-code", { purpose }, { headers: devHeader(this) });
  },
  confirmIdentity(this: ClientCore, proof: Json) {
    return send(this, "POST", "api", "/v1/me/reauth/confirm", proof);
  },
  startGoogleReauth(this: ClientCore) {
    return send(this, "POST", "api", "/v1/me/reauth/google/start", {});
  },
  async reauthRecent(this: ClientCore): Promise<boolean> {
    const answer = await get<{ recent?: unknown }>(this, "api", "/v1/me/reauth");
    return answer?.recent === true;
  },
  async me(this: ClientCore) {
    const answer = await get<{ user?: unknown; [key: string]: unknown }>(this, "api", "/v1/me");
    if (isPlainObject(answer) && answer.user !== undefined) this.user = answer.user;
    return answer;
  },
  async deleteAccount(this: ClientCore, email: string, extra: Json = {}): Promise<void> {
    await send(this, "DELETE", "api", "/v1/me", { email: email.trim(), ...extra });
    await this.clear();
  },
  sendDeleteCode(this: ClientCore) {
    return send(this, "POST", "api", "/v1/me/delete-code", {}, { headers: devHeader(this) });
  },
  requestDataExport(this: ClientCore) {
    return send(this, "POST", "api", "/v1/account/export", {});
  },
  dataExport(this: ClientCore) {
    return get(this, "api", "/v1/account/export");
  },
  downloadDataExport(this: ClientCore, id: string): Promise<Response> {
    return this.raw("api", `/v1/account/export/${seg(id)}/download`);
  },
  audit(this: ClientCore) {
    return get(this, "api", "/v1/audit");
  },
  sendFeedback(this: ClientCore, id: string, payload: Json) {
    return send(this, "POST", "api", "/v1/feedback", { id, ...payload }, { headers: { "idempotency-key": id } });
  },
  assistText(this: ClientCore, kind: string, text: string, signal?: AbortSignal) {
    return send(this, "POST", "api", "/v1/assist/text", { kind, text }, signal ? { signal } : {});
  },

  // ---- devices and push ------------------------------------------------------------------
  devices(this: ClientCore, { includeRevoked = false } = {}) {
    return get<unknown[]>(this, "api", includeRevoked ? "/v1/devices?include=revoked" : "/v1/devices");
  },
  renameDevice(this: ClientCore, id: string, name: string) {
    return send(this, "PATCH", "api", `/v1/devices/${seg(id)}`, { name });
  },
  revokeDevice(this: ClientCore, id: string) {
    return send(this, "DELETE", "api", `/v1/devices/${seg(id)}`);
  },
  async vapidPublicKey(this: ClientCore): Promise<string | null> {
    try {
      const answer = await get<{ publicKey?: string }>(this, "api", "/v1/push/vapid", { auth: false });
      return answer?.publicKey ?? null;
    } catch (err) {
      // A service without push answers 404.
      if (answered(err, 404)) return null;
      throw err;
    }
  },
  async setPushToken(this: ClientCore, token: string, provider: string, { localEventReminders }: { localEventReminders?: boolean } = {}) {
    const id = this.deviceId;
    if (!id) throw new Error("Not signed in");
    const body: Json = { token, provider };
    if (localEventReminders !== undefined) body.localEventReminders = localEventReminders;
    return send(this, "POST", "api", `/v1/devices/${seg(id)}/push-token`, body);
  },
  async clearPushToken(this: ClientCore) {
    const id = this.deviceId;
    if (!id) return undefined;
    return send(this, "DELETE", "api", `/v1/devices/${seg(id)}/push-token`);
  },
  registerPaymentKey(this: ClientCore, publicKey: string) {
    return send(this, "POST", "api", "/v1/devices/payment-key", { publicKey });
  },

  // ---- cloud instance, settings and runner -----------------------------------------------
  instance(this: ClientCore) {
    return get(this, "api", "/v1/instance");
  },
  wake(this: ClientCore) {
    return send(this, "POST", "api", "/v1/instance/wake", {});
  },
  sleep(this: ClientCore, force = false) {
    return send(this, "POST", "api", "/v1/instance/sleep", { force });
  },
  settings(this: ClientCore) {
    return get<Json>(this, "api", "/v1/settings");
  },
  updateSettings(this: ClientCore, patch: Json) {
    return send<Json>(this, "PATCH", "api", "/v1/settings", patch);
  },
  notifyPrefs(this: ClientCore) {
    return get(this, "api", "/v1/settings/notify");
  },
  setNotifyPref(this: ClientCore, patch: Json) {
    return send(this, "PATCH", "api", "/v1/settings/notify", patch);
  },
  async syncTimeZone(this: ClientCore, settings: { timeZone?: string | null } | null | undefined, zone: string | null = browserTimeZone()) {
    if (!zone || zone === settings?.timeZone) return null;
    const next = await accountMethods.updateSettings.call(this, { timeZone: zone });
    await accountMethods.refreshInstanceSettings.call(this).catch(() => {});
    return next;
  },
  refreshInstanceSettings(this: ClientCore) {
    return send(this, "POST", "edge", "/u/ambrel-cloud/settings/refresh", {});
  },
  codingEngine(this: ClientCore) {
    return get(this, "api", "/v1/coding/engine");
  },
  runnerPlacement(this: ClientCore) {
    return get(this, "api", "/v1/runner/placement");
  },
  setPreferredRunner(this: ClientCore, deviceId: string | null) {
    return send(this, "POST", "api", "/v1/runner/preferred", { deviceId });
  },

  // ---- connections to outside services ---------------------------------------------------
  connections(this: ClientCore) {
    return get(this, "api", "/v1/connections");
  },
  starters(this: ClientCore, filters: Record<string, QueryValue> = {}) {
    const truthy = Object.fromEntries(Object.entries(filters).filter(([, v]) => Boolean(v)));
    return get(this, "api", `/v1/starters${query(truthy)}`);
  },
  startConnection(this: ClientCore, id: string, body: Json = {}) {
    return send(this, "POST", "api", `/v1/connections/${seg(id)}/start`, body, { credentials: "include" });
  },
  telegramOwnToken(this: ClientCore, flowId: string, token: string) {
    return send(this, "POST", "api", "/v1/connections/telegram/token", { flowId, token });
  },
  cancelConnection(this: ClientCore, id: string, flowId: string) {
    return send(this, "POST", "api", `/v1/connections/${seg(id)}/cancel`, { flowId });
  },
  pollConnection(this: ClientCore, id: string, flowId: string) {
    return send(this, "POST", "api", `/v1/connections/${seg(id)}/poll`, { flowId });
  },
  completeConnection(this: ClientCore, id: string, body: Json) {
    return send(this, "POST", "api", `/v1/connections/${seg(id)}/complete`, body);
  },
  disconnect(this: ClientCore, id: string) {
    return send(this, "DELETE", "api", `/v1/connections/${seg(id)}`);
  },
  requestConnector(this: ClientCore, body: Json) {
    return send(this, "POST", "api", "/v1/connector-requests", body);
  },
  connectorRequests(this: ClientCore) {
    return get(this, "api", "/v1/connector-requests");
  },
  whatsappLinkStart(this: ClientCore) {
    return send(this, "POST", "edge", "/u/ambrel-cloud/whatsapp/link", {});
  },
  whatsappLinkStatus(this: ClientCore) {
    return get(this, "edge", "/u/ambrel-cloud/whatsapp/link");
  },
  whatsappUnlink(this: ClientCore) {
    return send(this, "DELETE", "edge", "/u/ambrel-cloud/whatsapp/link");
  },
  telegramLinkStart(this: ClientCore) {
    return send(this, "POST", "edge", "/u/ambrel-cloud/telegram/link", {});
  },
  telegramLinkStatus(this: ClientCore) {
    return get(this, "edge", "/u/ambrel-cloud/telegram/link");
  },
  telegramUnlink(this: ClientCore) {
    return send(this, "DELETE", "edge", "/u/ambrel-cloud/telegram/link");
  },
  telegramLinkPassword(this: ClientCore, password: string) {
    return send(this, "POST", "edge", "/u/ambrel-cloud/telegram/link/password", { password });
  },

  // ---- credential requests, saved logins and the vault -----------------------------------
  credentialRequests(this: ClientCore, status = "pending") {
    return get(this, "api", `/v1/credential-requests${query({ status })}`);
  },
  fulfilCredential(this: ClientCore, id: string, values: Json) {
    return send(this, "POST", "api", `/v1/credential-requests/${seg(id)}/fulfil`, { values });
  },
  socialCredential(this: ClientCore, id: string, provider: string, site?: string | null) {
    return send(this, "POST", "api", `/v1/credential-requests/${seg(id)}/social`, site ? { provider, site } : { provider });
  },
  declineCredential(this: ClientCore, id: string) {
    return send(this, "POST", "api", `/v1/credential-requests/${seg(id)}/decline`, {});
  },
  siteLogins(this: ClientCore) {
    return get(this, "api", "/v1/site-logins");
  },
  removeSiteLogin(this: ClientCore, id: string) {
    return send(this, "DELETE", "api", `/v1/site-logins/${seg(id)}`);
  },
  vault(this: ClientCore) {
    return get(this, "api", "/v1/vault");
  },
  deleteVaultItem(this: ClientCore, id: string) {
    return send(this, "DELETE", "api", `/v1/vault/${seg(id)}`);
  },

  // ---- the agent's payments, payment methods and usage -----------------------------------
  paymentMethods(this: ClientCore) {
    return get(this, "api", "/v1/payment-methods");
  },
  setupPaymentMethod(this: ClientCore, surface: string, usage?: string | null) {
    return send(this, "POST", "api", "/v1/payment-methods/setup", usage ? { surface, usage } : { surface });
  },
  syncPaymentMethod(this: ClientCore, setupIntentId: string, fakeCard?: unknown) {
    return send(this, "POST", "api", "/v1/payment-methods/sync", { setupIntentId, fakeCard });
  },
  setDefaultPaymentMethod(this: ClientCore, id: string) {
    return send(this, "POST", "api", `/v1/payment-methods/${seg(id)}/default`, {});
  },
  removePaymentMethod(this: ClientCore, id: string) {
    return send(this, "DELETE", "api", `/v1/payment-methods/${seg(id)}`);
  },
  payments(this: ClientCore, { status, limit }: { status?: string | null; limit?: number | null } = {}) {
    return get(this, "api", `/v1/payments${query({ status, limit })}`);
  },
  mandates(this: ClientCore) {
    return get(this, "api", "/v1/payments");
  },
  payment(this: ClientCore, id: string) {
    return get(this, "api", `/v1/payments/${seg(id)}`);
  },
  approvePayment(this: ClientCore, id: string, body: Json) {
    return send(this, "POST", "api", `/v1/payments/${seg(id)}/approve`, body);
  },
  syncPayment(this: ClientCore, id: string, body: Json = {}) {
    return send(this, "POST", "api", `/v1/payments/${seg(id)}/sync`, body);
  },
  declinePayment(this: ClientCore, id: string) {
    return send(this, "POST", "api", `/v1/payments/${seg(id)}/decline`, {});
  },
  cancelPayment(this: ClientCore, id: string) {
    return send(this, "POST", "api", `/v1/payments/${seg(id)}/cancel`, {});
  },
  refundPayment(this: ClientCore, id: string, body: Json = {}) {
    return send(this, "POST", "api", `/v1/payments/${seg(id)}/refund`, body);
  },
  ledger(this: ClientCore) {
    return get(this, "api", "/v1/ledger");
  },
  usageSummary(this: ClientCore, q?: UsageQuery) {
    return get(this, "api", `/v1/usage${usage(q)}`);
  },
  usageItems(this: ClientCore, q?: UsageQuery) {
    return get(this, "api", `/v1/usage/items${usage(q)}`);
  },
  orgUsageSummary(this: ClientCore, q?: UsageQuery) {
    return get(this, "api", `/v1/orgs/current/usage${usage(q)}`);
  },
  orgMemberUsage(this: ClientCore, member: string, q?: UsageQuery) {
    return get(this, "api", `/v1/orgs/current/usage/members/${seg(member)}${usage(q)}`);
  },
  orgUsageItems(this: ClientCore, q: UsageQuery & { member?: string | null } = {}) {
    return get(this, "api", `/v1/orgs/current/usage/items${usage(q, { member: q.member })}`);
  },

  // ---- passkeys --------------------------------------------------------------------------
  passkeys(this: ClientCore) {
    return get(this, "api", "/v1/passkeys");
  },
  passkeyRegisterOptions(this: ClientCore, name: string) {
    return send(this, "POST", "api", "/v1/passkeys/register/options", { name });
  },
  passkeyRegisterVerify(this: ClientCore, response: unknown) {
    return send(this, "POST", "api", "/v1/passkeys/register/verify", { response });
  },
  passkeyAssertOptions(this: ClientCore, paymentId: string, route: string, paymentMethodId: string | null, ts: number, raise?: unknown) {
    const body: Json = { paymentId, route, paymentMethodId, ts };
    if (raise !== undefined && raise !== null) body.raise = raise;
    return send(this, "POST", "api", "/v1/passkeys/assert/options", body);
  },
  deletePasskey(this: ClientCore, id: string, proof?: unknown) {
    return send(this, "DELETE", "api", `/v1/passkeys/${seg(id)}`, proof === undefined || proof === null ? undefined : { proof });
  },

  // ---- computers, pairing and the local helper's approvals -------------------------------
  approveNode(this: ClientCore, code: string) {
    return send(this, "POST", "api", "/v1/nodes/pair/approve", { code });
  },
  pairInfo(this: ClientCore, code: string) {
    return get(this, "api", `/v1/nodes/pair/info${query({ code })}`);
  },
  denyPairing(this: ClientCore, code: string) {
    return send(this, "POST", "api", "/v1/nodes/pair/deny", { code });
  },
  cancelPairing(this: ClientCore, pairingId: string) {
    return send(this, "POST", "api", "/v1/nodes/pair/cancel", { pairingId });
  },
  async nodes(this: ClientCore): Promise<Computer[]> {
    return listOf<Computer>(await get(this, "edge", "/u/ambrel-cloud/nodes"), "nodes");
  },
  async computers(this: ClientCore): Promise<Computer[]> {
    const [nodes, devices] = await Promise.all([
      accountMethods.nodes.call(this),
      accountMethods.devices.call(this).catch(() => [] as unknown[]),
    ]);
    const taken = new Set<unknown>(nodes.flatMap((n) => [n.id, n.node_id]).filter((v) => v !== undefined));
    const extra: Computer[] = [];
    for (const d of Array.isArray(devices) ? devices : []) {
      if (!isPlainObject(d) || d.platform !== "node" || d.platformHeld === true || d.revoked === true || taken.has(d.id)) continue;
      extra.push({
        id: String(d.id),
        name: typeof d.name === "string" ? d.name : "",
        os: typeof d.os === "string" ? d.os : "",
        online: false,
        last_seen: d.lastSeenAt,
        caps: ["terminal"],
        computer: true,
      });
    }
    return [...nodes, ...extra];
  },
  async nodeApprovals(this: ClientCore): Promise<unknown[]> {
    try {
      return listOf(await get(this, "edge", "/u/ambrel-cloud/node-approvals"), "approvals");
    } catch (err) {
      // An instance without helper approvals answers 404 or 405.
      if (answered(err, 404, 405)) return [];
      throw err;
    }
  },
  async answerNodeApproval(this: ClientCore, id: string, allow: boolean, extra?: Json | null): Promise<boolean> {
    const body: Json = allow && extra ? { ...extra, allow } : { allow };
    try {
      await send(this, "POST", "edge", `/u/ambrel-cloud/node-approvals/${seg(id)}`, body);
      return true;
    } catch (err) {
      // Answered elsewhere already, or gone.
      if (answered(err, 409, 404)) return false;
      throw err;
    }
  },
  emergencyStopNode(this: ClientCore, id: string) {
    return send(this, "POST", "edge", `/u/ambrel-cloud/nodes/${seg(id)}/stop`, {});
  },
};

export type AccountMethods = typeof accountMethods;
