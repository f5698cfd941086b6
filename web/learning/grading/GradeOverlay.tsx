// Grading a piece of work over the chat ("?grade=<id>"): the assignment and its class, then the
// rubric, the submissions and the batch summary; the header with how much is approved, the
// toolbar (view, reviewed count, CSV, Grade with Quarn, Release), the rubric set-up while there
// is no rubric, the agent's job as it drafts, and the grid.

import { useEffect, useEffectEvent, useMemo, useRef, useState } from "react";
import { errorMessage } from "../../core/client/errors";
import { useTranslations } from "../../core/i18n";
import { useSearchParams } from "../../core/router/router";
import { useApp } from "../../core/session/context";
import { Button } from "../../kit/Button";
import { downloadText, LearnSegmented } from "../kit/page";
import { LearnEmpty, LearnProgress, LoadState } from "../kit/parts";
import { useEduData } from "../use-edu";
import { gradingApiOf } from "./api";
import { BatchActions } from "./BatchActions";
import { ByQuestion } from "./ByQuestion";
import { Grid } from "./Grid";
import { JobFollower } from "./job";
import { JobCard } from "./JobCard";
import { exportFileName, gradeableSubmissions, jobActive, questionProgress, type Assignment, type GradingJob, type Submission } from "./logic";
import { ReleaseDialog } from "./ReleaseDialog";
import { providerOf, releaseCandidates } from "./release-logic";
import { RubricSetup } from "./RubricSetup";
import styles from "./grading.module.css";

type View = "sub" | "q";

export default function GradeOverlay({ id, setTitle }: { id: string; setTitle: (title: string | null) => void }) {
  const app = useApp();
  const api = gradingApiOf(app.client);
  const assignment = useEduData("assignment:" + id, () => api.assignment(id));
  const classId = assignment.data?.classId ?? null;
  // A class that cannot be read counts as none.
  const cls = useEduData(classId ? "class:" + classId : null, () => api.class(classId!).then((c) => ({ cls: c }), () => ({ cls: null })));
  const title = assignment.data?.title ?? null;
  useEffect(() => setTitle(title), [title, setTitle]);
  if (!assignment.data || (classId !== null && !cls.data)) {
    return (
      <div className={styles.frame}>
        <LoadState error={assignment.error} status={assignment.status} onRetry={assignment.reload} rows={5} />
      </div>
    );
  }
  const theClass = classId !== null ? (cls.data?.cls ?? null) : null;
  return <Grading key={id} api={api} assignment={assignment.data} hasClass={theClass !== null} classLms={providerOf(theClass?.lms ?? null)} />;
}

function Grading({ api, assignment, hasClass, classLms }: { api: ReturnType<typeof gradingApiOf>; assignment: Assignment; hasClass: boolean; classLms: string | null }) {
  const t = useTranslations("app.learn.grading");
  const app = useApp();
  const { toast } = app;
  const id = assignment.id;
  const rubric = useEduData("rubric:" + id, () => api.rubric(id));
  const subs = useEduData("submissions:" + id, () => api.submissions(id));
  const summary = useEduData("batch-summary:" + id, () => api.batchSummary(id).then((s) => ({ s }), () => ({ s: null })));
  // Work without a class (or whose class cannot be read) is a personal batch.
  const personal = !hasClass;

  const search = useSearchParams();
  const askedSub = search.get("sub");
  const [view, setView] = useState<View>(askedSub ? "q" : "sub");
  const [questionId, setQuestionId] = useState<string | null>(() => {
    const q = search.get("q");
    return assignment.questions.find((x) => x.id === q)?.id ?? assignment.questions[0]?.id ?? null;
  });
  const [studentId, setStudentId] = useState<string | null>(null);
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [job, setJob] = useState<GradingJob | null>(null);
  const [starting, setStarting] = useState(false);
  const [exporting, setExporting] = useState(false);
  const [releasing, setReleasing] = useState(false);

  const submissions = useMemo(() => subs.data ?? [], [subs.data]);
  const gradeable = useMemo(() => gradeableSubmissions(submissions), [submissions]);
  const gradeableIds = useMemo(() => new Set(gradeable.map((s) => s.id)), [gradeable]);
  const progress = useMemo(() => questionProgress(assignment.questions, gradeable), [assignment.questions, gradeable]);

  // A `sub` from the address picks its student once it is among the gradeable work.
  const student = studentId ?? (askedSub && gradeableIds.has(askedSub) ? askedSub : null);

  // The agent's job: followed by events and polls until it ends, and dropped with the overlay.
  const follower = useRef<JobFollower | null>(null);
  const reloadSubmissions = useEffectEvent(() => subs.reload());
  const ended = useEffectEvent((j: GradingJob) => (j.status === "done" ? toast(t("job.finished"), "success") : toast(t("job.stoppedEarly"), "error")));
  const { onEvent } = app;
  useEffect(() => {
    const f = new JobFollower(id, { poll: (jobId) => api.gradingJob(jobId), onJob: setJob, reload: () => reloadSubmissions(), onEnd: (j) => ended(j) });
    follower.current = f;
    const off = onEvent("edu", (body) => f.event(body));
    return () => {
      off();
      f.stop();
      follower.current = null;
    };
  }, [id, api, onEvent]);

  const startGrading = async () => {
    setStarting(true);
    try {
      const started = await api.grade(id);
      if (started.total === 0) {
        toast(t("job.nothingNew"), "info");
        return;
      }
      // What the job drafts shows as being graded at once (unless its events already told more).
      if (follower.current?.start(started)) subs.setData(submissions.map((s): Submission => (s.status === "submitted" ? { ...s, status: "grading" } : s)));
    } catch (err) {
      toast(errorMessage(err), "error");
    } finally {
      setStarting(false);
    }
  };

  const exportCsv = async () => {
    setExporting(true);
    try {
      const text = await api.exportText("grades", id, "csv");
      downloadText(exportFileName(assignment.title, "grades.csv"), text, "text/csv");
    } catch (err) {
      toast(errorMessage(err), "error");
    } finally {
      setExporting(false);
    }
  };

  if (!rubric.data || !subs.data) {
    const failed = rubric.error ? rubric : subs;
    return (
      <div className={styles.frame}>
        <LoadState error={failed.error} status={failed.status} onRetry={failed.reload} rows={5} />
      </div>
    );
  }

  const items = rubric.data;
  const noRubric = assignment.questions.length === 0 || items.length === 0;
  const submitted = submissions.filter((s) => s.status === "submitted").length;
  const approved = submissions.filter((s) => s.status === "reviewed" || s.status === "released" || s.status === "returned").length;
  const provider = providerOf(summary.data?.s?.lms ?? null) ?? providerOf(assignment.lms);
  const providerName = provider ? (t.has(`providers.${provider}`) ? t(`providers.${provider}`) : provider) : null;
  const reviewed = progress.reduce((n, p) => n + p.reviewed, 0);
  const totalGrades = progress.reduce((n, p) => n + p.total, 0);
  const active = jobActive(job);
  const releaseCount = selected.size > 0 ? selected.size : releaseCandidates(submissions, new Set()).length;
  const gradeTitle = noRubric ? t("toolbar.needsRubric") : submitted === 0 ? t("toolbar.allDrafted") : undefined;

  return (
    <div className={styles.frame} data-testid="grade-overlay" data-personal={personal || undefined}>
      <header className={styles.head}>
        <p className={styles.lead} data-testid="grade-lead">
          {submissions.length > 0 ? t("lead", { approved, total: submissions.length }) : t("nothingYet")}
          {providerName && t("fromProvider", { provider: providerName })}
        </p>
        {submissions.length > 0 && (
          <div className={styles.bar}>
            <LearnProgress value={approved / submissions.length} label={t("approvedBar")} />
          </div>
        )}
        <BatchActions
          assignment={assignment}
          lms={provider}
          onPassedBack={() => {
            subs.reload();
            summary.reload();
          }}
        />
      </header>

      <div className={styles.toolbar} role="toolbar" aria-label={t("toolbar.label")}>
        <LearnSegmented
          label={t("toolbar.view")}
          value={view}
          onChange={setView}
          options={[
            { value: "sub", label: t("toolbar.grid"), testid: "view-grid" },
            { value: "q", label: t("toolbar.byQuestion"), testid: "view-question" },
          ]}
        />
        <span className={styles.count} data-testid="grade-reviewed">
          {gradeable.length > 0 ? t("toolbar.reviewed", { reviewed, total: totalGrades }) : t("nothingYet")}
        </span>
        <span className={styles.spacer} />
        {!personal && (
          <Button size="sm" onClick={() => void exportCsv()} disabled={exporting} data-testid="grade-csv">
            {t("toolbar.csv")}
          </Button>
        )}
        <Button size="sm" variant="primary" onClick={() => void startGrading()} disabled={active || starting || noRubric || submitted === 0} title={gradeTitle} data-testid="grade-start">
          {submitted > 0 ? t("toolbar.gradeCount", { count: submitted }) : t("toolbar.grade")}
        </Button>
        {!personal && (
          <Button size="sm" variant={view === "sub" ? "primary" : "plain"} onClick={() => setReleasing(true)} disabled={gradeable.length === 0} data-testid="grade-release">
            {releaseCount > 0 ? t("toolbar.releaseCount", { count: releaseCount }) : t("toolbar.release")}
          </Button>
        )}
      </div>
      {releasing && (
        <ReleaseDialog
          context={{ api, assignment, submissions, classLms }}
          selected={selected}
          onClose={() => setReleasing(false)}
          onDone={() => {
            subs.reload();
            summary.reload();
            setSelected(new Set());
          }}
        />
      )}

      {noRubric && <RubricSetup key={items.length} api={api} assignment={assignment} onSaved={rubric.setData} />}
      {job && <JobCard job={job} personal={personal} />}

      {gradeable.length === 0 ? (
        <LearnEmpty tool="grade" title={t("empty.title")} compact>
          {personal ? t("empty.personal") : t("empty.class")}
        </LearnEmpty>
      ) : view === "sub" ? (
        <Grid
          assignment={assignment}
          submissions={submissions}
          gradeable={gradeableIds}
          progress={progress}
          personal={personal}
          grading={active}
          selected={selected}
          onSelect={(sid, on) =>
            setSelected((all) => {
              const next = new Set(all);
              if (on) next.add(sid);
              else next.delete(sid);
              return next;
            })
          }
          onOpen={(sid, qid) => {
            setStudentId(sid);
            setQuestionId(qid);
            setView("q");
          }}
        />
      ) : (
        <ByQuestion
          api={api}
          assignment={assignment}
          submissions={submissions}
          gradeable={gradeable}
          progress={progress}
          rubric={items}
          questionId={questionId}
          studentId={student}
          onQuestion={setQuestionId}
          onStudent={setStudentId}
          setSubmissions={subs.setData}
          reloadSubmissions={subs.reload}
          setRubric={rubric.setData}
        />
      )}
    </div>
  );
}
