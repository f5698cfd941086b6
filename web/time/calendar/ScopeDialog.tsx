// "Apply to": asked before a repeating event is moved, changed or deleted; the answer becomes the
// change's scope.

import { useState } from "react";
import { useTranslations } from "../../core/i18n/provider";
import { Button } from "../../kit/Button";
import { Modal } from "../../kit/Modal";
import styles from "./views.module.css";

export type Scope = "this" | "following" | "all";
export interface ScopeQuestion {
  kind: "edit" | "delete";
  answer: (scope: Scope) => void;
}

const SCOPES: readonly Scope[] = ["this", "following", "all"];

export function ScopeDialog({ question, close }: { question: ScopeQuestion | null; close: () => void }) {
  const t = useTranslations("app.time.calendar");
  const [scope, setScope] = useState<Scope>("this");
  // Each question starts on "This event", whatever the last one was answered or cancelled with.
  const [asked, setAsked] = useState(question);
  if (asked !== question) {
    setAsked(question);
    setScope("this");
  }
  const kind = question?.kind ?? "edit";
  return (
    <Modal
      open={question !== null}
      onClose={close}
      size="sm"
      title={kind === "delete" ? t("scope.deleteTitle") : t("scope.editTitle")}
      footer={
        <>
          <Button onClick={close}>{t("scope.cancel")}</Button>
          <Button
            variant={kind === "delete" ? "danger" : "primary"}
            onClick={() => {
              question?.answer(scope);
              close();
            }}
            data-scope-ok
          >
            {kind === "delete" ? t("scope.delete") : t("scope.ok")}
          </Button>
        </>
      }
    >
      <fieldset className={styles.scope} data-scope-dialog>
        <legend className={styles.fieldLabel}>{t("scope.label")}</legend>
        {SCOPES.map((s) => (
          <label key={s} className={styles.check}>
            <input type="radio" name="scope" value={s} checked={scope === s} onChange={() => setScope(s)} />
            {t(`scope.${s}`)}
          </label>
        ))}
      </fieldset>
    </Modal>
  );
}
