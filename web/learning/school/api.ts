// The school console's calls, bound to the platform client like the rest of the learning API:
// the school record, its policy, classes, teachers and students, the under-13 flag, a member's
// role, the audit trail and the export.

import type { AmbrelClient } from "../../core/client/client";
import { get, query, seg, send } from "../../core/client/methods/shared";
import type { AuditEntry, PeopleKind, Person, PolicyPatch } from "./logic";

export interface SchoolRecord {
  org: { id: string; name: string; slug?: string | null; kind: string };
  counts: { classes: number; teachers: number; admins: number; students: number; under13: number };
  usage: {
    weeklyActive: number;
    studyMinutes: number;
    gradingTurnaroundHours: number | null;
    submissions7d: number;
    daily: { day: string; active: number }[];
    byTool: { tool: string; count: number }[];
  };
  policy: unknown;
  lms: { classroom: { domain: string | null; linkedClasses: number }; canvas: { host: string | null; keyConfigured: boolean; linkedClasses: number } };
}

export interface SchoolClass {
  id: string;
  name: string;
  subject?: string | null;
  gradeLevel?: string | null;
  section?: string | null;
  color?: string | null;
  lms?: "classroom" | "canvas" | null;
  teacher?: { name: string } | null;
  students: number;
  assignments: number;
  policy: { tutorMode?: string; allowFinalAnswers?: boolean; transcriptsVisible?: boolean; aiGradingRequiresApproval?: boolean; lateGraceMinutes?: number };
  locks?: { tutorMode?: boolean; allowFinalAnswers?: boolean; transcriptsVisible?: boolean } | null;
}

export function schoolApi(client: AmbrelClient) {
  const at = (...parts: string[]) => "/v1/edu/school" + parts.map((p) => "/" + seg(p)).join("");
  return {
    school: () => get<SchoolRecord>(client, "api", at()),
    updateSchoolPolicy: (patch: PolicyPatch) => send<{ policy: unknown }>(client, "PATCH", "api", at("policy"), patch),
    schoolClasses: () => get<{ classes: SchoolClass[] }>(client, "api", at("classes")),
    schoolPeople: (kind: PeopleKind, q?: string) => get<{ people: Person[] }>(client, "api", at(kind) + query({ q: q || undefined })),
    setUnder13: (userId: string, on: boolean) => send<Person>(client, "PATCH", "api", at("students", userId), { under13: on }),
    schoolAudit: (limit: number) => get<{ entries: AuditEntry[] }>(client, "api", at("audit") + query({ limit })),
    schoolExport: () => get<unknown>(client, "api", at("export")),
    setSchoolRole: (userId: string, role: string) => send<unknown>(client, "PATCH", "api", "/v1/orgs/current/members/" + seg(userId), { role }),
  };
}

export type SchoolApi = ReturnType<typeof schoolApi>;

const bound = new WeakMap<object, SchoolApi>();

/** The school calls bound to a client, made once per client. */
export function schoolApiOf(client: AmbrelClient): SchoolApi {
  let api = bound.get(client);
  if (!api) bound.set(client, (api = schoolApi(client)));
  return api;
}
