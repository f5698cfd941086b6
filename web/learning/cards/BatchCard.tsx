// A personal batch of graded work in a reply: its stats, a row per piece of work with its total,
// status and a flag where Quarn wasn't sure, feedback to copy, and the batch actions led by
// Review. It reloads when the grading overlay for this batch closes, and while Quarn may not grade
// the batch, whenever the page is shown again (the teacher may have graded elsewhere).

import { useEffect, useRef, useState } from "react";
import { errorMessage } from "../../core/client/errors";
import { useTranslations } from "../../core/i18n";
import { useSearchParams } from "../../core/router/router";
import { useApp } from "../../core/session/context";
import { copyText } from "../../kit/clipboard";
import { gradingApiOf } from "../grading/api";
import { BatchActions } from "../grading/BatchActions";
import { formatPoints, type BatchSummary, type SubmissionStatusName } from "../grading/logic";
import { batchStatsLine, feedbackText, providerOf } from "../grading/release-logic";
import { SubmissionStatus } from "../grading/SubmissionStatus";
import { ChatLink } from "../study/chat-link";
import { CardFrame } from "./Frame";
import { cardCache, cardKey, useCardData } from "./load";
import styles from "./cards.module.css";

export function BatchCard({ id, label }: { id: string; label: string }) {
  const t = useTranslations("app.learn.cards.batch");
  const tg = useTranslations("app.learn.grading");
  const app = useApp();
  const api = gradingApiOf(app.client);
  const [round, setRound] = useState(0);
  const reload = () => {
    cardCache.drop(cardKey("batch", id));
    setRound((r) => r + 1);
  };
  const { data, error } = useCardData<BatchSummary>(cardKey("batch", id), round, () => api.batchSummary(id));
  // A reload keeps the last summary on screen until the new one comes.
  const [shown, setShown] = useState<BatchSummary | null>(null);
  if (data && data !== shown) setShown(data);
  const summary = data ?? shown;

  // The overlay for this batch was open and has closed.
  const open = useSearchParams().get("grade");
  const before = useRef(open);
  useEffect(() => {
    const was = before.current;
    before.current = open;
    if (was === id && !open) reload();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, id]);

  const aiOff = summary?.aiGrading === false;
  useEffect(() => {
    if (!aiOff) return;
    const seen = () => document.visibilityState === "visible" && reload();
    document.addEventListener("visibilitychange", seen);
    return () => document.removeEventListener("visibilitychange", seen);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [aiOff, id]);

  const copy = async (submissionId: string, name: string) => {
    try {
      const [assignment, submissions] = await Promise.all([api.assignment(id), api.submissions(id)]);
      const submission = submissions.find((s) => s.id === submissionId);
      if (!submission) return;
      if (await copyText(feedbackText(assignment, submission, tg))) app.toast(t("copied", { name }), "success");
    } catch (err) {
      app.toast(errorMessage(err), "error");
    }
  };

  const assignment = summary?.assignment as { id?: string; title?: string } | undefined;
  const title = assignment?.title || label;
  const rows = summary?.rows ?? [];
  const graded = rows.filter((r) => r.total !== null).length;
  return (
    <CardFrame
      kind="batch"
      title={title}
      meta={summary?.stats ? batchStatsLine(summary.stats, tg) : null}
      loading={!summary && !error}
      error={summary ? null : error}
      foot={
        <BatchActions
          assignment={{ id: assignment?.id ?? id, title }}
          lms={providerOf(summary?.lms ?? null)}
          review={
            <ChatLink className={styles.primary} href={"/app?grade=" + encodeURIComponent(assignment?.id ?? id)} data-testid="batch-review">
              {t("review")}
            </ChatLink>
          }
          onPassedBack={reload}
        />
      }
    >
      {summary &&
        (rows.length === 0 ? (
          <p className={styles.quiet}>{t("empty")}</p>
        ) : (
          <>
            {graded === 0 && !aiOff && <p className={styles.quiet}>{t("notGraded")}</p>}
            <div className={styles.tableWrap}>
              <table className={styles.table} data-testid="batch-table">
                <thead>
                  <tr>
                    <th scope="col">{t("student")}</th>
                    <th scope="col" className={styles.num}>
                      {t("score")}
                    </th>
                    <th scope="col">{t("status")}</th>
                    <th scope="col">
                      <span className={styles.hidden}>{t("feedback")}</span>
                    </th>
                  </tr>
                </thead>
                <tbody>
                  {rows.map((r) => (
                    <tr key={r.submissionId} data-submission={r.submissionId}>
                      <th scope="row">{r.studentName}</th>
                      <td className={styles.num}>
                        {formatPoints(r.total)} / {formatPoints(r.max)}
                      </td>
                      <td>
                        <span className={styles.statusCell}>
                          <SubmissionStatus status={r.status as SubmissionStatusName} />
                          {r.flagged && (
                            <span className={styles.check} title={t("checkTip")} data-testid="batch-check">
                              {t("check")}
                            </span>
                          )}
                        </span>
                      </td>
                      <td className={styles.copyCell}>
                        <button type="button" className={styles.copy} aria-label={t("copyFor", { name: r.studentName })} title={t("copyFor", { name: r.studentName })} onClick={() => void copy(r.submissionId, r.studentName)}>
                          {t("copy")}
                        </button>
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
          </>
        ))}
    </CardFrame>
  );
}
