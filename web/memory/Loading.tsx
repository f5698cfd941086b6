// What a tab shows before its first answer: skeletons, then after a while that Quarn is waking;
// or the load's error with a retry.

import { useTranslations } from "../core/i18n/provider";
import { ErrorNotice, Skeleton, SkeletonRows, Spinner } from "../kit/states";
import styles from "./knows.module.css";

export function Loading({ error, waking, onRetry }: { error: string | null; waking: boolean; onRetry: () => void }) {
  const t = useTranslations("app.knows");
  if (error)
    return (
      <div data-memory-state="error">
        <ErrorNotice text={`${t("loadError")} ${error}`} onRetry={onRetry} />
      </div>
    );
  if (waking)
    return (
      <div className={styles.waking} role="status" data-memory-state="waking">
        <Spinner size={20} />
        <strong>{t("waking")}</strong>
        <span className={styles.muted}>{t("wakingHint")}</span>
      </div>
    );
  return (
    <div className={styles.loading} aria-busy="true" data-memory-state="loading">
      <span className="visually-hidden" role="status">
        {t("loading")}
      </span>
      <Skeleton className={styles.skeletonBar} />
      <SkeletonRows count={4} />
    </div>
  );
}
