// The `work` sub-object: the organisation, its people, knowledge, teammate agents, workflows,
// policies, approvals, audit and analytics. Everything goes to the account API.

import type { ClientCore } from "../core";
import { answered, get, query, seg, send, type Json, type QueryValue } from "./shared";

type Filters = Record<string, QueryValue>;

export function workOf(client: ClientCore) {
  const api = <T = unknown>(path: string) => get<T>(client, "api", path);
  const post = (path: string, body: unknown = {}) => send(client, "POST", "api", path, body);
  const put = (path: string, body: unknown) => send(client, "PUT", "api", path, body);
  const patch = (path: string, body: unknown) => send(client, "PATCH", "api", path, body);
  const del = (path: string) => send(client, "DELETE", "api", path);
  /** The named member of the answer. */
  const field =
    (name: string) =>
    (answer: unknown): unknown =>
      answer && typeof answer === "object" ? (answer as Json)[name] : undefined;
  const upload = (path: string, file: BodyInit) => client.request("api", path, { method: "POST", body: file });
  const blob = async (path: string) => (await client.raw("api", path)).blob();

  const O = "/v1/orgs/current";
  const K = "/v1/knowledge";

  return {
    // ---- organisation, members and invites -----------------------------------------------
    createOrg: (fields: Json) => post("/v1/orgs", fields),
    async currentOrg(): Promise<unknown> {
      try {
        const mine = await api<Json>("/v1/orgs/mine");
        return mine && typeof mine === "object" && mine.org ? mine : null;
      } catch (err) {
        if (!answered(err, 404)) throw err;
      }
      // Older services only know the current organisation.
      try {
        return await api(O);
      } catch (err) {
        if (answered(err, 403, 404)) return null;
        throw err;
      }
    },
    updateOrg: (p: Json) => patch(O, p),
    members: () => api(`${O}/members`).then(field("members")),
    updateMember: (userId: string, p: Json) => patch(`${O}/members/${seg(userId)}`, p),
    removeMember: (userId: string) => del(`${O}/members/${seg(userId)}`),
    leaveOrg: () => post(`${O}/leave`, {}),
    invites: () => api(`${O}/invites`).then(field("invites")),
    invite: (fields: Json) => post(`${O}/invites`, { groupIds: [], ...fields }),
    revokeInvite: (id: string) => del(`${O}/invites/${seg(id)}`),
    resendInvite: (id: string) => post(`${O}/invites/${seg(id)}/resend`, {}),
    acceptInvite: (token: string) => post(`/v1/invites/${seg(token)}/accept`, {}),
    myInvites: () => api("/v1/invites/mine").then(field("invites")),
    acceptMyInvite: (id: string) => post(`/v1/invites/mine/${seg(id)}/accept`, {}),

    // ---- groups, domains, single sign-on and integrations --------------------------------
    groups: () => api(`${O}/groups`).then(field("groups")),
    createGroup: (fields: Json) => post(`${O}/groups`, fields),
    updateGroup: (id: string, p: Json) => patch(`${O}/groups/${seg(id)}`, p),
    deleteGroup: (id: string) => del(`${O}/groups/${seg(id)}`),
    setGroupMembers: (id: string, userIds: string[]) => put(`${O}/groups/${seg(id)}/members`, { userIds }),
    domains: () => api(`${O}/domains`).then(field("domains")),
    addDomain: (domain: string, autoJoin = true) => post(`${O}/domains`, { domain, autoJoin }),
    verifyDomain: (id: string) => post(`${O}/domains/${seg(id)}/verify`, {}),
    sso: () => api(`${O}/sso`),
    saveSso: (config: Json) => put(`${O}/sso`, config),
    deleteSso: () => del(`${O}/sso`),
    rotateScimToken: () => post(`${O}/sso/scim-token`, {}),
    revokeScimToken: () => del(`${O}/sso/scim-token`),
    slackIntegration: () => api("/v1/integrations/slack"),
    teamsIntegration: () => api("/v1/integrations/teams"),
    gchatIntegration: () => api("/v1/integrations/gchat"),
    slackInstallUrl: () => api("/v1/integrations/slack/install"),
    teamsInstallUrl: () => api("/v1/integrations/teams/install"),
    gchatInstallUrl: () => api("/v1/integrations/gchat/install"),
    disconnectSlack: () => del("/v1/integrations/slack"),
    disconnectTeams: () => del("/v1/integrations/teams"),
    disconnectGchat: () => del("/v1/integrations/gchat"),
    kill: (target: string, id?: string | null, extra: Json = {}) => post(`${O}/kill`, { target, ...(id ? { id } : {}), ...extra }),

    // ---- meetings ------------------------------------------------------------------------
    sendMeetingBot: (fields: Json) => post("/v1/meetings/bot", fields),
    meetingBots: () => api("/v1/meetings/bots"),
    meetingNotes: (id: string) => api(`/v1/meetings/bots/${seg(id)}`),
    meetingSettings: () => api("/v1/meetings/settings"),
    saveMeetingSettings: (settings: Json) => put("/v1/meetings/settings", settings),

    // ---- spaces, sources and the knowledge base ------------------------------------------
    spaces: () => api("/v1/spaces").then(field("spaces")),
    spaceIdsFor: (userId: string) => api(`/v1/spaces${query({ for: userId })}`).then(field("spaceIds")),
    space: (id: string) => api(`/v1/spaces/${seg(id)}`),
    createSpace: (fields: Json) => post("/v1/spaces", fields),
    updateSpace: (id: string, p: Json) => patch(`/v1/spaces/${seg(id)}`, p),
    spaceMembers: (id: string) => api(`/v1/spaces/${seg(id)}/members`).then(field("members")),
    setSpaceMembers: (id: string, members: unknown[]) => put(`/v1/spaces/${seg(id)}/members`, { members }).then(field("members")),
    sources: (spaceId: string) => api(`/v1/spaces/${seg(spaceId)}/sources`).then(field("sources")),
    addSource: (spaceId: string, fields: Json) => post(`/v1/spaces/${seg(spaceId)}/sources`, { config: {}, ...fields }),
    syncSource: (id: string) => post(`/v1/sources/${seg(id)}/sync`, {}),
    removeSource: (id: string) => del(`/v1/sources/${seg(id)}`),
    notionWebhook: (id: string) => api(`/v1/sources/${seg(id)}/webhook/notion`),
    confirmNotionWebhook: (id: string, verificationToken: string) => post(`/v1/sources/${seg(id)}/webhook/notion`, { verificationToken }),
    rejectNotionWebhook: (id: string, verificationToken: string) => post(`/v1/sources/${seg(id)}/webhook/notion/reject`, { verificationToken }),
    uploadFile: (spaceId: string, file: BodyInit) => upload(`/v1/spaces/${seg(spaceId)}/files`, file),
    deleteDocument: (id: string) => del(`${K}/documents/${seg(id)}`),
    search: (q: string, options: Json = {}) => post(`${K}/search`, { query: q, ...options }).then(field("results")),
    answer: (question: string, options: Json = {}) => post(`${K}/answer`, { question, ...options }),
    requestAccess: (documentId: string, reason: string) => post(`${K}/access-requests`, { documentId, reason }),
    accessRequests: () => api(`${K}/access-requests`),
    decideAccess: (id: string, approve: boolean) => post(`${K}/access-requests/${seg(id)}/decide`, { approve }),
    answers: (status?: string | null) => api(`${K}/answers${query({ status })}`).then(field("answers")),
    saveAnswer: (a: Json) => post(`${K}/answers`, a),
    verifyAnswer: (id: string, body: Json = {}) => post(`${K}/answers/${seg(id)}/verify`, body),
    gaps: () => api(`${K}/gaps`).then(field("gaps")),
    draftGap: (id: string) => post(`${K}/gaps/${seg(id)}/draft`, {}),
    conflicts: () => api(`${K}/conflicts`).then(field("conflicts")),
    memories: (scope?: string | null) => api(`${K}/memories${query({ scope })}`).then(field("memories")),
    remember: (memory: Json) => post(`${K}/memories`, memory),
    forget: (id: string) => del(`${K}/memories/${seg(id)}`),

    // ---- data exposure -------------------------------------------------------------------
    scanExposure: (sourceId: string) => post("/v1/exposure/scan", { sourceId }),
    scanExposureConnection: (connectionRef: string) => post("/v1/exposure/scan", { connectionRef }),
    exposureFindings: (filters: Filters = {}) => api(`/v1/exposure/findings${query(filters)}`).then(field("findings")),
    exposureSummary: () => api("/v1/exposure/summary"),
    fixExposure: (id: string) => post(`/v1/exposure/findings/${seg(id)}/fix`, {}),
    ignoreExposure: (id: string, reason?: string | null) => post(`/v1/exposure/findings/${seg(id)}/ignore`, reason ? { reason } : {}),

    // ---- teammate agents, tasks and delegations ------------------------------------------
    agents: () => api("/v1/agents").then(field("agents")),
    agent: (id: string) => api(`/v1/agents/${seg(id)}`),
    createAgent: (fields: Json) => post("/v1/agents", fields),
    updateAgent: (id: string, p: Json) => patch(`/v1/agents/${seg(id)}`, p),
    deleteAgent: (id: string) => del(`/v1/agents/${seg(id)}`),
    setStage: (id: string, stage: string, extra: Json = {}) => post(`/v1/agents/${seg(id)}/stage`, { stage, ...extra }),
    templates: () => api("/v1/agents/templates").then(field("templates")),
    fromKit: (kit: Json) => post("/v1/agents/from-kit", kit),
    createTask: (agentId: string, fields: Json) => post(`/v1/agents/${seg(agentId)}/tasks`, { input: {}, ...fields }),
    tasks: (agentId: string, filters: Filters = {}) => api(`/v1/agents/${seg(agentId)}/tasks${query(filters)}`).then(field("tasks")),
    acceptTask: (agentId: string, taskId: string, note?: string | null) =>
      post(`/v1/agents/${seg(agentId)}/tasks/${seg(taskId)}/accept`, note ? { note } : {}),
    rejectTask: (agentId: string, taskId: string, note?: string | null) =>
      post(`/v1/agents/${seg(agentId)}/tasks/${seg(taskId)}/reject`, note ? { note } : {}),
    scorecard: (agentId: string) => api(`/v1/agents/${seg(agentId)}/scorecard`),
    delegations: (agentId?: string | null) => api(`/v1/delegations${query({ agentId })}`).then(field("delegations")),
    delegate: (fields: Json) => post("/v1/delegations", { resources: {}, ...fields }),
    revokeDelegation: (id: string) => del(`/v1/delegations/${seg(id)}`),

    // ---- workflows and runs --------------------------------------------------------------
    workflows: () => api("/v1/workflows").then(field("workflows")),
    workflow: (id: string, version?: number | string | null) => api(`/v1/workflows/${seg(id)}${query({ version })}`),
    createWorkflow: (fields: Json) => post("/v1/workflows", fields),
    updateWorkflow: (id: string, p: Json) => patch(`/v1/workflows/${seg(id)}`, p),
    workflowVersions: (id: string) => api(`/v1/workflows/${seg(id)}/versions`).then(field("versions")),
    rollbackWorkflow: (id: string, version: number) => post(`/v1/workflows/${seg(id)}/rollback`, { version }),
    rotateHookSecret: (id: string) => post(`/v1/workflows/${seg(id)}/hook-secret`, {}),
    compileWorkflow: (description: string, agentId?: string | null) =>
      post("/v1/workflows/compile", agentId ? { description, agentId } : { description }),
    estimate: (id: string) => api(`/v1/workflows/${seg(id)}/estimate`),
    startRun: (id: string, fields: Json = {}) => post(`/v1/workflows/${seg(id)}/runs`, { payload: {}, ...fields }),
    runs: (id: string, limit?: number | null) => api(`/v1/workflows/${seg(id)}/runs${query({ limit })}`).then(field("runs")),
    run: (runId: string) => api(`/v1/runs/${seg(runId)}`),
    replayRun: (runId: string, mode?: string | null) => post(`/v1/runs/${seg(runId)}/replay`, mode ? { mode } : {}),
    uploadWorkflowFile: (file: BodyInit) => upload("/v1/workflows/files", file),
    workflowFile: (fileId: string) => blob(`/v1/workflows/files${query({ fileId })}`),

    // ---- policies, approvals, audit and analytics ----------------------------------------
    policies: (scope?: string | null, scopeId?: string | null) => api(`/v1/policies${query({ scope, scopeId })}`).then(field("policies")),
    savePolicy: (policy: Json) => put("/v1/policies", policy),
    approvals: (filters: Filters = {}) => api(`/v1/approvals${query(filters)}`).then(field("approvals")),
    approvalPasskeyOptions: (id: string) => post(`/v1/approvals/${seg(id)}/passkey-options`, {}),
    decideApproval: (id: string, decision: Json) => post(`/v1/approvals/${seg(id)}/decide`, decision),
    audit: (filters: Filters = {}) => api(`${O}/audit${query(filters)}`),
    auditEvidence: (id: string) => blob(`${O}/audit/evidence/${seg(id)}`),
    auditExports: () => api("/v1/audit/exports").then(field("exports")),
    addAuditExport: (fields: Json) => post("/v1/audit/exports", fields),
    removeAuditExport: (id: string) => del(`/v1/audit/exports/${seg(id)}`),
    analytics: (from: string, to: string) => api(`/v1/analytics/overview${query({ from, to })}`),
  };
}

export type WorkApi = ReturnType<typeof workOf>;
