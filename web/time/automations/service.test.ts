// Automations at the local service: when a schedule runs next and what its test answers, the
// limits on runs, webhook addresses, and the timer that fires a run when it is due.

import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import type { AmbrelClient } from "../../core/client/client";
import { Keyring, pageClient, signIn, startLocalService, type RunningService } from "../../core/client/test/support";

let svc: RunningService;
let client: AmbrelClient;

beforeAll(async () => {
  svc = await startLocalService();
  client = pageClient(svc, { store: new Keyring(0).store() });
  await signIn(client);
});
afterAll(() => svc.close());

type Doc = Record<string, unknown>;
const made = async (fields: Doc) => ((await client.time.createAutomation({ name: "A", kind: "reminder", action: { text: "Hi" }, ...fields })) as { automation: Doc }).automation;
const runsOf = async (id: string) => (await client.time.automationRuns(id)) as Doc[];
async function fire(id: string): Promise<void> {
  const res = await fetch(`${svc.controlUrl}/time`, { method: "POST", headers: { "x-control-token": svc.controlToken, "content-type": "application/json" }, body: JSON.stringify({ fire: { id } }) });
  expect(res.ok).toBe(true);
}

describe("automations at the service", () => {
  it("works out a schedule's next run in its zone, previews five, and refuses a broken one by its field", async () => {
    const a = await made({ trigger: { type: "cron", cron: "30 9 * * *", tz: "Asia/Tokyo" } });
    const next = new Date(String(a.nextRunAt));
    expect(next.getTime()).toBeGreaterThan(Date.now());
    expect(new Intl.DateTimeFormat("en-GB", { timeZone: "Asia/Tokyo", hour: "2-digit", minute: "2-digit" }).format(next)).toBe("09:30");
    const preview = (await client.time.testAutomation("draft", { type: "every", minutes: 30 })) as { nextRuns: string[] };
    expect(preview.nextRuns).toHaveLength(5);
    expect(await client.time.testAutomation("draft", { type: "cron", cron: "0 9 * *" }).catch((e: Error) => e.message)).toMatch("trigger.cron");
    expect(await client.time.testAutomation("draft", { type: "webhook" })).toEqual({ matches: [] });
  });

  it("stops at its most runs, and skips a run inside its cooldown", async () => {
    const once = await made({ trigger: { type: "cron", cron: "0 9 * * *" }, maxRuns: 1 });
    await fire(String(once.id));
    const after = ((await client.time.automation(String(once.id))) as { automation: Doc }).automation;
    expect(after).toMatchObject({ state: "done", nextRunAt: null, runCount: 1, lastStatus: "ok" });

    const cooled = await made({ trigger: { type: "cron", cron: "0 9 * * *" }, cooldownMin: 60 });
    await fire(String(cooled.id));
    await fire(String(cooled.id));
    expect((await runsOf(String(cooled.id))).map((r) => r.status)).toEqual(["skipped", "ok"]);
  });

  it("shows a webhook's address only when made, runs on a call, and a rotation ends the old one", async () => {
    const hook = await made({ trigger: { type: "webhook" } });
    expect(typeof hook.webhookUrl).toBe("string");
    expect(((await client.time.automation(String(hook.id))) as { automation: Doc }).automation.webhookUrl).toBeUndefined();
    expect((await fetch(String(hook.webhookUrl), { method: "POST", body: "{}" })).status).toBe(202);
    expect(await runsOf(String(hook.id))).toHaveLength(1);
    const rotated = ((await client.time.rotateAutomationWebhook(String(hook.id))) as { automation: Doc }).automation;
    expect(rotated.webhookUrl).not.toBe(hook.webhookUrl);
    expect((await fetch(String(hook.webhookUrl), { method: "POST" })).status).toBe(404);
  });

  it("fires a run when it comes due, on its own", async () => {
    const soon = await made({ trigger: { type: "every", minutes: 1, startAt: new Date(Date.now() - 59_400).toISOString() } });
    await vi.waitFor(async () => expect((await runsOf(String(soon.id))).length).toBeGreaterThan(0), { timeout: 5_000, interval: 100 });
    const [run] = await runsOf(String(soon.id));
    expect(run).toMatchObject({ status: "ok", summary: "Hi" });
    expect(Date.parse(String(run?.plannedAt))).toBeLessThanOrEqual(Date.now());
  });
});
