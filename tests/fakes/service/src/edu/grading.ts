// Grading handed-in work: classes, assignments (class work and personal batches of scans) with
// their questions, rubric items, submissions with their pages (stored blobs) and typed answers,
// question grades, the agent's grading jobs and the grades export. A job drafts one submitted
// piece of work at a time, telling the owner through the "edu" event of type "grading"; the
// control action "grading" seeds an account's classes and batches and paces, holds or fails
// the jobs. Another account's ids answer 403; unknown ones 404.

import { randomUUID } from "node:crypto";
import { csvRow } from "../../../../../web/core/csv";
import { cleanRubricLabel, rubricScore } from "../../../../../web/core/schemas/learning";
import { HttpError, invalid, notFound, type Ctx } from "../http";
import { hubFor } from "../live/index";
import type { State } from "../state";
import { makePdf, makePng } from "../files/makers";
import { route, type Route, type Who } from "../routes/types";

type Doc = Record<string, unknown>;
const isDoc = (v: unknown): v is Doc => typeof v === "object" && v !== null && !Array.isArray(v);
const round2 = (n: number) => Math.round(n * 100) / 100;

export interface Owned {
  id: string;
  ownerId: string;
}

export interface EduClass extends Owned {
  name: string;
  subject: string | null;
  students: number;
  lms: string | null;
}

export interface GQuestion {
  id: string;
  label: string;
  prompt_md: string;
  points: number;
  expected_md: string;
  topic: string;
  region: { page: number; box: number[] } | null;
}

export interface Assignment extends Owned {
  title: string;
  instructionsMd: string;
  classId: string | null;
  lms: { provider: string } | null;
  questions: GQuestion[];
}

interface RubricItem {
  id: string;
  questionId: string;
  label: string;
  points: number;
  description: string;
  kind: "deduction" | "credit";
  ord: number;
}

interface Grade {
  id: string;
  submissionId: string;
  questionId: string;
  score: number | null;
  max: number;
  status: "pending" | "ai" | "approved" | "edited";
  appliedItems: string[];
  adjustments: { points: number; reason: string; page?: number; box?: number[] }[];
  feedbackMd: string;
  aiConfidence: number | null;
  anchors: { itemId: string; page: number; box: number[] }[];
}

export interface Submission {
  id: string;
  assignmentId: string;
  studentName: string;
  status: "missing" | "submitted" | "grading" | "graded" | "reviewed" | "released" | "returned";
  late: boolean;
  pages: { blob: string; w?: number; h?: number; questionIds: string[] }[];
  textMd: string;
  grades: Grade[];
}

interface Job extends Owned {
  assignmentId: string;
  status: "queued" | "running" | "done" | "failed";
  total: number;
  done: number;
  failed: number;
  error: string | null;
  startedAt: string | null;
  finishedAt: string | null;
  scope: string;
  createdAt: string;
  /** The submissions it drafts, in order. */
  queue: string[];
}

interface Blob {
  ownerId: string;
  type: string;
  data: Buffer;
}

/** How jobs move: the pause between drafts, held (no progress) or failing after the first draft. */
interface Pace {
  stepMs: number;
  hold: boolean;
  failNext: boolean;
}

export class GradingStore {
  classes = new Map<string, EduClass>();
  assignments = new Map<string, Assignment>();
  rubrics = new Map<string, RubricItem[]>();
  submissions = new Map<string, Submission>();
  jobs = new Map<string, Job>();
  blobs = new Map<string, Blob>();
  pace: Pace = { stepMs: 300, hold: false, failNext: false };
  private held: Job[] = [];

  constructor(private readonly state: State) {}

  own<T extends Owned>(map: Map<string, T>, id: string, userId: string): T {
    const found = map.get(id);
    if (!found) throw notFound();
    if (found.ownerId !== userId) throw new HttpError(403, "forbidden", "This belongs to another account");
    return found;
  }

  points(a: Assignment): number {
    return round2(a.questions.reduce((n, q) => n + q.points, 0));
  }

  assignmentView(a: Assignment) {
    const { ownerId: _owner, ...rest } = a;
    return { ...rest, points: this.points(a) };
  }

  rubricOf(assignmentId: string): RubricItem[] {
    return this.rubrics.get(assignmentId) ?? [];
  }

  submissionsOf(assignmentId: string): Submission[] {
    return [...this.submissions.values()].filter((s) => s.assignmentId === assignmentId);
  }

  total(s: Submission): number | null {
    if (s.grades.length === 0 || s.grades.some((g) => g.score === null)) return null;
    return round2(s.grades.reduce((n, g) => n + (g.score ?? 0), 0));
  }

  submissionView(s: Submission) {
    const { assignmentId: _a, ...rest } = s;
    return { ...rest, total: this.total(s) };
  }

  summary(a: Assignment) {
    const subs = this.submissionsOf(a.id);
    const max = this.points(a);
    const totals = subs.flatMap((s) => {
      const t = this.total(s);
      return t === null ? [] : [t];
    });
    const sorted = [...totals].sort((x, y) => x - y);
    const mid = sorted.length >> 1;
    const median = sorted.length === 0 ? null : sorted.length % 2 ? sorted[mid]! : round2((sorted[mid - 1]! + sorted[mid]!) / 2);
    return {
      assignment: { id: a.id, title: a.title, points: max },
      rows: subs.map((s) => ({ submissionId: s.id, studentName: s.studentName, total: this.total(s), max, status: s.status, flagged: s.grades.some((g) => g.aiConfidence !== null && g.aiConfidence < 0.8) })),
      lms: a.lms,
      stats: { graded: totals.length, total: subs.length, mean: totals.length ? round2(totals.reduce((x, y) => x + y, 0) / totals.length) : null, median },
      aiGrading: true,
    };
  }

  /** Replaces the rubric with the items sent, each checked; an item keeps its id when it names one of this rubric's. */
  putRubric(a: Assignment, body: Doc): RubricItem[] {
    const items = body.items;
    if (!Array.isArray(items) || items.length > 200) throw invalid(["items"], "items: a list of at most 200 rubric items");
    const before = new Map(this.rubricOf(a.id).map((i) => [i.id, i]));
    const questions = new Set(a.questions.map((q) => q.id));
    const bad: string[] = [];
    const next = items.map((raw: unknown, n): RubricItem | null => {
      const at = `items.${n}`;
      if (!isDoc(raw)) return bad.push(at), null;
      const label = typeof raw.label === "string" ? raw.label.trim() : "";
      const points = raw.points;
      const kind = raw.kind;
      const description = raw.description ?? "";
      if (typeof raw.questionId !== "string" || !questions.has(raw.questionId)) bad.push(`${at}.questionId`);
      if (label === "" || [...label].length > 200) bad.push(`${at}.label`);
      if (typeof points !== "number" || !Number.isFinite(points)) bad.push(`${at}.points`);
      if (kind !== "deduction" && kind !== "credit") bad.push(`${at}.kind`);
      if (typeof description !== "string" || [...description].length > 2_000) bad.push(`${at}.description`);
      const id = typeof raw.id === "string" && before.has(raw.id) ? raw.id : randomUUID();
      return { id, questionId: String(raw.questionId), label, points: Number(points), description: String(description), kind: kind as RubricItem["kind"], ord: n };
    });
    if (bad.length) throw invalid(bad, "Some rubric items are not valid");
    const stored = next as RubricItem[];
    this.rubrics.set(a.id, stored);
    this.state.changed();
    return stored;
  }

  /** A stored grade with its submission and assignment, owned by the caller. */
  gradeOf(id: string, userId: string): { g: Grade; s: Submission; a: Assignment } {
    for (const s of this.submissions.values()) {
      const g = s.grades.find((x) => x.id === id);
      if (!g) continue;
      const a = this.own(this.assignments, s.assignmentId, userId);
      return { g, s, a };
    }
    throw notFound();
  }

  /** Writes the teacher's fields into a grade, each checked; the score follows the rubric. */
  writeGrade(a: Assignment, s: Submission, g: Grade, body: Doc): Grade {
    const bad: string[] = [];
    const items = new Set(this.rubricOf(a.id).filter((i) => i.questionId === g.questionId).map((i) => i.id));
    const box = (v: unknown) => Array.isArray(v) && v.length === 4 && v.every((n) => typeof n === "number" && Number.isFinite(n));
    if (body.appliedItems !== undefined && !(Array.isArray(body.appliedItems) && body.appliedItems.every((i) => typeof i === "string" && items.has(i)))) bad.push("appliedItems");
    if (body.adjustments !== undefined && !(Array.isArray(body.adjustments) && body.adjustments.length <= 50 && body.adjustments.every((x) => isDoc(x) && typeof x.points === "number" && Number.isFinite(x.points) && typeof x.reason === "string" && (x.box === undefined || box(x.box))))) bad.push("adjustments");
    if (body.anchors !== undefined && !(Array.isArray(body.anchors) && body.anchors.every((x) => isDoc(x) && typeof x.itemId === "string" && typeof x.page === "number" && box(x.box)))) bad.push("anchors");
    if (body.feedbackMd !== undefined && !(typeof body.feedbackMd === "string" && body.feedbackMd.length <= 20_000)) bad.push("feedbackMd");
    if (body.status !== undefined && !["ai", "approved", "edited"].includes(body.status as string)) bad.push("status");
    if (bad.length) throw invalid(bad, "Some grade fields are not valid");
    if (body.appliedItems !== undefined) g.appliedItems = [...(body.appliedItems as string[])];
    if (body.adjustments !== undefined) g.adjustments = (body.adjustments as Doc[]).map((x) => ({ points: x.points as number, reason: x.reason as string, ...(typeof x.page === "number" ? { page: x.page } : {}), ...(x.box ? { box: x.box as number[] } : {}) }));
    if (body.anchors !== undefined) g.anchors = (body.anchors as Doc[]).map((x) => ({ itemId: x.itemId as string, page: x.page as number, box: x.box as number[] }));
    if (body.feedbackMd !== undefined) g.feedbackMd = body.feedbackMd as string;
    if (body.status !== undefined) g.status = body.status as Grade["status"];
    const rubric = this.rubricOf(a.id).filter((i) => i.questionId === g.questionId);
    g.score = rubricScore(g.max, rubric, rubric.filter((i) => g.appliedItems.includes(i.id)), g.adjustments);
    const every = a.questions.map((q) => s.grades.find((x) => x.questionId === q.id));
    if (s.status !== "released" && s.status !== "returned" && every.every((x) => x && x.status !== "pending")) s.status = every.every((x) => x!.status === "approved" || x!.status === "edited") ? "reviewed" : "graded";
    this.state.changed();
    return g;
  }

  /** A grade for a question the agent has not graded: made by hand. */
  gradeByHand(a: Assignment, s: Submission, questionId: string, body: Doc): Grade {
    const q = a.questions.find((x) => x.id === questionId);
    if (!q) throw notFound();
    let g = s.grades.find((x) => x.questionId === q.id);
    if (!g) s.grades.push((g = { ...blank(s.id, q), id: randomUUID() }));
    else if (!g.id) g.id = randomUUID();
    return this.writeGrade(a, s, g, { status: "edited", ...body });
  }

  /** A fresh draft: the agent looks again. */
  regrade(a: Assignment, s: Submission, g: Grade): Grade {
    const rubric = this.rubricOf(a.id).filter((i) => i.questionId === g.questionId);
    const applied = rubric.filter((i) => !g.appliedItems.includes(i.id)).slice(0, 1);
    Object.assign(g, { status: "ai", appliedItems: applied.map((i) => i.id), adjustments: [], anchors: [], aiConfidence: 0.88, feedbackMd: applied.length ? `Check ${applied[0]!.label.toLowerCase()}.` : "Well done." });
    g.score = rubricScore(g.max, rubric, applied);
    if (s.status === "reviewed") s.status = "graded";
    this.state.changed();
    return g;
  }

  gradeAnswer(s: Submission, g: Grade) {
    return { grade: g, total: this.total(s) };
  }

  /** Changes an item's label or points; every grade that has it is scored again. */
  updateRubricItem(a: Assignment, id: string, body: Doc): { item: RubricItem; affected: number } {
    const item = this.rubricOf(a.id).find((i) => i.id === id)!;
    const bad: string[] = [];
    if (body.label !== undefined && !(typeof body.label === "string" && body.label.trim() !== "" && [...body.label].length <= 200)) bad.push("label");
    if (body.points !== undefined && !(typeof body.points === "number" && Number.isFinite(body.points))) bad.push("points");
    if (bad.length) throw invalid(bad, "The rubric item is not valid");
    if (typeof body.label === "string") item.label = body.label.trim();
    if (typeof body.points === "number") item.points = body.points;
    const rubric = this.rubricOf(a.id).filter((i) => i.questionId === item.questionId);
    let affected = 0;
    for (const s of this.submissionsOf(a.id)) {
      const g = s.grades.find((x) => x.questionId === item.questionId);
      if (!g || !g.appliedItems.includes(id)) continue;
      affected++;
      g.score = rubricScore(g.max, rubric, rubric.filter((i) => g.appliedItems.includes(i.id)), g.adjustments);
    }
    this.state.changed();
    return { item, affected };
  }

  /** Starts drafting every submitted piece of work; a job already under way is answered again. */
  grade(a: Assignment): Job {
    const running = [...this.jobs.values()].find((j) => j.assignmentId === a.id && (j.status === "queued" || j.status === "running"));
    if (running) return running;
    if (a.questions.length === 0 || this.rubricOf(a.id).length === 0) throw new HttpError(409, "no_rubric", "Add the questions and rubric first");
    const queue = this.submissionsOf(a.id).filter((s) => s.status === "submitted");
    const now = new Date(this.state.now()).toISOString();
    const job: Job = { id: randomUUID(), ownerId: a.ownerId, assignmentId: a.id, status: queue.length ? "queued" : "done", total: queue.length, done: 0, failed: 0, error: null, startedAt: null, finishedAt: queue.length ? null : now, scope: "submitted", createdAt: now, queue: queue.map((s) => s.id) };
    this.jobs.set(job.id, job);
    // Work the job will draft shows as being graded: each question pending under a stored grade.
    for (const s of queue) {
      s.status = "grading";
      s.grades = a.questions.map((q) => s.grades.find((g) => g.questionId === q.id) ?? { ...blank(s.id, q), id: randomUUID() });
    }
    if (queue.length) this.schedule(job);
    this.state.changed();
    return job;
  }

  jobView(job: Job) {
    const { ownerId: _owner, queue: _queue, ...rest } = job;
    return rest;
  }

  private publish(job: Job): void {
    hubFor(this.state).sockets.publishTo(job.ownerId, "edu", { type: "grading", assignmentId: job.assignmentId, jobId: job.id, status: job.status, total: job.total, done: job.done, failed: job.failed });
  }

  private schedule(job: Job): void {
    setTimeout(() => this.step(job), this.pace.stepMs).unref?.();
  }

  /** Drafts the next submission of the job, or ends it. */
  private step(job: Job): void {
    if (job.status === "done" || job.status === "failed") return;
    if (this.pace.hold) {
      this.held.push(job);
      return;
    }
    const now = new Date(this.state.now()).toISOString();
    if (job.status === "queued") {
      job.status = "running";
      job.startedAt = now;
    }
    const a = this.assignments.get(job.assignmentId)!;
    const next = job.queue[job.done + job.failed];
    if (next !== undefined) {
      const s = this.submissions.get(next);
      if (s) this.draft(a, s, job.done + job.failed);
      job.done++;
    }
    if (job.done > 0 && this.pace.failNext) {
      this.pace.failNext = false;
      Object.assign(job, { status: "failed", error: "Quarn could not read some of the pages", finishedAt: now });
      job.failed = job.total - job.done;
      // What was not drafted goes back to waiting.
      for (const id of job.queue.slice(job.done)) {
        const s = this.submissions.get(id);
        if (s && s.status === "grading") Object.assign(s, { status: "submitted", grades: s.grades.filter((g) => g.status !== "pending") });
      }
    } else if (job.done + job.failed >= job.total) {
      job.status = "done";
      job.finishedAt = now;
    }
    this.state.changed();
    this.publish(job);
    if (job.status === "running") this.schedule(job);
  }

  /** The agent's draft: for each question some rubric items applied, a score, a confidence and feedback. */
  private draft(a: Assignment, s: Submission, n: number): void {
    const rubric = this.rubricOf(a.id);
    s.grades = a.questions.map((q, qi) => {
      const items = rubric.filter((i) => i.questionId === q.id);
      const applied = items.filter((_, ii) => (n + qi + ii) % 2 === 0);
      const stored = s.grades.find((g) => g.questionId === q.id);
      const score = rubricScore(q.points, items, applied);
      return {
        ...(stored ?? blank(s.id, q)),
        id: stored?.id || randomUUID(),
        status: "ai" as const,
        score,
        appliedItems: applied.map((i) => i.id),
        aiConfidence: [0.92, 0.64, 0.85][(n + qi) % 3]!,
        feedbackMd: applied.length ? `Look again at ${applied[0]!.label.toLowerCase()}.` : "Well done.",
        anchors: applied.slice(0, 1).map((i) => ({ itemId: i.id, page: 1, box: [0.1, 0.2 + qi * 0.2, 0.3, 0.1] })),
      };
    });
    s.status = "graded";
  }

  /** A rubric item per question and a draft for every submitted piece of work, the first `reviewed` of them approved. */
  draftAll(a: Assignment, reviewed: number): void {
    if (this.rubricOf(a.id).length === 0) this.rubrics.set(a.id, a.questions.map((q, ord) => ({ id: randomUUID(), questionId: q.id, label: "Working shown", points: -1, description: "", kind: "deduction" as const, ord })));
    this.submissionsOf(a.id)
      .filter((s) => s.status === "submitted")
      .forEach((s, n) => {
        this.draft(a, s, n);
        if (n < reviewed) {
          for (const g of s.grades) g.status = "approved";
          s.status = "reviewed";
        }
      });
    this.state.changed();
  }

  /** Lets held jobs go on (or holds them). */
  setPace(body: Doc): void {
    if (typeof body.stepMs === "number" && body.stepMs >= 0) this.pace.stepMs = body.stepMs;
    if (typeof body.fail === "boolean") this.pace.failNext = body.fail;
    if (typeof body.hold === "boolean") {
      this.pace.hold = body.hold;
      if (!body.hold) for (const job of this.held.splice(0)) this.schedule(job);
    }
  }

  /** The grades as CSV: one row per student, a cell per question, the total and the status. */
  exportCsv(a: Assignment): string {
    const head = ["Student", ...a.questions.map((q) => `Q${cleanRubricLabel(q.label).trim() || q.label.trim()} (${q.points})`), `Total (${this.points(a)})`, "Status"];
    const rows = this.submissionsOf(a.id).map((s) => [s.studentName, ...a.questions.map((q) => s.grades.find((g) => g.questionId === q.id)?.score ?? ""), this.total(s) ?? "", s.status]);
    return [head, ...rows].map((r) => csvRow(r)).join("\r\n") + "\r\n";
  }

  private blob(ownerId: string, key: string, type: string, data: Buffer): string {
    this.blobs.set(key, { ownerId, type, data });
    return key;
  }

  /** A class with a piece of class work (questions, no rubric yet) and a personal batch of scans already part graded. */
  seed(userId: string): { classId: string; assignment: string; batch: string } {
    const cls: EduClass = { id: randomUUID(), ownerId: userId, name: "Period 2 Math", subject: "Math", students: 5, lms: "classroom" };
    this.classes.set(cls.id, cls);
    const q = (label: string, points: number, prompt: string, expected: string, page = 1, top = 0.1): GQuestion => ({ id: randomUUID(), label, prompt_md: prompt, points, expected_md: expected, topic: "Fractions", region: { page, box: [0.05, top, 0.9, 0.25] } });
    const work: Assignment = {
      id: randomUUID(),
      ownerId: userId,
      title: "Unit 3: Fractions/Decimals",
      instructionsMd: "Show your working for each question.",
      classId: cls.id,
      lms: { provider: "classroom" },
      questions: [q("Question 1", 4, "Write $\\frac{3}{4}$ as a decimal.", "0.75"), q("Q2", 3, "Order 0.4, $\\frac{1}{3}$ and 0.35.", "0.35, 1/3, 0.4", 1, 0.4), q("3", 3, "What is 15% of 60?", "9", 2)],
    };
    this.assignments.set(work.id, work);
    const paper = (tint: number) => makePng(120, 160, (x, y) => (y % 16 === 0 ? [180, 200, 230] : [250 - tint, 248, 240 + (x % 2)]));
    const sub = (studentName: string, over: Partial<Submission> = {}): Submission => {
      const s: Submission = { id: randomUUID(), assignmentId: work.id, studentName, status: "submitted", late: false, pages: [], textMd: "", grades: [], ...over };
      this.submissions.set(s.id, s);
      return s;
    };
    const [q1, q2, q3] = work.questions as [GQuestion, GQuestion, GQuestion];
    const ada = sub("Ada Lovelace");
    ada.pages = [
      { blob: this.blob(userId, `grading/${ada.id}/page-1.png`, "image/png", paper(0)), w: 120, h: 160, questionIds: [q1.id, q2.id] },
      { blob: this.blob(userId, `grading/${ada.id}/page-2.png`, "image/png", paper(6)), w: 120, h: 160, questionIds: [q3.id] },
    ];
    const ben = sub("Ben Okafor", { late: true });
    ben.pages = [{ blob: this.blob(userId, `grading/${ben.id}/photo.png`, "image/png", paper(12)), questionIds: [] }];
    const chloe = sub("Chloé Martin");
    chloe.pages = [{ blob: this.blob(userId, `grading/${chloe.id}/work.pdf`, "application/pdf", makePdf(["3/4 = 0.75", "15% of 60 = 9"])), questionIds: [] }];
    sub("Dev Patel", { textMd: "1. $\\frac{3}{4} = 0.75$\n2. 0.35, 1/3, 0.4\n3. 9" });
    sub("Eve Park", { status: "missing" });

    const batch: Assignment = {
      id: randomUUID(),
      ownerId: userId,
      title: "Chemistry lab scans",
      instructionsMd: "",
      classId: null,
      lms: null,
      questions: [q("Q1", 3, "Balance the equation.", "2H₂ + O₂ → 2H₂O"), q("Q2", 3, "Name the products.", "Water", 1, 0.5)],
    };
    this.assignments.set(batch.id, batch);
    const [b1, b2] = batch.questions as [GQuestion, GQuestion];
    const items: RubricItem[] = [
      { id: randomUUID(), questionId: b1.id, label: "Unbalanced oxygen", points: -1, description: "", kind: "deduction", ord: 0 },
      { id: randomUUID(), questionId: b1.id, label: "Wrong coefficients", points: -2, description: "", kind: "deduction", ord: 1 },
      { id: randomUUID(), questionId: b2.id, label: "Names water", points: 3, description: "", kind: "credit", ord: 0 },
    ];
    this.rubrics.set(batch.id, items);
    const scan = (name: string, status: Submission["status"], grades: (Partial<Grade> & { questionId: string })[]) => {
      const s: Submission = { id: randomUUID(), assignmentId: batch.id, studentName: name, status, late: false, pages: [], textMd: "", grades: [] };
      s.pages = [{ blob: this.blob(userId, `grading/${s.id}/scan.png`, "image/png", paper(3)), w: 120, h: 160, questionIds: [] }];
      s.grades = grades.map((g) => ({ ...blank(s.id, batch.questions.find((x) => x.id === g.questionId)!), id: randomUUID(), ...g }));
      this.submissions.set(s.id, s);
    };
    scan("Scan 1", "graded", [
      { questionId: b1.id, status: "ai", score: 2, appliedItems: [items[0]!.id], aiConfidence: 0.72 },
      { questionId: b2.id, status: "ai", score: 3, appliedItems: [items[2]!.id], aiConfidence: 0.9 },
    ]);
    scan("Scan 2", "reviewed", [
      { questionId: b1.id, status: "approved", score: 3, aiConfidence: 0.95 },
      { questionId: b2.id, status: "edited", score: 2.5, appliedItems: [items[2]!.id], adjustments: [{ points: -0.5, reason: "Spelling" }] },
    ]);
    scan("Scan 3", "submitted", []);
    this.state.changed();
    return { classId: cls.id, assignment: work.id, batch: batch.id };
  }

  /** The account's newest seeded ids, seeding when there are none. */
  latest(userId: string): { classId: string; assignment: string; batch: string } {
    const mine = [...this.assignments.values()].filter((a) => a.ownerId === userId);
    const work = mine.filter((a) => a.classId !== null).at(-1);
    const batch = mine.filter((a) => a.classId === null).at(-1);
    return work && batch ? { classId: work.classId!, assignment: work.id, batch: batch.id } : this.seed(userId);
  }
}

function blank(submissionId: string, q: GQuestion): Grade {
  return { id: "", submissionId, questionId: q.id, score: null, max: q.points, status: "pending", appliedItems: [], adjustments: [], feedbackMd: "", aiConfidence: null, anchors: [] };
}

const stores = new WeakMap<State, GradingStore>();

export function gradingFor(state: State): GradingStore {
  let store = stores.get(state);
  if (!store) stores.set(state, (store = new GradingStore(state)));
  return store;
}

const uid = (who: Who | null) => who!.user.id;
const param = (ctx: Ctx, name: string) => ctx.params[name] as string;
const api = (method: string, pattern: string, handle: Route["handle"]) => route("api", method, pattern, true, handle);
const assignmentOf = (ctx: Ctx, state: State, who: Who | null) => {
  const store = gradingFor(state);
  return { store, a: store.own(store.assignments, param(ctx, "id"), uid(who)) };
};

export const gradingRoutes: Route[] = [
  api("GET", "/v1/edu/assignments/:id", (ctx, { state }, who) => {
    const { store, a } = assignmentOf(ctx, state, who);
    return { json: store.assignmentView(a) };
  }),
  api("GET", "/v1/edu/classes/:id", (ctx, { state }, who) => {
    const store = gradingFor(state);
    const { ownerId: _owner, ...cls } = store.own(store.classes, param(ctx, "id"), uid(who));
    return { json: cls };
  }),
  api("GET", "/v1/edu/assignments/:id/rubric", (ctx, { state }, who) => {
    const { store, a } = assignmentOf(ctx, state, who);
    return { json: { items: store.rubricOf(a.id) } };
  }),
  api("PUT", "/v1/edu/assignments/:id/rubric", async (ctx, { state }, who) => {
    const { store, a } = assignmentOf(ctx, state, who);
    const body = await ctx.json();
    if (!isDoc(body)) throw invalid([], "The body must be an object");
    return { json: store.putRubric(a, body) };
  }),
  api("GET", "/v1/edu/assignments/:id/submissions", (ctx, { state }, who) => {
    const { store, a } = assignmentOf(ctx, state, who);
    return { json: { submissions: store.submissionsOf(a.id).map((s) => store.submissionView(s)) } };
  }),
  api("GET", "/v1/edu/assignments/:id/summary", (ctx, { state }, who) => {
    const { store, a } = assignmentOf(ctx, state, who);
    return { json: store.summary(a) };
  }),
  api("POST", "/v1/edu/assignments/:id/grade", (ctx, { state }, who) => {
    const { store, a } = assignmentOf(ctx, state, who);
    return { status: 202, json: store.jobView(store.grade(a)) };
  }),
  api("GET", "/v1/edu/grading-jobs/:id", (ctx, { state }, who) => {
    const store = gradingFor(state);
    return { json: store.jobView(store.own(store.jobs, param(ctx, "id"), uid(who))) };
  }),
  api("PATCH", "/v1/edu/question-grades/:id", async (ctx, { state }, who) => {
    const store = gradingFor(state);
    const { g, s, a } = store.gradeOf(param(ctx, "id"), uid(who));
    const body = await ctx.json();
    if (!isDoc(body)) throw invalid([], "The body must be an object");
    return { json: store.gradeAnswer(s, store.writeGrade(a, s, g, body)) };
  }),
  api("PUT", "/v1/edu/submissions/:sid/question-grades/:qid", async (ctx, { state }, who) => {
    const store = gradingFor(state);
    const s = store.submissions.get(param(ctx, "sid"));
    if (!s) throw notFound();
    const a = store.own(store.assignments, s.assignmentId, uid(who));
    const body = await ctx.json();
    if (!isDoc(body)) throw invalid([], "The body must be an object");
    return { json: store.gradeAnswer(s, store.gradeByHand(a, s, param(ctx, "qid"), body)) };
  }),
  api("POST", "/v1/edu/question-grades/:id/regrade", (ctx, { state }, who) => {
    const store = gradingFor(state);
    const { g, s, a } = store.gradeOf(param(ctx, "id"), uid(who));
    return { json: store.gradeAnswer(s, store.regrade(a, s, g)) };
  }),
  api("PATCH", "/v1/edu/rubric-items/:id", async (ctx, { state }, who) => {
    const store = gradingFor(state);
    const id = param(ctx, "id");
    const found = [...store.rubrics.entries()].find(([, items]) => items.some((i) => i.id === id));
    if (!found) throw notFound();
    const a = store.own(store.assignments, found[0], uid(who));
    const body = await ctx.json();
    if (!isDoc(body)) throw invalid([], "The body must be an object");
    return { json: store.updateRubricItem(a, id, body) };
  }),
  // The export's text answered as a JSON string, as the learning API reads every answer.
  api("GET", "/v1/edu/export/grades/:id", (ctx, { state }, who) => {
    const { store, a } = assignmentOf(ctx, state, who);
    const format = ctx.url.searchParams.get("format") ?? "csv";
    if (format !== "csv") throw invalid(["format"], "The format must be csv");
    return { json: store.exportCsv(a) };
  }),
  api("GET", "/v1/blobs/*", (ctx, { state }, who) => {
    let key: string;
    try {
      key = ctx.url.pathname.slice("/v1/blobs/".length).split("/").map(decodeURIComponent).join("/");
    } catch {
      throw notFound();
    }
    const blob = gradingFor(state).blobs.get(key);
    if (!blob) throw notFound();
    if (blob.ownerId !== uid(who)) throw new HttpError(403, "forbidden", "This belongs to another account");
    return { body: blob.data, headers: { "content-type": blob.type, "content-length": String(blob.data.length) } };
  }),
];

/**
 * The control action "grading": {email?, seed?: true, stepMs?, hold?, fail?, drafted?}. Seeds a class
 * assignment and a personal batch for the account (or answers the newest ones); `drafted` (a
 * count) drafts the class work at once and approves that many of the drafts; `stepMs` paces
 * the jobs' drafts, `hold` stops them where they are until set false, `fail` ends the next job
 * after its first draft.
 */
export function gradingControlAction(state: State, body: Doc | null): unknown {
  const email = typeof body?.email === "string" ? body.email.toLowerCase() : "ada@example.com";
  const user = state.userByEmail(email);
  if (!user) throw notFound("No such account");
  const store = gradingFor(state);
  if (body) store.setPace(body);
  const made = body?.seed === true ? store.seed(user.id) : store.latest(user.id);
  if (typeof body?.drafted === "number") store.draftAll(store.assignments.get(made.assignment)!, body.drafted);
  return made;
}
