import { describe, expect, it } from "vitest";
import grading from "../../locales/en/app/learn.grading.json";
import { createTranslator } from "../../core/i18n/translator";
import { exportFileName, type Assignment, type Submission } from "./logic";
import { batchStatsLine, feedbackText, lmsName, passbackSummary, refusedPassback, releaseCandidates } from "./release-logic";

const t = createTranslator("en", { app: { learn: { grading } } }, "app.learn.grading");

describe("exportFileName", () => {
  it.each([
    ["Unit 3: Fractions/Decimals", "grades.csv", "Unit 3_ Fractions_Decimals grades.csv"],
    ["", "grades.csv", "grades grades.csv"],
    ["???", "feedback.pdf", "_ feedback.pdf"],
    ["  Élan—vital  ", "feedback.pdf", "Élan_vital feedback.pdf"],
    ["x".repeat(120), "grades.csv", "x".repeat(80) + " grades.csv"],
  ])("%j with %s", (name, suffix, out) => expect(exportFileName(name, suffix)).toBe(out));
});

describe("passbackSummary", () => {
  it.each([
    [{ sent: 2, failed: [{ error: "not_reviewed" }, { error: "X" }, { error: "not_reviewed" }] }, "Canvas", "Sent 2 grades to Canvas · 2 not approved yet · 1 X"],
    [{ sent: 1, failed: [] }, "Google Classroom", "Sent 1 grade to Google Classroom"],
    [{ sent: 0, failed: [{ error: "passback_not_allowed" }, { error: "no_lms_submission" }, { error: "not_found" }] }, "Canvas", "Nothing sent to Canvas · 1 the LMS refused · 1 not from the LMS · 1 not found"],
  ])("%j", (result, provider, line) => expect(passbackSummary(result, provider, t)).toBe(line));
});

describe("releaseCandidates", () => {
  const subs = (["reviewed", "graded", "submitted", "reviewed", "released", "graded"] as const).map((status, n) => ({ id: `s${n}`, status }));
  it.each([
    ["no selection: reviewed only", [], ["s0", "s3"]],
    ["a selection: selected reviewed or graded", ["s1", "s2", "s3", "s4"], ["s1", "s3"]],
  ])("%s", (_, picked, ids) => expect(releaseCandidates(subs, new Set(picked)).map((s) => s.id)).toEqual(ids));
});

describe("lines", () => {
  it.each([
    [{ graded: 3, total: 5, mean: 7.25, median: 8 }, "3 of 5 graded · mean 7.25 · median 8"],
    [{ graded: 0, total: 2, mean: null, median: null }, "0 of 2 graded"],
  ])("batchStatsLine %j", (stats, line) => expect(batchStatsLine(stats, t)).toBe(line));

  it("names the systems", () => expect([lmsName("classroom", t), lmsName("canvas", t), lmsName("moodle", t)]).toEqual(["Google Classroom", "Canvas", "moodle"]));

  const assignment: Pick<Assignment, "title" | "points" | "questions"> = {
    title: "Lab 2",
    points: 6,
    questions: [
      { id: "a", label: "Question 1", points: 3 },
      { id: "b", label: "Q2", points: 3 },
    ],
  };
  const grade = (questionId: string, score: number | null, feedbackMd: string) => ({ id: questionId, submissionId: "s", questionId, score, max: 3, status: "approved" as const, appliedItems: [], adjustments: [], feedbackMd, aiConfidence: null, anchors: [] });
  it.each([
    [{ studentName: "Ada", total: 4.5, grades: [grade("a", 3, "  Well done.\n"), grade("b", 1.5, " ")] }, "Lab 2: Ada\nTotal: 4.5 / 6\nQuestion 1: 3 / 3. Well done.\nQuestion 2: 1.5 / 3"],
    [{ studentName: "Ben", total: null, grades: [grade("a", null, "")] }, "Lab 2: Ben\nTotal: not graded yet\nQuestion 1: – / 3\nQuestion 2: – / 3"],
  ])("feedbackText %#", (sub, text) => expect(feedbackText(assignment, sub as Pick<Submission, "studentName" | "total" | "grades">, t)).toBe(text));

  it.each([
    ["lms_passback_not_allowed", true],
    ["PassBack_failed", true],
    ["projectPermissionDenied", true],
    ["unavailable", false],
    [undefined, false],
  ])("a release failure %s is a refusal: %s", (code, refused) => expect(refusedPassback(code)).toBe(refused));
});
