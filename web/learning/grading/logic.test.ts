import { describe, expect, it } from "vitest";
import fc from "fast-check";
import { rubricScore } from "../../core/schemas/learning";
import {
  blankGrade,
  cellTone,
  exportFileName,
  formatPoints,
  gradeScore,
  gradeableSubmissions,
  jobFromEvent,
  questionLabel,
  questionProgress,
  rescoreSubmissions,
  rubricItemsOf,
  setAdjustments,
  signedPoints,
  toggleRubricItem,
  upsertGrade,
  type QuestionGrade,
  type RubricItem,
  type Submission,
} from "./logic";

const item = (id: string, points: number, questionId = "q1"): RubricItem => ({ id, questionId, label: id, points, kind: points < 0 ? "deduction" : "credit" });
const grade = (over: Partial<QuestionGrade> = {}): QuestionGrade => ({ ...blankGrade("s1", { id: "q1", points: 10 }), id: "g1", status: "ai", score: 0, ...over });
const sub = (over: Partial<Submission> = {}): Submission => ({ id: "s1", studentName: "Ada", status: "submitted", grades: [], total: null, ...over });

describe("scoring", () => {
  const deduction = [item("minus2", -2)];
  const credits = [item("plus3", 3), item("plus4", 4)];
  it.each([
    ["a deduction rubric with nothing applied", deduction, [], [], 10],
    ["the −2 deduction applied", deduction, ["minus2"], [], 8],
    ["credit items only, nothing applied", credits, [], [], 0],
    ["two credits", credits, ["plus3", "plus4"], [], 7],
    ["an adjustment never below 0", deduction, ["minus2"], [-20], 0],
    ["nor above the maximum", credits, ["plus3"], [50], 10],
    ["an item of another question counts nothing", [...deduction, item("other", -5, "q2")], ["other"], [], 10],
    ["scores round to 2 decimals", credits, ["plus3"], [0.333], 3.33],
  ])("%s", (_name, rubric, applied, adjustments, expected) => {
    const g = grade({ appliedItems: applied, adjustments: adjustments.map((points) => ({ points, reason: "" })) });
    expect(gradeScore(g, rubric)).toBe(expected);
  });

  it("is the schemas' rubric score and stays within 0 … max", () => {
    const points = fc.integer({ min: -40, max: 40 }).filter((n) => n !== 0).map((n) => n / 4);
    fc.assert(
      fc.property(fc.array(points, { maxLength: 6 }), fc.array(fc.boolean(), { maxLength: 6 }), fc.array(fc.double({ min: -30, max: 30, noNaN: true }), { maxLength: 3 }), fc.integer({ min: 0, max: 20 }), (pts, on, adj, max) => {
        const rubric = pts.map((p, i) => item("i" + i, p));
        const applied = rubric.filter((_, i) => on[i]).map((r) => r.id);
        const g = grade({ max, appliedItems: applied, adjustments: adj.map((points) => ({ points, reason: "" })) });
        const score = gradeScore(g, rubric);
        const expected = rubricScore(max, rubric, rubric.filter((r) => applied.includes(r.id)), adj);
        return score === expected && score >= 0 && score <= max;
      }),
    );
  });

  it("a toggle edits the grade, drops a taken-off item's pin and scores again", () => {
    const rubric = [item("a", -2), item("b", -3)];
    const g = grade({ appliedItems: ["a", "b"], score: 5, anchors: [{ itemId: "a", page: 1, box: [0, 0, 0.1, 0.1] }, { itemId: "b", page: 1, box: [0, 0, 0.1, 0.1] }] });
    const off = toggleRubricItem(g, "a", rubric);
    expect(off).toMatchObject({ status: "edited", appliedItems: ["b"], score: 7, anchors: [{ itemId: "b" }] });
    expect(toggleRubricItem(off, "a", rubric)).toMatchObject({ appliedItems: ["b", "a"], score: 5 });
    expect(setAdjustments(off, [{ points: -1, reason: "Units" }], rubric)).toMatchObject({ status: "edited", score: 6 });
  });
});

describe("rescoreSubmissions", () => {
  const rubric = [item("a", -3), item("b", -1, "q2")];
  const q2 = (over: Partial<QuestionGrade>) => grade({ id: "g2", questionId: "q2", max: 5, ...over });
  it("scores every grade past pending again and totals only complete submissions", () => {
    const subs = [
      sub({ id: "s1", grades: [grade({ appliedItems: ["a"], score: 8 }), q2({ score: 5, status: "approved" })], total: 13 }),
      sub({ id: "s2", grades: [grade({ appliedItems: [], score: 10 }), q2({ score: null, status: "pending" })], total: null }),
      sub({ id: "s3", grades: [grade({ status: "pending", appliedItems: ["a"], score: null })] }),
    ];
    const { submissions, affected } = rescoreSubmissions(subs, rubric, "a");
    expect(affected).toBe(2);
    expect(submissions.map((s) => s.total)).toEqual([12, null, null]);
    expect(submissions[0]!.grades[0]!.score).toBe(7);
    expect(submissions[2]!.grades[0]!.score).toBeNull();
  });

  it("totals are none unless every grade has a score (property)", () => {
    const g = fc.record({ scored: fc.boolean(), pending: fc.boolean(), applied: fc.boolean() });
    fc.assert(
      fc.property(fc.array(fc.array(g, { maxLength: 3 }), { maxLength: 5 }), (shape) => {
        const subs = shape.map((grades, i) =>
          sub({ id: "s" + i, grades: grades.map((x, j) => grade({ id: `g${i}${j}`, questionId: "q1", status: x.pending ? "pending" : "ai", score: x.scored ? 4 : null, appliedItems: x.applied ? ["a"] : [] })) }),
        );
        const { submissions } = rescoreSubmissions(subs, rubric, "a");
        return submissions.every((s) => (s.total === null) === (s.grades.length === 0 || s.grades.some((x) => x.score === null)));
      }),
    );
  });
});

describe("the grid's numbers", () => {
  it.each([
    [3, "3"],
    [2.5, "2.5"],
    [2.25, "2.25"],
    [2.2, "2.2"],
    [0, "0"],
    [null, "–"],
    [undefined, "–"],
  ])("formatPoints(%s) = %s", (value, text) => expect(formatPoints(value)).toBe(text));

  it.each([
    [-1.5, "\u22121.5"],
    [2, "+2"],
    [0, "0"],
  ])("signedPoints(%s) = %s", (value, text) => expect(signedPoints(value)).toBe(text));

  it.each([
    [undefined, "empty"],
    ["pending", "pending"],
    ["ai", "draft"],
    ["approved", "reviewed"],
    ["edited", "reviewed"],
  ] as const)("cellTone(%s) = %s", (status, tone) => expect(cellTone(status ? { status } : undefined)).toBe(tone));

  it.each([
    ["Question 3", "3"],
    ["Q3", "3"],
    ["Q", "Q"],
    ["  2b ", "2b"],
  ])("questionLabel(%s) = %s", (label, shown) => expect(questionLabel(label)).toBe(shown));

  it("counts each question's grades over the gradeable submissions, with the mean of the scores", () => {
    const subs = [
      sub({ id: "a", grades: [grade({ score: 8 }), grade({ questionId: "q2", status: "approved", score: 3 })] }),
      sub({ id: "b", grades: [grade({ status: "edited", score: 7.5 })] }),
      sub({ id: "c", grades: [grade({ status: "pending", id: "gp", score: null })] }),
      sub({ id: "d", status: "missing", grades: [grade({ score: 0 })] }),
      sub({ id: "e", textMd: "  " }),
      sub({ id: "f", textMd: "x = 3" }),
      sub({ id: "g", pages: [{ blob: "p.png" }] }),
    ];
    const gradeable = gradeableSubmissions(subs);
    expect(gradeable.map((s) => s.id)).toEqual(["a", "b", "c", "f", "g"]);
    expect(questionProgress([{ id: "q1" }, { id: "q2" }, { id: "q3" }], gradeable)).toEqual([
      { questionId: "q1", total: 5, pending: 1, ai: 1, reviewed: 1, mean: 7.75 },
      { questionId: "q2", total: 5, pending: 0, ai: 0, reviewed: 1, mean: 3 },
      { questionId: "q3", total: 5, pending: 0, ai: 0, reviewed: 0, mean: null },
    ]);
  });
});

describe("upsertGrade", () => {
  const questions = [{ id: "q1" }, { id: "q2" }];
  const two = (a: QuestionGrade["status"], b: QuestionGrade["status"]) => [grade({ status: a, score: 6 }), grade({ id: "g2", questionId: "q2", status: b, score: 2 })];
  it.each([
    ["released stays released", "released", two("ai", "approved"), grade({ status: "approved", score: 9 }), "released"],
    ["returned stays returned", "returned", two("ai", "ai"), grade({ status: "approved", score: 9 }), "returned"],
    ["every grade reviewed → reviewed", "graded", two("ai", "approved"), grade({ status: "approved", score: 9 }), "reviewed"],
    ["a draft left → graded", "reviewed", two("approved", "ai"), grade({ status: "edited", score: 9 }), "graded"],
    ["a question still pending → unchanged", "grading", two("ai", "pending"), grade({ status: "approved", score: 9 }), "grading"],
    ["a question without a grade → unchanged", "submitted", [], grade({ status: "approved", score: 9 }), "submitted"],
  ] as const)("%s", (_name, status, grades, g, expected) => {
    expect(upsertGrade(sub({ status, grades: [...grades] }), g, questions).status).toBe(expected);
  });

  it("totals the given total, else the sum of the scores, else none", () => {
    const s = sub({ grades: [grade({ score: 6 })] });
    expect(upsertGrade(s, grade({ id: "g2", questionId: "q2", score: 2.256 }), questions).total).toBe(8.26);
    expect(upsertGrade(s, grade({ id: "g2", questionId: "q2", score: 2 }), questions, 11).total).toBe(11);
    expect(upsertGrade(sub(), grade({ score: null, status: "pending" }), questions).total).toBeNull();
  });
});

describe("the rubric set-up", () => {
  it("keeps rows with a label and finite non-zero points, signed by kind", () => {
    const rows = [
      { questionId: "q1", kind: "credit", label: " Correct answer ", points: "2" },
      { questionId: "q1", kind: "deduction", label: "Arithmetic error", points: "1.5" },
      { questionId: "q1", kind: "deduction", label: "Sign flipped", points: "-1" },
      { questionId: "q1", kind: "credit", label: "   ", points: "2" },
      { questionId: "q1", kind: "credit", label: "Zero", points: "0" },
      { questionId: "q1", kind: "credit", label: "Empty", points: " " },
      { questionId: "q1", kind: "credit", label: "Huge", points: "1e999" },
      { questionId: "q2", kind: "credit", label: "Words", points: "two" },
    ] as const;
    expect(rubricItemsOf(rows)).toEqual([
      { questionId: "q1", label: "Correct answer", points: 2, description: "", kind: "credit" },
      { questionId: "q1", label: "Arithmetic error", points: -1.5, description: "", kind: "deduction" },
      { questionId: "q1", label: "Sign flipped", points: -1, description: "", kind: "deduction" },
    ]);
  });

  it.each([
    ["Unit 3: Fractions/Decimals", "Unit 3_ Fractions_Decimals grades.csv"],
    ["", "grades grades.csv"],
    ["../../etc/passwd", ".._.._etc_passwd grades.csv"],
    ['<script>"', "_script_ grades.csv"],
    ["x".repeat(100), "x".repeat(80) + " grades.csv"],
    ["***", "_ grades.csv"],
  ])("exportFileName(%s)", (title, name) => expect(exportFileName(title, "grades.csv")).toBe(name));
});

describe("jobFromEvent", () => {
  const job = { id: "j1", assignmentId: "a1", status: "running" as const, total: 4, done: 1, failed: 0 };
  it.each([
    ["another assignment's event", { type: "grading", assignmentId: "a2", jobId: "j1" }, null],
    ["another type", { type: "release", assignmentId: "a1", jobId: "j1" }, null],
    ["status defaults to running, total to the last known", { type: "grading", assignmentId: "a1", jobId: "j1", done: 2 }, { status: "running", total: 4, done: 2, failed: 0 }],
    ["a new job's total falls back to 0", { type: "grading", assignmentId: "a1", jobId: "j2", status: "queued" }, { id: "j2", status: "queued", total: 0, done: 0 }],
    ["an unknown status counts as running", { type: "grading", assignmentId: "a1", jobId: "j1", status: "weird", total: 5, done: 5, failed: 1 }, { status: "running", total: 5, failed: 1 }],
  ])("%s", (_name, body, expected) => {
    const got = jobFromEvent(job, body, "a1");
    if (expected === null) expect(got).toBeNull();
    else expect(got).toMatchObject(expected);
  });
});
