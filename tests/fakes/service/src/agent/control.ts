// Control actions of the agent:
//   agent           {sessionId, message, email?, paths?, failCode?}: starts a run in the chat (made
//                   for the account with that address when new) as if sent from elsewhere; the
//                   paths are chosen by the message's words unless listed; answers {runId}
//   agent-settings  any of paceMs, slowMs, keepAliveMs, approvalTimeoutMs; answers the settings

import { HttpError } from "../http";
import { hubFor } from "../live/hub";
import type { State } from "../state";
import { isPathName } from "./paths";
import { agentFor, type AgentSettings } from "./runner";

const SETTINGS: (keyof AgentSettings)[] = ["paceMs", "slowMs", "keepAliveMs", "approvalTimeoutMs"];

export function agentControlAction(state: State, action: string, body: Record<string, unknown> | null): unknown {
  const agent = agentFor(state);
  const b = body ?? {};
  if (action === "agent-settings") {
    for (const key of SETTINGS) {
      const v = b[key];
      if (typeof v === "number" && Number.isFinite(v) && v >= 0) agent.settings[key] = v;
    }
    return { ...agent.settings };
  }
  const sessionId = typeof b.sessionId === "string" ? b.sessionId : "";
  const message = typeof b.message === "string" ? b.message : "";
  if (!sessionId || !message.trim()) throw new HttpError(400, "invalid", "agent needs a sessionId and a message");
  if (b.paths !== undefined && !(Array.isArray(b.paths) && b.paths.every(isPathName))) throw new HttpError(400, "invalid", "paths: names of agent paths");
  const hub = hubFor(state);
  const known = hub.sessions.get(sessionId);
  const user = typeof b.email === "string" ? state.userByEmail(b.email) : known?.userId ? state.users.get(known.userId) : undefined;
  if (!user) throw new HttpError(400, "invalid", "agent needs the email of an account for a new chat");
  const session = known ?? hub.session(sessionId, user.id);
  if (session.activeRunId) throw new HttpError(409, "run_active", "A run is already going on in this chat");
  const run = agent.start({
    session,
    userId: user.id,
    message,
    paths: b.paths as never,
    failCode: typeof b.failCode === "string" ? b.failCode : undefined,
  });
  return { runId: run.id, sessionId: session.id };
}
