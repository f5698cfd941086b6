// The actions a batch of grades shares in the overlay's header and the batch card: an element
// placed first (the card's Review), the grades CSV, the feedback PDFs and, for a class linked to
// a learning management system, the pass-back with its result as a badge. One runs at a time.

import { useState, type ReactNode } from "react";
import { errorMessage } from "../../core/client/errors";
import { useTranslations } from "../../core/i18n";
import { useApp } from "../../core/session/context";
import { Button } from "../../kit/Button";
import { saveBlob } from "../../kit/files";
import { Spinner } from "../../kit/states";
import { LearnBadge } from "../kit/page";
import { gradingApiOf, type PassbackResult } from "./api";
import { exportFileName, type Assignment } from "./logic";
import { lmsName, passbackSummary } from "./release-logic";
import styles from "./grading.module.css";

export interface BatchActionsProps {
  assignment: Pick<Assignment, "id" | "title">;
  /** The linked system's provider, or none. */
  lms: string | null;
  review?: ReactNode;
  onPassedBack?: () => void;
  size?: "sm" | "md";
}

type Action = "csv" | "pdf" | "passback";

export function BatchActions({ assignment, lms, review, onPassedBack, size = "sm" }: BatchActionsProps) {
  const t = useTranslations("app.learn.grading");
  const app = useApp();
  const api = gradingApiOf(app.client);
  const [running, setRunning] = useState<Action | null>(null);
  const [result, setResult] = useState<PassbackResult | null>(null);
  const provider = lms ? lmsName(lms, t) : null;

  const run = async (action: Action, work: () => Promise<void>) => {
    setRunning(action);
    try {
      await work();
    } catch (err) {
      app.toast(errorMessage(err), "error");
    } finally {
      setRunning(null);
    }
  };

  const csv = () =>
    run("csv", async () => {
      const text = await api.gradesCsv(assignment.id);
      await saveBlob(exportFileName(assignment.title, "grades.csv"), new Blob([text], { type: "text/csv" }));
    });
  const pdf = () =>
    run("pdf", async () => {
      const data = await api.feedbackPdf({ assignmentId: assignment.id });
      await saveBlob(exportFileName(assignment.title, "feedback.pdf"), new Blob([data], { type: "application/pdf" }));
    });
  const passback = () =>
    run("passback", async () => {
      const answer = await api.passback(assignment.id);
      setResult(answer);
      if (answer.failed.length > 0) app.toast(passbackSummary(answer, provider!, t), "error");
      onPassedBack?.();
    });

  const button = (action: Action, label: string, onClick: () => Promise<void>) => (
    <Button size={size} onClick={() => void onClick()} disabled={running !== null} aria-busy={running === action || undefined} data-testid={`batch-${action}`}>
      {running === action && <Spinner />}
      {label}
    </Button>
  );

  return (
    <div className={styles.batchActions} role="group" aria-label={t("actions.label")}>
      {review}
      {button("csv", t("actions.csv"), csv)}
      {button("pdf", t("actions.pdf"), pdf)}
      {provider && button("passback", t("actions.passback", { provider }), passback)}
      {provider && result && (
        <span data-testid="passback-badge">
          <LearnBadge tone={result.failed.length > 0 ? "warn" : "success"}>{passbackSummary(result, provider, t)}</LearnBadge>
        </span>
      )}
    </div>
  );
}
