// The grading calls of the learning API, bound to the platform client: the assignment and its
// class, the rubric, the submissions and batch summary, the agent's grading jobs and the grades
// export. Lists come either bare or wrapped; both read as the list.

import type { AmbrelClient } from "../../core/client/client";
import { get, query, seg, send } from "../../core/client/methods/shared";
import type { Adjustment, Anchor, Assignment, BatchSummary, EduClass, GradeStatus, GradingJob, QuestionGrade, RubricItem, Submission } from "./logic";

const listFrom = <T>(answer: unknown, key: string): T[] => {
  if (Array.isArray(answer)) return answer as T[];
  const inner = answer && typeof answer === "object" ? (answer as Record<string, unknown>)[key] : undefined;
  return Array.isArray(inner) ? (inner as T[]) : [];
};

/** What the teacher sends for a grade. */
export interface GradeFields {
  appliedItems: string[];
  adjustments: Adjustment[];
  anchors: Anchor[];
  feedbackMd: string;
  status: GradeStatus;
}

/** A grade as the service answers it, with its submission's new total. */
export interface GradeAnswer {
  grade: QuestionGrade;
  total: number | null;
}

/** What a pass-back answers: how many grades went, and why each of the others did not. */
export interface PassbackResult {
  sent: number;
  failed: { error: string }[];
}

export interface LmsCourse {
  id: string;
  name: string;
  students?: number | null;
}

export interface LmsWork {
  id: string;
  title: string;
  submissionCount: number;
  maxPoints?: number | null;
  dueAt?: string | null;
}

export type NewRubricItem = Omit<RubricItem, "id" | "ord"> & { id?: string };

export function gradingApi(client: AmbrelClient) {
  const at = (...parts: string[]) => "/v1/edu/" + parts.map(seg).join("/");
  return {
    assignment: (id: string) => get<Assignment>(client, "api", at("assignments", id)),
    class: (id: string) => get<EduClass>(client, "api", at("classes", id)),
    rubric: async (id: string) => listFrom<RubricItem>(await get<unknown>(client, "api", at("assignments", id, "rubric")), "items"),
    putRubric: async (id: string, items: NewRubricItem[]) => listFrom<RubricItem>(await send<unknown>(client, "PUT", "api", at("assignments", id, "rubric"), { items }), "items"),
    submissions: async (id: string) => listFrom<Submission>(await get<unknown>(client, "api", at("assignments", id, "submissions")), "submissions"),
    batchSummary: (id: string) => get<BatchSummary>(client, "api", at("assignments", id, "summary")),
    grade: (id: string) => send<GradingJob>(client, "POST", "api", at("assignments", id, "grade"), {}),
    gradingJob: (jobId: string) => get<GradingJob>(client, "api", at("grading-jobs", jobId)),
    updateQuestionGrade: (gradeId: string, fields: GradeFields) => send<GradeAnswer>(client, "PATCH", "api", at("question-grades", gradeId), fields),
    gradeByHand: (submissionId: string, questionId: string, fields: GradeFields) => send<GradeAnswer>(client, "PUT", "api", at("submissions", submissionId, "question-grades", questionId), fields),
    regradeWithAi: (gradeId: string) => send<GradeAnswer>(client, "POST", "api", at("question-grades", gradeId, "regrade"), {}),
    updateRubricItem: (itemId: string, patch: { label: string; points: number }) => send<{ item: RubricItem; affected: number }>(client, "PATCH", "api", at("rubric-items", itemId), patch),
    release: (id: string, body: { submissionIds?: string[]; lms: boolean }) => send<{ released: number }>(client, "POST", "api", at("assignments", id, "release"), body),
    gradesCsv: async (id: string) => (await client.raw("api", at("assignments", id, "grades.csv"))).text(),
    feedbackPdf: async ({ assignmentId }: { assignmentId: string }) => (await client.raw("api", at("assignments", assignmentId, "feedback.pdf"))).arrayBuffer(),
    passback: async (id: string): Promise<PassbackResult> => {
      const answer = await send<Partial<PassbackResult> | undefined>(client, "POST", "api", at("assignments", id, "passback"), {});
      return { sent: answer?.sent ?? 0, failed: Array.isArray(answer?.failed) ? answer.failed : [] };
    },
    lmsCourses: async (provider: string) => listFrom<LmsCourse>(await get<unknown>(client, "api", at("lms", provider, "courses")), "courses"),
    lmsWork: async (provider: string, courseId: string) => listFrom<LmsWork>(await get<unknown>(client, "api", at("lms", provider, "courses", courseId, "work")), "work"),
    lmsImport: (provider: string, body: { courseId: string; workId: string }) => send<Assignment>(client, "POST", "api", at("lms", provider, "import"), body),
    exportText: (kind: "grades", id: string, format: "csv") => get<string>(client, "api", at("export", kind, id) + query({ format, key: 0 })),
  };
}

export type GradingApi = ReturnType<typeof gradingApi>;

const bound = new WeakMap<object, GradingApi>();

/** The grading calls bound to a client, made once per client. */
export function gradingApiOf(client: AmbrelClient): GradingApi {
  let api = bound.get(client);
  if (!api) bound.set(client, (api = gradingApi(client)));
  return api;
}
