// The coding agents of the user's computers as the service knows them: which are on, signed in
// (through the service's own sign-in) or given a key here (the web's way; the desktop keeps its
// keys on the computer), their last test, and usage. Kept in memory per user.

import { notFound } from "../http";
import type { State } from "../state";
import { route, type Route } from "./types";

const AGENTS = ["ambrel", "claude-code", "codex", "opencode", "cursor", "antigravity", "gemini"] as const;
const HINTS: Record<string, string> = {
  "claude-code": "npm install -g @anthropic-ai/claude-code",
  codex: "npm install -g @openai/codex",
  opencode: "npm install -g opencode-ai",
  cursor: "curl https://cursor.com/install -fsS | bash",
  antigravity: "Download it from its website",
  gemini: "npm install -g @google/gemini-cli",
};

interface AgentState {
  enabled: boolean;
  loggedIn: boolean;
  key: string | null;
  check: { state: string; at: string; ms: number; message: string | null } | null;
}

const stores = new WeakMap<State, Map<string, Map<string, AgentState>>>();

function agentsOf(state: State, user: string): Map<string, AgentState> {
  let users = stores.get(state);
  if (!users) stores.set(state, (users = new Map()));
  let mine = users.get(user);
  if (!mine) {
    mine = new Map(AGENTS.map((a) => [a, { enabled: true, loggedIn: a === "ambrel", key: null, check: null }]));
    users.set(user, mine);
  }
  return mine;
}

function agentOf(state: State, user: string, id: string): AgentState {
  const a = agentsOf(state, user).get(id);
  if (!a) throw notFound("There is no coding agent by that name.");
  return a;
}

// What the service can say without the computer: the helper's detect adds installs and versions.
const record = (id: string, a: AgentState) => ({
  id,
  installed: id === "ambrel",
  enabled: a.enabled,
  loggedIn: a.loggedIn,
  keySet: a.key !== null,
  connect: id === "ambrel" ? ["none"] : ["cli_login", "api_key"],
  check: a.check,
  version: null,
  plan: null,
  auth: a.key ? "api_key" : a.loggedIn ? "subscription" : null,
  computerName: id === "ambrel" ? null : "Test PC",
  installHint: HINTS[id] ?? null,
});

export const codingAgentRoutes: Route[] = [
  // The models a project may pick for its default agent.
  route("edge", "GET", "/u/ambrel-cloud/coding-models", true, () => ({
    json: {
      models: [
        { id: "sonnet", name: "Sonnet", agent: "claude-code" },
        { id: "opus", name: "Opus", agent: "claude-code" },
        { id: "gpt-5-codex", name: "GPT-5 Codex", agent: "codex" },
      ],
    },
  })),
  route("api", "GET", "/v1/coding/agents", true, (_ctx, { state }, who) => ({
    json: { agents: [...agentsOf(state, who!.user.id)].map(([id, a]) => record(id, a)) },
  })),
  route("api", "GET", "/v1/coding/usage", true, (ctx, { state }, who) => {
    const project = ctx.url.searchParams.get("project");
    const now = new Date().toISOString();
    const counted = (tokens: number) => ({ tokens, costUsd: tokens / 400_000 });
    return {
      json: {
        usage: [...agentsOf(state, who!.user.id)].map(([id, a]) =>
          id === "ambrel"
            ? {
                agent: id,
                plan: null,
                source: "counted",
                windows: [{ window: "day", utilization: 0.35, resetsAt: null, status: "ok" }],
                session: counted(1_200),
                week: counted(48_000),
                month: counted(230_000),
                byProject: project ? [{ projectId: project, name: "", ...counted(12_000) }] : [],
                syncedAt: now,
              }
            : { agent: id, plan: null, source: a.loggedIn || a.key ? "counted" : "none", windows: [], session: null, week: null, month: a.loggedIn ? counted(5_400) : null, byProject: [], syncedAt: null },
        ),
      },
    };
  }),
  // The service's sign-in: an address to open; the user counts as signed in once it was asked for.
  route("api", "POST", "/v1/coding/agents/:id/connect", true, (ctx, { state, apiUrl }, who) => {
    const a = agentOf(state, who!.user.id, ctx.params.id!);
    a.loggedIn = true;
    return { json: { started: true, method: "browser", url: `${apiUrl}/coding-sign-in/${encodeURIComponent(ctx.params.id!)}`, command: null } };
  }),
  route("api", "PUT", "/v1/coding/agents/:id/key", true, async (ctx, { state }, who) => {
    const body = (await ctx.json()) as { key?: unknown } | null;
    const key = typeof body?.key === "string" ? body.key.trim() : "";
    if (!key) return { status: 400, json: { error: { code: "invalid", message: "Paste the key first." } } };
    agentOf(state, who!.user.id, ctx.params.id!).key = key;
    return { json: { ok: true } };
  }),
  route("api", "DELETE", "/v1/coding/agents/:id/key", true, (ctx, { state }, who) => {
    agentOf(state, who!.user.id, ctx.params.id!).key = null;
    return { status: 204 };
  }),
  // A key starting "sk-bad" fails its test, as a wrong key would.
  route("api", "POST", "/v1/coding/agents/:id/check", true, (ctx, { state }, who) => {
    const a = agentOf(state, who!.user.id, ctx.params.id!);
    const ok = (a.loggedIn || a.key !== null) && !a.key?.startsWith("sk-bad");
    const message = ok ? null : a.key ? "The key was refused." : "Sign in first.";
    a.check = { state: ok ? "ok" : "failed", at: new Date().toISOString(), ms: 840, message };
    return { json: { ok, ms: 840, message } };
  }),
  route("api", "PATCH", "/v1/coding/agents/:id", true, async (ctx, { state }, who) => {
    const a = agentOf(state, who!.user.id, ctx.params.id!);
    const body = (await ctx.json()) as { enabled?: unknown } | null;
    if (typeof body?.enabled === "boolean") a.enabled = body.enabled;
    return { json: { agent: record(ctx.params.id!, a) } };
  }),
];
