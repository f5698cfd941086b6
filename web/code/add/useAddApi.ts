// What the "Add a project" dialog does, over the helper's bridge on the paired computer or the
// service's cloud computer, and the service's projects and GitHub calls.

import { useCallback, useEffect, useMemo, useState } from "react";
import { isPlainObject } from "../../core/guards";
import { getHost } from "../../core/host/current";
import { useRouter } from "../../core/router/router";
import { useApp } from "../../core/session/context";
import { safeUrl } from "../../kit/safe-url";
import { useFactory } from "../FactoryProvider";
import { projectFrom, type Project } from "../model";
import { expandHome, readRecent, rememberRecent, samePath } from "./folders";

export type TargetKind = "cloud" | "computer";
export const CLOUD_WORKSPACES = "/opt/data/workspaces";

export interface Inspected {
  path: string;
  name: string;
  vcs: "git" | null;
  branch: string | null;
  stacks: string[];
  empty: boolean;
  repos: string[];
}

export interface Browsed {
  path: string;
  parent: string | null;
  entries: { name: string; path: string; git: boolean }[];
  truncated: boolean;
}

export interface GithubRepo {
  fullName: string;
  private: boolean;
}

export interface GithubStatus {
  connected: boolean;
  reauth: boolean;
}

/** After the sign-in opens, GitHub's status is read this often, at most this many times. */
export const GITHUB_POLL_MS = 1_500;
export const GITHUB_POLLS = 120;

const pause = (ms: number, signal: AbortSignal) =>
  new Promise<void>((resolve, reject) => {
    const done = () => {
      clearTimeout(timer);
      reject(new DOMException("Stopped", "AbortError"));
    };
    const timer = setTimeout(() => {
      signal.removeEventListener("abort", done);
      resolve();
    }, ms);
    if (signal.aborted) done();
    else signal.addEventListener("abort", done, { once: true });
  });

export interface AddApi {
  computer: boolean;
  target: { kind: TargetKind; both: boolean; computerName: string };
  setTarget(kind: TargetKind): void;
  defaultDir: string;
  pickFolder: (() => Promise<string | null>) | null;
  home: string | null;
  browse(path: string, o: { hidden: boolean; q: string }): Promise<Browsed>;
  grant(root?: string): Promise<void>;
  inspect(path: string): Promise<Inspected>;
  existing(path: string): Project | null;
  github: { status(): Promise<GithubStatus>; repos(q: string): Promise<GithubRepo[]>; connect(signal: AbortSignal): Promise<GithubStatus> };
  openFolder(path: string): Promise<Project | null>;
  openFolders(paths: string[]): Promise<Project | null>;
  addFolder(project: Project, path: string): Promise<Project | null>;
  clone(url: string, dir: string, signal: AbortSignal): Promise<Project | null>;
  createProject(parent: string, name: string, git: boolean): Promise<Project | null>;
  recent: string[];
  pair(): void;
  onDone(project: Project): void;
}

const str = (v: unknown): string | null => (typeof v === "string" && v ? v : null);

function inspectedFrom(v: unknown, path: string): Inspected {
  const d = isPlainObject(v) ? v : {};
  return {
    path: str(d.path) ?? path,
    name: str(d.name) ?? path.split(/[\\/]/).filter(Boolean).pop() ?? path,
    vcs: d.vcs === "git" ? "git" : null,
    branch: str(d.branch),
    stacks: Array.isArray(d.stacks) ? d.stacks.filter((s): s is string => typeof s === "string") : [],
    empty: d.empty === true,
    repos: Array.isArray(d.repos) ? d.repos.filter((s): s is string => typeof s === "string") : [],
  };
}

function browsedFrom(v: unknown, path: string): Browsed {
  const d = isPlainObject(v) ? v : {};
  const entries = Array.isArray(d.entries) ? d.entries.filter(isPlainObject) : [];
  return {
    path: str(d.path) ?? path,
    parent: str(d.parent),
    entries: entries.flatMap((e) => (str(e.name) && str(e.path) ? [{ name: e.name as string, path: e.path as string, git: e.git === true }] : [])),
    truncated: d.truncated === true,
  };
}

const storage = () => {
  try {
    return localStorage;
  } catch {
    return null;
  }
};

/** An operation's error code, for the views that answer some codes themselves. */
export const codeOf = (err: unknown): string => (isPlainObject(err) && typeof err.code === "string" ? err.code : "");

export function useAddApi(): AddApi {
  const f = useFactory();
  const { fx } = f;
  const { client } = useApp();
  const router = useRouter();
  const host = getHost();
  const canPick = typeof host.pickFolder === "function";
  const computer = f.computer || canPick;
  const [chosen, setTarget] = useState<TargetKind | null>(null);
  const kind: TargetKind = !computer || chosen === "cloud" ? "cloud" : "computer";
  const cloud = kind === "cloud";
  const [home, setHome] = useState<string | null>(null);
  const [recent, setRecent] = useState(() => readRecent(storage()));

  useEffect(() => {
    let live = true;
    fx.opOn(cloud, "projects.browse.status", {}).then(
      (s) => live && setHome(isPlainObject(s) ? str(s.home) : null),
      () => live && setHome(cloud ? CLOUD_WORKSPACES : null),
    );
    return () => {
      live = false;
    };
  }, [fx, cloud]);

  const op = useCallback((name: string, params: Record<string, unknown> = {}, signal?: AbortSignal) => fx.opOn(cloud, name, params, signal), [fx, cloud]);
  const computerId = cloud ? "cloud" : f.localComputerId;
  const remember = useCallback((path: string) => setRecent(rememberRecent(storage(), path)), []);

  const existing = useCallback(
    (path: string): Project | null =>
      (f.projects ?? []).find((p) => (p.computerId === "cloud") === cloud && p.repos.some((r) => samePath(r.path, path, home))) ?? null,
    [f.projects, cloud, home],
  );

  return useMemo<AddApi>(() => {
    const adopt = async (path: string) => {
      const a = await op("projects.adopt", { path });
      return (isPlainObject(a) ? str(a.path) : null) ?? path;
    };
    const openFolders = async (paths: string[]) => {
      const adopted = await Promise.all(paths.map(adopt));
      if (adopted.length === 1) {
        const known = existing(adopted[0]!);
        if (known) {
          remember(adopted[0]!);
          return known;
        }
      }
      const made = await f.addPaths(adopted, { computerId });
      for (const p of adopted) remember(p);
      return made;
    };
    const githubStatus = async (): Promise<GithubStatus> => {
      const s = await fx.github.status();
      const d = isPlainObject(s) ? s : {};
      return { connected: d.connected === true, reauth: d.code === "reauth_required" || /reconnect/i.test(String(d.message ?? "")) };
    };
    return {
      computer,
      target: { kind, both: computer, computerName: "this computer" },
      setTarget,
      defaultDir: cloud ? "~" : "~/dev",
      pickFolder: canPick
        ? async () => {
            const path = (await host.pickFolder?.()) ?? null;
            // The desktop may just have given the helper a new folder: ask for the bridge again.
            await f.refresh();
            return path;
          }
        : null,
      home,
      browse: async (path, o) => browsedFrom(await op("projects.browse", { path, hidden: o.hidden, q: o.q }), path),
      grant: async (root) => {
        await op("projects.browse.grant", root ? { root } : {});
      },
      inspect: async (path) => inspectedFrom(await op("projects.inspect", { path }), path),
      existing,
      github: {
        status: githubStatus,
        repos: async (q) => {
          const a = await fx.github.repos(q);
          const list = Array.isArray(a) ? a : isPlainObject(a) && Array.isArray(a.repos) ? a.repos : [];
          return list.filter(isPlainObject).flatMap((r) => {
            const name = str(r.fullName) ?? str(r.full_name);
            return name ? [{ fullName: name, private: r.private === true }] : [];
          });
        },
        // GitHub's sign-in opens in the browser as every outside service's does; the dialog
        // learns it finished by reading the status until it says connected.
        connect: async (signal) => {
          const started = await client.startConnection("github");
          const url = isPlainObject(started) && typeof started.url === "string" ? safeUrl(started.url) : null;
          if (url && !url.startsWith("/")) await host.openExternal(url);
          for (let i = 0; i < GITHUB_POLLS; i++) {
            await pause(GITHUB_POLL_MS, signal);
            const s = await githubStatus().catch(() => null);
            if (s?.connected) return s;
          }
          throw new Error("GitHub did not connect.");
        },
      },
      openFolder: (path) => openFolders([path]),
      openFolders,
      addFolder: async (project, path) => {
        const made = await f.addRepoPath(project.id, await adopt(path));
        remember(path);
        return made;
      },
      clone: async (url, dir, signal) => {
        const repo = url.replace(/^https:\/\/github\.com\//, "").replace(/\.git$/, "");
        const name = repo.split("/").pop() ?? repo;
        const dest = `${cloud ? expandHome(dir, CLOUD_WORKSPACES) : dir.replace(/[\\/]+$/, "")}/${name}`;
        const created = await fx.projects.importGithub(cloud ? { repo, target: "cloud", dest } : { repo, target: "computer", dest, computerId });
        const c = isPlainObject(created) ? created : {};
        const project = projectFrom(c.project);
        if (!project) throw new Error("The project could not be made.");
        const params = isPlainObject(c.clone) ? c.clone : {};
        const cloneDest = str(params.dest) ?? dest;
        try {
          const result = await op(
            "projects.clone",
            { url: str(params.url) ?? `${url}.git`, dest: cloneDest, ...(str(params.branch) ? { branch: params.branch } : {}), ...(str(params.authHeader) ? { auth_header: params.authHeader } : {}) },
            signal,
          );
          const r = isPlainObject(result) ? result : {};
          await fx.projects.cloneResult(project.id, { ok: true, path: str(r.path) ?? cloneDest, branch: str(r.branch) });
          remember(str(r.path) ?? cloneDest);
          await f.refresh();
          const again: unknown = await fx.projects.get(project.id).catch(() => null);
          return projectFrom(isPlainObject(again) && isPlainObject(again.project) ? again.project : again) ?? project;
        } catch (err) {
          // A half-made clone leaves nothing behind: the copy stops and the project goes.
          await op("projects.clone.cancel", { dest: cloneDest }).catch(() => {});
          await fx.projects.remove(project.id).catch(() => {});
          await f.refresh();
          throw err;
        }
      },
      createProject: async (parent, name, git) => {
        const made = await op("projects.mkdir", { parent, name, git });
        const path = isPlainObject(made) ? str(made.path) : null;
        if (!path) throw new Error("The folder could not be made.");
        return openFolders([path]);
      },
      recent,
      pair: () => router.push("/app/devices"),
      onDone: (project) => router.replace(`/app/code?project=${encodeURIComponent(project.id)}&added=1`),
    };
  }, [computer, kind, cloud, canPick, host, home, op, existing, fx, f, client, computerId, recent, remember, router]);
}
