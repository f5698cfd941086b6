// The rules behind grades leaving the overlay: which work a release takes, the names of the
// learning management systems, the summary line of a batch, a student's feedback as plain text
// and what a pass-back says it did.

import { formatPoints, questionLabel, type Assignment, type Submission } from "./logic";
import type { PassbackResult } from "./api";

export type T = (key: string, params?: Record<string, string | number>) => string;

/** With a selection, the selected work that is reviewed or graded; else everything reviewed. */
export function releaseCandidates<S extends Pick<Submission, "id" | "status">>(submissions: readonly S[], selected: ReadonlySet<string>): S[] {
  if (selected.size > 0) return submissions.filter((s) => selected.has(s.id) && (s.status === "reviewed" || s.status === "graded"));
  return submissions.filter((s) => s.status === "reviewed");
}

/** "Google Classroom", "Canvas"; another system by its own name. */
export function lmsName(provider: string, t: T): string {
  return provider === "classroom" || provider === "canvas" ? t(`providers.${provider}`) : provider;
}

/** The provider named in an assignment's or a summary's `lms` (a name or {provider}), or none. */
export function providerOf(lms: unknown): string | null {
  if (typeof lms === "string" && lms !== "") return lms;
  if (lms && typeof lms === "object" && typeof (lms as { provider?: unknown }).provider === "string") return (lms as { provider: string }).provider || null;
  return null;
}

/** "3 of 5 graded · mean 7.5 · median 8". */
export function batchStatsLine(stats: { graded: number; total: number; mean?: number | null; median?: number | null }, t: T): string {
  const parts = [t("batch.graded", { graded: stats.graded, total: stats.total })];
  if (stats.mean !== null && stats.mean !== undefined) parts.push(t("batch.mean", { value: formatPoints(stats.mean) }));
  if (stats.median !== null && stats.median !== undefined) parts.push(t("batch.median", { value: formatPoints(stats.median) }));
  return parts.join(" · ");
}

/** A student's grade as text to paste: the title and name, the total, then each question's score and feedback. */
export function feedbackText(assignment: Pick<Assignment, "title" | "points" | "questions">, submission: Pick<Submission, "studentName" | "total" | "grades">, t: T): string {
  const lines = [`${assignment.title}: ${submission.studentName}`];
  lines.push(submission.total === null || submission.total === undefined ? t("feedback.notGraded") : t("feedback.total", { score: formatPoints(submission.total), max: formatPoints(assignment.points) }));
  for (const q of assignment.questions) {
    const g = submission.grades.find((x) => x.questionId === q.id);
    const line = t("feedback.question", { label: questionLabel(q.label), score: formatPoints(g?.score ?? null), max: formatPoints(q.points) });
    const said = g?.feedbackMd?.trim() ?? "";
    lines.push(said ? `${line}. ${said}` : line);
  }
  return lines.join("\n");
}

const REASONS: Record<string, string> = { not_reviewed: "notReviewed", no_lms_submission: "noLmsSubmission", passback_not_allowed: "notAllowed", not_found: "notFound" };

/** "Sent 2 grades to Canvas · 2 not approved yet · 1 X": one part per distinct failure, in order. */
export function passbackSummary(result: PassbackResult, provider: string, t: T): string {
  const head = result.sent > 0 ? t("passback.sent", { count: result.sent, provider }) : t("passback.nothing", { provider });
  const counts = new Map<string, number>();
  for (const f of result.failed) counts.set(f.error, (counts.get(f.error) ?? 0) + 1);
  const parts = [...counts].map(([code, count]) => t("passback.part", { count, reason: REASONS[code] ? t(`passback.reasons.${REASONS[code]}`) : code }));
  return [head, ...parts].join(" · ");
}

/** Whether a failed release is the system refusing the grades (the teacher can release here only). */
export function refusedPassback(code: string | undefined): boolean {
  return /passback|lms_passback_not_allowed|projectpermissiondenied/i.test(code ?? "");
}
