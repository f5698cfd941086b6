// While the e-mail address is unconfirmed: a banner that offers a code, and the dialog that
// takes it.

import { useId, useState, type FormEvent } from "react";
import { errorMessage } from "../../core/client/errors";
import { useTranslations } from "../../core/i18n/provider";
import { Button } from "../Button";
import { CodeInput } from "../controls";
import { Modal } from "../Modal";
import { Notice } from "../states";
import styles from "./modals.module.css";

export interface EmailClient {
  verifyEmailStart(): Promise<unknown>;
  verifyEmail(code: string): Promise<unknown>;
}

export interface EmailConfirmBannerProps {
  email: string;
  client: EmailClient;
  toast: (text: string, kind?: "info" | "success" | "error") => void;
  /** The address was confirmed: the frame stops showing the banner. */
  onConfirmed?: () => void;
}

export function EmailConfirmBanner({ email, client, toast, onConfirmed }: EmailConfirmBannerProps) {
  const t = useTranslations("app.modals.email");
  const [dismissed, setDismissed] = useState(false);
  const [open, setOpen] = useState(false);
  const [code, setCode] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const formId = useId();

  const sendCode = async () => {
    setBusy(true);
    setError("");
    try {
      await client.verifyEmailStart();
      setOpen(true);
    } catch (err) {
      if (open) setError(errorMessage(err));
      else toast(errorMessage(err), "error");
    }
    setBusy(false);
  };

  const confirm = async (e: FormEvent) => {
    e.preventDefault();
    if (code.length !== 6 || busy) return;
    setBusy(true);
    setError("");
    try {
      await client.verifyEmail(code);
      toast(t("confirmed"), "success");
      setOpen(false);
      setDismissed(true);
      onConfirmed?.();
    } catch (err) {
      setError(errorMessage(err));
    }
    setBusy(false);
  };

  if (dismissed && !open) return null;
  return (
    <>
      {!dismissed && (
        <div className={styles.banner} role="region" aria-label={t("bannerLabel")}>
          <span className={styles.bannerText}>{t("banner")}</span>
          <span className={styles.bannerActions}>
            <Button size="sm" variant="primary" disabled={busy} onClick={() => void sendCode()}>
              {t("send")}
            </Button>
            <Button size="sm" variant="quiet" onClick={() => setDismissed(true)}>
              {t("dismiss")}
            </Button>
          </span>
        </div>
      )}
      <Modal
        open={open}
        onClose={() => setOpen(false)}
        size="sm"
        title={t("title")}
        description={t("lead", { email })}
        footer={
          <>
            <Button variant="plain" disabled={busy} onClick={() => void sendCode()}>
              {t("resend")}
            </Button>
            <Button variant="primary" type="submit" form={formId} disabled={code.length !== 6 || busy}>
              {t("confirm")}
            </Button>
          </>
        }
      >
        <form id={formId} className={styles.form} onSubmit={(e) => void confirm(e)}>
          {error && <Notice tone="danger">{error}</Notice>}
          <div className={styles.field}>
            <label htmlFor={`${formId}-code`} className={styles.label}>
              {t("code")}
            </label>
            <CodeInput id={`${formId}-code`} value={code} onCode={setCode} />
          </div>
        </form>
      </Modal>
    </>
  );
}
