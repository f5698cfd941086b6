// The coding agents the product knows, their names and one-letter marks. Agent ids come from the
// agent's output, so the tables have no prototype ("constructor" is just an unknown agent).

import { lookupTable } from "../core/guards";

export const CODING_AGENTS = ["ambrel", "claude-code", "codex", "opencode", "cursor", "antigravity", "gemini"] as const;
export type CodingAgent = (typeof CODING_AGENTS)[number] | "acp";
/** The product's own agent: it runs in chats, never as a local coding run. */
export const OWN_AGENT_ID = "ambrel";

export const AGENT_NAMES: Readonly<Record<CodingAgent, string>> = lookupTable({
  ambrel: "Quarn",
  "claude-code": "Claude Code",
  codex: "Codex",
  opencode: "OpenCode",
  cursor: "Cursor",
  antigravity: "Antigravity",
  gemini: "Gemini CLI",
  acp: "ACP agent",
});

export const AGENT_LETTERS: Readonly<Record<CodingAgent, string>> = lookupTable({
  ambrel: "Q",
  "claude-code": "C",
  codex: "X",
  opencode: "O",
  cursor: "Cu",
  antigravity: "A",
  gemini: "G",
  acp: "·",
});

/** An agent's name for people; an id this product does not know stays as it is. */
export const agentName = (id: string): string => AGENT_NAMES[id as CodingAgent] ?? id;

/** The agents "coder.detect" found installed, in the product's order, then any others. */
export function installedAgents(detected: unknown): string[] {
  const agents = detected && typeof detected === "object" && "agents" in detected ? (detected as { agents: unknown }).agents : null;
  if (!agents || typeof agents !== "object") return [];
  const ids = Object.entries(agents as Record<string, unknown>)
    .filter(([, v]) => !!v && typeof v === "object" && (v as { installed?: unknown }).installed === true)
    .map(([id]) => id.replace(/_/g, "-"));
  const rank = (id: string) => {
    const i = (CODING_AGENTS as readonly string[]).indexOf(id);
    return i < 0 ? CODING_AGENTS.length : i;
  };
  return ids.sort((a, b) => rank(a) - rank(b));
}
