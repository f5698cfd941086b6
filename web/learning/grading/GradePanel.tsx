// The grade panel of the by-question view: the score with its badges, the actions, the rubric
// card (toggle, edit an item for everyone, add one), the adjustments and the feedback. It is
// keyed by student and question, so what is typed stays through a failed save and a reload.

import { useState } from "react";
import { useTranslations } from "../../core/i18n";
import { Button } from "../../kit/Button";
import { cx } from "../../kit/cx";
import { LearnBadge, LearnSegmented } from "../kit/page";
import { formatPoints, gradeScore, inProgress, isReviewed, questionLabel, signedPoints, type Adjustment, type GradeQuestion, type QuestionGrade, type RubricItem, type RubricKind } from "./logic";
import { TextView } from "./TextView";
import styles from "./grading.module.css";

export interface GradePanelProps {
  studentName: string;
  question: GradeQuestion;
  grade: QuestionGrade;
  items: RubricItem[];
  rubric: RubricItem[];
  regrading: boolean;
  onApprove: () => void;
  onRegrade: () => void;
  onApproveAll: () => void;
  onToggle: (itemId: string) => void;
  /** Saves the adjustments and feedback as edited. */
  onEdit: (adjustments: Adjustment[], feedbackMd: string) => void;
  onEditItem: (item: RubricItem, label: string, points: number) => Promise<boolean>;
  onAddItem: (kind: RubricKind) => Promise<string | null>;
  onPin?: (itemId: string) => void;
  /** An applied item hovered: its pin shows as active. */
  onHoverItem?: (itemId: string) => void;
}

/** An adjustment row as typed: the points as text until it loses the focus. */
interface Row {
  points: string;
  negative: boolean;
  reason: string;
  page?: number;
  box?: number[];
}

const rowOf = (a: Adjustment): Row => ({ points: formatPoints(Math.abs(a.points)), negative: a.points <= 0, reason: a.reason, page: a.page, box: a.box });
const adjustmentOf = (r: Row): Adjustment => {
  const n = Math.abs(Number(r.points));
  const points = Number.isFinite(n) ? n : 0;
  return { points: r.negative ? -points : points, reason: r.reason, ...(r.page !== undefined ? { page: r.page } : {}), ...(r.box ? { box: r.box } : {}) };
};

export function GradePanel(p: GradePanelProps) {
  const t = useTranslations("app.learn.grading.panel");
  const { grade, question, items } = p;
  const [rows, setRows] = useState<Row[]>(() => grade.adjustments.map(rowOf));
  const [feedback, setFeedback] = useState(grade.feedbackMd);
  const [mode, setMode] = useState<"preview" | "edit">("preview");
  const [editing, setEditing] = useState<string | null>(null);
  const busy = inProgress(grade);
  const blank = grade.id === "";
  const adjustments = rows.map(adjustmentOf);
  const label = questionLabel(question.label);
  const score = busy || (blank && rows.length === 0) ? "–" : formatPoints(gradeScore({ ...grade, adjustments }, p.rubric));
  const badge = busy || blank ? t("notGraded") : grade.status === "approved" ? t("approved") : grade.status === "edited" ? t("edited") : t("draft");
  const pct = grade.aiConfidence !== null && !busy ? Math.round(grade.aiConfidence * 100) : null;

  const saveRows = (next: Row[]) => {
    setRows(next);
    p.onEdit(next.map(adjustmentOf), feedback);
  };

  return (
    <section className={styles.panel} aria-label={t("title")} data-testid="grade-panel" data-status={grade.status} data-grade={grade.id || undefined}>
      <div className={styles.panelHead}>
        <h3 className={styles.cardTitle}>{t("title")}</h3>
        <span className={styles.hint}>{p.studentName}</span>
      </div>
      <p className={styles.score} data-testid="grade-score">
        <strong>{score}</strong> / {formatPoints(question.points)}
      </p>
      <div className={styles.badges}>
        <LearnBadge tone={busy || blank ? "faint" : isReviewed(grade) ? "success" : "grade"}>{badge}</LearnBadge>
        {pct !== null && (
          <span title={t("confidenceTitle")}>
            <LearnBadge tone={pct < 80 ? "warn" : "neutral"}>{pct < 80 ? t("lowConfidence", { pct }) : t("confidence", { pct })}</LearnBadge>
          </span>
        )}
      </div>
      <div className={styles.actions}>
        <Button size="sm" variant="primary" onClick={p.onApprove} disabled={busy} data-testid="grade-approve" aria-keyshortcuts="A">
          {t("approve")}
        </Button>
        <Button size="sm" onClick={p.onRegrade} disabled={p.regrading || blank} data-testid="grade-regrade" aria-keyshortcuts="R">
          {t("regrade")}
        </Button>
        <Button size="sm" variant="quiet" onClick={p.onApproveAll} data-testid="grade-approve-all">
          {t("approveAll", { label })}
        </Button>
      </div>

      <div className={styles.card} data-testid="grade-rubric">
        <div className={styles.cardHead}>
          <h4 className={styles.cardTitle}>{t("rubric")}</h4>
          <span className={styles.hint}>{t("from", { points: formatPoints(items.some((i) => i.kind === "deduction") ? question.points : 0) })}</span>
        </div>
        <ul className={styles.items}>
          {items.map((item, n) => {
            const on = grade.appliedItems.includes(item.id);
            const pinned = grade.anchors.some((a) => a.itemId === item.id);
            return (
              <li key={item.id} data-item={item.id} data-applied={on || undefined}>
                {editing === item.id ? (
                  <ItemEditor item={item} onCancel={() => setEditing(null)} onSave={async (l, pts) => (await p.onEditItem(item, l, pts)) && setEditing(null)} />
                ) : (
                  <div className={styles.itemRow}>
                    <button type="button" className={cx(styles.item, on && styles.itemOn)} aria-pressed={on} disabled={busy} onClick={() => p.onToggle(item.id)} onMouseEnter={on ? () => p.onHoverItem?.(item.id) : undefined}>
                      <span className={styles.itemNo}>{n + 1}</span>
                      <span className={styles.itemLabel}>{item.label}</span>
                      <span className={cx(styles.itemPts, on ? (item.points < 0 ? styles.danger : styles.success) : styles.faint)}>{signedPoints(item.points)}</span>
                    </button>
                    {on && p.onPin && (
                      <button type="button" className={styles.linkButton} onClick={() => p.onPin?.(item.id)} data-testid="pin-item">
                        {pinned ? t("movePin", { label: item.label }) : t("pin", { label: item.label })}
                      </button>
                    )}
                    <button type="button" className={styles.linkButton} title={t("editForEveryone")} aria-label={t("editItem", { label: item.label })} onClick={() => setEditing(item.id)} data-testid="edit-item">
                      {t("edit")}
                    </button>
                  </div>
                )}
              </li>
            );
          })}
        </ul>
        <div className={styles.actions}>
          {(["deduction", "credit"] as const).map((kind) => (
            <Button key={kind} size="sm" variant="quiet" data-testid={`add-${kind}`} onClick={() => void p.onAddItem(kind).then((id) => id && setEditing(id))}>
              {t(kind)}
            </Button>
          ))}
        </div>
        <p className={styles.hint}>{t("rescoreNote")}</p>
      </div>

      <div className={styles.card} data-testid="grade-adjustments">
        <div className={styles.cardHead}>
          <h4 className={styles.cardTitle}>{t("adjustments")}</h4>
          <Button size="sm" variant="quiet" onClick={() => setRows([...rows, { points: "1", negative: true, reason: "" }])} data-testid="adjustment-add">
            {t("add")}
          </Button>
        </div>
        {rows.length === 0 ? (
          <p className={styles.hint}>{t("noAdjustments")}</p>
        ) : (
          rows.map((r, i) => {
            const set = (patch: Partial<Row>) => setRows(rows.map((x, j) => (j === i ? { ...x, ...patch } : x)));
            return (
              <div key={i} className={styles.adjustment} data-testid="adjustment">
                <button type="button" className={styles.signButton} title={t("flipSign")} aria-label={t("flipSign")} onClick={() => saveRows(rows.map((x, j) => (j === i ? { ...x, negative: !x.negative } : x)))}>
                  {r.negative ? "−" : "+"}
                </button>
                <input className={cx(styles.input, styles.adjPoints)} type="number" min={0} step={0.5} aria-label={t("points")} value={r.points} onChange={(e) => set({ points: e.currentTarget.value })} onBlur={() => saveRows(rows)} />
                <input className={styles.input} aria-label={t("reason")} value={r.reason} onChange={(e) => set({ reason: e.currentTarget.value })} onBlur={() => saveRows(rows)} />
                <button type="button" className={styles.linkButton} onClick={() => saveRows(rows.filter((_, j) => j !== i))}>
                  {t("remove")}
                </button>
              </div>
            );
          })
        )}
      </div>

      <div className={styles.card} data-testid="grade-feedback">
        <div className={styles.cardHead}>
          <h4 className={styles.cardTitle}>{t("feedback")}</h4>
          <LearnSegmented
            label={t("feedback")}
            value={mode}
            onChange={setMode}
            options={[
              { value: "preview", label: t("preview") },
              { value: "edit", label: t("edit") },
            ]}
          />
        </div>
        {mode === "edit" ? (
          <>
            <textarea
              className={cx(styles.input, styles.feedbackBox)}
              aria-label={t("feedback")}
              value={feedback}
              autoFocus
              onChange={(e) => setFeedback(e.currentTarget.value)}
              onBlur={() => feedback !== grade.feedbackMd && p.onEdit(adjustments, feedback)}
            />
            <p className={styles.hint}>{t("feedbackHint")}</p>
          </>
        ) : (
          // A block of rendered text cannot sit in a <button>: a focusable element acts as one.
          <div
            role="button"
            tabIndex={0}
            className={styles.feedbackPreview}
            onClick={() => setMode("edit")}
            onKeyDown={(e) => {
              if (e.key !== "Enter" && e.key !== " ") return;
              e.preventDefault();
              setMode("edit");
            }}
            data-testid="feedback-preview"
          >
            {feedback.trim() ? <TextView text={feedback} /> : <span className={styles.hint}>{t("noFeedback")}</span>}
          </div>
        )}
      </div>
    </section>
  );
}

function ItemEditor({ item, onSave, onCancel }: { item: RubricItem; onSave: (label: string, points: number) => Promise<unknown>; onCancel: () => void }) {
  const t = useTranslations("app.learn.grading.panel");
  const [negative, setNegative] = useState(item.points < 0);
  const [points, setPoints] = useState(formatPoints(Math.abs(item.points)));
  const [label, setLabel] = useState(item.label);
  const [saving, setSaving] = useState(false);
  const n = Number(points);
  const valid = points.trim() !== "" && Number.isFinite(n) && n >= 0;
  return (
    <form
      className={styles.itemEditor}
      data-testid="item-editor"
      onSubmit={(e) => {
        e.preventDefault();
        if (!valid) return;
        setSaving(true);
        void onSave(label.trim() || item.label, (negative ? -1 : 1) * Math.abs(n)).finally(() => setSaving(false));
      }}
    >
      <button type="button" className={styles.signButton} title={t("flipSign")} aria-label={t("flipSign")} onClick={() => setNegative(!negative)}>
        {negative ? "−" : "+"}
      </button>
      <input className={cx(styles.input, styles.adjPoints)} type="number" min={0} step={0.5} aria-label={t("points")} value={points} onChange={(e) => setPoints(e.currentTarget.value)} />
      <input className={styles.input} aria-label={t("itemLabel")} value={label} onChange={(e) => setLabel(e.currentTarget.value)} />
      <Button size="sm" variant="primary" type="submit" disabled={!valid || saving} data-testid="item-save">
        {t("saveForEveryone")}
      </Button>
      <Button size="sm" variant="quiet" onClick={onCancel}>
        {t("cancel")}
      </Button>
    </form>
  );
}
