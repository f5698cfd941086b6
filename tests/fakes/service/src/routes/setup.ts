// A self-hosted server's side: what its discovery document may say, and its first-run setup.

import { HttpError, invalid } from "../http";
import { deviceInfo, emailOf, newPassword, signIn } from "./auth";
import { auditFor } from "../audit/index";
import { route, text, type Env, type Route } from "./types";
import type { DiscoveryOverride } from "../control";

const MODES = ["single-user", "invite-only", "open"];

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
    const user = await state.addUser({ email, password, name: text(body.name) ? body.name.trim() : "" });
    s.needsSetup = false;
    s.registrationMode = mode;
    if (body.llm && typeof body.llm === "object") state.setupLlm = body.llm as Record<string, unknown>;
    auditFor(state).record(user.id, "user.signup");
    return { json: signIn(state, user, device, "password_signup") };
  }),
];
