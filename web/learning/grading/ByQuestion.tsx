// The by-question view: a tab per question with how many of its grades are reviewed, the student
// chosen from the gradeable work (previous, next, the list), the question's prompt and the
// student's answer, and the grade panel. A grade is written locally first, then to the service,
// whose answer replaces it; a failure toasts and reloads while the panel keeps what was typed.

import { useEffect, useEffectEvent, useRef, useState } from "react";
import { errorMessage } from "../../core/client/errors";
import { useTranslations } from "../../core/i18n";
import { useApp } from "../../core/session/context";
import { Button } from "../../kit/Button";
import { CheckIcon } from "../../kit/glyphs";
import { cx } from "../../kit/cx";
import { Modal } from "../../kit/Modal";
import { Kbd } from "../kit/page";
import type { GradingApi } from "./api";
import { GradePanel } from "./GradePanel";
import { TextView } from "./TextView";
import { pagesForQuestion, whenIdle } from "./page-cache";
import { PageView, pageCacheOf } from "./PageView";
import {
  blankGrade,
  inProgress,
  gradingKeyAction,
  nextToReview,
  pinsOf,
  placeAnchor,
  questionLabel,
  rescoreSubmissions,
  saveEach,
  setAdjustments,
  toggleRubricItem,
  upsertGrade,
  type Adjustment,
  type Assignment,
  type GradeQuestion,
  type GradeStatus,
  type QuestionGrade,
  type QuestionProgress,
  type RubricItem,
  type RubricKind,
  type Submission,
} from "./logic";
import styles from "./grading.module.css";

export interface ByQuestionProps {
  api: GradingApi;
  assignment: Assignment;
  submissions: Submission[];
  gradeable: Submission[];
  progress: QuestionProgress[];
  rubric: RubricItem[];
  questionId: string | null;
  studentId: string | null;
  onQuestion: (id: string) => void;
  onStudent: (id: string) => void;
  setSubmissions: (all: Submission[]) => void;
  reloadSubmissions: () => void;
  setRubric: (items: RubricItem[]) => void;
}

/** Keyed by student and question, so a pin being placed or an active one stays with its page. */
export function ByQuestion(p: ByQuestionProps) {
  const student = p.gradeable.find((s) => s.id === p.studentId) ?? p.gradeable[0] ?? null;
  const question = p.assignment.questions.find((q) => q.id === p.questionId) ?? p.assignment.questions[0] ?? null;
  return student && question ? <Review key={student.id + ":" + question.id} {...p} student={student} question={question} /> : null;
}

function Review(p: ByQuestionProps & { student: Submission; question: GradeQuestion }) {
  const { api, assignment, gradeable, progress, student, question, onQuestion, onStudent } = p;
  const t = useTranslations("app.learn.grading.byQuestion");
  const [help, setHelp] = useState(false);
  const [placing, setPlacing] = useState<string | null>(null);
  const [activePin, setActivePin] = useState<string | null>(null);
  const root = useRef<HTMLDivElement | null>(null);
  const app = useApp();
  const { toast } = app;
  const cache = pageCacheOf(app.client);
  const [regrading, setRegrading] = useState(false);
  // A regrade brings a new draft: the panel starts afresh from it.
  const [round, setRound] = useState(0);
  // The submissions as last written, so saves one after another each build on the one before.
  const latest = useRef(p.submissions);
  useEffect(() => {
    latest.current = p.submissions;
  }, [p.submissions]);
  const rubricRef = useRef(p.rubric);
  useEffect(() => {
    rubricRef.current = p.rubric;
  }, [p.rubric]);

  const label = questionLabel(question.label);
  const items = p.rubric.filter((i) => i.questionId === question.id).sort((a, b) => (a.ord ?? 0) - (b.ord ?? 0));
  const gradeOf = (s: Submission) => s.grades.find((g) => g.questionId === question.id) ?? blankGrade(s.id, question);
  const grade = gradeOf(student);
  const at = gradeable.findIndex((s) => s.id === student.id);
  const pages = pagesForQuestion(student.pages ?? [], question.id);
  const pins = pinsOf(grade, items, t("adjustment"));
  const placingItem = items.find((i) => i.id === placing) ?? null;

  const place = (page: number, box: number[]) => {
    if (!placing) return;
    quietly(save(student.id, placeAnchor(grade, placing, page, box), "edited"));
    setActivePin("item:" + placing);
    setPlacing(null);
  };

  const write = (submissionId: string, g: QuestionGrade, total?: number | null) => {
    const next = latest.current.map((s) => (s.id === submissionId ? upsertGrade(s, g, assignment.questions, total) : s));
    latest.current = next;
    p.setSubmissions(next);
  };

  /** Local first, then the service; throws after toasting and reloading when the service refuses. */
  const save = async (submissionId: string, g: QuestionGrade, status: GradeStatus) => {
    const local = { ...g, status };
    write(submissionId, local);
    const fields = { appliedItems: local.appliedItems, adjustments: local.adjustments, anchors: local.anchors, feedbackMd: local.feedbackMd, status };
    try {
      const answer = g.id ? await api.updateQuestionGrade(g.id, fields) : await api.gradeByHand(submissionId, g.questionId, fields);
      write(submissionId, answer.grade, answer.total);
    } catch (err) {
      toast(errorMessage(err), "error");
      p.reloadSubmissions();
      throw err;
    }
  };
  const quietly = (run: Promise<unknown>) => void run.catch(() => undefined);

  const approve = () => {
    if (inProgress(grade)) return;
    quietly(save(student.id, grade, "approved"));
    const after = latest.current.filter((s) => gradeable.some((x) => x.id === s.id));
    const next = nextToReview(after, student.id, question.id);
    if (next) onStudent(next);
    else toast(t("allReviewed", { label }), "success");
  };

  const toggle = (itemId: string) => {
    if (inProgress(grade)) return;
    quietly(save(student.id, toggleRubricItem(grade, itemId, rubricRef.current), "edited"));
  };

  const regrade = async () => {
    if (!grade.id) return;
    setRegrading(true);
    try {
      const answer = await api.regradeWithAi(grade.id);
      write(student.id, answer.grade, answer.total);
      setRound((n) => n + 1);
      toast(t("regraded"), "success");
    } catch (err) {
      toast(errorMessage(err), "error");
    } finally {
      setRegrading(false);
    }
  };

  const approveAll = async () => {
    const drafts = gradeable.flatMap((s) => s.grades.filter((g) => g.questionId === question.id && g.status === "ai").map((g) => ({ s, g })));
    if (drafts.length === 0) {
      toast(t("noDrafts", { label }), "info");
      return;
    }
    // Each failure has toasted already; the count is of the grades saved.
    const saved = await saveEach(drafts, ({ s, g }) => save(s.id, g, "approved"), () => undefined);
    if (saved > 0) toast(t("approvedAll", { count: saved, label }), "success");
  };

  const edit = (adjustments: Adjustment[], feedbackMd: string) => {
    quietly(save(student.id, { ...setAdjustments(grade, adjustments, rubricRef.current), feedbackMd }, "edited"));
  };

  const editItem = async (item: RubricItem, label: string, points: number) => {
    try {
      const answer = await api.updateRubricItem(item.id, { label, points });
      const rubric = rubricRef.current.map((i) => (i.id === item.id ? { ...i, ...answer.item } : i));
      rubricRef.current = rubric;
      p.setRubric(rubric);
      const { submissions } = rescoreSubmissions(latest.current, rubric, item.id);
      latest.current = submissions;
      p.setSubmissions(submissions);
      toast(answer.affected > 0 ? t("rescored", { count: answer.affected }) : t("itemSaved"), "success");
      p.reloadSubmissions();
      return true;
    } catch (err) {
      toast(errorMessage(err), "error");
      return false;
    }
  };

  const addItem = async (kind: RubricKind): Promise<string | null> => {
    const before = new Set(rubricRef.current.map((i) => i.id));
    try {
      const items = await api.putRubric(assignment.id, [
        ...rubricRef.current.map(({ id, questionId, label, points, description, kind }) => ({ id, questionId, label, points, description: description ?? "", kind })),
        { questionId: question.id, label: kind === "deduction" ? t("newDeduction") : t("newCredit"), points: kind === "deduction" ? -1 : 1, description: "", kind },
      ]);
      rubricRef.current = items;
      p.setRubric(items);
      return items.find((i) => !before.has(i.id))?.id ?? null;
    } catch (err) {
      toast(errorMessage(err), "error");
      return null;
    }
  };

  // The next and previous students' pages for this question load ahead while the browser is idle.
  const neighbours = [gradeable[at + 1], gradeable[at - 1]].filter((s): s is Submission => !!s);
  const ahead = neighbours.map((s) => s.id).join(" ");
  const prefetch = useEffectEvent(() => {
    for (const s of neighbours) cache.prefetchPages(pagesForQuestion(s.pages ?? [], question.id).map((x) => x.page));
  });
  useEffect(() => whenIdle(() => prefetch()), [ahead, question.id]);

  const onKey = useEffectEvent((e: KeyboardEvent) => {
    const el = e.target instanceof HTMLElement ? e.target : null;
    const inField = !!el && (el.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(el.tagName));
    // The overlay this view sits in is itself a dialog; any other one holds the keys.
    const dialogOpen = help || [...document.querySelectorAll("[role=dialog], [role=alertdialog]")].some((d) => !d.contains(root.current));
    const action = gradingKeyAction({ key: e.key, metaKey: e.metaKey, ctrlKey: e.ctrlKey, altKey: e.altKey, inField, dialogOpen }, { items: items.length, student: at, students: gradeable.length });
    if (!action) return;
    e.preventDefault();
    if (action.kind === "toggle") toggle(items[action.index]!.id);
    else if (action.kind === "approve") approve();
    else if (action.kind === "regrade") void regrade();
    else if (action.kind === "student") onStudent(gradeable[at + action.step]!.id);
    else if (action.kind === "question") {
      const qs = assignment.questions;
      const q = qs[qs.findIndex((x) => x.id === question.id) + action.step];
      if (q) onQuestion(q.id);
    } else setHelp((h) => !h);
  });
  useEffect(() => {
    const listen = (e: KeyboardEvent) => onKey(e);
    window.addEventListener("keydown", listen);
    return () => window.removeEventListener("keydown", listen);
  }, []);

  const keys: [string, string][] = [
    ["1–9", t("keys.toggle")],
    ["A", t("keys.approve")],
    ["J / K", t("keys.students")],
    ["R", t("keys.regrade")],
    ["[ / ]", t("keys.questions")],
    ["?", t("keys.help")],
  ];

  return (
    <div ref={root} className={styles.byQuestionView}>
      <Modal open={help} onClose={() => setHelp(false)} title={t("shortcuts")} size="sm">
        <dl className={styles.keys} data-testid="grading-keys">
          {keys.map(([k, what]) => (
            <div key={k}>
              <dt>
                <Kbd>{k}</Kbd>
              </dt>
              <dd>{what}</dd>
            </div>
          ))}
        </dl>
      </Modal>
      <div className={styles.byQuestion} data-testid="by-question" data-question={question.id} data-student={student.id}>
        <div role="tablist" aria-label={t("questions")} className={styles.qTabs}>
          {assignment.questions.map((q) => {
            const pr = progress.find((x) => x.questionId === q.id);
            const all = pr !== undefined && pr.total > 0 && pr.reviewed >= pr.total;
            return (
              <button key={q.id} type="button" role="tab" aria-selected={q.id === question.id} className={cx(styles.qTab, q.id === question.id && styles.qTabOn)} onClick={() => onQuestion(q.id)}>
                <span>{t("question", { label: questionLabel(q.label) })}</span>
                <span className={styles.hint}>{t("tab", { reviewed: pr?.reviewed ?? 0, total: pr?.total ?? 0 })}</span>
                {all && <CheckIcon />}
              </button>
            );
          })}
        </div>
        <div className={styles.studentNav}>
          <Button size="sm" variant="quiet" disabled={at <= 0} onClick={() => onStudent(gradeable[at - 1]!.id)} data-testid="student-previous">
            {t("previous")}
          </Button>
          <select className={styles.select} aria-label={t("student")} value={student.id} onChange={(e) => onStudent(e.currentTarget.value)}>
            {gradeable.map((s, i) => (
              <option key={s.id} value={s.id}>
                {t("studentOption", { n: i + 1, name: s.studentName })}
              </option>
            ))}
          </select>
          <Button size="sm" variant="quiet" disabled={at >= gradeable.length - 1} onClick={() => onStudent(gradeable[at + 1]!.id)} data-testid="student-next">
            {t("next")}
          </Button>
          <Button size="sm" variant="quiet" onClick={() => setHelp(true)} aria-label={t("shortcuts")} title={t("shortcuts")} data-testid="grading-keys-open">
            ?
          </Button>
        </div>
      </div>
      <div className={styles.reviewBody}>
        <div className={styles.answer} data-testid="answer">
          <p className={styles.prompt}>
            <strong>{t("question", { label })}</strong> {question.prompt_md?.trim() ? <TextView text={question.prompt_md} inline /> : t("noPrompt")}
          </p>
          {placingItem && (
            <p className={styles.placingBanner} role="status" data-testid="placing">
              {t("placing", { label: placingItem.label })}{" "}
              <button type="button" className={styles.linkButton} onClick={() => setPlacing(null)}>
                {t("cancelPlacing")}
              </button>
            </p>
          )}
          {pages.length > 0 && (
            <div className={styles.pages}>
              {pages.map(({ page, n }) => (
                <PageView
                  key={page.blob + n}
                  cache={cache}
                  page={page}
                  n={n}
                  region={question.region && question.region.page === n ? question.region.box : null}
                  pins={pins.filter((x) => x.page === n)}
                  active={activePin}
                  onActivate={(key) => setActivePin((a) => (a === key ? null : key))}
                  onPlace={placing ? (box) => place(n, box) : null}
                />
              ))}
            </div>
          )}
          {(student.textMd ?? "").trim() !== "" ? (
            <div className={styles.card}>
              <h4 className={styles.cardTitle}>{t("typedAnswer")}</h4>
              <TextView text={student.textMd ?? ""} />
            </div>
          ) : pages.length === 0 ? (
            <p className={styles.hint}>{t("noPages")}</p>
          ) : null}
        </div>
        <GradePanel
          key={`${student.id}:${question.id}:${round}`}
          studentName={student.studentName}
          question={question}
          grade={grade}
          items={items}
          rubric={p.rubric}
          regrading={regrading}
          onApprove={approve}
          onRegrade={() => void regrade()}
          onApproveAll={() => void approveAll()}
          onToggle={toggle}
          onEdit={edit}
          onEditItem={editItem}
          onAddItem={addItem}
          onPin={pages.length > 0 ? setPlacing : undefined}
          onHoverItem={(itemId) => grade.anchors.some((a) => a.itemId === itemId) && setActivePin("item:" + itemId)}
        />
      </div>
    </div>
  );
}
