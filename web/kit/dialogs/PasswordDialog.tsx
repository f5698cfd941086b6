// "Set a password" / "Change your password": proof that it is the user (the current password or
// a code sent by e-mail), then the new password against its two rules.

import { useId, useState, type FormEvent } from "react";
import { errorMessage } from "../../core/client/errors";
import { useTranslations } from "../../core/i18n/provider";
import { Button } from "../Button";
import { CodeInput, SecretInput } from "../controls";
import { cx } from "../cx";
import { CheckIcon } from "../glyphs";
import { Modal } from "../Modal";
import { Notice } from "../states";
import { passwordChecks } from "./password";
import styles from "./modals.module.css";

export interface PasswordClient {
  setPassword(password: string, proof: Record<string, string>): Promise<unknown>;
  sendReauthCode(purpose: string): Promise<unknown>;
}

export interface PasswordDialogProps {
  open: boolean;
  onClose: () => void;
  client: PasswordClient;
  email: string;
  /** Whether the account has a password now: "Change" asks for it, "Set" does not exist yet. */
  hasPassword: boolean;
  /** "cleared": the password was removed when the e-mail was confirmed. */
  reason?: string | null;
  toast: (text: string, kind?: "info" | "success" | "error") => void;
}

export function PasswordDialog({ open, onClose, client, email, hasPassword, reason, toast }: PasswordDialogProps) {
  const t = useTranslations("app.modals.password");
  const [current, setCurrent] = useState("");
  const [code, setCode] = useState("");
  const [byCode, setByCode] = useState(false);
  const [next, setNext] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const formId = useId();
  const rulesId = useId();

  // Each opening starts with empty fields.
  const [wasOpen, setWasOpen] = useState(open);
  if (open !== wasOpen) {
    setWasOpen(open);
    if (open) {
      setCurrent("");
      setCode("");
      setNext("");
      setByCode(false);
      setError("");
      setBusy(false);
    }
  }

  const checks = passwordChecks(next);
  const proven = !hasPassword || (byCode ? /^\d{6}$/.test(code) : current !== "");
  const ready = checks.length && checks.mix && proven && !busy;

  const sendCode = async () => {
    setError("");
    setBusy(true);
    try {
      await client.sendReauthCode("password");
      setByCode(true);
    } catch (err) {
      setError(errorMessage(err));
    }
    setBusy(false);
  };

  const save = async (e: FormEvent) => {
    e.preventDefault();
    if (!ready) return;
    setError("");
    setBusy(true);
    try {
      await client.setPassword(next, !hasPassword ? {} : byCode ? { code } : { currentPassword: current });
      toast(t("saved"), "success");
      onClose();
    } catch (err) {
      setError(errorMessage(err));
      setBusy(false);
    }
  };

  return (
    <Modal
      open={open}
      onClose={onClose}
      size="sm"
      title={t(hasPassword ? "titleChange" : "titleSet")}
      footer={
        <Button variant="primary" type="submit" form={formId} disabled={!ready}>
          {t("save")}
        </Button>
      }
    >
      <form id={formId} className={styles.form} onSubmit={(e) => void save(e)}>
        {reason === "cleared" && <Notice tone="info">{t("cleared")}</Notice>}
        {error && <Notice tone="danger">{error}</Notice>}
        {hasPassword &&
          (byCode ? (
            <div className={styles.field}>
              <label htmlFor={`${formId}-code`} className={styles.label}>
                {t("code")}
              </label>
              <CodeInput id={`${formId}-code`} value={code} onCode={setCode} />
              <span className={styles.hint}>{t("codeSent", { email })}</span>
            </div>
          ) : (
            <div className={styles.field}>
              <label htmlFor={`${formId}-current`} className={styles.label}>
                {t("current")}
              </label>
              <SecretInput id={`${formId}-current`} value={current} autoComplete="current-password" onChange={(e) => setCurrent(e.target.value)} />
              <button type="button" className={styles.textButton} disabled={busy} onClick={() => void sendCode()}>
                {t("useCode")}
              </button>
            </div>
          ))}
        <div className={styles.field}>
          <label htmlFor={`${formId}-new`} className={styles.label}>
            {t("new")}
          </label>
          <SecretInput id={`${formId}-new`} value={next} autoComplete="new-password" aria-describedby={rulesId} onChange={(e) => setNext(e.target.value)} />
          <ul id={rulesId} className={styles.rules}>
            {(["length", "mix"] as const).map((rule) => (
              <li key={rule} className={cx(styles.rule, checks[rule] && styles.met)}>
                <span className={styles.ruleMark}>{checks[rule] && <CheckIcon size={12} />}</span>
                {t(rule === "length" ? "ruleLength" : "ruleMix")}
              </li>
            ))}
          </ul>
          {!(checks.length && checks.mix) && <span className={styles.hint}>{t("rulesHint")}</span>}
        </div>
      </form>
    </Modal>
  );
}
