// A school's console routes: the school record with its usage, the policy every class follows
// (its ranges checked, each change audited with the paths it touched), classes, teachers and
// students with a search, the under-13 flag, the audit trail and the export. Only an
// administrator of a school organisation may call them. The control action "school" makes an
// account the administrator of a seeded school (or of a company, which the console refuses).

import { HttpError } from "../http";
import { DEMO_USER, id, type State } from "../state";
import { route, type Route, type Who } from "../routes/types";
import { orgsFor, type Member, type Org } from "../orgs/index";
import { ROLE_PERMISSIONS } from "../../../../../web/work/roles";

type Doc = Record<string, unknown>;
const DAY_MS = 86_400_000;
const api = (method: string, pattern: string, handle: Route["handle"]) => route("api", method, pattern, true, handle);
const isDoc = (v: unknown): v is Doc => typeof v === "object" && v !== null && !Array.isArray(v);
const invalid = (message: string) => new HttpError(400, "invalid", message);

const MODES = ["explain", "socratic", "cram", "student_choice"];
const LOCK_KEYS = ["tutorMode", "allowFinalAnswers", "transcriptsVisible"] as const;

interface Policy {
  defaults: { tutorMode: string; allowFinalAnswers: boolean; transcriptsVisible: boolean };
  locks: { tutorMode: boolean; allowFinalAnswers: boolean; transcriptsVisible: boolean };
  contentFilter: boolean;
  retentionDays: number;
  guardiansEnabled: boolean;
  lms: { provider: string | null; classroomDomain: string | null; canvasHost: string | null; canvasClientId: string | null; passback: boolean };
}

const defaultPolicy = (): Policy => ({
  defaults: { tutorMode: "student_choice", allowFinalAnswers: true, transcriptsVisible: false },
  locks: { tutorMode: false, allowFinalAnswers: false, transcriptsVisible: false },
  contentFilter: true,
  retentionDays: 365,
  guardiansEnabled: false,
  lms: { provider: null, classroomDomain: null, canvasHost: null, canvasClientId: null, passback: false },
});

interface Person {
  status: "active" | "invited";
  classes: number;
  lastActiveAt: number | null;
  under13: boolean;
}

interface AuditEntry {
  id: string;
  action: string;
  actorName: string | null;
  at: number;
  meta: Doc;
}

interface School {
  policy: Policy;
  classes: Doc[];
  people: Map<string, Person>;
  usage: { weeklyActive: number; studyMinutes: number; gradingTurnaroundHours: number | null; submissions7d: number; daily: number[]; byTool: { tool: string; count: number }[] };
  audit: AuditEntry[];
  canvasLinked: number;
  classroomLinked: number;
}

const schools = new WeakMap<State, Map<string, School>>();
const schoolsOf = (state: State) => {
  let m = schools.get(state);
  if (!m) schools.set(state, (m = new Map()));
  return m;
};

const slugOf = (name: string) => name.toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-|-$/g, "") || "school";

/** The caller's school: 403 unless they administer an organisation of kind school. */
function mine(state: State, who: Who | null): { org: Org; me: Member; school: School } {
  const store = orgsFor(state);
  const me = store.membership(who!.user);
  const org = me && store.orgs.get(me.orgId);
  if (!me || !org || org.kind !== "school" || !ROLE_PERMISSIONS[me.role].includes("edu.school.admin")) throw new HttpError(403, "forbidden", "School admins only");
  let school = schoolsOf(state).get(org.id);
  if (!school) schoolsOf(state).set(org.id, (school = emptySchool()));
  return { org, me, school };
}

const emptySchool = (): School => ({ policy: defaultPolicy(), classes: [], people: new Map(), usage: { weeklyActive: 0, studyMinutes: 0, gradingTurnaroundHours: null, submissions7d: 0, daily: [0, 0, 0, 0, 0, 0, 0], byTool: [] }, audit: [], canvasLinked: 0, classroomLinked: 0 });

const TEACHING = new Set(["teacher", "school_admin", "owner", "admin"]);

function people(state: State, org: Org, school: School, kind: "teachers" | "students", q: string): Doc[] {
  const needle = q.trim().toLowerCase();
  return orgsFor(state)
    .members.filter((m) => m.orgId === org.id && m.status !== "suspended" && TEACHING.has(m.role) === (kind === "teachers"))
    .filter((m) => !needle || `${m.name} ${m.email}`.toLowerCase().includes(needle))
    .map((m) => personJson(m, school));
}

function personJson(m: Member, school: School): Doc {
  const p = school.people.get(m.userId) ?? { status: "active", classes: 0, lastActiveAt: null, under13: false };
  return { userId: m.userId, name: m.name, email: m.email, role: m.role, status: p.status, classes: p.classes, lastActiveAt: p.lastActiveAt === null ? null : new Date(p.lastActiveAt).toISOString(), under13: p.under13 };
}

function record(state: State, org: Org, school: School): Doc {
  const members = orgsFor(state).members.filter((m) => m.orgId === org.id && m.status !== "suspended");
  const count = (...roles: string[]) => members.filter((m) => roles.includes(m.role)).length;
  const students = members.filter((m) => !TEACHING.has(m.role));
  const today = Math.floor(state.now() / DAY_MS) * DAY_MS;
  const { daily, ...usage } = school.usage;
  return {
    org: { id: org.id, name: org.name, slug: slugOf(org.name), kind: org.kind },
    counts: { classes: school.classes.length, teachers: count("teacher"), admins: count("school_admin", "owner", "admin"), students: students.length, under13: students.filter((m) => school.people.get(m.userId)?.under13).length },
    usage: { ...usage, daily: daily.map((active, i) => ({ day: new Date(today - (daily.length - 1 - i) * DAY_MS).toISOString().slice(0, 10), active })) },
    policy: school.policy,
    lms: {
      classroom: { domain: school.policy.lms.classroomDomain, linkedClasses: school.classroomLinked },
      canvas: { host: school.policy.lms.canvasHost, keyConfigured: school.policy.lms.canvasClientId !== null, linkedClasses: school.canvasLinked },
    },
  };
}

// ---- the policy patch: each field checked, the paths it changes named -----------------------

const flag = (path: string, v: unknown): boolean => {
  if (typeof v !== "boolean") throw invalid(`${path} must be true or false`);
  return v;
};
const bounded = (path: string, v: unknown, max: number, lower: boolean): string | null => {
  if (v === null) return null;
  if (typeof v !== "string") throw invalid(`${path} must be text or null`);
  const s = lower ? v.trim().toLowerCase() : v.trim();
  if (s.length > max) throw invalid(`${path} is longer than ${max} characters`);
  return s || null;
};

/** The patched policy and the changed paths; nothing is kept when a field is refused. */
function applyPatch(old: Policy, patch: Doc): { policy: Policy; changed: string[] } {
  const next: Policy = structuredClone(old);
  const changed: string[] = [];
  const set = <T extends Doc>(into: T, key: keyof T & string, value: unknown, path: string) => {
    if (into[key] !== value) changed.push(path);
    (into as Doc)[key] = value;
  };
  for (const [key, value] of Object.entries(patch)) {
    switch (key) {
      case "defaults":
      case "locks": {
        if (!isDoc(value)) throw invalid(`${key} must be an object`);
        for (const [k, v] of Object.entries(value)) {
          if (!(LOCK_KEYS as readonly string[]).includes(k)) throw invalid(`unknown field ${key}.${k}`);
          const path = `${key}.${k}`;
          const checked = key === "defaults" && k === "tutorMode" ? (MODES.includes(v as string) ? v : (() => { throw invalid(`${path} must be one of ${MODES.join(", ")}`); })()) : flag(path, v);
          set(next[key] as unknown as Doc, k, checked, path);
        }
        break;
      }
      case "contentFilter":
      case "guardiansEnabled":
        set(next as unknown as Doc, key, flag(key, value), key);
        break;
      case "retentionDays":
        if (typeof value !== "number" || !Number.isInteger(value) || value < 30 || value > 3650) throw invalid("retentionDays must be whole days from 30 to 3650");
        set(next as unknown as Doc, key, value, key);
        break;
      case "lms": {
        if (!isDoc(value)) throw invalid("lms must be an object");
        for (const [k, v] of Object.entries(value)) {
          const path = `lms.${k}`;
          let checked: unknown;
          if (k === "provider") {
            if (v !== null && v !== "classroom" && v !== "canvas") throw invalid("lms.provider must be classroom, canvas or null");
            checked = v;
          } else if (k === "classroomDomain" || k === "canvasHost") checked = bounded(path, v, 253, true);
          else if (k === "canvasClientId") checked = bounded(path, v, 120, false);
          else if (k === "passback") checked = flag(path, v);
          else throw invalid(`unknown field ${path}`);
          set(next.lms as unknown as Doc, k, checked, path);
        }
        break;
      }
      default:
        throw invalid(`unknown field ${key}`);
    }
  }
  return { policy: next, changed };
}

// ---- the audit trail: the school's own entries and the organisation's role changes ----------

function auditTrail(state: State, org: Org, school: School, limit: number): Doc[] {
  const store = orgsFor(state);
  const nameOf = (userId: string) => store.members.find((m) => m.userId === userId)?.name ?? null;
  const roles: AuditEntry[] = store.auditLog
    .filter((e) => e.orgId === org.id && e.action === "org.member.update")
    .map((e) => ({ id: e.id, action: "member.update", actorName: e.actorKind === "user" ? nameOf(e.actorId) : null, at: e.at, meta: { summary: `Changed ${nameOf(String(e.target)) ?? "someone"}'s role to ${String(e.meta.role ?? "").replace("_", " ")}` } }));
  return [...school.audit, ...roles]
    .sort((a, b) => b.at - a.at)
    .slice(0, limit)
    .map((e) => ({ ...e, at: new Date(e.at).toISOString() }));
}

export const schoolRoutes: Route[] = [
  api("GET", "/v1/edu/school", (_ctx, { state }, who) => {
    const { org, school } = mine(state, who);
    return { json: record(state, org, school) };
  }),
  api("PATCH", "/v1/edu/school/policy", async (ctx, { state }, who) => {
    const { me, school } = mine(state, who);
    const body = await ctx.json();
    if (!isDoc(body)) throw invalid("The body must be an object");
    const { policy, changed } = applyPatch(school.policy, body);
    school.policy = policy;
    if (changed.length) school.audit.push({ id: id("sae_"), action: "edu.school.policy", actorName: me.name, at: state.now(), meta: { changed } });
    return { json: { policy } };
  }),
  api("GET", "/v1/edu/school/classes", (_ctx, { state }, who) => ({ json: { classes: mine(state, who).school.classes } })),
  api("GET", "/v1/edu/school/teachers", (ctx, { state }, who) => {
    const { org, school } = mine(state, who);
    return { json: { people: people(state, org, school, "teachers", ctx.url.searchParams.get("q") ?? "") } };
  }),
  api("GET", "/v1/edu/school/students", (ctx, { state }, who) => {
    const { org, school } = mine(state, who);
    return { json: { people: people(state, org, school, "students", ctx.url.searchParams.get("q") ?? "") } };
  }),
  api("PATCH", "/v1/edu/school/students/:id", async (ctx, { state }, who) => {
    const { org, me, school } = mine(state, who);
    const member = orgsFor(state).members.find((m) => m.orgId === org.id && m.userId === ctx.params.id && m.status !== "suspended" && !TEACHING.has(m.role));
    if (!member) throw new HttpError(404, "not_found", "No such student");
    const body = await ctx.json();
    if (!isDoc(body)) throw invalid("The body must be an object");
    const under13 = flag("under13", body.under13);
    const person = school.people.get(member.userId) ?? { status: "active", classes: 0, lastActiveAt: null, under13: false };
    person.under13 = under13;
    school.people.set(member.userId, person);
    school.audit.push({ id: id("sae_"), action: "edu.school.student.under13", actorName: me.name, at: state.now(), meta: { summary: `Marked ${member.name} as ${under13 ? "under 13" : "13 or older"}` } });
    return { json: personJson(member, school) };
  }),
  api("GET", "/v1/edu/school/audit", (ctx, { state }, who) => {
    const { org, school } = mine(state, who);
    const limit = Math.min(200, Math.max(1, Number(ctx.url.searchParams.get("limit")) || 30));
    return { json: { entries: auditTrail(state, org, school, limit) } };
  }),
  api("GET", "/v1/edu/school/export", (_ctx, { state }, who) => {
    const { org, school } = mine(state, who);
    return {
      json: {
        school: record(state, org, school),
        classes: school.classes,
        teachers: people(state, org, school, "teachers", ""),
        students: people(state, org, school, "students", ""),
        exportedAt: new Date(state.now()).toISOString(),
      },
    };
  }),
];

/**
 * The control action "school": {email?, kind?: "school" | "company"} makes the account (the demo
 * account by default) an administrator of a seeded school, "Maple High", with classes, teachers,
 * students (two under 13, one invited), a week of usage and audit entries; with kind "company",
 * an administrator of a company instead. Answers {orgId}.
 */
export function schoolControlAction(state: State, body: Doc | null): unknown {
  const store = orgsFor(state);
  const email = typeof body?.email === "string" ? body.email.toLowerCase() : DEMO_USER.email;
  const user = state.userByEmail(email);
  if (!user) throw new HttpError(404, "not_found", "No such account");
  store.membership(user);
  const school = body?.kind !== "company";
  const org: Org = { id: id("org_"), name: school ? "Maple High" : "Harbour Works", kind: school ? "school" : "company", settings: {}, createdAt: state.now() };
  store.orgs.set(org.id, org);
  store.members = store.members.filter((m) => m.userId !== user.id);
  const now = state.now();
  const add = (name: string, mail: string, role: Member["role"], userId = id("usr_")) => {
    store.members.push({ orgId: org.id, userId, name, email: mail, role, joinedAt: now });
    return userId;
  };
  add(user.name || "Ada", user.email, school ? "school_admin" : "admin", user.id);
  const owner = add("Rosa Olsen", "rosa@maple.example", "owner");
  if (!school) return { orgId: org.id };

  const s = emptySchool();
  schoolsOf(state).set(org.id, s);
  const person = (userId: string, p: Partial<Person>) => s.people.set(userId, { status: "active", classes: 0, lastActiveAt: null, under13: false, ...p });
  person(owner, { lastActiveAt: now - 3 * DAY_MS });
  const lin = add("Lin Park", "lin@maple.example", "teacher");
  person(lin, { classes: 2, lastActiveAt: now });
  const omar = add("Omar Haddad", "omar@maple.example", "teacher");
  person(omar, { classes: 1, lastActiveAt: now - DAY_MS });
  const students: [string, string, Partial<Person>][] = [
    ["Maya Chen", "maya@maple.example", { classes: 2, lastActiveAt: now - 2 * DAY_MS }],
    ["Noah Reed", "noah@maple.example", { classes: 1, lastActiveAt: now, under13: true }],
    ["Zoe Adams", "zoe@maple.example", { classes: 1, lastActiveAt: null, under13: true }],
    ["Eli Brooks", "eli@maple.example", { classes: 0, status: "invited" }],
    ["Ivy Moss", "ivy@maple.example", { classes: 1, lastActiveAt: now - 45 * DAY_MS }],
  ];
  for (const [name, mail, p] of students) person(add(name, mail, "student"), p);

  const classPolicy = (tutorMode: string, allowFinalAnswers: boolean) => ({ tutorMode, allowFinalAnswers, transcriptsVisible: false, aiGradingRequiresApproval: true, lateGraceMinutes: 60 });
  s.classes = [
    { id: id("cls_"), name: "Biology 9", subject: "Biology", gradeLevel: "9", section: "A", color: "#2f9e44", lms: "classroom", teacher: { name: "Lin Park" }, students: 3, assignments: 4, policy: classPolicy("socratic", false), locks: { tutorMode: false, allowFinalAnswers: false, transcriptsVisible: false } },
    { id: id("cls_"), name: "Chemistry", subject: "Chemistry", gradeLevel: "AP", section: "", color: "#1c7ed6", lms: "canvas", teacher: { name: "Lin Park" }, students: 1, assignments: 1, policy: classPolicy("explain", true), locks: { tutorMode: false, allowFinalAnswers: false, transcriptsVisible: false } },
    { id: id("cls_"), name: "World History", subject: "History", gradeLevel: "10", section: "B", color: "#e8590c", lms: null, teacher: { name: "Omar Haddad" }, students: 2, assignments: 0, policy: classPolicy("student_choice", true), locks: { tutorMode: false, allowFinalAnswers: false, transcriptsVisible: false } },
    { id: id("cls_"), name: "Study hall", subject: "", gradeLevel: "", section: "", color: "#868e96", lms: null, teacher: null, students: 0, assignments: 0, policy: classPolicy("student_choice", true), locks: { tutorMode: false, allowFinalAnswers: false, transcriptsVisible: false } },
  ];
  s.classroomLinked = 1;
  s.canvasLinked = 1;
  s.policy.lms.classroomDomain = "maple.example";
  s.usage = {
    weeklyActive: 6,
    studyMinutes: 754,
    gradingTurnaroundHours: 20.4,
    submissions7d: 17,
    daily: [3, 5, 2, 0, 6, 4, 5],
    byTool: [
      { tool: "tutor", count: 42 },
      { tool: "cards", count: 30 },
      { tool: "quiz", count: 12 },
      { tool: "whiteboard", count: 3 },
    ],
  };
  s.audit = [
    { id: id("sae_"), action: "org.create", actorName: "Rosa Olsen", at: now - 20 * DAY_MS, meta: {} },
    { id: id("sae_"), action: "edu.release", actorName: "Lin Park", at: now - 2 * DAY_MS, meta: { summary: "Released grades for Cell quiz" } },
    { id: id("sae_"), action: "edu.school.policy", actorName: "Rosa Olsen", at: now - DAY_MS, meta: { changed: ["retentionDays", "locks.tutorMode"] } },
  ];
  return { orgId: org.id };
}
