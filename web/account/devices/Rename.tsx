// A device's name that turns into a field on double-click or the edit button: Enter or leaving
// saves a changed name, Escape cancels.

import { useState } from "react";
import { useTranslations } from "../../core/i18n/provider";
import { AppIcon } from "../../kit/icons";
import styles from "./devices.module.css";

export const NAME_MAX = 80;

export function RenameableName({ name, onSave }: { name: string; onSave: (next: string) => Promise<void> }) {
  const t = useTranslations("app.devices");
  const [editing, setEditing] = useState(false);
  const [shown, setShown] = useState<string | null>(null);
  const finish = (value: string | null) => {
    setEditing(false);
    const next = value?.trim() ?? "";
    if (!next || next === name) return;
    // The new name shows at once and falls back when the save fails.
    setShown(next);
    void onSave(next).finally(() => setShown(null));
  };
  if (editing) {
    return (
      <input
        className={styles.nameField}
        aria-label={t("rename.label")}
        defaultValue={name}
        maxLength={NAME_MAX}
        autoFocus
        onFocus={(e) => e.currentTarget.select()}
        onBlur={(e) => finish(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && !e.nativeEvent.isComposing) finish(e.currentTarget.value);
          else if (e.key === "Escape") finish(null);
        }}
      />
    );
  }
  return (
    <span className={styles.name}>
      <span onDoubleClick={() => setEditing(true)} data-name>
        {shown ?? name}
      </span>
      <button type="button" className={styles.edit} onClick={() => setEditing(true)} aria-label={t("action.rename")}>
        <AppIcon name="edit" size={14} />
      </button>
    </span>
  );
}
