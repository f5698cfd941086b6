// Making a workspace, or changing one: name, kind, emoji, colour and an optional goal. A new one
// can take chats with it.

import { useId, useState } from "react";
import { AmbrelApiError, errorMessage } from "../../core/client/errors";
import { useTranslations } from "../../core/i18n/provider";
import { Button } from "../../kit/Button";
import { Modal } from "../../kit/Modal";
import { TextArea, TextInput } from "../../kit/controls";
import { FieldRow } from "../../kit/page";
import { cx } from "../../kit/cx";
import { useWorkspacesStore } from "./hooks";
import { GOAL_MAX, KIND_EMOJI, NAME_MAX, WORKSPACE_COLORS, WORKSPACE_EMOJI, WORKSPACE_KINDS, type Workspace, type WorkspaceKind } from "./store";
import styles from "./workspaces.module.css";

export interface WorkspaceDialogProps {
  open: boolean;
  onClose: () => void;
  /** The workspace to change; none to make a new one. */
  edit?: Workspace | null;
  /** Chats that move into a new workspace. */
  sessionIds?: string[];
  initialName?: string;
  onDone?: (workspace: Workspace | null) => void;
}

const length = (s: string) => [...s].length;

/** Whether the form can be sent: a trimmed name of 1 to 80 characters and a goal of at most 500. */
export const workspaceFormValid = (name: string, goal: string): boolean => length(name.trim()) >= 1 && length(name.trim()) <= NAME_MAX && length(goal.trim()) <= GOAL_MAX;

export function WorkspaceDialog({ open, onClose, edit = null, sessionIds = [], initialName = "", onDone }: WorkspaceDialogProps) {
  const store = useWorkspacesStore();
  const t = useTranslations("app.workspaces.dialog");
  const id = useId();
  const [name, setName] = useState(edit?.name ?? initialName);
  const [kind, setKind] = useState<WorkspaceKind>(edit?.kind ?? "general");
  const [emoji, setEmoji] = useState(edit?.emoji ?? KIND_EMOJI.general);
  const [color, setColor] = useState(edit?.color ?? WORKSPACE_COLORS[0]);
  const [goal, setGoal] = useState(edit?.goal ?? "");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const chooseKind = (next: WorkspaceKind) => {
    // The emoji follows the kind only while it is a kind's own.
    if (emoji === KIND_EMOJI[kind]) setEmoji(KIND_EMOJI[next]);
    setKind(next);
  };

  const submit = async () => {
    if (!workspaceFormValid(name, goal)) return;
    setBusy(true);
    setError(null);
    const fields = { name: name.trim(), kind, emoji, color, goal: goal.trim() };
    try {
      if (edit) {
        await store.update(edit.id, fields);
        onDone?.(store.workspace(edit.id));
      } else {
        // Made first: an optional call would skip evaluating its argument when no one listens.
        const made = await store.create({ ...fields, sessionIds });
        onDone?.(made);
      }
      onClose();
    } catch (err) {
      setError(err instanceof AmbrelApiError && err.code === "limit" ? t("limit") : errorMessage(err));
    } finally {
      setBusy(false);
    }
  };

  const description = edit ? undefined : sessionIds.length ? t("moveDescription", { count: sessionIds.length }) : t("description");
  return (
    <Modal
      open={open}
      onClose={onClose}
      title={edit ? t("editTitle") : t("newTitle")}
      description={description}
      footer={
        <>
          <Button variant="quiet" onClick={onClose}>
            {t("cancel")}
          </Button>
          <Button variant="primary" disabled={busy || !workspaceFormValid(name, goal)} onClick={() => void submit()}>
            {edit ? t("save") : t("create")}
          </Button>
        </>
      }
    >
      <div className={styles.form} data-workspace-dialog="">
        <FieldRow label={t("name")} htmlFor={`${id}-name`}>
          <TextInput id={`${id}-name`} value={name} maxLength={NAME_MAX} placeholder={t("namePlaceholder")} onChange={(e) => setName(e.target.value)} autoFocus />
        </FieldRow>
        <fieldset className={styles.choices}>
          <legend>{t("kind")}</legend>
          {WORKSPACE_KINDS.map((k) => (
            <button key={k} type="button" className={cx(styles.choice, k === kind && styles.chosen)} aria-pressed={k === kind} onClick={() => chooseKind(k)}>
              {KIND_EMOJI[k]} {t(`kinds.${k}`)}
            </button>
          ))}
        </fieldset>
        <fieldset className={styles.choices}>
          <legend>{t("emoji")}</legend>
          {WORKSPACE_EMOJI.map((e) => (
            <button key={e} type="button" className={cx(styles.emojiChoice, e === emoji && styles.chosen)} aria-pressed={e === emoji} onClick={() => setEmoji(e)}>
              {e}
            </button>
          ))}
        </fieldset>
        <fieldset className={styles.choices}>
          <legend>{t("color")}</legend>
          {WORKSPACE_COLORS.map((c, i) => (
            <button
              key={c}
              type="button"
              className={cx(styles.swatch, c === color && styles.chosen)}
              style={{ background: c }}
              aria-label={t("swatch", { n: i + 1 })}
              aria-pressed={c === color}
              onClick={() => setColor(c)}
            />
          ))}
        </fieldset>
        <FieldRow label={t("goal")} htmlFor={`${id}-goal`}>
          <TextArea id={`${id}-goal`} value={goal} rows={2} placeholder={t("goalPlaceholder")} onChange={(e) => setGoal(e.target.value)} />
        </FieldRow>
        {error && (
          <p className={styles.error} role="alert">
            {error}
          </p>
        )}
      </div>
    </Modal>
  );
}
