// The user's GitHub as the service holds it: connected through the "github" connection's sign-in
// (the same flow as the other outside services), then a fixed list of the user's repositories,
// searched by name. The stand-in helper clones them from its own bare copies.

import { HttpError, invalid, notFound } from "../http";
import type { State } from "../state";
import { firstRunFor } from "./firstrun";
import { route, type Route } from "./types";
import { deferToGeneric } from "../generic/store";

const REPOS = [
  { fullName: "ada/engine", private: false, defaultBranch: "main", description: "The engine" },
  { fullName: "ada/notes", private: true, defaultBranch: "main", description: "Private notes" },
  { fullName: "ada/site", private: false, defaultBranch: "main", description: "The web site" },
];

const PAGE_SIZE = 30;

/** A pull request as GitHub's API gives it (the fields the workbench reads). */
interface Pull {
  number: number;
  title: string;
  body: string;
  draft: boolean;
  state: "open" | "closed";
  merged: boolean;
  head: { ref: string };
  base: { ref: string };
  html_url: string;
}

/** The code host's pull requests, per user and repository, in memory: created, read, checked and merged here. */
const pullsByState = new WeakMap<State, Map<string, Pull[]>>();
function pullsOf(state: State, userId: string, owner: string, name: string): Pull[] {
  let all = pullsByState.get(state);
  if (!all) pullsByState.set(state, (all = new Map()));
  const key = `${userId}/${owner.toLowerCase()}/${name.toLowerCase()}`;
  let list = all.get(key);
  if (!list) all.set(key, (list = []));
  return list;
}
const str = (v: unknown) => (typeof v === "string" ? v.trim() : "");
function pullOf(list: Pull[], number: string | undefined): Pull {
  const pull = list.find((p) => String(p.number) === number);
  if (!pull) throw notFound("No such pull request.");
  return pull;
}

export const githubRoutes: Route[] = deferToGeneric([
  route("api", "GET", "/v1/github/status", true, (_ctx, { state }, who) => {
    const login = firstRunFor(state).connectionsOf(who!.user.id).get("github");
    return { json: login === undefined ? { connected: false, login: null } : { connected: true, login: login.split("@")[0] } };
  }),
  route("api", "GET", "/v1/github/repos", true, (ctx, { state }, who) => {
    if (!firstRunFor(state).connectionsOf(who!.user.id).has("github")) throw new HttpError(409, "github_not_connected", "Connect GitHub first.");
    const q = (ctx.url.searchParams.get("q") ?? "").trim().toLowerCase();
    const page = Math.max(1, Number(ctx.url.searchParams.get("page")) || 1);
    const found = REPOS.filter((r) => r.fullName.toLowerCase().includes(q));
    return { json: { repos: found.slice((page - 1) * PAGE_SIZE, page * PAGE_SIZE), hasMore: found.length > page * PAGE_SIZE } };
  }),
  route("api", "GET", "/v1/github/repos/:owner/:name/pulls", true, (ctx, { state }, who) => {
    const want = ctx.url.searchParams.get("state") ?? "open";
    const list = pullsOf(state, who!.user.id, ctx.params.owner!, ctx.params.name!);
    return { json: want === "all" ? list : list.filter((p) => p.state === want) };
  }),
  route("api", "POST", "/v1/github/repos/:owner/:name/pulls", true, async (ctx, { state }, who) => {
    const body = (await ctx.json()) as Record<string, unknown> | null;
    const [title, head, base] = [str(body?.title), str(body?.head), str(body?.base)];
    if (!title || !head || !base) throw invalid(["title", "head", "base"], "A pull request needs a title, a head and a base.");
    const { owner, name } = ctx.params as { owner: string; name: string };
    const list = pullsOf(state, who!.user.id, owner, name);
    if (list.some((p) => p.state === "open" && p.head.ref === head)) throw new HttpError(422, "pull_exists", `A pull request for ${head} is already open.`);
    const number = list.length + 1;
    const pull: Pull = { number, title, body: str(body?.body), draft: body?.draft === true, state: "open", merged: false, head: { ref: head }, base: { ref: base }, html_url: `https://github.com/${owner}/${name}/pull/${number}` };
    list.push(pull);
    return { status: 201, json: pull };
  }),
  route("api", "GET", "/v1/github/repos/:owner/:name/pulls/:number", true, (ctx, { state }, who) => ({
    json: pullOf(pullsOf(state, who!.user.id, ctx.params.owner!, ctx.params.name!), ctx.params.number),
  })),
  route("api", "PUT", "/v1/github/repos/:owner/:name/pulls/:number/merge", true, (ctx, { state }, who) => {
    const pull = pullOf(pullsOf(state, who!.user.id, ctx.params.owner!, ctx.params.name!), ctx.params.number);
    if (pull.state !== "open") throw new HttpError(405, "not_mergeable", "This pull request is closed.");
    if (pull.draft) throw new HttpError(405, "not_mergeable", "A draft can't be merged. Mark it ready first.");
    pull.state = "closed";
    pull.merged = true;
    return { json: { merged: true, message: "Pull request merged" } };
  }),
  // Checks of a branch: the stand-in's are all green.
  route("api", "GET", "/v1/github/repos/:owner/:name/ci", true, (ctx) => {
    const ref = ctx.url.searchParams.get("ref") ?? "";
    if (!ref) throw invalid(["ref"], "Name the branch.");
    return { json: { state: "success", checks: [{ name: "build", status: "completed", conclusion: "success" }, { name: "test", status: "completed", conclusion: "success" }] } };
  }),
]);
