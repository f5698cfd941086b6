// Creating an organisation at the local service: its domain comes with it (a taken one refuses
// the whole creation), it starts with one company space, and a chat app's install stays pending
// for a moment before it turns active.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { AmbrelClient } from "../../core/client/client";
import { AmbrelApiError } from "../../core/client/errors";
import { Keyring, pageClient, startLocalService, type RunningService } from "../../core/client/test/support";

type Doc = Record<string, unknown>;
let svc: RunningService;

async function control(action: string, body: unknown = {}): Promise<Doc> {
  const res = await fetch(`${svc.controlUrl}/${action}`, { method: "POST", headers: { "x-control-token": svc.controlToken, "content-type": "application/json" }, body: JSON.stringify(body) });
  if (!res.ok) throw new Error(`${action}: ${res.status} ${await res.text()}`);
  return res.json();
}
const status = (p: Promise<unknown>) => p.then(() => 200, (err: unknown) => (err instanceof AmbrelApiError ? `${err.status} ${err.code}` : String(err)));

async function account(email: string): Promise<AmbrelClient> {
  const c = pageClient(svc, { store: new Keyring(0).store() });
  await c.signup(email, "a long enough password 1", email.split("@")[0]!);
  return c;
}

beforeAll(async () => {
  svc = await startLocalService();
});
afterAll(() => svc.close());

describe("creating an organisation", () => {
  it("comes with its domain waiting for the TXT record and one company space; a taken domain refuses it all", async () => {
    const kim = await account("kim@acme.com");
    const made = (await kim.work.createOrg({ name: "Acme", domain: "acme.com" })) as { org: Doc; membership: Doc };
    expect(made.org.name).toBe("Acme");
    expect(made.membership.role).toBe("owner");
    const domains = (await kim.work.domains()) as Doc[];
    expect(domains).toEqual([expect.objectContaining({ domain: "acme.com", verifiedAt: null, txtRecord: expect.stringMatching(/^quarn-verify=/) })]);
    expect(((await kim.work.spaces()) as Doc[]).map((s) => `${s.name}:${s.kind}`)).toEqual(["Company:company"]);

    const lou = await account("lou@acme.com");
    expect(await status(lou.work.createOrg({ name: "Acme two", domain: "acme.com" }))).toBe("409 conflict");
    expect(await status(lou.work.createOrg({ name: "Acme two", domain: "-bad" }))).toBe("400 invalid");
    expect(await lou.work.currentOrg()).toBeNull();
    expect(await lou.work.createOrg({ name: "Lou's" })).toMatchObject({ org: { name: "Lou's" } });
    expect(await lou.work.domains()).toEqual([]);
  });

  it("a Slack install is pending for a moment, then active", async () => {
    const max = await account("max@beta.io");
    await max.work.createOrg({ name: "Beta" });
    await control("org", { installMs: 60_000 });
    try {
      const { url } = (await max.work.slackInstallUrl()) as { url: string };
      expect((await fetch(url, { redirect: "manual" })).status).toBe(302);
      expect(((await max.work.slackIntegration()) as { install: Doc }).install.status).toBe("pending");
      await control("settings", { clockSkewMs: 61_000 });
      expect(((await max.work.slackIntegration()) as { install: Doc }).install).toMatchObject({ status: "active", teamName: "Northwind HQ" });
    } finally {
      await control("org", { installMs: 0 });
      await control("settings", { clockSkewMs: 0 });
    }
  });
});
