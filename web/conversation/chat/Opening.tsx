// What the thread shows while a chat opens with nothing to show yet, and when opening failed;
// and the note that the agent works on the chat from elsewhere.
import { useTranslations } from "../../core/i18n";
import { ErrorNotice, SkeletonRows, Spinner } from "../../kit";
import styles from "./opening.module.css";

export function OpeningState({ waking, failed, onRetry }: { waking: boolean; failed: string | null; onRetry: () => void }) {
  const t = useTranslations("app.gate.inline");
  if (failed !== null) {
    return (
      <div className={styles.opening} data-opening="failed">
        <ErrorNotice text={failed} onRetry={onRetry} />
      </div>
    );
  }
  return (
    <div className={styles.opening} data-opening={waking ? "waking" : "loading"} aria-busy="true">
      {waking && (
        <p className={styles.waking} role="status">
          {t("history")}
        </p>
      )}
      <SkeletonRows count={4} />
    </div>
  );
}

/** The chat's entry says a run goes on while this page follows none. */
export function WorkingElsewhere() {
  const t = useTranslations("app.chat.page");
  return (
    <p className={styles.working} role="status" data-working="">
      <Spinner size={12} />
      {t("working")}
    </p>
  );
}
