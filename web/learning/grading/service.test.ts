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
