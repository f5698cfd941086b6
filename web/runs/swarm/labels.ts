// Words the run views put on helpers: coding agents' goals as short titles, what a step is doing,
// a result's one line, a diffstat split off a result, and the kind of device a helper runs on.

import { clipAtWord, swarmTitle } from "./titles";

/** Sentences end at ".", "!" or "?" before a space or the end (so "auth.ts" stays whole). */
const sentencesOf = (text: string): string[] => text.match(/\S.*?(?:[.!?](?=\s|$)|$)/g) ?? [];

// --- coding agents' goals ----------------------------------------------------------------------

const AGENTS: [RegExp, string][] = [
  [/^claude\s*code/i, "Claude Code"],
  [/^codex/i, "Codex"],
  [/^open\s*code/i, "OpenCode"],
  [/^cursor/i, "Cursor"],
  [/^antigravity/i, "Antigravity"],
  [/^gemini\s*cli/i, "Gemini CLI"],
];
const AGENT_SEP = /^\s*(?::|·|-|–|—)\s*/;
const REQUEST =
  /^(?:(?:the\s+)?user\s+(?:wants|asked|asks)(?:\s+(?:you|me))?\s+(?:to\s+)?|please\s+|i\s+will\s+|i'?ll\s+|let\s+us\s+|let'?s\s+|(?:use|ask)\s+(?:an?\s+)?(?:coding\s+)?agent\s+to\s+)/i;
const GOAL_MAX = 48;
const SENTENCE_MIN = 8;

/** A coding agent's goal as a title: "Codex · Fix the failing test", request phrasing removed. */
export function codingGoalTitle(goal: string): string {
  let text = goal.replace(/\s+/g, " ").trim();
  let agent = "";
  for (const [re, name] of AGENTS) {
    const m = re.exec(text);
    const sep = m ? AGENT_SEP.exec(text.slice(m[0].length)) : null;
    if (m && sep) {
      agent = name;
      text = text.slice(m[0].length + sep[0].length);
      break;
    }
  }
  for (let pass = 0; pass < 4 && REQUEST.test(text); pass++) text = text.replace(REQUEST, "");
  const sentences = sentencesOf(text);
  let title = (sentences.find((s) => s.trim().length >= SENTENCE_MIN) ?? text).trim().replace(/[.!]+$/, "");
  if ([...title].length > GOAL_MAX) title = clipAtWord(title, GOAL_MAX);
  title = title.charAt(0).toUpperCase() + title.slice(1);
  return agent ? `${agent} · ${title}` : title;
}

/** Whether a goal is a coding agent's: it starts with the agent's name and a separator. */
const isCodingGoal = (goal: string): boolean => {
  const text = goal.trim();
  return AGENTS.some(([re]) => {
    const m = re.exec(text);
    return m !== null && AGENT_SEP.test(text.slice(m[0].length));
  });
};

/** Coding agents by the name a coding member's id gives them ("coder:" + the agent + ":" + …). */
const CODER_KINDS: [RegExp, string][] = [
  [/^claude(?:[_-]?code)?$/i, "Claude Code"],
  [/^codex$/i, "Codex"],
  [/^open[_-]?code$/i, "OpenCode"],
  [/^cursor$/i, "Cursor"],
  [/^antigravity$/i, "Antigravity"],
  [/^gemini(?:[_-]?cli)?$/i, "Gemini CLI"],
];

/** The coding agent a member is, from its id ("coder:codex:1" is Codex); null for other members. */
export function coderKind(memberId: string): string | null {
  const m = /^coder:([^:]+)/.exec(memberId);
  if (!m) return null;
  return CODER_KINDS.find(([re]) => re.test(m[1]!))?.[1] ?? null;
}

/**
 * A helper's name: a coding agent's goal as its title (named by the agent its goal or its id
 * says it is), any other goal by its first sentence.
 */
export function memberTitle(goal: string, memberId = ""): string {
  if (isCodingGoal(goal)) return codingGoalTitle(goal);
  const kind = coderKind(memberId);
  if (kind === null) return swarmTitle(goal);
  const title = codingGoalTitle(goal);
  return title ? `${kind} · ${title}` : kind;
}

// --- steps and results ---------------------------------------------------------------------------

export type StepActivity = { kind: "editing" | "reading"; target: string } | { kind: "testing" | "building" } | { kind: "other"; text: string };

const TEST_TOOLS = /\b(?:pytest|unittest|vitest|jest|mocha|rspec|go test|cargo test|playwright|test)\b/i;
const BUILD_TOOLS = /\b(?:vite build|cargo build|webpack|compile|build|tsc|make)\b/i;

/** What a step is doing, in the words the views use. */
export function stepActivity(step: { name: string; preview?: string; args?: unknown }): StepActivity {
  const name = step.name.toLowerCase();
  const args = step.args && typeof step.args === "object" ? (step.args as Record<string, unknown>) : {};
  const target = [args.path, args.file, args.file_path, args.target].find((v): v is string => typeof v === "string" && v !== "") ?? step.preview ?? "";
  const file = target.split(/[\\/]/).pop() ?? target;
  if (/^(?:edit|writ|creat|updat|chang|modif|add)/.test(name) && file) return { kind: "editing", target: file };
  if (/^(?:read|open|view|look)/.test(name) && file) return { kind: "reading", target: file };
  if (/shell|command|bash|terminal|exec/.test(name)) {
    const text = `${typeof args.command === "string" ? args.command : ""} ${step.preview ?? ""}`;
    if (TEST_TOOLS.test(text)) return { kind: "testing" };
    if (BUILD_TOOLS.test(text)) return { kind: "building" };
  }
  return { kind: "other", text: step.preview || step.name.replace(/[_.-]+/g, " ") };
}

const SUMMARY_MIN = 12;
const SUMMARY_MAX = 80;

/** A result's one line: its first sentence of at least 12 characters, at most 80; JSON results by their text. */
export function resultSummary(result: unknown): string {
  let text = typeof result === "string" ? result : "";
  if (typeof result === "string" && result.trim().startsWith("{")) {
    try {
      result = JSON.parse(result) as unknown;
    } catch {
      // Not JSON after all: the text stands.
    }
  }
  if (result && typeof result === "object" && !Array.isArray(result) && "status" in result) {
    const r = result as Record<string, unknown>;
    text = [r.summary, r.result, r.error].find((v): v is string => typeof v === "string" && v !== "") ?? "";
  }
  const sentences = sentencesOf(text.replace(/\s+/g, " ").trim());
  const first = (sentences.find((s) => s.trim().length >= SUMMARY_MIN) ?? sentences[0] ?? "").trim();
  return [...first].length > SUMMARY_MAX ? clipAtWord(first, SUMMARY_MAX) : first;
}

// --- diffstats -----------------------------------------------------------------------------------

export interface DiffStat {
  files: { path: string; status: string | null }[];
  added: number;
  removed: number;
}

const STAT_LINE = /^\s*(\S.*?)\s+\|\s+(\d+)\s*[+-]*\s*$/;
const STATUS_LINE = /^\s*([AMDR])\s+(\S.*)$/;
const SUMMARY_LINE = /^\s*(\d+) files? changed(?:, (\d+) insertions?\(\+\))?(?:, (\d+) deletions?\(-\))?\s*$/;

/** Splits a diffstat off a result's text: the text before it, and the changes. */
export function splitDiffstat(text: string): { text: string; changes: DiffStat | null } {
  const lines = text.split("\n");
  const end = lines.findIndex((l) => SUMMARY_LINE.test(l));
  if (end < 0) return { text, changes: null };
  let start = end;
  while (start > 0 && (STAT_LINE.test(lines[start - 1]!) || STATUS_LINE.test(lines[start - 1]!))) start--;
  const status = new Map<string, string>();
  const files: DiffStat["files"] = [];
  for (const line of lines.slice(start, end)) {
    const s = STATUS_LINE.exec(line);
    if (s && !STAT_LINE.test(line)) status.set(s[2]!.trim(), s[1]!);
    const m = STAT_LINE.exec(line);
    if (m) files.push({ path: m[1]!.trim(), status: null });
  }
  const sum = SUMMARY_LINE.exec(lines[end]!)!;
  return {
    text: lines.slice(0, start).join("\n").trimEnd(),
    changes: { files: files.map((f) => ({ ...f, status: status.get(f.path) ?? null })), added: Number(sum[2] ?? 0), removed: Number(sum[3] ?? 0) },
  };
}

// --- devices -------------------------------------------------------------------------------------

export type DevicePlatform = "macos" | "windows" | "linux" | "phone" | "cloud" | "other";

/** The platform of the device a helper runs on, for its icon: from the device list, else its name. */
export function devicePlatform(node: string | null, devices: readonly { id: string; name?: string | null; platform?: string | null; os?: string | null }[] = []): DevicePlatform {
  if (!node) return "cloud";
  const d = devices.find((x) => x.id === node || x.name === node);
  const os = `${d?.platform ?? ""} ${d?.os ?? ""}`.toLowerCase();
  if (/mac|darwin/.test(os)) return "macos";
  if (/win/.test(os)) return "windows";
  if (/linux|ubuntu|debian|fedora/.test(os)) return "linux";
  if (/ios|android/.test(os)) return "phone";
  const name = (d?.name ?? node).toLowerCase();
  if (/\b(?:mac|macbook|imac|mac mini|mac studio)\b/.test(name)) return "macos";
  if (/\b(?:windows|pc|surface|thinkpad)\b/.test(name)) return "windows";
  if (/\b(?:linux|ubuntu|debian|server)\b/.test(name)) return "linux";
  if (/\b(?:iphone|ipad|android|pixel|phone)\b/.test(name)) return "phone";
  return "other";
}

/** The activity of a tree node in the page's words. */
export function activityText(n: { activity: string; act: StepActivity | null }, t: (key: string, values?: Record<string, string>) => string): string {
  const a = n.act;
  if (!a || a.kind === "other") return n.activity;
  return a.kind === "editing" || a.kind === "reading" ? t(`act.${a.kind}`, { target: a.target }) : t(`act.${a.kind}`);
}
