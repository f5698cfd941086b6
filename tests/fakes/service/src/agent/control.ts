// Control actions of the agent:
//   agent           {sessionId, message, email?, paths?, failCode?, events?, history?}: starts a run
//                   in the chat (made for the account with that address when new) as if sent from
//                   elsewhere; the paths are chosen by the message's words unless listed; with
//                   `events` or `history` the run is scripted instead (see `Script`); answers {runId}
//   agent-settings  any of paceMs, slowMs, keepAliveMs, approvalTimeoutMs; answers the settings

import { HttpError } from "../http";
import { hubFor } from "../live/hub";
import type { State } from "../state";
import { isPathName } from "./paths";
import { agentFor, type AgentSettings, type Script, type ScriptStep } from "./runner";

const SETTINGS: (keyof AgentSettings)[] = ["paceMs", "slowMs", "keepAliveMs", "approvalTimeoutMs"];

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

function scriptStep(v: unknown): ScriptStep {
  if (isRecord(v) && typeof v.event === "string" && v.event !== "") return { event: v.event, data: v.data };
  if (isRecord(v) && isRecord(v.ask)) {
    const { request_id, command, description } = v.ask;
    if ([request_id, command, description].every((f) => f === undefined || typeof f === "string")) return { ask: v.ask as Extract<ScriptStep, { ask: unknown }>["ask"] };
  }
  throw new HttpError(400, "invalid", "events: each {event, data?} or {ask: {request_id?, command?, description?}}");
}

/** The run's script when the body asks for one ({events?, history?}). */
export function scriptOf(b: Record<string, unknown>): Script | undefined {
  if (b.events === undefined && b.history === undefined) return undefined;
  if (b.events !== undefined && !Array.isArray(b.events)) throw new HttpError(400, "invalid", "events: a list");
  if (b.history !== undefined && !Array.isArray(b.history)) throw new HttpError(400, "invalid", "history: a list");
  return { steps: ((b.events as unknown[] | undefined) ?? []).map(scriptStep), history: (b.history as unknown[] | undefined) ?? [] };
}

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
  const script = scriptOf(b);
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
    script,
  });
  return { runId: run.id, sessionId: session.id };
}
