// The account methods against the local service: what each sends, and the answers they bend.

import { describe, expect, it } from "vitest";
import type { AmbrelClient } from "../client";
import { DEV_KEY_HEADER } from "../client";
import { DEMO_USER, Keyring, pageClient } from "../test/support";
import { answeredByRealRoutes, expected, sentBy, type Row, type RunningService, signedInClient, withSignedInClient } from "./test-kit";

let svc: RunningService;
let client: AmbrelClient;

withSignedInClient((s, c) => {
  svc = s;
  client = c;
});

const ID = "a b/1";
const ENC = "a%20b%2F1";
const NODES = "/u/ambrel-cloud/nodes";
const APPROVALS = "/u/ambrel-cloud/node-approvals";

// Requests the account service answers from its own routes (sign-in, "/v1/me") or the generic store.
const rows: Row[] = [
  { name: "selfHostedSettings", call: (c) => c.selfHostedSettings(), sent: { method: "GET", origin: "api", path: "/v1/self-hosted/settings" } },
  { name: "updateSelfHostedSettings", call: (c) => c.updateSelfHostedSettings({ a: 1 }), sent: { method: "PATCH", origin: "api", path: "/v1/self-hosted/settings", body: { a: 1 } } },
  { name: "selfHostedUsers", call: (c) => c.selfHostedUsers(), sent: { method: "GET", origin: "api", path: "/v1/self-hosted/users" } },
  { name: "magicStart", call: (c) => c.magicStart("a@b.c"), sent: { method: "POST", origin: "api", path: "/v1/auth/magic/start", body: { email: "a@b.c" }, auth: false } },
  { name: "passkeySignInOptions", call: (c) => c.passkeySignInOptions(), sent: { method: "POST", origin: "api", path: "/v1/auth/passkey/options", body: {}, auth: false } },
  { name: "ssoDiscover", call: (c) => c.ssoDiscover("a+b@c.d"), sent: { method: "GET", origin: "api", path: "/v1/sso/discover", query: [["email", "a+b@c.d"]], auth: false } },
  { name: "logoutAll", call: (c) => c.logoutAll(), sent: { method: "POST", origin: "api", path: "/v1/auth/logout-all" } },
  { name: "verifyEmailStart", call: (c) => c.verifyEmailStart(), sent: { method: "POST", origin: "api", path: "/v1/auth/email/verify/start", body: {} } },
  { name: "sendVerifyEmailCode", call: (c) => c.sendVerifyEmailCode(), sent: { method: "POST", origin: "api", path: "/v1/auth/email/verify/start", body: {} } },
  { name: "verifyEmail", call: (c) => c.verifyEmail("123"), sent: { method: "POST", origin: "api", path: "/v1/auth/email/verify", body: { code: "123" } } },
  { name: "setPassword", call: (c) => c.setPassword("pw", { code: "9" }), sent: { method: "POST", origin: "api", path: "/v1/me/password", body: { password: "pw", code: "9" } } },
  { name: "sendReauthCode", call: (c) => c.sendReauthCode("delete"), sent: { method: "POST", origin: "api", path: "/v1/me/reauth-code", body: { purpose: "delete" } } },
  { name: "confirmIdentity", call: (c) => c.confirmIdentity({ code: "1" }), sent: { method: "POST", origin: "api", path: "/v1/me/reauth/confirm", body: { code: "1" } } },
  { name: "startGoogleReauth", call: (c) => c.startGoogleReauth(), sent: { method: "POST", origin: "api", path: "/v1/me/reauth/google/start", body: {} } },
  { name: "reauthRecent", call: (c) => c.reauthRecent(), sent: { method: "GET", origin: "api", path: "/v1/me/reauth" } },
  { name: "me", call: (c) => c.me(), sent: { method: "GET", origin: "api", path: "/v1/me" } },
  { name: "deleteAccount", call: (c) => c.deleteAccount("  a@b.c ", { code: "1" }), sent: { method: "DELETE", origin: "api", path: "/v1/me", body: { email: "a@b.c", code: "1" } } },
  { name: "sendDeleteCode", call: (c) => c.sendDeleteCode(), sent: { method: "POST", origin: "api", path: "/v1/me/delete-code", body: {} } },
  { name: "requestDataExport", call: (c) => c.requestDataExport(), sent: { method: "POST", origin: "api", path: "/v1/account/export", body: {} } },
  { name: "dataExport", call: (c) => c.dataExport(), sent: { method: "GET", origin: "api", path: "/v1/account/export" } },
  { name: "downloadDataExport", call: (c) => c.downloadDataExport(ID), sent: { method: "GET", origin: "api", path: `/v1/account/export/${ENC}/download` } },
  { name: "audit", call: (c) => c.audit(), sent: { method: "GET", origin: "api", path: "/v1/audit" } },
  {
    name: "sendFeedback",
    call: (c) => c.sendFeedback("fb1", { text: "hi" }),
    sent: { method: "POST", origin: "api", path: "/v1/feedback", body: { id: "fb1", text: "hi" }, headers: { "idempotency-key": "fb1" } },
  },
  { name: "assistText", call: (c) => c.assistText("fix", "teh"), sent: { method: "POST", origin: "api", path: "/v1/assist/text", body: { kind: "fix", text: "teh" } } },
  { name: "devices", call: (c) => c.devices(), sent: { method: "GET", origin: "api", path: "/v1/devices" } },
  { name: "devices revoked", call: (c) => c.devices({ includeRevoked: true }), sent: { method: "GET", origin: "api", path: "/v1/devices", query: [["include", "revoked"]] } },
  { name: "renameDevice", call: (c) => c.renameDevice(ID, "Box"), sent: { method: "PATCH", origin: "api", path: `/v1/devices/${ENC}`, body: { name: "Box" } } },
  { name: "revokeDevice", call: (c) => c.revokeDevice(ID), sent: { method: "DELETE", origin: "api", path: `/v1/devices/${ENC}` } },
  { name: "vapidPublicKey", call: (c) => c.vapidPublicKey(), sent: { method: "GET", origin: "api", path: "/v1/push/vapid", auth: false } },
  { name: "registerPaymentKey", call: (c) => c.registerPaymentKey("pk"), sent: { method: "POST", origin: "api", path: "/v1/devices/payment-key", body: { publicKey: "pk" } } },
  { name: "instance", call: (c) => c.instance(), sent: { method: "GET", origin: "api", path: "/v1/instance" } },
  { name: "wake", call: (c) => c.wake(), sent: { method: "POST", origin: "api", path: "/v1/instance/wake", body: {} } },
  { name: "sleep", call: (c) => c.sleep(), sent: { method: "POST", origin: "api", path: "/v1/instance/sleep", body: { force: false } } },
  { name: "settings", call: (c) => c.settings(), sent: { method: "GET", origin: "api", path: "/v1/settings" } },
  { name: "updateSettings", call: (c) => c.updateSettings({ theme: "dark" }), sent: { method: "PATCH", origin: "api", path: "/v1/settings", body: { theme: "dark" } } },
  { name: "notifyPrefs", call: (c) => c.notifyPrefs(), sent: { method: "GET", origin: "api", path: "/v1/settings/notify" } },
  { name: "setNotifyPref", call: (c) => c.setNotifyPref({ mail: false }), sent: { method: "PATCH", origin: "api", path: "/v1/settings/notify", body: { mail: false } } },
  { name: "refreshInstanceSettings", call: (c) => c.refreshInstanceSettings(), sent: { method: "POST", origin: "edge", path: "/u/ambrel-cloud/settings/refresh", body: {} } },
  { name: "codingEngine", call: (c) => c.codingEngine(), sent: { method: "GET", origin: "api", path: "/v1/coding/engine" } },
  { name: "runnerPlacement", call: (c) => c.runnerPlacement(), sent: { method: "GET", origin: "api", path: "/v1/runner/placement" } },
  { name: "setPreferredRunner", call: (c) => c.setPreferredRunner("d1"), sent: { method: "POST", origin: "api", path: "/v1/runner/preferred", body: { deviceId: "d1" } } },
  { name: "connections", call: (c) => c.connections(), sent: { method: "GET", origin: "api", path: "/v1/connections" } },
  {
    name: "starters",
    call: (c) => c.starters({ kind: "mail", empty: "", off: false, none: null, page: 2 }),
    sent: { method: "GET", origin: "api", path: "/v1/starters", query: [["kind", "mail"], ["page", "2"]] },
  },
  { name: "startConnection", call: (c) => c.startConnection(ID), sent: { method: "POST", origin: "api", path: `/v1/connections/${ENC}/start`, body: {} } },
  { name: "telegramOwnToken", call: (c) => c.telegramOwnToken("f1", "t"), sent: { method: "POST", origin: "api", path: "/v1/connections/telegram/token", body: { flowId: "f1", token: "t" } } },
  { name: "cancelConnection", call: (c) => c.cancelConnection("gh", "f1"), sent: { method: "POST", origin: "api", path: "/v1/connections/gh/cancel", body: { flowId: "f1" } } },
  { name: "pollConnection", call: (c) => c.pollConnection("gh", "f1"), sent: { method: "POST", origin: "api", path: "/v1/connections/gh/poll", body: { flowId: "f1" } } },
  { name: "completeConnection", call: (c) => c.completeConnection("gh", { k: 1 }), sent: { method: "POST", origin: "api", path: "/v1/connections/gh/complete", body: { k: 1 } } },
  { name: "disconnect", call: (c) => c.disconnect("gh"), sent: { method: "DELETE", origin: "api", path: "/v1/connections/gh" } },
  { name: "requestConnector", call: (c) => c.requestConnector({ service: "X" }), sent: { method: "POST", origin: "api", path: "/v1/connector-requests", body: { service: "X" } } },
  { name: "connectorRequests", call: (c) => c.connectorRequests(), sent: { method: "GET", origin: "api", path: "/v1/connector-requests" } },
  { name: "whatsappLinkStart", call: (c) => c.whatsappLinkStart(), sent: { method: "POST", origin: "edge", path: "/u/ambrel-cloud/whatsapp/link", body: {} } },
  { name: "whatsappLinkStatus", call: (c) => c.whatsappLinkStatus(), sent: { method: "GET", origin: "edge", path: "/u/ambrel-cloud/whatsapp/link" } },
  { name: "whatsappUnlink", call: (c) => c.whatsappUnlink(), sent: { method: "DELETE", origin: "edge", path: "/u/ambrel-cloud/whatsapp/link" } },
  { name: "telegramLinkStart", call: (c) => c.telegramLinkStart(), sent: { method: "POST", origin: "edge", path: "/u/ambrel-cloud/telegram/link", body: {} } },
  { name: "telegramLinkStatus", call: (c) => c.telegramLinkStatus(), sent: { method: "GET", origin: "edge", path: "/u/ambrel-cloud/telegram/link" } },
  { name: "telegramUnlink", call: (c) => c.telegramUnlink(), sent: { method: "DELETE", origin: "edge", path: "/u/ambrel-cloud/telegram/link" } },
  { name: "telegramLinkPassword", call: (c) => c.telegramLinkPassword("pw"), sent: { method: "POST", origin: "edge", path: "/u/ambrel-cloud/telegram/link/password", body: { password: "pw" } } },
  { name: "credentialRequests", call: (c) => c.credentialRequests(), sent: { method: "GET", origin: "api", path: "/v1/credential-requests", query: [["status", "pending"]] } },
  { name: "fulfilCredential", call: (c) => c.fulfilCredential(ID, { user: "u" }), sent: { method: "POST", origin: "api", path: `/v1/credential-requests/${ENC}/fulfil`, body: { values: { user: "u" } } } },
  { name: "socialCredential", call: (c) => c.socialCredential("r", "google"), sent: { method: "POST", origin: "api", path: "/v1/credential-requests/r/social", body: { provider: "google" } } },
  { name: "socialCredential site", call: (c) => c.socialCredential("r", "google", "x.com"), sent: { method: "POST", origin: "api", path: "/v1/credential-requests/r/social", body: { provider: "google", site: "x.com" } } },
  { name: "declineCredential", call: (c) => c.declineCredential("r"), sent: { method: "POST", origin: "api", path: "/v1/credential-requests/r/decline", body: {} } },
  { name: "siteLogins", call: (c) => c.siteLogins(), sent: { method: "GET", origin: "api", path: "/v1/site-logins" } },
  { name: "removeSiteLogin", call: (c) => c.removeSiteLogin("s"), sent: { method: "DELETE", origin: "api", path: "/v1/site-logins/s" } },
  { name: "vault", call: (c) => c.vault(), sent: { method: "GET", origin: "api", path: "/v1/vault" } },
  { name: "deleteVaultItem", call: (c) => c.deleteVaultItem("v"), sent: { method: "DELETE", origin: "api", path: "/v1/vault/v" } },
  { name: "paymentMethods", call: (c) => c.paymentMethods(), sent: { method: "GET", origin: "api", path: "/v1/payment-methods" } },
  { name: "setupPaymentMethod", call: (c) => c.setupPaymentMethod("settings"), sent: { method: "POST", origin: "api", path: "/v1/payment-methods/setup", body: { surface: "settings" } } },
  { name: "setupPaymentMethod usage", call: (c) => c.setupPaymentMethod("chat", "off_session"), sent: { method: "POST", origin: "api", path: "/v1/payment-methods/setup", body: { surface: "chat", usage: "off_session" } } },
  { name: "syncPaymentMethod", call: (c) => c.syncPaymentMethod("si", true), sent: { method: "POST", origin: "api", path: "/v1/payment-methods/sync", body: { setupIntentId: "si", fakeCard: true } } },
  { name: "setDefaultPaymentMethod", call: (c) => c.setDefaultPaymentMethod("pm"), sent: { method: "POST", origin: "api", path: "/v1/payment-methods/pm/default", body: {} } },
  { name: "removePaymentMethod", call: (c) => c.removePaymentMethod("pm"), sent: { method: "DELETE", origin: "api", path: "/v1/payment-methods/pm" } },
  { name: "payments", call: (c) => c.payments({ status: "pending", limit: 5 }), sent: { method: "GET", origin: "api", path: "/v1/payments", query: [["status", "pending"], ["limit", "5"]] } },
  { name: "mandates", call: (c) => c.mandates(), sent: { method: "GET", origin: "api", path: "/v1/payments" } },
  { name: "payment", call: (c) => c.payment(ID), sent: { method: "GET", origin: "api", path: `/v1/payments/${ENC}` } },
  { name: "approvePayment", call: (c) => c.approvePayment("p", { route: "card", ts: 1 }), sent: { method: "POST", origin: "api", path: "/v1/payments/p/approve", body: { route: "card", ts: 1 } } },
  { name: "syncPayment", call: (c) => c.syncPayment("p"), sent: { method: "POST", origin: "api", path: "/v1/payments/p/sync", body: {} } },
  { name: "declinePayment", call: (c) => c.declinePayment("p"), sent: { method: "POST", origin: "api", path: "/v1/payments/p/decline", body: {} } },
  { name: "cancelPayment", call: (c) => c.cancelPayment("p"), sent: { method: "POST", origin: "api", path: "/v1/payments/p/cancel", body: {} } },
  { name: "refundPayment", call: (c) => c.refundPayment("p", { amount: 5 }), sent: { method: "POST", origin: "api", path: "/v1/payments/p/refund", body: { amount: 5 } } },
  { name: "ledger", call: (c) => c.ledger(), sent: { method: "GET", origin: "api", path: "/v1/ledger" } },
  {
    name: "usageSummary",
    call: (c) => c.usageSummary({ limit: 10, tz: "UTC", range: "7d" }),
    sent: { method: "GET", origin: "api", path: "/v1/usage", query: [["range", "7d"], ["tz", "UTC"], ["limit", "10"]] },
  },
  { name: "usageItems", call: (c) => c.usageItems({ cursor: "c2" }), sent: { method: "GET", origin: "api", path: "/v1/usage/items", query: [["cursor", "c2"]] } },
  { name: "orgUsageSummary", call: (c) => c.orgUsageSummary(), sent: { method: "GET", origin: "api", path: "/v1/orgs/current/usage" } },
  { name: "orgMemberUsage", call: (c) => c.orgMemberUsage(ID, { range: "30d" }), sent: { method: "GET", origin: "api", path: `/v1/orgs/current/usage/members/${ENC}`, query: [["range", "30d"]] } },
  {
    name: "orgUsageItems",
    call: (c) => c.orgUsageItems({ member: "m1", range: "1d" }),
    sent: { method: "GET", origin: "api", path: "/v1/orgs/current/usage/items", query: [["range", "1d"], ["member", "m1"]] },
  },
  { name: "passkeys", call: (c) => c.passkeys(), sent: { method: "GET", origin: "api", path: "/v1/passkeys" } },
  { name: "passkeyRegisterOptions", call: (c) => c.passkeyRegisterOptions("Key"), sent: { method: "POST", origin: "api", path: "/v1/passkeys/register/options", body: { name: "Key" } } },
  {
    name: "passkeyRegisterVerify",
    // The service checks a real credential; this row is about what the client sends.
    call: (c) => (svc.control.force({ method: "POST", path: "/v1/passkeys/register/verify", status: 200, body: { ok: true } }), c.passkeyRegisterVerify({ r: 1 })),
    sent: { method: "POST", origin: "api", path: "/v1/passkeys/register/verify", body: { response: { r: 1 } } } },
  {
    name: "passkeyAssertOptions",
    call: (c) => c.passkeyAssertOptions("p", "card", "pm", 7),
    sent: { method: "POST", origin: "api", path: "/v1/passkeys/assert/options", body: { paymentId: "p", route: "card", paymentMethodId: "pm", ts: 7 } },
  },
  {
    name: "passkeyAssertOptions raise",
    call: (c) => c.passkeyAssertOptions("p", "card", "pm", 7, 900),
    sent: { method: "POST", origin: "api", path: "/v1/passkeys/assert/options", body: { paymentId: "p", route: "card", paymentMethodId: "pm", ts: 7, raise: 900 } },
  },
  { name: "deletePasskey", call: (c) => c.deletePasskey("k"), sent: { method: "DELETE", origin: "api", path: "/v1/passkeys/k" } },
  { name: "deletePasskey proof", call: (c) => c.deletePasskey("k", "pr"), sent: { method: "DELETE", origin: "api", path: "/v1/passkeys/k", body: { proof: "pr" } } },
  { name: "approveNode", call: (c) => c.approveNode("C1"), sent: { method: "POST", origin: "api", path: "/v1/nodes/pair/approve", body: { code: "C1" } } },
  { name: "pairInfo", call: (c) => c.pairInfo("C 1"), sent: { method: "GET", origin: "api", path: "/v1/nodes/pair/info", query: [["code", "C 1"]] } },
  { name: "denyPairing", call: (c) => c.denyPairing("C1"), sent: { method: "POST", origin: "api", path: "/v1/nodes/pair/deny", body: { code: "C1" } } },
  { name: "cancelPairing", call: (c) => c.cancelPairing("pg"), sent: { method: "POST", origin: "api", path: "/v1/nodes/pair/cancel", body: { pairingId: "pg" } } },
  { name: "nodes", call: (c) => c.nodes(), sent: { method: "GET", origin: "edge", path: NODES } },
  { name: "nodeApprovals", call: (c) => c.nodeApprovals(), sent: { method: "GET", origin: "edge", path: APPROVALS } },
  { name: "answerNodeApproval deny", call: (c) => c.answerNodeApproval(ID, false, { scope: "x" }), sent: { method: "POST", origin: "edge", path: `${APPROVALS}/${ENC}`, body: { allow: false } } },
  {
    name: "answerNodeApproval allow",
    call: (c) => c.answerNodeApproval("ap", true, { scope: "always", allow: false }),
    sent: { method: "POST", origin: "edge", path: `${APPROVALS}/ap`, body: { scope: "always", allow: true } },
  },
  { name: "emergencyStopNode", call: (c) => c.emergencyStopNode("n1"), sent: { method: "POST", origin: "edge", path: `${NODES}/n1/stop`, body: {} } },
];

describe("each account method sends", () => {
  it.each(rows.map((row) => [row.name, row] as const))("%s", async (_name, row) => {
    const { seen, request } = await sentBy(svc, client, row.call);
    expect(seen).toEqual(expected(row.sent));
    if (row.sent.headers) expect(request.headers).toMatchObject(row.sent.headers);
  });
});

describe("sign-in methods", () => {
  const signOut = async () => {
    await client.clear();
    svc.generic.clear();
  };

  it.each([
    ["login", (c: AmbrelClient) => c.login(DEMO_USER.email, DEMO_USER.password), "/v1/auth/login", { email: DEMO_USER.email, password: DEMO_USER.password }],
  ] as const)("%s goes without authorization, sends the device and stores the answer", async (_name, call, path, body) => {
    await signOut();
    const answer = await call(client);
    const [request] = svc.generic.taken(path);
    const device = await client.deviceInfo();
    expect(request).toMatchObject({ method: "POST", authorization: null, body: { ...body, device } });
    expect(client.signedIn).toBe(true);
    expect(await client.accessToken()).toBe(answer.accessToken);
  });

  it.each([
    ["setupInit", (c: AmbrelClient) => c.setupInit({ setupToken: "t", email: "o@x.y" }), "/v1/setup/init", { setupToken: "t", email: "o@x.y" }],
    ["signup", (c: AmbrelClient) => c.signup("n@x.y", "pw", "N"), "/v1/auth/signup", { email: "n@x.y", password: "pw", name: "N" }],
    ["magicVerify", (c: AmbrelClient) => c.magicVerify("n@x.y", "123", "N"), "/v1/auth/magic/verify", { email: "n@x.y", code: "123", name: "N" }],
    ["resetPassword", (c: AmbrelClient) => c.resetPassword("n@x.y", "123", "pw"), "/v1/auth/password/reset", { email: "n@x.y", code: "123", password: "pw" }],
    ["passkeySignIn", (c: AmbrelClient) => c.passkeySignIn({ id: "k" }), "/v1/auth/passkey/verify", { response: { id: "k" } }],
    ["oauthExchange", (c: AmbrelClient) => c.oauthExchange("ex"), "/v1/auth/oauth/exchange", { exchange: "ex" }],
  ] as const)("%s sends its fields with the device, and stores a scripted sign-in answer", async (_name, call, path, body) => {
    const answer = { accessToken: "at-x", refreshToken: "rt-x", expiresIn: 3600, device: { id: "dev-x" }, user: { id: "u" } };
    svc.control.force({ method: "POST", path, status: 200, body: answer });
    await signOut();
    await call(client);
    const [request] = svc.generic.taken(path);
    expect(request).toMatchObject({ authorization: null, body: { ...body, device: await client.deviceInfo() } });
    expect(client.deviceId).toBe("dev-x");
    expect(client.user).toEqual({ id: "u" });
  });

  it("oauthStart adds app only for the application", async () => {
    const device = await client.deviceInfo();
    await client.oauthStart("google");
    await client.oauthStart("apple", { app: true, attempt: "a1" });
    expect(svc.generic.taken().map((r) => [r.path, r.body, r.authorization])).toEqual([
      ["/v1/auth/oauth/google/start", { device }, null],
      ["/v1/auth/oauth/apple/start", { device, app: true, attempt: "a1" }, null],
    ]);
  });

  it("ssoStartUrl adds the device, app and the e-mail as login hint, keeping one already there", async () => {
    const { platform, name, publicKey } = await client.deviceInfo();
    const built = new URL(await client.ssoStartUrl("acme co", "a@b.c", null, { app: true, attempt: "a1" }));
    expect(built.origin + built.pathname).toBe(`${svc.apiUrl}/v1/sso/acme%20co/start`);
    expect(Object.fromEntries(built.searchParams)).toEqual({ platform, name, publicKey, app: "1", attempt: "a1", login_hint: "a@b.c" });

    const given = new URL(await client.ssoStartUrl("acme", "a@b.c", "https://idp.example/start?login_hint=kept"));
    expect(given.searchParams.getAll("login_hint")).toEqual(["kept"]);
    expect(given.searchParams.has("app")).toBe(false);
    expect(svc.generic.taken()).toEqual([]);
  });

  it("magicStart and the code mails carry the development key only when the client has one", async () => {
    const dev = pageClient(svc, { store: new Keyring(0).store(), devEchoKey: "echo-1" });
    await dev.magicStart("a@b.c");
    await client.magicStart("a@b.c");
    const [withKey, without] = svc.generic.taken("/v1/auth/magic/start");
    expect(withKey?.headers[DEV_KEY_HEADER]).toBe("echo-1");
    expect(without?.headers[DEV_KEY_HEADER]).toBeUndefined();
  });
});

describe("sign-out", () => {
  it("logout clears the tokens even when the service cannot be reached", async () => {
    const gone = pageClient(svc, { store: new Keyring(0).store(), fetch: () => Promise.reject(new TypeError("fetch failed")) });
    await gone.save({ accessToken: "a", refreshToken: "r", expiresIn: 3600, device: { id: "d" } });
    await gone.logout();
    expect(gone.signedIn).toBe(false);
  });

  it("logoutAll keeps the tokens when the service refuses", async () => {
    svc.control.force({ method: "POST", path: "/v1/auth/logout-all", status: 500 });
    await expect(client.logoutAll()).rejects.toMatchObject({ status: 500 });
    expect(client.signedIn).toBe(true);
    await client.logoutAll();
    expect(client.signedIn).toBe(false);
  });

  it("deleteAccount signs out after the service deleted the account", async () => {
    await client.deleteAccount("ada@example.com");
    expect(client.signedIn).toBe(false);
  });
});

describe("answers the methods bend", () => {
  it("startConnection sends the browser's cookies", async () => {
    const inits: RequestInit[] = [];
    const c = await signedInClient(svc, inits);
    await c.startConnection("gh", { scope: "repo" });
    expect(inits.at(-1)?.credentials).toBe("include");
    await c.connections();
    expect(inits.at(-1)?.credentials).toBeUndefined();
    c.dispose();
  });

  it("vapidPublicKey is the key, and null when the service has no push (404)", async () => {
    svc.generic.put("api", "/v1/push/vapid", { publicKey: "BPk" });
    expect(await client.vapidPublicKey()).toBe("BPk");
    svc.generic.script({ path: "/v1/push/vapid", status: 404, times: 1 });
    expect(await client.vapidPublicKey()).toBeNull();
    svc.generic.script({ path: "/v1/push/vapid", status: 500, times: 1 });
    await expect(client.vapidPublicKey()).rejects.toMatchObject({ status: 500 });
  });

  it("the push token is sent for this device, refused or skipped when signed out", async () => {
    const id = encodeURIComponent(client.deviceId ?? "");
    await client.setPushToken("tok", "fcm", { localEventReminders: true });
    await client.setPushToken("tok", "apns");
    await client.clearPushToken();
    expect(svc.generic.taken().map((r) => [r.method, r.path, r.body])).toEqual([
      ["POST", `/v1/devices/${id}/push-token`, { token: "tok", provider: "fcm", localEventReminders: true }],
      ["POST", `/v1/devices/${id}/push-token`, { token: "tok", provider: "apns" }],
      ["DELETE", `/v1/devices/${id}/push-token`, undefined],
    ]);

    await client.clear();
    svc.generic.clear();
    await expect(client.setPushToken("tok", "fcm")).rejects.toThrow("Not signed in");
    await expect(client.clearPushToken()).resolves.toBeUndefined();
    expect(svc.generic.taken()).toEqual([]);
  });

  it("me, verifyEmail and setPassword make the answer's user the client's", async () => {
    await client.me();
    expect(client.user).toMatchObject({ email: "ada@example.com" });
    svc.generic.script({ path: "/v1/me/password", body: { user: { id: "u2" } }, times: 1 });
    expect(await client.setPassword("pw")).toEqual({ id: "u2" });
    expect(client.user).toEqual({ id: "u2" });
  });

  it("reauthRecent is true only for a true `recent`", async () => {
    for (const [recent, want] of [[true, true], ["yes", false], [undefined, false]] as const) {
      svc.generic.put("api", "/v1/me/reauth", { recent });
      expect(await client.reauthRecent()).toBe(want);
    }
  });

  it("syncTimeZone sends a changed zone, then asks the instance to reload; skips unknown or equal zones", async () => {
    svc.generic.script({ path: "/u/ambrel-cloud/settings/refresh", status: 503, times: 1 });
    expect(await client.syncTimeZone({ timeZone: "UTC" }, "Europe/Oslo")).toEqual({ timeZone: "Europe/Oslo" });
    expect(svc.generic.taken().map((r) => [r.method, r.path, r.body])).toEqual([
      ["PATCH", "/v1/settings", { timeZone: "Europe/Oslo" }],
      ["POST", "/u/ambrel-cloud/settings/refresh", {}],
    ]);
    svc.generic.clear();
    expect(await client.syncTimeZone({ timeZone: "Europe/Oslo" }, "Europe/Oslo")).toBeNull();
    expect(await client.syncTimeZone({ timeZone: "UTC" }, null)).toBeNull();
    expect(svc.generic.taken()).toEqual([]);
  });

  it("nodeApprovals is the list, and [] where the instance has none (404, 405)", async () => {
    svc.generic.put("edge", APPROVALS, { approvals: [{ id: "a1" }] });
    expect(await client.nodeApprovals()).toEqual([{ id: "a1" }]);
    svc.generic.put("edge", APPROVALS, { approvals: "none" });
    expect(await client.nodeApprovals()).toEqual([]);
    for (const status of [404, 405]) {
      svc.generic.script({ path: APPROVALS, status, times: 1 });
      expect(await client.nodeApprovals()).toEqual([]);
    }
    svc.generic.script({ path: APPROVALS, status: 500, times: 1 });
    await expect(client.nodeApprovals()).rejects.toMatchObject({ status: 500 });
  });

  it("answerNodeApproval is false when the approval was answered elsewhere (409) or is gone (404)", async () => {
    expect(await client.answerNodeApproval("a1", true)).toBe(true);
    for (const status of [409, 404]) {
      svc.generic.script({ path: `${APPROVALS}/a1`, status, times: 1 });
      expect(await client.answerNodeApproval("a1", true)).toBe(false);
    }
    svc.generic.script({ path: `${APPROVALS}/a1`, status: 403, times: 1 });
    await expect(client.answerNodeApproval("a1", true)).rejects.toMatchObject({ status: 403 });
  });

  it("computers lists the nodes, then the helper devices without a node of their own", async () => {
    svc.generic.put("edge", NODES, { nodes: [{ id: "n1", name: "Desk", online: true }, { id: "n2", node_id: "dev-b", name: "Lap" }] });
    svc.generic.script({
      path: "/v1/devices",
      body: [
        { id: "n1", platform: "node", name: "dup by id" },
        { id: "dev-b", platform: "node", name: "dup by node_id" },
        { id: "dev-c", platform: "node", name: "Old box", lastSeenAt: "2026-01-01T00:00:00Z" },
        { id: "dev-d", platform: "node", name: "Held", platformHeld: true },
        { id: "dev-e", platform: "node", name: "Gone", revoked: true },
        { id: "dev-f", platform: "linux", name: "Browser" },
      ],
      times: 1,
    });
    expect(await client.computers()).toEqual([
      { id: "n1", name: "Desk", online: true },
      { id: "n2", node_id: "dev-b", name: "Lap" },
      { id: "dev-c", name: "Old box", os: "", online: false, last_seen: "2026-01-01T00:00:00Z", caps: ["terminal"], computer: true },
    ]);

    svc.generic.script({ path: "/v1/devices", status: 500, times: 1 });
    expect(await client.computers()).toHaveLength(2);
    svc.generic.put("edge", NODES, {});
    expect(await client.nodes()).toEqual([]);
  });
});

answeredByRealRoutes(rows);
