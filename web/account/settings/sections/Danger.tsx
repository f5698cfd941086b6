// Danger zone: leaving the organisation and deleting the account (with a password or an
// e-mailed code; where the service cannot delete from the app, a mail to support instead).

import { useId, useState } from "react";
import { AmbrelApiError, errorMessage } from "../../../core/client/errors";
import { SUPPORT_ADDRESS } from "../../../core/crash/report";
import { useTranslations } from "../../../core/i18n/provider";
import { useRouter } from "../../../core/router/router";
import { useApp } from "../../../core/session/context";
import { Button } from "../../../kit/Button";
import { confirmDialog } from "../../../kit/confirm";
import { SecretInput, TextInput } from "../../../kit/controls";
import { Modal } from "../../../kit/Modal";
import { Group, PageSection, SettingsRow } from "../../../kit/page";
import { Notice } from "../../../kit/states";
import { setCurrentOrg, useCurrentOrg } from "../../../work";
import { DELETE_UNSUPPORTED, deleteProof, sameEmail } from "../logic";
import type { SectionProps } from "../save";
import styles from "../settings.module.css";

export function DangerSection({ goTo }: SectionProps) {
  const t = useTranslations("app.settings.danger");
  const app = useApp();
  const org = useCurrentOrg().cur;
  const [open, setOpen] = useState(false);

  const leave = async () => {
    if (!org) return;
    const name = org.org.name;
    if (!(await confirmDialog({ title: t("leaveConfirm", { org: name }), confirmLabel: t("leaveButton"), danger: true }))) return;
    try {
      await app.client.work.leaveOrg();
      setCurrentOrg(null);
      app.toast(t("left", { org: name }), "success");
    } catch (err) {
      app.toast(errorMessage(err), "error");
    }
  };

  return (
    <PageSection title={t("title")}>
      <Group>
        {org && (
          <SettingsRow label={t("leave")}>
            <Button size="sm" variant="danger" onClick={() => void leave()} data-leave-org>{t("leaveButton")}</Button>
          </SettingsRow>
        )}
        <SettingsRow label={t("delete")} hint={t("deleteHint")}>
          <Button size="sm" variant="danger" onClick={() => setOpen(true)} data-delete-account>{t("deleteButton")}</Button>
        </SettingsRow>
      </Group>
      {open && <DeleteDialog onClose={() => setOpen(false)} toData={() => { setOpen(false); goTo("data"); }} />}
    </PageSection>
  );
}

function DeleteDialog({ onClose, toData }: { onClose: () => void; toData: () => void }) {
  const t = useTranslations("app.settings.danger.dialog");
  const tl = useTranslations("app.lib.accountDelete");
  const app = useApp();
  const router = useRouter();
  const account = app.user?.email ?? "";
  const [email, setEmail] = useState("");
  const [proof, setProof] = useState("");
  const [codeSent, setCodeSent] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [unsupported, setUnsupported] = useState(false);
  const ids = { email: useId(), proof: useId() };

  const sendCode = async () => {
    try {
      await app.client.sendDeleteCode();
      setCodeSent(true);
      setError(null);
    } catch (err) {
      setError(errorMessage(err));
    }
  };
  const confirm = async () => {
    setBusy(true);
    setError(null);
    try {
      await app.client.deleteAccount(email, deleteProof(proof, codeSent));
      router.replace("/signin?deleted=1");
    } catch (err) {
      if (err instanceof AmbrelApiError && DELETE_UNSUPPORTED.has(err.status)) setUnsupported(true);
      else setError(err instanceof Error && err.message ? errorMessage(err) : t("failed"));
    } finally {
      setBusy(false);
    }
  };
  const ready = sameEmail(email, account) && proof !== "" && !unsupported && !busy;
  const mail = `mailto:${SUPPORT_ADDRESS}?subject=${encodeURIComponent(tl("subject"))}`;

  return (
    <Modal
      open
      onClose={onClose}
      title={t("title")}
      description={t("body")}
      footer={
        <>
          <Button variant="quiet" onClick={onClose}>{t("cancel")}</Button>
          <Button variant="danger" disabled={!ready} onClick={() => void confirm()} data-delete-confirm>{t("confirm")}</Button>
        </>
      }
    >
      <div className={styles.dialogFields} data-delete-dialog>
        <label className={styles.field} htmlFor={ids.email}>
          {t("email", { email: account })}
          <TextInput id={ids.email} type="email" autoComplete="off" value={email} onChange={(e) => setEmail(e.target.value)} data-delete-email />
        </label>
        <label className={styles.field} htmlFor={ids.proof}>
          {t("proof")}
          <SecretInput id={ids.proof} autoComplete="current-password" value={proof} onChange={(e) => setProof(e.target.value)} data-delete-proof />
        </label>
        <div className={styles.actions}>
          <Button size="sm" variant="quiet" onClick={() => void sendCode()} data-delete-code>{t(codeSent ? "codeSent" : "sendCode")}</Button>
          <Button size="sm" variant="quiet" onClick={toData}>{t("downloadFirst")}</Button>
        </div>
        {unsupported && (
          <Notice tone="warning" action={<a href={mail} data-support-mail>{tl("emailSupport")}</a>}>
            <span data-delete-unsupported>{tl("unsupported", { email: account, support: SUPPORT_ADDRESS })}</span>
          </Notice>
        )}
        {error && <Notice tone="danger"><span role="alert" data-delete-error>{error}</span></Notice>}
      </div>
    </Modal>
  );
}
