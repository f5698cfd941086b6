// The rubric set-up card, shown while the work has no questions or no rubric items: rows of
// credits and deductions per question, saved together; or, without questions, a chat that asks
// Quarn to draft them. Rows stay as typed when a save fails.

import { useState } from "react";
import { errorMessage } from "../../core/client/errors";
import { useTranslations } from "../../core/i18n";
import { Link } from "../../core/router/router";
import { useApp } from "../../core/session/context";
import { Button } from "../../kit/Button";
import { studyChatPath } from "../study/targets";
import type { GradingApi } from "./api";
import { formatPoints, questionLabel, rubricItemsOf, validRubricRows, type Assignment, type RubricItem, type RubricKind, type RubricRow } from "./logic";
import styles from "./grading.module.css";

interface Row extends RubricRow {
  key: number;
}

let nextKey = 1;
const emptyRow = (questionId: string): Row => ({ key: nextKey++, questionId, kind: "credit", label: "", points: "" });

export function RubricSetup({ api, assignment, onSaved }: { api: GradingApi; assignment: Assignment; onSaved: (items: RubricItem[]) => void }) {
  const t = useTranslations("app.learn.grading.rubric");
  const { toast } = useApp();
  const [rows, setRows] = useState<Row[]>(() => assignment.questions.map((q) => emptyRow(q.id)));
  const [saving, setSaving] = useState(false);
  const hasQuestions = assignment.questions.length > 0;
  const valid = validRubricRows(rows).length;
  const instructions = (assignment.instructionsMd ?? "").trim();
  const prompt = instructions ? t("promptWith", { title: assignment.title, instructions: [...instructions].slice(0, 160).join("") }) : t("prompt", { title: assignment.title });

  const change = (key: number, patch: Partial<RubricRow>) => setRows((all) => all.map((r) => (r.key === key ? { ...r, ...patch } : r)));
  const save = async () => {
    setSaving(true);
    try {
      const items = await api.putRubric(assignment.id, rubricItemsOf(rows));
      toast(t("saved"), "success");
      onSaved(items);
    } catch (err) {
      toast(errorMessage(err), "error");
    } finally {
      setSaving(false);
    }
  };

  return (
    <section className={styles.card} data-testid="rubric-setup" aria-labelledby="rubric-setup-title">
      <div className={styles.cardHead}>
        <div>
          <h3 id="rubric-setup-title" className={styles.cardTitle}>
            {t("title")}
          </h3>
          <p className={styles.hint}>{hasQuestions ? t("withQuestions") : t("noQuestions")}</p>
        </div>
        <Link className={styles.linkButton} href={studyChatPath({ q: prompt, assignment: assignment.id })} data-testid="rubric-ask">
          {t("ask")}
        </Link>
      </div>
      {assignment.questions.map((q) => (
        <fieldset key={q.id} className={styles.rubricQuestion} data-question={q.id}>
          <legend className={styles.legendText}>
            {t("question", { label: questionLabel(q.label) })}
            {t("separator")}
            {t("points", { points: formatPoints(q.points) })}
          </legend>
          {rows
            .filter((r) => r.questionId === q.id)
            .map((r, i) => (
              <div key={r.key} className={styles.rubricRow}>
                <select aria-label={t("kind")} value={r.kind} onChange={(e) => change(r.key, { kind: e.currentTarget.value as RubricKind })} className={styles.select}>
                  <option value="credit">{t("credit")}</option>
                  <option value="deduction">{t("deduction")}</option>
                </select>
                <input
                  className={styles.input}
                  aria-label={`${t("label")} ${i + 1}`}
                  placeholder={r.kind === "credit" ? t("creditPlaceholder") : t("deductionPlaceholder")}
                  value={r.label}
                  maxLength={200}
                  onChange={(e) => change(r.key, { label: e.currentTarget.value })}
                />
                <label className={styles.points}>
                  <input className={styles.input} type="number" inputMode="decimal" step="0.5" min="0" value={r.points} onChange={(e) => change(r.key, { points: e.currentTarget.value })} />
                  <span>{t("pts")}</span>
                </label>
              </div>
            ))}
          <Button size="sm" variant="quiet" onClick={() => setRows((all) => [...all, emptyRow(q.id)])}>
            {t("add")}
          </Button>
        </fieldset>
      ))}
      {hasQuestions && (
        <div className={styles.cardFoot}>
          <Button variant="primary" disabled={valid === 0 || saving} onClick={() => void save()} data-testid="rubric-save">
            {valid > 0 ? t("saveCount", { count: valid }) : t("save")}
          </Button>
        </div>
      )}
    </section>
  );
}
