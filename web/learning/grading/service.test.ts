// Grading against the local service: the rubric checked and stored, a job drafting every
// submitted piece of work with a live event per draft, and the grades export.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { AmbrelClient } from "../../core/client/client";
import { pageClient, signIn, startLocalService, Keyring, type RunningService } from "../../core/client/test/support";
import { gradingApi } from "./api";

let svc: RunningService;
let client: AmbrelClient;

beforeAll(async () => {
  svc = await startLocalService();
  client = pageClient(svc, { store: new Keyring(0).store() });
  await signIn(client);
});
afterAll(() => svc.close());

const control = async (body: Record<string, unknown>) => {
  const res = await fetch(`${svc.controlUrl}/grading`, { method: "POST", headers: { "x-control-token": svc.controlToken, "content-type": "application/json" }, body: JSON.stringify(body) });
  return res.json() as Promise<{ classId: string; assignment: string; batch: string }>;
};

const until = async (ok: () => Promise<boolean>) => {
  for (let i = 0; i < 200; i++) {
    if (await ok()) return true;
    await new Promise((r) => setTimeout(r, 20));
  }
  return false;
};

describe("grading in the local service", () => {
  it("grades a class assignment against the rubric it was given, and exports the grades", async () => {
    const api = gradingApi(client);
    const { assignment: id, classId } = await control({ seed: true, stepMs: 5 });
    const a = await api.assignment(id);
    expect(a).toMatchObject({ title: "Unit 3: Fractions/Decimals", classId, points: 10 });
    expect((await api.class(classId)).name).toBe("Period 2 Math");
    await expect(api.grade(id)).rejects.toMatchObject({ status: 409 });
    const q1 = a.questions[0]!.id;
    await expect(api.putRubric(id, [{ questionId: "nope", label: "x", points: 1, description: "", kind: "credit" }])).rejects.toMatchObject({ status: 400 });
    await expect(api.putRubric(id, [{ questionId: q1, label: " ", points: 1, description: "", kind: "credit" }])).rejects.toMatchObject({ status: 400 });
    const items = await api.putRubric(id, [
      { questionId: q1, label: "Wrong decimal", points: -2, description: "", kind: "deduction" },
      { questionId: a.questions[1]!.id, label: "Right order", points: 3, description: "", kind: "credit" },
    ]);
    expect(await api.rubric(id)).toEqual(items);

    const job = await api.grade(id);
    expect(job).toMatchObject({ status: "queued", total: 4, done: 0 });
    expect(await api.grade(id)).toMatchObject({ id: job.id });
    expect(await until(async () => (await api.gradingJob(job.id)).status === "done")).toBe(true);
    const subs = await api.submissions(id);
    expect(subs.filter((s) => s.status === "graded")).toHaveLength(4);
    for (const s of subs.filter((x) => x.status === "graded")) {
      expect(s.grades.every((g) => g.status === "ai" && g.score !== null && g.id !== "")).toBe(true);
      expect(s.total).toBe(s.grades.reduce((n, g) => n + (g.score ?? 0), 0));
    }
    const summary = await api.batchSummary(id);
    expect(summary.stats).toMatchObject({ graded: 4, total: 5 });
    const nothing = await api.grade(id);
    expect(nothing).toMatchObject({ status: "done", total: 0 });

    const csv = await api.exportText("grades", id, "csv");
    const [head, ...rows] = csv.trim().split("\r\n");
    expect(head).toBe("Student,Q1 (4),Q2 (3),Q3 (3),Total (10),Status");
    expect(rows).toHaveLength(5);
  });

  it("a failing job stops after its first draft and puts the rest back", async () => {
    const api = gradingApi(client);
    const { assignment: id } = await control({ seed: true, stepMs: 5 });
    const a = await api.assignment(id);
    await api.putRubric(id, [{ questionId: a.questions[0]!.id, label: "Wrong decimal", points: -2, description: "", kind: "deduction" }]);
    await control({ fail: true });
    const job = await api.grade(id);
    expect(await until(async () => (await api.gradingJob(job.id)).status === "failed")).toBe(true);
    expect(await api.gradingJob(job.id)).toMatchObject({ done: 1, failed: 3 });
    const subs = await api.submissions(id);
    expect(subs.map((s) => s.status).sort()).toEqual(["graded", "missing", "submitted", "submitted", "submitted"]);
    expect(subs.filter((s) => s.status === "submitted").every((s) => s.grades.length === 0)).toBe(true);
  });
});

const lmsControl = async (body: Record<string, unknown>) => {
  const res = await fetch(`${svc.controlUrl}/lms`, { method: "POST", headers: { "x-control-token": svc.controlToken, "content-type": "application/json" }, body: JSON.stringify(body) });
  expect(res.ok).toBe(true);
};

describe("grades leaving the local service and work coming in", () => {
  it("releases reviewed work (or the selected drafts), refuses a pass-back for work not posted from Quarn, and exports", async () => {
    const api = gradingApi(client);
    const { batch } = await control({ seed: true });
    const before = await api.submissions(batch);
    const [draft, reviewed, waiting] = ["graded", "reviewed", "submitted"].map((st) => before.find((s) => s.status === st)!.id);
    expect(await api.release(batch, { lms: false })).toEqual({ released: 1 });
    expect((await api.submissions(batch)).find((s) => s.id === reviewed)!.status).toBe("released");
    expect(await api.release(batch, { submissionIds: [draft!, waiting!], lms: false })).toEqual({ released: 1 });
    const drafted = (await api.submissions(batch)).find((s) => s.id === draft)!;
    expect(drafted.status).toBe("released");
    expect(drafted.grades.every((g) => g.status === "approved")).toBe(true);

    // The seeded class assignment was posted to Classroom: its pass-back names what was not approved yet.
    const { assignment } = await control({ seed: true });
    expect(await api.passback(assignment)).toEqual({ sent: 0, failed: [{ error: "not_reviewed", submissionId: expect.any(String) }, ...Array(3).fill({ error: "not_reviewed", submissionId: expect.any(String) })] });
    // Work imported from Canvas: the class is linked, this assignment too; an assignment made here is not.
    await lmsControl({ provider: "canvas", connected: true, courses: [{ id: "c1", name: "Bio", students: 2, work: [{ id: "w1", title: "Cells", submissionCount: 2, maxPoints: 5 }] }] });
    const imported = await api.lmsImport("canvas", { courseId: "c1", workId: "w1" });
    expect(await api.release(imported.id, { lms: true })).toMatchObject({ released: 0 });
    const csv = await api.gradesCsv(imported.id);
    expect(csv.split("\r\n")[0]).toBe("Student,Q1 (5),Total (5),Status");
    const pdf = new Uint8Array(await api.feedbackPdf({ assignmentId: imported.id }));
    expect(new TextDecoder().decode(pdf.slice(0, 8))).toBe("%PDF-1.4");

    // A class assignment not posted from Quarn: the system refuses, with guidance, and nothing is released.
    const unposted = await control({ seed: true });
    await lmsControl({ provider: "classroom", unposted: unposted.assignment });
    await expect(api.release(unposted.assignment, { lms: true })).rejects.toMatchObject({ status: 409, code: "lms_passback_not_allowed", body: { error: { guidance: expect.stringContaining("Classroom") } } });
    expect(await api.release(unposted.assignment, { lms: false })).toEqual({ released: 0 });
  });

  it("lists courses and work of a connected system, says to connect one that is not, and imports work with its submissions", async () => {
    const api = gradingApi(client);
    await lmsControl({ provider: "canvas", connected: false });
    await expect(api.lmsCourses("canvas")).rejects.toMatchObject({ status: 409, message: expect.stringMatching(/connect/i) });
    await expect(api.lmsCourses("moodle")).rejects.toMatchObject({ status: 404 });
    const courses = await api.lmsCourses("classroom");
    expect(courses.map((c) => c.name)).toEqual(["Period 2 Math", "Homeroom"]);
    const work = await api.lmsWork("classroom", courses[0]!.id);
    expect(work[0]).toMatchObject({ title: "Ratios exit ticket", submissionCount: 3, maxPoints: 10 });
    await expect(api.lmsImport("classroom", { courseId: courses[0]!.id, workId: "nope" })).rejects.toMatchObject({ status: 404 });
    const a = await api.lmsImport("classroom", { courseId: courses[0]!.id, workId: work[0]!.id });
    expect(a).toMatchObject({ title: "Ratios exit ticket", lms: { provider: "classroom" }, points: 10 });
    expect((await api.submissions(a.id)).map((s) => s.status)).toEqual(["submitted", "submitted", "submitted"]);
  });
});
