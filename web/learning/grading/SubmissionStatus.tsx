// A submission's status as a badge, with "Late" beside it for late work.

import { useTranslations } from "../../core/i18n";
import { LearnBadge, type LearnBadgeTone } from "../kit/page";
import type { SubmissionStatusName } from "./logic";
import styles from "./grading.module.css";

const TONES: Record<SubmissionStatusName, LearnBadgeTone> = {
  missing: "faint",
  submitted: "neutral",
  grading: "grade",
  graded: "grade",
  reviewed: "success",
  released: "accent",
  returned: "accent",
};

export function SubmissionStatus({ status, late = false }: { status: SubmissionStatusName; late?: boolean }) {
  const t = useTranslations("app.learn.grading.status");
  const tone = TONES[status] ?? "neutral";
  return (
    <span className={styles.status} data-status={status}>
      <LearnBadge tone={tone}>{t.has(status) ? t(status) : status}</LearnBadge>
      {late && <LearnBadge tone="warn">{t("late")}</LearnBadge>}
    </span>
  );
}
