export const EDU_REF_KINDS = ["quiz", "deck", "notes", "test", "plan", "set", "assignment", "batch"] as const;
export type EduRefKind = (typeof EDU_REF_KINDS)[number];

const EDU_REF_RE = /^ferolt-(quiz|deck|notes|test|plan|set|assignment|batch):([0-9A-Fa-f-]{36})$/;

export function parseEduRef(text: string): { kind: EduRefKind; id: string } | null {
  if (typeof text !== "string" || text.length > 64) return null;
  const m = EDU_REF_RE.exec(text.trim());
  return m ? { kind: m[1] as EduRefKind, id: m[2] as string } : null;
}

// "Q3. Units", "Question #2: Units", "qu.-4 Units" → "3. Units", "2: Units", "4 Units".
const QUESTION_MARKER_RE = /^\s*(?:question|qu|q)(?:\.|\s*#)?\s*[.:)-]?\s*(?=\d)/i;

export function cleanRubricLabel(text: string): string {
  return text.replace(QUESTION_MARKER_RE, "");
}

type Points = number | { points?: unknown };

function pointsOf(p: Points): number {
  const v = typeof p === "number" ? p : p.points;
  return typeof v === "number" && Number.isFinite(v) ? v : 0;
}

// Deduction rubrics start from full marks, credit rubrics from zero.
export function rubricScore(
  max: number,
  items: readonly { kind?: unknown; points?: unknown }[],
  deductions: readonly Points[] = [],
  credits: readonly Points[] = [],
): number {
  const start = items.some((i) => i.kind === "deduction" || (typeof i.points === "number" && i.points < 0)) ? max : 0;
  let score = start;
  for (const d of deductions) score += pointsOf(d);
  for (const c of credits) score += pointsOf(c);
  score = Math.min(max, Math.max(0, score));
  return Math.round(score * 100) / 100;
}
