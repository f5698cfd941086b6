// The by-question view's frame: a tab per question with how many of its grades are reviewed, and
// the student chosen from the list of gradeable work.

import { useTranslations } from "../../core/i18n";
import { CheckIcon } from "../../kit/glyphs";
import { cx } from "../../kit/cx";
import { questionLabel, type Assignment, type QuestionProgress, type Submission } from "./logic";
import styles from "./grading.module.css";

export interface ByQuestionProps {
  assignment: Assignment;
  gradeable: Submission[];
  progress: QuestionProgress[];
  questionId: string | null;
  studentId: string | null;
  onQuestion: (id: string) => void;
  onStudent: (id: string) => void;
}

export function ByQuestion({ assignment, gradeable, progress, questionId, studentId, onQuestion, onStudent }: ByQuestionProps) {
  const t = useTranslations("app.learn.grading.byQuestion");
  const student = gradeable.find((s) => s.id === studentId) ?? gradeable[0] ?? null;
  return (
    <div className={styles.byQuestion} data-testid="by-question" data-question={questionId ?? undefined} data-student={student?.id}>
      <div role="tablist" aria-label={t("questions")} className={styles.qTabs}>
        {assignment.questions.map((q) => {
          const p = progress.find((x) => x.questionId === q.id);
          const all = p !== undefined && p.total > 0 && p.reviewed >= p.total;
          return (
            <button key={q.id} type="button" role="tab" aria-selected={q.id === questionId} className={cx(styles.qTab, q.id === questionId && styles.qTabOn)} onClick={() => onQuestion(q.id)}>
              <span>{t("question", { label: questionLabel(q.label) })}</span>
              <span className={styles.hint}>{t("tab", { reviewed: p?.reviewed ?? 0, total: p?.total ?? 0 })}</span>
              {all && <CheckIcon />}
            </button>
          );
        })}
      </div>
      {student && (
        <select className={styles.select} aria-label={t("student")} value={student.id} onChange={(e) => onStudent(e.currentTarget.value)}>
          {gradeable.map((s, i) => (
            <option key={s.id} value={s.id}>
              {t("studentOption", { n: i + 1, name: s.studentName })}
            </option>
          ))}
        </select>
      )}
    </div>
  );
}
