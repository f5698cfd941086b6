// The organisation routes of the local service through the platform client: what each role may
// read, the audit events changes leave, e-mail confirmation before an invite is taken, and the
// approval events the members hear.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { AmbrelClient } from "../core/client/client";
import { AmbrelApiError } from "../core/client/errors";
import { Keyring, pageClient, signIn, startLocalService, type RunningService } from "../core/client/test/support";
import { parseCurrentOrg } from "./store";

let svc: RunningService;
let ada: AmbrelClient;
const published: { userId: string; kind: string }[] = [];

async function control(action: string, body: unknown = {}): Promise<Record<string, unknown>> {
  const res = await fetch(`${svc.controlUrl}/${action}`, { method: "POST", headers: { "x-control-token": svc.controlToken, "content-type": "application/json" }, body: JSON.stringify(body) });
  if (!res.ok) throw new Error(`${action}: ${res.status} ${await res.text()}`);
  return res.json();
}
const status = (p: Promise<unknown>) => p.then(() => 200, (err: unknown) => (err instanceof AmbrelApiError ? `${err.status} ${err.code}` : String(err)));

beforeAll(async () => {
  svc = await startLocalService();
  const publishTo = svc.live.sockets.publishTo.bind(svc.live.sockets);
  svc.live.sockets.publishTo = (userId, kind, body) => {
    published.push({ userId, kind });
    return publishTo(userId, kind, body);
  };
  ada = pageClient(svc, { store: new Keyring(0).store() });
  await signIn(ada);
});
afterAll(() => svc.close());

describe("organisations at the local service", () => {
  it("the demo owner reads the company; a change is checked by role and audited with its dotted action", async () => {
    const cur = parseCurrentOrg(await ada.work.currentOrg());
    expect(cur).toMatchObject({ org: { name: "Northwind", kind: "company" }, membership: { role: "owner" } });
    expect(cur!.permissions).toContain("members.manage");
    const members = (await ada.work.members()) as { userId: string; name: string }[];
    expect(members.map((m) => m.name)).toEqual(["Ada", "Grace Hopper", "Finance helper"]);
    expect(((await ada.work.agents()) as { name: string; stage: string }[]).map((a) => `${a.name}:${a.stage}`)).toEqual(["Finance helper:supervised", "Old intake bot:retired"]);
    const grace = members[1]!.userId;
    await ada.work.updateMember(grace, { role: "admin" });
    expect(await status(ada.work.updateMember(grace, { role: "emperor" }))).toBe("400 invalid");
    const audit = (await ada.work.audit()) as { events: { action: string; target: string }[] };
    expect(audit.events[0]).toMatchObject({ action: "org.member.update", target: grace });

    await control("org", { role: { email: "ada@example.com", role: "viewer" } });
    expect(await status(ada.work.members())).toBe("403 forbidden");
    expect(await status(ada.work.approvals({ status: "pending" }))).toBe("403 forbidden");
    expect(await status(ada.work.updateMember(grace, { role: "member" }))).toBe("403 forbidden");
    await control("org", { role: { email: "ada@example.com", role: "owner" } });
  });

  it("a new account has none; its invite waits for a confirmed address, then joins it", async () => {
    const bea = pageClient(svc, { store: new Keyring(0).store() });
    await bea.signup("bea@example.com", "a long enough password 1", "Bea");
    expect(await bea.work.currentOrg()).toBeNull();
    expect(await bea.work.myInvites()).toEqual([]);
    await control("org", { unverified: "bea@example.com", invites: [{ email: "bea@example.com", org: "Hill School", kind: "school", role: "student", inviter: "Ms Park" }] });
    const [invite] = (await bea.work.myInvites()) as { id: string; org: { name: string }; inviter: { name: string } }[];
    expect(invite).toMatchObject({ org: { name: "Hill School" }, inviter: { name: "Ms Park" } });
    expect(await status(bea.work.acceptMyInvite(invite!.id))).toBe("403 email_unverified");

    await bea.sendVerifyEmailCode();
    const code = ((await control("mail")).verify as Record<string, string>)["bea@example.com"]!;
    expect(await status(bea.verifyEmail(code === "000000" ? "111111" : "000000"))).toBe("400 invalid_code");
    expect(await bea.verifyEmail(code)).toMatchObject({ emailVerified: true });
    const joined = parseCurrentOrg(await bea.work.acceptMyInvite(invite!.id));
    expect(joined).toMatchObject({ org: { name: "Hill School", kind: "school" }, membership: { role: "student" } });
    expect(await bea.work.myInvites()).toEqual([]);
    expect(await status(bea.work.acceptMyInvite(invite!.id))).toBe("404 not_found");
    bea.dispose();
  });

  it("a new approval is told to the organisation's members with an account, and counted as pending", async () => {
    published.length = 0;
    await control("org", { approvals: [{ tool: "pay_bill", args: { amount: 12.5, payee: "Acme" } }] });
    expect(published.map((p) => p.kind)).toEqual(["org_approval.created"]);
    expect(((await ada.work.approvals({ status: "pending" })) as unknown[]).length).toBe(1);
    expect(((await ada.work.approvals({ status: "approved" })) as unknown[]).length).toBe(0);
  });

  it("only the approver or a policy manager decides an approval, once; approving a sensitive one needs a passkey", async () => {
    const made = (await control("org", {
      approvals: [
        { tool: "send", approverId: "usr_someone_else", reason: "theirs" },
        { tool: "pay_bill", approver: "ada@example.com", requiresPasskey: true, reason: "mine" },
      ],
    })) as { approvals: { id: string; reason?: string }[] };
    const theirs = made.approvals.find((a) => a.reason === "theirs")!.id;
    const mine = made.approvals.find((a) => a.reason === "mine")!.id;
    await control("org", { role: { email: "ada@example.com", role: "member" } });
    expect(await status(ada.work.decideApproval(theirs, { approve: true }))).toBe("403 forbidden");
    expect(await status(ada.work.decideApproval(mine, { approve: true }))).toBe("403 passkey_required");
    expect(await status(ada.work.decideApproval(mine, { approve: true, proof: { kind: "passkey", response: { id: "x", response: {} } } }))).toBe("403 passkey_required");
    expect(await status(ada.work.approvalPasskeyOptions(mine))).toBe("409 conflict");
    expect(await status(ada.work.decideApproval(mine, { approve: false, note: "not now" }))).toBe(200);
    expect(await status(ada.work.decideApproval(mine, { approve: false }))).toBe("409 conflict");
    await control("org", { role: { email: "ada@example.com", role: "owner" } });
    expect(await status(ada.work.decideApproval(theirs, { approve: false }))).toBe(200);
    const decided = (await ada.work.approvals({ status: "denied" })) as { id: string; note: string | null; decidedBy: string | null }[];
    expect(decided.find((a) => a.id === mine)).toMatchObject({ note: "not now", decidedBy: expect.stringMatching(/^usr_/) });
  });

  it("the home's knowledge is settled once; the meeting bot refuses a look-alike host, and one told to fail fails at joining", async () => {
    const { requests } = (await ada.work.accessRequests()) as { requests: { id: string }[] };
    expect(await status(ada.work.decideAccess(requests[0]!.id, true))).toBe(200);
    expect(await status(ada.work.decideAccess(requests[0]!.id, false))).toBe("409 conflict");
    const [gap] = (await ada.work.gaps()) as { id: string }[];
    expect(await ada.work.draftGap(gap!.id)).toMatchObject({ gap: { status: "drafted" }, answer: { status: "draft" } });
    expect(await status(ada.work.draftGap(gap!.id))).toBe("409 conflict");

    expect(await status(ada.work.sendMeetingBot({ meetingUrl: "https://zoom.us.example.org/j/1" }))).toBe("400 invalid");
    await control("org", { meetings: { stepMs: 5, fail: true } });
    published.length = 0;
    const { bot } = (await ada.work.sendMeetingBot({ meetingUrl: "https://meet.google.com/abc" })) as { bot: { id: string; platform: string } };
    expect(bot.platform).toBe("google_meet");
    await expect.poll(async () => ((await ada.work.meetingNotes(bot.id)) as { bot: { status: string } }).bot.status).toBe("failed");
    expect(published.map((p) => p.kind)).toEqual(["meeting_bot.updated", "meeting_bot.updated"]);
    expect(await ada.work.meetingNotes(bot.id)).toMatchObject({ notes: null });
    await control("org", { meetings: { configured: false, fail: false } });
    expect(await status(ada.work.sendMeetingBot({ meetingUrl: "https://zoom.us/j/1" }))).toBe("409 not_configured");
    await control("org", { meetings: { configured: true, stepMs: 3000 } });
  });
  it("a described workflow is compiled, saved as a draft, tried dry, run live through its approval, failed on demand and replayed", async () => {
    type Run = { id: string; status: string; mode: string; costCents: number; replayOf: string | null; steps: Record<string, { status: string; evidenceRef?: string; idemKey?: string; code?: string; wouldDo?: string }> };
    const runOf = async (id: string) => ((await ada.work.run(id)) as { run: Run }).run;
    expect(await status(ada.work.compileWorkflow("too short"))).toBe("400 invalid");
    const proposal = (await ada.work.compileWorkflow("Every Monday, get the open invoices, if any is overdue ask finance to approve, then post a summary to #finance")) as {
      name: string;
      graph: { nodes: { id: string; type: string; next: string[] }[] };
      warnings: string[];
    };
    expect(proposal.graph.nodes.map((n) => n.type)).toEqual(["trigger", "fetch", "condition", "approval", "notify"]);
    expect(proposal.graph.nodes[2]!.next).toHaveLength(2);
    expect(proposal.warnings).toEqual([]);
    const { workflow } = (await ada.work.createWorkflow({ name: "Overdue invoices", description: "d", graph: proposal.graph })) as { workflow: { id: string; status: string; trigger: { kind: string } } };
    expect(workflow).toMatchObject({ status: "draft", trigger: { kind: "schedule" } });
    expect(await status(ada.work.startRun(workflow.id, { mode: "live" }))).toBe("409 conflict");
    expect(await status(ada.work.startRun(workflow.id, { mode: "dry", payload: [1] }))).toBe("400 invalid");
    const dry = (await ada.work.startRun(workflow.id, { mode: "dry", payload: { q: 1 } })) as { dryRun: boolean; run: Run };
    expect(dry.dryRun).toBe(true);
    expect(Object.values(dry.run.steps).every((s) => s.wouldDo)).toBe(true);

    await control("org", { workflows: { stepMs: 5 } });
    await ada.work.updateWorkflow(workflow.id, { status: "active" });
    const live = (await ada.work.startRun(workflow.id, { mode: "live" })) as Run;
    await expect.poll(async () => (await runOf(live.id)).status).toBe("waiting");
    await control("org", { workflows: { approve: live.id } });
    await expect.poll(async () => (await runOf(live.id)).status).toBe("succeeded");
    const done = await runOf(live.id);
    expect(done.costCents).toBeGreaterThan(0);
    expect(done.steps.fetch_1).toMatchObject({ status: "done", idemKey: expect.stringContaining(live.id) });
    const evidence = await ada.work.auditEvidence(done.steps.fetch_1!.evidenceRef!);
    expect(await evidence.text()).toContain("records");

    await control("org", { workflows: { fail: "no_recipient" } });
    const failing = (await ada.work.startRun(workflow.id, { mode: "live" })) as Run;
    await expect.poll(async () => (await runOf(failing.id)).status).toBe("failed");
    expect(Object.values((await runOf(failing.id)).steps).find((s) => s.status === "failed")?.code).toBe("no_recipient");
    const { run: again } = (await ada.work.replayRun(failing.id)) as { run: Run };
    expect(again).toMatchObject({ replayOf: failing.id, mode: "live" });
    const runs = (await ada.work.runs(workflow.id)) as Run[];
    expect(runs.map((r) => r.id).slice(0, 4)).toEqual([again.id, failing.id, live.id, dry.run.id]);
    await control("org", { workflows: { stepMs: 700 } });
  });
});
