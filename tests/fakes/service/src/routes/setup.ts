// A self-hosted server's side: what its discovery document may say, and its first-run setup.

import { HttpError, invalid } from "../http";
import { deviceInfo, emailOf, newPassword, signIn } from "./auth";
import { auditFor } from "../audit/index";
import { deferToGeneric } from "./defer";
import { route, text, type Env, type Route, type Who } from "./types";
import type { DiscoveryOverride } from "../control";
import type { State } from "../state";

const MODES = ["single-user", "invite-only", "open"];
const PROVIDERS = ["openai", "anthropic", "gemini", "openrouter", "ollama"];

/** One provider's stored configuration; the key is kept but never answered. */
interface LlmEntry {
  source: "env" | "settings";
  apiKey?: string;
  baseUrl?: string;
  model?: string;
}

interface ServerStore {
  ownerId: string | null;
  llm: Map<string, LlmEntry>;
}

const servers = new WeakMap<State, ServerStore>();
function serverOf(state: State): ServerStore {
  let s = servers.get(state);
  if (!s) servers.set(state, (s = { ownerId: null, llm: new Map() }));
  return s;
}

/** A provider's configuration as sent by setup or the settings; a reason when it is not one. */
function llmEntry(v: unknown): { provider: string; entry: LlmEntry } | string {
  if (!v || typeof v !== "object" || Array.isArray(v)) return "llm: an object";
  const c = v as Record<string, unknown>;
  if (!text(c.provider) || !PROVIDERS.includes(c.provider)) return "llm.provider: unknown provider";
  if (c.model !== undefined && (!text(c.model) || !c.model.trim() || c.model.length > 200)) return "llm.model: 1 to 200 characters";
  const model = text(c.model) ? { model: c.model.trim() } : {};
  if (c.provider === "ollama") {
    if (!text(c.baseUrl) || !/^https?:\/\/[^\s/]/.test(c.baseUrl) || c.baseUrl.length > 500) return "llm.baseUrl: an http(s) address";
    return { provider: c.provider, entry: { source: "settings", baseUrl: c.baseUrl, ...model } };
  }
  if (!text(c.apiKey) || !c.apiKey.trim() || c.apiKey.length > 500) return "llm.apiKey: 1 to 500 characters";
  return { provider: c.provider, entry: { source: "settings", apiKey: c.apiKey.trim(), ...model } };
}

function settingsJson(state: State) {
  const llm = serverOf(state).llm;
  return {
    registrationMode: state.settings.registrationMode,
    llm: PROVIDERS.map((provider) => {
      const e = llm.get(provider);
      return { provider, configured: Boolean(e), source: e?.source ?? null, model: e?.model ?? null, baseUrl: e?.baseUrl ?? null };
    }),
  };
}

/** Only on a self-hosted server (404 elsewhere), and only for its owner (403). */
function owner(state: State, who: Who | null): void {
  if (state.settings.edition !== "self-hosted") throw new HttpError(404, "not_found", "Not found");
  if (!who || who.user.id !== serverOf(state).ownerId) throw new HttpError(403, "forbidden", "Only the server's owner can see this");
}

/**
 * Control action "self-hosted": `owner` (an account's e-mail) becomes the server's owner; `env`
 * [{provider, model?, baseUrl?}] are configured in the server's configuration (source "env");
 * `reset` forgets the owner and every provider. Answers the owner's id and the stored
 * configuration without keys ({provider, source, model, baseUrl, hasKey}).
 */
export function selfHostedControlAction(state: State, body: Record<string, unknown> | null): unknown {
  const s = serverOf(state);
  if (body?.reset === true) {
    s.ownerId = null;
    s.llm.clear();
  }
  if (text(body?.owner)) {
    const user = state.userByEmail(body.owner);
    if (!user) throw new HttpError(404, "not_found", "No such account");
    s.ownerId = user.id;
  }
  if (Array.isArray(body?.env)) {
    for (const e of body.env as Record<string, unknown>[]) {
      if (!text(e?.provider) || !PROVIDERS.includes(e.provider)) throw invalid(["env"], "env: a known provider");
      s.llm.set(e.provider, { source: "env", ...(text(e.model) ? { model: e.model } : {}), ...(text(e.baseUrl) ? { baseUrl: e.baseUrl } : {}) });
    }
  }
  return {
    ownerId: s.ownerId,
    registrationMode: state.settings.registrationMode,
    llm: [...s.llm].map(([provider, e]) => ({ provider, source: e.source, model: e.model ?? null, baseUrl: e.baseUrl ?? null, hasKey: Boolean(e.apiKey) })),
  };
}

/**
 * Named discovery documents for tests: "good" (this service, self-hosted), "other-hosts" (its API
 * named under another domain), "bad-endpoints" (a plain ws edge, refused under https, and an
 * API on the built-in service's domain, refused for any origin), "redirect", "oversize",
 * "not-json", "wrong-service". Null for an unknown name.
 */
export function discoveryVariant(name: string, env: Env): DiscoveryOverride | null {
  const webUrl = new URL(env.apiUrl).origin;
  const good = { service: "quarn", edition: "self-hosted", apiUrl: env.apiUrl, edgeUrl: env.edgeUrl, webUrl, version: "local", needsSetup: env.state.settings.needsSetup };
  switch (name) {
    case "good":
      return { body: good };
    case "other-hosts":
      // "localhost" stands for another host: the origin is the loopback address.
      return { body: { ...good, apiUrl: env.apiUrl.replace("127.0.0.1", "localhost") } };
    case "bad-endpoints":
      return { body: { ...good, apiUrl: "https://api.quarn.ai/v1", edgeUrl: "ws://edge.example" } };
    case "redirect":
      return { status: 302, headers: { location: "https://elsewhere.example/.well-known/quarn.json" } };
    case "oversize":
      return { body: { ...good, padding: "x".repeat(17_000) } };
    case "not-json":
      return { body: "<html>Not here</html>", headers: { "content-type": "text/html" } };
    case "wrong-service":
      return { body: { ...good, service: "other" } };
    default:
      return null;
  }
}

// The server's own settings; with the generic store on, the method tables script them.
const serverRoutes: Route[] = [
  route("api", "GET", "/v1/self-hosted/settings", true, (_ctx, { state }, who) => {
    owner(state, who);
    return { json: settingsJson(state) };
  }),
  route("api", "PATCH", "/v1/self-hosted/settings", true, async (ctx, { state }, who) => {
    owner(state, who);
    const body = await ctx.json();
    const keys = Object.keys(body);
    if (!keys.length || keys.some((k) => k !== "registrationMode" && k !== "llm")) throw invalid(keys.length ? keys : ["registrationMode"], "send registrationMode or llm");
    if (body.registrationMode !== undefined && !(text(body.registrationMode) && MODES.includes(body.registrationMode))) throw invalid(["registrationMode"]);
    const llm = body.llm === undefined ? null : llmEntry(body.llm);
    if (typeof llm === "string") throw invalid(["llm"], llm);
    if (text(body.registrationMode)) state.settings.registrationMode = body.registrationMode;
    if (llm) serverOf(state).llm.set(llm.provider, llm.entry);
    state.changed();
    return { json: settingsJson(state) };
  }),
  route("api", "GET", "/v1/self-hosted/users", true, (_ctx, { state }, who) => {
    owner(state, who);
    const ownerId = serverOf(state).ownerId;
    const users = [...state.users.values()].sort((a, b) => (a.id === ownerId ? -1 : b.id === ownerId ? 1 : a.createdAt - b.createdAt));
    return { json: { users: users.map((u) => ({ id: u.id, name: u.name, email: u.email, role: u.id === ownerId ? "owner" : "member" })) } };
  }),
].map(deferToGeneric);

export const setupRoutes: Route[] = [
  route("api", "POST", "/v1/setup/init", false, async (ctx, { state }) => {
    const body = await ctx.json();
    const s = state.settings;
    if (!s.needsSetup) throw new HttpError(409, "setup_complete", "This server is already set up");
    if (!text(body.setupToken) || body.setupToken !== s.setupToken) throw new HttpError(403, "bad_setup_token", "The setup code is not right");
    if (body.name !== undefined && (!text(body.name) || body.name.length > 80)) throw invalid(["name"], "name: at most 80 characters");
    const email = emailOf(body);
    const password = newPassword(body);
    const mode = text(body.registrationMode) && MODES.includes(body.registrationMode) ? body.registrationMode : null;
    if (!mode) throw invalid(["registrationMode"]);
    const device = deviceInfo(body);
    const llm = body.llm === undefined || body.llm === null ? null : llmEntry(body.llm);
    if (typeof llm === "string") throw invalid(["llm"], llm);
    const user = await state.addUser({ email, password, name: text(body.name) ? body.name.trim() : "" });
    s.needsSetup = false;
    s.registrationMode = mode;
    serverOf(state).ownerId = user.id;
    if (llm) {
      serverOf(state).llm.set(llm.provider, llm.entry);
      state.setupLlm = body.llm as Record<string, unknown>;
    }
    auditFor(state).record(user.id, "user.signup");
    return { json: signIn(state, user, device, "password_signup") };
  }),
  ...serverRoutes,
];
