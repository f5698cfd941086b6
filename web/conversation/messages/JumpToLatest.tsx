import { useTranslations } from "../../core/i18n";
import { Icon } from "../../kit/icons";
import { Chip } from "../../kit/Chip";
import type { T } from "./steps";
import styles from "./messages.module.css";

/** Shown when the list is scrolled away from the bottom; a live dot while the agent works. */
export function JumpToLatest({ away, working, onJump }: { away: boolean; working: boolean; onJump(): void }) {
  const t = useTranslations("app.messages") as T;
  if (!away) return null;
  return (
    <Chip className={styles.jump} onClick={onJump} data-testid="jump-to-latest">
      {working && <span className={styles.liveDot} aria-hidden="true" />}
      <Icon name="chevron" size={14} className={styles.down} />
      {t("jumpToLatest")}
    </Chip>
  );
}
