// The personal agents' pure logic: templates, the form and its checks, the settings patch, the
// next check-in, a card's summary line and the composer's split into a to-do.

import { AGENT_DEFAULTS, AGENT_MODES, CHECKIN_CHOICES } from "../../core/schemas/constants";
import type { Agent } from "../agents";

export type Mode = (typeof AGENT_MODES)[number];
export const DELIVERY = ["app", "telegram", "whatsapp", "email"] as const;
export type Deliver = (typeof DELIVERY)[number];

export const TEMPLATE_KEYS = ["inbox", "brief", "bills", "research", "travel", "blank"] as const;
export type TemplateKey = (typeof TEMPLATE_KEYS)[number];
export const TEMPLATES: Record<TemplateKey, { emoji: string; checkinMin: number }> = {
  inbox: { emoji: "📬", checkinMin: 60 },
  brief: { emoji: "☀️", checkinMin: 1440 },
  bills: { emoji: "🧾", checkinMin: 1440 },
  research: { emoji: "🔎", checkinMin: 240 },
  travel: { emoji: "🧭", checkinMin: 240 },
  blank: { emoji: "🤖", checkinMin: 240 },
};
export const isTemplateKey = (v: unknown): v is TemplateKey => (TEMPLATE_KEYS as readonly unknown[]).includes(v);

export const EMOJIS = ["🤖", "🔭", "📬", "📒", "🧭", "☀️", "🧾", "🔎", "✈️", "🛒", "🏠", "💼", "📚", "🌱", "🏃", "⭐"] as const;

export const NAME_MAX = 40;
export const ROLE_MAX = 200;
/** A to-do's title takes this much of the composer's text; the rest goes into its notes. */
export const TODO_TITLE_MAX = 500;
export const COMPOSER_MAX = 8000;
export const NOW_WITHIN_MS = 60_000;

/** The form as the user edits it: numbers as typed, the spend limit in dollars. */
export interface AgentForm {
  name: string;
  emoji: string;
  role: string;
  instructions: string;
  checkinMin: number | null;
  mode: Mode;
  dailyRuns: string;
  budget: string;
  node: string | null;
  deliver: Deliver;
}

export type Problem = "name" | "emoji" | "dailyRuns" | "budget";

const str = (v: unknown, fallback = "") => (typeof v === "string" ? v : fallback);

export function newForm(template: TemplateKey | null, words: (key: string) => string): AgentForm {
  const tpl = template && template !== "blank" ? template : null;
  return {
    name: tpl ? words(`tpl.${tpl}.name`) : "",
    emoji: template ? TEMPLATES[template].emoji : AGENT_DEFAULTS.emoji,
    role: tpl ? words(`tpl.${tpl}.role`) : "",
    instructions: tpl ? words(`tpl.${tpl}.instructions`) : "",
    checkinMin: template ? TEMPLATES[template].checkinMin : AGENT_DEFAULTS.checkinMin,
    mode: AGENT_DEFAULTS.mode,
    dailyRuns: String(AGENT_DEFAULTS.dailyRuns),
    budget: "",
    node: null,
    deliver: "app",
  };
}

/** Cents as the dollars field shows them. */
export const dollarsOf = (cents: unknown) => (typeof cents === "number" && Number.isFinite(cents) ? String(cents / 100) : "");

export function formOf(agent: Agent): AgentForm {
  return {
    name: str(agent.name),
    emoji: str(agent.emoji, AGENT_DEFAULTS.emoji),
    role: str(agent.role),
    instructions: str(agent.instructions),
    checkinMin: typeof agent.checkinMin === "number" ? agent.checkinMin : null,
    mode: (AGENT_MODES as readonly unknown[]).includes(agent.mode) ? (agent.mode as Mode) : AGENT_DEFAULTS.mode,
    dailyRuns: typeof agent.dailyRuns === "number" ? String(agent.dailyRuns) : String(AGENT_DEFAULTS.dailyRuns),
    budget: dollarsOf(agent.dailyBudgetCents),
    node: typeof agent.node === "string" && agent.node ? agent.node : null,
    deliver: (DELIVERY as readonly unknown[]).includes(agent.deliver) ? (agent.deliver as Deliver) : "app",
  };
}

const units = (s: string) => s.length;
const chars = (s: string) => [...s].length;

/** The spend limit in cents, rounded; null when the field is empty; NaN when it is no number. */
export function centsOf(budget: string): number | null {
  const t = budget.trim();
  if (!t) return null;
  if (!/^\d+(\.\d*)?$|^\.\d+$/.test(t)) return Number.NaN;
  return Math.round(Number(t) * 100);
}

/** The first rule the form breaks, or null. */
export function firstProblem(form: AgentForm): Problem | null {
  if (!form.name.trim()) return "name";
  const emoji = form.emoji.trim();
  if (chars(emoji) > 8 || units(emoji) > 16) return "emoji";
  const runs = form.dailyRuns.trim();
  if (!/^\d+$/.test(runs) || Number(runs) < 1 || Number(runs) > 200) return "dailyRuns";
  const cents = centsOf(form.budget);
  if (cents !== null && (!Number.isInteger(cents) || cents < 10 || cents > 100_000)) return "budget";
  return null;
}

/** What creating sends (the form must be free of problems). */
export function inputOf(form: AgentForm): Record<string, unknown> {
  const cents = centsOf(form.budget);
  return {
    name: [...form.name.trim()].slice(0, NAME_MAX).join(""),
    emoji: form.emoji.trim() || AGENT_DEFAULTS.emoji,
    role: [...form.role.trim()].slice(0, ROLE_MAX).join(""),
    instructions: form.instructions,
    mode: form.mode,
    checkinMin: form.checkinMin,
    dailyRuns: Number(form.dailyRuns.trim()),
    ...(cents !== null ? { dailyBudgetCents: cents } : {}),
    ...(form.node ? { node: form.node } : {}),
    deliver: form.deliver,
  };
}

/** Only the fields that differ from the agent. */
export function settingsPatch(agent: Agent, form: AgentForm): Record<string, unknown> {
  const next = { ...inputOf(form), dailyBudgetCents: centsOf(form.budget), node: form.node };
  const patch: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(next)) {
    const was = agent[key] ?? (key === "dailyBudgetCents" || key === "node" || key === "checkinMin" ? null : undefined);
    if (was !== value) patch[key] = value;
  }
  return patch;
}

export type NextCheckin = { kind: "paused" | "now" | "capped" | "off" } | { kind: "at"; at: number };

export function nextCheckin(agent: Agent, now: number): NextCheckin {
  if (agent.state === "paused" || agent.status === "paused") return { kind: "paused" };
  if (agent.status === "working") return { kind: "now" };
  if (agent.capReached === true) return { kind: "capped" };
  const at = typeof agent.nextWakeAt === "string" ? Date.parse(agent.nextWakeAt) : Number.NaN;
  if (!Number.isFinite(at)) return { kind: "off" };
  return at - now < NOW_WITHIN_MS ? { kind: "now" } : { kind: "at", at };
}

export type Summary = { kind: "working"; what: string } | { kind: "question"; text: string } | { kind: "summary"; text: string } | { kind: "never" };

export function summaryOf(agent: Agent): Summary {
  const live = agent.liveRun as { title?: unknown } | null | undefined;
  if (agent.status === "working" && live && typeof live === "object") return { kind: "working", what: str(live.title) };
  const needs = agent.needsYou as { question?: unknown } | null | undefined;
  if (agent.status === "needs_you" && needs && typeof needs.question === "string" && needs.question) return { kind: "question", text: needs.question };
  if (typeof agent.lastSummary === "string" && agent.lastSummary) return { kind: "summary", text: agent.lastSummary };
  return { kind: "never" };
}

export type CheckinKey = "off" | "m30" | "h1" | "h4" | "d1" | "custom";
export function checkinKey(min: unknown): CheckinKey {
  if (min === null || min === undefined) return "off";
  return ({ 30: "m30", 60: "h1", 240: "h4", 1440: "d1" } as Record<number, CheckinKey>)[min as number] ?? "custom";
}
export const CHECKINS: readonly (number | null)[] = [null, ...CHECKIN_CHOICES];

/** The composer's text as a to-do: the first 500 characters its title, the rest its notes. */
export function todoOf(text: string): { title: string; notes: string | null } {
  const all = [...text.trim()];
  const title = all.slice(0, TODO_TITLE_MAX).join("");
  const rest = all.slice(TODO_TITLE_MAX).join("").trim();
  return { title, notes: rest ? rest : null };
}

export interface Meter {
  used: number;
  limit: number;
  /** From 0 to 1. */
  share: number;
  capped: boolean;
}
export function meterOf(agent: Agent): Meter {
  const used = typeof agent.runsToday === "number" ? agent.runsToday : 0;
  const limit = typeof agent.dailyRuns === "number" && agent.dailyRuns > 0 ? agent.dailyRuns : AGENT_DEFAULTS.dailyRuns;
  return { used, limit, share: Math.min(1, used / limit), capped: agent.capReached === true || used >= limit };
}

export const TABS = ["activity", "tasks", "routines", "memory", "settings"] as const;
export type Tab = (typeof TABS)[number];
export const tabOf = (v: string | null): Tab => ((TABS as readonly unknown[]).includes(v) && v ? (v as Tab) : "activity");

/** Agents in the order they were made. */
export const byCreated = (a: Agent, b: Agent) => String(a.createdAt ?? "").localeCompare(String(b.createdAt ?? ""));

/** Whether the memory text may be saved. */
export const memorySavable = (text: string, saved: string, max: number) => text !== saved && chars(text) <= max;
export const charCount = chars;

/** The service's record out of an answer that holds it (as is, or under `agent`). */
export function agentOf(answer: unknown): Agent | null {
  const inner = answer && typeof answer === "object" && "agent" in answer ? (answer as { agent: unknown }).agent : answer;
  return inner && typeof inner === "object" && typeof (inner as Agent).id === "string" ? (inner as Agent) : null;
}
