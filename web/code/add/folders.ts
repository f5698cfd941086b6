// What the "Add a project" dialog reads from what the user types or pastes, the folder-name rule
// for new folders, the recent folders list and the order of projects by their chats' state.

import type { ChatState, ProjectChatRow } from "../model";

export type FolderInput =
  | { kind: "empty" }
  | { kind: "path"; path: string }
  | { kind: "github"; url: string; owner: string; name: string; source: "ssh" | "url" | "shorthand" }
  | { kind: "other-host"; host: string }
  | { kind: "invalid" };

const GITHUB = "github.com";
const PART = "[A-Za-z0-9._-]+";
const SSH = new RegExp(`^(?:ssh://)?git@([^:/\\s]+)[:/](${PART})/(${PART}?)(?:\\.git)?/?$`, "i");
const WEB = new RegExp(`^(?:(?:https?|git)://)?(?:www\\.)?([^/\\s]+)/(${PART})/(${PART}?)(?:\\.git)?(?:[/?#].*)?$`, "i");
const SHORTHAND = new RegExp(`^([A-Za-z0-9][A-Za-z0-9-]*)/(${PART})$`);
const DRIVE = /^[A-Za-z]:[\\/]/;
const CLIMB = /(^|[\\/])\.\.([\\/]|$)/;

const isRooted = (text: string) => text === "~" || text.startsWith("~/") || text.startsWith("/") || DRIVE.test(text);

/** The path a "file://" address names (percent-decoded; "file:///C:/x" names a drive path), or null. */
function fileUrlPath(text: string): string | null {
  let path: string;
  try {
    path = decodeURIComponent(text.slice(7).replace(/^localhost(?=\/)/i, ""));
  } catch {
    return null;
  }
  if (!path.startsWith("/")) return null;
  return /^\/[A-Za-z]:[\\/]/.test(path) ? path.slice(1) : path;
}

/** Trailing separators go, but a root keeps its own: "/" stays "/", "C:\" stays "C:\". */
export function trimSeparators(path: string): string {
  const root = DRIVE.test(path) ? 3 : path.startsWith("/") || path.startsWith("\\") ? 1 : 0;
  let end = path.length;
  while (end > Math.max(root, 1) && (path[end - 1] === "/" || path[end - 1] === "\\")) end--;
  return path.slice(0, end);
}

function repoOf(host: string, owner: string, name: string, source: "ssh" | "url"): FolderInput {
  const h = host.toLowerCase().replace(/^www\./, "");
  if (name.toLowerCase().endsWith(".git")) name = name.slice(0, -4);
  if (!name || name === "." || name === "..") return { kind: "invalid" };
  if (h !== GITHUB) return { kind: "other-host", host: h };
  return { kind: "github", url: `https://${GITHUB}/${owner}/${name}`, owner, name, source };
}

export function parseFolderInput(raw: string): FolderInput {
  let text = raw.trim();
  const quoted = /^(["'])(.*)\1$/s.exec(text);
  if (quoted) text = quoted[2]!.trim();
  if (!text) return { kind: "empty" };

  if (/^file:\/\//i.test(text)) {
    const path = fileUrlPath(text);
    // The address's path gets the same check as a typed one.
    return path === null || CLIMB.test(path) ? { kind: "invalid" } : { kind: "path", path: trimSeparators(path) || "/" };
  }
  const ssh = SSH.exec(text);
  if (ssh) return repoOf(ssh[1]!, ssh[2]!, ssh[3]!, "ssh");
  if (isRooted(text)) {
    // A way up out of a named folder is refused as well as one at the start.
    if (CLIMB.test(text)) return { kind: "invalid" };
    return { kind: "path", path: trimSeparators(text) };
  }
  if (/^\.\.?([\\/]|$)/.test(text)) return { kind: "invalid" };
  const web = WEB.exec(text);
  if (web && (/^[a-z]+:\/\//i.test(text) || /^(www\.)?github\.com\//i.test(text))) return repoOf(web[1]!, web[2]!, web[3]!, "url");
  const short = SHORTHAND.exec(text);
  if (short && !short[2]!.startsWith(".")) {
    const name = short[2]!.replace(/\.git$/i, "");
    return { kind: "github", url: `https://${GITHUB}/${short[1]}/${name}`, owner: short[1]!, name, source: "shorthand" };
  }
  return { kind: "invalid" };
}

const FORBIDDEN = /[\0/\\:*?"<>|]/;

export function isValidFolderName(name: string): boolean {
  const length = [...name].length;
  return length >= 1 && length <= 100 && !FORBIDDEN.test(name) && name.trim() === name && name !== "." && name !== "..";
}

/** "~" for the target's home folder; paths compare after expanding it and dropping trailing separators. */
export function expandHome(path: string, home: string | null): string {
  if (!home) return path;
  if (path === "~") return home;
  if (path.startsWith("~/")) return `${trimSeparators(home)}/${path.slice(2)}`.replace(/\/{2,}/g, "/");
  return path;
}

export type Resolved = { ok: true; path: string; shown: string } | { ok: false; reason: "invalid" | "outside" };

/**
 * A folder typed for "Create in" or "Clone into", resolved before it goes anywhere: quotes and
 * "file://" taken off, "~" expanded (when the home is known), "." and ".." collapsed. It must stay
 * inside the target's home folder, the root a consent may grant: "~/dev/../.." would otherwise
 * ask the user to allow the home's parent under a name that hides it. `path` is what the helper
 * gets, `shown` what the consent names ("~/dev" for a folder in the home).
 */
export function resolveFolder(raw: string, home: string | null): Resolved {
  let text = raw.trim();
  const quoted = /^(["'])(.*)\1$/s.exec(text);
  if (quoted) text = quoted[2]!.trim();
  if (/^file:\/\//i.test(text)) text = fileUrlPath(text) ?? "";
  if (!isRooted(text)) return { ok: false, reason: "invalid" };
  const base = home ? trimSeparators(home) : null;
  if (base && (text === "~" || text.startsWith("~/"))) text = base + text.slice(1);
  const drive = DRIVE.exec(text)?.[0];
  const root = text.startsWith("~") ? "~" : drive ? drive.slice(0, 2) : "";
  const parts: string[] = [];
  for (const part of text.slice(root.length).split(/[\\/]/)) {
    if (part === "" || part === ".") continue;
    if (part === "..") {
      if (parts.length === 0) return { ok: false, reason: root === "~" ? "outside" : "invalid" };
      parts.pop();
    } else parts.push(part);
  }
  const sep = drive && !text.includes("/") ? "\\" : "/";
  const path = root === "~" ? ["~", ...parts].join("/") : `${root}${sep}${parts.join(sep)}`;
  if (root === "~") return { ok: true, path, shown: path };
  if (!base || !(path === base || path.startsWith(base.endsWith(sep) ? base : base + sep))) return { ok: false, reason: "outside" };
  return { ok: true, path, shown: path === base ? "~" : `~${path.slice(base.length)}` };
}

export function samePath(a: string, b: string, home: string | null): boolean {
  return trimSeparators(expandHome(a, home)) === trimSeparators(expandHome(b, home));
}

/** A folder's last name ("C:\" and "/" are their own names). */
export function folderName(path: string): string {
  const trimmed = trimSeparators(path);
  return trimmed.split(/[\\/]/).filter(Boolean).pop() ?? trimmed;
}

export function joinPath(dir: string, name: string): string {
  const d = trimSeparators(dir);
  const sep = DRIVE.test(d) && !d.includes("/") ? "\\" : "/";
  return d.endsWith("/") || d.endsWith("\\") ? d + name : `${d}${sep}${name}`;
}

// ---- recent folders ---------------------------------------------------------------------

export const RECENT_KEY = "quarn:recent-folders";
export const RECENT_MAX = 8;

export function withRecent(list: readonly string[], path: string): string[] {
  return [path, ...list.filter((p) => p !== path)].slice(0, RECENT_MAX);
}

export function readRecent(storage: Pick<Storage, "getItem"> | null): string[] {
  try {
    const v: unknown = JSON.parse(storage?.getItem(RECENT_KEY) ?? "[]");
    return Array.isArray(v) ? v.filter((p): p is string => typeof p === "string" && p.length > 0).slice(0, RECENT_MAX) : [];
  } catch {
    return [];
  }
}

export function rememberRecent(storage: Pick<Storage, "getItem" | "setItem"> | null, path: string): string[] {
  const next = withRecent(readRecent(storage), path);
  try {
    storage?.setItem(RECENT_KEY, JSON.stringify(next));
  } catch {
    // Storage refused: the list lasts this visit.
  }
  return next;
}

/** The recent folders a query matches: three without a query, four with. */
export function recentMatches(list: readonly string[], query: string): string[] {
  const q = query.trim().toLowerCase();
  return q ? list.filter((p) => p.toLowerCase().includes(q)).slice(0, 4) : list.slice(0, 3);
}

// ---- projects by their chats ------------------------------------------------------------

export const STATE_ORDER: readonly ChatState[] = ["waiting", "working", "error", "done", "idle", "sleeping"];
const rank = (s: ChatState) => STATE_ORDER.indexOf(s);

export function projectState(rows: readonly ProjectChatRow[]): ChatState {
  let best: ChatState = "sleeping";
  for (const r of rows) if (rank(r.state) < rank(best)) best = r.state;
  return best;
}

const activity = (r: ProjectChatRow) => r.chat.lastActive ?? r.chat.addedAt ?? "";

/** Chats by state, then the latest activity first. */
export function sortChats(rows: readonly ProjectChatRow[]): ProjectChatRow[] {
  return [...rows].sort((a, b) => rank(a.state) - rank(b.state) || activity(b).localeCompare(activity(a)));
}

/** Projects by their chats' state, then their latest activity. */
export function sortProjects<P extends { id: string }>(projects: readonly P[], rows: Record<string, readonly ProjectChatRow[]>): P[] {
  const latest = (p: P) => (rows[p.id] ?? []).reduce((m, r) => (activity(r) > m ? activity(r) : m), "");
  return [...projects].sort((a, b) => rank(projectState(rows[a.id] ?? [])) - rank(projectState(rows[b.id] ?? [])) || latest(b).localeCompare(latest(a)));
}
