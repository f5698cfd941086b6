// The coding projects and the bridge to this computer's helper, for the workbench, the sidebar,
// project chats and the command palette. Mounted once for the signed-in application.

import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import type { BridgeAddress, FactoryApi } from "../core/client";
import { isPlainObject } from "../core/guards";
import { getHost } from "../core/host/current";
import { useApp } from "../core/session/context";
import { shareBridge } from "./bridge";
import { makeGit, type Git } from "./git";
import { chatRowFrom, commonParent, listIn, projectFrom, type Project, type ProjectChatRow } from "./model";

/** Fired on the window when projects or their chats changed elsewhere. */
export const FACTORY_REFRESH_EVENT = "quarn:factory-refresh";

declare global {
  interface Window {
    /** A bridge a web page may be handed (ignored in the desktop, which asks its own host). */
    __quarnBridge?: unknown;
  }
}

export interface FactoryValue {
  projects: Project[] | null;
  error: unknown;
  /** Chat rows per project id. */
  rows: Record<string, ProjectChatRow[]>;
  /** Whether the bridge to this computer answers. */
  computer: boolean;
  refresh(): Promise<void>;
  git: Git;
  repoPath(repoId: string): string | null;
  addPath(projectId: string, path: string): Promise<Project | null>;
  /** A new project of these folders, on the local computer unless `computerId` names another ("cloud"). */
  addPaths(paths: string[], fields?: { emoji?: string; computerId?: string }): Promise<Project | null>;
  addRepoPath(projectId: string, path: string): Promise<Project | null>;
  removeRepo(projectId: string, repoId: string): Promise<void>;
  localComputerId: string;
  importGithub(repo: string): Promise<unknown>;
  patchProject(projectId: string, patch: Record<string, unknown>): Promise<void>;
  connect(bridge: BridgeAddress | null): Promise<boolean>;
  fx: FactoryApi;
}

const FactoryContext = createContext<FactoryValue | null>(null);

export function useFactory(): FactoryValue {
  const v = useContext(FactoryContext);
  if (!v) throw new Error("useFactory outside FactoryProvider");
  return v;
}

export function useFactoryOptional(): FactoryValue | null {
  return useContext(FactoryContext);
}

/** Folder facts the bridge detected, as the projects API takes a repository. */
function repoFields(path: string, detected: unknown): Record<string, unknown> {
  const d = isPlainObject(detected) ? detected : {};
  const remoteUrl = typeof d.remoteUrl === "string" ? d.remoteUrl : null;
  const github = remoteUrl !== null && /github\.com[/:]/.test(remoteUrl);
  return {
    path,
    name: typeof d.name === "string" ? d.name : undefined,
    vcs: d.vcs === "git" ? "git" : null,
    ...(github ? { kind: "github", remoteUrl, defaultBranch: typeof d.defaultBranch === "string" ? d.defaultBranch : "main" } : {}),
  };
}

/** The projects and each project's chat rows (a project whose chats fail to load has none). */
async function loadProjects(fx: FactoryApi, online: boolean): Promise<{ projects: Project[]; rows: Record<string, ProjectChatRow[]> } | { error: unknown }> {
  try {
    const projects = listIn(await fx.projects.list(), "projects")
      .map(projectFrom)
      .filter((p): p is Project => p !== null);
    const entries = await Promise.all(
      projects.map(async (p) => {
        const chats = await fx.projects.chats(p.id).then(
          (a) => listIn(a, "chats"),
          () => [],
        );
        return [p.id, chats.map((c) => chatRowFrom(c, p, online)).filter((r): r is ProjectChatRow => r !== null)] as const;
      }),
    );
    return { projects, rows: Object.fromEntries(entries) };
  } catch (error) {
    return { error };
  }
}

/** What calls made between renders read: the projects last loaded and whether the bridge answered. */
class Latest {
  private list: Project[] = [];
  private online = false;
  projects = (): Project[] => this.list;
  computer = (): boolean => this.online;
  setProjects(list: Project[]): void {
    this.list = list;
  }
  setComputer(on: boolean): void {
    this.online = on;
  }
}

export function FactoryProvider({ children }: { children?: ReactNode }) {
  const { client } = useApp();
  const fx = client.factory;
  const host = getHost();
  const offersBridge = host.kind === "desktop" && typeof host.factoryBridge === "function";

  const [projects, setProjects] = useState<Project[] | null>(null);
  const [error, setError] = useState<unknown>(null);
  const [rows, setRows] = useState<Record<string, ProjectChatRow[]>>({});
  const [computer, setComputer] = useState(false);
  const [localComputerId, setLocalComputerId] = useState("local");
  // The latest lists for calls made between renders (Git calls name repositories by id).
  const [latest] = useState(() => new Latest());

  const connect = useCallback(
    async (bridge: BridgeAddress | null): Promise<boolean> => {
      try {
        fx.setBridge(bridge);
      } catch {
        fx.setBridge(null);
      }
      const up = await (bridge !== null && fx.bridged ? fx.ping() : Promise.resolve(false));
      latest.setComputer(up);
      setComputer(up);
      return up;
    },
    [fx, latest],
  );

  const refresh = useCallback(async () => {
    const loaded = await loadProjects(fx, latest.computer());
    if ("error" in loaded) {
      setError(loaded.error);
      setProjects((p) => p ?? []);
      return;
    }
    latest.setProjects(loaded.projects);
    setProjects(loaded.projects);
    setRows(loaded.rows);
    setError(null);
  }, [fx, latest]);

  useEffect(() => {
    const onRefresh = () => void refresh();
    const first = setTimeout(onRefresh, 0);
    window.addEventListener(FACTORY_REFRESH_EVENT, onRefresh);
    return () => {
      clearTimeout(first);
      window.removeEventListener(FACTORY_REFRESH_EVENT, onRefresh);
    };
  }, [refresh]);

  useEffect(() => {
    let live = true;
    host.helper?.state(false).then(
      (s) => {
        const id = isPlainObject(s) ? (s.deviceId ?? s.nodeId) : null;
        if (live && typeof id === "string" && id) setLocalComputerId(id);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [host]);

  // The bridge: started once there is a project or the desktop offers one.
  const wanted = (projects?.length ?? 0) > 0 || offersBridge;
  useEffect(() => {
    if (!wanted) return;
    const stop = new AbortController();
    // Outside the desktop a page may be handed a bridge; the desktop only trusts its own host.
    if (host.kind !== "desktop" && typeof window !== "undefined" && window.__quarnBridge) {
      const given = window.__quarnBridge;
      const bridge = isPlainObject(given) && typeof given.url === "string" && typeof given.token === "string" ? { url: given.url, token: given.token } : null;
      setTimeout(() => void connect(bridge), 0);
    }
    if (offersBridge) {
      shareBridge({
        ask: () => host.factoryBridge?.() ?? Promise.resolve(null),
        apply: connect,
        received: (bridge) => void connect(bridge),
        signal: stop.signal,
      });
    }
    return () => stop.abort();
  }, [wanted, offersBridge, host, connect]);

  const git = useMemo(() => makeGit(fx, () => latest.projects()), [fx, latest]);

  const detect = useCallback(
    (project: Project | null, path: string) => fx.opOn(project?.computerId === "cloud", "projects.detect", { path }),
    [fx],
  );

  const addRepoPath = useCallback(
    async (projectId: string, path: string): Promise<Project | null> => {
      const project = latest.projects().find((p) => p.id === projectId) ?? null;
      const detected = await detect(project, path);
      const a = await fx.projects.addRepo(projectId, repoFields(path, detected));
      await refresh();
      return projectFrom(isPlainObject(a) ? a.project : null) ?? latest.projects().find((p) => p.id === projectId) ?? null;
    },
    [detect, fx, refresh, latest],
  );

  const addPaths = useCallback(
    async (paths: string[], fields: { emoji?: string; computerId?: string } = {}): Promise<Project | null> => {
      const clean = paths.map((p) => p.trim()).filter(Boolean);
      if (clean.length === 0) return null;
      // Folders are looked at, and the project kept, on the computer that holds them.
      const computerId = fields.computerId ?? localComputerId;
      const on = computerId === "cloud" ? ({ computerId } as Project) : null;
      const repos = await Promise.all(clean.map(async (p) => repoFields(p, await detect(on, p))));
      const name = commonParent(clean) ?? String(repos[0]!.name ?? clean[0]!.split(/[\\/]/).filter(Boolean).pop() ?? clean[0]);
      const a = await fx.projects.create({ name, emoji: fields.emoji ?? "📁", computerId, repos });
      await refresh();
      return projectFrom(isPlainObject(a) && isPlainObject(a.project) ? a.project : a);
    },
    [detect, fx, localComputerId, refresh],
  );

  const value = useMemo<FactoryValue>(
    () => ({
      projects,
      error,
      rows,
      computer,
      refresh,
      git,
      repoPath: (repoId) => {
        for (const p of latest.projects()) for (const r of p.repos) if (r.id === repoId) return r.path;
        return null;
      },
      addPath: (projectId, path) => addRepoPath(projectId, path),
      addPaths,
      addRepoPath,
      removeRepo: async (projectId, repoId) => {
        await fx.projects.removeRepo(projectId, repoId);
        await refresh();
      },
      localComputerId,
      importGithub: async (repo) => {
        const created = await fx.projects.importGithub({ repo });
        const project = projectFrom(isPlainObject(created) && isPlainObject(created.project) ? created.project : created);
        if (!project) return created;
        const url = `https://github.com/${repo}.git`;
        try {
          const result = await fx.opOn(project.computerId === "cloud", "projects.clone", { url });
          await fx.projects.cloneResult(project.id, { ok: true, ...(isPlainObject(result) ? result : {}) });
          return result;
        } catch (err) {
          await fx.projects.cloneResult(project.id, { ok: false, error: err instanceof Error ? err.message : String(err) }).catch(() => {});
          throw err;
        } finally {
          await refresh();
        }
      },
      patchProject: async (projectId, patch) => {
        await fx.projects.patch(projectId, patch);
        await refresh();
      },
      connect,
      fx,
    }),
    [projects, error, rows, computer, refresh, git, addRepoPath, addPaths, localComputerId, fx, connect, latest],
  );

  return <FactoryContext.Provider value={value}>{children}</FactoryContext.Provider>;
}
