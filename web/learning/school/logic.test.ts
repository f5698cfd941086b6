import { describe, expect, it } from "vitest";
import school from "../../locales/en/app/learn.school.json";
import { createTranslator } from "../../core/i18n/translator";
import {
  activePercent, activityText, auditLine, axisTicks, classLine, consoleTab, exportFileName, formatRetention, formatStudyMinutes, formatTurnaround,
  fullPolicy, initials, isSchoolAdmin, lmsHost, lowerLead, matchClasses, policyChips, policyPatch, retentionChoices, roleBelongs, roleChoices, withPatch,
} from "./logic";

const t = createTranslator("en", { app: { learn: { school } } }, "app.learn.school");

describe("who may open the console", () => {
  it.each([
    ["school", ["edu.school.admin"], true],
    ["school", ["edu.study", "edu.grade"], false],
    ["company", ["edu.school.admin"], false],
  ])("kind %s with %j", (kind, permissions, ok) => expect(isSchoolAdmin({ org: { kind }, permissions })).toBe(ok));
  it("nothing loaded yet is no access", () => expect(isSchoolAdmin(null)).toBe(false));
  it.each([["lms", "lms"], ["data", "data"], ["nope", "overview"], [null, "overview"]])("tab %s opens %s", (key, tab) => expect(consoleTab(key)).toBe(tab));
});

describe("axisTicks", () => {
  it.each([
    [0, [0, 1]],
    [-3, [0, 1]],
    [1, [0, 1]],
    [5, [0, 1, 2, 3, 4, 5]],
    [7, [0, 2, 4, 6, 8]],
    [13, [0, 5, 10, 15]],
    [37, [0, 10, 20, 30, 40]],
    [180, [0, 50, 100, 150, 200]],
    [640, [0, 100, 200, 300, 400, 500, 600, 700]],
    [2.5, [0, 1, 2, 3]],
  ])("%s gives %j", (max, ticks) => expect(axisTicks(max)).toEqual(ticks));
});

describe("formats", () => {
  it.each([[0, "0 min"], [59, "59 min"], [60, "1 h"], [754, "12 h 34 min"], [120, "2 h"]])("%s study minutes read %s", (m, text) => expect(formatStudyMinutes(m, t)).toBe(text));
  it.each([[null, "–"], [0.01, "1 min"], [0.5, "30 min"], [20.4, "20 h"], [47, "47 h"], [49, "2 days"], [30, "30 h"], [36 * 24, "36 days"]])("turnaround %s reads %s", (h, text) => expect(formatTurnaround(h, t)).toBe(text));
  it.each([[1095, "3 years"], [2555, "7 years"], [365, "1 year"], [90, "3 months"], [30, "1 month"], [100, "100 days"], [1, "1 day"]])("retention %s reads %s", (d, text) => expect(formatRetention(d, t)).toBe(text));
  it("a stored retention outside the choices joins them in order", () => {
    expect(retentionChoices(365)).toEqual([90, 180, 365, 730, 1095, 2555]);
    expect(retentionChoices(100)).toEqual([90, 100, 180, 365, 730, 1095, 2555]);
  });
  it.each([[6, 5, 3, 75], [6, 0, 3, 0], [0, 4, 0, 0], [3, 2, 1, 100]])("%s active of %s students and %s teachers is %s%%", (a, s, te, pct) => expect(activePercent(a, s, te)).toBe(pct));
});

describe("lmsHost", () => {
  it.each([
    ["  School.Instructure.com  ", "school.instructure.com"],
    ["HTTPS://Canvas.Example.edu", "canvas.example.edu"],
    ["http://admin:pw@canvas.example.edu/login", "canvas.example.edu"],
    ["canvas.example.edu/courses/12", "canvas.example.edu"],
    // A path's "@" never decides the host.
    ["school.example/@evil.example", "school.example"],
    ["https://school.example/x@evil.example/y", "school.example"],
    ["-bad.example.edu", ""],
    ["localhost", ""],
    ["", ""],
    ["bad host.example", ""],
    ["a..example", ""],
    [`${"a".repeat(64)}.example`, ""],
    ["my-school.instructure.com", "my-school.instructure.com"],
  ])("%j gives %j", (text, host) => expect(lmsHost(text)).toBe(host));
});

describe("policyPatch", () => {
  const saved = fullPolicy({});
  it("an empty record is the whole default policy", () => {
    expect(saved.defaults).toEqual({ tutorMode: "student_choice", allowFinalAnswers: true, transcriptsVisible: false });
    expect(saved.retentionDays).toBe(365);
    expect(saved.lms).toEqual({ provider: null, classroomDomain: null, canvasHost: null, canvasClientId: null, passback: false });
  });
  it("keeps only the changed fields of a record, and changed plain values", () => {
    const edited = { ...saved, defaults: { ...saved.defaults, tutorMode: "socratic" }, locks: { ...saved.locks }, retentionDays: 730 };
    expect(policyPatch(saved, edited)).toEqual({ defaults: { tutorMode: "socratic" }, retentionDays: 730 });
  });
  it("a change set back gives none", () => {
    const edited = { ...saved, lms: { ...saved.lms, passback: true } };
    expect(policyPatch(saved, edited)).not.toBeNull();
    expect(policyPatch(saved, { ...edited, lms: { ...edited.lms, passback: false } })).toBeNull();
  });
  it("edits kept as a patch follow a save made elsewhere and drop out once saved", () => {
    const draft = policyPatch(saved, { ...saved, defaults: { ...saved.defaults, tutorMode: "cram" } });
    const elsewhere = fullPolicy({ lms: { canvasHost: "maple.instructure.com" } });
    const edited = withPatch(elsewhere, draft);
    expect(edited.lms.canvasHost).toBe("maple.instructure.com");
    expect(policyPatch(elsewhere, edited)).toEqual({ defaults: { tutorMode: "cram" } });
    const stored = withPatch(elsewhere, draft);
    expect(policyPatch(stored, withPatch(stored, draft))).toBeNull();
  });
  it("a nested null over a text is a change", () => {
    const withDomain = fullPolicy({ lms: { classroomDomain: "maple.example" } });
    expect(policyPatch(withDomain, { ...withDomain, lms: { ...withDomain.lms, classroomDomain: null } })).toEqual({ lms: { classroomDomain: null } });
  });
});

describe("policyChips", () => {
  const labels = (p: object, l?: object) => policyChips(p, l, t).map((c) => `${c.label}${c.locked ? " (locked)" : ""}`);
  it.each([
    [{ tutorMode: "student_choice", allowFinalAnswers: true, transcriptsVisible: false }, {}, ["Tutor: Student’s choice"]],
    [{ tutorMode: "socratic", allowFinalAnswers: false, transcriptsVisible: true }, {}, ["Tutor: Socratic", "No final answers", "Transcripts visible"]],
    [{ tutorMode: "cram", allowFinalAnswers: true, transcriptsVisible: false }, { tutorMode: true, allowFinalAnswers: true, transcriptsVisible: true }, ["Tutor: Exam cram (locked)", "Final answers on (locked)", "Transcripts private (locked)"]],
    [{ tutorMode: "explain" }, null, ["Tutor: Explain"]],
  ])("%j locked %j", (p, l, chips) => expect(labels(p, l ?? undefined)).toEqual(chips));
});

describe("audit lines", () => {
  const line = (action: string, meta: object = {}) => auditLine({ id: "1", action, at: "2026-01-01T00:00:00Z", meta }, t);
  it.each([
    ["edu.school.policy", { changed: ["retentionDays"] }, "Changed school policy", "Changed retention"],
    ["edu.school.policy", { changed: ["locks.tutorMode", "lms.canvasHost"] }, "Changed school policy", "Changed tutor mode lock and Canvas host"],
    ["edu.school.policy", { changed: ["defaults.tutorMode", "contentFilter", "odd.path"] }, "Changed school policy", "Changed default tutor mode, content filter, and odd.path"],
    ["edu.school.policy", { changed: [], summary: "Reset" }, "Changed school policy", "Reset"],
    ["edu.release", { summary: "Released grades for Cell quiz" }, "Released grades", "Released grades for Cell quiz"],
    ["org.create", {}, "Created the school", ""],
    ["edu.class.archive_all", { summary: 4 }, "class archive all", ""],
  ])("%s %j", (action, meta, title, detail) => expect(line(action, meta)).toEqual({ title, detail }));
  it.each([
    ["Changed retention", "changed retention"],
    ["Released grades", "released grades"],
    ["Unmarked Noah", "unmarked Noah"],
    ["Google Classroom saved", "Google Classroom saved"],
    ["Changer of things", "Changer of things"],
  ])("lowerLead %j", (text, out) => expect(lowerLead(text)).toBe(out));
  it("leaves other languages as they are", () => expect(lowerLead("Changed", "de")).toBe("Changed"));
});

describe("people", () => {
  const now = Date.parse("2026-03-10T12:00:00Z");
  const ago = (days: number) => new Date(now - days * 86_400_000).toISOString();
  it.each([
    [null, "Not active yet"],
    [ago(0.5), "Active today"],
    [new Date(now + 3_600_000).toISOString(), "Active today"],
    [ago(1.2), "Active yesterday"],
    [ago(2), "Active 2 days ago"],
    [ago(29.9), "Active 29 days ago"],
    [ago(30), "Inactive 30+ days"],
  ])("last active %s reads %s", (at, text) => expect(activityText(at, now, t)).toBe(text));
  it.each([["Maya Chen", "MC"], ["ada lovelace byron", "AL"], ["  ", "?"], [null, "?"], ["Émile", "É"]])("initials of %j", (name, out) => expect(initials(name)).toBe(out));
  it("roles belong to their tab, and a foreign current role comes first", () => {
    expect(roleBelongs("teachers", "school_admin")).toBe(true);
    expect(roleBelongs("students", "teacher")).toBe(false);
    expect(roleBelongs("students", "guardian")).toBe(true);
    expect(roleChoices("teachers", "owner")).toEqual(["owner", "teacher", "school_admin"]);
    expect(roleChoices("students", "student")).toEqual(["student", "teacher"]);
  });
});

describe("classes", () => {
  const classes = [
    { name: "Biology 9", subject: "Biology", gradeLevel: "9", section: "A", teacher: { name: "Lin Park" } },
    { name: "Chemistry", subject: "Chemistry", gradeLevel: "AP", section: "", teacher: null },
    { name: "Study hall", subject: "", gradeLevel: "", section: "" },
  ];
  it("search reads name, subject and teacher, case ignored", () => {
    expect(matchClasses(classes, "lin p").map((c) => c.name)).toEqual(["Biology 9"]);
    expect(matchClasses(classes, "CHEM").map((c) => c.name)).toEqual(["Chemistry"]);
    expect(matchClasses(classes, "  ")).toHaveLength(3);
  });
  it.each([[0, "Biology · Grade 9 · A"], [1, "Chemistry · AP"], [2, "Class"]])("class %s line", (i, line) => expect(classLine(classes[i]!, t)).toBe(line));
});

describe("the export's file name", () => {
  const day = new Date("2026-03-10T23:30:00-05:00");
  it.each([
    ["maple-high", "maple-high-export-2026-03-11.json"],
    [null, "school-export-2026-03-11.json"],
    ["../../etc/x", "x-export-2026-03-11.json"],
  ])("slug %j", (slug, name) => expect(exportFileName(slug, day)).toBe(name));
});
