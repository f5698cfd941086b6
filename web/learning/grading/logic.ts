// The grading overlay's records and the pure rules over them: scoring a grade against the
// rubric, toggling items and adjustments, re-scoring after a rubric change, which submissions
// can be graded, each question's progress, the local write of a grade, and number display.

import { cleanRubricLabel, rubricScore } from "../../core/schemas/learning";

export interface GradeQuestion {
  id: string;
  label: string;
  prompt_md?: string;
  points: number;
  expected_md?: string;
  topic?: string;
  region?: { page: number; box: number[] } | null;
}

export interface Assignment {
  id: string;
  title: string;
  instructionsMd?: string | null;
  classId?: string | null;
  points: number;
  lms?: { provider?: string | null } | string | null;
  questions: GradeQuestion[];
}

export interface EduClass {
  id: string;
  name: string;
  /** The learning management system the class is linked to, when it is. */
  lms?: string | null;
}

export type RubricKind = "deduction" | "credit";

export interface RubricItem {
  id: string;
  questionId: string;
  label: string;
  points: number;
  description?: string;
  kind: RubricKind;
  ord?: number;
}

export type SubmissionStatusName = "missing" | "submitted" | "grading" | "graded" | "reviewed" | "released" | "returned";
export type GradeStatus = "pending" | "ai" | "approved" | "edited";

export interface Adjustment {
  points: number;
  reason: string;
  page?: number;
  box?: number[];
}

export interface Anchor {
  itemId: string;
  page: number;
  box: number[];
}

export interface QuestionGrade {
  id: string;
  submissionId: string;
  questionId: string;
  score: number | null;
  max: number;
  status: GradeStatus;
  appliedItems: string[];
  adjustments: Adjustment[];
  feedbackMd: string;
  aiConfidence: number | null;
  anchors: Anchor[];
}

export interface SubmissionPage {
  blob: string;
  url?: string;
  w?: number;
  h?: number;
  questionIds?: string[];
}

export interface Submission {
  id: string;
  studentName: string;
  status: SubmissionStatusName;
  late?: boolean;
  pages?: SubmissionPage[];
  textMd?: string | null;
  grades: QuestionGrade[];
  total: number | null;
}

export type JobStatus = "queued" | "running" | "done" | "failed";

export interface GradingJob {
  id: string;
  assignmentId: string;
  status: JobStatus;
  total: number;
  done: number;
  failed: number;
  error?: string | null;
  startedAt?: string | null;
  finishedAt?: string | null;
  scope?: string | null;
  createdAt?: string | null;
}

export interface BatchSummary {
  assignment?: unknown;
  rows?: { submissionId: string; studentName: string; total: number | null; max: number; status: string; flagged: boolean }[];
  lms?: { provider: string } | null;
  stats?: { graded: number; total: number; mean: number | null; median: number | null };
  aiGrading?: boolean;
}

const round2 = (n: number) => Math.round(n * 100) / 100;

/** A question's label as every view shows it: "Question 3" and "Q3" both read "3". */
export function questionLabel(label: string): string {
  return cleanRubricLabel(label).trim() || label.trim();
}

export const isReviewed = (g: Pick<QuestionGrade, "status">) => g.status === "approved" || g.status === "edited";
/** The agent is still grading it: pending and already stored. */
export const inProgress = (g: Pick<QuestionGrade, "status" | "id">) => g.status === "pending" && g.id !== "";

/** What stands in for a question not graded yet. */
export function blankGrade(submissionId: string, question: Pick<GradeQuestion, "id" | "points">): QuestionGrade {
  return { id: "", submissionId, questionId: question.id, score: null, max: question.points, status: "pending", appliedItems: [], adjustments: [], feedbackMd: "", aiConfidence: null, anchors: [] };
}

/** The grade's score: its question's rubric items applied and its adjustments, within 0 … max. */
export function gradeScore(grade: Pick<QuestionGrade, "questionId" | "max" | "appliedItems" | "adjustments">, rubric: readonly RubricItem[]): number {
  const items = rubric.filter((i) => i.questionId === grade.questionId);
  const byId = new Map(items.map((i) => [i.id, i]));
  const applied = grade.appliedItems.flatMap((id) => {
    const item = byId.get(id);
    return item ? [item.points] : [];
  });
  return rubricScore(grade.max, items, applied, grade.adjustments);
}

/** Applies or takes off an item: the grade becomes edited, a taken-off item's pin goes. */
export function toggleRubricItem(grade: QuestionGrade, itemId: string, rubric: readonly RubricItem[]): QuestionGrade {
  const appliedItems = grade.appliedItems.includes(itemId) ? grade.appliedItems.filter((id) => id !== itemId) : [...grade.appliedItems, itemId];
  const next = { ...grade, appliedItems, status: "edited" as const, anchors: grade.anchors.filter((a) => appliedItems.includes(a.itemId)) };
  return { ...next, score: gradeScore(next, rubric) };
}

export function setAdjustments(grade: QuestionGrade, adjustments: Adjustment[], rubric: readonly RubricItem[]): QuestionGrade {
  const next = { ...grade, adjustments, status: "edited" as const };
  return { ...next, score: gradeScore(next, rubric) };
}

/** The sum of the scores when every grade has one, else none. */
function totalOf(grades: readonly QuestionGrade[]): number | null {
  if (grades.length === 0 || grades.some((g) => g.score === null)) return null;
  return round2(grades.reduce((sum, g) => sum + (g.score ?? 0), 0));
}

/** After an item's points changed: every grade past pending scored again; counts the submissions that had the item. */
export function rescoreSubmissions(submissions: readonly Submission[], rubric: readonly RubricItem[], itemId: string): { submissions: Submission[]; affected: number } {
  let affected = 0;
  const next = submissions.map((s) => {
    if (s.grades.some((g) => g.appliedItems.includes(itemId))) affected++;
    const grades = s.grades.map((g) => (g.status === "pending" ? g : { ...g, score: gradeScore(g, rubric) }));
    return { ...s, grades, total: totalOf(grades) };
  });
  return { submissions: next, affected };
}

/** Work that can be graded: handed in with grades, pages or typed text. */
export function gradeableSubmissions(submissions: readonly Submission[]): Submission[] {
  return submissions.filter((s) => s.status !== "missing" && (s.grades.length > 0 || (s.pages?.length ?? 0) > 0 || (s.textMd ?? "").trim() !== ""));
}

export interface QuestionProgress {
  questionId: string;
  total: number;
  pending: number;
  ai: number;
  reviewed: number;
  mean: number | null;
}

export function questionProgress(questions: readonly Pick<GradeQuestion, "id">[], gradeable: readonly Submission[]): QuestionProgress[] {
  return questions.map((q) => {
    const grades = gradeable.flatMap((s) => s.grades.filter((g) => g.questionId === q.id));
    const scores = grades.flatMap((g) => (g.score === null ? [] : [g.score]));
    return {
      questionId: q.id,
      total: gradeable.length,
      pending: grades.filter((g) => g.status === "pending").length,
      ai: grades.filter((g) => g.status === "ai").length,
      reviewed: grades.filter(isReviewed).length,
      mean: scores.length ? round2(scores.reduce((a, b) => a + b, 0) / scores.length) : null,
    };
  });
}

/**
 * Writes a grade into its submission, as shown before the service answers: the total is the one
 * given or the sum of the scores; the status moves only once every question has a grade past
 * pending, and never off released or returned.
 */
export function upsertGrade(submission: Submission, grade: QuestionGrade, questions: readonly Pick<GradeQuestion, "id">[], total?: number | null): Submission {
  const at = submission.grades.findIndex((g) => g.questionId === grade.questionId);
  const grades = at < 0 ? [...submission.grades, grade] : submission.grades.map((g, i) => (i === at ? grade : g));
  const scores = grades.flatMap((g) => (g.score === null ? [] : [g.score]));
  const sum = scores.length ? round2(scores.reduce((a, b) => a + b, 0)) : null;
  const next: Submission = { ...submission, grades, total: total ?? sum };
  if (submission.status === "released" || submission.status === "returned") return next;
  const byQuestion = questions.map((q) => grades.find((g) => g.questionId === q.id));
  if (byQuestion.some((g) => !g || g.status === "pending")) return next;
  return { ...next, status: byQuestion.every((g) => g && isReviewed(g)) ? "reviewed" : "graded" };
}

export type CellTone = "empty" | "pending" | "draft" | "reviewed";

export function cellTone(grade: Pick<QuestionGrade, "status"> | null | undefined): CellTone {
  if (!grade) return "empty";
  if (grade.status === "pending") return "pending";
  if (grade.status === "ai") return "draft";
  return "reviewed";
}

/** "3", "2.5", "2.25"; none is a dash. */
export function formatPoints(value: number | null | undefined): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return "–";
  if (Number.isInteger(value)) return String(value);
  const one = Math.round(value * 10) / 10;
  return Math.abs(one - value) < 1e-9 ? one.toFixed(1) : (Math.round(value * 100) / 100).toFixed(2);
}

/** "+2", "−1.5" (a minus sign), "0". */
export function signedPoints(value: number): string {
  const sign = value > 0 ? "+" : value < 0 ? "\u2212" : "";
  return sign + formatPoints(Math.abs(value));
}

/** A name as a file name: runs of characters a file system may refuse become "_", cut to 80, then the suffix. */
export function exportFileName(name: string, suffix: string): string {
  const base =
    (name || "grades")
      .replace(/[^\p{L}\p{N}_ .-]+/gu, "_")
      .trim()
      .slice(0, 80) || "grades";
  return base + " " + suffix;
}

// ---- the rubric set-up card ---------------------------------------------------------------

export interface RubricRow {
  questionId: string;
  kind: RubricKind;
  label: string;
  points: string;
}

/** Rows worth saving: a label and points that are a finite number other than 0. */
export function validRubricRows(rows: readonly RubricRow[]): RubricRow[] {
  return rows.filter((r) => {
    const n = Number(r.points.trim());
    return r.label.trim() !== "" && r.points.trim() !== "" && Number.isFinite(n) && n !== 0;
  });
}

/** What `putRubric` takes for the valid rows: a deduction's points negative, a credit's positive. */
export function rubricItemsOf(rows: readonly RubricRow[]): Omit<RubricItem, "id" | "ord">[] {
  return validRubricRows(rows).map((r) => {
    const points = Math.abs(Number(r.points.trim()));
    return { questionId: r.questionId, label: r.label.trim(), points: r.kind === "deduction" ? -points : points, description: "", kind: r.kind };
  });
}

// ---- the agent's job ----------------------------------------------------------------------

export const jobActive = (job: Pick<GradingJob, "status"> | null | undefined) => job?.status === "queued" || job?.status === "running";

const count = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) && v >= 0 ? v : null);
const JOB_STATUSES: readonly string[] = ["queued", "running", "done", "failed"];

/**
 * The job after an "edu" event, or null when the event is not about grading this assignment.
 * The status defaults to running, the total to the last one known, done and failed to 0.
 */
export function jobFromEvent(previous: GradingJob | null, body: unknown, assignmentId: string): GradingJob | null {
  if (typeof body !== "object" || body === null) return null;
  const e = body as Record<string, unknown>;
  if (e.type !== "grading" || e.assignmentId !== assignmentId) return null;
  const jobId = typeof e.jobId === "string" && e.jobId !== "" ? e.jobId : (previous?.id ?? null);
  if (jobId === null) return null;
  const same = previous?.id === jobId ? previous : null;
  return {
    ...(same ?? {}),
    id: jobId,
    assignmentId,
    status: (typeof e.status === "string" && JOB_STATUSES.includes(e.status) ? e.status : "running") as JobStatus,
    total: count(e.total) ?? same?.total ?? 0,
    done: count(e.done) ?? 0,
    failed: count(e.failed) ?? 0,
  };
}

// ---- reviewing question by question -------------------------------------------------------

/** Still wants the teacher: no grade, the agent's draft or a pending one. */
const needsReview = (g: Pick<QuestionGrade, "status"> | undefined) => !g || g.status === "ai" || g.status === "pending";

/**
 * The next student whose grade for the question needs review: from the one after `fromId`,
 * wrapping round once over everyone (so the current student comes last); none when all are reviewed.
 */
export function nextToReview(students: readonly Pick<Submission, "id" | "grades">[], fromId: string | null, questionId: string): string | null {
  const at = students.findIndex((s) => s.id === fromId);
  for (let n = 1; n <= students.length; n++) {
    const s = students[(at + n + students.length) % students.length]!;
    if (needsReview(s.grades.find((g) => g.questionId === questionId))) return s.id;
  }
  return null;
}

export type GradingAction =
  | { kind: "toggle"; index: number }
  | { kind: "approve" }
  | { kind: "regrade" }
  | { kind: "student"; step: 1 | -1 }
  | { kind: "question"; step: 1 | -1 }
  | { kind: "help" };

export interface KeyInput {
  key: string;
  metaKey?: boolean;
  ctrlKey?: boolean;
  altKey?: boolean;
  /** The focused element is a field (input, text area, selection or editable). */
  inField?: boolean;
  dialogOpen?: boolean;
}

/** What a key does in the by-question view; null leaves it to the page. */
export function gradingKeyAction(e: KeyInput, at: { items: number; student: number; students: number }): GradingAction | null {
  if (e.inField || e.metaKey || e.ctrlKey || e.altKey) return null;
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  // The shortcuts dialog closes with "?" as it opened; nothing else reaches past a dialog.
  if (key === "?") return { kind: "help" };
  if (e.dialogOpen) return null;
  if (/^[1-9]$/.test(key)) {
    const index = Number(key) - 1;
    return index < at.items ? { kind: "toggle", index } : null;
  }
  if (key === "a") return { kind: "approve" };
  if (key === "r") return { kind: "regrade" };
  if (key === "j" || key === "ArrowDown") return at.student < at.students - 1 ? { kind: "student", step: 1 } : null;
  if (key === "k" || key === "ArrowUp") return at.student > 0 ? { kind: "student", step: -1 } : null;
  if (key === "]") return { kind: "question", step: 1 };
  if (key === "[") return { kind: "question", step: -1 };
  return null;
}

/** Runs the saves one after the other; a failure is reported and the rest go on. Answers how many were saved. */
export async function saveEach<T>(all: readonly T[], save: (x: T) => Promise<unknown>, failed: (err: unknown) => void): Promise<number> {
  let saved = 0;
  for (const x of all) {
    try {
      await save(x);
      saved++;
    } catch (err) {
      failed(err);
    }
  }
  return saved;
}

// ---- pins ---------------------------------------------------------------------------------

/** A pin's size on the page, as parts of its width and height. */
const PIN_W = 0.22;
const PIN_H = 0.06;
const clamp01 = (v: number, size: number) => round2(Math.min(1 - size, Math.max(0, v)));

/** The box a pin takes when placed at (x, y) of the page (parts of 0 … 1), kept on the page. */
export function placeBox(x: number, y: number): number[] {
  return [clamp01(x - PIN_W / 2, PIN_W), clamp01(y - PIN_H / 2, PIN_H), PIN_W, PIN_H];
}

export interface Pin {
  key: string;
  page: number;
  box: number[];
  label: string;
  title: string;
  tone: "accent" | "warn";
  itemId?: string;
}

/** The grade's pins: an item's anchor (numbered as the list) and each adjustment with a box. */
export function pinsOf(grade: Pick<QuestionGrade, "anchors" | "adjustments">, items: readonly RubricItem[], adjustmentTitle: string): Pin[] {
  const anchors = grade.anchors.flatMap((a) => {
    const n = items.findIndex((i) => i.id === a.itemId);
    if (n < 0) return [];
    const item = items[n]!;
    return [{ key: "item:" + a.itemId, page: a.page || 1, box: a.box, label: String(n + 1), title: `${item.label} (${signedPoints(item.points)})`, tone: "accent" as const, itemId: a.itemId }];
  });
  const adjustments = grade.adjustments.flatMap((a, i) =>
    a.box ? [{ key: "adj:" + i, page: a.page || 1, box: a.box, label: a.points >= 0 ? "+" : "±", title: `${a.reason.trim() || adjustmentTitle} (${signedPoints(a.points)})`, tone: "warn" as const }] : [],
  );
  return [...anchors, ...adjustments];
}

/** The grade with the item's pin moved to this page and box. */
export function placeAnchor(grade: QuestionGrade, itemId: string, page: number, box: number[]): QuestionGrade {
  return { ...grade, status: "edited", anchors: [...grade.anchors.filter((a) => a.itemId !== itemId), { itemId, page, box }] };
}
