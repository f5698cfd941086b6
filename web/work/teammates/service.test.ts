// The teammate routes of the local service through the platform client: the promotion rule and
// who may override it, spaces the owner cannot read refused by id, the kill switch and resume,
// and delegations that need a tool and a future end.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { AmbrelClient } from "../../core/client/client";
import { AmbrelApiError } from "../../core/client/errors";
import { Keyring, pageClient, signIn, startLocalService, type RunningService } from "../../core/client/test/support";

let svc: RunningService;
let ada: AmbrelClient;
type Rec = Record<string, unknown>;

async function control(action: string, body: unknown = {}): Promise<Rec> {
  const res = await fetch(`${svc.controlUrl}/${action}`, { method: "POST", headers: { "x-control-token": svc.controlToken, "content-type": "application/json" }, body: JSON.stringify(body) });
  if (!res.ok) throw new Error(`${action}: ${res.status} ${await res.text()}`);
  return res.json() as Promise<Rec>;
}
const failure = (p: Promise<unknown>) => p.then(() => null, (err: unknown) => (err instanceof AmbrelApiError ? err : null));

beforeAll(async () => {
  svc = await startLocalService();
  ada = pageClient(svc, { store: new Keyring(0).store() });
  await signIn(ada);
});
afterAll(() => svc.close());

describe("teammates at the local service", () => {
  it("refuses spaces the owner cannot read by id, and promotion without the rule or an override", async () => {
    const spaces = (await ada.work.spaces()) as Rec[];
    const board = String(spaces.find((s) => s.name === "Board")!.id);
    const refused = await failure(ada.work.createAgent({ name: "Scout", job: "Reads the board minutes.", spaceIds: [board], stage: "shadow" }));
    expect(refused?.status).toBe(403);
    expect(refused?.details?.spaceIds).toEqual([board]);
    expect((await failure(ada.work.createAgent({ name: "9 lives", job: "Reads the board minutes." })))?.status).toBe(400);

    const made = (await ada.work.createAgent({ name: "Scout", job: "Reads the handbook for answers.", stage: "shadow", budget: 1234 })) as Rec;
    expect(made).toMatchObject({ stage: "shadow", budgetCentsMonth: 1234, spacesNone: true });
    const id = String(made.id);
    expect((await failure(ada.work.setStage(id, "supervised")))?.code).toBe("not_eligible");
    expect(((await ada.work.scorecard(id)) as Rec).promotion).toEqual({ eligible: false, rate: 0, needed: 10 });
    expect(((await ada.work.setStage(id, "supervised", { override: true, reason: "r" })) as Rec).stage).toBe("supervised");

    // Paused and back to where it was is no promotion; the kill switch resumes to the stage it stopped at.
    await ada.work.setStage(id, "paused");
    expect(((await ada.work.setStage(id, "supervised")) as Rec).stage).toBe("supervised");
    await ada.work.kill("agent", id);
    expect(((await ada.work.agent(id)) as Rec).stage).toBe("paused");
    expect((((await ada.work.kill("agent", id, { resume: true })) as Rec).agent as Rec).stage).toBe("supervised");
  });

  it("a delegation needs a tool and an end in the future; revoking keeps it as past", async () => {
    const id = String(((await ada.work.agents()) as Rec[]).find((a) => a.name === "Finance helper")!.id);
    const soon = new Date(Date.now() + 86_400_000).toISOString();
    expect((await failure(ada.work.delegate({ agentId: id, tools: [], expiresAt: soon })))?.status).toBe(400);
    expect((await failure(ada.work.delegate({ agentId: id, tools: ["gmail.send"], expiresAt: "2020-01-01T00:00:00Z" })))?.status).toBe(400);
    const d = (await ada.work.delegate({ agentId: id, tools: ["gmail.send"], resources: { scope: ["inbox"] }, expiresAt: soon })) as Rec;
    await ada.work.revokeDelegation(String(d.id));
    const list = (await ada.work.delegations(id)) as Rec[];
    expect(list.find((x) => x.id === d.id)).toMatchObject({ tools: ["gmail.send"], resources: { scope: ["inbox"] }, revokedAt: expect.any(String) });
    expect((await control("org", { teammates: {} })).teammates).toBeTruthy();
  });
});
