// The school console's rules, pure: who may open it, the policy model with its defaults and the
// patch a working copy makes, the chips a class policy shows, the audit trail's lines, the chart's
// axis, the LMS host check, the formats and the people rows' texts.

import { safeFileName } from "../../kit/file-names";

/** Texts come from the catalogue: a translator of the console's namespace. */
export type T = (key: string, params?: Record<string, string | number>) => string;

export interface OrgLike {
  org: { kind: string };
  permissions: readonly string[];
}

/** The console is for administrators of a school. */
export const isSchoolAdmin = (cur: OrgLike | null | undefined): boolean => !!cur && cur.org.kind === "school" && cur.permissions.includes("edu.school.admin");

export const CONSOLE_TABS = ["overview", "classes", "teachers", "students", "policies", "lms", "data"] as const;
export type ConsoleTab = (typeof CONSOLE_TABS)[number];

/** A tab's key as given (an address, a link); anything else opens the overview. */
export const consoleTab = (key: string | null | undefined): ConsoleTab => ((CONSOLE_TABS as readonly string[]).includes(key ?? "") ? (key as ConsoleTab) : "overview");

// ---- the policy -------------------------------------------------------------------------------

export const TUTOR_MODES = ["student_choice", "explain", "socratic", "cram"] as const;
export type TutorMode = (typeof TUTOR_MODES)[number];

export interface Locks {
  tutorMode: boolean;
  allowFinalAnswers: boolean;
  transcriptsVisible: boolean;
}

export interface SchoolPolicy {
  defaults: { tutorMode: string; allowFinalAnswers: boolean; transcriptsVisible: boolean };
  locks: Locks;
  contentFilter: boolean;
  retentionDays: number;
  guardiansEnabled: boolean;
  lms: { provider: "classroom" | "canvas" | null; classroomDomain: string | null; canvasHost: string | null; canvasClientId: string | null; passback: boolean };
}

type Rec = Record<string, unknown>;
const rec = (v: unknown): Rec => (typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Rec) : {});
const bool = (v: unknown, d: boolean) => (typeof v === "boolean" ? v : d);
const textOrNull = (v: unknown) => (typeof v === "string" && v !== "" ? v : null);

/** A stored policy with every missing field at its default: an empty record is a whole policy. */
export function fullPolicy(raw: unknown): SchoolPolicy {
  const p = rec(raw);
  const d = rec(p.defaults);
  const l = rec(p.locks);
  const lms = rec(p.lms);
  return {
    defaults: {
      tutorMode: (TUTOR_MODES as readonly string[]).includes(d.tutorMode as string) ? (d.tutorMode as string) : "student_choice",
      allowFinalAnswers: bool(d.allowFinalAnswers, true),
      transcriptsVisible: bool(d.transcriptsVisible, false),
    },
    locks: { tutorMode: bool(l.tutorMode, false), allowFinalAnswers: bool(l.allowFinalAnswers, false), transcriptsVisible: bool(l.transcriptsVisible, false) },
    contentFilter: bool(p.contentFilter, true),
    retentionDays: typeof p.retentionDays === "number" && Number.isFinite(p.retentionDays) ? p.retentionDays : 365,
    guardiansEnabled: bool(p.guardiansEnabled, false),
    lms: {
      provider: lms.provider === "classroom" || lms.provider === "canvas" ? lms.provider : null,
      classroomDomain: textOrNull(lms.classroomDomain),
      canvasHost: textOrNull(lms.canvasHost),
      canvasClientId: textOrNull(lms.canvasClientId),
      passback: bool(lms.passback, false),
    },
  };
}

export type PolicyPatch = Rec;

/**
 * What `edited` changes from `saved`: a record keeps only its differing fields (left out when none
 * differ), any other value enters when it differs; null when nothing differs.
 */
export function policyPatch(saved: object, edited: object): PolicyPatch | null {
  const before = saved as Rec;
  const patch: Rec = {};
  for (const [key, value] of Object.entries(edited)) {
    const old = before[key];
    if (typeof value === "object" && value !== null && !Array.isArray(value)) {
      const was = rec(old);
      const fields = Object.entries(value as Rec).filter(([k, v]) => v !== was[k]);
      if (fields.length) patch[key] = Object.fromEntries(fields);
    } else if (value !== old) patch[key] = value;
  }
  return Object.keys(patch).length ? patch : null;
}

/** The saved policy with a patch laid over it: records field by field, other values whole. */
export function withPatch<P extends object>(saved: P, patch: PolicyPatch | null): P {
  if (!patch) return saved;
  const out: Rec = { ...(saved as Rec) };
  for (const [key, value] of Object.entries(patch)) {
    const isRecord = typeof value === "object" && value !== null && !Array.isArray(value);
    out[key] = isRecord ? { ...rec(out[key]), ...(value as Rec) } : value;
  }
  return out as P;
}

export interface Chip {
  key: "tutor" | "answers" | "transcripts";
  label: string;
  locked: boolean;
}

/** A class's (or the school's) policy as chips: always the tutor; the others when locked or not at their open default. */
export function policyChips(policy: { tutorMode?: string; allowFinalAnswers?: boolean; transcriptsVisible?: boolean }, locks: Partial<Locks> | null | undefined, t: T): Chip[] {
  const l = locks ?? {};
  const chips: Chip[] = [{ key: "tutor", label: t("chips.tutor", { mode: modeName(policy.tutorMode, t) }), locked: !!l.tutorMode }];
  const answers = policy.allowFinalAnswers !== false;
  if (l.allowFinalAnswers || !answers) chips.push({ key: "answers", label: t(answers ? "chips.answersOn" : "chips.answersOff"), locked: !!l.allowFinalAnswers });
  const visible = policy.transcriptsVisible === true;
  if (l.transcriptsVisible || visible) chips.push({ key: "transcripts", label: t(visible ? "chips.transcriptsVisible" : "chips.transcriptsPrivate"), locked: !!l.transcriptsVisible });
  return chips;
}

export const modeName = (mode: string | undefined, t: T): string => ((TUTOR_MODES as readonly string[]).includes(mode ?? "") ? t(`modes.${mode}`) : (mode ?? t("modes.student_choice")));

// ---- the audit trail --------------------------------------------------------------------------

export interface AuditEntry {
  id: string;
  action: string;
  actorName?: string | null;
  at: string;
  meta?: { changed?: unknown; summary?: unknown } | null;
}

const ACTIONS = [
  "edu.school.policy", "edu.release", "edu.roster.add", "edu.roster.remove", "edu.school.guardian.invite", "edu.school.guardian.resend",
  "edu.school.guardian.remove", "edu.school.student.under13", "member.update", "member.invite", "member.join", "member.offboard", "org.create",
];
const PATHS = [
  "defaults.tutorMode", "defaults.allowFinalAnswers", "defaults.transcriptsVisible", "locks.tutorMode", "locks.allowFinalAnswers", "locks.transcriptsVisible",
  "contentFilter", "retentionDays", "guardiansEnabled", "lms.provider", "lms.classroomDomain", "lms.canvasHost", "lms.canvasClientId", "lms.passback",
];
// Catalogue keys hold no dots: a path's dots become underscores there.
const keyOf = (s: string) => s.replace(/\./g, "_");

/** An audit entry's title and its detail (empty when it has none). */
export function auditLine(entry: AuditEntry, t: T, locale = "en"): { title: string; detail: string } {
  const title = ACTIONS.includes(entry.action) ? t(`actions.${keyOf(entry.action)}`) : entry.action.replace(/^edu\./, "").replace(/[._]/g, " ");
  const meta = entry.meta ?? {};
  const changed = Array.isArray(meta.changed) ? meta.changed.filter((p): p is string => typeof p === "string") : [];
  let detail = "";
  if (entry.action === "edu.school.policy" && changed.length) {
    const names = changed.map((p) => (PATHS.includes(p) ? t(`paths.${keyOf(p)}`) : p));
    detail = t("changedList", { list: new Intl.ListFormat(locale, { type: "conjunction", style: "long" }).format(names) });
  } else if (typeof meta.summary === "string") detail = meta.summary;
  return { title, detail };
}

const LEADS = new Set(["Changed", "Released", "Added", "Removed", "Invited", "Resent", "Marked", "Unmarked", "Created", "Saved"]);

/** In English, a text that starts with one of the verbs an entry begins with reads on after a name. */
export function lowerLead(text: string, locale = "en"): string {
  if (!locale.toLowerCase().startsWith("en")) return text;
  const first = text.split(/\s/, 1)[0] ?? "";
  return LEADS.has(first) ? text.charAt(0).toLowerCase() + text.slice(1) : text;
}

// ---- numbers and formats -----------------------------------------------------------------------

const round2 = (n: number) => Math.round(n * 100) / 100;

/** The chart's axis values from 0 to a round top at or above `max`. */
export function axisTicks(max: number): number[] {
  if (!(max > 0)) return [0, 1];
  let step: number;
  if (max <= 5) step = 1;
  else if (max <= 10) step = 2;
  else if (max <= 25) step = 5;
  else if (max <= 50) step = 10;
  else {
    const p = 10 ** Math.floor(Math.log10(max));
    step = max / p <= 2 ? p * 0.5 : p;
  }
  const top = Math.ceil(max / step) * step;
  const ticks: number[] = [];
  for (let i = 0; i * step <= top + step / 1e6; i++) ticks.push(round2(i * step));
  return ticks;
}

export function formatStudyMinutes(minutes: number, t: T): string {
  const m = Math.max(0, Math.round(minutes));
  if (m < 60) return t("format.minutes", { count: m });
  const hours = Math.floor(m / 60);
  const rest = m % 60;
  return rest ? t("format.hoursMinutes", { hours, minutes: rest }) : t("format.hours", { count: hours });
}

export function formatTurnaround(hours: number | null | undefined, t: T): string {
  if (hours === null || hours === undefined || !Number.isFinite(hours)) return "–";
  if (hours < 1) return t("format.minutes", { count: Math.max(1, Math.round(hours * 60)) });
  if (hours < 48) return t("format.hours", { count: Math.round(hours) });
  return t("format.days", { count: Math.round(hours / 24) });
}

export function formatRetention(days: number, t: T): string {
  if (days > 0 && days % 365 === 0) return t("format.years", { count: days / 365 });
  if (days > 0 && days % 30 === 0) return t("format.months", { count: days / 30 });
  return t("format.days", { count: days });
}

export const RETENTION_CHOICES: readonly number[] = [90, 180, 365, 730, 1095, 2555];

/** The retention choices with the stored value among them, in order. */
export const retentionChoices = (current: number): number[] => [...new Set([...RETENTION_CHOICES, current])].sort((a, b) => a - b);

/** The share of people active this week, in whole percent; 0 without students. */
export const activePercent = (weeklyActive: number, students: number, teachers: number): number => (students > 0 ? Math.round((weeklyActive / Math.max(1, students + teachers)) * 100) : 0);

// ---- LMS --------------------------------------------------------------------------------------

const LABEL = /^[a-z0-9-]{1,63}$/;

/**
 * A bare host from what was typed: trimmed, lower case, without its scheme; cut at the first "/"
 * before anything up to the last "@" is dropped, so a path can never pose as the host. Empty
 * when what is left is not a host of two or more labels.
 */
export function lmsHost(text: string): string {
  let s = text.trim().toLowerCase().replace(/^https?:\/\//, "");
  const slash = s.indexOf("/");
  if (slash >= 0) s = s.slice(0, slash);
  s = s.slice(s.lastIndexOf("@") + 1);
  const labels = s.split(".");
  if (labels.length < 2 || !labels.every((l) => LABEL.test(l)) || labels[0]!.startsWith("-")) return "";
  return s;
}

// ---- people -------------------------------------------------------------------------------------

export type PeopleKind = "teachers" | "students";

export interface Person {
  userId: string;
  name: string;
  email: string;
  role: string;
  status?: string | null;
  classes?: number;
  lastActiveAt?: string | null;
  under13?: boolean;
}

const TEACHER_ROLES = ["teacher", "school_admin"];

/** Whether a person with `role` is listed on the tab. */
export const roleBelongs = (kind: PeopleKind, role: string): boolean => (kind === "teachers" ? TEACHER_ROLES.includes(role) : !TEACHER_ROLES.includes(role));

/** The role choice's entries: the tab's two, after the current role when it is neither. */
export function roleChoices(kind: PeopleKind, current: string): string[] {
  const own = kind === "teachers" ? TEACHER_ROLES : ["student", "teacher"];
  return own.includes(current) ? own : [current, ...own];
}

/** Up to two upper-case first letters of the name's words; "?" without a name. */
export function initials(name: string | null | undefined): string {
  const letters = (name ?? "")
    .trim()
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((w) => Array.from(w)[0]!.toUpperCase());
  return letters.join("") || "?";
}

const DAY_MS = 86_400_000;

/** How long ago a person was last active. */
export function activityText(lastActiveAt: string | null | undefined, now: number, t: T): string {
  const at = lastActiveAt ? Date.parse(lastActiveAt) : NaN;
  if (Number.isNaN(at)) return t("people.neverActive");
  const days = Math.floor((now - at) / DAY_MS);
  if (days <= 0) return t("people.activeToday");
  if (days === 1) return t("people.activeYesterday");
  if (days < 30) return t("people.activeDaysAgo", { count: days });
  return t("people.inactive");
}

// ---- export -----------------------------------------------------------------------------------

/** The export's file name: the school's slug, "-export-", the UTC date and ".json", made safe. */
export function exportFileName(slug: string | null | undefined, now: Date): string {
  return safeFileName(`${slug || "school"}-export-${now.toISOString().slice(0, 10)}.json`) || `school-export-${now.toISOString().slice(0, 10)}.json`;
}

/** A class's line of subject, grade and section ("Grade 9" for a grade of digits). */
export function classLine(c: { subject?: string | null; gradeLevel?: string | null; section?: string | null }, t: T): string {
  const grade = c.gradeLevel ? (/^\d+$/.test(c.gradeLevel) ? t("classes.grade", { grade: c.gradeLevel }) : c.gradeLevel) : "";
  return [c.subject, grade, c.section].filter((s): s is string => !!s).join(" · ") || t("classes.class");
}

/** Classes whose name, subject and teacher's name hold the text, case ignored. */
export function matchClasses<C extends { name?: string; subject?: string | null; teacher?: { name?: string } | null }>(classes: C[], q: string): C[] {
  const needle = q.trim().toLowerCase();
  if (!needle) return classes;
  return classes.filter((c) => [c.name, c.subject, c.teacher?.name].filter(Boolean).join(" ").toLowerCase().includes(needle));
}
