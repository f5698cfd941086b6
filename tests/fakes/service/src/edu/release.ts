// Grades leaving the grading overlay and work coming in: releasing grades to the students (and
// passing them back to the class's learning management system), the grades CSV, the feedback
// PDF, the pass-back on its own, and the learning management systems' courses, their work and
// its import as a new assignment. The control action "lms" sets what each system answers.

import { randomUUID } from "node:crypto";
import { HttpError, invalid, notFound, type Ctx } from "../http";
import type { State } from "../state";
import { makePdf } from "../files/makers";
import { route, type Route, type Who } from "../routes/types";
import { gradingFor, type Assignment, type GQuestion, type GradingStore, type Submission } from "./grading";

type Doc = Record<string, unknown>;
const isDoc = (v: unknown): v is Doc => typeof v === "object" && v !== null && !Array.isArray(v);

const PROVIDERS = ["classroom", "canvas"] as const;
type Provider = (typeof PROVIDERS)[number];
const NAMES: Record<Provider, string> = { classroom: "Google Classroom", canvas: "Canvas" };

interface LmsWork {
  id: string;
  title: string;
  submissionCount: number;
  maxPoints: number | null;
  dueAt: string | null;
}

interface LmsCourse {
  id: string;
  name: string;
  students: number | null;
  work: LmsWork[];
}

interface LmsAccount {
  connected: boolean;
  courses: LmsCourse[];
}

const REFUSED_GUIDANCE = "Google Classroom only accepts grades for coursework created by the same app. Post the next assignment from Quarn AI, or release here and copy the grades from the CSV.";

/** What a fresh account's systems answer: Google Classroom connected with two courses, Canvas not connected. */
function defaults(now: number): Record<Provider, LmsAccount> {
  const day = (n: number) => new Date(now + n * 86_400_000).toISOString();
  return {
    classroom: {
      connected: true,
      courses: [
        {
          id: "gc-101",
          name: "Period 2 Math",
          students: 24,
          work: [
            { id: "gc-101-w1", title: "Ratios exit ticket", submissionCount: 3, maxPoints: 10, dueAt: day(1) },
            { id: "gc-101-w2", title: "Percent word problems", submissionCount: 1, maxPoints: null, dueAt: null },
          ],
        },
        { id: "gc-102", name: "Homeroom", students: 1, work: [] },
      ],
    },
    canvas: { connected: false, courses: [] },
  };
}

export class LmsStore {
  private accounts = new Map<string, Record<Provider, LmsAccount>>();
  /** While set, pass-backs wait for it (a test sees the action running). */
  private held: { done: Promise<void>; go: () => void } | null = null;

  hold(on: boolean): void {
    if (on && !this.held) {
      let go = () => {};
      const done = new Promise<void>((resolve) => (go = resolve));
      this.held = { done, go };
    } else if (!on && this.held) {
      this.held.go();
      this.held = null;
    }
  }

  waitIfHeld(): Promise<void> {
    return this.held?.done ?? Promise.resolve();
  }

  constructor(private readonly state: State) {}

  of(userId: string): Record<Provider, LmsAccount> {
    let found = this.accounts.get(userId);
    if (!found) this.accounts.set(userId, (found = defaults(this.state.now())));
    return found;
  }

  /** A connected provider's account; one not connected answers an error that says to connect it. */
  account(userId: string, provider: string): LmsAccount {
    if (!(PROVIDERS as readonly string[]).includes(provider)) throw notFound("No such learning management system");
    const account = this.of(userId)[provider as Provider];
    if (!account.connected) throw new HttpError(409, "not_connected", `Connect ${NAMES[provider as Provider]} in Connections first.`);
    return account;
  }

  course(account: LmsAccount, courseId: unknown): LmsCourse {
    const course = account.courses.find((c) => c.id === courseId);
    if (!course) throw notFound("No such course");
    return course;
  }

  /** Replaces one provider's answers: {provider, connected?, courses?}. */
  set(userId: string, body: Doc): void {
    const provider = body.provider;
    if (!(PROVIDERS as readonly string[]).includes(provider as string)) throw invalid(["provider"], "provider: classroom or canvas");
    const account = this.of(userId)[provider as Provider];
    if (typeof body.connected === "boolean") account.connected = body.connected;
    if (Array.isArray(body.courses)) {
      account.courses = body.courses.filter(isDoc).map((c) => ({
        id: String(c.id),
        name: String(c.name ?? ""),
        students: typeof c.students === "number" ? c.students : null,
        work: (Array.isArray(c.work) ? c.work.filter(isDoc) : []).map((w) => ({
          id: String(w.id),
          title: String(w.title ?? ""),
          submissionCount: typeof w.submissionCount === "number" ? w.submissionCount : 0,
          maxPoints: typeof w.maxPoints === "number" ? w.maxPoints : null,
          dueAt: typeof w.dueAt === "string" ? w.dueAt : null,
        })),
      }));
    }
  }
}

const lmsStores = new WeakMap<State, LmsStore>();
export function lmsFor(state: State): LmsStore {
  let store = lmsStores.get(state);
  if (!store) lmsStores.set(state, (store = new LmsStore(state)));
  return store;
}

const uid = (who: Who | null) => who!.user.id;
const param = (ctx: Ctx, name: string) => ctx.params[name] as string;
const api = (method: string, pattern: string, handle: Route["handle"]) => route("api", method, pattern, true, handle);

/** The class's linked system, or none (a personal batch, or a class without one). */
function classLms(store: GradingStore, a: Assignment): Provider | null {
  const cls = a.classId ? store.classes.get(a.classId) : undefined;
  const lms = cls?.lms;
  return lms === "classroom" || lms === "canvas" ? lms : null;
}

/** Each approved grade goes back; the rest say why not. */
function passback(store: GradingStore, a: Assignment): { sent: number; failed: { error: string; submissionId: string }[] } {
  let sent = 0;
  const failed: { error: string; submissionId: string }[] = [];
  for (const s of store.submissionsOf(a.id)) {
    if (s.status === "missing") continue;
    const error = !a.lms ? "passback_not_allowed" : s.status === "reviewed" || s.status === "released" || s.status === "returned" ? null : "not_reviewed";
    if (error) failed.push({ error, submissionId: s.id });
    else sent++;
  }
  return { sent, failed };
}

/** Releases the candidates: the selected reviewed or graded work, else everything reviewed. */
function release(state: State, store: GradingStore, a: Assignment, body: Doc): { released: number; sent?: number } {
  const ids = body.submissionIds;
  if (ids !== undefined && !(Array.isArray(ids) && ids.length <= 1_000 && ids.every((x) => typeof x === "string"))) throw invalid(["submissionIds"], "submissionIds: a list of submission ids");
  if (body.lms !== undefined && typeof body.lms !== "boolean") throw invalid(["lms"], "lms: true or false");
  const picked = ids === undefined ? null : new Set(ids as string[]);
  const candidates = store.submissionsOf(a.id).filter((s) => (picked ? picked.has(s.id) && (s.status === "reviewed" || s.status === "graded") : s.status === "reviewed"));
  const provider = body.lms === true ? classLms(store, a) : null;
  // Refused before anything changes: the teacher then releases without the system.
  if (provider && !a.lms) {
    throw new HttpError(409, "lms_passback_not_allowed", `${NAMES[provider]} refused the grades`, undefined, undefined, undefined, { guidance: REFUSED_GUIDANCE });
  }
  for (const s of candidates) {
    // Releasing a selected draft is the teacher's approval of it.
    for (const g of s.grades) if (g.status === "ai") g.status = "approved";
    s.status = "released";
  }
  state.changed();
  return provider ? { released: candidates.length, sent: candidates.length } : { released: candidates.length };
}

/** One page per piece of graded work: the student, the total and each question's score. */
function feedbackPdf(store: GradingStore, a: Assignment): Buffer {
  const max = store.points(a);
  const pages = store.submissionsOf(a.id).flatMap((s) => {
    if (s.grades.length === 0) return [];
    const total = store.total(s);
    return [`${a.title}: ${s.studentName} - ${total === null ? "not graded yet" : `${total} / ${max}`}`];
  });
  return makePdf(pages.length ? pages : [`${a.title}: nothing graded yet`]);
}

/** A new class assignment from a system's piece of work, with one typed submission per hand-in. */
function importWork(state: State, store: GradingStore, userId: string, provider: Provider, course: LmsCourse, work: LmsWork): Assignment {
  let cls = [...store.classes.values()].find((c) => c.ownerId === userId && c.lms === provider && c.name === course.name);
  if (!cls) {
    cls = { id: randomUUID(), ownerId: userId, name: course.name, subject: null, students: course.students ?? work.submissionCount, lms: provider };
    store.classes.set(cls.id, cls);
  }
  const question: GQuestion = { id: randomUUID(), label: "1", prompt_md: work.title, points: work.maxPoints ?? 10, expected_md: "", topic: "", region: null };
  const a: Assignment = { id: randomUUID(), ownerId: userId, title: work.title, instructionsMd: "", classId: cls.id, lms: { provider }, questions: [question] };
  store.assignments.set(a.id, a);
  for (let n = 1; n <= work.submissionCount; n++) {
    const s: Submission = { id: randomUUID(), assignmentId: a.id, studentName: `Student ${n}`, status: "submitted", late: false, pages: [], textMd: `Answer ${n} to “${work.title}”.`, grades: [] };
    store.submissions.set(s.id, s);
  }
  state.changed();
  return a;
}

const ownedAssignment = (ctx: Ctx, state: State, who: Who | null) => {
  const store = gradingFor(state);
  return { store, a: store.own(store.assignments, param(ctx, "id"), uid(who)) };
};

const bodyOf = (ctx: Ctx): Promise<Doc> => ctx.json();

export const releaseRoutes: Route[] = [
  api("POST", "/v1/edu/assignments/:id/release", async (ctx, { state }, who) => {
    const { store, a } = ownedAssignment(ctx, state, who);
    return { json: release(state, store, a, await bodyOf(ctx)) };
  }),
  api("GET", "/v1/edu/assignments/:id/grades.csv", (ctx, { state }, who) => {
    const { store, a } = ownedAssignment(ctx, state, who);
    const data = Buffer.from(store.exportCsv(a), "utf8");
    return { body: data, headers: { "content-type": "text/csv; charset=utf-8", "content-length": String(data.length) } };
  }),
  api("GET", "/v1/edu/assignments/:id/feedback.pdf", (ctx, { state }, who) => {
    const { store, a } = ownedAssignment(ctx, state, who);
    const data = feedbackPdf(store, a);
    return { body: data, headers: { "content-type": "application/pdf", "content-length": String(data.length) } };
  }),
  api("POST", "/v1/edu/assignments/:id/passback", async (ctx, { state }, who) => {
    await lmsFor(state).waitIfHeld();
    const { store, a } = ownedAssignment(ctx, state, who);
    if (!classLms(store, a)) throw new HttpError(409, "no_lms", "This class isn’t linked to a learning management system");
    return { json: passback(store, a) };
  }),
  api("GET", "/v1/edu/lms/:provider/courses", (ctx, { state }, who) => {
    const account = lmsFor(state).account(uid(who), param(ctx, "provider"));
    return { json: { courses: account.courses.map(({ work: _work, ...c }) => c) } };
  }),
  api("GET", "/v1/edu/lms/:provider/courses/:courseId/work", (ctx, { state }, who) => {
    const lms = lmsFor(state);
    const course = lms.course(lms.account(uid(who), param(ctx, "provider")), param(ctx, "courseId"));
    return { json: { work: course.work } };
  }),
  api("POST", "/v1/edu/lms/:provider/import", async (ctx, { state }, who) => {
    const lms = lmsFor(state);
    const provider = param(ctx, "provider");
    const account = lms.account(uid(who), provider);
    const body = await bodyOf(ctx);
    if (typeof body.courseId !== "string" || typeof body.workId !== "string") throw invalid(["courseId", "workId"], "courseId and workId are required");
    const course = lms.course(account, body.courseId);
    const work = course.work.find((w) => w.id === body.workId);
    if (!work) throw notFound("No such assignment");
    const store = gradingFor(state);
    return { status: 201, json: store.assignmentView(importWork(state, store, uid(who), provider as Provider, course, work)) };
  }),
];

/**
 * The control action "lms": {email?, provider?, connected?, courses?, unposted?, holdPassback?}
 * sets what that system answers; `unposted` (an assignment id) makes that assignment one not
 * posted from Quarn; `holdPassback` makes pass-backs wait until it is set false again.
 */
export function lmsControlAction(state: State, body: Doc | null): unknown {
  const email = typeof body?.email === "string" ? body.email.toLowerCase() : "ada@example.com";
  const user = state.userByEmail(email);
  if (!user) throw notFound("No such account");
  if (typeof body?.holdPassback === "boolean") lmsFor(state).hold(body.holdPassback);
  if (body?.provider !== undefined) lmsFor(state).set(user.id, body);
  // An assignment made as if it had not been posted to the system from Quarn.
  if (typeof body?.unposted === "string") {
    const store = gradingFor(state);
    store.own(store.assignments, body.unposted, user.id).lms = null;
  }
  return lmsFor(state).of(user.id);
}
