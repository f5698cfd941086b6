// The user's memory and skills on the cloud instance, and workspaces on the account API.

import type { ClientCore, RequestOptions } from "../core";
import { get, listOf, query, seg, send, type Json } from "./shared";

const M = "/u/ambrel-cloud/memory";
const S = "/u/ambrel-cloud/skills";

const member = (answer: unknown, key: string): unknown => (answer && typeof answer === "object" ? (answer as Json)[key] : undefined);

export const memoryMethods = {
  memory(this: ClientCore) {
    return get(this, "edge", M);
  },
  memoryNode(this: ClientCore, path: string) {
    return get(this, "edge", `${M}/node${query({ path })}`);
  },
  deleteMemoryNode(this: ClientCore, path: string) {
    return send(this, "DELETE", "edge", `${M}/node${query({ path })}`);
  },
  memorySearch(this: ClientCore, q: string) {
    return get(this, "edge", `${M}/search${query({ q })}`);
  },
  addMemoryFact(this: ClientCore, path: string, text: string) {
    return send(this, "POST", "edge", `${M}/fact`, { path, text });
  },
  editMemoryFact(this: ClientCore, path: string, text: string, newText: string) {
    return send(this, "PATCH", "edge", `${M}/fact`, { path, text, new_text: newText });
  },
  deleteMemoryFact(this: ClientCore, path: string, text: string, options: RequestOptions = {}) {
    return send(this, "DELETE", "edge", `${M}/fact`, { path, text }, options);
  },
  setMemoryFactMeta(this: ClientCore, path: string, text: string, meta: Json) {
    return send(this, "PATCH", "edge", `${M}/fact/meta`, { path, text, ...meta });
  },
  moveMemoryFact(this: ClientCore, path: string, text: string, toPath: string) {
    return send(this, "POST", "edge", `${M}/fact/move`, { path, text, to_path: toPath });
  },
  setMemorySummary(this: ClientCore, path: string, summary: string) {
    return send(this, "PATCH", "edge", `${M}/node`, { path, summary });
  },
  moveMemoryNode(this: ClientCore, path: string, toPath: string) {
    return send(this, "POST", "edge", `${M}/move`, { path, to_path: toPath });
  },
  mergeMemoryNode(this: ClientCore, path: string, into: string) {
    return send(this, "POST", "edge", `${M}/merge`, { path, into });
  },
  memoryArchive(this: ClientCore) {
    return get(this, "edge", `${M}/archive`);
  },
  restoreArchivedFact(this: ClientCore, id: string) {
    return send(this, "POST", "edge", `${M}/archive/restore`, { id });
  },
  deleteArchivedFact(this: ClientCore, id: string) {
    return send(this, "DELETE", "edge", `${M}/archive`, { id });
  },
  exportMemory(this: ClientCore, format: string): Promise<Response> {
    return this.raw("edge", `${M}/export${query({ format })}`);
  },
  importMemory(this: ClientCore, data: unknown) {
    return send(this, "POST", "edge", `${M}/import`, data);
  },
  memoryReview(this: ClientCore) {
    return get(this, "edge", `${M}/review`);
  },
  startMemoryReview(this: ClientCore) {
    return send(this, "POST", "edge", `${M}/review`, {});
  },
  applyMemoryReview(this: ClientCore, approve: unknown[], dismiss: unknown[] = []) {
    return send(this, "POST", "edge", `${M}/review/apply`, { approve, dismiss });
  },
  snoozeMemoryReview(this: ClientCore, days = 30) {
    return send(this, "POST", "edge", `${M}/review/snooze`, { days });
  },
  swapMemoryReview(this: ClientCore, id: string) {
    return send(this, "POST", "edge", `${M}/review/swap`, { id });
  },
  resetMemory(this: ClientCore, scope: string) {
    return send(this, "POST", "edge", `${M}/reset`, { scope, confirm: "RESET" });
  },
  undoMemoryReset(this: ClientCore, id: string) {
    return send(this, "POST", "edge", `${M}/reset/undo`, { id });
  },
  skillsTree(this: ClientCore) {
    return get(this, "edge", `${S}/tree`);
  },
  skillLeaf(this: ClientCore, path: string) {
    return get(this, "edge", `${S}/leaf${query({ path })}`);
  },
  deleteSkillLeaf(this: ClientCore, path: string) {
    return send(this, "DELETE", "edge", `${S}/leaf${query({ path })}`);
  },
  updateSkillLeaf(this: ClientCore, path: string, patch: Json) {
    return send(this, "PATCH", "edge", `${S}/leaf`, { path, ...patch });
  },
  moveSkillLeaf(this: ClientCore, path: string, toPath: string) {
    return send(this, "POST", "edge", `${S}/move`, { path, to_path: toPath });
  },
  revertSkillLeaf(this: ClientCore, path: string) {
    return send(this, "POST", "edge", `${S}/revert`, { path });
  },
  lockSkillLeaf(this: ClientCore, path: string, locked: boolean) {
    return send(this, "POST", "edge", `${S}/lock`, { path, locked });
  },

  // ---- workspaces ------------------------------------------------------------------------
  async workspaces(this: ClientCore, { archived = false } = {}) {
    return listOf(await get(this, "api", archived ? "/v1/workspaces?archived=1" : "/v1/workspaces"), "workspaces");
  },
  async workspace(this: ClientCore, id: string) {
    return member(await get(this, "api", `/v1/workspaces/${seg(id)}`), "workspace");
  },
  async createWorkspace(this: ClientCore, fields: Json) {
    return member(await send(this, "POST", "api", "/v1/workspaces", fields), "workspace");
  },
  async updateWorkspace(this: ClientCore, id: string, patch: Json) {
    return member(await send(this, "PATCH", "api", `/v1/workspaces/${seg(id)}`, patch), "workspace");
  },
  deleteWorkspace(this: ClientCore, id: string) {
    return send(this, "DELETE", "api", `/v1/workspaces/${seg(id)}`);
  },
  async setWorkspaceBrief(this: ClientCore, id: string, brief: string, expectedVersion?: number | null) {
    const body: Json = { brief };
    if (expectedVersion !== undefined && expectedVersion !== null) body.expectedVersion = expectedVersion;
    return member(await send(this, "PUT", "api", `/v1/workspaces/${seg(id)}/brief`, body), "workspace");
  },
  async revertWorkspaceBrief(this: ClientCore, id: string, version: number) {
    return member(await send(this, "POST", "api", `/v1/workspaces/${seg(id)}/brief/revert`, { version }), "workspace");
  },
  async workspaceBriefVersions(this: ClientCore, id: string) {
    return listOf(await get(this, "api", `/v1/workspaces/${seg(id)}/brief/versions`), "versions");
  },
  setSessionWorkspace(this: ClientCore, sessionId: string, workspaceId: string | null) {
    return send(this, "PUT", "api", `/v1/sessions/${seg(sessionId)}/workspace`, { workspaceId });
  },
  async workspaceSuggestions(this: ClientCore, sessionId?: string | null) {
    return listOf(await get(this, "api", `/v1/workspace-suggestions${query({ session: sessionId })}`), "suggestions");
  },
  async acceptWorkspaceSuggestion(this: ClientCore, id: string, body: Json = {}) {
    return member(await send(this, "POST", "api", `/v1/workspace-suggestions/${seg(id)}/accept`, body), "workspace");
  },
  dismissWorkspaceSuggestion(this: ClientCore, id: string) {
    return send(this, "POST", "api", `/v1/workspace-suggestions/${seg(id)}/dismiss`, {});
  },
};

export type MemoryMethods = typeof memoryMethods;
