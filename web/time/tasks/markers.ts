// What a line typed into the add line says besides its title: priority, list and owner markers,
// and the repeat rules the editor offers as presets.

import type { TodoList } from "../types";

export interface AgentRef {
  id: string;
  name?: string;
}

export interface Markers {
  /** The text with the markers that counted taken out. */
  text: string;
  priority: number | null;
  listId: string | null;
  /** An agent's id, or "quarn" for the assistant itself. */
  owner: string | null;
  /** A "#list" or "@agent" that names nothing, as typed: it stayed in the text. */
  unknown: string[];
}

const PRIORITY: Record<string, number> = { high: 3, urgent: 3, "1": 3, med: 2, medium: 2, "2": 2, low: 1, "3": 1 };
const NAME = "[\\p{L}\\p{N}_-]+";

/** The first marker of a kind (after a space, up to a space or the end), or null. */
function first(text: string, sign: string): { name: string; index: number; length: number } | null {
  const m = new RegExp(`(?<=\\s)${sign}(${NAME})(?=\\s|$)`, "u").exec(text);
  return m ? { name: m[1] as string, index: m.index, length: m[0].length } : null;
}

const cut = (text: string, at: { index: number; length: number }) => text.slice(0, at.index) + text.slice(at.index + at.length);
const squash = (name: string) => name.replace(/\s+/g, "").toLowerCase();

/** Reads the markers of a typed line; a list or agent marker that names nothing stays in the text. */
export function readMarkers(typed: string, lists: readonly TodoList[], agents: readonly AgentRef[]): Markers {
  let text = ` ${typed}`;
  let priority: number | null = null;
  let listId: string | null = null;
  let owner: string | null = null;
  const unknown: string[] = [];

  const p = new RegExp(`(?<=\\s)!(high|urgent|medium|med|low|1|2|3)(?=\\s|$)`, "iu").exec(text);
  if (p) {
    priority = PRIORITY[(p[1] as string).toLowerCase()] ?? null;
    text = cut(text, { index: p.index, length: p[0].length });
  }
  const h = first(text, "#");
  if (h) {
    const list = lists.find((l) => (l.name ?? "").toLowerCase() === h.name.toLowerCase());
    if (list) {
      listId = list.id;
      text = cut(text, h);
    } else unknown.push(`#${h.name}`);
  }
  const a = first(text, "@");
  if (a) {
    const wanted = a.name.toLowerCase();
    const agent = agents.find((g) => (g.name ?? "").toLowerCase() === wanted || squash(g.name ?? "") === wanted);
    if (agent) owner = agent.id;
    else if (wanted === "quarn") owner = "quarn";
    if (owner) text = cut(text, a);
    else unknown.push(`@${a.name}`);
  }
  return { text: text.replace(/\s+/g, " ").trim(), priority, listId, owner, unknown };
}

export type RepeatPreset = "daily" | "weekdays" | "weekly" | "monthly" | "yearly";
export const REPEAT_RULES: Record<RepeatPreset, string> = {
  daily: "FREQ=DAILY",
  weekdays: "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR",
  weekly: "FREQ=WEEKLY",
  monthly: "FREQ=MONTHLY",
  yearly: "FREQ=YEARLY",
};
export const REPEAT_PRESETS = Object.keys(REPEAT_RULES) as RepeatPreset[];

const partsOf = (rule: string) =>
  rule
    .replace(/^RRULE:/i, "")
    .split(";")
    .map((p) => p.trim().toUpperCase())
    .filter(Boolean)
    .sort();

/** The preset a rule is, "custom" for any other rule, "none" for no rule; an INTERVAL of 1 is allowed. */
export function readRepeat(rule: string | null | undefined): RepeatPreset | "custom" | "none" {
  if (!rule || !rule.trim()) return "none";
  const parts = partsOf(rule).filter((p) => p !== "INTERVAL=1");
  const key = parts.join(";");
  return REPEAT_PRESETS.find((preset) => partsOf(REPEAT_RULES[preset]).join(";") === key) ?? "custom";
}
