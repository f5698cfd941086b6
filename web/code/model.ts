// Projects, their repositories and chats, and Git statuses as the workbench reads them from
// the service and the bridge (anything malformed is dropped or given its default).

import { isPlainObject } from "../core/guards";

export interface Repo {
  id: string;
  name: string;
  path: string;
  vcs: "git" | null;
  kind: "github" | null;
  remoteUrl: string | null;
  defaultBranch: string | null;
}

export interface AgentPolicy {
  defaultAgent: string | null;
  defaultModel: string | null;
  allow: string[] | null;
}

export interface Project {
  id: string;
  name: string;
  emoji: string;
  /** "cloud" for the service's cloud computer, else the paired computer's id. */
  computerId: string;
  repos: Repo[];
  agentPolicy: AgentPolicy;
}

export type ChatState = "waiting" | "working" | "error" | "done" | "idle" | "sleeping";

export interface ProjectChatRow {
  chat: { sessionId: string; title: string; lastActive: string | null; addedAt: string | null };
  state: ChatState;
  agents: string[];
  subtitle: string;
  computerOnline: boolean;
}

export type FileChange = "modified" | "added" | "deleted" | "renamed" | "untracked" | "conflicted";

export interface GitFile {
  path: string;
  change: FileChange;
  staged: boolean;
  unstaged: boolean;
  additions: number;
  deletions: number;
}

export interface GitStatus {
  branch: string | null;
  upstream: string | null;
  ahead: number;
  behind: number;
  operation: "merge" | "rebase" | null;
  conflicts: number;
  files: GitFile[];
  /** The repository's remotes by name; null when the bridge does not say. */
  remotes: string[] | null;
}

export const CHANGE_MARK: Record<FileChange, string> = { modified: "M", added: "A", deleted: "D", renamed: "R", untracked: "U", conflicted: "!" };

const str = (v: unknown): string | null => (typeof v === "string" && v ? v : null);
const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);

export function repoFrom(v: unknown): Repo | null {
  if (!isPlainObject(v)) return null;
  const id = str(v.id);
  const path = str(v.path);
  if (!id || !path) return null;
  return {
    id,
    name: str(v.name) ?? path.split(/[\\/]/).filter(Boolean).pop() ?? path,
    path,
    vcs: v.vcs === "git" ? "git" : null,
    kind: v.kind === "github" ? "github" : null,
    remoteUrl: str(v.remoteUrl),
    defaultBranch: str(v.defaultBranch),
  };
}

export function projectFrom(v: unknown): Project | null {
  if (!isPlainObject(v)) return null;
  const id = str(v.id);
  if (!id) return null;
  const policy = isPlainObject(v.agentPolicy) ? v.agentPolicy : {};
  return {
    id,
    name: str(v.name) ?? id,
    emoji: str(v.emoji) ?? "📁",
    computerId: str(v.computerId) ?? "",
    repos: Array.isArray(v.repos) ? v.repos.map(repoFrom).filter((r): r is Repo => r !== null) : [],
    agentPolicy: {
      defaultAgent: str(policy.defaultAgent),
      defaultModel: str(policy.defaultModel),
      allow: Array.isArray(policy.allow) ? policy.allow.filter((a): a is string => typeof a === "string") : null,
    },
  };
}

/** A list from an answer that is the list itself or an object holding it under `field`. */
export const listIn = (answer: unknown, field: string): unknown[] =>
  Array.isArray(answer) ? answer : isPlainObject(answer) && Array.isArray(answer[field]) ? (answer[field] as unknown[]) : [];

export function chatRowFrom(v: unknown, project: Project, computerOnline: boolean): ProjectChatRow | null {
  const c = isPlainObject(v) && isPlainObject(v.chat) ? v.chat : v;
  if (!isPlainObject(c)) return null;
  const sessionId = str(c.sessionId) ?? str(c.id);
  if (!sessionId) return null;
  return {
    chat: { sessionId, title: str(c.title) ?? "", lastActive: str(c.lastActive), addedAt: str(c.addedAt) },
    state: "idle",
    agents: project.agentPolicy.defaultAgent ? [project.agentPolicy.defaultAgent] : [],
    subtitle: "",
    computerOnline,
  };
}

const CHANGES: readonly FileChange[] = ["modified", "added", "deleted", "renamed", "untracked", "conflicted"];

export function statusFrom(v: unknown): GitStatus {
  const s = isPlainObject(v) ? v : {};
  const files = Array.isArray(s.files) ? s.files : [];
  return {
    branch: str(s.branch),
    upstream: str(s.upstream),
    ahead: num(s.ahead),
    behind: num(s.behind),
    operation: s.operation === "merge" || s.operation === "rebase" ? s.operation : null,
    conflicts: num(s.conflicts),
    remotes: Array.isArray(s.remotes) ? s.remotes.filter((r): r is string => typeof r === "string" && r !== "") : null,
    files: files.flatMap((f): GitFile[] => {
      if (!isPlainObject(f) || !str(f.path)) return [];
      const change = CHANGES.includes(f.change as FileChange) ? (f.change as FileChange) : "modified";
      return [{ path: f.path as string, change, staged: f.staged === true, unstaged: f.unstaged === true, additions: num(f.additions), deletions: num(f.deletions) }];
    }),
  };
}

const GITHUB_HOST = "github.com";
const REPO_PART = /^[A-Za-z0-9_.-]+$/;

/** Owner and name from a remote's path ("owner/name", an optional ".git" and "/"), or null. */
function ownerAndName(path: string): { owner: string; name: string } | null {
  const parts = path.replace(/^\/+/, "").replace(/\/$/, "").split("/");
  if (parts.length !== 2) return null;
  const owner = parts[0]!;
  const name = parts[1]!.replace(/\.git$/i, "");
  if (!REPO_PART.test(owner) || !REPO_PART.test(name) || owner === "." || owner === ".." || name === "." || name === "..") return null;
  return { owner, name };
}

/**
 * Owner and name of a GitHub repository from its remote address, or null. The host must be
 * GitHub's exactly: a credential for it goes with pushes and pulls of this remote, so a
 * look-alike ("mirror-github.com") or a user-info trick ("github.com@elsewhere") is not GitHub.
 * Forms: https (default port), ssh:// (user "git", default port) and scp-like "git@github.com:".
 */
export function githubRepoOf(remoteUrl: string | null): { owner: string; name: string } | null {
  const text = remoteUrl?.trim() ?? "";
  if (!text) return null;
  const scp = /^git@([^:/@\s]+):([^\s]+)$/.exec(text);
  if (scp && !text.includes("://")) return scp[1]!.toLowerCase() === GITHUB_HOST ? ownerAndName(scp[2]!) : null;
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if (url.hostname !== GITHUB_HOST || url.port !== "" || url.search || url.hash || url.password) return null;
  if (url.protocol === "https:" || (url.protocol === "ssh:" && url.username === "git")) return ownerAndName(url.pathname);
  return null;
}

/** A pull request's title from its branch: no leading "lane/" folder, hyphens as spaces. */
export function titleFromBranch(branch: string): string {
  const text = branch.replace(/^lane\//, "").replace(/[-_]+/g, " ").trim();
  return text ? text[0]!.toUpperCase() + text.slice(1) : branch;
}

/** The common parent folder of several paths, or null when they share none. */
export function commonParent(paths: readonly string[]): string | null {
  if (paths.length < 2) return null;
  const split = paths.map((p) => p.replace(/[\\/]+$/, "").split(/[\\/]/));
  const parents = split.map((parts) => parts.slice(0, -1));
  const first = parents[0]!;
  let n = 0;
  while (n < first.length && parents.every((p) => p[n] === first[n])) n++;
  const name = first.slice(0, n).filter(Boolean).pop();
  return n > 0 && name ? name : null;
}
