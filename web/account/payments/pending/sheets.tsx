// The sheets the payments store opens, loaded when first needed: add a card, set up a passkey
// (with the identity check the service may ask for), the test bank check, and the review of one
// payment outside its chat.

import { useState } from "react";
import { useTranslations } from "../../../core/i18n/provider";
import { CardSetupForm } from "../CardSetupForm";
import { PasskeyError, registerPasskey } from "../../../core/passkeys";
import { SignInAgainButton, StepUpForm } from "../StepUpForm";
import { useApp } from "../../../core/session/context";
import { Button } from "../../../kit/Button";
import { Modal } from "../../../kit/Modal";
import { ErrorNotice } from "../../../kit/states";
import { useMoneyFormat } from "./money";
import { PaymentCard } from "./PaymentCard";
import { usePayments, type Sheet } from "./context";
import type { PaymentRecord } from "./logic";
import styles from "./payments.module.css";

export default function PaymentSheets({ sheet }: { sheet: Sheet }) {
  switch (sheet.kind) {
    case "card":
      return <AddCardSheet onDone={sheet.resolve} />;
    case "passkey":
      return <PasskeySheet reason={sheet.reason} onDone={sheet.resolve} />;
    case "bank":
      return <TestBankSheet payment={sheet.payment} onDone={sheet.resolve} />;
    case "review":
      return <ReviewSheet paymentId={sheet.paymentId} onDone={() => sheet.resolve()} />;
  }
}

function AddCardSheet({ onDone }: { onDone(method: Parameters<Extract<Sheet, { kind: "card" }>["resolve"]>[0]): void }) {
  const t = useTranslations("app.payments.card");
  const { client } = useApp();
  const { config, configError, reloadConfig } = usePayments();
  return (
    <Modal open onClose={() => onDone(null)} size="sm" title={t("addTitle")} description={t("addNote")}>
      <CardSetupForm client={client} config={config} configError={configError} onRetryConfig={reloadConfig} onSaved={(m) => onDone(m)} />
    </Modal>
  );
}

/** Texts for the passkey flows: the shared error texts first, then this page's. */
export function usePasskeyTexts(): (key: string) => string {
  const lib = useTranslations("app.lib.payments");
  const own = useTranslations("app.payments.passkey");
  return (key) => (lib.has(key) ? lib(key) : own(key));
}

function PasskeySheet({ reason, onDone }: { reason: "first" | "unknown"; onDone(made: boolean): void }) {
  const t = useTranslations("app.payments.passkey");
  const text = usePasskeyTexts();
  const app = useApp();
  const { passkeys } = usePayments();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<PasskeyError | null>(null);
  const create = async () => {
    setBusy(true);
    setError(null);
    try {
      await registerPasskey(app.client, text, (passkeys?.length ?? 0) > 0);
      app.toast(t("added"), "success");
      onDone(true);
    } catch (err) {
      setError(err instanceof PasskeyError ? err : new PasskeyError("failed", (err as Error).message));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Modal
      open
      onClose={() => onDone(false)}
      size="sm"
      title={t("sheetTitle")}
      description={t(reason === "first" ? "sheetFirst" : "sheetUnknown")}
      footer={
        <>
          <Button onClick={() => onDone(false)}>{t("cancel")}</Button>
          <Button variant="primary" disabled={busy} aria-busy={busy || undefined} onClick={() => void create()} data-create-passkey="">
            {t("add")}
          </Button>
        </>
      }
    >
      {error && <ErrorNotice text={error.message} />}
      {error?.kind === "reauth" && (
        <div className={styles.stepUp}>
          <StepUpForm
            methods={error.methods}
            client={app.client}
            onConfirmed={(via) => {
              // A Google confirmation only waits; the others go straight on to the passkey.
              if (via !== "google") void create();
            }}
          />
          <SignInAgainButton link />
        </div>
      )}
    </Modal>
  );
}

function TestBankSheet({ payment, onDone }: { payment: PaymentRecord; onDone(answer: "complete" | "fail" | null): void }) {
  const t = useTranslations("app.payments.bank");
  const money = useMoneyFormat();
  return (
    <Modal
      open
      onClose={() => onDone(null)}
      size="sm"
      title={t("title")}
      description={t("testNote")}
      footer={
        <>
          <Button variant="danger" onClick={() => onDone("fail")} data-bank="fail">
            {t("fail")}
          </Button>
          <Button variant="primary" onClick={() => onDone("complete")} data-bank="complete">
            {t("complete")}
          </Button>
        </>
      }
    >
      <div className={styles.bankSheet} data-bank-sheet="">
        <p className={styles.muted}>{t("confirmOf")}</p>
        <p className={styles.bankAmount}>{money(payment.amountMinor, payment.currency)}</p>
        <p>{t("to", { merchant: payment.merchant?.name ?? "" })}</p>
      </div>
    </Modal>
  );
}

function ReviewSheet({ paymentId, onDone }: { paymentId: string; onDone(): void }) {
  const t = useTranslations("app.payments");
  const app = useApp();
  const payment = app.payments.find((p) => p.id === paymentId) as PaymentRecord | undefined;
  return (
    <Modal open onClose={onDone} title={t("review.title")} footer={<Button onClick={onDone}>{t("review.close")}</Button>}>
      {payment ? <PaymentCard payment={payment} /> : <p className={styles.muted}>{t("review.gone")}</p>}
    </Modal>
  );
}
