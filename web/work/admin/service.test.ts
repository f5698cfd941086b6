// The administration routes of the local service through the platform client: no change grants
// more than the caller's role holds, offboarding, invites, nested groups, domains proved by their
// TXT record, sign-on that keeps its secret without ever answering it, and a chat app's install.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { AmbrelClient } from "../../core/client/client";
import { AmbrelApiError } from "../../core/client/errors";
import { Keyring, pageClient, signIn, startLocalService, type RunningService } from "../../core/client/test/support";

type Doc = Record<string, unknown>;
let svc: RunningService;
let ada: AmbrelClient;
let ian: AmbrelClient;

async function control(action: string, body: unknown = {}): Promise<Doc> {
  const res = await fetch(`${svc.controlUrl}/${action}`, { method: "POST", headers: { "x-control-token": svc.controlToken, "content-type": "application/json" }, body: JSON.stringify(body) });
  if (!res.ok) throw new Error(`${action}: ${res.status} ${await res.text()}`);
  return res.json();
}
const status = (p: Promise<unknown>) => p.then(() => 200, (err: unknown) => (err instanceof AmbrelApiError ? `${err.status} ${err.code}` : String(err)));
const members = async (c: AmbrelClient) => (await c.work.members()) as { userId: string; name: string; email: string; role: string; kind: string; status: string }[];

beforeAll(async () => {
  svc = await startLocalService();
  ada = pageClient(svc, { store: new Keyring(0).store() });
  await signIn(ada);
  await ada.work.currentOrg();
  ian = pageClient(svc, { store: new Keyring(0).store() });
  await ian.signup("ian@example.com", "a long enough password 1", "Ian");
  await control("org", { organisation: { email: "ian@example.com", name: "Northwind", role: "admin" } });
});
afterAll(() => svc.close());

describe("administration at the local service", () => {
  it("an admin grants nothing beyond their role; people are listed before agents", async () => {
    const list = await members(ada);
    expect(list.map((m) => `${m.name}:${m.kind}`)).toEqual(["Ada:person", "Grace Hopper:person", "Ian:person", "Finance helper:agent"]);
    const grace = list.find((m) => m.name === "Grace Hopper")!.userId;
    const adaId = list[0]!.userId;
    expect(await status(ian.work.updateMember(grace, { role: "owner" }))).toBe("403 forbidden");
    expect(await status(ian.work.updateMember(grace, { role: "billing_admin" }))).toBe("403 forbidden");
    expect(await status(ian.work.updateMember(adaId, { role: "member" }))).toBe("403 forbidden");
    expect(await status(ian.work.invite({ emails: ["x@y.io"], role: "owner" }))).toBe("403 forbidden");
    expect(await status(ian.work.invite({ emails: ["x@y.io"], role: "billing_admin" }))).toBe("403 forbidden");
    expect(await ian.work.updateMember(grace, { role: "security_admin" })).toMatchObject({ role: "security_admin" });
    expect(await status(ada.work.invite({ emails: ["x@y.io"], role: "owner" }))).toBe("403 forbidden");
  });

  it("invites: the known and pending skipped with reasons, a link each; resend renews an expired one; revoke", async () => {
    await control("org", { mail: false });
    const answer = (await ada.work.invite({ emails: ["New@X.io", "grace@northwind.example", "new@x.io"], role: "viewer" })) as { invited: Doc[]; skipped: Doc[] };
    expect(answer.invited).toEqual([{ email: "new@x.io", url: expect.stringContaining("/join?token="), emailed: false }]);
    expect(answer.skipped).toEqual([{ email: "grace@northwind.example", reason: "already_member" }]);
    expect(((await ada.work.invite({ emails: ["new@x.io"] })) as { skipped: Doc[] }).skipped).toEqual([{ email: "new@x.io", reason: "pending" }]);
    expect(await status(ada.work.invite({ emails: ["nope"] }))).toBe("400 invalid");

    await control("org", { invites: [{ email: "old@x.io", days: -1 }] });
    const open = (await ada.work.invites()) as { id: string; email: string; expired: boolean; url: string | null; invitedByName: string }[];
    expect(open.map((i) => `${i.email}:${i.expired}`)).toEqual(["new@x.io:false", "old@x.io:true"]);
    const old = open[1]!;
    const resent = (await ada.work.resendInvite(old.id)) as { emailed: boolean; url: string; renewed: boolean };
    expect(resent).toMatchObject({ emailed: false, renewed: true });
    const again = (await ada.work.resendInvite(old.id)) as { url: string; renewed: boolean };
    expect(again).toMatchObject({ url: resent.url, renewed: false });
    await ada.work.revokeInvite(open[0]!.id);
    expect(((await ada.work.invites()) as Doc[]).map((i) => i.email)).toEqual(["old@x.io"]);
    await control("org", { mail: true });
  });

  it("offboarding suspends, leaves groups and revokes delegations, counting them", async () => {
    const bo = pageClient(svc, { store: new Keyring(0).store() });
    await bo.signup("bo@example.com", "a long enough password 2", "Bo");
    await control("org", { organisation: { email: "bo@example.com", name: "Northwind", role: "member" }, delegations: ["bo@example.com", "bo@example.com"] });
    const boId = (await members(ada)).find((m) => m.name === "Bo")!.userId;
    const [everyone] = (await ada.work.groups()) as { id: string; memberIds: string[] }[];
    await ada.work.setGroupMembers(everyone!.id, [...everyone!.memberIds, boId]);
    expect(await ada.work.removeMember(boId)).toMatchObject({ delegationsRevoked: 2 });
    expect((await members(ada)).find((m) => m.userId === boId)?.status).toBe("suspended");
    expect(((await ada.work.groups()) as { memberIds: string[] }[]).some((g) => g.memberIds.includes(boId))).toBe(false);
    expect(await status(bo.work.members())).toBe("403 forbidden");
    expect(await status(ada.work.removeMember((await members(ada))[0]!.userId))).toBe("403 forbidden");
    bo.dispose();
  });

  it("groups nest, never inside themselves; a deleted group's children move up", async () => {
    const a = (await ada.work.createGroup({ name: " Sales ", parentId: null })) as { id: string; name: string };
    const b = (await ada.work.createGroup({ name: "EMEA", parentId: a.id })) as { id: string; parentId: string };
    const c = (await ada.work.createGroup({ name: "Nordics", parentId: b.id })) as { id: string };
    expect([a.name, b.parentId]).toEqual(["Sales", a.id]);
    expect(await status(ada.work.updateGroup(a.id, { parentId: c.id }))).toBe("400 invalid");
    expect(await status(ada.work.updateGroup(a.id, { parentId: a.id }))).toBe("400 invalid");
    expect(await status(ada.work.setGroupMembers(a.id, ["usr_nobody"]))).toBe("400 invalid");
    await ada.work.deleteGroup(b.id);
    const groups = (await ada.work.groups()) as { id: string; parentId: string | null; externalId: string | null; name: string }[];
    expect(groups.find((g) => g.id === c.id)?.parentId).toBe(a.id);
    expect(groups.find((g) => g.name === "Engineering")?.externalId).toBeTruthy();
  });

  it("a domain is added normalised and verified only once its TXT record is published", async () => {
    const d = (await ada.work.addDomain(" Northwind.EXAMPLE ")) as { id: string; domain: string; txtRecord: string; verifiedAt: string | null };
    expect(d).toMatchObject({ domain: "northwind.example", verifiedAt: null });
    expect(await status(ada.work.addDomain("northwind.example"))).toBe("409 conflict");
    expect(await status(ada.work.addDomain("-a.com"))).toBe("400 invalid");
    expect(await status(ada.work.verifyDomain(d.id))).toBe("400 dns_txt_missing");
    await control("org", { publish: { domain: "northwind.example", value: "something else" } });
    expect(await status(ada.work.verifyDomain(d.id))).toBe("400 not_verified");
    await control("org", { publish: { domain: "northwind.example" } });
    expect(await ada.work.verifyDomain(d.id)).toMatchObject({ verifiedAt: expect.any(String) });
  });

  it("sign-on: owner only, the secret kept when none is sent and never answered; the SCIM token kept hashed", async () => {
    expect(await status(ian.work.sso())).toBe("403 forbidden");
    const oidc = { kind: "oidc", enforce: false, config: { issuer: "https://idp.test", clientId: "quarn" } };
    expect(await status(ada.work.saveSso(oidc))).toBe("400 invalid");
    const saved = await ada.work.saveSso({ ...oidc, config: { ...oidc.config, clientSecret: "s3cret" } });
    expect(JSON.stringify(saved)).not.toContain("s3cret");
    const held = async () => Object.values((await control("org")).sso as Record<string, { clientSecretHash: string | null; scimTokenHash: string | null }>)[0]!;
    const hash = (await held()).clientSecretHash;
    expect(await ada.work.saveSso({ ...oidc, enforce: true })).toMatchObject({ enforce: true, config: { hasClientSecret: true } });
    expect((await held()).clientSecretHash).toBe(hash);

    const cert = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----";
    const saml = { kind: "saml", enforce: false, config: { idpIssuer: "e", entryPoint: "https://idp.test/sso" } };
    expect(await status(ada.work.saveSso(saml))).toBe("400 invalid");
    await ada.work.saveSso({ ...saml, config: { ...saml.config, certs: [cert] } });
    expect(await ada.work.saveSso(saml)).toMatchObject({ config: { certFingerprints: [expect.any(String)], hasClientSecret: false } });

    const { token } = (await ada.work.rotateScimToken()) as { token: string };
    expect(JSON.stringify(await control("org"))).not.toContain(token);
    expect(await ada.work.sso()).toMatchObject({ scim: { enabled: true, tokenCreatedAt: expect.any(String) } });
  });

  it("a chat app installs through its address and returns to its page; Google Chat needs a verified domain", async () => {
    expect(await ada.work.slackIntegration()).toEqual({ configured: true, install: null });
    const { url } = (await ada.work.slackInstallUrl()) as { url: string };
    const res = await fetch(url, { redirect: "manual" });
    expect(res.status).toBe(302);
    expect(res.headers.get("location")).toMatch(/\/app\/work\/admin\/slack\?slack=installed$/);
    expect((await fetch(url, { redirect: "manual" })).status).toBe(400);
    expect(await ada.work.slackIntegration()).toMatchObject({ install: { status: "active", teamName: "Northwind HQ" } });
    await ada.work.disconnectSlack();
    expect(await ada.work.slackIntegration()).toMatchObject({ install: { status: "removed", disabledReason: "Removed by Ada" } });
    await control("org", { integrations: { teams: { configured: false } } });
    expect(await ada.work.teamsIntegration()).toEqual({ configured: false, install: null });
    expect(await status(ada.work.teamsInstallUrl())).toBe("409 not_configured");
    await control("org", { integrations: { teams: { configured: true } } });
  });
});
