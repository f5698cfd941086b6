// The service's cloud computer as the "Add a project" dialog uses it when projects live in the
// cloud: folder listing, inspection, adoption, clones and new folders, answered like the helper's
// bridge answers them but over folders held in memory under the workspaces folder. A clone makes
// a Git folder after a pause the control endpoint sets, and a cancel stops it before it lands.

import { HttpError, invalid, notFound } from "../http";
import type { State } from "../state";
import { route, type Route } from "./types";
import { deferToGeneric } from "../generic/store";

const HOME = "/opt/data/workspaces";

type Doc = Record<string, unknown>;

interface Folder {
  git: boolean;
  /** Where a clone came from. */
  remoteUrl?: string;
}

class CloudComputer {
  /** Folders by user: path → folder. */
  private folders = new Map<string, Map<string, Folder>>();
  /** Clones under way by user and destination: their cancel. */
  private clones = new Map<string, () => void>();
  cloneDelayMs = 0;

  of(userId: string): Map<string, Folder> {
    let m = this.folders.get(userId);
    if (!m) this.folders.set(userId, (m = new Map([[HOME, { git: false }]])));
    return m;
  }

  async clone(userId: string, dest: string): Promise<boolean> {
    const key = `${userId}\n${dest}`;
    const landed = await new Promise<boolean>((resolve) => {
      const timer = setTimeout(() => resolve(true), this.cloneDelayMs);
      this.clones.set(key, () => {
        clearTimeout(timer);
        resolve(false);
      });
    });
    this.clones.delete(key);
    return landed;
  }

  cancel(userId: string, dest: string): boolean {
    const stop = this.clones.get(`${userId}\n${dest}`);
    stop?.();
    return stop !== undefined;
  }
}

const computers = new WeakMap<State, CloudComputer>();
const computerFor = (state: State): CloudComputer => {
  let c = computers.get(state);
  if (!c) computers.set(state, (c = new CloudComputer()));
  return c;
};

/** The control endpoint's "cloud-computer" action: {cloneDelayMs} sets how long clones take. */
export function cloudComputerControlAction(state: State, body: Doc | null): unknown {
  const c = computerFor(state);
  if (typeof body?.cloneDelayMs === "number") c.cloneDelayMs = body.cloneDelayMs;
  return { cloneDelayMs: c.cloneDelayMs };
}

const text = (v: unknown): string => (typeof v === "string" ? v.trim() : "");

/** A path with "~" as the workspaces folder and no trailing slash; outside the workspaces is refused. */
function pathOf(v: unknown, field: string): string {
  let p = text(v).replace(/^~(?=\/|$)/, HOME);
  if (p.length > 1) p = p.replace(/\/+$/, "");
  if (!p.startsWith("/") || p.split("/").includes("..")) throw invalid([field], `${field}: write an absolute path`);
  if (p !== HOME && !p.startsWith(HOME + "/")) throw new HttpError(403, "outside", `Projects in the cloud live in ${HOME}.`);
  return p;
}

const base = (p: string) => p.split("/").pop() ?? p;
const parentOf = (p: string) => (p === HOME ? null : p.slice(0, p.lastIndexOf("/")) || "/");
const childrenOf = (folders: Map<string, Folder>, p: string) => [...folders.keys()].filter((k) => parentOf(k) === p && k !== p).sort();
const validName = (name: string) => name.length > 0 && name.length <= 100 && !/[\0/\\:*?"<>|]/.test(name) && name.trim() === name && name !== "." && name !== "..";

export const cloudComputerRoutes: Route[] = deferToGeneric([
  route("edge", "POST", "/u/ambrel-cloud/factory/op", true, async (ctx, { state }, who) => {
    const body = await ctx.json();
    const b: Doc = typeof body === "object" && body !== null && !Array.isArray(body) ? (body as Doc) : {};
    const computer = computerFor(state);
    const userId = who!.user.id;
    const folders = computer.of(userId);
    const existing = (field: string) => {
      const p = pathOf(b[field], field);
      const f = folders.get(p);
      if (!f) throw notFound(`${p} does not exist.`);
      return [p, f] as const;
    };
    const result = (r: unknown) => ({ json: { result: r } });
    switch (b.op) {
      case "projects.browse.status":
        return result({ home: HOME });
      // Folder names in the cloud are the user's own: nothing to allow.
      case "projects.browse.grant":
        return result({ granted: true });
      case "projects.browse": {
        const [p] = existing("path");
        const q = text(b.q).toLowerCase();
        const entries = childrenOf(folders, p)
          .filter((k) => (b.hidden === true || !base(k).startsWith(".")) && base(k).toLowerCase().includes(q))
          .map((k) => ({ name: base(k), path: k, git: folders.get(k)!.git }));
        return result({ path: p, parent: parentOf(p), entries, truncated: false });
      }
      case "projects.inspect": {
        const [p, f] = existing("path");
        const inner = childrenOf(folders, p);
        return result({ path: p, name: base(p), vcs: f.git ? "git" : null, branch: f.git ? "main" : null, stacks: [], empty: !f.git && inner.length === 0, repos: inner.filter((k) => folders.get(k)!.git) });
      }
      case "projects.detect": {
        const [p, f] = existing("path");
        return result({ path: p, name: base(p), vcs: f.git ? "git" : null, ...(f.git && f.remoteUrl ? { remoteUrl: f.remoteUrl, defaultBranch: "main" } : {}) });
      }
      case "projects.adopt": {
        const [p] = existing("path");
        return result({ path: p });
      }
      case "projects.mkdir": {
        const [parent] = existing("parent");
        const name = text(b.name);
        if (!validName(name)) throw invalid(["name"], "Use a plain name without slashes.");
        const p = `${parent}/${name}`;
        if (folders.has(p)) throw new HttpError(409, "exists", `A folder named ${name} already exists there.`);
        folders.set(p, { git: b.git === true });
        return result({ path: p });
      }
      case "projects.clone": {
        const dest = pathOf(b.dest, "dest");
        if (!/^https:\/\/github\.com\/[\w.-]+\/[\w.-]+$/.test(text(b.url))) throw invalid(["url"], "url: a GitHub repository's address");
        if (folders.has(dest)) throw new HttpError(409, "exists", `${dest} already exists.`);
        if (!folders.has(parentOf(dest) ?? "")) throw notFound(`${parentOf(dest)} does not exist.`);
        if (!(await computer.clone(userId, dest))) throw new HttpError(409, "cancelled", "The clone was cancelled.");
        folders.set(dest, { git: true, remoteUrl: text(b.url) });
        return result({ path: dest, branch: "main" });
      }
      case "projects.clone.cancel":
        return result({ cancelled: computer.cancel(userId, pathOf(b.dest, "dest")) });
      default:
        throw invalid(["op"], "op: not an operation of the cloud computer");
    }
  }),
]);
