// Messages waiting for the agent, above the composer: each with its caption and what can be done
// with it ("Send now", edit, remove; "Send now" or "Discard" once a stop held it back).

import { useState } from "react";
import { useTranslations } from "../../core/i18n";
import { AppIcon } from "../../kit/icons";
import { Button, IconButton } from "../../kit";
import { steerCaption, type SteerItem } from "./steer-queue";
import styles from "./chat.module.css";

export interface SteerQueueProps {
  items: readonly SteerItem[];
  streaming: boolean;
  approvalWaiting: boolean;
  onSendNow(id: string): void;
  onEdit(id: string, text: string): void;
  onRemove(id: string): void;
}

function SteerRow({ item, streaming, approvalWaiting, onSendNow, onEdit, onRemove }: Omit<SteerQueueProps, "items"> & { item: SteerItem }) {
  const t = useTranslations("app.chat");
  const [editing, setEditing] = useState<string | null>(null);
  const held = item.state === "held";
  const queued = item.state === "queued";
  const save = () => {
    if (editing !== null) onEdit(item.id, editing);
    setEditing(null);
  };
  return (
    <li className={styles.steer} data-steer={item.state} data-now={item.now ? "" : undefined}>
      <div className={styles.steerBody}>
        {editing !== null ? (
          <input
            className={styles.steerEdit}
            value={editing}
            autoFocus
            aria-label={t("page.editQueued")}
            onChange={(e) => setEditing(e.target.value)}
            onBlur={save}
            onKeyDown={(e) => {
              if (e.key === "Enter") save();
              if (e.key === "Escape") setEditing(null);
            }}
          />
        ) : (
          <p className={styles.steerText}>{item.text}</p>
        )}
        <span className={styles.steerCaption}>{t(`edit.${steerCaption(item, approvalWaiting)}`)}</span>
      </div>
      <div className={styles.steerActions}>
        {(held || (queued && streaming)) && (
          <Button size="sm" variant="plain" onClick={() => onSendNow(item.id)} data-send-now="">
            {t("page.sendNow")}
          </Button>
        )}
        {held && (
          <Button size="sm" variant="quiet" onClick={() => onRemove(item.id)} data-discard="">
            {t("page.discard")}
          </Button>
        )}
        {queued && (
          <>
            <IconButton size="sm" label={t("page.editQueued")} onClick={() => setEditing(item.text)} data-edit="">
              <AppIcon name="edit" size={14} />
            </IconButton>
            <IconButton size="sm" label={t("page.removeQueued")} onClick={() => onRemove(item.id)} data-remove="">
              <AppIcon name="x" size={14} />
            </IconButton>
          </>
        )}
      </div>
    </li>
  );
}

export function SteerQueue({ items, ...rest }: SteerQueueProps) {
  const t = useTranslations("app.chat");
  const shown = items.filter((i) => i.state !== "delivered");
  if (shown.length === 0) return null;
  return (
    <ul className={styles.queue} aria-label={t("page.queued")} data-steer-queue="">
      {shown.map((item) => (
        <SteerRow key={item.id} item={item} {...rest} />
      ))}
    </ul>
  );
}
