// The line above the composer while offline or while the chat has queued messages: what
// happens to them, each with its remove button, and "Discard" for all of them.

import { useTranslations } from "../../core/i18n/provider";
import { AppIcon } from "../../kit/icons/app";
import { Button, IconButton } from "../../kit/Button";
import { cx } from "../../kit/cx";
import type { Outbox } from "./useOutbox";
import styles from "./outbox.module.css";

/** The status line's text key and its count. */
export function outboxLine(outbox: Pick<Outbox, "online" | "parked" | "entries">): { key: string; count?: number } {
  const count = outbox.entries.length;
  if (outbox.online) {
    if (outbox.parked) return { key: outbox.parked.state === "queued" ? "parkedQueued" : "parkedWaking" };
    return { key: "sending", count };
  }
  return count > 0 ? { key: "offlineWaiting", count } : { key: "offline" };
}

export function OutboxStatus({ outbox, className }: { outbox: Outbox; className?: string }) {
  const t = useTranslations("app.outbox");
  const shown = !outbox.online || outbox.entries.length > 0;
  if (!shown && !outbox.refused) return null;
  const line = outboxLine(outbox);
  return (
    <div className={cx(styles.outbox, className)} data-outbox={outbox.online ? "online" : "offline"}>
      {shown && (
        <p className={styles.line} role="status" data-outbox-line={line.key}>
          <AppIcon name={outbox.online ? "clock" : "cloud"} className={styles.icon} />
          <span>{t(line.key, line.count === undefined ? undefined : { count: line.count })}</span>
        </p>
      )}
      {outbox.entries.length > 0 && (
        <ul className={styles.entries} aria-label={t("label")}>
          {outbox.entries.map((entry) => (
            <li key={entry.id} className={styles.entry} data-outbox-entry={entry.id}>
              <span className={styles.text}>{entry.text}</span>
              <IconButton label={t("remove")} size="sm" onClick={() => outbox.remove(entry.id)}>
                <AppIcon name="x" />
              </IconButton>
            </li>
          ))}
        </ul>
      )}
      {outbox.entries.length > 1 && (
        <Button variant="quiet" size="sm" className={styles.discard} onClick={outbox.discard}>
          {t("discard")}
        </Button>
      )}
      {outbox.refused && (
        <p className={styles.refused} role="alert" data-outbox-refused="">
          <AppIcon name="alert" className={styles.icon} />
          <span>{t("queueFailed")}</span>
        </p>
      )}
    </div>
  );
}
