// The confirmation of anything that destroys work: what goes, listed, and that it cannot be undone.

import { useId, type ReactNode } from "react";
import { useTranslations } from "../core/i18n/provider";
import { Button } from "../kit/Button";
import { Modal } from "../kit/Modal";
import styles from "./code.module.css";

export interface LossRequest {
  title: string;
  /** A sentence before the list (the force push's warning). */
  lead?: ReactNode;
  items: string[];
  confirmLabel: string;
  run: () => void | Promise<void>;
}

export function LossDialog({ request, onClose }: { request: LossRequest | null; onClose: () => void }) {
  const t = useTranslations("app.code.git");
  const id = useId();
  return (
    <Modal
      open={request !== null}
      onClose={onClose}
      title={request?.title}
      size="sm"
      footer={
        <>
          <Button onClick={onClose}>{t("cancel")}</Button>
          <Button
            variant="danger"
            data-confirm-loss
            onClick={() => {
              const r = request;
              onClose();
              void r?.run();
            }}
          >
            {request?.confirmLabel}
          </Button>
        </>
      }
    >
      {request && (
        <div className={styles.loss} data-loss-dialog>
          {request.lead && <p>{request.lead}</p>}
          <p id={id}>{t("loseTitle")}</p>
          <ul aria-labelledby={id} className={styles.lossList}>
            {request.items.map((item, i) => (
              <li key={i}>{item}</li>
            ))}
          </ul>
          <p className={styles.muted}>{t("cannotUndo")}</p>
        </div>
      )}
    </Modal>
  );
}
