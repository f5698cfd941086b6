// Names shared by the conversation views: keys of helper agents in multi-agent runs, and the
// kinds of live events.

export const ROOT_KEY = "root";

export const memberKey = (run: string, member: string): string => `${run}:${member}`;

/** The run and member of a key, split at the first ":"; null when the colon is first, last or missing. */
export function parseMemberKey(key: string): { run: string; member: string } | null {
  const i = key.indexOf(":");
  if (i <= 0 || i === key.length - 1) return null;
  return { run: key.slice(0, i), member: key.slice(i + 1) };
}

const SWARM_APPROVAL_KINDS = new Set(["approval.request", "approval.responded", "approval.expired"]);
export const isSwarmEventKind = (kind: unknown): boolean => typeof kind === "string" && SWARM_APPROVAL_KINDS.has(kind);

const SUBAGENT_EVENTS = new Set([
  "subagent.start",
  "subagent.tool",
  "subagent.tool_done",
  "subagent.text",
  "subagent.complete",
  "swarm.run",
  "swarm.board",
  "swarm.message",
  "swarm.screen",
  "swarm.notice",
]);
/** An event of the helper agents of a multi-agent run. */
export const isSubagentEvent = (type: unknown): boolean => typeof type === "string" && SUBAGENT_EVENTS.has(type);

export const SESSION_ACTIVITY = "session.activity";
export const SESSION_DELETED = "session.deleted";
export const SESSION_APPROVAL_MODE = "session.approval_mode";
export const SESSION_STEERED = "session.steered";
export const SESSION_WORKSPACE = "session.workspace";
export const WORKSPACE_UPDATED = "workspace.updated";
export const WORKSPACE_DELETED = "workspace.deleted";
export const WORKSPACE_SUGGESTION = "workspace.suggestion";
export const DEVICE_PRESENCE = "device.presence";
