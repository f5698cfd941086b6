// Git over the coding bridge: every call names a repository of the loaded projects, whose folder
// the bridge works in; repositories of cloud projects go to the service's cloud computer, with a
// GitHub credential for pushes and pulls.

import { FactoryError, type FactoryApi } from "../core/client";
import { isPlainObject } from "../core/guards";
import { githubRepoOf, listIn, statusFrom, type GitStatus, type Project, type Repo } from "./model";

export const UNKNOWN_REPO = "This repo is not part of the project.";
export const NO_GITHUB = "This repo has no GitHub remote.";

export const GIT_OPS = [
  "status", "diff", "stage", "unstage", "discard", "commit", "suggest", "branches", "checkout", "delete_branch", "push",
  "pull", "merge", "rebase", "abort", "stashes", "stash", "stash_apply", "log", "tree", "read_file", "apply", "remote_add",
] as const;
export type GitOp = (typeof GIT_OPS)[number];

export interface Commit {
  sha: string;
  subject: string;
  author: string;
  time: number;
}

export interface Branch {
  name: string;
  current: boolean;
  remote: boolean;
  upstream: string | null;
  unmerged: number;
}

export interface Stash {
  index: number;
  message: string;
  time: number;
}

export interface PullRequest {
  number: number;
  title: string;
  url: string;
  state: "open" | "draft";
}

export type ChecksState = "success" | "pending" | "failure" | "none";

/**
 * Whether a typed text can be a remote's address: https or ssh (also the short "git@host:path"),
 * or file:// for a folder on this computer. Git's command transports ("ext::…") and anything git
 * would read as an option are refused, whatever the bridge does.
 */
export function isRemoteAddress(text: string): boolean {
  const t = text.trim();
  if (!t || t.length > 2000 || t.startsWith("-") || t.includes("::") || [...t].some((c) => c <= " " || c === "\u007f")) return false;
  if (/^file:\/\/\/./i.test(t)) return true;
  if (/^(https|ssh):\/\//i.test(t)) {
    try {
      const u = new URL(t);
      // A password in the address would sit in the repository's settings in the clear.
      if (u.password !== "" || (u.protocol === "https:" && u.username !== "")) return false;
      return u.hostname !== "" && u.pathname.replace(/\/+$/, "").length > 1;
    } catch {
      return false;
    }
  }
  return /^[A-Za-z0-9._-]+@[A-Za-z0-9.-]+:[^\s/][^\s]*$/.test(t);
}

const basic = (token: string) => `Authorization: Basic ${btoa(`x-access-token:${token}`)}`;

/** The header line a credential answer gives for git over https. */
export function credentialHeader(answer: unknown): string | null {
  if (!isPlainObject(answer)) return null;
  if (typeof answer.header === "string" && answer.header) return answer.header;
  if (typeof answer.authorization === "string" && answer.authorization) return `Authorization: ${answer.authorization}`;
  if (typeof answer.token === "string" && answer.token) return basic(answer.token);
  return null;
}

export function makeGit(fx: FactoryApi, projects: () => readonly Project[]) {
  const find = (repoId: string): { project: Project; repo: Repo } => {
    for (const project of projects()) {
      const repo = project.repos.find((r) => r.id === repoId);
      if (repo) return { project, repo };
    }
    throw new FactoryError("unknown_repo", UNKNOWN_REPO);
  };
  const isCloud = (p: Project) => p.computerId === "cloud";

  /** Pushes and pulls of cloud repositories carry a GitHub credential for the repository. */
  const authFor = async (project: Project, repo: Repo): Promise<Record<string, string>> => {
    if (!isCloud(project)) return {};
    const gh = githubRepoOf(repo.remoteUrl);
    if (!gh) return {};
    const header = credentialHeader(await fx.github.credential(`https://github.com/${gh.owner}/${gh.name}.git`));
    return header ? { auth_header: header } : {};
  };

  const run = async (repoId: string, op: GitOp, params: Record<string, unknown> = {}): Promise<unknown> => {
    const { project, repo } = find(repoId);
    return fx.opOn(isCloud(project), `projects.git.${op}`, { ...params, path: repo.path });
  };
  const withStatus = async (p: Promise<unknown>) => statusFrom(await p);

  const git = {
    run,
    repoPath: (repoId: string) => find(repoId).repo.path,
    status: (repoId: string, fetch = false) => withStatus(run(repoId, "status", fetch ? { fetch: true } : {})),
    /** The diff text; `truncated` when the bridge cut it short (it ends at a whole line). */
    diff: async (repoId: string, staged: boolean, file?: string): Promise<{ text: string; truncated: boolean }> => {
      const a = await run(repoId, "diff", file ? { staged, file } : { staged });
      return isPlainObject(a) && typeof a.diff === "string" ? { text: a.diff, truncated: a.truncated === true } : { text: "", truncated: false };
    },
    stage: (repoId: string, files: string[] | "all") => withStatus(run(repoId, "stage", files === "all" ? { all: true } : { files })),
    unstage: (repoId: string, files: string[] | "all") => withStatus(run(repoId, "unstage", files === "all" ? { all: true } : { files })),
    discard: (repoId: string, files: string[]) => withStatus(run(repoId, "discard", { files })),
    commit: (repoId: string, message: string) => run(repoId, "commit", { message }),
    suggest: async (repoId: string): Promise<string> => {
      const a = await run(repoId, "suggest");
      return isPlainObject(a) && typeof a.message === "string" ? a.message : "";
    },
    branches: async (repoId: string): Promise<Branch[]> => {
      const a = await run(repoId, "branches");
      return listIn(a, "branches").flatMap((b): Branch[] =>
        isPlainObject(b) && typeof b.name === "string"
          ? [{ name: b.name, current: b.current === true, remote: b.remote === true, upstream: typeof b.upstream === "string" ? b.upstream : null, unmerged: typeof b.unmerged === "number" ? b.unmerged : 0 }]
          : [],
      );
    },
    checkout: (repoId: string, branch: string, create = false) => withStatus(run(repoId, "checkout", { branch, create })),
    deleteBranch: (repoId: string, branch: string, force = false) => run(repoId, "delete_branch", { branch, force }),
    push: async (repoId: string, options: { force?: boolean; setUpstream?: boolean } = {}) => {
      const { project, repo } = find(repoId);
      return run(repoId, "push", { ...(await authFor(project, repo)), force: options.force === true, set_upstream: options.setUpstream === true });
    },
    /** Adds a remote to push to (a repository that has none gets "origin"). */
    addRemote: (repoId: string, url: string, name = "origin") => withStatus(run(repoId, "remote_add", { name, url: url.trim() })),
    pull: async (repoId: string, rebase = false) => {
      const { project, repo } = find(repoId);
      return withStatus(run(repoId, "pull", { ...(await authFor(project, repo)), rebase }));
    },
    merge: (repoId: string, branch: string) => withStatus(run(repoId, "merge", { branch })),
    rebase: (repoId: string, onto: string) => withStatus(run(repoId, "rebase", { onto })),
    abort: (repoId: string) => withStatus(run(repoId, "abort")),
    stashes: async (repoId: string): Promise<Stash[]> =>
      listIn(await run(repoId, "stashes"), "stashes").flatMap((s): Stash[] =>
        isPlainObject(s) && typeof s.index === "number" ? [{ index: s.index, message: String(s.message ?? ""), time: Number(s.time ?? 0) }] : [],
      ),
    stash: (repoId: string, message?: string) => run(repoId, "stash", message ? { message } : {}),
    dropStash: (repoId: string, index: number) => run(repoId, "stash", { action: "drop", index }),
    applyStash: (repoId: string, index: number) => withStatus(run(repoId, "stash_apply", { index })),
    log: async (repoId: string, options: { limit?: number; range?: string } = {}): Promise<Commit[]> =>
      listIn(await run(repoId, "log", { limit: options.limit ?? 50, ...(options.range ? { range: options.range } : {}) }), "commits").flatMap((c): Commit[] =>
        isPlainObject(c) && typeof c.sha === "string"
          ? [{ sha: c.sha, subject: String(c.subject ?? ""), author: String(c.author ?? ""), time: Number(c.time ?? 0) }]
          : [],
      ),
    tree: (repoId: string, dir = "") => run(repoId, "tree", dir ? { dir } : {}),
    readFile: (repoId: string, file: string) => run(repoId, "read_file", { file }),
    /** Applies a patch to the index (`cached`) or the working tree, reversed when asked. */
    apply: (repoId: string, patch: string, options: { cached?: boolean; reverse?: boolean } = {}) =>
      withStatus(run(repoId, "apply", { patch, cached: options.cached === true, reverse: options.reverse === true })),

    /** The open pull request of the current branch (none on the base branch). */
    pullRequest: async (repoId: string): Promise<PullRequest | null> => {
      const { repo } = find(repoId);
      const gh = githubRepoOf(repo.remoteUrl);
      if (!gh) throw new FactoryError("no_github", NO_GITHUB);
      const { branch } = await git.status(repoId);
      if (!branch || branch === (repo.defaultBranch ?? "main")) return null;
      const pulls = listIn(await fx.github.pulls(gh.owner, gh.name, "open"), "pulls");
      for (const p of pulls) {
        if (!isPlainObject(p)) continue;
        const head = isPlainObject(p.head) ? p.head.ref : p.head;
        if (head !== branch) continue;
        return { number: Number(p.number ?? 0), title: String(p.title ?? ""), url: String(p.html_url ?? p.url ?? ""), state: p.draft === true ? "draft" : "open" };
      }
      return null;
    },
    /** The combined state of a branch's checks on the code host. */
    pullChecks: async (repoId: string, ref: string): Promise<ChecksState> => {
      const gh = githubRepoOf(find(repoId).repo.remoteUrl);
      if (!gh) throw new FactoryError("no_github", NO_GITHUB);
      const a = await fx.github.ci(gh.owner, gh.name, ref);
      const s = isPlainObject(a) ? a.state : null;
      return s === "success" || s === "pending" || s === "failure" ? s : "none";
    },
    mergePullRequest: async (repoId: string, number: number): Promise<unknown> => {
      const gh = githubRepoOf(find(repoId).repo.remoteUrl);
      if (!gh) throw new FactoryError("no_github", NO_GITHUB);
      return fx.github.mergePull(gh.owner, gh.name, number);
    },
    /** Whether the repository's remote is on GitHub (its pull requests can be shown). */
    onGithub: (repoId: string) => githubRepoOf(find(repoId).repo.remoteUrl) !== null,
    defaultBranch: (repoId: string) => find(repoId).repo.defaultBranch ?? "main",
    /** Pushes the branch with its upstream, then opens a pull request against the default branch. */
    createPullRequest: async (repoId: string, fields: { title: string; body: string; draft: boolean }): Promise<unknown> => {
      const { repo } = find(repoId);
      const gh = githubRepoOf(repo.remoteUrl);
      if (!gh) throw new FactoryError("no_github", NO_GITHUB);
      const { branch } = await git.status(repoId);
      await git.push(repoId, { setUpstream: true });
      return fx.github.createPull(gh.owner, gh.name, { ...fields, head: branch, base: repo.defaultBranch ?? "main" });
    },
  };
  return git;
}

export type Git = ReturnType<typeof makeGit>;
export type { GitStatus };
