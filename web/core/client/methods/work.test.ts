// The organisation methods against the local service: what each sends, and the answers they bend.

import { describe, expect, it } from "vitest";
import type { AmbrelClient } from "../client";
import { answeredByRealRoutes, expected, row, sentBy, type Row, type RunningService, withSignedInClient } from "./test-kit";

let svc: RunningService;
let client: AmbrelClient;

withSignedInClient((s, c) => {
  svc = s;
  client = c;
});

const O = "/v1/orgs/current";
const K = "/v1/knowledge";
const ID = "a b/1";
const ENC = "a%20b%2F1";

const rows: Row[] = [
  row("createOrg", (c) => c.work.createOrg({ name: "Acme" }), "POST api /v1/orgs", { body: { name: "Acme" } }),
  row("updateOrg", (c) => c.work.updateOrg({ name: "B" }), `PATCH api ${O}`, { body: { name: "B" } }),
  row("members", (c) => c.work.members(), `GET api ${O}/members`),
  row("updateMember", (c) => c.work.updateMember(ID, { role: "admin" }), `PATCH api ${O}/members/${ENC}`, { body: { role: "admin" } }),
  row("removeMember", (c) => c.work.removeMember("u"), `DELETE api ${O}/members/u`),
  row("leaveOrg", (c) => c.work.leaveOrg(), `POST api ${O}/leave`, { body: {} }),
  row("invites", (c) => c.work.invites(), `GET api ${O}/invites`),
  row("invite", (c) => c.work.invite({ email: "a@b.c" }), `POST api ${O}/invites`, { body: { groupIds: [], email: "a@b.c" } }),
  row("invite groups", (c) => c.work.invite({ email: "a@b.c", groupIds: ["g"] }), `POST api ${O}/invites`, { body: { groupIds: ["g"], email: "a@b.c" } }),
  row("revokeInvite", (c) => c.work.revokeInvite("i"), `DELETE api ${O}/invites/i`),
  row("resendInvite", (c) => c.work.resendInvite("i"), `POST api ${O}/invites/i/resend`, { body: {} }),
  row("acceptInvite", (c) => c.work.acceptInvite("t k"), "POST api /v1/invites/t%20k/accept", { body: {} }),
  row("myInvites", (c) => c.work.myInvites(), "GET api /v1/invites/mine"),
  row("acceptMyInvite", (c) => c.work.acceptMyInvite("i"), "POST api /v1/invites/mine/i/accept", { body: {} }),
  row("groups", (c) => c.work.groups(), `GET api ${O}/groups`),
  row("createGroup", (c) => c.work.createGroup({ name: "G" }), `POST api ${O}/groups`, { body: { name: "G" } }),
  row("updateGroup", (c) => c.work.updateGroup("g", { name: "H" }), `PATCH api ${O}/groups/g`, { body: { name: "H" } }),
  row("deleteGroup", (c) => c.work.deleteGroup("g"), `DELETE api ${O}/groups/g`),
  row("setGroupMembers", (c) => c.work.setGroupMembers("g", ["u"]), `PUT api ${O}/groups/g/members`, { body: { userIds: ["u"] } }),
  row("domains", (c) => c.work.domains(), `GET api ${O}/domains`),
  row("addDomain", (c) => c.work.addDomain("acme.test"), `POST api ${O}/domains`, { body: { domain: "acme.test", autoJoin: true } }),
  row("verifyDomain", (c) => c.work.verifyDomain("d"), `POST api ${O}/domains/d/verify`, { body: {} }),
  row("sso", (c) => c.work.sso(), `GET api ${O}/sso`),
  row("saveSso", (c) => c.work.saveSso({ issuer: "i" }), `PUT api ${O}/sso`, { body: { issuer: "i" } }),
  row("deleteSso", (c) => c.work.deleteSso(), `DELETE api ${O}/sso`),
  row("rotateScimToken", (c) => c.work.rotateScimToken(), `POST api ${O}/sso/scim-token`, { body: {} }),
  row("revokeScimToken", (c) => c.work.revokeScimToken(), `DELETE api ${O}/sso/scim-token`),
  ...(["slack", "teams", "gchat"] as const).flatMap((tool) => {
    const name = tool === "gchat" ? "Gchat" : tool === "teams" ? "Teams" : "Slack";
    const w = (c: AmbrelClient) => c.work as unknown as Record<string, () => Promise<unknown>>;
    return [
      row(`${tool}Integration`, (c) => w(c)[`${tool}Integration`]!(), `GET api /v1/integrations/${tool}`),
      row(`${tool}InstallUrl`, (c) => w(c)[`${tool}InstallUrl`]!(), `GET api /v1/integrations/${tool}/install`),
      row(`disconnect${name}`, (c) => w(c)[`disconnect${name}`]!(), `DELETE api /v1/integrations/${tool}`),
    ];
  }),
  row("kill", (c) => c.work.kill("agent", "g", { reason: "r" }), `POST api ${O}/kill`, { body: { target: "agent", id: "g", reason: "r" } }),
  row("kill all", (c) => c.work.kill("all"), `POST api ${O}/kill`, { body: { target: "all" } }),
  row("sendMeetingBot", (c) => c.work.sendMeetingBot({ url: "u" }), "POST api /v1/meetings/bot", { body: { url: "u" } }),
  row("meetingBots", (c) => c.work.meetingBots(), "GET api /v1/meetings/bots"),
  row("meetingNotes", (c) => c.work.meetingNotes("b"), "GET api /v1/meetings/bots/b"),
  row("meetingSettings", (c) => c.work.meetingSettings(), "GET api /v1/meetings/settings"),
  row("saveMeetingSettings", (c) => c.work.saveMeetingSettings({ auto: true }), "PUT api /v1/meetings/settings", { body: { auto: true } }),
  row("spaces", (c) => c.work.spaces(), "GET api /v1/spaces"),
  row("spaceIdsFor", (c) => c.work.spaceIdsFor("u"), "GET api /v1/spaces", { query: [["for", "u"]] }),
  row("space", (c) => c.work.space(ID), `GET api /v1/spaces/${ENC}`),
  row("createSpace", (c) => c.work.createSpace({ name: "S" }), "POST api /v1/spaces", { body: { name: "S" } }),
  row("updateSpace", (c) => c.work.updateSpace("s", { name: "T" }), "PATCH api /v1/spaces/s", { body: { name: "T" } }),
  row("spaceMembers", (c) => c.work.spaceMembers("s"), "GET api /v1/spaces/s/members"),
  row("setSpaceMembers", (c) => c.work.setSpaceMembers("s", [{ id: "u" }]), "PUT api /v1/spaces/s/members", { body: { members: [{ id: "u" }] } }),
  row("sources", (c) => c.work.sources("s"), "GET api /v1/spaces/s/sources"),
  row("addSource", (c) => c.work.addSource("s", { kind: "drive" }), "POST api /v1/spaces/s/sources", { body: { config: {}, kind: "drive" } }),
  row("syncSource", (c) => c.work.syncSource("r"), "POST api /v1/sources/r/sync", { body: {} }),
  row("removeSource", (c) => c.work.removeSource("r"), "DELETE api /v1/sources/r"),
  row("notionWebhook", (c) => c.work.notionWebhook("r"), "GET api /v1/sources/r/webhook/notion"),
  row("confirmNotionWebhook", (c) => c.work.confirmNotionWebhook("r", "v"), "POST api /v1/sources/r/webhook/notion", { body: { verificationToken: "v" } }),
  row("rejectNotionWebhook", (c) => c.work.rejectNotionWebhook("r", "v"), "POST api /v1/sources/r/webhook/notion/reject", { body: { verificationToken: "v" } }),
  row("uploadFile", (c) => c.work.uploadFile("s", new Blob(["doc text"])), "POST api /v1/spaces/s/files", { body: "doc text" }),
  row("deleteDocument", (c) => c.work.deleteDocument("d"), `DELETE api ${K}/documents/d`),
  row("search", (c) => c.work.search("vpn", { limit: 3 }), `POST api ${K}/search`, { body: { query: "vpn", limit: 3 } }),
  row("answer", (c) => c.work.answer("how?", { spaceId: "s" }), `POST api ${K}/answer`, { body: { question: "how?", spaceId: "s" } }),
  row("requestAccess", (c) => c.work.requestAccess("d", "need it"), `POST api ${K}/access-requests`, { body: { documentId: "d", reason: "need it" } }),
  row("accessRequests", (c) => c.work.accessRequests(), `GET api ${K}/access-requests`),
  row("decideAccess", (c) => c.work.decideAccess("q", true), `POST api ${K}/access-requests/q/decide`, { body: { approve: true } }),
  row("answers", (c) => c.work.answers("draft"), `GET api ${K}/answers`, { query: [["status", "draft"]] }),
  row("saveAnswer", (c) => c.work.saveAnswer({ text: "t" }), `POST api ${K}/answers`, { body: { text: "t" } }),
  row("verifyAnswer", (c) => c.work.verifyAnswer("a"), `POST api ${K}/answers/a/verify`, { body: {} }),
  row("gaps", (c) => c.work.gaps(), `GET api ${K}/gaps`),
  row("draftGap", (c) => c.work.draftGap("g"), `POST api ${K}/gaps/g/draft`, { body: {} }),
  row("conflicts", (c) => c.work.conflicts(), `GET api ${K}/conflicts`),
  row("memories", (c) => c.work.memories("org"), `GET api ${K}/memories`, { query: [["scope", "org"]] }),
  row("remember", (c) => c.work.remember({ text: "t" }), `POST api ${K}/memories`, { body: { text: "t" } }),
  row("forget", (c) => c.work.forget("m"), `DELETE api ${K}/memories/m`),
  row("scanExposure", (c) => c.work.scanExposure("r"), "POST api /v1/exposure/scan", { body: { sourceId: "r" } }),
  row("scanExposureConnection", (c) => c.work.scanExposureConnection("c"), "POST api /v1/exposure/scan", { body: { connectionRef: "c" } }),
  row("exposureFindings", (c) => c.work.exposureFindings({ severity: "high", status: "" }), "GET api /v1/exposure/findings", { query: [["severity", "high"]] }),
  row("exposureSummary", (c) => c.work.exposureSummary(), "GET api /v1/exposure/summary"),
  row("fixExposure", (c) => c.work.fixExposure("f"), "POST api /v1/exposure/findings/f/fix", { body: {} }),
  row("ignoreExposure", (c) => c.work.ignoreExposure("f"), "POST api /v1/exposure/findings/f/ignore", { body: {} }),
  row("ignoreExposure reason", (c) => c.work.ignoreExposure("f", "test data"), "POST api /v1/exposure/findings/f/ignore", { body: { reason: "test data" } }),
  row("agents", (c) => c.work.agents(), "GET api /v1/agents"),
  row("agent", (c) => c.work.agent("g"), "GET api /v1/agents/g"),
  row("createAgent", (c) => c.work.createAgent({ name: "A" }), "POST api /v1/agents", { body: { name: "A" } }),
  row("updateAgent", (c) => c.work.updateAgent("g", { name: "B" }), "PATCH api /v1/agents/g", { body: { name: "B" } }),
  row("deleteAgent", (c) => c.work.deleteAgent("g"), "DELETE api /v1/agents/g"),
  row("setStage", (c) => c.work.setStage("g", "live", { note: "n" }), "POST api /v1/agents/g/stage", { body: { stage: "live", note: "n" } }),
  row("templates", (c) => c.work.templates(), "GET api /v1/agents/templates"),
  row("fromKit", (c) => c.work.fromKit({ kit: "k" }), "POST api /v1/agents/from-kit", { body: { kit: "k" } }),
  row("createTask", (c) => c.work.createTask("g", { title: "T" }), "POST api /v1/agents/g/tasks", { body: { input: {}, title: "T" } }),
  row("tasks", (c) => c.work.tasks("g", { status: "open" }), "GET api /v1/agents/g/tasks", { query: [["status", "open"]] }),
  row("acceptTask", (c) => c.work.acceptTask("g", "t"), "POST api /v1/agents/g/tasks/t/accept", { body: {} }),
  row("rejectTask", (c) => c.work.rejectTask("g", "t", "wrong"), "POST api /v1/agents/g/tasks/t/reject", { body: { note: "wrong" } }),
  row("scorecard", (c) => c.work.scorecard("g"), "GET api /v1/agents/g/scorecard"),
  row("delegations", (c) => c.work.delegations("g"), "GET api /v1/delegations", { query: [["agentId", "g"]] }),
  row("delegate", (c) => c.work.delegate({ agentId: "g" }), "POST api /v1/delegations", { body: { resources: {}, agentId: "g" } }),
  row("revokeDelegation", (c) => c.work.revokeDelegation("d"), "DELETE api /v1/delegations/d"),
  row("workflows", (c) => c.work.workflows(), "GET api /v1/workflows"),
  row("workflow", (c) => c.work.workflow("w", 3), "GET api /v1/workflows/w", { query: [["version", "3"]] }),
  row("createWorkflow", (c) => c.work.createWorkflow({ name: "W" }), "POST api /v1/workflows", { body: { name: "W" } }),
  row("updateWorkflow", (c) => c.work.updateWorkflow("w", { name: "X" }), "PATCH api /v1/workflows/w", { body: { name: "X" } }),
  row("workflowVersions", (c) => c.work.workflowVersions("w"), "GET api /v1/workflows/w/versions"),
  row("rollbackWorkflow", (c) => c.work.rollbackWorkflow("w", 2), "POST api /v1/workflows/w/rollback", { body: { version: 2 } }),
  row("rotateHookSecret", (c) => c.work.rotateHookSecret("w"), "POST api /v1/workflows/w/hook-secret", { body: {} }),
  row("compileWorkflow", (c) => c.work.compileWorkflow("every day"), "POST api /v1/workflows/compile", { body: { description: "every day" } }),
  row("compileWorkflow agent", (c) => c.work.compileWorkflow("d", "g"), "POST api /v1/workflows/compile", { body: { description: "d", agentId: "g" } }),
  row("estimate", (c) => c.work.estimate("w"), "GET api /v1/workflows/w/estimate"),
  row("startRun", (c) => c.work.startRun("w", { note: "n" }), "POST api /v1/workflows/w/runs", { body: { payload: {}, note: "n" } }),
  row("runs", (c) => c.work.runs("w", 10), "GET api /v1/workflows/w/runs", { query: [["limit", "10"]] }),
  row("run", (c) => c.work.run("r"), "GET api /v1/runs/r"),
  row("replayRun", (c) => c.work.replayRun("r"), "POST api /v1/runs/r/replay", { body: {} }),
  row("replayRun mode", (c) => c.work.replayRun("r", "dry"), "POST api /v1/runs/r/replay", { body: { mode: "dry" } }),
  row("uploadWorkflowFile", (c) => c.work.uploadWorkflowFile(new Blob(["a,b"])), "POST api /v1/workflows/files", { body: "a,b" }),
  row("workflowFile", (c) => c.work.workflowFile("f"), "GET api /v1/workflows/files", { query: [["fileId", "f"]] }),
  row("policies", (c) => c.work.policies("group", "g"), "GET api /v1/policies", { query: [["scope", "group"], ["scopeId", "g"]] }),
  row("savePolicy", (c) => c.work.savePolicy({ rule: "r" }), "PUT api /v1/policies", { body: { rule: "r" } }),
  row("approvals", (c) => c.work.approvals({ status: "pending" }), "GET api /v1/approvals", { query: [["status", "pending"]] }),
  row("approvalPasskeyOptions", (c) => c.work.approvalPasskeyOptions("p"), "POST api /v1/approvals/p/passkey-options", { body: {} }),
  row("decideApproval", (c) => c.work.decideApproval("p", { approve: true }), "POST api /v1/approvals/p/decide", { body: { approve: true } }),
  row("audit", (c) => c.work.audit({ actor: "u" }), `GET api ${O}/audit`, { query: [["actor", "u"]] }),
  row("auditEvidence", (c) => c.work.auditEvidence("e"), `GET api ${O}/audit/evidence/e`),
  row("auditExports", (c) => c.work.auditExports(), "GET api /v1/audit/exports"),
  row("addAuditExport", (c) => c.work.addAuditExport({ url: "s3" }), "POST api /v1/audit/exports", { body: { url: "s3" } }),
  row("removeAuditExport", (c) => c.work.removeAuditExport("x"), "DELETE api /v1/audit/exports/x"),
  row("analytics", (c) => c.work.analytics("a", "b"), "GET api /v1/analytics/overview", { query: [["from", "a"], ["to", "b"]] }),
];

describe("each organisation method sends", () => {
  it.each(rows.map((r) => [r.name, r] as const))("%s", async (_name, r) => {
    const { seen } = await sentBy(svc, client, r.call);
    expect(seen).toEqual(expected(r.sent));
  });
});

describe("answers the organisation methods bend", () => {
  it("currentOrg: the user's organisation, null without one, the fallback on 404", async () => {
    svc.generic.put("api", "/v1/orgs/mine", { org: { id: "o1" }, role: "owner" });
    expect(await client.work.currentOrg()).toEqual({ org: { id: "o1" }, role: "owner" });
    svc.generic.put("api", "/v1/orgs/mine", { org: null });
    expect(await client.work.currentOrg()).toBeNull();
    expect(svc.generic.taken(O)).toEqual([]);

    svc.generic.script({ path: "/v1/orgs/mine", status: 404 });
    svc.generic.put("api", O, { org: { id: "o2" } });
    expect(await client.work.currentOrg()).toEqual({ org: { id: "o2" } });
    svc.generic.script({ path: O, status: 403, times: 1 });
    expect(await client.work.currentOrg()).toBeNull();
    svc.generic.script({ path: O, status: 500, times: 1 });
    await expect(client.work.currentOrg()).rejects.toMatchObject({ status: 500 });
  });

  it("currentOrg throws a failure of the first request other than 404", async () => {
    svc.generic.script({ path: "/v1/orgs/mine", status: 500, times: 1 });
    await expect(client.work.currentOrg()).rejects.toMatchObject({ status: 500 });
    expect(svc.generic.taken(O)).toEqual([]);
  });

  it("methods naming a field resolve with it; raw downloads come back as blobs", async () => {
    svc.generic.put("api", `${O}/members`, { members: [{ id: "u" }], total: 1 });
    expect(await client.work.members()).toEqual([{ id: "u" }]);
    svc.generic.script({ path: `${K}/search`, body: { results: [{ id: "d" }], took: 3 }, times: 1 });
    expect(await client.work.search("q")).toEqual([{ id: "d" }]);
    svc.generic.put("api", "/v1/workflows/files", { rows: 2 });
    const file = await client.work.workflowFile("f");
    expect(file).toBeInstanceOf(Blob);
    expect(await file.text()).toBe(JSON.stringify({ rows: 2 }));
  });
});

answeredByRealRoutes(rows);
