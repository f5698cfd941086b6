// The agent's grading job as it goes: what it is doing, how far it got (and how many need a
// look), and once done, what happens to the drafts.

import { useTranslations } from "../../core/i18n";
import { LearnProgress } from "../kit/parts";
import type { GradingJob } from "./logic";
import styles from "./grading.module.css";

export function JobCard({ job, personal }: { job: GradingJob; personal: boolean }) {
  const t = useTranslations("app.learn.grading.job");
  const title = job.status === "done" ? t("done") : job.status === "failed" ? t("failed") : t("running");
  const count = job.failed > 0 ? t("countFailed", { done: job.done, total: job.total, failed: job.failed }) : t("count", { done: job.done, total: job.total });
  return (
    <section className={styles.job} data-testid="grading-job" data-status={job.status} aria-live="polite">
      <div className={styles.jobHead}>
        <strong>{title}</strong>
        <span className={styles.hint}>{count}</span>
      </div>
      <div className={styles.bar}>
        <LearnProgress value={job.total === 0 ? 1 : job.done / job.total} label={t("progress")} />
      </div>
      {job.status === "done" && <p className={styles.hint}>{personal ? t("draftsPersonal") : t("draftsClass")}</p>}
    </section>
  );
}
