
import { lookupTable } from "../guards";export const AGENT_MODES = ["manual", "smart", "auto"] as const;
export const CHECKIN_CHOICES = [30, 60, 240, 1440] as const;
export const AGENT_DEFAULTS = { mode: "smart", checkinMin: 240, dailyRuns: 24, emoji: "🤖" } as const;
export const AGENT_INSTRUCTIONS_MAX = 8000;
export const AGENT_MEMORY_MAX = 20_000;

const ACTIVE_RUN_STATUSES = new Set(["queued", "waking", "running", "needs_input"]);

export function isAgentRunActive(status: unknown): boolean {
  return typeof status === "string" && ACTIVE_RUN_STATUSES.has(status);
}

export const USAGE_KINDS = ["browser", "tools", "voice"] as const;
export const USAGE_RANGES = ["period", "7d", "30d", "90d", "this_month", "last_month"] as const;

export const KNOWLEDGE_UPLOAD_TYPES = ["pdf", "docx", "xlsx", "md", "markdown", "txt", "html", "htm", "csv"] as const;
export const KNOWLEDGE_UPLOAD_MAX_BYTES = 20_971_520;

export const INTEREST_CONNECTORS: Readonly<Record<string, readonly string[]>> = lookupTable({
  email: ["google", "microsoft"],
  work: ["slack"],
  coding: ["github"],
});
export const STARTER_CONNECTORS = ["google", "microsoft", "slack", "github"] as const;

export function isModelTier(x: unknown): x is "smart" | "fast" {
  return x === "smart" || x === "fast";
}
