// Moving one chat into a workspace, out of its workspace, or into a new one made on the spot.

import { useState } from "react";
import { errorMessage } from "../../core/client/errors";
import { useTranslations } from "../../core/i18n/provider";
import { useApp } from "../../core/session/context";
import { AppIcon } from "../../kit/icons/app";
import { Button } from "../../kit/Button";
import { Modal } from "../../kit/Modal";
import { cx } from "../../kit/cx";
import { useWorkspaces, useWorkspacesStore } from "./hooks";
import { sortWorkspaces, type Workspace } from "./store";
import { WorkspaceDialog } from "./WorkspaceDialog";
import { WorkspaceMark } from "./views";
import styles from "./workspaces.module.css";

export interface MoveDialogProps {
  /** The chat to move; null keeps the dialog closed. */
  sessionId: string | null;
  /** The workspace the chat is in now, if any. */
  current: string | null;
  onClose: () => void;
  /** After the chat moved (null: out of every workspace). */
  onMoved?: (workspaceId: string | null) => void;
}

export function MoveDialog({ sessionId, current: listed, onClose, onMoved }: MoveDialogProps) {
  const t = useTranslations("app.workspaces");
  const store = useWorkspacesStore();
  const { list, assigned } = useWorkspaces();
  // A move made here or by the service since the list was read knows better.
  const known = sessionId !== null ? assigned[sessionId] : undefined;
  const current = known !== undefined ? (known?.id ?? null) : listed;
  const { toast } = useApp();
  const [busy, setBusy] = useState(false);
  const [making, setMaking] = useState(false);

  const move = async (target: Workspace | null) => {
    if (!sessionId || busy) return;
    setBusy(true);
    try {
      await store.moveSession(sessionId, target?.id ?? null);
      toast(target ? t("added", { name: target.name }) : t("removed"), "success");
      onMoved?.(target?.id ?? null);
      onClose();
    } catch (err) {
      toast(errorMessage(err), "error");
    } finally {
      setBusy(false);
    }
  };

  const choices = sortWorkspaces(list);
  return (
    <>
      <Modal
        open={sessionId !== null && !making}
        onClose={onClose}
        size="sm"
        title={t("move.title")}
        footer={
          <>
            <Button variant="quiet" onClick={onClose}>
              {t("dialog.cancel")}
            </Button>
            <Button variant="plain" onClick={() => setMaking(true)} data-move-new="">
              <AppIcon name="plus" size={16} />
              <span>{t("move.new")}</span>
            </Button>
          </>
        }
      >
        {choices.length === 0 && current === null && (
          <p className={styles.moveEmpty} data-move-empty="">
            {t("move.empty")}
          </p>
        )}
        <ul className={styles.moveList} data-move-dialog="">
          {choices.map((w) => (
            <li key={w.id}>
              <button type="button" className={cx(styles.moveChoice, w.id === current && styles.chosen)} aria-pressed={w.id === current} disabled={busy} onClick={() => (w.id === current ? onClose() : void move(w))} data-move-to={w.id}>
                <WorkspaceMark emoji={w.emoji} color={w.color} />
                <span className={styles.moveName}>{w.name}</span>
                {w.id === current && <AppIcon name="check" size={16} />}
              </button>
            </li>
          ))}
          {current !== null && (
            <li>
              <button type="button" className={styles.moveChoice} disabled={busy} onClick={() => void move(null)} data-move-to="">
                <AppIcon name="x" size={16} />
                <span className={styles.moveName}>{t("move.none")}</span>
              </button>
            </li>
          )}
        </ul>
      </Modal>
      {making && sessionId !== null && (
        <WorkspaceDialog
          open
          sessionIds={[sessionId]}
          onClose={() => {
            setMaking(false);
            onClose();
          }}
          onDone={(made) => {
            if (!made) return;
            toast(t("added", { name: made.name }), "success");
            onMoved?.(made.id);
          }}
        />
      )}
    </>
  );
}
