// The skills tab's rules: the tree read from the service, grouped by top branch and searched,
// what an edit sends, where a skill may move, and how saved code's review reads.

import { isPlainObject } from "../core/guards";
import { toMillis } from "../core/format";

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

export interface SkillSummary {
  path: string;
  name: string;
  description: string;
  learned: boolean;
  edited: boolean;
  locked: boolean;
  usageCount: number;
  /** Milliseconds, or null when never used. */
  lastUsed: number | null;
}

export type Verdict = "approved" | "pending" | "changed" | "rejected";

export interface SavedCode {
  version: string;
  code: string;
  permissions: string[];
  verdict: Verdict;
  /** When the review decided, milliseconds. */
  at: number | null;
  reasons: string[];
}

export interface Skill extends SkillSummary {
  body: string;
  tools: string[];
  tool: SavedCode | null;
}

const VERDICTS: readonly Verdict[] = ["approved", "pending", "changed", "rejected"];

function readSummary(v: Record<string, unknown>): SkillSummary {
  const path = text(v.path);
  return {
    path,
    name: text(v.name) || (path.split("/").pop() ?? path),
    description: text(v.description),
    learned: v.learned === true,
    edited: v.edited === true,
    locked: v.locked === true,
    usageCount: typeof v.usage_count === "number" ? v.usage_count : 0,
    lastUsed: toMillis(v.last_used ?? null),
  };
}

/** Every leaf of the skills tree, wherever it hangs. */
export function readSkillTree(v: unknown): SkillSummary[] {
  const roots = isPlainObject(v) ? list(v.tree ?? v.children) : list(v);
  const out: SkillSummary[] = [];
  const walk = (n: unknown) => {
    if (!isPlainObject(n)) return;
    if (n.kind === "branch" || (n.kind === undefined && Array.isArray(n.children))) list(n.children).forEach(walk);
    else if (text(n.path)) out.push(readSummary(n));
  };
  roots.forEach(walk);
  return out;
}

export function readSkill(v: unknown): Skill | null {
  if (!isPlainObject(v) || !text(v.path)) return null;
  const t = v.tool;
  let tool: SavedCode | null = null;
  if (isPlainObject(t)) {
    const review = isPlainObject(t.review) ? t.review : {};
    tool = {
      version: t.version === undefined || t.version === null ? "" : String(t.version),
      code: text(t.code),
      permissions: list(t.permissions).filter((p): p is string => typeof p === "string"),
      // A verdict the page does not know reads as changed: nobody vouches for it.
      verdict: VERDICTS.find((x) => x === review.verdict) ?? "changed",
      at: toMillis(review.at ?? null),
      reasons: list(review.reasons).filter((r): r is string => typeof r === "string"),
    };
  }
  return { ...readSummary(v), body: text(v.body), tools: list(v.tools).filter((x): x is string => typeof x === "string"), tool };
}

export interface SkillGroup {
  /** The top branch; "" for the skills at the top, which come first. */
  branch: string;
  skills: SkillSummary[];
}

const topBranch = (path: string) => (path.includes("/") ? path.split("/")[0]! : "");

/** The shown skills, by top branch, the top-level ones first; searched and filtered. */
export function groupSkills(skills: readonly SkillSummary[], query: string, learnedOnly: boolean): SkillGroup[] {
  const q = query.trim().toLowerCase();
  const shown = skills.filter(
    (s) => (!learnedOnly || s.learned) && (!q || s.name.toLowerCase().includes(q) || s.description.toLowerCase().includes(q) || s.path.toLowerCase().includes(q)),
  );
  const groups = new Map<string, SkillSummary[]>();
  for (const s of shown) {
    const b = topBranch(s.path);
    groups.set(b, [...(groups.get(b) ?? []), s]);
  }
  return [...groups]
    .sort(([a], [b]) => (a === "" ? -1 : b === "" ? 1 : a.localeCompare(b)))
    .map(([branch, list]) => ({ branch, skills: list }));
}

/** Only what changed: trimmed name, trimmed description, body; null when nothing did. */
export function skillPatch(skill: Pick<Skill, "name" | "description" | "body">, edit: { name: string; description: string; body: string }): Record<string, string> | null {
  const patch: Record<string, string> = {};
  const name = edit.name.trim();
  const description = edit.description.trim();
  if (name && name !== skill.name) patch.name = name;
  if (description !== skill.description) patch.description = description;
  if (edit.body !== skill.body) patch.body = edit.body;
  return Object.keys(patch).length ? patch : null;
}

/** The branches a skill may move to (keeping its leaf name): every other branch there is. */
export function skillBranches(skills: readonly SkillSummary[], path: string): string[] {
  const branches = new Set<string>();
  for (const s of skills) {
    const pieces = s.path.split("/");
    for (let i = 1; i < pieces.length; i++) branches.add(pieces.slice(0, i).join("/"));
  }
  const own = path.includes("/") ? path.slice(0, path.lastIndexOf("/")) : "";
  return [...branches].filter((b) => b !== own).sort();
}

/** A permission that grants nothing reads as closed ("Files: none"). */
export const reachesNothing = (permission: string): boolean => /:\s*none$/i.test(permission.trim());
