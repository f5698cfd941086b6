// The exposure report at the local service: findings from the control action, a scan that moves
// the summary's last scan only once it has run (or never, when told), fix and ignore closing a
// finding once, and a member refused.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { AmbrelClient } from "../../core/client/client";
import { AmbrelApiError } from "../../core/client/errors";
import { Keyring, pageClient, signIn, startLocalService, type RunningService } from "../../core/client/test/support";

type Doc = Record<string, unknown>;
let svc: RunningService;
let ada: AmbrelClient;

async function control(action: string, body: unknown = {}): Promise<Doc> {
  const res = await fetch(`${svc.controlUrl}/${action}`, { method: "POST", headers: { "x-control-token": svc.controlToken, "content-type": "application/json" }, body: JSON.stringify(body) });
  if (!res.ok) throw new Error(`${action}: ${res.status} ${await res.text()}`);
  return res.json();
}
const status = (p: Promise<unknown>) => p.then(() => 200, (err: unknown) => (err instanceof AmbrelApiError ? `${err.status} ${err.code}` : String(err)));
const summary = async () => (await ada.work.exposureSummary()) as { lastScanAt: string | null; open: number; fixed: number; ignored: number; top: Doc[] };

beforeAll(async () => {
  svc = await startLocalService();
  ada = pageClient(svc, { store: new Keyring(0).store() });
  await signIn(ada);
  await ada.work.currentOrg();
  await control("governance", {
    exposure: {
      findings: [
        { severity: "high", kind: "link_public", resource: "Payroll", source: "Company drive" },
        { severity: "low", kind: "link_public", resource: "Menu" },
        { severity: "critical", kind: "secret_in_channel", resource: "Key", source: "#general" },
      ],
    },
  });
});
afterAll(() => svc.close());

describe("the exposure report at the local service", () => {
  it("a scan moves lastScanAt only after it ran; one told never to finish leaves it", async () => {
    const [first] = (await ada.work.exposureFindings()) as Doc[];
    expect((await summary()).lastScanAt).toBeNull();
    await control("governance", { exposure: { scanMs: 60_000 } });
    expect(await ada.work.scanExposure(String(first!.sourceId))).toEqual({ queued: true });
    expect((await summary()).lastScanAt).toBeNull();
    await control("settings", { clockSkewMs: 61_000 });
    try {
      const moved = (await summary()).lastScanAt;
      expect(moved).not.toBeNull();
      await control("governance", { exposure: { scanMs: null } });
      await ada.work.scanExposure(String(first!.sourceId));
      await control("settings", { clockSkewMs: 10 * 60_000 });
      expect((await summary()).lastScanAt).toBe(moved);
    } finally {
      await control("settings", { clockSkewMs: 0 });
    }
    expect(await status(ada.work.scanExposure("src_nope"))).toBe("404 not_found");
  });

  it("fix and ignore close a finding once; the summary counts them and the top issue follows", async () => {
    const list = (await ada.work.exposureFindings()) as Doc[];
    const key = list.find((f) => (f.detail as Doc).resource === "Key")!;
    const menu = list.find((f) => (f.detail as Doc).resource === "Menu")!;
    expect((await summary()).top[0]).toMatchObject({ kind: "link_public", count: 2, severity: "high" });
    expect(await ada.work.fixExposure(String(key.id))).toMatchObject({ result: "deleted_message", finding: { status: "fixed" } });
    expect(await ada.work.fixExposure(String(key.id))).toMatchObject({ result: "already_removed" });
    expect(await ada.work.ignoreExposure(String(menu.id), "Reviewed")).toMatchObject({ finding: { status: "ignored", reason: "Reviewed" } });
    expect(await summary()).toMatchObject({ open: 1, fixed: 1, ignored: 1 });
    const audit = ((await control("governance")).audit as Doc[]).map((e) => e.action);
    expect(audit).toEqual(expect.arrayContaining(["exposure.scan", "exposure.fix", "exposure.ignore"]));
  });

  it("is refused to a member", async () => {
    const bo = pageClient(svc, { store: new Keyring(0).store() });
    await bo.signup("bo@example.com", "a long enough password 1", "Bo");
    await control("org", { organisation: { email: "bo@example.com", name: "Northwind", role: "member" } });
    expect(await status(bo.work.exposureFindings())).toBe("403 forbidden");
    expect(await status(bo.work.scanExposure("x"))).toBe("403 forbidden");
  });
});
