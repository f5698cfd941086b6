// The to-dos of today beside the grid, as the shared task rows: a row dragged onto the grid is
// scheduled there.

import { useTranslations } from "../../core/i18n/provider";
import { IconButton } from "../../kit/Button";
import { AppIcon } from "../../kit/icons/app";
import { ViewSection } from "../tasks/parts";
import { TaskScopeProvider, useTaskScope } from "../tasks/scope";
import { todayBuckets } from "../tasks/sections";
import styles from "./calendar.module.css";

const SECTIONS = ["overdue", "today", "quarn", "anytime"] as const;

function TodayList() {
  const { todos, today } = useTaskScope();
  const t = useTranslations("app.time.today");
  const buckets = todayBuckets(todos, today);
  const shown = SECTIONS.filter((id) => buckets[id].length > 0);
  if (!shown.length) {
    return (
      <div data-today-empty>
        <p className={styles.sideTitle}>{t("emptyTitle")}</p>
        <p className={styles.sideHint}>{t("emptyBody")}</p>
      </div>
    );
  }
  return (
    <>
      {shown.map((id) => (
        <ViewSection key={id} id={id} todos={buckets[id]} />
      ))}
    </>
  );
}

export function TodayPanel({ onClose }: { onClose: () => void }) {
  const t = useTranslations("app.time.today");
  return (
    <aside className={styles.side} aria-label={t("label")} data-today-panel>
      <div className={styles.draftRow}>
        <h2 className={styles.sideTitle}>{t("title")}</h2>
        <IconButton label={t("hide")} size="sm" onClick={onClose}>
          <AppIcon name="x" size={16} />
        </IconButton>
      </div>
      <TaskScopeProvider>
        <TodayList />
      </TaskScopeProvider>
    </aside>
  );
}
