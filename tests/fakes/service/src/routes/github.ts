// The user's GitHub as the service holds it: connected through the "github" connection's sign-in
// (the same flow as the other outside services), then a fixed list of the user's repositories,
// searched by name. The stand-in helper clones them from its own bare copies.

import { HttpError } from "../http";
import { firstRunFor } from "./firstrun";
import { route, type Route } from "./types";
import { deferToGeneric } from "../generic/store";

const REPOS = [
  { fullName: "ada/engine", private: false, defaultBranch: "main", description: "The engine" },
  { fullName: "ada/notes", private: true, defaultBranch: "main", description: "Private notes" },
  { fullName: "ada/site", private: false, defaultBranch: "main", description: "The web site" },
];

const PAGE_SIZE = 30;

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
]);
