// A new chat joins the project it was started in: a Git repository of a project on this
// computer gets a worktree of its own for the chat, anything else shares the project's folders.

import type { FactoryApi } from "../core/client";
import { isPlainObject } from "../core/guards";
import { FACTORY_REFRESH_EVENT } from "./FactoryProvider";
import { projectFrom } from "./model";
import { dispatchWindowEvent } from "../core/host/window-event";
import type { PendingProject } from "./pending";

export async function attachSession(fx: FactoryApi, sessionId: string, pending: PendingProject): Promise<"worktree" | "shared"> {
  try {
    const got = await fx.projects.get(pending.projectId).catch(() => null);
    const project = projectFrom(isPlainObject(got) && isPlainObject(got.project) ? got.project : got);
    const repo = project?.repos.find((r) => r.id === pending.repoId) ?? project?.repos[0];
    if (project && repo && repo.vcs === "git" && project.computerId !== "cloud" && fx.bridged) {
      try {
        const w = await fx.op("projects.worktree.create", { path: repo.path, chat_id: sessionId });
        if (isPlainObject(w) && typeof w.path === "string") {
          await fx.projects.setSessionProject(sessionId, { projectId: project.id, repoId: repo.id, mode: "worktree" });
          await fx.projects.recordWorktree(project.id, sessionId, { path: w.path, branch: w.branch ?? null, base: w.base ?? null });
          return "worktree";
        }
      } catch {
        // No worktree: the chat works in the project's folders.
      }
    }
    await fx.projects.setSessionProject(sessionId, { projectId: pending.projectId, repoId: pending.repoId, mode: "shared" });
    return "shared";
  } finally {
    dispatchWindowEvent(FACTORY_REFRESH_EVENT);
  }
}
