// The user's memory and skills on the cloud instance, and workspaces on the account API.

import type { AmbrelClient, RequestOptions } from "../client";
import { get, listOf, query, seg, send, type Json } from "./shared";

const M = "/u/ambrel-cloud/memory";
const S = "/u/ambrel-cloud/skills";

const member = (answer: unknown, key: string): unknown => (answer && typeof answer === "object" ? (answer as Json)[key] : undefined);

export const memoryMethods = {
  memory(this: AmbrelClient) {
    return get(this, "edge", M);
  },
  memoryNode(this: AmbrelClient, path: string) {
    return get(this, "edge", `${M}/node${query({ path })}`);
  },
  deleteMemoryNode(this: AmbrelClient, path: string) {
    return send(this, "DELETE", "edge", `${M}/node${query({ path })}`);
  },
  memorySearch(this: AmbrelClient, q: string) {
    return get(this, "edge", `${M}/search${query({ q })}`);
  },
  addMemoryFact(this: AmbrelClient, path: string, text: string) {
    return send(this, "POST", "edge", `${M}/fact`, { path, text });
  },
  editMemoryFact(this: AmbrelClient, path: string, text: string, newText: string) {
    return send(this, "PATCH", "edge", `${M}/fact`, { path, text, new_text: newText });
  },
  deleteMemoryFact(this: AmbrelClient, path: string, text: string, options: RequestOptions = {}) {
    return send(this, "DELETE", "edge", `${M}/fact`, { path, text }, options);
  },
  setMemoryFactMeta(this: AmbrelClient, path: string, text: string, meta: Json) {
    return send(this, "PATCH", "edge", `${M}/fact/meta`, { path, text, ...meta });
  },
  moveMemoryFact(this: AmbrelClient, path: string, text: string, toPath: string) {
    return send(this, "POST", "edge", `${M}/fact/move`, { path, text, to_path: toPath });
  },
  setMemorySummary(this: AmbrelClient, path: string, summary: string) {
    return send(this, "PATCH", "edge", `${M}/node`, { path, summary });
  },
  moveMemoryNode(this: AmbrelClient, path: string, toPath: string) {
    return send(this, "POST", "edge", `${M}/move`, { path, to_path: toPath });
  },
  mergeMemoryNode(this: AmbrelClient, path: string, into: string) {
    return send(this, "POST", "edge", `${M}/merge`, { path, into });
  },
  memoryArchive(this: AmbrelClient) {
    return get(this, "edge", `${M}/archive`);
  },
  restoreArchivedFact(this: AmbrelClient, id: string) {
    return send(this, "POST", "edge", `${M}/archive/restore`, { id });
  },
  deleteArchivedFact(this: AmbrelClient, id: string) {
    return send(this, "DELETE", "edge", `${M}/archive`, { id });
  },
  exportMemory(this: AmbrelClient, format: string): Promise<Response> {
    return this.raw("edge", `${M}/export${query({ format })}`);
  },
  importMemory(this: AmbrelClient, data: unknown) {
    return send(this, "POST", "edge", `${M}/import`, data);
  },
  memoryReview(this: AmbrelClient) {
    return get(this, "edge", `${M}/review`);
  },
  startMemoryReview(this: AmbrelClient) {
    return send(this, "POST", "edge", `${M}/review`, {});
  },
  applyMemoryReview(this: AmbrelClient, approve: unknown[], dismiss: unknown[] = []) {
    return send(this, "POST", "edge", `${M}/review/apply`, { approve, dismiss });
  },
  snoozeMemoryReview(this: AmbrelClient, days = 30) {
    return send(this, "POST", "edge", `${M}/review/snooze`, { days });
  },
  swapMemoryReview(this: AmbrelClient, id: string) {
    return send(this, "POST", "edge", `${M}/review/swap`, { id });
  },
  resetMemory(this: AmbrelClient, scope: string) {
    return send(this, "POST", "edge", `${M}/reset`, { scope, confirm: "RESET" });
  },
  undoMemoryReset(this: AmbrelClient, id: string) {
    return send(this, "POST", "edge", `${M}/reset/undo`, { id });
  },
  skillsTree(this: AmbrelClient) {
    return get(this, "edge", `${S}/tree`);
  },
  skillLeaf(this: AmbrelClient, path: string) {
    return get(this, "edge", `${S}/leaf${query({ path })}`);
  },
  deleteSkillLeaf(this: AmbrelClient, path: string) {
    return send(this, "DELETE", "edge", `${S}/leaf${query({ path })}`);
  },
  updateSkillLeaf(this: AmbrelClient, path: string, patch: Json) {
    return send(this, "PATCH", "edge", `${S}/leaf`, { path, ...patch });
  },
  moveSkillLeaf(this: AmbrelClient, path: string, toPath: string) {
    return send(this, "POST", "edge", `${S}/move`, { path, to_path: toPath });
  },
  revertSkillLeaf(this: AmbrelClient, path: string) {
    return send(this, "POST", "edge", `${S}/revert`, { path });
  },
  lockSkillLeaf(this: AmbrelClient, path: string, locked: boolean) {
    return send(this, "POST", "edge", `${S}/lock`, { path, locked });
  },

  // ---- workspaces ------------------------------------------------------------------------
  async workspaces(this: AmbrelClient, { archived = false } = {}) {
    return listOf(await get(this, "api", archived ? "/v1/workspaces?archived=1" : "/v1/workspaces"), "workspaces");
  },
  async workspace(this: AmbrelClient, id: string) {
    return member(await get(this, "api", `/v1/workspaces/${seg(id)}`), "workspace");
  },
  async createWorkspace(this: AmbrelClient, fields: Json) {
    return member(await send(this, "POST", "api", "/v1/workspaces", fields), "workspace");
  },
  async updateWorkspace(this: AmbrelClient, id: string, patch: Json) {
    return member(await send(this, "PATCH", "api", `/v1/workspaces/${seg(id)}`, patch), "workspace");
  },
  deleteWorkspace(this: AmbrelClient, id: string) {
    return send(this, "DELETE", "api", `/v1/workspaces/${seg(id)}`);
  },
  async setWorkspaceBrief(this: AmbrelClient, id: string, brief: string, expectedVersion?: number | null) {
    const body: Json = { brief };
    if (expectedVersion !== undefined && expectedVersion !== null) body.expectedVersion = expectedVersion;
    return member(await send(this, "PUT", "api", `/v1/workspaces/${seg(id)}/brief`, body), "workspace");
  },
  async revertWorkspaceBrief(this: AmbrelClient, id: string, version: number) {
    return member(await send(this, "POST", "api", `/v1/workspaces/${seg(id)}/brief/revert`, { version }), "workspace");
  },
  async workspaceBriefVersions(this: AmbrelClient, id: string) {
    return listOf(await get(this, "api", `/v1/workspaces/${seg(id)}/brief/versions`), "versions");
  },
  setSessionWorkspace(this: AmbrelClient, sessionId: string, workspaceId: string | null) {
    return send(this, "PUT", "api", `/v1/sessions/${seg(sessionId)}/workspace`, { workspaceId });
  },
  async workspaceSuggestions(this: AmbrelClient, sessionId?: string | null) {
    return listOf(await get(this, "api", `/v1/workspace-suggestions${query({ session: sessionId })}`), "suggestions");
  },
  async acceptWorkspaceSuggestion(this: AmbrelClient, id: string, body: Json = {}) {
    return member(await send(this, "POST", "api", `/v1/workspace-suggestions/${seg(id)}/accept`, body), "workspace");
  },
  dismissWorkspaceSuggestion(this: AmbrelClient, id: string) {
    return send(this, "POST", "api", `/v1/workspace-suggestions/${seg(id)}/dismiss`, {});
  },
};

export type MemoryMethods = typeof memoryMethods;
