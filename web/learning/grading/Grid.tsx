// The grid: a row per student, a cell per question coloured by where its grade stands, the
// totals and statuses, each question's average below and a legend. A cell opens that student's
// answer to that question.

import { useTranslations } from "../../core/i18n";
import { cx } from "../../kit/cx";
import { cellTone, formatPoints, questionLabel, type Assignment, type QuestionProgress, type Submission } from "./logic";
import { SubmissionStatus } from "./SubmissionStatus";
import styles from "./grading.module.css";

export interface GridProps {
  assignment: Assignment;
  submissions: Submission[];
  gradeable: ReadonlySet<string>;
  progress: QuestionProgress[];
  personal: boolean;
  /** A job is drafting: pending cells shimmer. */
  grading: boolean;
  selected: ReadonlySet<string>;
  onSelect: (id: string, on: boolean) => void;
  onOpen: (submissionId: string, questionId: string) => void;
}

export function Grid({ assignment, submissions, gradeable, progress, personal, grading, selected, onSelect, onOpen }: GridProps) {
  const t = useTranslations("app.learn.grading.grid");
  const means = new Map(progress.map((p) => [p.questionId, p.mean]));
  return (
    <div className={styles.gridWrap}>
      <div className={styles.scroller}>
        <table className={styles.grid} aria-label={t("label")} data-testid="grade-grid">
          <thead>
            <tr>
              <th className={styles.pick} scope="col" />
              <th className={cx(styles.name, styles.sticky)} scope="col">
                {t("student")}
              </th>
              {assignment.questions.map((q) => (
                <th key={q.id} scope="col" className={styles.num}>
                  <span className={styles.colHead}>{t("question", { label: questionLabel(q.label) })}</span>
                  <span className={styles.colSub}>{t("outOf", { points: formatPoints(q.points) })}</span>
                </th>
              ))}
              <th scope="col" className={styles.num}>
                <span className={styles.colHead}>{t("total")}</span>
                <span className={styles.colSub}>{t("outOf", { points: formatPoints(assignment.points) })}</span>
              </th>
              <th scope="col">{t("status")}</th>
            </tr>
          </thead>
          <tbody>
            {submissions.map((s) => {
              const can = gradeable.has(s.id);
              return (
                <tr key={s.id} data-submission={s.id} data-selected={selected.has(s.id) || undefined}>
                  <td className={styles.pick}>
                    {can && <input type="checkbox" checked={selected.has(s.id)} onChange={(e) => onSelect(s.id, e.currentTarget.checked)} aria-label={t("select", { name: s.studentName })} />}
                  </td>
                  <th scope="row" className={cx(styles.name, styles.sticky)}>
                    {s.studentName}
                  </th>
                  {assignment.questions.map((q) => {
                    if (!can)
                      return (
                        <td key={q.id} className={styles.num} data-tone="none" title={t("notGradeable")}>
                          ·
                        </td>
                      );
                    const g = s.grades.find((x) => x.questionId === q.id);
                    const tone = cellTone(g);
                    // Work the agent is on shimmers until its drafts arrive.
                    const busy = grading && (tone === "pending" || (tone === "empty" && s.status === "grading"));
                    const score = formatPoints(g?.score);
                    return (
                      <td key={q.id} className={styles.num}>
                        <button
                          type="button"
                          className={cx(styles.cell, styles[`tone-${tone}`], busy && styles.shimmer)}
                          data-tone={tone}
                          data-busy={busy || undefined}
                          data-question={q.id}
                          aria-label={t("open", { name: s.studentName, label: questionLabel(q.label), score })}
                          onClick={() => onOpen(s.id, q.id)}
                        >
                          {(tone === "draft" || tone === "reviewed") && <span className={styles.cellDot} aria-hidden="true" />}
                          {score}
                        </button>
                      </td>
                    );
                  })}
                  <td className={cx(styles.num, styles.totalCell)} data-testid="grade-total">
                    {can ? formatPoints(s.total) : "·"}
                  </td>
                  <td>
                    <SubmissionStatus status={s.status} late={s.late} />
                  </td>
                </tr>
              );
            })}
          </tbody>
          <tfoot>
            <tr>
              <td className={styles.pick} />
              <th scope="row" className={cx(styles.name, styles.sticky)}>
                {personal ? t("average") : t("classAverage")}
              </th>
              {assignment.questions.map((q) => (
                <td key={q.id} className={styles.num} data-testid="grade-mean">
                  {formatPoints(means.get(q.id))}
                </td>
              ))}
              <td />
              <td />
            </tr>
          </tfoot>
        </table>
      </div>
      <ul className={styles.legend} aria-label={t("legend")}>
        <li>
          <span className={cx(styles.swatch, styles["tone-draft"])} aria-hidden="true" />
          {t("draft")}
        </li>
        <li>
          <span className={cx(styles.swatch, styles["tone-reviewed"])} aria-hidden="true" />
          {t("reviewed")}
        </li>
        <li>
          <span className={cx(styles.swatch, styles["tone-empty"])} aria-hidden="true" />
          {t("notGraded")}
        </li>
      </ul>
    </div>
  );
}
